/*
 * Turns the naming settings and an entry's date, serial and source name into a target folder and a
 * file name. BuildTargetFolder and BuildTargetName give the two halves, which callers join
 * directly, and entry.Serial must be filled in beforehand. SerialFromName works the other way and
 * reads a number out of an existing name. Text that may contain separators is reduced to plain
 * path components before it becomes part of a path.
 */
#include "devices/import/importnames.h"

#include <QDir>

#include "common/texthelpers.h"
#include "common/widefiles.h"

namespace orbipix {

// Templates carry no extension, because BuildTargetName adds the source's own. "$Y-$M-$D_####"
// with serial 7 on 9 March 2024 gives "2024-03-09_0007".
QStringList BuiltInImportTemplates() {
    return {QStringLiteral("$Y-$M-$D_$H.$N.$S"), QStringLiteral("$Y-$M-$D_####"),
            QStringLiteral("$Y-$M-$D_$H.$N.$S_####"), QStringLiteral("IMG_####")};
}

// The order matches the tips in SubFolderSchemeTip, so an item added or moved here needs the same
// change there and in its range check.
QStringList SubFolderSchemeItems() {
    return {QStringLiteral("Year \\ Month"),
            QStringLiteral("Year \\ Month \\ Date"),
            QStringLiteral("Year \\ Month \\ Day"),
            QStringLiteral("Year \\ Date"),
            QStringLiteral("Month"),
            QStringLiteral("Date"),
            QStringLiteral("SPECIFIED folder"),
            QStringLiteral("(None)")};
}

QString SubFolderSchemeTip(int32_t scheme) {
    static const char* const tips[] = {"YYYY / MM",
                                       "YYYY / MM / YYYY-MM-DD",
                                       "YYYY / MM / DD",
                                       "YYYY / YYYY-MM-DD",
                                       "YYYY-MM",
                                       "YYYY-MM-DD",
                                       "",
                                       "(No subfolder)"};
    if (scheme < 0 || scheme > 7)
        return {};
    return QString::fromLatin1(tips[scheme]);
}

// Replaces separators and control characters one for one, so "a/b" becomes "a_b" and stays a
// single name. Empty, "." and ".." would refer to a folder, so they become "_".
QString SafeFileNameComponent(const QString& name) {
    QString result = name;
    for (QChar& ch : result) {
        if (ch == u'/' || ch == u'\\' || ch.unicode() < 0x20 || ch.unicode() == 0x7f)
            ch = u'_';
    }
    if (result.isEmpty() || result == u"." || result == u"..")
        return QStringLiteral("_");
    return result;
}

// Drops "." and ".." instead of resolving them: "a\..\b" gives "a/b". Leading separators vanish
// too, so the result is always relative, and it is empty when no usable part remains.
QString SafeRelativeFolder(const QString& text) {
    QString normal = text;
    normal.replace(u'\\', u'/');
    QStringList parts;
    for (const QString& part : normal.split(u'/', Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        if (trimmed.isEmpty() || trimmed == u"." || trimmed == u"..")
            continue;
        parts << SafeFileNameComponent(trimmed);
    }
    return parts.join(u'/');
}

// Compares cleaned text without asking the disk. The added slash keeps "/photos2/a.jpg" from
// counting as inside "/photos", and the folder itself is not inside either. The root is handled
// apart because adding a slash to it would give "//".
bool IsPathInsideFolder(const QString& path, const QString& folder) {
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    if (cleanFolder == u"/")
        return cleanPath.startsWith(u'/') && cleanPath != u"/";
    return cleanPath.startsWith(cleanFolder + u'/');
}

namespace {

// Changes only the letters A to Z, whose two cases lie 32 apart in ASCII. Any other extCase value
// leaves the extension as it is.
QString ExtensionWithCase(const QString& ext, int32_t extCase) {
    QString result = ext;
    for (QChar& ch : result) {
        const char16_t c = ch.unicode();
        if (extCase == ecLower && c >= u'A' && c <= u'Z')
            ch = QChar(char16_t(c + 32));
        else if (extCase == ecUpper && c >= u'a' && c <= u'z')
            ch = QChar(char16_t(c - 32));
    }
    return result;
}

} // namespace

// n above 0 adds a duplicate number, and force applies the template even when renaming is off.
// Without renaming, IMG_1.JPG with n = 2 gives IMG_1_2.JPG, and the extension keeps its case.
QString BuildTargetName(const TImportNaming& naming, const TMCOject& entry, int32_t n, bool force) {
    const QString sourceName = ExtractNameW(entry.Source);
    const QString ext = ExtractExtW(sourceName);
    if (!force && !naming.Rename) {
        if (n <= 0)
            return SafeFileNameComponent(sourceName);
        return SafeFileNameComponent(ExtractNameNoExtW(sourceName) + u'_' + QString::number(n) +
                                     ext);
    }
    // The fixed-width stamp is cut by position: in 20240309143005 the month is at 4, the hour at 8
    // and the minute at 10.
    const QString stamp = FormatDateTimeW(QStringLiteral("yyyymmddhhnnss"), entry.Date);
    QString text = naming.Template.trimmed();
    const struct {
        const char16_t* token;
        QString value;
    } tokens[] = {{u"$Y", stamp.mid(0, 4)},
                  {u"$M", stamp.mid(4, 2)},
                  {u"$D", stamp.mid(6, 2)},
                  {u"$H", stamp.mid(8, 2)},
                  {u"$N", stamp.mid(10, 2)},
                  {u"$S", stamp.mid(12, 2)},
                  {u"$F", ExtractNameNoExtW(sourceName)}};
    // $F is replaced last, so a "$Y" that belongs to the source's own name is not taken for a
    // token.
    for (const auto& token : tokens)
        text.replace(QString::fromUtf16(token.token), token.value, Qt::CaseInsensitive);

    // Only the first run of # is replaced, and its length sets the padding: in "IMG_####" it spans
    // 4 to 8, so serial 42 becomes "0042".
    const qsizetype start = text.indexOf(u'#');
    if (start >= 0) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) == u'#')
            ++end;
        const int width = int(end - start);
        QString serial;
        // Digits from the original name are inserted as they stand, leading zeros included,
        // whatever the length of the run.
        if (naming.SerialMode == snFromOriginalName) {
            serial = entry.Serial;
        } else {
            bool ok = false;
            const int64_t value = entry.Serial.trimmed().toLongLong(&ok);
            serial = IntToStrZeroPad(ok ? value : 0, width);
        }
        text = text.left(start) + serial + text.mid(end, 100);
    }
    if (n > 0)
        text += u'_' + QString::number(n);
    // Cleaning comes last, so a slash from the template cannot open a subfolder: "$Y/$M" becomes
    // "2024_03".
    return SafeFileNameComponent(text + ExtensionWithCase(ext, naming.ExtCase));
}

