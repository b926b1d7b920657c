// A JPEG file turned, flipped or cropped without re-encoding and written back: the transform
// of jpeglossless.h, then the EXIF values the transform made wrong rewritten in place
// (orientation back to 1 after a turn or flip, the stored size, the thumbnail turned with the
// picture, the resolution after a crop with print sizes). The target is replaced only once the
// whole new file is written, so any failure leaves the old file as it was.
#pragma once

#include <cstdint>

#include <QRect>
#include <QString>

#include "imaging/codecs/jpeg/jpeglossless.h"

namespace orbipix {

struct TLosslessFileRequest {
    QString Source, Target; // may be the same file
    TJpegTransform Transform = TJpegTransform::None;
    TJpegCrop Crop;             // for TJpegTransform::Crop
    int32_t DpiX = 0, DpiY = 0; // for a crop: written when both are positive
};

struct TLosslessFileResult {
    int32_t Width = 0, Height = 0; // of the picture written
    QString Error;                 // why nothing was written
};

// True when the target was written; otherwise false with the reason. A target that cannot be
// written is tried once more after two seconds.
bool LosslessJpegTransformFile(const TLosslessFileRequest& request,
                               TLosslessFileResult* result = nullptr);

// The transform code of a turn by `turn` quarter turns clockwise (1, 2 or 3) of a picture shown
// through EXIF orientation `orientation`, so that the stored pixels end up turned that way
// relative to how they were shown.
TJpegTransform TransformForShownTurn(int32_t orientation, int32_t turn);

// Turns the JPEG file in place by `turn` quarter turns clockwise as it is shown (through its
// EXIF orientation); false, the file unchanged, when it is no JPEG or cannot be rewritten.
bool RotateJpegForOrientation(const QString& path, int32_t turn);

// A crop rectangle (inclusive) given on the picture as shown, of width x height, mapped onto the
// stored picture of EXIF orientation `orientation`, then moved onto the 16-pixel block grid
// keeping its size where it fits (else moved down to the grid and cut at the edge).
QRect MapCropRectToStoredOrientation(const QRect& rect, int32_t width, int32_t height,
                                     int32_t orientation);

} // namespace orbipix
