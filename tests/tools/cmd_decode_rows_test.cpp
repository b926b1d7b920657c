// The decode command writes the rows of JPEG and one-frame GIF files as the reader gives them,
// instead of holding the whole picture: the file written must be the one the whole picture
// gives, byte for byte, on every path of the readers.
#include <cstdlib>
#include <vector>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/container/iedraw.h"
#include "imaging/io/core/imagoio_rowsink.h"
#include "imaging/io/imagoio.h"
#include "pam.h"
#include "pixelformats.h"
#include "support/hostilefiles.h"
#include "support/testsupport.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the command wrote before it streamed: the whole picture through the IO component, then
// written as PAM. Empty with `line` empty when the load fails.
QByteArray WholePicturePam(const QString& in, const QString& pam, QString& line) {
    TImagoIO io;
    io.LoadFromFile(in);
    line.clear();
    QString error;
    if (io.AbortFlag() || io.IOParams().FileType == ioUnknown ||
        !WritePam(pam, *io.TargetBitmap(), error))
        return {};
    TIEBitmap& b = *io.TargetBitmap();
    line = QStringLiteral("%1 %2 %3 %4 %5\n")
               .arg(b.Width())
               .arg(b.Height())
               .arg(PixelFormatName(b.PixelFormat()))
               .arg(io.IOParams().FileType)
               .arg(io.IOParams().ImageCount);
    return ReadAll(pam);
}

