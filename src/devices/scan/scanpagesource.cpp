/*
 * Runs one scan through the SANE layer and hands each page, with its resolution and pixel layout,
 * to the caller's function. Progress and the abort flag pass through the caller's progress record,
 * and the outcome stays in last_ for LastResult until the next acquisition.
 */
#include "devices/scan/scanpagesource.h"

#include <cmath>

#include "imaging/container/ieutils.h"

namespace orbipix {

bool TSanePageSource::Acquire(
    int api, TIETWainParams& params, TIOProgressRecord& progress,
    const std::function<void(TIEBitmap& page, TIOParamsVals& pageParams)>& page) {
    if (api != 0 && api != 1) {
        last_ = {};
        last_.End = TSaneEnd::Failed;
        last_.Error = QStringLiteral("Unknown acquisition interface %1").arg(api);
        return false;
    }
    if (api == 1) {
        // The device's own set-up decides: what it reports now is what the scan asks of it.
        if (!params.ReadCapabilities()) {
            // Cleared first, so that no page count or message of an earlier scan stays beside this
            // failure.
            last_ = {};
            last_.End = TSaneEnd::Failed;
            return false;
        }
    }
    last_ = acquisition_.Acquire(
        params,
        [&](TIEBitmap& bitmap, double dpi) {
            TIOParamsVals pageParams;
            // A resolution of 0 or below is passed on as 0; 299.6 becomes 300.
            const int32_t resolution = dpi > 0 ? int32_t(std::lround(dpi)) : 0;
            pageParams.DpiX = resolution;
            pageParams.DpiY = resolution;
            pageParams.Width = bitmap.Width();
            pageParams.Height = bitmap.Height();
            pageParams.BitsPerSample = bitmap.PixelFormat() == ie1g ? 1 : 8;
            pageParams.SamplesPerPixel = bitmap.PixelFormat() == ie1g ? 1 : 3;
            page(bitmap, pageParams);
            // The abort flag is read after the handover, so a stop requested meanwhile still
            // delivers this page.
            return !progress.Aborted();
        },
        [&](int percent) {
            if (progress.fOnProgress)
                progress.fOnProgress(progress.Sender, percent);
            return !progress.Aborted();
        });
    switch (last_.End) {
    case TSaneEnd::Done:
    // An empty feeder is a normal end, even with no page read.
    case TSaneEnd::NoDocs:
        return true;
    case TSaneEnd::Cancelled:
    case TSaneEnd::Jammed:
        // Pages read before the stop are kept, and count as an acquisition.
        return last_.Pages > 0;
    default:
        return false;
    }
}

} // namespace orbipix
