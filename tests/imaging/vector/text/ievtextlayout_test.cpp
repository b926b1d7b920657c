#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "imaging/vector/text/ievtextlayout.h"

namespace orbipix {
namespace {

TIETextLayout Box(const QString& text, int32_t height = -20) {
    TIETextLayout t;
    t.Text = text;
    t.Font = {"DejaVu Sans", height, 0, 0};
    t.CurrentFormat = MakeCharFormat(t.Font, 0xFFFFFF, bsClear, 0, 0);
    return t;
}

// The visual line of each character: its CharY.
int LineOf(const TIETextLayout& t, int i) {
    return t.CharY[size_t(i)];
}

TEST(VectorTextLayout, MarginsFollowTheDpiAndTheOptions) {
    struct Case {
        int32_t dpi;
        uint8_t balloon, none;
        int32_t mx, my;
    } cases[] = {{96, 0, 0, 6, 4}, {144, 0, 0, 11, 7}, {96, 1, 0, 3, 1}, {96, 0, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        TIETextLayout t = Box(QStringLiteral("a"));
        t.Dpi = c.dpi;
        t.BalloonMargins = c.balloon;
        t.NoMargins = c.none;
        t.DrawText(nullptr, 0, 0, 200, 100, false, 0, false);
        EXPECT_EQ(t.MarginX, c.mx);
        EXPECT_EQ(t.MarginY, c.my);
        EXPECT_EQ(t.CharX[0], c.mx + 2);
        EXPECT_EQ(t.CharY[0], c.my);
    }
}

TEST(VectorTextLayout, LinesBreakAtFirstSpacesAndBetweenCjkCharacters) {
    // Width for about six letters: "aaa" fits, "aaa  bbb" does not.
    TIETextLayout probe = Box(QStringLiteral("a"));
    probe.DrawText(nullptr, 0, 0, 1000, 100, false, 0, false);
    const int a = probe.CharWidth[0];
    const int width = 2 * 6 + 2 + a * 5; // usable width holds four letters and change
    {
        TIETextLayout t = Box(QStringLiteral("aaa  bbb"));
        t.DrawText(nullptr, 0, 0, width, 200, false, 0, false);
        EXPECT_EQ(LineOf(t, 3), LineOf(t, 0)); // the first space ends the line
        EXPECT_GT(LineOf(t, 4), LineOf(t, 0)); // the second starts the next one
        EXPECT_EQ(t.CharX[4], t.MarginX + 2);
        EXPECT_EQ(LineOf(t, 5), LineOf(t, 4));
    }
    {
        TIETextLayout t = Box(QStringLiteral("aa bbbbbb")); // Latin: the word moves whole
        t.DrawText(nullptr, 0, 0, width, 200, false, 0, false);
        EXPECT_GT(LineOf(t, 3), LineOf(t, 0));
        EXPECT_EQ(t.CharX[3], t.MarginX + 2);
    }
    {
        TIETextLayout t = Box(QStringLiteral("aa \u4E00\u4E8C\u4E09\u56DB\u4E94\u516D"));
        t.DrawText(nullptr, 0, 0, width + 3 * a, 200, false, 0, false);
        EXPECT_EQ(LineOf(t, 3), LineOf(t, 0)); // CJK breaks just before the overflowing one
        EXPECT_GT(LineOf(t, 8), LineOf(t, 0));
    }
    {
        TIETextLayout t = Box(QStringLiteral("aaaaaaaaaaaa")); // no break place: at the overflow
        t.DrawText(nullptr, 0, 0, width, 200, false, 0, false);
        int firstLine = 0;
        while (LineOf(t, firstLine + 1) == LineOf(t, 0))
            ++firstLine;
        EXPECT_GE(firstLine + 1, 3);
        EXPECT_LE(t.CharX[size_t(firstLine)] + a + 2, t.MarginX + 2 + width - 2 * t.MarginX + 2);
        EXPECT_EQ(t.Overflow, 0);
    }
    TIETextLayout tooWide = Box(QStringLiteral("\nW"));
    tooWide.DrawText(nullptr, 0, 0, 2 * 6 + 4, 200, false, 0, false);
    EXPECT_EQ(tooWide.Overflow, 1);
}

TEST(VectorTextLayout, JustifiedLinesReachTheRightMargin) {
    TIETextLayout t = Box(QStringLiteral("aa bb cc dd ee ff gg hh ii jj kk ll mm nn\nlast line"));
    t.Alignment = 3;
    t.UniformFormat = 1;
    const int width = 200;
    t.DrawText(nullptr, 0, 0, width, 400, false, 0, false);
    const int usableRight = width - t.MarginX + 2; // MarginX + 2 + usable width
    const int n = t.CharCount();
    int lines = 0;
    for (int i = 0; i + 1 < n; ++i) {
        const bool lineEnd = LineOf(t, i + 1) != LineOf(t, i);
        if (!lineEnd || t.Text[i] == QChar(10))
            continue;
        // The line's last visible character (the hanging space excluded).
        const int last = t.Text[i] == QChar(u' ') ? i - 1 : i;
        const int right = t.CharX[size_t(last)] + t.CharWidth[size_t(last)];
        EXPECT_LE(right, usableRight);
        // Whole-pixel extras leave a few pixels over: less than one per space and letter extra.
        EXPECT_GE(right, usableRight - 6);
        ++lines;
    }
    EXPECT_GE(lines, 2);
    // Spaces widen five times as much as letters.
    const int g = int(t.Text.indexOf(QChar(u'g')));
    const int letterExtra = t.CharX[size_t(g + 1)] - t.CharX[size_t(g)] - t.CharWidth[size_t(g)];
    const int spaceExtra =
        t.CharX[size_t(g + 3)] - t.CharX[size_t(g + 2)] - t.CharWidth[size_t(g + 2)];
    EXPECT_GT(letterExtra, 0);
    EXPECT_GE(spaceExtra, 5 * letterExtra);
    // The last line of the paragraph keeps its natural spacing.
    const int l = int(t.Text.indexOf(QStringLiteral("last")));
    EXPECT_EQ(t.CharX[size_t(l)], t.MarginX + 2);
    EXPECT_EQ(t.CharX[size_t(l + 1)], t.CharX[size_t(l)] + t.CharWidth[size_t(l)]);
}

TEST(VectorTextLayout, SelectionGreyDependsOnBackgroundAndTextColour) {
    struct Case {
        uint8_t brush;
        TColor text;
        int grey;
    } cases[] = {{bsClear, 0, 168}, {bsSolid, 0, 198}, {bsSolid, 0xC8C8C8, 148}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grey);
        TIETextLayout t = Box(QStringLiteral("MM"));
        t.UniformFormat = 1;
        t.Font.Color = c.text;
        t.TextBrushStyle = c.brush;
        t.TextBrushColor = 0x0000FF;
        t.SelStart = 0;
        t.SelEnd = 2;
        QImage image(120, 60, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        t.DrawText(&p, 0, 0, 120, 60, true, 0, false);
        p.end();
        // Just inside the selected cell's top-left corner: background, no glyph.
        EXPECT_EQ(image.pixel(t.CharX[0] + 1, t.CharY[0] + 1), qRgb(c.grey, c.grey, c.grey));
        EXPECT_EQ(image.pixel(t.CharX[0] - 1, t.CharY[0] + 1), qRgb(255, 255, 255));
    }
}

TEST(VectorTextLayout, GrowingBoxAsksForHeightAndCaretWrapsToLineEnds) {
    TIETextLayout t = Box(QStringLiteral("one two three four five six seven eight"));
    t.ClientHeight = 30;
    t.LayoutHeight = 30;
    int32_t asked = 0;
    t.OnNeedHeight = [&asked](int32_t delta, int32_t& layoutHeight) {
        asked = delta;
        layoutHeight += delta;
    };
    t.DrawText(nullptr, 0, 0, 120, 30, false, 0, true);
    EXPECT_GT(asked, 0);
    EXPECT_EQ(t.ClientHeight, 30 + asked);
    EXPECT_EQ(t.LayoutHeight, 30 + asked);
    asked = 0;
    t.CaretPos = int32_t(t.Text.indexOf(QStringLiteral("three")));
    t.DrawText(nullptr, 0, 0, 120, t.LayoutHeight, false, 0, true);
    EXPECT_EQ(asked, 0); // it fits now
    EXPECT_EQ(t.CaretX, t.MarginX + 2);
    EXPECT_GT(t.CaretY, t.MarginY);
    EXPECT_EQ(t.WrapCaretIndex, t.CaretPos);
    EXPECT_GT(t.WrapCaretX, t.MarginX + 2);
    EXPECT_LE(t.WrapCaretX, 119);
    // An empty box puts the caret at the next character's alignment place.
    TIETextLayout empty = Box(QString());
    empty.CurrentFormat = MakeCharFormat(empty.Font, 0, bsClear, 2, 0);
    empty.DrawText(nullptr, 0, 0, 112, 50, false, 0, false);
    EXPECT_EQ(empty.CaretX, 6 + 50);
    EXPECT_GT(empty.CaretHeight, 15);
}

TEST(VectorTextLayout, ZoomedRenderingEnlargesTheHundredPercentPixels) {
    TIETextLayout t = Box(QStringLiteral("Zoom"));
    t.Zoom = 3.0;
    QImage back(300, 90, QImage::Format_RGB32);
    back.fill(Qt::white);
    t.RenderToBackBitmap(back, true, false);
    int dark = 0;
    for (int y = 0; y < 90; y += 3)
        for (int x = 0; x < 300; x += 3) {
            const QRgb c = back.pixel(x, y);
            dark += qGray(c) < 128;
            for (int d = 1; d < 3; ++d) {
                ASSERT_EQ(back.pixel(x + d, y), c);
                ASSERT_EQ(back.pixel(x, y + d), c);
            }
        }
    EXPECT_GT(dark, 10);
    // Positions are in view pixels: the zoom times the layout's.
    EXPECT_EQ(t.CharX[0], 3 * (6 + 2));
}

TEST(VectorTextLayout, FormatsPerCharacterAndBadIndices) {
    TIETextLayout t = Box(QStringLiteral("aaAA"));
    t.Formats = {MakeCharFormat({"DejaVu Sans", -10, 0, 0}, 0, bsClear, 0, 2),
                 MakeCharFormat({"DejaVu Sans", -40, 1, 0xFF}, 0, bsClear, 0, 1)};
    t.CharFormats = {0, 0, 1, 77}; // the last index is out of range: format 0
    t.DrawText(nullptr, 0, 0, 400, 100, false, 0, false);
    EXPECT_GT(t.CharHeight[2], 2 * t.CharHeight[0]);
    EXPECT_EQ(t.CharHeight[3], t.CharHeight[0]);
    const TIETextFont f = CharFormatFont(t.Formats[1]);
    EXPECT_EQ(f, (TIETextFont{"DejaVu Sans", -40, 1, 0xFF}));
    // Plain text: each laid-out character and a line feed at each wrapped line's end.
    TIETextLayout plain = Box(QStringLiteral("ab\ncd"));
    plain.CollectPlainText = 1;
    plain.DrawText(nullptr, 0, 0, 400, 100, false, 0, false);
    EXPECT_EQ(plain.PlainText, QStringLiteral("ab\ncd\n"));
}

} // namespace
} // namespace orbipix
