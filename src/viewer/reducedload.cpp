#include "viewer/reducedload.h"

#include <algorithm>
#include <utility>

namespace orbipix {

int32_t ChooseReducedJpegScale(const TReducedScaleInput& in) {
    int32_t fw = in.FullWidth, fh = in.FullHeight;
    const bool targetLandscape = in.TargetHeight < in.TargetWidth;
    const bool targetPortrait = in.TargetWidth < in.TargetHeight;
    if ((targetLandscape && fw < fh) || (targetPortrait && fh < fw))
        std::swap(fw, fh);
    const bool reduce = in.Allowed && (in.TargetWidth < fw / 2 || in.TargetHeight < fh / 2) &&
                        fw > 20 && fh > 20 && in.ViewWidth > 20 && in.ViewHeight > 20;
    if (!reduce)
        return 1;
    const double qw = fw / 4, qh = fh / 4; // above 20, so never 0
    if (in.FullScreen)
        return std::min(in.TargetWidth / qw, in.TargetHeight / qh) > 1.0 ? 2 : 3;
    if (std::min(in.ViewWidth / qw, in.ViewHeight / qh) > 1.0)
        return 2;
    if (in.MonitorWidth >= fw / 2 && in.MonitorHeight >= fh / 2)
        return 2;
    return 3;
}

} // namespace orbipix
