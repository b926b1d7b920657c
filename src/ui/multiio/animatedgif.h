// Pictures written as the frames of an animated GIF that loops for ever.
#pragma once

#include <cstdint>
#include <vector>

#include <QImage>
#include <QString>

namespace orbipix {

class TStream;

struct TAnimationFrame {
    QImage Picture;    // pixels of alpha 0 become transparent
    int32_t Delay = 0; // hundredths of a second
};

// Each frame at the screen's top-left corner, replacing the one before; the screen is as large
// as the largest frame. A frame of at most 256 colours keeps them; others are reduced to 256
// chosen for the frame, dithered. False with `error` set
// when a frame cannot be made.
bool WriteAnimatedGif(TStream& stream, const std::vector<TAnimationFrame>& frames, QString* error);

} // namespace orbipix
