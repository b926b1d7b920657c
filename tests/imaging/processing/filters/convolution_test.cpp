/*
 * Checks the 3 x 3 convolution, the local mean sharpening and the Sobel edges against slow
 * reference versions written straight from their formulas. Each reference reads an unchanged
 * TPlain and returns a separate result. The filters mostly overwrite their image, so the expected
 * samples are taken before the call, or a second image is built from the same seed. Reference
 * comparisons on random images run with three band workers through WithWorkers, and the last test
 * compares the bytes between worker counts.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "filtertestsupport.h"
#include "imaging/processing/filters/convolution.h"
#include "proctestsupport.h"

namespace orbipix {
namespace {

using test::PixelBytes;
using test::PlainOf;
using test::RandomImage;
using test::TPlain;
using test::WithWorkers;

// sum over the 3 x 3 neighbourhood (edges repeated), |sum| div divisor clamped to a byte.
TPlain RefConvolve(const TPlain& p, const TIEConvolutionFilter& k, int32_t x1, int32_t y1,
                   int32_t x2, int32_t y2) {
    // Starting from a copy keeps the pixels outside the rectangle; x2 and y2 are exclusive.
    TPlain out = p;
    const int64_t divisor = k.Divisor == 0 ? 1 : k.Divisor;
    for (int32_t y = y1; y < y2; ++y)
        for (int32_t x = x1; x < x2; ++x) {
            int64_t sum = 0;
            for (int32_t j = -1; j <= 1; ++j)
                for (int32_t i = -1; i <= 1; ++i)
                    sum += int64_t(k.Weights[(j + 1) * 3 + i + 1]) *
                           p.At(std::clamp(x + i, 0, p.w - 1), std::clamp(y + j, 0, p.h - 1), 0);
            // The sign is dropped from the sum but not from the divisor: a sum of 4500 over -2
            // gives -2250, which clamps to 0.
            out.At(x, y, 0) = int32_t(std::clamp<int64_t>(std::llabs(sum) / divisor, 0, 255));
        }
    return out;
}

TEST(Convolve3x3GrayTest, EveryNamedKernelAndOddOnesEqualTheDirectSum) {
    std::vector<TIEConvolutionFilter> kernels;
    for (int32_t i = 0; i < ConvolutionFilterCount(); ++i)
        kernels.push_back(ConvolutionFilter(i));
    kernels.push_back({{100000, -3, 7, 0, 5, 0, -200000, 1, 1}, 3}); // sums beyond the fast path
    kernels.push_back({{1, 2, 3, 4, 5, 6, 7, 8, 9}, -2});            // negative divisor: 0
    kernels.push_back({{1, 2, 3, 4, 5, 6, 7, 8, 9}, 7});
    struct Rect {
        int32_t w, h, x1, y1, x2, y2;
    };
    // The third rectangle overhangs the image on all sides, and the last is empty (x1 = x2), so it
    // must change nothing. In the 1 x 1 image all nine neighbours clamp to the one pixel.
    const Rect rects[] = {{37, 29, 0, 0, 37, 29},  {37, 29, 4, 3, 20, 17}, {37, 29, -5, -5, 99, 99},
                          {1, 1, 0, 0, 1, 1},      {2, 7, 0, 0, 2, 7},     {70, 3, 0, 1, 70, 2},
                          {37, 29, 10, 10, 10, 20}};
    for (const auto& k : kernels)
        for (const Rect& r : rects) {
            auto image = RandomImage(r.w, r.h, ie8g, uint32_t(r.w + k.Weights[0]));
            // The reference does not clip, so the rectangle is cut to the image here, while the
            // filter gets it uncut.
            const TPlain expected =
                RefConvolve(PlainOf(*image), k, std::max(r.x1, 0), std::max(r.y1, 0),
                            std::min(r.x2, r.w), std::min(r.y2, r.h));
            WithWorkers(3, [&] { Convolve3x3Gray(*image, k, r.x1, r.y1, r.x2, r.y2); });
            // The whole image is compared, so a write outside the rectangle fails as well.
            EXPECT_EQ(PlainOf(*image).v, expected.v)
                << k.Weights[0] << "/" << k.Divisor << " " << r.w << "x" << r.h << " " << r.x1;
        }
}

TEST(Convolve3x3GrayTest, TableNamesAndTheirPromises) {
    // The order matters: the tests here pick kernels by these indices, such as 2 for "Edges".
    const char* names[] = {"None",        "Blur",        "Edges",      "Emboss",    "High Pass 1",
                           "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(ConvolutionFilterIndex(QString::fromLatin1(names[i])), i);
    EXPECT_EQ(ConvolutionFilterIndex(QStringLiteral("Sharpen")), -1);

    // "Edges" on a step from 0 to 255 gives 255 beside the step and 0 on the flat parts.
    TIEBitmap step(6, 3, ie8g);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 6; ++x)
            step.Scanline(y)[x] = x < 3 ? 0 : 255;
    Convolve3x3Gray(step, ConvolutionFilter(2), 0, 0, 6, 3);
    EXPECT_EQ(PixelBytes(step), (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0,
                                                      0, 255, 255, 0, 0}));

    // A 24-bit image must come back untouched from the grey filter.
    auto colour = RandomImage(8, 8, ie24RGB, 2);
    const auto before = PixelBytes(*colour);
    Convolve3x3Gray(*colour, ConvolutionFilter(1), 0, 0, 8, 8);
    EXPECT_EQ(PixelBytes(*colour), before);
}

// The window of radius div 2 without the pixel's row and the window's last column.
TPlain RefLocalMean(const TPlain& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t radius,
                    double amount) {
    TPlain out = p;
    // Integer halves: radius 3 gives h = 1, so an inner pixel averages four others, columns x - 1
    // and x in the rows above and below. Radius 1 gives h = 0 and an empty window.
    const int32_t h = radius / 2;
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                int64_t sum = 0, n = 0;
                for (int32_t wy = std::max(0, y - h); wy <= std::min(p.h - 1, y + h); ++wy) {
                    if (wy == y)
                        continue;
                    // The bound is exclusive even at the right edge, so the image's last column is
                    // not part of any window.
                    for (int32_t wx = std::max(0, x - h); wx < std::min(p.w - 1, x + h); ++wx) {
                        sum += p.At(wx, wy, c);
                        ++n;
                    }
                }
                // An empty window counts as mean 0, so the pixel is only scaled: v = 50 with
                // amount 4 gives 50 * 0.2 + 50 = 60.
                const double m = n != 0 ? double(sum) / double(n) : 0.0;
                const int32_t v = p.At(x, y, c);
                // Truncated first, then clamped. A negative amount pulls towards the mean: v =
                // 200, m = 100, amount -6 gives 170.
                out.At(x, y, c) = std::clamp(int32_t((v - m) * (amount / 20) + v), 0, 255);
            }
    return out;
}

TEST(LocalMeanSharpenTest, EqualsTheWindowMeanFormula) {
    struct Case {
        int32_t radius;
        double amount;
        int32_t x1, y1, x2, y2; // exclusive
    };
    // Radius 60 makes the window span the image, amount 0 must leave the pixels as they are, and
    // -6 softens.
    const Case cases[] = {{3, 10, 0, 0, 31, 23}, {5, 7.5, 3, 4, 20, 19}, {1, 4, 0, 0, 31, 23},
                          {9, -6, 0, 0, 31, 23}, {4, 0, 0, 0, 31, 23},   {60, 12, 2, 2, 29, 21}};
    for (const Case& c : cases) {
        auto image = RandomImage(31, 23, ie24RGB, uint32_t(c.radius));
        const TPlain expected =
            RefLocalMean(PlainOf(*image), c.x1, c.y1, c.x2 - 1, c.y2 - 1, c.radius, c.amount);
        // The same seed gives the same pixels; the first call overwrites its own image, so the
        // second needs a fresh source.
        auto copy = RandomImage(31, 23, ie24RGB, uint32_t(c.radius));
        TIEBitmap dest(31, 23, ie24RGB);
        dest.Fill(0);
        WithWorkers(3, [&] {
            LocalMeanSharpen(*image, c.x1, c.y1, c.x2, c.y2, c.radius, c.amount, nullptr, {});
            // This variant takes inclusive ends, unlike the call above, hence the - 1.
            LocalMeanSharpenTo(*copy, dest, c.x1, c.y1, c.x2 - 1, c.y2 - 1, c.radius, c.amount,
                               nullptr, {});
        });
        EXPECT_EQ(PlainOf(*image).v, expected.v) << c.radius << " " << c.amount;
        for (int32_t y = c.y1; y < c.y2; ++y)
            for (int32_t x = c.x1; x < c.x2; ++x)
                ASSERT_EQ(dest.Scanline(y)[x * 3 + 1], expected.At(x, y, 1)) << x << "," << y;
    }
}

TPlain RefSobel(const TPlain& g) {
    TPlain out = g;
    // The border has no full neighbourhood and stays 0, as does an image under three pixels wide
    // or high.
    std::fill(out.v.begin(), out.v.end(), 0);
    for (int32_t y = 1; y < g.h - 1; ++y)
        for (int32_t x = 1; x < g.w - 1; ++x) {
            auto G = [&](int32_t xx, int32_t yy) { return g.At(xx, yy, 0); };
            const int32_t gx = G(x + 1, y - 1) + 2 * G(x + 1, y) + G(x + 1, y + 1) -
                               G(x - 1, y - 1) - 2 * G(x - 1, y) - G(x - 1, y + 1);
            const int32_t gy = G(x - 1, y + 1) + 2 * G(x, y + 1) + G(x + 1, y + 1) -
                               G(x - 1, y - 1) - 2 * G(x, y - 1) - G(x + 1, y - 1);
            // A straight step from 0 to 255 gives 1020 / 4 = 255. The cap is needed at corners,
            // where gx = gy = 765 would give 270.
            out.At(x, y, 0) = std::min(255, int32_t(std::sqrt(double(gx * gx + gy * gy)) / 4));
        }
    return out;
}

TEST(SobelEdgesTest, EqualsTheGradientOfTheGreyImageForEveryFormat) {
    for (const TIEPixelFormat format : test::kAllFormats) {
        auto image = RandomImage(26, 19, format, 40);
        // The grey image the edges are taken from, through the container's own conversion.
        TIEBitmap grey(26, 19, ie8g);
        auto copy = RandomImage(26, 19, format, 40);
        grey.CopyAndConvertFormat(*copy);
        const TPlain expected = RefSobel(PlainOf(grey));
        WithWorkers(3, [&] { SobelEdges(*image, nullptr, {}); });
        // This must hold before PlainOf reads the image, as the format decides the samples per
        // pixel.
        ASSERT_EQ(image->PixelFormat(), ie8g);
        EXPECT_EQ(PlainOf(*image).v, expected.v) << int(format);
    }
    // Colour: grey = (30 R + 59 G + 11 B) div 100.
    TIEBitmap colour(5, 4, ie24RGB);
    TPlain grey{5, 4, 1, std::vector<int32_t>(20)};
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            // The factors keep the samples within a byte. At x = 4, y = 3 they are 200, 180 and
            // 120, and the grey is 16420 / 100 = 164.
            const uint8_t b = uint8_t(x * 50), g = uint8_t(y * 60), r = uint8_t(x * y * 10);
            uint8_t* p = colour.Scanline(y) + x * 3;
            p[0] = b, p[1] = g, p[2] = r;
            grey.At(x, y, 0) = (30 * r + 59 * g + 11 * b) / 100;
        }
    SobelEdges(colour, nullptr, {});
    EXPECT_EQ(PlainOf(colour).v, RefSobel(grey).v);

    TIEBitmap one(1, 1, ie8g);
    one.Scanline(0)[0] = 200;
    SobelEdges(one, nullptr, {});
    EXPECT_EQ(PixelBytes(one), std::vector<uint8_t>{0});
}

TEST(NeighbourhoodFiltersTest, OneThreeAndEightWorkersGiveTheSameBytes) {
    // Declared outside the lambda because the returned raw pointers are read after it ends. The
    // images are rebuilt on each run, since the filters overwrite them.
    std::unique_ptr<TIEBitmap> grey, colour, edges;
    test::ExpectSameBytesForWorkerCounts([&] {
        grey = RandomImage(150, 97, ie8g, 5);
        colour = RandomImage(150, 97, ie24RGB, 6);
        edges = RandomImage(150, 97, ie24RGB, 7);
        Convolve3x3Gray(*grey, ConvolutionFilter(5), 0, 0, 150, 97);
        LocalMeanSharpen(*colour, 0, 0, 150, 97, 5, 8, nullptr, {});
        SobelEdges(*edges, nullptr, {});
        return std::vector<TIEBitmap*>{grey.get(), colour.get(), edges.get()};
    });
}

} // namespace
} // namespace orbipix
