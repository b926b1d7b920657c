/*
 * Drives the detect, info, exif and decode commands and checks exit code, printed text and error
 * text. Tool runs a command inside the test process and hands back what it wrote;
 * ToolAsUnprivileged starts the built program as a child when the test runs as root, so that only
 * the child gives up its rights. The inputs come from the corpus or are written to a temporary
 * directory first. An exit code of 1 stands for a failure with the file, 2 for a wrong call.
 */
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "toolframe.h"

namespace orbipix::tool {
namespace {

struct ToolResult {
    int code;
    QString out;
    QString err;
};

// The exit code is taken before the strings are read, because the call is what fills them. Both
// streams are flushed before the copy, so that no text still held by a stream is missing from the
// result.
ToolResult Tool(const QStringList& arguments) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const int code = RunTool(arguments, outStream, errStream);
    outStream.flush();
    errStream.flush();
    return ToolResult{code, out, err};
}

QString Corpus(const char* path) {
    return test::CorpusDir() + QLatin1Char('/') + QLatin1String(path);
}

TEST(DetectAndInfoCommands, ReportTheFileTypeAndTheParameters) {
    ORBIPIX_REQUIRE_CORPUS();
    const ToolResult png = Tool({QStringLiteral("detect"), Corpus("png/pngsuite/basn2c08.png")});
    EXPECT_EQ(png.code, 0);
    // The whole output is compared: detect prints the type code, a newline and nothing else.
    EXPECT_EQ(png.out, QStringLiteral("8\n"));

    const ToolResult info = Tool({QStringLiteral("info"), Corpus("bmp/bmpsuite/g/pal8.bmp")});
    ASSERT_EQ(info.code, 0) << info.err.toStdString();
    // Splitting into lines makes each check below match a whole line, so WIDTH=127 is not
    // satisfied by WIDTH=1270.
    const QStringList lines = info.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const char* line :
         {"FILETYPE=5", "WIDTH=127", "HEIGHT=64", "BITSPERSAMPLE=8", "SAMPLESPERPIXEL=1", "DPIX=72",
          "DPIY=72", "IMAGECOUNT=0", "COLORMAPCOUNT=252", "FILETYPESTR=Windows Bitmap (BMP) ver.3"})
        EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;
    // Values left at their defaults are not listed.
    EXPECT_FALSE(info.out.contains(QStringLiteral("JPEG_QUALITY=")));
}

TEST(DetectAndInfoCommands, ShowTheExifAndGpsFieldsOfATiff) {
    const QString path = Corpus("tiff/libtiff/custom_dir_EXIF_GPS.tiff");
    ASSERT_TRUE(QFile::exists(path)) << "the corpus is missing: " << path.toStdString();
    const ToolResult info = Tool({QStringLiteral("info"), path});
    ASSERT_EQ(info.code, 0) << info.err.toStdString();
    const QStringList lines = info.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The seconds of 62 and a date that is plain text are expected unchanged, so info must not
    // drop or clamp a field because its value is out of range.
    for (const char* line :
         {"FILETYPE=1", "EXIF_HASEXIF=1", "EXIF_EXIFVERSION=0231", "EXIF_GPSVersionID=2.2.0.1",
          "EXIF_GPSLatitudeRef=N", "EXIF_GPSLongitudeRef=W", "EXIF_GPSLatitudeSeconds=62",
          "EXIF_DATETIMEORIGINAL=N13-String-13_ttttt"})
        EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;
    // A page past the last one fails with the reader's text.
    const ToolResult past = Tool({QStringLiteral("decode"), path, QStringLiteral("/dev/null"),
                                  QStringLiteral("--index"), QStringLiteral("1")});
    // The index counts from 0, so 1 asks for the second page of a file that has one.
    EXPECT_EQ(past.code, 1);
    EXPECT_TRUE(past.err.contains(QStringLiteral("The TIFF file has no page 1 (it has 1)")))
        << past.err.toStdString();
}

// A file is found by what it holds, whatever its name: the same bytes under their own name and
// under a JPEG name give the same code.
TEST(DetectAndInfoCommands, FormatsKnownByNameAreFoundByContentUnderAnotherName) {
    ORBIPIX_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const struct {
        const char* file;
        const char* code;
    } files[] = {
        {"webp/image-rs/simple-rgb.webp", "38\n"},
        {"heic/libheif/example.heic", "39\n"},
        {"avif/libheif/example.avif", "41\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        EXPECT_EQ(Tool({QStringLiteral("detect"), Corpus(f.file)}).out, QLatin1String(f.code));
        const QString renamed = dir.filePath(QStringLiteral("photo.jpg"));
        // QFile::copy does not overwrite, so the copy of the round before has to go first. In the
        // first round there is nothing to remove and the result is ignored.
        QFile::remove(renamed);
        ASSERT_TRUE(QFile::copy(Corpus(f.file), renamed));
        EXPECT_EQ(Tool({QStringLiteral("detect"), renamed}).out, QLatin1String(f.code));
    }
}

TEST(DetectAndInfoCommands, FailuresAndUsage) {
    QTemporaryDir dir;
    const QString noise = dir.filePath(QStringLiteral("noise.bin"));
    QFile f(noise);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(64, '\x11'));
    f.close();

    // Readable bytes of no known type are an answer for detect, printed as 0. For info the same
    // file is a failure, as checked below, and a missing file is a failure for detect too.
    EXPECT_EQ(Tool({QStringLiteral("detect"), noise}).out, QStringLiteral("0\n"));
    const ToolResult missing =
        Tool({QStringLiteral("detect"), dir.filePath(QStringLiteral("none"))});
    EXPECT_EQ(missing.code, 1);
    EXPECT_FALSE(missing.err.isEmpty());
    const ToolResult unknown = Tool({QStringLiteral("info"), noise});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("Unknown image format")));
    // The file alone would give 1, so a result of 2 shows that the malformed index takes
    // precedence over the unknown content.
    EXPECT_EQ(
        Tool({QStringLiteral("info"), noise, QStringLiteral("--index"), QStringLiteral("x")}).code,
        2);
    EXPECT_EQ(Tool({QStringLiteral("detect")}).code, 2);
}

