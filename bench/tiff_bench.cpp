// Decodes a 24-megapixel LZW RGB TIFF and a 10,000 x 14,000 Group 4 fax page held in memory, with
// our reader (ReadTiffStream) and with libtiff's TIFFReadRGBAImage, then writes the same two
// images back the same way (LZW with the predictor, Group 4) with our writer (WriteTiffStream)
// and with libtiff's TIFFWriteScanline, and prints the median times and the ratios ours /
// libtiff. libtiff writes both files first. See bench/README.md.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <tiffio.h>

#include <benchmark/benchmark.h>

#include "common/classes.h"
#include "imaging/codecs/tiff/tiffilt.h"
#include "imaging/codecs/tiff/tiffilt_write.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "tiffmemfile.h"

namespace orbipix {
namespace {

using bench::OpenMem;
using bench::TMemFile;

// A photograph-like RGB picture: smooth gradients with a little noise, so that LZW finds what
// it finds in real photographs rather than long runs.
std::vector<uint8_t> MakeLzwRgb(uint32_t width, uint32_t height) {
    TMemFile f;
    TIFF* t = OpenMem(f, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // No predictor is set here, so the decode runs time plain LZW, while both writers are measured
    // with the predictor.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // 4000 rows at 16 a strip make 250 strips, each 288,000 bytes before compression at a width of
    // 6000.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    // A fixed seed, with the numbers reduced by a plain remainder, gives the same picture on every
    // run, so timings of different runs can be compared.
    std::mt19937 random(7);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Noise of 0 to 4 is shared by red and green, and blue stays smooth. The mask wraps a
            // value past 255: at x = 5999 red is 260 + noise, stored as 4 + noise.
            const auto noise = int(random() % 5);
            row[3 * x] = uint8_t((x / 23 + noise) & 0xFF);
            row[3 * x + 1] = uint8_t((y / 17 + noise) & 0xFF);
            row[3 * x + 2] = uint8_t(((x + y) / 41) & 0xFF);
        }
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    // Closing writes out the last strip and the directory, so the bytes are complete only after
    // this call.
    TIFFClose(t);
    return f.bytes;
}

// A page of text-like marks: short black strokes on white, in lines.
std::vector<uint8_t> MakeG4Page(uint32_t width, uint32_t height) {
    TMemFile f;
    TIFF* t = OpenMem(f, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // The whole page is one strip. Group 4 codes each row against the one above it, so a reader
    // has to go through the page from top to bottom in one piece.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
    std::mt19937 random(11);
    std::vector<uint8_t> row((width + 7) / 8);
    for (uint32_t y = 0; y < height; ++y) {
        // With MINISWHITE a 0 bit is white: the row is cleared to white and the strokes set bits
        // for black.
        std::fill(row.begin(), row.end(), 0);
        const uint32_t line = y % 60;
        if (line >= 10 && line < 45) { // a line of "characters"
            random.seed(y / 60 * 7919 + line / 4);
            // Strokes are 3 to 16 pixels wide and start 30 to 49 apart, so at least 14 white
            // pixels separate them. The 40 pixels kept free before the right margin hold the
            // widest stroke. The unsigned subtraction needs a width of at least 200.
            for (uint32_t x = 200; x + 40 < width - 200; x += 30 + random() % 20) {
                const uint32_t w = 3 + random() % 14;
                // The leftmost pixel is the high bit of its byte: k = 203 sets 0x10 in byte 25.
                for (uint32_t k = x; k < x + w; ++k)
                    row[k / 8] |= uint8_t(0x80 >> (k % 8));
            }
        }
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFClose(t);
    return f.bytes;
}

// One picture to measure. Name is also the key of the caches in File and Decoded and part of the
// benchmark's name, so it must be unique.
struct TCase {
    const char* Name;
    std::vector<uint8_t> (*Make)(uint32_t, uint32_t);
    uint32_t Width, Height;
};

// Registration, the warm-up and the final table in main all walk this list, so a new entry takes
// part in each of them.
const TCase kCases[] = {
    {"lzw-rgb-6000x4000", MakeLzwRgb, 6000, 4000},
    {"g4-10000x14000", MakeG4Page, 10000, 14000},
};

// Makes a case's file at the first request and keeps it for the rest of the run. The reference
// stays valid when other cases are added, since a std::map does not move its elements.
const std::vector<uint8_t>& File(const TCase& c) {
    static std::map<std::string, std::vector<uint8_t>> files;
    auto it = files.find(c.Name);
    if (it == files.end())
        it = files.emplace(c.Name, c.Make(c.Width, c.Height)).first;
    return it->second;
}

void Ours(benchmark::State& state, const TCase& c) {
    const std::vector<uint8_t>& bytes = File(c);
    // Stream, bitmap and parameters are made anew in each pass, so their set-up and release count
    // in the time, as the raster and the open and close do in Libtiff.
    for (auto _ : state) {
        TMemoryStream stream(bytes);
        TIEBitmap bitmap;
        TIOParamsVals params;
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        int32_t pages = 0;
        const TTiffFailure f =
            ReadTiffStream(&bitmap, stream, pages, &params, progress, false, true, false, false);
        if (f != tfNone || bitmap.Width() != int32_t(c.Width))
            state.SkipWithError("our reader failed");
        benchmark::DoNotOptimize(bitmap.Scanline(0));
    }
}

void Libtiff(benchmark::State& state, const TCase& c) {
    TMemFile f;
    // The copy is made before the timed loop and leaves the cached file untouched by libtiff.
    f.bytes = File(c);
    for (auto _ : state) {
        // A new image per decode, as ours makes its bitmap (left uninitialised: libtiff writes
        // every pixel).
        std::unique_ptr<uint32_t[]> raster(new uint32_t[size_t(c.Width) * c.Height]);
        TIFF* t = OpenMem(f, "r");
        // libtiff expands every pixel to 32 bits, for the fax page too: 10000 x 14000 pixels fill
        // 560 MB, so its time includes that conversion.
        if (!t || !TIFFReadRGBAImage(t, c.Width, c.Height, raster.get(), 0))
            state.SkipWithError("libtiff failed");
        if (t)
            TIFFClose(t);
        benchmark::DoNotOptimize(raster.get());
    }
}

// The decoded image of a case, as our writer takes it: 24-bit RGB, or 1-bit for the fax page.
TIEBitmap& Decoded(const TCase& c) {
    // Holds the bitmaps by pointer for the whole run. Both writers take the same object, so they
    // start from identical pixels.
    static std::map<std::string, std::unique_ptr<TIEBitmap>> images;
    auto it = images.find(c.Name);
    if (it == images.end()) {
        auto bitmap = std::make_unique<TIEBitmap>();
        TMemoryStream stream(File(c));
        TIOParamsVals params;
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        int32_t pages = 0;
        ReadTiffStream(bitmap.get(), stream, pages, &params, progress, false, true, false, false);
        it = images.emplace(c.Name, std::move(bitmap)).first;
    }
    return *it->second;
}

// The kind is told by the maker function, so a fax case built by another function would be treated
// as RGB.
bool IsFax(const TCase& c) {
    return c.Make == MakeG4Page;
}

void OursWrite(benchmark::State& state, const TCase& c) {
    TIEBitmap& image = Decoded(c);
    for (auto _ : state) {
        TMemoryStream stream;
        TIOParamsVals params;
        params.TIFF_Compression = IsFax(c) ? 4 : 5;
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        // A pass counts as good only if the call returns 1 and the abort flag handed to it is
        // still clear.
        if (WriteTiffStream(stream, false, &image, progress, params) != 1 || abort)
            state.SkipWithError("our writer failed");
        benchmark::DoNotOptimize(stream.Memory());
    }
}

void LibtiffWrite(benchmark::State& state, const TCase& c) {
    TIEBitmap& image = Decoded(c);
    const bool fax = IsFax(c);
    const int32_t w = image.Width(), h = image.Height();
    // A fax row is rounded up to whole bytes, 1250 for 10000 pixels; an RGB row of 6000 pixels
    // takes 18,000.
    std::vector<uint8_t> row(fax ? size_t((w + 7) / 8) : size_t(w) * 3);
    for (auto _ : state) {
        TMemFile f;
        TIFF* t = OpenMem(f, "w");
        if (!t) {
            state.SkipWithError("libtiff failed");
            break;
        }
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, fax ? 1 : 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, fax ? 1 : 3);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_COMPRESSION, fax ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
        // The predictor tag belongs to the codec, so libtiff accepts it only after the compression
        // has been set.
        if (!fax)
            TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        // Strips of about 512 KB of the image, as ours.
        const int64_t n = std::max<int64_t>(1, int64_t(h) * image.RowLen() / 524288);
        // With rows of 18,000 bytes, 4000 rows give n = 137 and strips of 29 rows. The lower bound
        // of 1 matters when a single row is longer than 512 KB and h / n would be 0.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(std::max<int64_t>(1, h / n)));
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = image.Scanline(y);
            if (fax) {
                // The bitmap has 1 for white and MINISWHITE has 0, so every bit is inverted.
                for (size_t i = 0; i < row.size(); ++i)
                    row[i] = uint8_t(~src[i]);
            } else {
                // The bitmap stores blue first and the TIFF red first, so the outer two bytes of
                // each pixel change places. This is part of the measured time.
                for (int32_t x = 0; x < w; ++x) {
                    row[size_t(x) * 3] = src[x * 3 + 2];
                    row[size_t(x) * 3 + 1] = src[x * 3 + 1];
                    row[size_t(x) * 3 + 2] = src[x * 3];
                }
            }
            if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0) {
                state.SkipWithError("libtiff failed");
                // Leaves only the loop over the rows, so the file is still closed below.
                break;
            }
        }
        // Closing flushes what libtiff still holds into f.bytes, so it belongs inside the timed
        // pass.
        TIFFClose(t);
        benchmark::DoNotOptimize(f.bytes.data());
    }
}

// Prints the usual console table and keeps the medians on the way, for main to compare the engines
// afterwards.
class TMedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The key is the bare registered name, such as "orbipix/g4-10000x14000", without the
        // suffixes for repetitions and time. The value is in the benchmark's own unit,
        // milliseconds here.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace
} // namespace orbipix

