/*
 * Converts the size lists between their stored text, single lines and numeric values. A stored
 * list is split into lines, and a line is then parsed into an entry or shown with the window's
 * unit words; the way back formats the entry and joins the lines. The functions share no state,
 * and the parsers write to their output arguments only on success, so a caller's values survive a
 * failed read.
 */
#include "editing/paperratio/paperlists.h"

#include <cmath>

#include "common/settingsfile.h"
#include "common/textkeys.h"

namespace orbipix {

QStringList SizeListLines(const QByteArray& text) {
    QStringList lines;
    for (const QByteArray& raw : text.split('\n')) {
        QByteArray line = raw;
        if (line.endsWith('\r'))
            line.chop(1);
        // Trimming serves only the test for blank lines; the line itself is kept with its spaces.
        if (!line.trimmed().isEmpty())
            lines << QString::fromUtf8(line);
    }
    return lines;
}

QByteArray SizeListText(const QStringList& lines) {
    QByteArray text;
    for (const QString& line : lines)
        text += line.toUtf8() + "\r\n";
    return text;
}

QString PaperNumber(double value) {
    // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 is written as "0.3".
    return QString::number(value, 'g', 15);
}

bool ReadPaperNumber(const QString& text, double& value) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

namespace {

// "W<sep>H <word>": the numbers before the separator and between it and the word.
bool ReadPair(const QString& text, int wordAt, QChar separator, TPaperEntry& entry) {
    const int at = text.indexOf(separator);
    // A separator after the unit word belongs to the word: in "640 pixel" the first x is at 6,
    // behind the word at 4, so there is no pair. In "6x4 inch" the x is at 1 and the word at 4,
    // leaving "6" and "4 ".
    if (at < 0 || at > wordAt)
        return false;
    double w = 0, h = 0;
    if (!ReadPaperNumber(text.left(at), w) ||
        !ReadPaperNumber(text.mid(at + 1, wordAt - at - 1), h))
        return false;
    entry.Width = w;
    entry.Height = h;
    return true;
}

} // namespace

bool ParsePaperEntry(const QString& text, TPaperEntry& entry, const TPaperWords& words) {
    struct Word {
        QString text;
        TPaperUnit unit;
        char separator;
    };
    // The stored words are recognised beside the shown ones.
    const Word order[] = {
        {words.Inch, TPaperUnit::Inch, 'x'},   {QStringLiteral("inch"), TPaperUnit::Inch, 'x'},
        {words.Cm, TPaperUnit::Cm, 'x'},       {QStringLiteral("cm"), TPaperUnit::Cm, 'x'},
        {words.Pixel, TPaperUnit::Pixel, 'x'}, {QStringLiteral("pixel"), TPaperUnit::Pixel, 'x'},
        {words.Ratio, TPaperUnit::Ratio, ':'}, {QStringLiteral("ratio"), TPaperUnit::Ratio, ':'}};
    for (const Word& w : order) {
        // An empty word would be found at position 0 of every text and decide the unit wrongly.
        if (w.text.isEmpty())
            continue;
        const int at = text.indexOf(w.text, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        TPaperEntry read;
        read.Unit = w.unit;
        // The first word found settles the unit; if its numbers fail, later words are not tried.
        if (!ReadPair(text, at, QLatin1Char(w.separator), read))
            return false;
        if (w.unit == TPaperUnit::Pixel &&
            (read.Width != std::trunc(read.Width) || read.Height != std::trunc(read.Height)))
            return false;
        entry = read;
        return true;
    }
    return false;
}

QString StoredPaperEntry(const TPaperEntry& entry) {
    const QString w = PaperNumber(entry.Width), h = PaperNumber(entry.Height);
    switch (entry.Unit) {
    case TPaperUnit::Inch:
        return w + QStringLiteral("x") + h + QStringLiteral(" inch");
    case TPaperUnit::Cm:
        return w + QStringLiteral("x") + h + QStringLiteral(" cm");
    case TPaperUnit::Pixel:
        return w + QStringLiteral("x") + h + QStringLiteral(" pixel");
    // Ratio leaves the switch because it alone uses the colon form below.
    case TPaperUnit::Ratio:
        break;
    }
    return w + QStringLiteral(":") + h + QStringLiteral(" ratio");
}

QString DisplayPaperEntry(const QString& stored, const TPaperWords& words) {
    return LocalizePaperUnits(stored, words.Inch, words.Cm, words.Pixel, words.Ratio);
}

QString StoredFromDisplay(const QString& shown, const TPaperWords& words) {
    return QString::fromLatin1(
        DelocalizePaperUnits(shown, words.Inch, words.Cm, words.Pixel, words.Ratio));
}

// Accepts x or X with blanks around the numbers, so "800 x 600" and "800X600" both read as 800 and
// 600, while "5.5 x 6" fails.
bool ParsePixelSize(const QString& text, int& width, int& height) {
    const int at = text.indexOf(QLatin1Char('x'), 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    bool okW = false, okH = false;
    const int w = text.left(at).trimmed().toInt(&okW);
    const int h = text.mid(at + 1).trimmed().toInt(&okH);
    if (!okW || !okH || w <= 0 || h <= 0)
        return false;
    width = w;
    height = h;
    return true;
}

QString PixelSizeText(int width, int height) {
    return QString::number(width) + QStringLiteral(" x ") + QString::number(height);
}

QStringList DefaultPaperLines() {
    return SizeListLines(GetDefaultPaperSizes());
}

QStringList DefaultPixelLines() {
    return SizeListLines(GetDefaultPixelSizes());
}

} // namespace orbipix
