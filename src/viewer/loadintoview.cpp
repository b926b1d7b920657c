#include "viewer/loadintoview.h"

#include <atomic>

#include "common/programsettings.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/resamplebitmap.h"
#include "imaging/view/imagoview.h"
#include "viewer/rawload.h"
#include "viewer/uprightturn.h"

namespace orbipix {

namespace {

bool IsRawFile(const QString& path) {
    try {
        return FindFileFormat(path) == ioRAW;
    } catch (...) {
        // A file that cannot be probed is not taken as RAW; its load tells if it fails.
        return false;
    }
}

// A camera RAW file by the request; the view's parameters say camera RAW and upright.
void DecodeRaw(const QString& path, TImagoView& view, const TRawRequest& request) {
    TIOParamsVals& p = view.GetIO()->IOParams();
    const std::atomic<bool> never{false};
    if (!DecodeRawStage(path, request, *view.IEBitmap(), p, never))
        view.ClearImage();
    p.FileName = path;
}

// The decode every other format takes: turned upright when the settings say so, alpha kept only
// where the format means it.
void GeneralDecode(const QString& path, TImagoView& view, const TProgramSettings* settings) {
    TImagoIO& io = *view.GetIO();
    TIOParamsVals& p = io.IOParams();
    KeepStoredOrientation(p);
    io.LoadFromFile(path);
    TIEBitmap& bitmap = *view.IEBitmap();
    if (!settings || settings->AutoOrientation())
        TurnUpright(bitmap, p);
    if (p.BitsPerSample == 1 || !bitmap.HasAlphaChannel())
        return;
    if (p.FileType == ioGIF || p.FileType == ioPNG || p.FileType == ioTIFF)
        return;
    if (p.FileType == ioBMP || p.FileType == ioTGA)
        bitmap.RemoveAlphaChannel();
    else
        IEFlattenAlphaOnColor(bitmap, 0xFFFFFF, 0);
}

} // namespace

TLoadFileIntoViewProc& LoadFileIntoViewSlot() {
    static TLoadFileIntoViewProc slot;
    return slot;
}

void LoadFileIntoView(const QString& path, TImagoView& view, int32_t maxWidth, int32_t maxHeight,
                      const TProgramSettings* settings) {
    try {
        view.ClearImage();
        TIOParamsVals& p = view.GetIO()->IOParams();
        p.ResetToDefaults();
        p.SetImageIndex(0);
        // The JPEG reader picks the largest reduction that still covers the box.
        p.JPEG_Scale = 0;
        p.JPEG_DCTMethod = 1;
        p.Width = maxWidth;
        p.Height = maxHeight;
        if (IsRawFile(path)) {
            TRawRequest request = RawRequestFromSettings(settings, TRawStage::First);
            // The preview is the picture here; without one, the half-size development.
            request.ViewSize = 0;
            request.Target.TargetWidth = request.Target.ViewWidth = maxWidth;
            request.Target.TargetHeight = request.Target.ViewHeight = maxHeight;
            request.Target.MonitorWidth = maxWidth;
            request.Target.MonitorHeight = maxHeight;
            request.Target.Allowed = true;
            DecodeRaw(path, view, request);
        } else {
            GeneralDecode(path, view, settings);
        }
        TIEBitmap& bitmap = *view.IEBitmap();
        const int32_t w = bitmap.Width(), h = bitmap.Height();
        if (w > 0 && h > 0 && maxWidth > 0 && maxHeight > 0 && (w > maxWidth || h > maxHeight)) {
            int32_t fw = w, fh = h;
            IEFitSizeKeepAspect(fw, fh, maxWidth, maxHeight);
            const TResampleFilter filter = int64_t(w) * h > 479999 ? rfFastLinear : rfLanczos3;
            TIEBitmap scaled(fw, fh, bitmap.PixelFormat());
            ResampleBitmap(&bitmap, &scaled, filter);
            scaled.MoveDataTo(bitmap);
        }
        view.Update();
    } catch (...) {
        // The caller finds an empty or partial picture.
    }
}

void LoadFileIntoViewPage(const QString& path, TImagoView& view, int32_t page,
                          const TProgramSettings* settings) {
    try {
        view.ClearImage();
        TIOParamsVals& p = view.GetIO()->IOParams();
        p.ResetToDefaults();
        if (page > 0)
            p.SetImageIndex(page - 1);
        if (IsRawFile(path))
            DecodeRaw(path, view, RawRequestFromSettings(settings, TRawStage::Final));
        else
            GeneralDecode(path, view, settings);
        view.Update();
    } catch (...) {
        // The view was cleared first, so it shows nothing rather than a stale page; the caller sees
        // the empty view.
    }
}

} // namespace orbipix
