// In-place rewrites of a JPEG file's EXIF values held in memory that the EXIF reader's own
// rewrites (dexif.h) do not make, for the lossless transforms: the picture size on its own, the
// embedded thumbnail, the JFIF density. Only values that are stored
// already are changed; the block keeps its layout, and every offset and length is checked
// against it, so a damaged block is left as it is.
#pragma once

#include <cstdint>
#include <functional>

#include <QByteArray>

namespace orbipix {

// The orientation stored in the EXIF block of the JPEG file starting in `jpeg` (its first
// segments suffice); 0 when there is none.
uint16_t ExifOrientationOfJpeg(const QByteArray& jpeg);

// Each returns true when the value was found and rewritten.
// The main directory's ImageWidth/ImageLength and the EXIF directory's PixelXDimension/
// PixelYDimension, those that are stored.
bool SetExifImageSizeInJpeg(QByteArray& jpeg, uint32_t width, uint32_t height);
// The JFIF header's density fields (units 1, 16-bit big-endian densities) when the file starts
// with a JFIF segment.
bool SetJfifDensityInJpeg(QByteArray& jpeg, uint16_t dpiX, uint16_t dpiY);

// Replaces the JPEG thumbnail of the EXIF block by what `transform` makes of it: in place when
// the new one is not longer (the rest zero-filled), else by growing the block when the thumbnail
// ends it. False, the file unchanged, when there is no thumbnail, the transform fails or the
// new one does not fit.
bool TransformExifThumbnailInJpeg(
    QByteArray& jpeg, const std::function<bool(const QByteArray&, QByteArray&)>& transform);

} // namespace orbipix
