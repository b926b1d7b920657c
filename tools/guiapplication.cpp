#include "guiapplication.h"

#include <array>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "common/classes.h"
#include "imaging/io/core/imagoio_detect.h"

namespace orbipix::tool {

namespace {

// Commands that draw no text and read no screen, unless they are handed a metafile.
constexpr std::array kPlainCommands = {"convert", "resample", "decode",  "info",
                                       "encode",  "detect",   "exif",    "proc",
                                       "frames",  "lossless", "archive", "transition"};

bool IsEnhancedMetafile(const QString& path) {
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The signature sits in the first 100 bytes.
    const QByteArray head = file.read(100);
    TMemoryStream stream(std::vector<uint8_t>(head.begin(), head.end()));
    return IsEmfStream(stream);
}

} // namespace

bool NeedsGuiApplication(const QStringList& arguments) {
    QStringList rest = arguments;
    if (const qsizetype workers = rest.indexOf(QStringLiteral("--workers")); workers >= 0)
        rest.remove(workers, std::min<qsizetype>(2, rest.size() - workers));
    if (rest.isEmpty())
        return false;
    const QString command = rest.takeFirst();
    bool plain = false;
    for (const char* name : kPlainCommands)
        plain = plain || command == QLatin1String(name);
    // An archive member is known only once it is read: it may be a metafile.
    if (!plain || rest.contains(QStringLiteral("--member")))
        return true;
    for (const QString& argument : rest)
        if (IsEnhancedMetafile(argument))
            return true;
    return false;
}

} // namespace orbipix::tool
