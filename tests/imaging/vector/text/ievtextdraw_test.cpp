/*
 * Checks how single texts (ovkTEXT) and text boxes (ovkMEMO) are placed and drawn. Placement
 * functions are called directly and compared with exact numbers, while whole drawings go through
 * Draw, which paints a record on a small white image, and InkBounds, which reduces that image to a
 * rectangle. Glyph shapes depend on the font in use, so drawings are mostly checked against limits
 * or against each other. Options travel in a TIEVTextDrawContext, which also carries pointers to
 * the caller's variables for extra results such as drawn bounds and plain text.
 */
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "imaging/vector/text/ievtextdraw.h"

namespace orbipix {
namespace {

// A negative height asks for a character height and a positive one for a cell height, as in a
// Windows LOGFONT; 0 leaves the size to the box.
TIEVObjectRecord TextRecord(TIEVObjectKind kind, const QString& text, int32_t height) {
    TIEVObjectRecord r;
    r.Kind = kind;
    r.Text = text;
    TLogFontA lf;
    lf.lfHeight = height;
    lf.lfWeight = 400;
    lf.SetFaceName("DejaVu Sans");
    r.LogFont = lf;
    return r;
}

// The context is copied, but its pointers still reach the caller's variables. The painter has no
// pen, so a test that expects a frame must set up its own painter.
QImage Draw(const TIEVObjectRecord& r, const TIEVRect& target, TIEVTextDrawContext ctx = {}) {
    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    DrawTextObject(p, target, r, ctx);
    p.end();
    return image;
}

// Rows and columns holding ink (anything not white).
QRect InkBounds(const QImage& image) {
    // A default QRect is null and uniting it with a pixel gives just that pixel, so a blank image
    // yields an empty rectangle. right() and bottom() are the last inked column and row, not one
    // past them.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                ink |= QRect(x, y, 1, 1);
    return ink;
}

TEST(VectorTextDraw, SingleTextPlacementByEscapementAndAlignment) {
    // The text is 60 by 10 in a box of 100 by 40. Unturned, y is (40 - 10) / 2 = 15, and x is 0,
    // 100 - 60 = 40 or (100 - 60) / 2 = 20 by alignment.
    struct Case {
        int32_t esc;
        uint8_t align;
        QPoint offset;
    } cases[] = {
        {900, 0, {10, 50}}, // turned a quarter: dy = Trunc(40 + 60) / 2, dx = th
        {0, 0, {0, 15}},    {0, 1, {40, 15}}, {0, 2, {20, 15}}, {0, 3, {20, 15}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IEVSingleTextOffset(60, 10, c.esc, c.align, 100, 40), c.offset)
            << c.esc << " " << int(c.align);
    // Halving rounds towards minus infinity.
    EXPECT_EQ(IEVSingleTextOffset(60, 11, 0, 2, 99, 40).y(), 14);
    // Only a negative odd difference tells the roundings apart: 41 - 50 = -9 gives -5, where
    // truncation would give -4. The 29 above halves to 14 either way.
    EXPECT_EQ(IEVSingleTextOffset(60, 50, 0, 0, 100, 41).y(), -5);
}

TEST(VectorTextDraw, SingleTextWithoutHeightTakesTheBoxHeight) {
    TIEVObjectRecord r = TextRecord(ovkTEXT, QStringLiteral("H"), 0);
    r.PenColor = 0x0000FF; // red
    const QRect small = InkBounds(Draw(r, {10, 10, 100, 30}));
    const QRect tall = InkBounds(Draw(r, {10, 10, 100, 90}));
    EXPECT_GT(tall.height(), 2 * small.height());
    const QImage image = Draw(r, {10, 10, 100, 90});
    bool red = false;
    for (int x = 10; x < 100 && !red; ++x)
        for (int y = 10; y < 90 && !red; ++y)
            red = qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 60;
    EXPECT_TRUE(red);
    // Edited in place: a frame one pixel outside the box and no text.
    TIEVTextDrawContext edited;
    edited.Edited = true;
    QImage frame(200, 120, QImage::Format_RGB32);
    frame.fill(Qt::white);
    QPainter p(&frame);
    p.setPen(QPen(Qt::black, 0));
    DrawTextObject(p, {10, 10, 100, 30}, r, edited);
    p.end();
    // The box covers columns 10 to 99 and rows 10 to 29, its right and bottom being exclusive, so
    // the frame runs at 9 and 100 across and at 9 and 30 down.
    EXPECT_EQ(InkBounds(frame), QRect(QPoint(9, 9), QPoint(100, 30)));
    EXPECT_EQ(frame.pixel(50, 20), qRgb(255, 255, 255));
}

TEST(VectorTextDraw, PathTextSpacesCharactersEvenlyAlongThePath) {
    // Five characters on a path 23 long: one every 4, the fifth at 16.
    const std::vector<TIEVPathCharPlace> places =
        IEVPathCharPlaces({QPointF(0, 0), QPointF(23, 0)}, 5);
    ASSERT_EQ(places.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(places[size_t(i)].Index, i);
        EXPECT_NEAR(places[size_t(i)].At.x(), 4.0 * i, 1e-9);
        EXPECT_GT(places[size_t(i)].Toward.x(), places[size_t(i)].At.x());
    }
    EXPECT_TRUE(IEVPathCharPlaces({QPointF(0, 0)}, 3).empty());
    // Angles are tenths of a degree, counter-clockwise on a screen whose y grows downwards, so (0,
    // 1) gives 2700. Mode -10 follows the direction; 300 comes back unchanged although (1, 1)
    // points to 3150.
    struct Case {
        double dx, dy;
        int32_t mode, escapement;
    } cases[] = {{1, 0, -10, 0},     {0, 1, -10, 2700}, {0, -1, -10, 900},
                 {-1, 0, -10, 1800}, {1, -1, -10, 450}, {1, 1, 300, 300}};
    for (const Case& c : cases)
        EXPECT_EQ(IEVPathCharEscapement(c.dx, c.dy, c.mode), c.escapement) << c.dx << "," << c.dy;
    // Drawn: the characters follow a path down the box's left edge, and widen the bounds.
    TIEVObjectRecord r = TextRecord(ovkTEXT, QStringLiteral("ABCD"), -14);
    // Path points are fractions of the box, so this one runs down x = 10 from y = 0 to 100, with
    // the four characters starting 25 apart.
    r.TextPath = {{0.1, 0.0}, {0.1, 1.0}};
    // Right below left marks the bounds as empty. If the zeros counted as a point, Left would stay
    // 0 and miss the check after the shift by Origin.
    TIEVRect bounds = {0, 0, -1, -1};
    TIEVTextDrawContext ctx;
    ctx.DrawnBounds = &bounds;
    ctx.Origin = QPoint(1000, 0);
    const QRect ink = InkBounds(Draw(r, {0, 0, 100, 100}, ctx));
    EXPECT_GT(ink.height(), 2 * ink.width());
    EXPECT_LT(ink.right(), 40);
    EXPECT_GE(bounds.Left, 1000 - 40);
    EXPECT_GE(bounds.Bottom, 75);
}

TEST(VectorTextDraw, TextBoxAreaInsideItsBorder) {
    TIEVObjectRecord r = TextRecord(ovkMEMO, QStringLiteral("x"), -12);
    struct Case {
        int32_t x2, penWidth;
        uint8_t borderStyle;
        double zoom;
        int32_t width, originX;
    } cases[] = {
        {100, 4, psClear, 1.0, 80, 15}, // clear border: 5 on each side whatever the pen
        {100, 4, psSolid, 1.0, 72, 19}, // solid border: the pen width more
        {100, 4, psSolid, 2.0, 72, 28}, // the origin is in target pixels
        {18, 1, psClear, 1.0, 3, 15},   // a box 8 wide is laid out 3 wide
    };
    for (const Case& c : cases) {
        r.X1 = 10;
        r.Y1 = 10;
        r.X2 = c.x2;
        r.Y2 = 60;
        r.PenWidth = c.penWidth;
        r.BorderStyle = c.borderStyle;
        const TIEVMemoArea a = IEVMemoTextArea({10, 10, c.x2, 60}, r, c.zoom);
        EXPECT_EQ(a.Width, c.width) << c.x2 << " " << c.penWidth;
        EXPECT_EQ(a.Origin.x(), c.originX) << c.x2 << " " << c.penWidth;
    }
    // An elliptic balloon lays out in the rectangle inscribed in its ellipse.
    r.X2 = 110;
    // X1, Y1, Y2 and the pen width of 1 carry over from the last case of the loop.
    r.Freehand = 1;
    r.BorderStyle = psClear;
    const TIEVMemoArea balloon = IEVMemoTextArea({10, 10, 110, 60}, r, 1.0);
    EXPECT_EQ(balloon.Width, 69); // 100 / sqrt 2 - 2
    EXPECT_EQ(balloon.Origin.x(), 60 - 35 + 1);
}

TEST(VectorTextDraw, TextBoxDrawsItsTextOrTheMaskGrey) {
    TIEVObjectRecord r = TextRecord(ovkMEMO, QStringLiteral("Memo text"), -16);
    r.X1 = 10;
    r.Y1 = 10;
    r.X2 = 190;
    r.Y2 = 100;
    r.PenColor = 0x0000FF;
    const QImage image = Draw(r, {10, 10, 190, 100});
    const QRect ink = InkBounds(image);
    ASSERT_FALSE(ink.isEmpty());
    // 5 is the inset inside a clear border and 6 the layout's horizontal margin at 96 DPI.
    EXPECT_GE(ink.left(), 10 + 5 + 6);
    EXPECT_GE(ink.top(), 10 + 5);
    TIEVTextDrawContext mask;
    mask.MaskPass = true;
    mask.MaskColour = 0x808080;
    const QImage grey = Draw(r, {10, 10, 190, 100}, mask);
    EXPECT_EQ(InkBounds(grey), ink);
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x) {
            const QRgb c = grey.pixel(x, y);
            // Smoothed edges blend the mask grey with the white ground, so pixels may be lighter
            // than 0x80 but must stay neutral; a trace of the red pen colour would fail here.
            ASSERT_TRUE(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) >= 0x80);
        }
    TIEVTextDrawContext edited;
    edited.Edited = true;
    EXPECT_TRUE(InkBounds(Draw(r, {10, 10, 190, 100}, edited)).isEmpty());
    QString plain;
    TIEVTextDrawContext collect;
    collect.PlainText = &plain;
    Draw(r, {10, 10, 190, 100}, collect);
    // The line feed comes from the layout, which ends each collected line with one; the record's
    // text has none.
    EXPECT_EQ(plain, QStringLiteral("Memo text\n"));
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// Records from damaged files: every number at its extremes. Nothing may crash or overflow.
TEST(VectorTextDraw, ExtremeRecordsAreDrawnWithoutFault) {
    const int32_t extremes[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
    for (const int32_t v : extremes) {
        SCOPED_TRACE(v);
        for (const TIEVObjectKind kind : {ovkTEXT, ovkMEMO}) {
            TIEVObjectRecord r = TextRecord(kind, QStringLiteral("ab  cd\nef \u4E00\u4E8C"), v);
            r.X1 = v;
            // Halving comes first because negating INT32_MIN would overflow in the test itself.
            r.Y1 = -(v / 2);
            r.X2 = INT32_MAX;
            r.Y2 = v;
            r.LineSpacing = v;
            r.BorderWidth = v;
            r.PenWidth = v;
            r.CreationDpi = v;
            r.TextAlign = uint8_t(v);
            r.LogFont->lfEscapement = v;
            r.TextPathOffset = v;
            r.Formats = {TIECharFormat{}};
            r.Formats[0].Bytes.fill(0xFF);
            // Three indices serve a longer text, and -5 is out of range, as is v in most rounds.
            r.CharFormats = {v, 0, -5};
            r.MemoOption = 0;
            r.OptionFlagD = uint8_t(v & 1);
            // The image is ignored: the test passes when the call returns. This round has no path;
            // the next adds one whose points lie far beyond the integer range.
            Draw(r, {0, 0, 150, 100});
            r.TextPath = {{double(v), 0.5}, {0.5, -double(v)}, {1e300, -1e300}};
            Draw(r, {0, 0, 150, 100});
        }
    }
}

} // namespace
} // namespace orbipix
