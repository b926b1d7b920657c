// The clipboard of texts for the in-place text editors. Reading prefers the UTF-8 text type and
// falls back to plain text when that is missing or empty; writing offers both, so that programs
// that only ask for plain text still see the copy. Main thread only.
#pragma once

#include <QString>

class QClipboard;
class QMimeData;

namespace orbipix {

inline const QString kUnicodeTextMimeType = QStringLiteral("text/plain;charset=utf-8");
inline const QString kPlainTextMimeType = QStringLiteral("text/plain");

class TTolvexClipboard {
public:
    // nullptr: the application's clipboard (none without a QGuiApplication).
    explicit TTolvexClipboard(QClipboard* clipboard = nullptr) : clipboard_(clipboard) {}

    // The clipboard's text; empty when it holds none or there is no clipboard.
    QString GetUnicodeText() const;
    // The text replaces the clipboard's content; false when there is no clipboard.
    bool SetUnicodeText(const QString& text) const;
    // Puts prepared data (UnicodeTextMimeData plus formats of the caller's own) on the
    // clipboard, taking it over; false, with the data freed, when there is no clipboard.
    bool SetMimeData(QMimeData* data) const;
    QClipboard* Clipboard() const;

private:
    QClipboard* clipboard_;
};

// The process-wide instance over the application's clipboard.
TTolvexClipboard& UnicodeClipboard();

// New data holding the text under both text types.
QMimeData* UnicodeTextMimeData(const QString& text);
// The text of data as GetUnicodeText reads it.
QString UnicodeTextOf(const QMimeData& data);

} // namespace orbipix
