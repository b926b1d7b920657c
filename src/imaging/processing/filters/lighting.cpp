/*
 * Relights the shadows and highlights of a 24-bit image and adjusts its contrast and saturation,
 * pixel by pixel, guided by two grey masks. EnhanceColorsMasked checks formats and sizes, clamps
 * the rectangle and builds one TLighting, which turns the parameters into constants before the
 * bands start and is only read afterwards, so the workers can share it. Each pixel then goes
 * through shadows, highlights, contrast and saturation in that order, each step taking the result
 * of the one before. No pixel depends on its neighbours.
 */
#include "imaging/processing/filters/lighting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/processing/iethreadpool.h"
#include "imaging/processing/resamplebands.h"

namespace orbipix {

namespace {

// a b / 255 rounded, for products beyond two bytes too.
int32_t MulDiv255Wide(int32_t a, int32_t b) {
    const int32_t p = a * b;
    return (p + ((p + 128) >> 8) + 128) >> 8;
}

// c screened with itself, c (510 - c) / 255, which lifts the midtones and leaves 0 and 255 alone:
// 100 gives 100 (100 + 310) / 255 = 161.
int32_t Screen(int32_t c) {
    return MulDiv255Wide(c, c + MulDiv255Wide(510, 255 - c));
}

// The darkening counterpart of Screen: 100 gives 39, while 0 and 255 stay.
int32_t Multiply(int32_t c) {
    return MulDiv255Wide(c, c);
}

int32_t RoundF(float v) {
    return int32_t(std::nearbyint(v));
}

struct TLighting {
    TIELightingParams p;
    int32_t cs = 0, ns = 0, ch = 0, nh = 0;
    int64_t f = 0;
    float s = 0;

    explicit TLighting(const TIELightingParams& params) : p(params) {
        cs = int32_t(std::nearbyint(std::abs(p.shadows) / 100.0 * 255));
        // Rounded up, one round per 64 of strength: shadows of 100 or -100 give cs = 255 and 4
        // rounds. Highlights take steps of 128, so 255 needs 2.
        ns = (cs + 63) / 64;
        ch = int32_t(std::nearbyint(std::abs(p.highlights) / 100.0 * 255));
        nh = (ch + 127) / 128;
        // The contrast slope in 16.16 fixed point: contrast 100 gives 1.5, stored as 98304.
        f = int64_t((1 + p.contrast * 30.0 / 100 / 60) * 65536);
        s = float(p.saturation + 100) / 100.0f;
    }

    // Rounds of a blend, each at most a full step, weighted by a.
    static void Rounds(int32_t* c, int32_t n, int32_t strength, int32_t step, float weight,
                       bool lighten) {
        for (int32_t i = 0; i < n; ++i) {
            // Only the last round is partial: strength 255 in steps of 64 leaves 63 / 64 for it.
            // The mask weight caps a round rather than scaling it, so at weight 0.5 all four
            // rounds blend by 0.5.
            const float w = i < n - 1 ? 1.0f : float(strength - step * i) / float(step);
            const float a = std::min(weight, w);
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t b = lighten ? Screen(c[k]) : Multiply(c[k]);
                c[k] = RoundF(a * float(b) + (1 - a) * float(c[k]));
            }
        }
    }

    // Scales the distance of c from the pivot 150. The result can leave 0..255 (at contrast 100, 0
    // gives -75), so clamping is left to Pixel.
    int32_t Contrast(int32_t c) const {
        const int32_t k = int32_t((int64_t(c) - 150) * f / 65536 + 150);
        // Above the pivot the gain fades out towards 255 (105 is 255 - 150), so bright tones do
        // not clip: at contrast 100, 200 has k = 225 and becomes 200 + 55 x 25 / 105 = 213.
        if (p.contrast > 0 && c > 150)
            return int32_t(std::nearbyint(c + (255.0 - c) * (k - c) / 105.0));
        return k;
    }

    // Channels in blue, green, red order.
    void Saturate(int32_t* c) const {
        // Each channel's distance from the luma y is scaled by s: 0 gives grey, 1 keeps the
        // colour.
        const float b = float(c[0]), g = float(c[1]), r = float(c[2]);
        const float y = 0.3f * r + 0.59f * g + 0.11f * b;
        const float dr = 0.7f * r - 0.59f * g - 0.11f * b;
        const float dg = -0.3f * r + 0.41f * g - 0.11f * b;
        const float db = -0.3f * r - 0.59f * g + 0.89f * b;
        c[0] = std::clamp(RoundF(y + s * db), 0, 255);
        c[1] = std::clamp(RoundF(y + s * dg), 0, 255);
        c[2] = std::clamp(RoundF(y + s * dr), 0, 255);
    }

