/*
 * Reads and writes clipboard text as MIME data, with the conversion kept in two free functions
 * that also work on data that is not on the clipboard. Writing builds the data and passes it
 * through SetMimeData, which settles who owns it; both directions find the clipboard through
 * Clipboard().
 */
#include "imaging/vector/edit/unicodeclip.h"

#include <memory>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace orbipix {

QClipboard* TTolvexClipboard::Clipboard() const {
    if (clipboard_ != nullptr)
        return clipboard_;
    // Looked up at each call, so an instance made before the application object works once that
    // exists.
    return qGuiApp != nullptr ? QGuiApplication::clipboard() : nullptr;
}

QString TTolvexClipboard::GetUnicodeText() const {
    QClipboard* clipboard = Clipboard();
    const QMimeData* data = clipboard != nullptr ? clipboard->mimeData() : nullptr;
    return data != nullptr ? UnicodeTextOf(*data) : QString();
}

bool TTolvexClipboard::SetUnicodeText(const QString& text) const {
    return SetMimeData(UnicodeTextMimeData(text));
}

bool TTolvexClipboard::SetMimeData(QMimeData* data) const {
    // Holds the data from the start, so the early return frees it.
    std::unique_ptr<QMimeData> owned(data);
    QClipboard* clipboard = Clipboard();
    if (clipboard == nullptr || !owned)
        return false;
    // QClipboard takes ownership, so the pointer must be released, not just lent.
    clipboard->setMimeData(owned.release());
    return true;
}

TTolvexClipboard& UnicodeClipboard() {
    static TTolvexClipboard instance;
    return instance;
}

QMimeData* UnicodeTextMimeData(const QString& text) {
    auto* data = new QMimeData;
    const QByteArray utf8 = text.toUtf8();
    data->setData(kUnicodeTextMimeType, utf8);
    // Plain text on this system is UTF-8 too: readers of either type get every character.
    data->setData(kPlainTextMimeType, utf8);
    return data;
}

QString UnicodeTextOf(const QMimeData& data) {
    if (data.hasFormat(kUnicodeTextMimeType)) {
        const QString text = QString::fromUtf8(data.data(kUnicodeTextMimeType));
        // An empty result falls through to the plain text type instead of ending the search.
        if (!text.isEmpty())
            return text;
    }
    // Plain text in the system's encoding (UTF-8 here).
    return data.hasFormat(kPlainTextMimeType)
               ? QString::fromLocal8Bit(data.data(kPlainTextMimeType))
               : QString();
}

} // namespace orbipix
