// Colour reduction: the lookups' fixed rules, the octree palette, and a photograph-like picture
// reduced to 256 colours with Floyd-Steinberg dithering, written as a GIF that ImageMagick and
// gifsicle read back, with a mean error no larger than ImageMagick's own reduction.
#include <cmath>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "common/tntfilestream.h"
#include "imaging/gifanim/gifimage.h"
#include "imaging/gifanim/gifreduce.h"

namespace orbipix {
namespace {

TEST(GifColorReduction, LookupsMapAsTheirRulesSay) {
    int32_t r = 0, g = 0, b = 0;
    TNetscapeColorLookup cube;
    EXPECT_EQ(cube.MatchColor(128, 128, 128, r, g, b), 86);
    EXPECT_EQ(r, 102);
    TMonochromeLookup mono;
    EXPECT_EQ(mono.MatchColor(127, 127, 127, r, g, b), 0);
    EXPECT_EQ(mono.MatchColor(128, 128, 128, r, g, b), 1);
    EXPECT_EQ(r, 255);
    TGrayScaleLookup grey;
    EXPECT_EQ(grey.MatchColor(255, 0, 0, r, g, b), 76);

    // Ten colours: the palette holds them in tree order, the rest is black.
    QImage ten(10, 1, QImage::Format_RGB888);
    for (int x = 0; x < 10; ++x)
        ten.setPixelColor(x, 0, QColor(25 * x, 250 - 20 * x, 7 * x));
    const TReducedPicture reduced = ReduceToPalette(ten, crOptimized, dkNearest, 8);
    ASSERT_EQ(reduced.Palette.size(), 256u * 3);
    for (int x = 0; x < 10; ++x) {
        const uint8_t* c = &reduced.Palette[size_t(reduced.Indexes[size_t(x)]) * 3];
        EXPECT_EQ(QColor(c[0], c[1], c[2]), ten.pixelColor(x, 0)) << x;
    }
    EXPECT_TRUE(std::all_of(reduced.Palette.begin() + 30, reduced.Palette.end(),
                            [](uint8_t v) { return v == 0; }));
    // Every dither kind stays inside its palette.
    for (int kind = dkNearest; kind <= dkBurkes; ++kind) {
        const TReducedPicture d = ReduceToPalette(ten, crWebSafe216, TGIFDitherKind(kind));
        EXPECT_EQ(d.Indexes.size(), 10u);
        EXPECT_TRUE(
            std::all_of(d.Indexes.begin(), d.Indexes.end(), [](uint8_t i) { return i < 216; }));
    }
    EXPECT_TRUE(ReduceToPalette(ten, crNone, dkNearest).Empty());
}

QByteArray RunProgram(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// The mean absolute difference per sample of two RGB byte strings.
double MeanError(const QByteArray& a, const QByteArray& b) {
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    return sum / double(std::max<qsizetype>(1, a.size()));
}

TEST(GifColorReduction, WrittenGifReadsBackElsewhereAndErrsAboutAsMuchAsImageMagick) {
    QTemporaryDir dir;
    auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    RunProgram(QStringLiteral("convert"),
               {QStringLiteral("-size"), QStringLiteral("320x240"), QStringLiteral("-seed"),
                QStringLiteral("7"), QStringLiteral("plasma:fractal"), QStringLiteral("-blur"),
                QStringLiteral("0x1"), path("photo.png")});
    QImage photo(path("photo.png"));
    ASSERT_FALSE(photo.isNull());
    photo = photo.convertToFormat(QImage::Format_RGB888);

    TGIFImage picture;
    picture.ColorReduction = crOptimized;
    picture.DitherKind = dkFloydSteinberg;
    picture.AddFrameFromImage(photo);
    // A second frame with a transparent hole: 128 colours leave room for the transparent entry
    // (a full table of 256 gets no transparency).
    picture.ReductionBits = 7;
    QImage holed = photo.convertToFormat(QImage::Format_ARGB32);
    for (int y = 100; y < 140; ++y)
        for (int x = 100; x < 180; ++x)
            holed.setPixel(x, y, 0);
    TGIFSubImage* second = picture.AddFrameFromImage(holed);
    ASSERT_TRUE(second->Transparent());
    {
        auto stream = TTntFileStream::CreateRetryWrite(path("ours.gif"));
        picture.SaveToStream(*stream);
    }
    RunProgram(QStringLiteral("convert"),
               {path("photo.png"), QStringLiteral("-dither"), QStringLiteral("FloydSteinberg"),
                QStringLiteral("-colors"), QStringLiteral("256"), path("im.gif")});

    // Both readers take the file: two frames of the picture's size, the hole transparent.
    const QByteArray info =
        RunProgram(QStringLiteral("gifsicle"), {QStringLiteral("--info"), path("ours.gif")});
    EXPECT_TRUE(info.contains("2 images")) << info.toStdString();
    EXPECT_TRUE(info.contains("logical screen 320x240")) << info.toStdString();
    const QByteArray alpha =
        RunProgram(QStringLiteral("convert"),
                   {path("ours.gif") + QStringLiteral("[1]"), QStringLiteral("-alpha"),
                    QStringLiteral("extract"), QStringLiteral("-depth"), QStringLiteral("8"),
                    QStringLiteral("gray:-")});
    ASSERT_EQ(alpha.size(), 320 * 240);
    EXPECT_EQ(uint8_t(alpha[120 * 320 + 140]), 0);
    EXPECT_EQ(uint8_t(alpha[10 * 320 + 10]), 255);

    auto rgb = [&](const QString& file) {
        return RunProgram(
            QStringLiteral("convert"),
            {file, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")});
    };
    const QByteArray original = rgb(path("photo.png"));
    const double ours = MeanError(rgb(path("ours.gif") + QStringLiteral("[0]")), original);
    const double theirs = MeanError(rgb(path("im.gif")), original);
    RecordProperty("MeanErrorOurs", QString::number(ours, 'f', 3).toStdString());
    RecordProperty("MeanErrorImageMagick", QString::number(theirs, 'f', 3).toStdString());
    std::printf("mean error per sample: ours %.3f, ImageMagick %.3f\n", ours, theirs);
    // Measured 4.998 against 5.743.
    EXPECT_LE(ours, theirs);
}

} // namespace
} // namespace orbipix
