// Times the filters on one 6000 x 4000 image against libvips on the same pixels and the same
// number of threads: a Gaussian blur of radius (standard deviation) 5 of the ie24RGB image
// (vips_gaussblur, sigma 5), an unsharp mask of radius 5 and amount 1 (vips_sharpen, sigma 5)
// and the 3 x 3 "Low Pass 2" convolution of the ie8g image (vips_conv with the same integer
// mask). Prints the median times and the ratio ours / libvips. See bench/README.md.
#include <cstdio>
#include <vector>

#include <vips/vips.h>

#include <benchmark/benchmark.h>

#include "benchsupport.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/filters/convolution.h"
#include "imaging/processing/filters/gaussblur.h"
#include "imaging/processing/ieprocstate.h"

namespace orbipix {
namespace {

using bench::kPhotoHeight;
using bench::kPhotoWidth;
using bench::Photo;

enum TKind { kGaussBlur, kUnsharp, kConv3x3 };

struct TCase {
    const char* Name;
    TKind Kind;
};

const TCase kCases[] = {
    {"gaussian blur r=5", kGaussBlur},
    {"unsharp mask r=5", kUnsharp},
    {"3x3 convolution (grey)", kConv3x3},
};

// The photo's green channel as a grey image.
struct TGrey {
    TIEBitmap Bitmap{kPhotoWidth, kPhotoHeight, ie8g};
    std::vector<uint8_t> Packed;
    TGrey() {
        Packed.resize(size_t(kPhotoWidth) * kPhotoHeight);
        for (int32_t y = 0; y < kPhotoHeight; ++y) {
            const uint8_t* in = Photo().Bitmap.Scanline(y);
            uint8_t* out = Bitmap.Scanline(y);
            for (int32_t x = 0; x < kPhotoWidth; ++x)
                out[x] = Packed[size_t(y) * kPhotoWidth + x] = in[3 * x + 1];
        }
    }
};

TGrey& Grey() {
    static TGrey grey;
    return grey;
}

void Orbipix(benchmark::State& state, const TCase& c, int32_t workers) {
    IEWorkerCount = workers;
    TIEBitmap image;
    const TIEConvolutionFilter& lowPass =
        ConvolutionFilter(ConvolutionFilterIndex(QStringLiteral("Low Pass 2")));
    for (auto _ : state) {
        // The blurs and the convolution work in place: a fresh copy every time, on the clock,
        // as libvips makes a new image.
        image.Assign(c.Kind == kConv3x3 ? &Grey().Bitmap : &Photo().Bitmap);
        switch (c.Kind) {
        case kGaussBlur:
            GaussianBlurBitmap(&image, nullptr, {}, 5.0);
            break;
        case kUnsharp:
            UnsharpMask(Photo().Bitmap, image, 0, 0, kPhotoWidth - 1, kPhotoHeight - 1, nullptr, {},
                        0, 5.0, 1.0);
            break;
        case kConv3x3:
            Convolve3x3Gray(image, lowPass, 0, 0, kPhotoWidth, kPhotoHeight);
            break;
        }
        benchmark::DoNotOptimize(image.Scanline(0));
    }
}

void Vips(benchmark::State& state, const TCase& c, int32_t workers) {
    vips_concurrency_set(workers);
    VipsImage* mask = vips_image_new_matrixv(3, 3, 1.0, 2.0, 1.0, 2.0, 4.0, 2.0, 1.0, 2.0, 1.0);
    vips_image_set_double(mask, "scale", 16.0);
    for (auto _ : state) {
        const bool grey = c.Kind == kConv3x3;
        const std::vector<uint8_t>& packed = grey ? Grey().Packed : Photo().Packed;
        VipsImage* in = vips_image_new_from_memory(packed.data(), packed.size(), kPhotoWidth,
                                                   kPhotoHeight, grey ? 1 : 3, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        int failed = in == nullptr;
        if (!failed) {
            switch (c.Kind) {
            case kGaussBlur:
                failed = vips_gaussblur(in, &out, 5.0, nullptr);
                break;
            case kUnsharp:
                failed = vips_sharpen(in, &out, "sigma", 5.0, nullptr);
                break;
            case kConv3x3:
                failed = vips_conv(in, &out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
                break;
            }
        }
        if (failed) {
            state.SkipWithError(vips_error_buffer());
            break;
        }
        size_t size = 0;
        void* pixels = vips_image_write_to_memory(out, &size);
        if (pixels == nullptr)
            state.SkipWithError("libvips gave no image");
        g_free(pixels);
        g_object_unref(out);
        g_object_unref(in);
    }
    g_object_unref(mask);
}

} // namespace
} // namespace orbipix

int main(int argc, char** argv) {
    using namespace orbipix;
    if (VIPS_INIT(argv[0]) != 0)
        return 1;
    vips_cache_set_max(0); // every iteration computes, none is served from the cache
    // One worker; five, the most a Gaussian blur of ours starts; and the machine's (at most 9).
    std::vector<int32_t> workerCounts = bench::WorkerCounts();
    if (workerCounts.back() > 5)
        workerCounts.insert(workerCounts.end() - 1, 5);
    for (const TCase& c : kCases)
        for (int32_t workers : workerCounts) {
            bench::RegisterRace("orbipix", &Orbipix, c, workers);
            bench::RegisterRace("libvips", &Vips, c, workers);
        }
    benchmark::Initialize(&argc, argv);
    Photo(); // built before the clock starts
    Grey();
    bench::TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    bench::PrintRatios(reporter, kCases, workerCounts, "6000x4000", 24);
    vips_shutdown();
    return 0;
}
