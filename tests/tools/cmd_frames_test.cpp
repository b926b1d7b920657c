// frames against ImageMagick's coalesce: GIFs made on the spot by ImageMagick and gifsicle, every
// frame compared pixel for pixel (colour where the pixel is not fully transparent, and alpha),
// and the delays the painter waits.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "toolrun.h"

namespace orbipix::tool {
namespace {

void RunProgram(const QString& program, const QStringList& arguments, const QString& dir) {
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0)
        << program.toStdString() << " " << process.readAllStandardError().toStdString();
}

QByteArray PamPixels(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    const qsizetype at = data.indexOf("ENDHDR\n");
    return at < 0 ? QByteArray() : data.mid(at + 7);
}

QStringList Split(const char* text) {
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Frames of every disposal, at offsets, with transparent pixels over what lies below, and
// delays of 0 and a few hundredths.
const char* const kDisposals =
    "-dispose none -delay 0 -size 60x40 gradient:yellow-purple "
    "-dispose background -delay 1 -page +10+5 ( -size 20x15 xc:none -fill blue -draw "
    "rectangle_0,0_19,6 ) "
    "-dispose previous -delay 2 -page +30+20 ( -size 12x10 plasma:fractal ) "
    "-dispose previous -delay 3 -page +40+2 ( -size 15x15 xc:none -fill white -draw "
    "circle_7,7_7,1 ) "
    "-dispose background -delay 250 -page +0+0 ( -size 10x40 xc:orange ) "
    "-dispose none -delay 4 -page +2+2 ( -size 50x30 xc:none -fill red -draw circle_25,15_25,5 ) "
    "-dispose previous -delay 5 -page +20+10 ( -size 10x10 xc:none -fill cyan -draw "
    "rectangle_2,2_7,7 ) "
    "-dispose none -delay 6 -page +25+12 ( -size 10x10 xc:lime ) -loop 0 x.gif";

TEST(FramesCommand, FramesEqualImageMagicksCoalesceAndDelaysAreThePaintersWaits) {
    struct Case {
        const char* name;
        const char* gifsicle; // run on x.gif, writing y.gif; empty: x.gif as ImageMagick wrote it
        QList<int> delays;
    } cases[] = {
        // A delay of 0 waits 10 units, 1 and 2 are raised to 3; a unit is 12 ms.
        {"every disposal", "", {120, 36, 36, 36, 3000, 48, 60, 72}},
        // Interlaced rows, frames re-coded by another encoder.
        {"interlaced", "-i x.gif -o y.gif", {120, 36, 36, 36, 3000, 48, 60, 72}},
        // Frames shrunk to what changes, transparency for unchanged pixels, a local colour table
        // per frame.
        {"optimised", "-O3 --no-loopcount x.gif -o y.gif", {120, 36, 36, 36, 3000, 48, 60, 72}},
        // An undefined disposal (5) is drawn as none; every delay 0.
        {"undefined disposal",
         "--disposal 5 -d 0 x.gif -o y.gif",
         {120, 120, 120, 120, 120, 120, 120, 120}},
    };
    QTemporaryDir source;
    QStringList args = Split(kDisposals);
    for (QString& a : args)
        a.replace(QLatin1Char('_'), QLatin1Char(' '));
    RunProgram(QStringLiteral("convert"), args, source.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(QFile::copy(source.filePath(QStringLiteral("x.gif")),
                                dir.filePath(QStringLiteral("x.gif"))));
        QString gif = dir.filePath(QStringLiteral("x.gif"));
        if (*c.gifsicle) {
            RunProgram(QStringLiteral("gifsicle"), Split(c.gifsicle), dir.path());
            gif = dir.filePath(QStringLiteral("y.gif"));
        }
        RunProgram(QStringLiteral("convert"),
                   {gif, QStringLiteral("-coalesce"), QStringLiteral("-depth"), QStringLiteral("8"),
                    QStringLiteral("rgba:im-%d.rgba")},
                   dir.path());
        const ToolRun run =
            RunWith({QStringLiteral("frames"), gif, dir.filePath(QStringLiteral("out"))});
        ASSERT_EQ(run.code, kExitSuccess) << run.err.toStdString();
        QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), c.delays.size() + 1);
        EXPECT_EQ(lines.takeFirst().toInt(), c.delays.size());
        for (int i = 0; i < c.delays.size(); ++i) {
            EXPECT_EQ(lines[i].toInt(), c.delays[i]) << "delay of frame " << i;
            QFile im(dir.filePath(QStringLiteral("im-%1.rgba").arg(i)));
            ASSERT_TRUE(im.open(QIODevice::ReadOnly));
            const QByteArray want = im.readAll();
            const QByteArray got = PamPixels(
                dir.filePath(QStringLiteral("out/frame-%1.pam").arg(i, 4, 10, QLatin1Char('0'))));
            ASSERT_EQ(got.size(), want.size()) << "frame " << i;
            int differ = 0;
            for (qsizetype k = 0; k < got.size(); k += 4) {
                const bool alphaDiffers = got[k + 3] != want[k + 3];
                const bool colourDiffers = want[k + 3] != 0 && got.mid(k, 3) != want.mid(k, 3);
                differ += alphaDiffers || colourDiffers;
            }
            EXPECT_EQ(differ, 0) << "pixels differing in frame " << i;
        }
        EXPECT_FALSE(QFile::exists(dir.filePath(
            QStringLiteral("out/frame-%1.pam").arg(c.delays.size(), 4, 10, QLatin1Char('0')))));
    }
}

TEST(FramesCommand, FailuresAndUsage) {
    QTemporaryDir dir;
    EXPECT_EQ(RunWith({QStringLiteral("frames"), dir.filePath(QStringLiteral("none.gif"))}).code,
              kExitUsage);
    const QString bad = dir.filePath(QStringLiteral("bad.gif"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("GIF89a\x10\x00\x10\x00\x80\x00\x00\x00\x00", 13); // cut inside the colour table
    file.close();
    const ToolRun run =
        RunWith({QStringLiteral("frames"), bad, dir.filePath(QStringLiteral("out"))});
    EXPECT_EQ(run.code, kExitFailure);
    EXPECT_EQ(run.err.trimmed(), QStringLiteral("The GIF file ends inside a colour table."));
    EXPECT_EQ(RunWith({QStringLiteral("frames"), dir.filePath(QStringLiteral("none.gif")),
                       dir.filePath(QStringLiteral("out"))})
                  .code,
              kExitFailure);
}

} // namespace
} // namespace orbipix::tool
