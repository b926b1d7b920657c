/*
 * Answers two questions about a command line: whether it needs a GUI application and whether it
 * needs the GUI program, the second being true whenever the first is. Both drop the worker option,
 * take the first remaining word as the command and test the others as possible files, by content
 * or suffix. No state is kept between calls.
 */
#include "guiapplication.h"

#include <array>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "common/classes.h"
#include "imaging/codecs/qnt/qntfilt.h"
#include "imaging/io/core/imagoio_detect.h"

namespace orbipix::tool {

namespace {

// Commands that draw no text and read no screen, unless they are handed a metafile.
constexpr std::array kPlainCommands = {"convert", "resample", "decode",  "info",
                                       "encode",  "detect",   "exif",    "proc",
                                       "frames",  "lossless", "archive", "transition"};

enum class TMetafileKind { kNone, kWindows, kEnhanced };

// Looks at content, not suffix. Words that are no file, such as sizes or operation names, and
// files that cannot be opened count as no metafile.
TMetafileKind MetafileKindOf(const QString& path) {
    if (!QFileInfo(path).isFile())
        return TMetafileKind::kNone;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return TMetafileKind::kNone;
    // The signatures sit in the first 100 bytes.
    const QByteArray head = file.read(100);
    TMemoryStream stream(std::vector<uint8_t>(head.begin(), head.end()));
    if (IsEmfStream(stream))
        return TMetafileKind::kEnhanced;
    return IsWmfStream(stream) ? TMetafileKind::kWindows : TMetafileKind::kNone;
}

bool IsEnhancedMetafile(const QString& path) {
    return MetafileKindOf(path) == TMetafileKind::kEnhanced;
}

// A capture file whose annotations are drawn into its picture (texts need the fonts).
bool IsCaptureWithObjects(const QString& path) {
    // The suffix is tested first, so other files are not examined for objects.
    const QString suffix = QFileInfo(path).suffix();
    return (suffix.compare(QLatin1String("qnt"), Qt::CaseInsensitive) == 0 ||
            suffix.compare(QLatin1String("qntx"), Qt::CaseInsensitive) == 0) &&
           QntFileHasObjects(path);
}

// The arguments without "--workers N"; the command first.
QStringList WithoutWorkers(const QStringList& arguments) {
    QStringList rest = arguments;
    // The min covers an option that ends the line without its number, where just one word is left
    // to remove.
    if (const qsizetype workers = rest.indexOf(QStringLiteral("--workers")); workers >= 0)
        rest.remove(workers, std::min<qsizetype>(2, rest.size() - workers));
    return rest;
}

} // namespace

bool NeedsGuiApplication(const QStringList& arguments) {
    QStringList rest = WithoutWorkers(arguments);
    if (rest.isEmpty())
        return false;
    const QString command = rest.takeFirst();
    // A command missing from the list counts as needing the GUI, so add one only if it draws no
    // text and reads no screen.
    bool plain = false;
    for (const char* name : kPlainCommands)
        plain = plain || command == QLatin1String(name);
    // An archive member is known only once it is read: it may be a metafile.
    if (!plain || rest.contains(QStringLiteral("--member")))
        return true;
    // Only enhanced metafiles matter here; NeedsGuiProgram also reacts to Windows ones.
    for (const QString& argument : rest)
        if (IsEnhancedMetafile(argument) || IsCaptureWithObjects(argument))
            return true;
    return false;
}

bool NeedsGuiProgram(const QStringList& arguments) {
    if (NeedsGuiApplication(arguments))
        return true;
    QStringList rest = WithoutWorkers(arguments);
    if (rest.isEmpty())
        return false;
    const QString command = rest.takeFirst();
    // Both are plain commands, so the call above can return false for them.
    if (command == QLatin1String("frames") || command == QLatin1String("transition"))
        return true;
    // The suffix counts even if the file does not exist yet, as with an output name; the content
    // test finds metafiles under other suffixes.
    for (const QString& argument : rest) {
        const QString suffix = QFileInfo(argument).suffix();
        if (suffix.compare(QLatin1String("wmf"), Qt::CaseInsensitive) == 0 ||
            suffix.compare(QLatin1String("emf"), Qt::CaseInsensitive) == 0 ||
            argument.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
            MetafileKindOf(argument) != TMetafileKind::kNone)
            return true;
    }
    return false;
}

} // namespace orbipix::tool
