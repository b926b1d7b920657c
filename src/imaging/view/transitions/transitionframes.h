// The frames of a transition and the drawing of one in-between frame for every transition type:
// the engine's own steps (1 to 30), the table of named effects (31 to 163) and the pan-zoom step.
// No timer and no window here: the view's engine paces these steps, the command-line tool and the
// tests call them directly.
#pragma once

#include <cstdint>

#include <QImage>

#include "imaging/view/transitions/transitionregion.h"
#include "imaging/view/transitions/transitiontypes.h"

namespace orbipix {

// Everything a named effect's procedure draws with: the output frame as the previous step left it,
// the next frame, scratch space and the random source.
struct TIEEffectCanvas {
    QImage* Output = nullptr;
    const QImage* Next = nullptr;
    TIERegion* Region = nullptr;
    TIERegion* Region2 = nullptr;
    QImage* Snapshot = nullptr; // a copy of the output, for the effects that move it
    uint64_t* RandomState = nullptr;
};

// Draws one step of a named effect at `percentage` (0..100) over the full rectangle (0, 0, W, H)
// of the output, with the step parameter 1.
using TIEEffectProcedure = void (*)(TIEEffectCanvas& canvas, int32_t percentage);

// A row of the table of named effects; the names are IETransitionEffectName's.
struct TIEEffect {
    TIEEffectProcedure Procedure; // empty for the types the engine draws itself
};

// The table of named effects: row i belongs to the type i + 1 (163 rows).
const TIEEffect* IEEffectTable();
inline constexpr int32_t kIEEffectTableSize = 163;

// The progress extents of the named effects over a W x H rectangle.
struct TIEProgressExtents {
    int32_t X = 0, Y = 0, S = 1;
};
TIEProgressExtents IEProgressExtents(int32_t width, int32_t height, int32_t percentage);

// Round(x) with ties to even.
int32_t IENear(double x);
// MulDiv: a x b / c rounded to the nearest, halves away from zero.
int32_t IEMulDiv(int32_t a, int32_t b, int32_t c);
// Uniform integer in 0..n-1 (0 when n <= 0).
int32_t IERandom(uint64_t& state, int32_t n);

class TIETransitionFrames {
public:
    // Frames of 24 bits per pixel (Format_BGR888); the caller fills Current and Next.
    QImage Current, Next, Output;
    QRgb Background = qRgb(0, 0, 0);
    // The pan-zoom step's source and its rectangles (left, top, right, bottom) at progress 0 and
    // 1024; no source: the step draws nothing.
    const QImage* PanZoomSource = nullptr;
    TIERect PanZoomStart, PanZoomEnd;

    // Sizes the three frames (at least 1 x 1) and forgets the last run.
    void Prepare(int32_t width, int32_t height);
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    // Starts a run: progress 0 and no random points or boxes placed yet.
    void Begin();
    // Draws the output frame of `type` at progress `p` (0..1024) over what the previous step left
    // (progress 0 starts from the current frame where the type does). False when the type draws
    // nothing.
    bool Step(int32_t type, int32_t p);
    // One frame as a run shows it at `percentage` of its progress: a fresh start, then that step.
    void RenderAt(int32_t type, int32_t percentage);

    void SeedRandom(uint64_t seed) { random_ = seed | 1; }

private:
    void DrawCurrentAtStart(int32_t p);
    void Blend(const QImage& a, const QImage& b, int32_t p);
    void BlendWithColor(const QImage& picture, int32_t p, bool toColor);
    void CopyRows(int32_t type, int32_t p);
    void RandomPoints(int32_t p);
    void RandomBoxes(int32_t p);
    void RedLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void PanZoom(int32_t p);

    int32_t width_ = 1, height_ = 1;
    int32_t previousCount_ = 0;
    uint64_t random_ = 0x9E3779B97F4A7C15ull;
    TIERegion region_, region2_;
    QImage snapshot_;
};

} // namespace orbipix
