// Callout frames: the text area from the style text, the frame fitted around its text box (also
// for a shape whose text area cannot grow), the outline widened and the shape recoloured, the
// shape list of the data folder and the text box made for a frame.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "drawing/merge/callouts.h"
#include "imaging/container/ieutils.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {
namespace {

TEST(CalloutTest, TextAreaFromTheStyleText) {
    struct Case {
        const char* style;
        QRect frame;
        std::optional<QRect> area;
    };
    const Case cases[] = {
        // 10 % .. 70 % across, 10 % .. 90 % down.
        {"003bubble10107090", QRect(100, 50, 200, 100), QRect(120, 60, 120, 80)},
        // Ceiling for the start, floor for the end.
        {"001round05059595", QRect(0, 0, 33, 33), QRect(2, 2, 29, 29)},
        {"0020010", QRect(0, 0, 100, 100), std::nullopt}, // fewer than 11 characters
        {"004shape1010x090", QRect(0, 0, 100, 100), std::nullopt},
        {"004shape10-10090", QRect(0, 0, 100, 100), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = ParseCalloutTextArea(c.frame.left(), c.frame.top(), c.frame.width(),
                                              c.frame.height(), QByteArray(c.style));
        EXPECT_EQ(got, c.area) << c.style;
    }
    EXPECT_EQ(CalloutStyleText(7, QStringLiteral("/data/Callout/cloud10107090.png")),
              QByteArray("007cloud10107090"));
    EXPECT_EQ(CalloutShapeIndex("012cloud10107090"), 12);
    EXPECT_EQ(CalloutShapeIndex("ab"), 0);
    EXPECT_EQ(CalloutShapeIndex("x12cloud"), 0);
}

TEST(CalloutTest, FrameFitsAroundItsTextBoxAndTheLoopsEnd) {
    const QRect box(200, 150, 120, 40);
    const QByteArray style("001bubble10207080");
    const QRect frame = FitCalloutFrame(box, style);
    const auto area =
        ParseCalloutTextArea(frame.left(), frame.top(), frame.width(), frame.height(), style);
    ASSERT_TRUE(area);
    EXPECT_LE(area->left(), box.left());
    EXPECT_LE(area->top(), box.top());
    EXPECT_GE(area->left() + area->width(), box.left() + box.width());
    EXPECT_GE(area->top() + area->height(), box.top() + box.height());
    // A text area of no width or height can never hold the box: the fitting still ends.
    const QRect flat = FitCalloutFrame(box, QByteArray("002flat10505050"));
    EXPECT_GT(flat.height(), box.height());

    // Growing text pushes the frame up, never above the picture's top.
    const QRect grown = GrowCalloutFrame(QRect(10, 5, 100, 60), QRect(20, 20, 60, 90),
                                         QByteArray("001bubble10207080"));
    EXPECT_EQ(grown.top(), 0);
    EXPECT_EQ(grown.left(), 10);
    EXPECT_EQ(grown.width(), 100);
    EXPECT_GE(grown.height() * 80 / 100, 20 + 90 - grown.top() - 0);
}

// A 12 x 9 shape: transparent corners, a dark opaque outline ring one pixel wide, a light inside.
void MakeShape(TIEBitmap& b) {
    b.Allocate(12, 9, ie24RGB);
    TIEBitmap* a = b.AlphaChannel();
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            const bool outside = x == 0 || y == 0 || x == 11 || y == 8;
            const bool ring = !outside && (x == 1 || y == 1 || x == 10 || y == 7);
            b.Row<TRGB>(y)[x] = ring ? TRGB{20, 20, 20} : TRGB{240, 240, 240};
            a->Scanline(y)[x] = outside ? 0 : 255;
        }
    a->SetFull(false);
}

TEST(CalloutTest, OutlineWidthAndColours) {
    const TColor border = 0x0000FF, fill = 0x00FF00; // red, green
    const TRGB red{0, 0, 255}, green{0, 255, 0};
    struct Case {
        int32_t width;
        int32_t grow;        // pixels added on each side
        TRGB ringColour;     // the original outline pixel
        TRGB insideNearRing; // the pixel just inside the outline
    };
    const Case cases[] = {
        {0, 0, green, green}, // no border: all in the fill colour
        {1, 0, red, green},   // the outline in the border colour, not widened
        {4, 3, red, red},     // widened by 3
        {20, 10, red, red},   // at most 10
    };
    for (const Case& c : cases) {
        TIEBitmap b;
        MakeShape(b);
        RecolourCalloutPicture(b, border, c.width, fill);
        EXPECT_EQ(b.Width(), 12 + 2 * c.grow) << c.width;
        EXPECT_EQ(b.Height(), 9 + 2 * c.grow) << c.width;
        EXPECT_EQ(b.Row<TRGB>(1 + c.grow)[1 + c.grow], c.ringColour) << c.width;
        EXPECT_EQ(b.Row<TRGB>(4 + c.grow)[2 + c.grow], c.insideNearRing) << c.width;
        // The alpha stays: the transparent corner of the original picture.
        if (c.grow == 0) {
            EXPECT_EQ(b.AlphaChannel()->Scanline(0)[0], 0) << c.width;
        }
    }
    // Widening reaches diagonals and turns new pixels opaque black before recolouring.
    TIEBitmap b;
    MakeShape(b);
    ThickenCalloutOutline(b, 2);
    EXPECT_EQ(b.Width(), 16);
    EXPECT_EQ(b.AlphaChannel()->Scanline(1)[1], 255); // two diagonal steps from the ring
    EXPECT_EQ(b.Row<TRGB>(1)[1], TRGB{});
    EXPECT_EQ(b.AlphaChannel()->Scanline(0)[0], 0);
    EXPECT_EQ(b.Row<TRGB>(6)[6].r, 240); // the inside beyond reach is kept
}

TEST(CalloutTest, ShapeListFromTheDataFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("Callout/sub.png"));
    for (const char* name :
         {"b10107090.PNG", "a10107090.png", "c10107090.wmf", "notes.txt", ".hidden10107090.png"}) {
        QFile f(dir.path() + QStringLiteral("/Callout/") + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QStringList files = LoadCalloutFiles(
        {dir.path() + QStringLiteral("/missing"), dir.path() + QStringLiteral("/Callout")});
    ASSERT_EQ(files.size(), 3);
    EXPECT_TRUE(files[0].endsWith(QStringLiteral("/a10107090.png")));
    EXPECT_TRUE(files[1].endsWith(QStringLiteral("/b10107090.PNG")));
    EXPECT_TRUE(files[2].endsWith(QStringLiteral("/c10107090.wmf")));
    EXPECT_TRUE(LoadCalloutFiles({dir.path() + QStringLiteral("/missing")}).isEmpty());
}

TEST(CalloutTest, TextBoxOfAFrameSharesANewGroup) {
    TIEVObjectStore store;
    TIEVObjectRecord frame;
    frame.Kind = ovkBITMAP;
    frame.Highlight = 1;
    frame.X1 = 100;
    frame.Y1 = 50;
    frame.X2 = 300;
    frame.Y2 = 150;
    frame.StyleText = "003bubble10107090";
    const int32_t f = store.AddObjectFromRecord(frame);
    TIEVObjectRecord style;
    style.TextColor = 0x123456;
    style.BrushStyle = bsSolid;
    style.Shadow.Enabled = 1;
    int32_t groups = 41;
    const int32_t box = AddCalloutTextBox(store, f, groups, style);
    ASSERT_GE(box, 0);
    EXPECT_EQ(groups, 42);
    const TIEVObjectRecord& r = *store.Record(box);
    EXPECT_EQ(r.Kind, ovkMEMO);
    EXPECT_EQ(QRect(QPoint(r.X1, r.Y1), QPoint(r.X2, r.Y2)), QRect(120, 60, 121, 81));
    EXPECT_EQ(r.BrushStyle, bsClear);
    EXPECT_EQ(r.Shadow.Enabled, 0);
    EXPECT_EQ(r.TextColor, TColor(0x123456));
    EXPECT_EQ(r.GroupId, 42);
    EXPECT_EQ(store.Record(f)->GroupId, 42);
    EXPECT_EQ(CalloutFrameOfTextBox(store, box), f);
    EXPECT_EQ(CalloutTextBoxOfFrame(store, f), box);

    // A frame whose style text does not parse gets no box and uses no group id.
    store.Record(f)->StyleText = "003bub";
    EXPECT_EQ(AddCalloutTextBox(store, f, groups, style), -1);
    EXPECT_EQ(groups, 42);
}

TEST(CalloutTest, ChoosingAShapeRepaintsAndRefitsTheFrame) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A 20 x 10 shape: a dark opaque ring, light inside, transparent corners.
    QImage shape(20, 10, QImage::Format_ARGB32);
    shape.fill(qRgba(0, 0, 0, 0));
    for (int y = 1; y < 9; ++y)
        for (int x = 1; x < 19; ++x)
            shape.setPixel(x, y,
                           x == 1 || y == 1 || x == 18 || y == 8 ? qRgba(10, 10, 10, 255)
                                                                 : qRgba(230, 230, 230, 255));
    const QStringList files{dir.path() + QStringLiteral("/a10107090.png"),
                            dir.path() + QStringLiteral("/b20206080.png"),
                            dir.path() + QStringLiteral("/missing10107090.png")};
    ASSERT_TRUE(shape.save(files[0]));
    ASSERT_TRUE(shape.save(files[1]));

    TIEVObjectStore store;
    TIEVObjectRecord frame;
    frame.Kind = ovkBITMAP;
    frame.Highlight = 1;
    frame.PenColor = 0x0000FF;
    frame.BrushColor = 0x00FF00;
    frame.PenWidth = 2; // one page unit at pen factor 2
    frame.StyleText = CalloutStyleText(0, files[0]);
    SetCalloutObjectRect(frame, QRect(100, 100, 200, 100));
    const int32_t f = store.AddObjectFromRecord(frame);
    int32_t groups = 0;
    const int32_t box = AddCalloutTextBox(store, f, groups, TIEVObjectRecord{});
    ASSERT_GE(box, 0);
    const QRect text = CalloutObjectRect(*store.Record(box));

    EXPECT_FALSE(SetCalloutShape(store, f, 0, files, 2)); // it has that shape
    EXPECT_FALSE(SetCalloutShape(store, f, 2, files, 2)); // the file is gone
    EXPECT_EQ(store.Record(f)->StyleText, CalloutStyleText(0, files[0]));
    ASSERT_TRUE(SetCalloutShape(store, f, 1, files, 2));
    const TIEVObjectRecord& r = *store.Record(f);
    EXPECT_EQ(r.StyleText, QByteArray("001b20206080"));
    const QRect fr = CalloutObjectRect(r);
    const auto area =
        ParseCalloutTextArea(fr.left(), fr.top(), fr.width(), fr.height(), r.StyleText);
    ASSERT_TRUE(area);
    EXPECT_TRUE(area->adjusted(0, 0, 1, 1).contains(text)) << fr.x() << " " << fr.y();
    TIEBitmap* picture = store.GetObjectBitmap(f);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->Width(), 20); // width 1: not widened
    EXPECT_EQ(picture->Row<TRGB>(1)[1], (TRGB{0, 0, 255}));
    EXPECT_EQ(picture->Row<TRGB>(5)[5], (TRGB{0, 255, 0}));

    // Dragging the frame takes the text box along; typing that grows the box grows the frame.
    MoveCalloutTextBoxWithFrame(store, f, 3, 5, -4);
    EXPECT_EQ(CalloutObjectRect(*store.Record(box)), text.translated(5, -4));
    MoveCalloutTextBoxWithFrame(store, f, 1, 5, -4); // a resize grip: the box stays
    EXPECT_EQ(CalloutObjectRect(*store.Record(box)), text.translated(5, -4));
    store.Record(box)->Y2 += 80;
    const int32_t before = CalloutObjectRect(*store.Record(f)).height();
    ASSERT_TRUE(FollowCalloutTextGrowth(store, box));
    EXPECT_GT(CalloutObjectRect(*store.Record(f)).height(), before);
}

} // namespace
} // namespace orbipix
