// The background styles and the wallpaper behind pictures: the image view paints them behind its
// picture, the thumbnail grid behind its cells and inside each cell.
#pragma once

#include <cstdint>

#include <QRect>

#include "imaging/container/ieutils.h"
#include "imaging/view/imagoview.h" // TIEBackgroundStyle, TIEWallPaperStyle

class QImage;
class QPainter;

namespace orbipix {

struct TIEBackgroundPaint {
    TIEBackgroundStyle Style = iebsSolid;
    TColor Background = 0;
    int32_t ChessboardSize = 8;
    Qt::BrushStyle ChessboardBrush = Qt::SolidPattern;
    TColor GradientEndColor = 0x00FF0000; // clBlue
};

// Fills the pixels of a 24-bit image inside clip with one colour.
void IEFillRect24(QImage& target, const QRect& clip, const TRGB& colour);

// Paints `area` of a 24-bit image in the style, only inside clip; the patterns and the gradient
// start at the area's top-left corner. imageRect: where the picture lies, for the styles that
// frame it (empty: none).
void IEDrawBackground(QImage& target, const QRect& area, const QRect& clip, const QRect& imageRect,
                      const TIEBackgroundPaint& paint);

// The wallpaper over `area`: at its top-left corner, stretched over it, or tiled from the corner.
void IEDrawWallPaper(QPainter& painter, const QImage& wallPaper, TIEWallPaperStyle style,
                     const QRect& area);

} // namespace orbipix
