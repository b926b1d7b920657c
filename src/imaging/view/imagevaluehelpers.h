// Image helpers shared by the viewer, the drawing board and the tool windows: flattening alpha
// onto a colour, the corner colour made transparent, the sepia colouring of a rectangle, size
// fitting, the shown file's page count, the drop-shadow text form, tagged undo entries, point
// tests and the marker file. User-interface thread; none raises.
#pragma once

#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QPoint>
#include <QString>

#include "common/graphicstypes.h"

namespace orbipix {

class TIEBitmap;
class TImagoView;

struct TShadowRecord {
    int32_t Blur = 4;
    int32_t XOffset = 3;
    int32_t YOffset = 3;
    int32_t Darkness = 80;
};

// Zooms the view to percent keeping the image point at the middle of its client area
// (client width div 2, client height div 2) where it is; nothing without a view.
void ZoomViewAtCenter(TImagoView* view, double percent);

// Pixels with alpha below 255 blended over colour (24-bit images), then the alpha removed.
void FlattenAlphaOntoColor(TIEBitmap& image, TColor colour);
// The bottom-right pixel's colour becomes fully transparent; nothing on an empty image or one
// that already has alpha.
void MakeCornerColorTransparent(TIEBitmap& image);
// Progress receives userData, 0 and the percentage after each row.
using TColorizeProgress = std::function<void(void* userData, int32_t zero, int32_t percent)>;
void ColorizeRect(TIEBitmap& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t hue,
                  int32_t saturation, int32_t brightness, void* userData,
                  const TColorizeProgress& progress);
void CopyPixelsRGB24(TIEBitmap& source, TIEBitmap& target);
QPoint FitSizeKeepAspect(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);
int32_t ViewPageCount(TImagoView& view);

QByteArray ShadowToText(const TShadowRecord& shadow);
TShadowRecord TextToShadow(const QByteArray& text);
QString ExtractTaggedPrefix(const QString& tag, const QString& text);
int32_t FindUndoIndexByTag(TImagoView& view, const QString& tag);

bool IsWithinRadius(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t radius);
bool IsOutsideRadius(QPoint point1, QPoint point2, int32_t radius);
// A 10 x 10 BMP at path (replacing a file there); its content is never read.
bool WriteMarkerFile(const QString& path);

} // namespace orbipix
