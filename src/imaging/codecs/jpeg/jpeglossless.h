// Lossless JPEG transforms: turns, flips and crops done on the quantised DCT blocks, so that the
// picture is never decoded and coded again and loses nothing. A block moves to its new place and
// its coefficients are transposed and sign-flipped as the turn requires; the quantisation tables
// and sampling factors are transposed with them. Every marker segment of the source (EXIF, ICC,
// JFIF, comments, ...) is written back unchanged and in its order; fixing the EXIF values that
// the turn made wrong is the caller's task (imaging/io/jpeglosslessfile.h).
//
// Partial blocks at an edge that a turn or flip would move to the opposite side cannot be placed
// losslessly; they are trimmed away (at most one MCU less than 16 pixels), or with
// TJpegEdge::Perfect the transform refuses such a file instead.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

namespace orbipix {

// The numbers are the transform codes the viewer's commands choose (0 to 5 and 7); transpose
// and transverse are additions of the developers' tool.
enum class TJpegTransform : int32_t {
    None = 0,
    Rotate90 = 1, // clockwise
    Rotate180 = 2,
    Rotate270 = 3, // a quarter counter-clockwise
    FlipHorizontal = 4,
    FlipVertical = 5,
    Crop = 7,
    Transpose = 8,
    Transverse = 9,
};

enum class TJpegEdge { Trim, Perfect };

// The crop rectangle in the stored picture's pixels. Its left and top move down to the MCU grid
// and the width and height grow by as much; a rectangle running past the picture is cut at its
// edge, one outside it is refused.
struct TJpegCrop {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

struct TJpegTransformOutput {
    QByteArray Data;
    int32_t Width = 0, Height = 0;
};

// The transform that shows a picture stored with EXIF orientation 1 to 8 upright (None for any
// other value).
TJpegTransform ExifOrientationTransform(int32_t orientation);
// `first` followed by `then`, as one transform (turns and flips only; None for a crop).
TJpegTransform ComposeJpegTransforms(TJpegTransform first, TJpegTransform then);

// The code's transform, or false for a code that names none.
bool JpegTransformFromCode(int32_t code, TJpegTransform& transform);

// Transforms the JPEG file held in `jpeg`. False with a readable reason in `error` on a file the
// codec refuses, on a crop outside the picture, on a picture too large for its file size, and
// with TJpegEdge::Perfect on a picture whose partial edge blocks would have to move.
bool JpegTransformMemory(const QByteArray& jpeg, TJpegTransform transform, const TJpegCrop& crop,
                         TJpegEdge edge, TJpegTransformOutput& output, QString& error);

} // namespace orbipix
