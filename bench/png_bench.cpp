// Decoding one 6000 x 4000 RGBA PNG (24 megapixels, in memory) through the IO component, into a
// 24-bit image with its alpha channel, next to a plain libpng decode of the same file into RGBA
// rows; the line at the end gives the ratio ours / libpng.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <png.h>

#include <benchmark/benchmark.h>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"

namespace {

using namespace orbipix;

// Encodes one synthetic picture and times two decoders on its bytes in two ways. First the
// benchmark library repeats each decoder by itself, and the reporter keeps the medians for one
// ratio. Then main runs the same two decode functions alternately with its own clock and takes the
// median of the ratios of the pairs. The encoded file is a static shared by both ways, so it has
// to be built before the first timing.
constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

// A photograph-like picture: smooth gradients with some noise, and a soft alpha ramp.
const std::vector<uint8_t>& PngFile() {
    static const std::vector<uint8_t> file = [] {
        TIEBitmap image(kWidth, kHeight, ie24RGB);
        TIEBitmap* alpha = image.GetAlphaChannel();
        uint32_t seed = 12345;
        for (int32_t y = 0; y < kHeight; ++y) {
            TRGB* row = image.Row<TRGB>(y);
            uint8_t* a = alpha->Scanline(y);
            for (int32_t x = 0; x < kWidth; ++x) {
                // The unsigned arithmetic wraps at 32 bits, and with the fixed seed each run of
                // the program gets the same noise.
                seed = seed * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, so the noise runs from -8 to 7.
                const int noise = int(seed >> 28) - 8;
                // Each gradient ends at 249 (5999 / 24, 3999 / 16 and 9998 / 40), so with noise 7
                // it reaches 256. The clamp keeps that, and the negative values at the dark end,
                // from wrapping in the cast to a byte.
                row[x] = TRGB{uint8_t(std::clamp(x / 24 + noise, 0, 255)),
                              uint8_t(std::clamp(y / 16 + noise, 0, 255)),
                              uint8_t(std::clamp((x + y) / 40 + noise, 0, 255))};
                a[x] = uint8_t(std::clamp(x / 20 + y / 20, 0, 255));
            }
        }
        alpha->SetFull(false);
        TMemoryStream out;
        auto io = TImagoIO::CreateForBitmap(&image);
        io->IOParams().PNG_Compression = 6;
        io->SaveToStreamPng(out);
        return out.Bytes();
    }();
    return file;
}

// Rewinds first, because the previous decode has moved the stream's position. The image is new for
// each call, so its allocation is part of the measured time. An image that arrives without an
// alpha channel counts as a failure, since the two sides would then not do comparable work.
bool DecodeThroughTImagoIO(TMemoryStream& stream) {
    stream.SetPosition(0);
    TIEBitmap image;
    auto io = TImagoIO::CreateForBitmap(&image);
    io->LoadFromStreamPng(stream);
    benchmark::DoNotOptimize(image.Scanline(0));
    return !io->AbortFlag() && image.HasAlphaChannel();
}

void BM_DecodeThroughTImagoIO(benchmark::State& state) {
    TMemoryStream stream(PngFile());
    for (auto _ : state)
        if (!DecodeThroughTImagoIO(stream))
            state.SkipWithError("decode failed");
}
// The repetitions are what make the library report a median, which the reporter below depends on.
BENCHMARK(BM_DecodeThroughTImagoIO)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

struct TReader {
    const std::vector<uint8_t>* file;
    size_t at = 0;
};

// Must either deliver all the bytes asked for or not return: png_error jumps back to the setjmp in
// DecodeThroughLibpng, so the copy is not reached when the file is too short.
void ReadFromMemory(png_structp png, png_bytep data, size_t length) {
    auto* r = static_cast<TReader*>(png_get_io_ptr(png));
    if (r->at + length > r->file->size())
        png_error(png, "end of data");
    std::memcpy(data, r->file->data() + r->at, length);
    r->at += length;
}

bool DecodeThroughLibpng(const std::vector<uint8_t>& file) {
    TReader reader{&file};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Allocated and zeroed in each decode, 96,000,000 bytes, and therefore part of the libpng
    // time. It is constructed before setjmp so that a jump back does not skip its destructor.
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    bool ok = false;
    // An error in any libpng call below returns here with a nonzero value. As ok is set last, it
    // is still false then.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &reader, ReadFromMemory);
        png_read_info(png, info);
        // No conversions are requested, so rows arrive as the file stores them; the 4 bytes per
        // pixel below hold only for 8-bit RGBA.
        png_read_update_info(png, info);
        for (int32_t y = 0; y < kHeight; ++y)
            png_read_row(png, pixels.data() + size_t(y) * kWidth * 4, nullptr);
        png_read_end(png, nullptr);
        ok = true;
    }
    // Reached after success and after an error alike, so both structs are released either way.
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
    return ok;
}

void BM_DecodeThroughLibpng(benchmark::State& state) {
    for (auto _ : state)
        if (!DecodeThroughLibpng(PngFile()))
            state.SkipWithError("libpng failed");
}
BENCHMARK(BM_DecodeThroughLibpng)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// Keeps the medians, to print the ratio after the table.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // The function name comes without the suffixes for real time and repetitions, so main can look
    // the medians up by the bare name. The adjusted time is in the benchmark's own unit, here
    // milliseconds.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PngFile(); // encoded once, outside the timings
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark that did not run yields 0 from the map, and the line below is then not printed.
    const double ours = reporter.medians["BM_DecodeThroughTImagoIO"];
    const double libpng = reporter.medians["BM_DecodeThroughLibpng"];
    if (ours > 0 && libpng > 0)
        std::printf("24-MP RGBA PNG decode, medians: TImagoIO %.1f ms, libpng %.1f ms, "
                    "ratio %.3f\n",
                    ours, libpng, ours / libpng);
    // The two in turn, so that a busy machine slows both alike: the median of the ratios.
    TMemoryStream stream(PngFile());
    std::vector<double> ratios;
    for (int i = 0; i < 9; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        DecodeThroughTImagoIO(stream);
        const auto t1 = std::chrono::steady_clock::now();
        DecodeThroughLibpng(PngFile());
        const auto t2 = std::chrono::steady_clock::now();
        // Dividing within a pair cancels a slowdown that lasts through both decodes.
        ratios.push_back(std::chrono::duration<double>(t1 - t0).count() /
                         std::chrono::duration<double>(t2 - t1).count());
    }
    // Once sorted, index 4 of the nine has four ratios on either side, and the two ends give the
    // spread.
    std::sort(ratios.begin(), ratios.end());
    std::printf("in turn, 9 pairs: median ratio TImagoIO / libpng %.3f (from %.3f to %.3f)\n",
                ratios[4], ratios.front(), ratios.back());
    benchmark::Shutdown();
    return 0;
}
