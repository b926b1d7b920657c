/*
 * Turns JPEG and TIFF pixels upright by their EXIF orientation, with the readers' own adjustment
 * switched off beforehand.
 */
#include "viewer/uprightturn.h"

#include "imaging/io/imagoio.h"
#include "imaging/processing/ierotate.h"

namespace orbipix {

void KeepStoredOrientation(TIOParamsVals& params) {
    params.JPEG_EnableAdjustOrientation = false;
    params.TIFF_EnableAdjustOrientation = false;
}

bool TurnUpright(TIEBitmap& bitmap, TIOParamsVals& params) {
    const int32_t o = params.EXIF_Orientation;
    if ((params.FileType != ioJPEG && params.FileType != ioTIFF) || o < 2 || o > 8 ||
        bitmap.Width() <= 0 || bitmap.Height() <= 0)
        return false;
    IEApplyExifOrientation(bitmap, o);
    // With 1 stored, a second call fails the range test and returns false.
    params.SetExifOrientation(1);
    return true;
}

} // namespace orbipix