// Each dated result ends in a slash, so a file name can be appended directly. Schemes not listed
// put files straight into the destination folder.
QString BuildTargetFolder(const TImportNaming& naming, const TMCOject& entry) {
    const QString base = AddTrailingBackslash(naming.DestFolder);
    const QString yyyy = FormatDateTimeW(QStringLiteral("yyyy"), entry.Date);
    const QString mm = FormatDateTimeW(QStringLiteral("mm"), entry.Date);
    const QString dd = FormatDateTimeW(QStringLiteral("dd"), entry.Date);
    const QString date = yyyy + u'-' + mm + u'-' + dd;
    switch (naming.SubFolderScheme) {
    case sfYearMonth:
        return base + yyyy + u'/' + mm + u'/';
    case sfYearMonthDate:
        return base + yyyy + u'/' + mm + u'/' + date + u'/';
    case sfYearMonthDay:
        return base + yyyy + u'/' + mm + u'/' + dd + u'/';
    case sfYearDate:
        return base + yyyy + u'/' + date + u'/';
    case sfMonth:
        return base + yyyy + u'-' + mm + u'/';
    case sfDate:
        return base + date + u'/';
    default:
        return base;
    }
}

// Searches from the end for the last group of digits, passing over text behind it: "IMG_0042-edit"
// gives "0042". limit does not cap the length; a positive value only turns "no digits" into "0".
QString SerialFromName(const QString& name, int32_t limit) {
    const QString base = ExtractNameNoExtW(ExtractNameW(name));
    QString digits;
    for (qsizetype i = base.size() - 1; i >= 0; --i) {
        const QChar ch = base.at(i);
        if (ch >= u'0' && ch <= u'9')
            digits.prepend(ch);
        else if (!digits.isEmpty())
            break;
    }
    if (digits.isEmpty() && limit > 0)
        return QStringLiteral("0");
    return digits;
}

// Runs a made-up entry through BuildTargetName with force set, so the example follows the template
// even while renaming is off. The "<original #>" text survives because that mode inserts the
// serial without converting it to a number.
QString ExampleFilename(const TImportNaming& naming, TDateTime showTime) {
    TMCOject sample;
    sample.Source = QStringLiteral("<original file name>.jpg");
    sample.Date = showTime;
    if (naming.SerialMode == snFromSpecified)
        sample.Serial = QString::number(naming.StartNumber);
    else if (naming.SerialMode == snFromOriginalName)
        sample.Serial = QStringLiteral("<original #>");
    else
        sample.Serial = QStringLiteral("1");
    return BuildTargetName(naming, sample, 0, true) + QStringLiteral("   (Example)");
}

} // namespace orbipix
