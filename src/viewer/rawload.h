// Camera RAW files in the viewer: the embedded preview is shown first, reduced like a large JPEG,
// and what the settings ask for replaces it later through the same full-resolution swap (the
// whole preview, or the development at half or full size). Both steps run on the decode workers,
// so the window answers while LibRaw develops.
#pragma once

#include <atomic>
#include <cstdint>

#include <QString>

#include "imaging/codecs/raw/rawfilt.h"
#include "viewer/reducedload.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
class TProgramSettings;

enum class TRawStage : uint8_t {
    None,  // not a camera RAW decode
    First, // the preview, standing in for the final picture when that differs
    Final, // the picture the settings ask for
};

struct TRawRequest {
    TRawStage Stage = TRawStage::None;
    // 0 the embedded preview, 1 the half-size development, 2 the full development.
    int32_t ViewSize = 0;
    TRawDevelop Develop;
    // The box the first picture is shown in; FullWidth and FullHeight are filled on the worker
    // from the preview.
    TReducedScaleInput Target;
};

// The request the settings make for a stage (Target is left to the caller).
TRawRequest RawRequestFromSettings(const TProgramSettings* settings, TRawStage stage);

// The EXIF thumbnail of a camera file that no reader could decode (a stub of its metadata, or
// cut short), as camera RAW marked as read incomplete; false when it carries none.
bool DecodeCameraFileThumbnail(const QString& path, TIEBitmap& bitmap, TIOParamsVals& params);

// Decodes the stage of a camera RAW file on the calling thread. The picture comes out upright
// (EXIF_ORIENTATION 1), FILETYPE camera RAW, JPEG_ORIGINALWIDTH/HEIGHT the final picture's size,
// and JPEG_SCALE 1 when it is the final picture, 3 when the final picture is to replace it.
// False (bitmap 1 x 1) when the file cannot be read or the abort flag was raised.
bool DecodeRawStage(const QString& path, const TRawRequest& request, TIEBitmap& bitmap,
                    TIOParamsVals& params, const std::atomic<bool>& abort);

} // namespace orbipix