// Graymaps and bitmaps are found by their content under each name of their family, by every
// command that reads a file, not only by decode.
TEST(DetectAndInfoCommands, PortableMapsUnderEachNameOfTheFamily) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        // The pixel bytes match the headers: 3 x 2 grey pixels take 6 bytes, and 9 one-bit pixels
        // fill 2 bytes a row, so 2 rows take 4. The literals must hold no zero byte, since a
        // QByteArray made from a C string ends at the first one.
        QByteArray content;
        const char* size;
    } maps[] = {
        {"gray.pgm", QByteArray("P5\n3 2\n255\n") + QByteArray(6, '\x40'), "WIDTH=3"},
        {"mono.pbm", QByteArray("P4\n9 2\n") + QByteArray(4, '\x55'), "WIDTH=9"},
        {"plain.PBM", QByteArray("P1\n2 1\n1 0\n"), "WIDTH=2"},
        {"any.pnm", QByteArray("P6\n1 1\n255\n\x01\x02\x03"), "WIDTH=1"},
    };
    for (const auto& m : maps) {
        SCOPED_TRACE(m.name);
        const QString path = dir.filePath(QString::fromLatin1(m.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(m.content);
        // Closing writes out what is still buffered, so the commands below find the complete file.
        f.close();
        EXPECT_EQ(Tool({QStringLiteral("detect"), path}).out, QStringLiteral("12\n"));
        const ToolResult info = Tool({QStringLiteral("info"), path});
        ASSERT_EQ(info.code, 0) << info.err.toStdString();
        const QStringList lines = info.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_TRUE(lines.contains(QStringLiteral("FILETYPE=12"))) << info.out.toStdString();
        EXPECT_TRUE(lines.contains(QLatin1String(m.size))) << info.out.toStdString();
        // A file without metadata is no error for exif.
        const ToolResult exif = Tool({QStringLiteral("exif"), path});
        EXPECT_EQ(exif.code, 0) << exif.err.toStdString();
        EXPECT_EQ(
            Tool({QStringLiteral("decode"), path, dir.filePath(QStringLiteral("out.pam"))}).code,
            0);
    }
}

// Runs the built tool as a user other than root when the test runs as root, who may read any
// file: only then does a file without read permission stay unreadable.
ToolResult ToolAsUnprivileged(const QStringList& arguments) {
    if (::geteuid() != 0)
        return Tool(arguments);
    QProcess process;
    // The modifier runs in the child between fork and exec, so the test itself stays root. The
    // groups go first and the user last, because after setuid the process may no longer change its
    // groups. If a step fails the child leaves with 127, which differs from the code the test
    // expects, instead of running the tool as root.
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(127);
    });
    process.start(QStringLiteral(ORBIPIX_TOOL_PATH), arguments);
    process.waitForFinished(120000);
    return ToolResult{process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                      QString::fromLocal8Bit(process.readAllStandardError())};
}

// What detection cannot read is a failure with the reason, never type 0 and success.
TEST(DetectAndInfoCommands, DetectFailsOnWhatItCannotRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Searchable by the unprivileged user, so that only the file's own permission stops it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString image = dir.filePath(QStringLiteral("locked.bmp"));
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("BM") + QByteArray(60, '\0'));
    f.close();
    // The permissions are taken away only after the content is written and closed. Mode 0 stops an
    // ordinary user, the owner included, but not root.
    ASSERT_EQ(::chmod(QFile::encodeName(image).constData(), 0), 0);
    const ToolResult locked = ToolAsUnprivileged({QStringLiteral("detect"), image});
    EXPECT_EQ(locked.code, 1) << locked.out.toStdString();
    EXPECT_TRUE(locked.out.isEmpty()) << locked.out.toStdString();
    EXPECT_TRUE(locked.err.contains(image)) << locked.err.toStdString();

    const QString dangling = dir.filePath(QStringLiteral("dangling.bmp"));
    // The target is relative to the link's own directory, where no such file exists: the link is
    // there, but opening it fails.
    ASSERT_EQ(::symlink("nowhere.bmp", QFile::encodeName(dangling).constData()), 0);
    const QString fifo = dir.filePath(QStringLiteral("fifo.bmp"));
    // Opening a FIFO to read normally blocks until a writer comes, and none does here. Detection
    // has to turn it away without waiting, or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.bmp"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Being root does not make these three readable as files, so they can run inside the test
    // process.
    for (const QString& path : {dangling, fifo, folder}) {
        const ToolResult r = Tool({QStringLiteral("detect"), path});
        EXPECT_EQ(r.code, 1) << path.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << path.toStdString();
        EXPECT_TRUE(r.err.contains(path)) << r.err.toStdString();
    }
}

} // namespace
} // namespace orbipix::tool
