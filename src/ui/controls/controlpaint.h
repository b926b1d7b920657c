// Pixel-exact drawing helpers shared by the own controls: the usual system colours their looks
// are given in, colour mixes, one-pixel lines that stop before their end point (as the looks are
// specified), gradients and the flat button faces of the gray and dark themes.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <QColor>
#include <QPoint>
#include <QRect>

class QPainter;

namespace orbipix {

// The classic system colours (their default values), fixed so the looks never depend on the
// desktop's palette.
inline QColor clBtnFace() {
    return QColor(240, 240, 240);
}
inline QColor clBtnShadow() {
    return QColor(160, 160, 160);
}
inline QColor clBtnHighlight() {
    return QColor(255, 255, 255);
}
inline QColor clGray() {
    return QColor(128, 128, 128);
}
inline QColor clWindowFrame() {
    return QColor(100, 100, 100);
}
inline QColor clWindowText() {
    return QColor(0, 0, 0);
}

// A p/q mix of a and b: per channel (a x p + b x q + 50) div 100.
QColor MixColors(const QColor& a, const QColor& b, int32_t p, int32_t q);

// A weighted mix, weight 0..255 for the first colour: per channel
// (weight x first + (255 - weight) x second) div 256.
QColor BlendColors(const QColor& first, const QColor& second, int32_t weight);

// One pixel.
void PutPixel(QPainter& painter, int32_t x, int32_t y, const QColor& colour);
// Lines through the points, each from its first point up to, not including, its second;
// horizontal, vertical or diagonal at 45 degrees.
void PolyLine(QPainter& painter, std::initializer_list<QPoint> points, const QColor& colour);
// Filled rectangle (x1, y1)-(x2, y2) covering x1..x2 - 1 and y1..y2 - 1.
void FillBox(QPainter& painter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
             const QColor& colour);
// Rows top to bottom: row i of n (1..n) is top + (bottom - top) x i div n per channel.
void FillVerticalGradient(QPainter& painter, const QRect& r, const QColor& top,
                          const QColor& bottom);
// A 1-pixel outline with each corner cut by a short diagonal, the pixels beside each diagonal
// in a 60/40 mix of base/frame.
void DrawCornerCutFrame(QPainter& painter, const QRect& r, const QColor& frame, const QColor& base);
// A 3-D frame of the given width: per ring top and left in the first colour, bottom and right
// in the second; r shrinks by one pixel per ring.
void Frame3D(QPainter& painter, QRect& r, const QColor& topLeft, const QColor& bottomRight,
             int32_t width);

// The flat faces of the skinned push buttons: a 1-pixel border around a solid fill.
enum TFaceState : int32_t { fsDisabled, fsPressed, fsHot, fsDefault, fsNormal };
struct TFaceColors {
    QColor Border;
    QColor Fill;
};
// darkSkin 1 (gray) or 2 (dark); grayNormalBorder is the normal border of the gray look, which
// differs between the plain and the picture buttons.
TFaceColors FlatFaceColors(TFaceState state, int32_t darkSkin, const QColor& grayNormalBorder);
void DrawFlatFace(QPainter& painter, const QRect& r, const TFaceColors& colours);

} // namespace orbipix
