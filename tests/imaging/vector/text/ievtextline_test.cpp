/*
 * Checks text laid along a line: its font, how it is cut to the room it has, its glyphs bent onto
 * the path, and the glyphs of a record. The widths tried come from the metrics of the font that
 * IEVLineTextFont gives, so they follow the installed face. IEVFitLineText reports through its
 * last argument whether the whole text had room. In fit mode BuildTextAlongLinePath returns no
 * path for a line that is too short and hands back the lengthened end instead.
 */
#include <cmath>

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include "imaging/vector/text/ievtextline.h"

namespace orbipix {
namespace {

// The face must be installed: the last test expects this very family back, and an unknown face
// turns into Arial.
const QByteArray kFace = "DejaVu Sans";

TEST(VectorTextLine, FittingKeepsEachLinesFirstCharacterAndDropsTheRest) {
    const QFont font = IEVLineTextFont(kFace, 20, 0);
    const QFontMetricsF fm(font);
    // One W fits into 1.2 times its advance and two do not, so WWW is cut to W. The two-line case
    // shows that a line is cut by itself and the break stays.
    const double wide = 1000, narrow = fm.horizontalAdvance(QStringLiteral("W")) * 1.2;
    struct Case {
        const char16_t* text;
        double width;
        const char16_t* fitted;
        bool fits;
    } cases[] = {
        {u"ABC", wide, u"ABC", true},  {u"ABC\r\n", wide, u"ABC", true}, // trailing CR LF removed
        {u"WWW", narrow, u"W", false}, {u"WW\nWW", narrow, u"W\nW", false},
        {u"WWW", 0, u"W", false}, // no room at all: the first character still shows
        {u"", wide, u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        bool fits = false;
        EXPECT_EQ(IEVFitLineText(QString::fromUtf16(c.text), font, c.width, fits),
                  QString::fromUtf16(c.fitted));
        EXPECT_EQ(fits, c.fits);
    }
}

TEST(VectorTextLine, TextStandsUprightCentredAlongTheLineEitherWay) {
    QPoint end;
    // The same straight line is given in both directions. The two boxes must agree, so drawing
    // from right to left must not turn the text over or move it.
    const auto lr =
        BuildTextAlongLinePath(QPoint(0, 100), QPoint(100, 100), QPoint(200, 100), QPoint(300, 100),
                               QStringLiteral("Hello"), kFace, 0, 1, -20, 1.0, false, end);
    const auto rl =
        BuildTextAlongLinePath(QPoint(300, 100), QPoint(200, 100), QPoint(100, 100), QPoint(0, 100),
                               QStringLiteral("Hello"), kFace, 0, 1, -20, 1.0, false, end);
    ASSERT_TRUE(lr && rl);
    EXPECT_EQ(end, QPoint(0, 0));
    const QRectF a = lr->boundingRect(), b = rl->boundingRect();
    EXPECT_LE(a.bottom(), 101); // above the line
    EXPECT_GT(a.height(), 8);
    EXPECT_NEAR((a.left() + a.right()) / 2, 150, 1.5);
    EXPECT_NEAR(a.left(), b.left(), 0.01);
    EXPECT_NEAR(a.top(), b.top(), 0.01);
    // Glyphs are bent, not just moved: on a vertical line the text runs down the line.
    const auto down =
        BuildTextAlongLinePath(QPoint(100, 0), QPoint(100, 100), QPoint(100, 200), QPoint(100, 300),
                               QStringLiteral("Hello"), kFace, 0, 1, -20, 1.0, false, end);
    ASSERT_TRUE(down);
    EXPECT_GT(down->boundingRect().height(), down->boundingRect().width() * 2);
    // An empty text still gives a path object, one without glyphs. A null result means something
    // else: fit mode had to lengthen the line.
    const auto empty = BuildTextAlongLinePath(QPoint(0, 0), {}, {}, QPoint(50, 0), QString(), kFace,
                                              0, 1, 20, 1.0, false, end);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(VectorTextLine, FitModeLengthensTheRightEndByOneFontHeightPerStep) {
    const int height = 20;
    const QFontMetricsF fm(IEVLineTextFont(kFace, height, 0));
    // One font height of the length is not available to the text. What remains is the width of A
    // plus at least 1 pixel after int() cuts the fraction: enough for A, too little for AB.
    const int start = int(height + fm.horizontalAdvance(QStringLiteral("A")) + 2);
    QPoint end;
    // The short line first shows the first letter only.
    const auto shortPath = BuildTextAlongLinePath(
        QPoint(10, 50), QPoint(10, 50), QPoint(10 + start, 50), QPoint(10 + start, 50),
        QStringLiteral("ABC"), kFace, 0, 1, height, 1.0, false, end);
    ASSERT_TRUE(shortPath);
    EXPECT_LT(shortPath->boundingRect().width(), fm.horizontalAdvance(QStringLiteral("AB")));
    // Drawn right to left: the right end (the first point) moves.
    EXPECT_FALSE(BuildTextAlongLinePath(QPoint(10 + start, 50), QPoint(10 + start, 50),
                                        QPoint(10, 50), QPoint(10, 50), QStringLiteral("ABC"),
                                        kFace, 0, 1, height, 1.0, true, end));
    EXPECT_EQ(end.y(), 50);
    const int grown = end.x() - (10 + start);
    EXPECT_GT(grown, 0);
    EXPECT_EQ(grown % height, 0);
    bool fits = false;
    // Repeats the fit with the new length less one font height, to prove that the added steps are
    // enough.
    IEVFitLineText(QStringLiteral("ABC"), IEVLineTextFont(kFace, height, 0),
                   double(end.x() - 10 - height), fits);
    EXPECT_TRUE(fits);
    // A text that fits needs no lengthening.
    BuildTextAlongLinePath(QPoint(0, 0), {}, QPoint(500, 0), QPoint(500, 0), QStringLiteral("ABC"),
                           kFace, 0, 1, height, 1.0, true, end);
    // end still held the lengthened point of the call before, so (0, 0) shows that it is reset.
    EXPECT_EQ(end, QPoint(0, 0));
}

TEST(VectorTextLine, LineTextGlyphsOfARecord) {
    TIEVObjectRecord r;
    r.Kind = ovkLINE;
    r.LineMode = 100;
    r.FontName = kFace;
    r.TextFontHeight = -20;
    QPainterPath glyphs;
    EXPECT_FALSE(
        IEVLineTextGlyphs(r, QPointF(0, 50), {}, {}, QPointF(200, 50), false, 1.0, glyphs));
    r.LineText = QStringLiteral("Label");
    ASSERT_TRUE(IEVLineTextGlyphs(r, QPointF(0, 50), {}, {}, QPointF(200, 50), false, 1.0, glyphs));
    // Kept as a copy, because glyphs is filled again at scale 2 below.
    const QRectF at1 = glyphs.boundingRect();
    EXPECT_LE(at1.bottom(), 51);
    ASSERT_TRUE(IEVLineTextGlyphs(r, QPointF(0, 50), {}, {}, QPointF(200, 50), false, 2.0, glyphs));
    EXPECT_GT(glyphs.boundingRect().height(), 1.6 * at1.height()); // the drawing scale
}

TEST(VectorTextLine, UnknownFontFallsBackToArial) {
    EXPECT_EQ(IEVLineTextFont("No Such Face 123", 12, 0).family(), QStringLiteral("Arial"));
    // The pixel size is a whole number, so 12.4 becomes 12.
    const QFont f = IEVLineTextFont(kFace, 12.4, kIEVFontBold | kIEVFontStrikeOut);
    EXPECT_EQ(f.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(f.pixelSize(), 12);
    EXPECT_TRUE(f.bold() && f.strikeOut() && !f.italic() && !f.underline());
}

} // namespace
} // namespace orbipix