    void Pixel(const uint8_t* in, uint8_t* out, uint8_t tone, uint8_t limit) const {
        int32_t c[3] = {in[0], in[1], in[2]};
        // The masks play no part here, and contrast is clamped before Saturate; the other branch
        // hands Saturate unclamped values.
        if (p.shadows == 0 && p.highlights == 0) {
            if (p.contrast != 0)
                for (int32_t& v : c)
                    v = std::clamp(Contrast(v), 0, 255);
        } else {
            const float t = float(tone) / 255.0f, l = float(limit) / 255.0f;
            const int32_t c0[3] = {c[0], c[1], c[2]};
            if (cs > 0) {
                if (t > 0)
                    Rounds(c, ns, cs, 64, t, p.shadows > 0);
                // m limits how far the relit colour replaces the one kept in c0: shadows of 50
                // allow at most 205 / 255, and a limit of 0 cancels the step.
                const float m = std::min(float(std::abs(p.shadows) + 155) / 255.0f, l);
                for (int32_t k = 0; k < 3; ++k)
                    c[k] = RoundF(m * float(c[k]) + (1 - m) * float(c0[k]));
            }
            // Highlights start from the shadow result and read both masks inverted, so a tone or
            // limit of 255 leaves them out.
            const int32_t c1[3] = {c[0], c[1], c[2]};
            if (ch > 0) {
                if (1 - t > 0)
                    Rounds(c, nh, ch, 128, 1 - t, p.highlights > 0);
                const float m = std::min(float(std::abs(p.highlights) + 155) / 255.0f, 1 - l);
                for (int32_t k = 0; k < 3; ++k)
                    c[k] = RoundF(m * float(c[k]) + (1 - m) * float(c1[k]));
            }
            if (p.contrast != 0)
                for (int32_t& v : c)
                    v = Contrast(v);
        }
        if (p.saturation != 0)
            Saturate(c);
        for (int32_t k = 0; k < 3; ++k)
            out[k] = uint8_t(std::clamp(c[k], 0, 255));
    }
};

bool SameSize(TIEBitmap& a, TIEBitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height();
}

} // namespace

void EnhanceColorsMasked(TIEBitmap& source, TIEBitmap& dest, TIEBitmap& toneMask,
                         const TIELightingParams& params, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2, TIEBitmap& limitMask, void* Sender,
                         const TIEProgressEvent& OnProgress, std::atomic<bool>* abort) {
    try {
        if (source.PixelFormat() != ie24RGB || dest.PixelFormat() != ie24RGB ||
            toneMask.PixelFormat() != ie8g || limitMask.PixelFormat() != ie8g ||
            !SameSize(source, dest) || !SameSize(source, toneMask) || !SameSize(source, limitMask))
            return;
        x1 = std::max(x1, 0);
        y1 = std::max(y1, 0);
        x2 = std::min(x2, source.Width() - 1);
        y2 = std::min(y2, source.Height() - 1);
        if (x2 < x1 || y2 < y1)
            return;
        const TLighting lighting(params);
        const bool progress = bool(OnProgress);
        // CanUseWorkers takes just two bitmaps, so the masks are tested for file storage
        // separately.
        const int32_t workers = CanUseWorkers(y2 - y1 > 9, progress, &source, &dest) &&
                                        !IsFileStored(&toneMask) && !IsFileStored(&limitMask)
                                    ? IEBandWorkerCount(kResampleWorkerLimit)
                                    : 1;
        // Shared by the bands without a lock, which relies on a progress handler keeping the run
        // to one worker.
        int32_t reported = -1;
        IERunBands(y2 - y1 + 1, workers, [&](int32_t first, int32_t last) {
            for (int32_t y = y1 + first; y <= y1 + last; ++y) {
                // Checked once per row; rows already written stay in dest.
                if (abort != nullptr && abort->load(std::memory_order_relaxed))
                    return;
                const uint8_t* in = source.Scanline(y);
                const uint8_t* tone = toneMask.Scanline(y);
                const uint8_t* limit = limitMask.Scanline(y);
                uint8_t* out = dest.Scanline(y);
                for (int32_t x = x1; x <= x2; ++x)
                    lighting.Pixel(in + size_t(x) * 3, out + size_t(x) * 3, tone[x], limit[x]);
                if (progress && y2 > y1) {
                    const auto p = int32_t(std::nearbyint((y - y1) * 100.0 / (y2 - y1)));
                    // Only multiples of 4 are reported, each once: five rows give 0, 25, 50, 75,
                    // 100, of which 0 and 100 go out.
                    if (p != reported && p % 4 == 0) {
                        reported = p;
                        OnProgress(Sender, p);
                    }
                }
            }
        });
    } catch (...) {
        // Dropped as the callers expect.
    }
}

} // namespace orbipix
