// The scale of a JPEG's first decode: a JPEG much larger than the view is first decoded at a half
// or a quarter of its size (the codec's scaled decoding), and its full resolution is decoded again
// later in the background and swapped in.
#pragma once

#include <cstdint>

class QByteArray;

namespace orbipix {

struct TReducedScaleInput {
    int32_t FullWidth = 0; // the stored size of the JPEG
    int32_t FullHeight = 0;
    // The box it is shown in: the view, or in full screen (and in a slide show) the larger of
    // the monitor and the view.
    int32_t TargetWidth = 0;
    int32_t TargetHeight = 0;
    int32_t ViewWidth = 0;
    int32_t ViewHeight = 0;
    int32_t MonitorWidth = 0;
    int32_t MonitorHeight = 0;
    bool FullScreen = false; // full screen or a slide show: the target decides the half scale
    // Smoothing on, best fit on opening, and nothing (crop board) holding the real pixels.
    bool Allowed = false;
};

// JPEG_SCALE of the first decode: 1 full, 2 half, 3 quarter. The stored size is turned to the
// target's orientation first (a portrait photo in a landscape view is compared upright). The
// quarter scale is kept only while the quarter-size image still fills the target (and, in a
// window, the half-size one would not fit on the monitor).
int32_t ChooseReducedJpegScale(const TReducedScaleInput& in);

// The same for a JPEG held in memory (an archive member), its stored size read from its header;
// 1 for bytes that hold no JPEG.
int32_t MemberJpegScale(const QByteArray& bytes, TReducedScaleInput in);

} // namespace orbipix
