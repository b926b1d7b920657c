// How a picture becomes a thumbnail: the reduced copy a thumbnail grid keeps for a cell, and the
// load of a file at the smallest decode that still covers the cell.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include "imaging/container/ieutils.h"

namespace orbipix {

class TImagoIO;

enum TIEStoreType { ietNormal, ietThumb };

struct TIEThumbShape {
    int32_t ThumbWidth = 100;
    int32_t ThumbHeight = 100;
    TIEStoreType StoreType = ietThumb;
    bool EnlargeSmallImages = true;
    TResampleFilter StoreResampleFilter = rfFastLinear;
};

// The copy a grid stores for this image: nullptr when the image is stored as it is (full-size
// grids, a small picture that is not enlarged, or one that already fits the cell exactly); else
// a new 24-bit image (or the image's own format for formats the resampler does not reduce) of
// the image fitted into the cell. The image itself is never changed.
std::unique_ptr<TIEBitmap> IEReduceForStore(TIEBitmap& image, const TIEThumbShape& shape);

struct TIEThumbLoad {
    std::unique_ptr<TIEBitmap> Picture; // reduced to the cell when the shape asks
    int32_t OriginalWidth = 0;          // the size of the picture the thumbnail was made from
    int32_t OriginalHeight = 0;
    bool Ok = false;
    QString Error;
};

// Reads a file for a cell of the shape: a JPEG at the largest reduction of 1/8, 1/4 or 1/2 that
// still covers the cell, or from its embedded preview for cells up to 200 x 150; the stored
// orientation is kept. Safe on any thread.
TIEThumbLoad IELoadThumbnail(const QString& path, const TIEThumbShape& shape);
// The same for a picture that `read` loads into the IO object given (set up for the cell); with
// `upright` the stored orientation is applied.
TIEThumbLoad IELoadThumbnailWith(const TIEThumbShape& shape, bool upright,
                                 const std::function<void(TImagoIO&)>& read);

// The picture of a cell whose image cannot be read: white with a blue "?" over a grey shadow
// 3 pixels down and right.
std::unique_ptr<TIEBitmap> IEWrongImagePicture(int32_t width, int32_t height);

} // namespace orbipix
