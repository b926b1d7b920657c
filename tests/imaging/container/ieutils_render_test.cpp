/*
 * Draws small synthetic images through the container's render calls and compares single
 * destination pixels with values worked out by hand. A typical case fills a source, clears a
 * destination, draws and reads back through At; clearing matters because pixels the draw leaves
 * alone must be recognisable. Geometry cases use Ramp, whose colours reveal which source pixel was
 * shown. Filtered cases replace the resamplers with recording hooks, so they check what is handed
 * over, not the quality of the result. The hooks and IEMemoryThreshold are program-wide, so they
 * are put back after use.
 */
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include "imaging/container/ieconvert.h"
#include "imaging/container/ieresamplehooks.h"
#include "imaging/container/ieutils.h"

namespace orbipix {
namespace {

TRGB At(TIEBitmap& b, int32_t x, int32_t y) {
    return b.Row<TRGB>(y)[x];
}

// A 24-bit image whose pixel (x, y) is (x, y, 7) as red, green, blue.
std::unique_ptr<TIEBitmap> Ramp(int32_t w, int32_t h) {
    // TRGB lists blue first, so {7, y, x} puts x in red. The casts wrap at 256, so a longer side
    // would repeat coordinates.
    auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b->Row<TRGB>(y)[x] = TRGB{7, uint8_t(y), uint8_t(x)};
    return b;
}

TEST(Render, MapsDestinationPixelsToSourcePixels) {
    auto source = Ramp(100, 100);
    TIEBitmap dest(200, 200, ie24RGB);
    // The four numbers after the destination are its x, y, width and height; the next four
    // describe the source rectangle in the same order.
    source->DrawToTIEBitmap(dest, 0, 0, 200, 200, 0, 0, 100, 100, 255, rfNone, ieroCopy);
    EXPECT_EQ(At(dest, 3, 0).r, 1); // column 3 of a 2x enlargement shows column 1
    EXPECT_EQ(At(dest, 199, 199), (TRGB{7, 99, 99}));

    // At 1:1 from x = -10 the first ten source columns are skipped.
    TIEBitmap shifted(100, 100, ie24RGB);
    shifted.Fill(0);
    source->DrawToTIEBitmap(shifted, -10, 0, 100, 100, 0, 0, 100, 100, 255, rfNone, ieroCopy);
    // Destination column c shows source column c + 10, so column 89 shows 99. Column 90 would need
    // source column 100, which does not exist, and keeps the zero fill.
    EXPECT_EQ(At(shifted, 0, 5), (TRGB{7, 5, 10}));
    EXPECT_EQ(At(shifted, 89, 5).r, 99);
    EXPECT_EQ(At(shifted, 90, 5), (TRGB{}));

    // A reduction: destination column c shows trunc(c x 100 / 30).
    TIEBitmap small(30, 30, ie24RGB);
    source->DrawToTIEBitmap(small, 0, 0, 30, 30, 0, 0, 100, 100, 255, rfNone, ieroCopy);
    EXPECT_EQ(At(small, 29, 1), (TRGB{7, 3, 96}));
}

TEST(Render, TransparencyAlphaAndMerge) {
    TIEBitmap black(2, 2, ie24RGB);
    black.Fill(0);
    TIEBitmap white(2, 2, ie24RGB);
    white.Fill(0xFFFFFF);
    black.DrawToTIEBitmap(white, 0, 0, 2, 2, 0, 0, 2, 2, 128, rfNone, ieroCopy);
    // -32640 shifted right by 8 rounds down to -128, hence 127; a division, which rounds towards
    // zero, would give -127 and 128.
    EXPECT_EQ(At(white, 1, 1), (TRGB{127, 127, 127})); // 255 + (128 x -255) shr 8

    // An alpha channel whose Full is set counts as absent.
    TIEBitmap red(2, 1, ie24RGB);
    red.Fill(0x0000FF);
    red.GetAlphaChannel()->Scanline(0)[0] = 0; // Full stays set
    TIEBitmap dest(2, 1, ie24RGB);
    dest.Fill(0);
    red.DrawToTIEBitmap(dest, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone, ieroCopy);
    EXPECT_EQ(At(dest, 0, 0).r, 255);
    // Only the cleared flag makes the draw look at the alpha bytes: pixel 0 is now transparent,
    // while pixel 1 still has the 255 the channel was created with.
    red.GetAlphaChannel()->SetFull(false);
    dest.Fill(0);
    red.DrawToTIEBitmap(dest, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone, ieroCopy);
    EXPECT_EQ(At(dest, 0, 0).r, 0);
    EXPECT_EQ(At(dest, 1, 0).r, 255);

    // Merging onto a destination without alpha copies from alpha 250 on, blends below.
    TIEBitmap layer(3, 1, ie24RGB);
    layer.Fill(0x0000FF);
    uint8_t* a = layer.GetAlphaChannel()->Scanline(0);
    a[0] = 250;
    a[1] = 249;
    a[2] = 0;
    layer.GetAlphaChannel()->SetFull(false);
    TIEBitmap back(3, 1, ie24RGB);
    back.Fill(0);
    TIERenderTables tables;
    layer.RenderToTIEBitmap(back, tables, nullptr, 0, 0, 3, 1, 0, 0, 3, 1, true, false, 255, rfNone,
                            true, ieroCopy, true);
    EXPECT_EQ(At(back, 0, 0).r, 255);
    EXPECT_EQ(At(back, 1, 0).r, (249 * 255) >> 8);
    EXPECT_EQ(At(back, 2, 0).r, 0);

    // With its own alpha channel the destination is composited: C = 128/255 over alpha 255.
    TIEBitmap half(1, 1, ie24RGB);
    half.Fill(0x0000FF);
    half.GetAlphaChannel()->Scanline(0)[0] = 128;
    half.GetAlphaChannel()->SetFull(false);
    TIEBitmap withAlpha(1, 1, ie24RGB);
    withAlpha.Fill(0);
    withAlpha.GetAlphaChannel()->Scanline(0)[0] = 64;
    half.RenderToTIEBitmap(withAlpha, tables, nullptr, 0, 0, 1, 1, 0, 0, 1, 1, true, false, 255,
                           rfNone, true, ieroCopy, true);
    // C is 0.502 and D is 0.498 x 0.251 = 0.125, so the alpha is 0.627 x 255, rounded to 160, and
    // the red is 128 / 0.627, rounded to 204. The destination's 64 counts although its Full flag
    // was not cleared.
    const double C = 128 / 255.0, D = (1 - C) * 64 / 255.0;
    EXPECT_EQ(withAlpha.GetAlphaChannel()->Scanline(0)[0], uint8_t(std::nearbyint((C + D) * 255)));
    EXPECT_EQ(At(withAlpha, 0, 0).r, uint8_t(std::nearbyint(C * 255 / (C + D))));
}

TEST(Render, OperationsAndAdjustmentsApplyInTheLoops) {
    TIEBitmap source(1, 1, ie24RGB);
    source.Row<TRGB>(0)[0] = TRGB{200, 200, 200};
    struct Op {
        int32_t op;
        uint8_t expected;
    } ops[] = {{ieroAdd, 255}, {ieroMultiply, 78}, {ieroDifference, 100}, {99, 100}};
    // Adding gives 300, limited to 255, and the difference is 200 - 100. The unknown code 99
    // expects 100 for another reason: that is the destination's own value, where a copy would give
    // 200.
    for (const Op& o : ops) {
        TIEBitmap dest(1, 1, ie24RGB);
        dest.Row<TRGB>(0)[0] = TRGB{100, 100, 100};
        source.DrawToTIEBitmap(dest, 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone, o.op);
        EXPECT_EQ(At(dest, 0, 0).g, o.expected) << o.op;
    }

    // Channel offsets and contrast of the source, 24-bit and 48-bit.
    TIEBitmap rgb(1, 1, ie24RGB);
    rgb.Row<TRGB>(0)[0] = TRGB{100, 100, 100};
    rgb.SetChannelOffset(0, 20);
    rgb.Contrast = 10; // factor 2
    TIEBitmap wide(1, 1, ieRGB48);
    wide.Row<TRGB48>(0)[0] = TRGB48{uint16_t(100 * 256), uint16_t(100 * 256), uint16_t(100 * 256)};
    wide.SetChannelOffset(0, 20);
    wide.Contrast = 10;
    for (TIEBitmap* image : {&rgb, &wide}) {
        TIEBitmap dest(1, 1, ie24RGB);
        image->DrawToTIEBitmap(dest, 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone, ieroCopy);
        if (image == &rgb) {
            // The offset comes first, then the contrast around the middle value 128: red is 2 x
            // (120 - 128) + 128 = 112. Swapping the steps would give 92.
            EXPECT_EQ(At(dest, 0, 0).r, 2 * (100 + 20 - 128) + 128);
            EXPECT_EQ(At(dest, 0, 0).g, 2 * (100 - 128) + 128);
        } else {
            // At 16 bits the offset is added unscaled, so 20 is a small fraction of one 8-bit
            // step: red becomes 18472 >> 8 = 72, the same as blue with 18432 >> 8.
            EXPECT_EQ(At(dest, 0, 0).r, ((100 * 256 + 20 - 32768) * 2 + 32768) >> 8);
            EXPECT_EQ(At(dest, 0, 0).b, ((100 * 256 - 32768) * 2 + 32768) >> 8);
        }
    }
    EXPECT_EQ(rgb.GetChannelOffset(0), 20);
    EXPECT_EQ(rgb.GetChannelOffset(7), 0);
}

TEST(Render, EveryFormatShowsItsColour) {
    // What fill means depends on the format: a grey level in the pixel's own range, or a colour
    // with red in the lowest byte. In expected, blue comes first, so {0, 0, 255} is red.
    struct Case {
        TIEPixelFormat format;
        double fill;
        TRGB expected;
    } cases[] = {
        {ie1g, 1, {255, 255, 255}},      {ie8g, 40, {40, 40, 40}},
        {ie16g, 0x4100, {65, 65, 65}},   {ie32f, 0.5, {127, 127, 127}},
        {ieCMYK, 0x0000FF, {0, 0, 255}}, {ieRGB48, 0x00FF00, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        TIEBitmap source(2, 2, c.format);
        source.Fill(c.fill);
        // 255 must reproduce the colour exactly, while 254 blends with the black destination and
        // loses a little: 255 x 254 >> 8 = 253, which is why a slack of 2 is allowed.
        for (int32_t transparency : {255, 254}) {
            TIEBitmap dest(4, 4, ie24RGB);
            dest.Fill(0);
            source.DrawToTIEBitmap(dest, 0, 0, 4, 4, 0, 0, 2, 2, transparency, rfNone, ieroCopy);
            const TRGB got = At(dest, 3, 3);
            const int32_t slack = transparency == 255 ? 0 : 2;
            EXPECT_NEAR(got.r, c.expected.r, slack) << int(c.format);
            EXPECT_NEAR(got.g, c.expected.g, slack) << int(c.format);
            EXPECT_NEAR(got.b, c.expected.b, slack) << int(c.format);
        }
    }
    // Palette entries, and the display range of a 16-bit image.
    TIEBitmap indexed(1, 1, ie8p);
    indexed.SetPaletteColor(3, TRGB{1, 2, 3});
    indexed.Scanline(0)[0] = 3;
    TIEBitmap dest(1, 1, ie24RGB);
    indexed.DrawToTIEBitmap(dest, 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone, ieroCopy);
    EXPECT_EQ(At(dest, 0, 0), (TRGB{1, 2, 3}));

    TIEBitmap grey(3, 1, ie16g);
    grey.Row<uint16_t>(0)[0] = 500;
    grey.Row<uint16_t>(0)[1] = 1500;
    grey.Row<uint16_t>(0)[2] = 4000;
    grey.RangeMin = 1000;
    grey.RangeMax = 3000;
    TIEBitmap ranged(3, 1, ie24RGB);
    grey.DrawToTIEBitmap(ranged, 0, 0, 3, 1, 0, 0, 3, 1, 255, rfNone, ieroCopy);
    EXPECT_EQ(At(ranged, 0, 0).r, 0);
    EXPECT_EQ(At(ranged, 1, 0).r, 63); // trunc(500 / 2000 x 255)
    EXPECT_EQ(At(ranged, 2, 0).r, 255);
}

TEST(Render, UpdateRectangleTablesAndSolidBackground) {
    auto source = Ramp(10, 10);
    TIEBitmap dest(20, 20, ie24RGB);
    dest.Fill(0);
    const QRect outside(0, 0, 4, 4); // left of the destination rectangle
    TIERenderTables tables;
    source->RenderToTIEBitmap(dest, tables, &outside, 5, 5, 10, 10, 0, 0, 10, 10, true, false, 255,
                              rfNone, true, ieroCopy, false);
    EXPECT_TRUE(dest.IsAllZero());

    // Tables kept from one paint serve the next; row reuse gives the same picture.
    TIEBitmap reference(20, 20, ie24RGB), reused(20, 20, ie24RGB);
    reference.Fill(0);
    reused.Fill(0);
    source->RenderToTIEBitmap(reference, tables, nullptr, 0, 0, 20, 20, 0, 0, 10, 10, true, false,
                              200, rfNone, true, ieroCopy, false);
    TIERenderTables kept;
    for (int i = 0; i < 2; ++i) {
        // At transparency 200 the result depends on what lies beneath, so the second round needs a
        // black destination again.
        reused.Fill(0);
        source->RenderToTIEBitmap(reused, kept, nullptr, 0, 0, 20, 20, 0, 0, 10, 10, true, true,
                                  200, rfNone, false, ieroCopy, false);
        EXPECT_EQ(kept.xlut.size(), 20u);
        for (int32_t y = 0; y < 20; ++y)
            ASSERT_EQ(std::memcmp(reused.Scanline(y), reference.Scanline(y), 60), 0) << y;
    }
}

TEST(Render, IntoTemporaryFilesAndQImages) {
    auto source = Ramp(8, 8);
    // The destination takes 16 rows of 48 bytes, 768 in all, which exceeds the limit of 64. Ramp
    // has already run and the limit is lifted right after, so only dest is created under it.
    IEMemoryThreshold = 64;
    TIEBitmap dest(16, 16, ie24RGB);
    IEMemoryThreshold = -1;
    ASSERT_EQ(dest.Location(), ieFile);
    source->DrawToTIEBitmap(dest, 0, 0, 16, 16, 0, 0, 8, 8, 255, rfNone, ieroCopy);
    EXPECT_EQ(At(dest, 15, 2), (TRGB{7, 1, 7}));

    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::black);
    source->RenderRectToTBitmap(picture, -2, 0, 8, 8, 0, 0, 8, 8, 255, rfNone, ieroCopy);
    const QRgb p = picture.pixel(0, 3);
    EXPECT_EQ(qRed(p), 2);
    EXPECT_EQ(qGreen(p), 3);
}

// Stand-in resamplers that record what they are asked and paint a known colour.
struct RecordingResamplers {
    std::vector<std::string> calls;
    RecordingResamplers() {
        // The hooks capture this, so the object must outlive the draws that call them and must not
        // be copied or moved. Ramp's red equals the column, so the logged value tells where the
        // cut-out began.
        IEResampleHooks().ResampleWithFilter = [this](TIEBitmap& s, TIEBitmap& d, TResampleFilter) {
            calls.push_back("filter " + std::to_string(s.Width()) + "x" +
                            std::to_string(s.Height()) + " first " +
                            std::to_string(s.Row<TRGB>(0)[0].r));
            d.Fill(0x00FF00);
        };
        IEResampleHooks().ResampleBWToGray = [this](TIEBitmap&, int32_t x1, int32_t y1, int32_t x2,
                                                    int32_t y2, TIEBitmap& d) {
            calls.push_back("average " + std::to_string(x1) + "," + std::to_string(y1) + "-" +
                            std::to_string(x2) + "," + std::to_string(y2));
            d.Fill(0x808080);
        };
        IEResampleHooks().ResampleBWBitmap = [this](TIEBitmap&, TIEBitmap& d, TResampleFilter) {
            calls.push_back("bits");
            d.Fill(0xFFFFFF); // white in 24 and in 1 bit
        };
        IEResampleHooks().ResampleGrayChannel = [this](TIEBitmap&, TIEBitmap& d, TResampleFilter) {
            calls.push_back("alpha");
            d.Fill(0);
        };
    }
    // Puts the default hooks back; otherwise later tests would call through a pointer to a dead
    // object.
    ~RecordingResamplers() { IEResampleHooks() = TIEResampleHooks{}; }
};

TEST(Render, FilteredDrawingResamplesTheRectangleFirst) {
    RecordingResamplers hooks;
    auto source = Ramp(10, 10);
    TIEBitmap dest(8, 8, ie24RGB);
    dest.Fill(0);
    // The 5x5 source rectangle starts at column 3, hence the logged 3, and lands on destination
    // pixels 2 to 5; pixel 6 is beyond it and stays black.
    source->DrawToTIEBitmap(dest, 2, 2, 4, 4, 3, 1, 5, 5, 255, rfLanczos3, ieroCopy);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"filter 5x5 first 3"}));
    EXPECT_EQ(At(dest, 2, 2), (TRGB{0, 255, 0}));
    EXPECT_EQ(At(dest, 5, 5), (TRGB{0, 255, 0}));
    EXPECT_EQ(At(dest, 6, 6), (TRGB{}));

    // The alpha channel is resampled along (here to all 0: nothing is drawn).
    hooks.calls.clear();
    // The channel still holds only 255, but with the flag cleared it is no longer treated as
    // absent, so its hook runs too.
    source->GetAlphaChannel()->SetFull(false);
    dest.Fill(0);
    source->DrawToTIEBitmap(dest, 0, 0, 4, 4, 0, 0, 5, 5, 255, rfLanczos3, ieroCopy);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"filter 5x5 first 0", "alpha"}));
    EXPECT_EQ(At(dest, 1, 1), (TRGB{}));

    // A 1-bit image reduced in width is averaged; enlarged it is resampled as bits.
    hooks.calls.clear();
    TIEBitmap bits(10, 10, ie1g);
    bits.DrawToTIEBitmap(dest, 0, 0, 4, 4, 1, 2, 8, 8, 255, rfTriangle, ieroCopy);
    bits.DrawToTIEBitmap(dest, 0, 0, 8, 8, 0, 0, 4, 4, 255, rfTriangle, ieroCopy);
    // Averaging gets inclusive corners: 8 columns from 1 end at 8, and 8 rows from 2 end at 9. The
    // white at (7, 7) comes from the second draw, since the first covers only 4x4 pixels.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"average 1,2-8,9", "bits"}));
    EXPECT_EQ(At(dest, 7, 7), (TRGB{255, 255, 255}));

    // Same size: no resampling.
    hooks.calls.clear();
    source->DrawToTIEBitmap(dest, 0, 0, 5, 5, 0, 0, 5, 5, 255, rfLanczos3, ieroCopy);
    EXPECT_TRUE(hooks.calls.empty());
}

} // namespace
} // namespace orbipix