// A picture whose every row and column differ, so that a row out of place or a turn shows.
void Uneven(TIEBitmap& image, int32_t width, int32_t height) {
    image.Allocate(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.Row<TRGB>(y)[x] = TRGB{uint8_t(x * 5), uint8_t(y * 3), uint8_t(x * y)};
}

// Records the bands a reader hands over; refuses them from `refuseAt` on.
struct TRecordingSink : TIERowSink {
    std::vector<int32_t> firsts;
    int32_t largestBand = 0;
    int32_t rows = 0;
    int32_t refuseAt = -1;
    bool TakeRows(TIEBitmap& band, int32_t, int32_t first, int32_t count) override {
        if (refuseAt >= 0 && first >= refuseAt)
            return false;
        firsts.push_back(first);
        largestBand = std::max(largestBand, band.Height());
        rows += count;
        return true;
    }
};

// Every corpus file of the folders, good and damaged: the command's output line, exit code,
// error and PAM bytes are those of the whole picture.
TEST(DecodeCommandRows, CorpusFilesGiveTheWholePicturesFile) {
    ORBIPIX_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const QString streamed = dir.filePath(QStringLiteral("streamed.pam"));
    const QString whole = dir.filePath(QStringLiteral("whole.pam"));
    int files = 0;
    for (const char* folder : {"jpeg", "gif", "bad/jpeg", "bad/gif"}) {
        QDirIterator it(test::CorpusDir() + QLatin1Char('/') + QLatin1String(folder), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            SCOPED_TRACE(path.toStdString());
            // The coding suite's sizes from 2 to 16 pixels repeat its 32 x 32 files' layouts, and
            // the few pages of millions of pixels add nothing the others do not show but time.
            const QString name = it.fileName();
            if (path.contains(QLatin1String("/jpegsuite/")) &&
                !name.startsWith(QLatin1String("32x32")) && !name.startsWith(QLatin1String("1x1")))
                continue;
            TImagoIO params;
            params.ParamsFromFile(path);
            if (int64_t(params.IOParams().Width) * params.IOParams().Height > 1000000)
                continue;
            QString line;
            const QByteArray expected = WholePicturePam(path, whole, line);
            // Any worker count gives the same file.
            const ToolRun run = RunWith({QStringLiteral("decode"), path, streamed,
                                         QStringLiteral("--workers"), QStringLiteral("3")});
            EXPECT_EQ(run.code, line.isEmpty() ? kExitFailure : kExitSuccess)
                << run.err.toStdString();
            EXPECT_EQ(run.out, line);
            EXPECT_TRUE(ReadAll(streamed) == expected);
            QFile::remove(streamed);
            if (!line.isEmpty())
                ++files;
        }
    }
    EXPECT_GT(files, 150);
}

// The readers hand the rows over in bands, in order, and leave the target alone; what they
// cannot hand over (an animation's composed frame) stays in the target as before.
TEST(DecodeCommandRows, ReadersHandTheirRowsOverInOrder) {
    QTemporaryDir dir;
    struct TCase {
        const char* name;
        int32_t width, height;
    };
    const TCase cases[] = {
        {"tall.jpg", 37, 301},
        {"tall.gif", 37, 301},
        {"one-row.jpg", 83, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        {
            TImagoIO writer;
            TIEBitmap image;
            Uneven(image, c.width, c.height);
            writer.AttachIEBitmap(&image);
            writer.SaveToFile(path);
            ASSERT_FALSE(writer.AbortFlag()) << writer.ErrorText().toStdString();
        }
        TIEBitmap target;
        target.Allocate(3, 2, ie8g);
        TImagoIO io;
        io.AttachIEBitmap(&target);
        TRecordingSink sink;
        io.SetRowSink(&sink);
        io.LoadFromFile(path);
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        EXPECT_EQ(sink.rows, c.height);
        EXPECT_LT(sink.largestBand, std::max(2, c.height));
        for (size_t i = 1; i < sink.firsts.size(); ++i)
            EXPECT_GT(sink.firsts[i], sink.firsts[i - 1]);
        EXPECT_EQ(target.Width(), 3);
        EXPECT_EQ(target.PixelFormat(), ie8g);
        EXPECT_EQ(io.IOParams().Width, c.width);

        // A sink that stops taking rows fails the load.
        TRecordingSink refusing;
        refusing.refuseAt = 1;
        io.SetRowSink(&refusing);
        io.LoadFromFile(path);
        EXPECT_EQ(io.AbortFlag(), c.height > 1);
    }

    // An animation's first frame is composed whole (the walk finds the other frames only after
    // it): nothing is handed over and the target holds what a load without a sink gives.
    ORBIPIX_REQUIRE_CORPUS();
    const QString animation = test::CorpusDir() + QStringLiteral("/gif/oiio/gif_animation.gif");
    TImagoIO plain;
    plain.LoadFromFile(animation);
    TImagoIO io;
    TRecordingSink sink;
    io.SetRowSink(&sink);
    io.LoadFromFile(animation);
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    EXPECT_EQ(sink.rows, 0);
    EXPECT_GT(io.IOParams().ImageCount, 1);
    EXPECT_TRUE(EncodePam(*io.TargetBitmap()) == EncodePam(*plain.TargetBitmap()));
}

// A file cut inside its picture data decodes to a picture of its full size whose top rows are
// the whole file's, and the command says that the file is cut; the whole file says nothing.
TEST(DecodeCommandRows, ACutFileGivesTheRowsItHoldsAndSaysSo) {
    QTemporaryDir dir;
    const int32_t width = 300, height = 200;
    for (const char* extension : {"png", "gif", "bmp", "tif", "jpg", "webp"}) {
        SCOPED_TRACE(extension);
        const QString path = dir.filePath(QStringLiteral("p.") + QLatin1String(extension));
        {
            TImagoIO writer;
            TIEBitmap image;
            Uneven(image, width, height);
            writer.AttachIEBitmap(&image);
            writer.SaveToFile(path);
            ASSERT_FALSE(writer.AbortFlag()) << writer.ErrorText().toStdString();
            // Our TIFF writer puts the directory last, where a cut takes it.
            if (qstrcmp(extension, "tif") == 0) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(test::DirectoryFirstTiff(IEBitmapToQImage(image), 16));
            }
        }
        const QByteArray bytes = ReadAll(path);
        const QString cut = dir.filePath(QStringLiteral("cut.") + QLatin1String(extension));
        {
            QFile f(cut);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes.left(bytes.size() * 6 / 10));
        }
        const QString wholePam = dir.filePath(QStringLiteral("whole.pam"));
        const QString cutPam = dir.filePath(QStringLiteral("cut.pam"));
        const ToolRun whole = RunWith({QStringLiteral("decode"), path, wholePam});
        ASSERT_EQ(whole.code, kExitSuccess) << whole.err.toStdString();
        EXPECT_TRUE(whole.err.isEmpty()) << whole.err.toStdString();
        const ToolRun run = RunWith({QStringLiteral("decode"), cut, cutPam});
        ASSERT_EQ(run.code, kExitSuccess) << run.err.toStdString();
        EXPECT_EQ(run.out, whole.out);
        EXPECT_EQ(run.err, QStringLiteral("The picture is damaged or cut short.\n"));
        TIEBitmap a, b;
        QString error;
        ASSERT_TRUE(ReadPam(wholePam, a, error)) << error.toStdString();
        ASSERT_TRUE(ReadPam(cutPam, b, error)) << error.toStdString();
        ASSERT_EQ(b.Width(), width);
        ASSERT_EQ(b.Height(), height);
        // The rows first in the file (a fifth of them) are the file's: a BMP keeps its bottom
        // row first.
        const bool bottomUp = qstrcmp(extension, "bmp") == 0;
        for (int32_t y = bottomUp ? height * 4 / 5 : 0; y < (bottomUp ? height : height / 5); ++y)
            for (int32_t x = 0; x < width; ++x) {
                const TRGB p = a.Row<TRGB>(y)[x], q = b.Row<TRGB>(y)[x];
                ASSERT_LE(std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b), 6)
                    << x << ", " << y;
            }
    }
}

// An output that cannot be written fails the command with the writer's reason.
TEST(DecodeCommandRows, AnOutputThatCannotBeWrittenFailsTheCommand) {
    QTemporaryDir dir;
    const QString jpeg = dir.filePath(QStringLiteral("p.jpg"));
    {
        TImagoIO writer;
        TIEBitmap image;
        Uneven(image, 300, 200);
        writer.AttachIEBitmap(&image);
        writer.SaveToFile(jpeg);
    }
    const QString out = dir.filePath(QStringLiteral("missing/out.pam"));
    const ToolRun run = RunWith({QStringLiteral("decode"), jpeg, out});
    EXPECT_EQ(run.code, kExitFailure);
    EXPECT_FALSE(run.err.isEmpty());
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
} // namespace orbipix::tool
