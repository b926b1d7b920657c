// The styled panel's frames and the painted progress bar, by pixels.
#include <gtest/gtest.h>

#include "controlstest.h"
#include "ui/controls/controlpaint.h"
#include "ui/controls/mypanel.h"
#include "ui/controls/myprogressbar.h"

namespace orbipix {
namespace {

using test::HasColour;
using test::Px;
using test::Render;

TEST(MyPanel, FrameByStyle) {
    const QColor colour(70, 80, 90);
    // The colours are probed on a 40 x 20 panel: top, second and bottom row at column 20, left at
    // row 10. The inner rectangle is what the frame leaves free.
    const struct {
        int style;
        bool dark;
        TBevelCut outer;
        QColor top, second, bottom, left;
        QRect inner;
    } cases[] = {
        {0, false, bvRaised, clBtnHighlight(), colour, clBtnShadow(), clBtnHighlight(),
         QRect(1, 1, 38, 18)},
        {0, false, bvLowered, clBtnShadow(), colour, clBtnHighlight(), clBtnShadow(),
         QRect(1, 1, 38, 18)},
        {8, false, bvRaised, QColor(108, 108, 108), QColor(240, 240, 240), QColor(198, 200, 202),
         colour, QRect(0, 2, 40, 17)},
        {8, true, bvRaised, QColor(185, 185, 185), QColor(48, 48, 48), QColor(48, 48, 48), colour,
         QRect(0, 2, 40, 17)},
        {15, false, bvRaised, QColor(128, 128, 128), colour, QColor(128, 128, 128),
         QColor(128, 128, 128), QRect(1, 1, 38, 18)},
        {16, false, bvRaised, QColor(172, 168, 153), QColor(248, 248, 248), QColor(172, 168, 153),
         colour, QRect(0, 2, 40, 17)},
        {19, false, bvRaised, QColor(148, 148, 148), colour, QColor(148, 148, 148),
         QColor(148, 148, 148), QRect(1, 1, 38, 18)},
        {19, false, bvNone, colour, colour, colour, colour, QRect(0, 0, 40, 20)},
        {20, false, bvRaised, QColor(185, 185, 185), colour, QColor(185, 185, 185),
         QColor(185, 185, 185), QRect(1, 1, 38, 18)},
    };
    for (const auto& c : cases) {
        // The loop variable is a reference into the array, so the difference of addresses is the
        // row number, printed when a check fails.
        const int i = &c - cases;
        TMyPanel panel;
        panel.resize(40, 20);
        panel.SetColor(colour);
        panel.SetStyle(c.style);
        panel.SetDark(c.dark);
        panel.SetBevelOuter(c.outer);
        const QImage image = Render(panel);
        EXPECT_EQ(Px(image, 20, 0), c.top) << i;
        EXPECT_EQ(Px(image, 20, 1), c.second) << i;
        EXPECT_EQ(Px(image, 20, 19), c.bottom) << i;
        EXPECT_EQ(Px(image, 0, 10), c.left) << i;
        // A frame of one pixel all round leaves 38 x 18. Styles 8 and 16 have no side lines and
        // take two rows above and one below, so 20 - 3 = 17 rows remain at full width.
        EXPECT_EQ(panel.InnerRect(), c.inner) << i;
        // One pixel inside the inner rectangle the plain panel colour must show, so the frame does
        // not reach into the room that the panel reports as free.
        EXPECT_EQ(Px(image, c.inner.left() + 1, c.inner.top() + 1), colour) << i;
    }
}

TEST(MyPanel, CaptionPlacementAndMargin) {
    TMyPanel panel;
    panel.resize(200, 30);
    panel.setFont(test::SharpFont());
    panel.SetColor(Qt::white);
    panel.SetBevelOuter(bvNone);
    panel.SetCaption(QStringLiteral("Processing..."));
    panel.SetAlignment(Qt::AlignLeft);
    panel.SetTextMargin(20);
    QImage image = Render(panel);
    const int first = test::FirstColumnOf(image, panel.rect(), Qt::black);
    // The caption starts at the margin of 20; the two spare pixels allow for the blank space a
    // letter may have on its left.
    EXPECT_GE(first, 20);
    EXPECT_LE(first, 22);
    // A margin past the right edge leaves nothing visible.
    panel.SetTextMargin(500);
    image = Render(panel);
    EXPECT_FALSE(HasColour(image, panel.rect(), Qt::black));
}

TEST(MyProgressBar, FramePixelsByTag) {
    // The tag changes the four corner pixels and the tones beside them. The expectations further
    // down that do not use the table hold for all three tags.
    const struct {
        int tag;
        QColor outerTone, innerTone, corner;
    } cases[] = {
        {0, QColor(127, 126, 125), QColor(172, 171, 167), clBtnFace()},
        {555, QColor(104, 104, 104), QColor(104, 104, 104), QColor(155, 155, 155)},
        {666, QColor(104, 104, 104), QColor(104, 104, 104), QColor(48, 48, 48)},
    };
    for (const auto& c : cases) {
        TMyProgressBar bar;
        bar.resize(100, 18);
        bar.SetTag(c.tag);
        bar.SetPosition(50);
        const QImage image = Render(bar);
        const int W = 100, H = 18;
        for (const QPoint p :
             {QPoint(0, 0), QPoint(W - 1, 0), QPoint(0, H - 1), QPoint(W - 1, H - 1)})
            EXPECT_EQ(Px(image, p.x(), p.y()), c.corner) << c.tag;
        EXPECT_EQ(Px(image, 2, 0), c.outerTone) << c.tag;
        // Looks at the opposite corner as well, at the right and left edges, so that a frame drawn
        // correctly at the top left alone would fail.
        EXPECT_EQ(Px(image, W - 1, H - 3), c.outerTone) << c.tag;
        EXPECT_EQ(Px(image, 1, 0), c.innerTone) << c.tag;
        EXPECT_EQ(Px(image, 0, H - 2), c.innerTone) << c.tag;
        EXPECT_EQ(Px(image, 50, 0), QColor(104, 104, 104)) << c.tag;
        EXPECT_EQ(Px(image, 1, 1), QColor(119, 119, 119)) << c.tag;
        EXPECT_EQ(Px(image, 2, 2), QColor(190, 190, 190)) << c.tag;
        EXPECT_EQ(Px(image, W - 2, 2), QColor(190, 190, 190)) << c.tag;
        EXPECT_EQ(Px(image, 50, 1), QColor(190, 190, 190)) << c.tag;
        // The bar ends at 3 + round(94 x 50 / 100) = 50.
        EXPECT_EQ(Px(image, 49, 8), QColor(57, 191, 95)) << c.tag;
        // The end column is exclusive. The 94 is the width of 100 less 3 pixels on either side,
        // and half of it fills columns 3 to 49, so column 50 is still empty.
        EXPECT_EQ(Px(image, 50, 8), clBtnFace()) << c.tag;
    }
}

TEST(MyProgressBar, PositionTextAndTinySizes) {
    TMyProgressBar bar;
    bar.SetProgressText(QStringLiteral("%"));
    // 996 of 1000 is 99.6 percent but shows 99%, as 100% is kept for the full bar. Halves go to
    // the even number: 1 of 200 is 0.5 and gives 0%, 3 of 200 is 1.5 and gives 2%. An empty range
    // shows a space.
    const struct {
        int min, max, position;
        const char* text;
        int stored;
    } cases[] = {
        {0, 1000, 996, "99%", 996}, {0, 100, 100, "100%", 100}, {0, 100, 150, "100%", 100},
        {0, 100, -5, "0%", 0},      {0, 200, 1, "0%", 1},       {0, 200, 3, "2%", 3},
        {5, 5, 5, " ", 5},
    };
    for (const auto& c : cases) {
        bar.SetMin(c.min);
        bar.SetMax(c.max);
        // Set after both limits, because the position is cut to the range in force: 150 is stored
        // as 100 and -5 as 0.
        bar.SetPosition(c.position);
        EXPECT_EQ(bar.Position(), c.stored) << c.position;
        EXPECT_EQ(bar.ShownText(), QString::fromLatin1(c.text)) << c.position;
    }
    // A text with "%" in it is shown as it is.
    bar.SetProgressText(QStringLiteral("50% done"));
    EXPECT_EQ(bar.ShownText(), QStringLiteral("50% done"));

    // Min = Max, or a side of 6 pixels or less: nothing of the bar's own is drawn.
    for (const QSize size : {QSize(100, 18), QSize(100, 6), QSize(6, 18)}) {
        TMyProgressBar tiny;
        tiny.resize(size);
        // This size is large enough to draw, so its maximum is brought down to the minimum of 0
        // instead. The other two sizes keep their range and test the short side.
        if (size == QSize(100, 18))
            tiny.SetMax(0);
        const QImage image = Render(tiny);
        // Both colours belong to a normal bar, the grey to its frame and the button face to its
        // unfilled part, so finding neither means that both were left out.
        EXPECT_FALSE(HasColour(image, image.rect(), QColor(104, 104, 104))) << size.width();
        EXPECT_FALSE(HasColour(image, image.rect(), clBtnFace())) << size.width();
    }
}

TEST(MyProgressBar, PercentDrawnCentredInTheFontColour) {
    TMyProgressBar bar;
    bar.resize(200, 20);
    bar.setFont(test::SharpFont());
    bar.SetProgressText(QStringLiteral("%"));
    // On white and with no filled part, the black found below can come from the text alone.
    bar.SetBKColor(Qt::white);
    bar.SetPosition(0);
    const QImage image = Render(bar);
    // The search leaves out 3 pixels on each side for the frame: 200 - 6 = 194 columns and 20 - 6
    // = 14 rows.
    const int first = test::FirstColumnOf(image, QRect(3, 3, 194, 14), Qt::black);
    const int textWidth = QFontMetrics(test::SharpFont()).horizontalAdvance(QStringLiteral("0%"));
    EXPECT_NEAR(first, (200 - textWidth) / 2, 2);
}

} // namespace
} // namespace orbipix
