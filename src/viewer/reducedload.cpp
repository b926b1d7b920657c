/*
 * Chooses the fraction of its size at which a JPEG is decoded first, from sizes alone.
 * MemberJpegScale reads the stored size from the header of bytes in memory and hands it to
 * ChooseReducedJpegScale; the RAW loader calls that one directly with the size of an embedded
 * preview. No state is kept between calls.
 */
#include "viewer/reducedload.h"

#include <algorithm>
#include <utility>

#include <QByteArray>

#include "imaging/container/iestreams.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/imagoio.h"

namespace orbipix {

int32_t ChooseReducedJpegScale(const TReducedScaleInput& in) {
    int32_t fw = in.FullWidth, fh = in.FullHeight;
    const bool targetLandscape = in.TargetHeight < in.TargetWidth;
    const bool targetPortrait = in.TargetWidth < in.TargetHeight;
    if ((targetLandscape && fw < fh) || (targetPortrait && fh < fw))
        std::swap(fw, fh);
    // In a 1200 x 800 window a 6000 x 4000 picture is reduced, as 1200 is below 3000. Its quarter,
    // 1500 x 1000, fills the view, so a 1920 x 1080 monitor gives 3, while 3840 x 2160 holds the
    // half size and gives 2.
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

int32_t MemberJpegScale(const QByteArray& bytes, TReducedScaleInput in) {
    try {
        TIEMemStream stream(bytes.constData(), bytes.size());
        if (DetectStreamFormat(stream) != ioJPEG)
            return 1;
        stream.SetPosition(0);
        auto probe = TImagoIO::CreateForBitmap(nullptr);
        probe->IOParams().SkipMetadata = true;
        probe->ParamsFromStreamFormat(stream, ioJPEG);
        in.FullWidth = probe->IOParams().JPEG_OriginalWidth;
        in.FullHeight = probe->IOParams().JPEG_OriginalHeight;
        return in.FullWidth > 0 && in.FullHeight > 0 ? ChooseReducedJpegScale(in) : 1;
    } catch (...) {
        // A member that cannot be probed is decoded at full size, which is always right.
        return 1;
    }
}

} // namespace orbipix