int main(int argc, char** argv) {
    using namespace orbipix;
    TIFFSetWarningHandler(nullptr);
    for (const TCase& c : kCases)
        for (auto [engine, fn] :
             {std::pair{"orbipix", &Ours}, std::pair{"libtiff", &Libtiff},
              std::pair{"orbipix-write", &OursWrite}, std::pair{"libtiff-write", &LibtiffWrite}})
            benchmark::RegisterBenchmark((std::string(engine) + "/" + c.Name).c_str(), fn, c)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.5)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    for (const TCase& c : kCases)
        Decoded(c); // written and decoded before the clock starts
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-28s %12s %12s %8s\n", "file", "orbipix ms", "libtiff ms", "ratio");
    for (const char* kind : {"", "-write"})
        for (const TCase& c : kCases) {
            // The names must be put together exactly as at registration: the kind "-write" gives
            // "orbipix-write/" before the case's name.
            const auto ours = reporter.medians.find(std::string("orbipix") + kind + "/" + c.Name);
            const auto theirs = reporter.medians.find(std::string("libtiff") + kind + "/" + c.Name);
            // A benchmark filter on the command line can leave out either side; such a pair gets
            // no row.
            if (ours == reporter.medians.end() || theirs == reporter.medians.end())
                continue;
            // A ratio below 1 means that ours took less time than libtiff.
            std::printf("%-28s %12.2f %12.2f %8.2f\n", (std::string(c.Name) + kind).c_str(),
                        ours->second, theirs->second, ours->second / theirs->second);
        }
    return 0;
}
