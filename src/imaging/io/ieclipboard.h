// The image clipboard: copying an image or a selection as a device-independent bitmap, with a
// PNG copy when the image is partly transparent, and pasting an image that this or another
// program put there. On Linux the bitmap travels as a BMP file ("image/bmp"), the PNG under
// both "PNG" and "image/png"; a plain image is offered too, so that a program asking for
// another image type gets one. Call on the user-interface thread only, with a QGuiApplication.
// It lives with the IO component because the PNG copy is written by it.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "imaging/container/iedefs.h"

class QMimeData;

namespace orbipix {

class TIEBitmap;
class TIEMask;

inline const QString kClipboardDibFormat = QStringLiteral("image/bmp");
inline const QString kClipboardPngFormat = QStringLiteral("PNG");
inline const QString kClipboardPngMimeFormat = QStringLiteral("image/png");

// The PNG file of the bitmap (with its alpha channel) as the clipboard carries it: compression
// level 3; empty when its 24-bit rows would exceed 300,000,000 bytes or the write fails.
QByteArray ClipboardPngData(TIEBitmap& bitmap);

// Adds the PNG of the bitmap to the data; false when it is too large or cannot be written.
bool CopyPngToClipboard(TIEBitmap& bitmap, QMimeData& data);

// What CopyToClipboard puts on the clipboard: the bitmap (x2, y2 exclusive; 0 for the whole
// width or height) and, when pngSource is wider and higher than one pixel and partly
// transparent, the PNG of pngSource.
QMimeData* ImageMimeData(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         TIEBitmap* pngSource);

// The whole image replaces the clipboard's content. False when there is no clipboard or the
// image cannot be encoded; the clipboard is then left as it was.
bool CopyToClipboard(TIEBitmap& bitmap, TIEBitmap* pngSource = nullptr);
// The selection's bounding box; under a non-empty mask the unselected pixels show fillColour.
// Without a selection (an empty, zero-sized mask) the whole image.
bool SelCopyToClipboard(TIEBitmap& bitmap, const TIEMask& mask, TRGB fillColour,
                        TIEBitmap* pngSource = nullptr);

// Reads the clipboard's image into the bitmap, preferring PNG (which keeps transparency), then
// the BMP, then any image the clipboard can give. False when it holds none that can be read;
// the bitmap is then unchanged.
bool PasteFromClipboard(TIEBitmap& bitmap);
bool ImageFromMimeData(const QMimeData& data, TIEBitmap& bitmap);

} // namespace orbipix
