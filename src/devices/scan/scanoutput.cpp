/*
 * Turns the name a user typed into the names of the files written. One helper reduces the typed
 * text to a base name and another splits off a trailing bracketed number; NextOutputName then
 * builds one full path per call from a TOutputNaming record. With the counter on, that record is
 * shared state that moves on with each call, so pages must be named in the order they are written.
 */
#include "devices/scan/scanoutput.h"

#include <QFileInfo>

namespace orbipix {

bool SplitBracketNumber(QString& base, int32_t& bracket) {
    const QString t = base.trimmed();
    if (t.size() <= 3 || !t.endsWith(QLatin1Char(']')))
        return false;
    QString digits;
    for (qsizetype i = t.size() - 2; i >= 0; --i) {
        const QChar c = t[i];
        if (c.isDigit() && c.unicode() < 128) {
            digits.prepend(c);
        } else if (c == QLatin1Char(' ')) {
            continue;
        } else if (c == QLatin1Char('[')) {
            // At most eight digits, so toInt cannot overflow 32 bits.
            if (digits.isEmpty() || digits.size() > 8)
                return false;
            // Zero-based: "Scan [3]" gives 2, and NextOutputName names page index 0 "Scan [3]"
            // again. "[0]" gives -1, which it reads as no bracket.
            bracket = digits.toInt() - 1;
            base = t.left(i).trimmed();
            return true;
        } else {
            return false;
        }
    }
    return false;
}

QString OutputBaseName(const QString& typed,
                       const std::function<bool(const QString& upperExt)>& isSupported) {
    QString name = typed;
    // Only the name part: a typed folder never leads the output elsewhere.
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    while (!name.isEmpty() && name[0].isSpace())
        name.remove(0, 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString ext = name.mid(dot).toUpper();
        if (ext.size() > 3 && (ext == QLatin1String(".PDF") || (isSupported && isSupported(ext))))
            name.truncate(dot);
    }
    return name;
}

QString NextOutputName(TOutputNaming& n, int32_t index, int32_t count) {
    const QString base = n.Base.trimmed();
    if (n.AddCounter && n.Digits > 0) {
        QString name;
        for (int steps = 0; steps < 1000000; ++steps) {
            name = n.Folder +
                   (base + QStringLiteral("%1").arg(n.Counter, n.Digits, 10, QLatin1Char('0')))
                       .trimmed() +
                   n.Ext;
            // Moves past the returned name too: with Skip set, Counter 7, Increment 1, Digits 3
            // and 007 on disk, 008 is returned and Counter ends at 9.
            n.Counter += n.Increment;
            if (!n.Skip || !QFileInfo::exists(name))
                break;
        }
        return name;
    }
    if (n.Bracket >= 0)
        return n.Folder + base + QStringLiteral(" [%1]").arg(index + n.Bracket + 1) + n.Ext;
    if (index > 0 || count > 1)
        return n.Folder + base + QStringLiteral(" [%1]").arg(index + 1) + n.Ext;
    return n.Folder + base + n.Ext;
}

} // namespace orbipix
