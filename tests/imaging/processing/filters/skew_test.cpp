#include <cstring>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/container/iehelpers.h"
#include "imaging/processing/filters/skew.h"
#include "imaging/processing/imagoproc.h"
#include "proctestsupport.h"

namespace orbipix {
namespace {

// A page of text-like lines: rows of black "words" of varied widths, 700 x 900.
QString PageDrawing() {
    QString draw;
    uint32_t seed = 7;
    for (int32_t line = 0; line < 28; ++line) {
        const int32_t y = 60 + line * 28;
        for (int32_t x = 60; x < 620;) {
            seed = seed * 1664525u + 1013904223u;
            const int32_t width = 20 + int32_t(seed >> 26);
            draw += QStringLiteral("rectangle %1,%2 %3,%4 ")
                        .arg(x)
                        .arg(y)
                        .arg(std::min(x + width, 640))
                        .arg(y + 10);
            x += width + 12;
        }
    }
    return draw;
}

// The page turned by ImageMagick (clockwise for positive angles), as PPM or PBM bytes; outlined,
// the words are drawn as their outlines only (a page of edges).
QByteArray RotatedPage(double angle, const char* kind, bool outlined) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("page.") + QString::fromLatin1(kind));
    QProcess convert;
    convert.start(
        QStringLiteral("convert"),
        {QStringLiteral("-size"), QStringLiteral("700x900"), QStringLiteral("xc:white"),
         QStringLiteral("-fill"), outlined ? QStringLiteral("none") : QStringLiteral("black"),
         QStringLiteral("-stroke"), QStringLiteral("black"), QStringLiteral("-draw"), PageDrawing(),
         QStringLiteral("-background"), QStringLiteral("white"), QStringLiteral("-rotate"),
         QString::number(angle), QStringLiteral("-depth"), QStringLiteral("8"), out});
    if (!convert.waitForFinished(60000) || convert.exitCode() != 0)
        return {};
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A binary PPM (P6) as ie24RGB or a PBM (P4) as ie1g (PBM's 1 is black, ours white).
bool ReadNetpbm(const QByteArray& data, TIEBitmap& image) {
    QList<QByteArray> fields;
    int32_t at = 0;
    const bool bits = data.startsWith("P4");
    const int32_t wanted = bits ? 3 : 4;
    while (fields.size() < wanted && at < data.size()) {
        while (at < data.size() && std::isspace(uint8_t(data[at])))
            ++at;
        if (at < data.size() && data[at] == '#') {
            while (at < data.size() && data[at] != '\n')
                ++at;
            continue;
        }
        const int32_t start = at;
        while (at < data.size() && !std::isspace(uint8_t(data[at])))
            ++at;
        fields.append(data.mid(start, at - start));
    }
    ++at;
    if (fields.size() != wanted || (!bits && fields[3] != "255"))
        return false;
    const int32_t w = fields[1].toInt(), h = fields[2].toInt();
    const int32_t rowBytes = bits ? (w + 7) / 8 : w * 3;
    if (w < 1 || h < 1 || data.size() < at + int64_t(rowBytes) * h)
        return false;
    image.Allocate(w, h, bits ? ie1g : ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const uint8_t*>(data.constData() + at + y * rowBytes);
        uint8_t* out = image.Scanline(y);
        for (int32_t i = 0; i < rowBytes; ++i)
            out[i] = bits ? uint8_t(~in[i]) : in[i - i % 3 + 2 - i % 3];
    }
    return true;
}

TEST(SkewDetectionTest, MeasuresPagesTurnedByImageMagick) {
    struct Case {
        double angle;
        const char* kind;
        int32_t resampleWidth;
        bool edgeDetect;
    };
    // Solid words go through the edge detector; a 1-bit page voted on directly is a page of
    // outlines (solid bars 10 pixels high would fit lines within a degree of their slope).
    const Case cases[] = {
        {1.5, "ppm", 0, true},    {-3, "ppm", 0, true},  {1.5, "pbm", 0, false},
        {-3, "pbm", 0, false},    {1.5, "pbm", 0, true}, {-3, "ppm", 400, true},
        {1.5, "pbm", 500, false},
    };
    for (const Case& c : cases) {
        TIEBitmap page;
        const bool outlined = std::strcmp(c.kind, "pbm") == 0 && !c.edgeDetect;
        ASSERT_TRUE(ReadNetpbm(RotatedPage(c.angle, c.kind, outlined), page)) << c.kind;
        TImagoProc proc;
        proc.AttachIEBitmap(&page);
        const double measured = proc.SkewDetection(c.resampleWidth, 20, c.edgeDetect);
        // A page scaled down to 400 or 500 pixels measures its lines on fewer pixels: one pixel
        // over a line of 320 is about 0.18 degrees.
        EXPECT_NEAR(measured, c.angle, c.resampleWidth == 0 ? 0.05 : 0.15)
            << c.kind << " " << c.resampleWidth;
        EXPECT_EQ(proc.UndoCount(), 0);
    }
}

TEST(SkewDetectionTest, RefusesOtherFormatsAndBlankPages) {
    TIEBitmap grey(50, 40, ie8g);
    grey.Fill(0);
    TImagoProc proc;
    proc.AttachIEBitmap(&grey);
    EXPECT_EQ(proc.SkewDetection(), 0);

    // No edge pixel at all: no skew, not -90 degrees.
    TIEBitmap blank(60, 40, ie24RGB);
    blank.Fill(0xFFFFFF);
    EXPECT_EQ(SkewDetectionBitmap(blank, 0, 20, true), 0);
    TIEBitmap white(60, 40, ie1g);
    for (int32_t y = 0; y < 40; ++y)
        std::fill_n(white.Scanline(y), white.RowLen(), uint8_t(0xFF));
    EXPECT_EQ(HoughSkewCoarse(white, 20), 0);
    EXPECT_EQ(HoughSkewCoarse(white, 200), 0);
    EXPECT_EQ(HoughSkewFine(white, 25), 0);
}

TEST(SkewDetectionTest, EdgesLieOnTheOutlineOfAShape) {
    TIEBitmap image(80, 60, ie24RGB);
    image.Fill(0xFFFFFF);
    for (int32_t y = 20; y < 40; ++y)
        std::fill_n(image.Scanline(y) + 25 * 3, 30 * 3, uint8_t(0));
    TIEBitmap edges;
    ShenCastanEdges(image, edges, 7, 0.99, 0.9, 0, true);
    ASSERT_EQ(edges.PixelFormat(), ie1g);
    ASSERT_EQ(edges.Width(), 80);
    int32_t black = 0;
    bool sides[4] = {};
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 80; ++x) {
            if (TestRowBit(edges.Scanline(y), x))
                continue;
            ++black;
            const bool nearX = std::abs(x - 25) <= 2 || std::abs(x - 54) <= 2;
            const bool nearY = std::abs(y - 20) <= 2 || std::abs(y - 39) <= 2;
            EXPECT_TRUE((nearX && y >= 18 && y <= 41) || (nearY && x >= 23 && x <= 56))
                << x << "," << y;
            sides[0] = sides[0] || std::abs(x - 25) <= 2;
            sides[1] = sides[1] || std::abs(x - 54) <= 2;
            sides[2] = sides[2] || std::abs(y - 20) <= 2;
            sides[3] = sides[3] || std::abs(y - 39) <= 2;
        }
    EXPECT_GT(black, 40);
    EXPECT_TRUE(sides[0] && sides[1] && sides[2] && sides[3]);
}

} // namespace
} // namespace orbipix
