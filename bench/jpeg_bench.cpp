// Decodes the same 6000 x 4000 (24-megapixel) 4:2:0 photo-like JPEG through TImagoIO and through
// libjpeg-turbo's own tjDecompress2, whole and at the reduced scale the reader picks for a
// 1920 x 1280 view (and at a quarter), and the corpus' 12-megapixel HEIC through TImagoIO and
// through heif_decode_image; prints the median times and the ratios ours / theirs. Both sides
// start from the file's bytes in memory and end with BGR pixels of their own. See
// bench/README.md for how to build and run it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include <libheif/heif.h>
#include <turbojpeg.h>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"

namespace orbipix {
namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 9;

double Ms(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Runs the two decodes in turn, so that a load on the machine weighs on both alike; returns
// the medians.
std::pair<double, double> MedianPairMs(const std::function<void()>& ours,
                                       const std::function<void()>& theirs) {
    ours(); // warm the caches and the allocator
    theirs();
    std::vector<double> a, b;
    for (int i = 0; i < kRuns; ++i) {
        a.push_back(Ms(ours));
        b.push_back(Ms(theirs));
    }
    return {Median(a), Median(b)};
}

// Smooth gradients, fine noise and hard edges: the mix a camera's picture gives the coder.
std::vector<uint8_t> PhotoLikeJpeg() {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    std::mt19937 noise(7);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
            const int n = int(noise() % 17) - 8;
            const bool edge = ((x / 300) + (y / 200)) % 2 == 0;
            p[0] = uint8_t(std::clamp(x * 255 / kWidth + n + (edge ? 30 : 0), 0, 255));
            p[1] = uint8_t(std::clamp(y * 255 / kHeight + n, 0, 255));
            p[2] = uint8_t(std::clamp(128 + (x - y) / 64 + n, 0, 255));
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

void CompareJpeg(const std::vector<uint8_t>& jpeg, int scale, int denominator, int wantW, int wantH,
                 const char* name) {
    int32_t w = 0, h = 0;
    tjhandle tj = tjInitDecompress();
    const int tw = TJSCALED(kWidth, (tjscalingfactor{1, denominator}));
    const int th = TJSCALED(kHeight, (tjscalingfactor{1, denominator}));
    // The file's bytes are in memory for both before the clock starts.
    TMemoryStream stream(jpeg);
    const auto [ours, theirs] = MedianPairMs(
        [&] {
            TIEBitmap image;
            auto io = TImagoIO::CreateForBitmap(&image);
            io->IOParams().JPEG_Scale = uint8_t(scale);
            io->IOParams().Width = wantW;
            io->IOParams().Height = wantH;
            stream.SetPosition(0);
            io->LoadFromStreamJpeg(stream);
            w = image.Width();
            h = image.Height();
        },
        [&] {
            std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(tw) * th * 3]);
            tjDecompress2(tj, jpeg.data(), jpeg.size(), pixels.get(), tw, 0, th, TJPF_BGR, 0);
        });
    tjDestroy(tj);
    std::printf("JPEG %-22s ours %dx%d %8.1f ms   tjDecompress2 %dx%d %8.1f ms   ratio %.3f\n",
                name, w, h, ours, tw, th, theirs, ours / theirs);
}

void CompareHeic(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::printf("HEIC: %s is missing\n", path);
        return;
    }
    int32_t w = 0, h = 0;
    int tw = 0, th = 0;
    TMemoryStream stream(bytes);
    const auto [ours, theirs] = MedianPairMs(
        [&] {
            TIEBitmap image;
            auto io = TImagoIO::CreateForBitmap(&image);
            stream.SetPosition(0);
            io->LoadFromStreamHeic(stream);
            w = image.Width();
            h = image.Height();
        },
        [&] {
            heif_context* ctx = heif_context_alloc();
            heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr);
            heif_image_handle* handle = nullptr;
            heif_context_get_primary_image_handle(ctx, &handle);
            heif_image* img = nullptr;
            heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                              nullptr);
            tw = heif_image_get_width(img, heif_channel_interleaved);
            th = heif_image_get_height(img, heif_channel_interleaved);
            heif_image_release(img);
            heif_image_handle_release(handle);
            heif_context_free(ctx);
        });
    std::printf("HEIC %-22s ours %dx%d %8.1f ms   heif_decode_image %dx%d %8.1f ms   ratio %.3f\n",
                "12 MP", w, h, ours, tw, th, theirs, ours / theirs);
}

} // namespace
} // namespace orbipix

int main() {
    using namespace orbipix;
    heif_init(nullptr);
    const std::vector<uint8_t> jpeg = PhotoLikeJpeg();
    std::printf("24-MP 4:2:0 JPEG of %zu bytes, %d runs each, medians\n", jpeg.size(), kRuns);
    CompareJpeg(jpeg, 1, 1, 0, 0, "full 6000x4000");
    // JPEG_SCALE 0 picks the largest reduction that still covers the requested size.
    CompareJpeg(jpeg, 0, 2, 1920, 1280, "for a 1920x1280 view");
    CompareJpeg(jpeg, 3, 4, 0, 0, "quarter");
    CompareHeic(ORBIPIX_SHARED_DIR "/corpus/heic/oiio/sewing-threads.heic");
    return 0;
}
