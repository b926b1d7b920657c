// Where a picture lands on a printed page: the page area left by the margins, the picture's size
// in that area (its own size at its resolution, fitted, stretched or a given size), its place
// (one of nine), the quarter turn that makes its orientation agree with the page, and the gamma
// curve applied before drawing. The print window's preview and the printed pages both take their
// rectangles from here, so what is previewed is what prints. Pure functions, any thread.
#pragma once

#include <cstdint>

#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace orbipix {

enum class TPrintSizeMode : int32_t { Normal = 0, Fit = 1, Stretch = 2, Specified = 3 };

struct TPrintLayout {
    // 0 top / left, 1 middle / centre, 2 bottom / right.
    int32_t VerticalPosition = 1;
    int32_t HorizontalPosition = 1;
    TPrintSizeMode SizeMode = TPrintSizeMode::Fit;
    // Inches.
    double LeftMargin = 0.3, TopMargin = 0.3, RightMargin = 0.3, BottomMargin = 0.3;
    double SpecifiedWidth = 6, SpecifiedHeight = 4;
    bool PreserveAspectRatio = false;
    // 0..100; 1 and 0 leave the picture as it is.
    double Gamma = 1;
    bool Landscape = true;
    bool AutoRotate = true;
};

// The position button 1..9 (1 top left .. 9 bottom right) as vertical and horizontal places.
void PrintPositionOfButton(int32_t button, int32_t* vertical, int32_t* horizontal);

// True when a w x h picture must be turned a quarter clockwise to agree with the layout's
// orientation (a square picture or a square specified size never turns).
bool PrintNeedsRotation(const TPrintLayout& layout, int32_t width, int32_t height);

// The picture's rectangle in inches from the paper's top-left corner, for a w x h picture (already
// turned) at dpiX x dpiY (1 or less: 96) on a paper of paperInches. Normal size falls back to fit
// when the picture is larger than the area.
QRectF PrintImageRect(const TPrintLayout& layout, int32_t width, int32_t height, double dpiX,
                      double dpiY, QSizeF paperInches);

// The rectangle of a w x h picture before any turn: the turn the layout asks for swaps its sides
// and its resolutions first.
QRectF PrintPictureRect(const TPrintLayout& layout, int32_t width, int32_t height, double dpiX,
                        double dpiY, QSizeF paperInches);

// The area inside the margins, inches from the paper's corner.
QRectF PrintMarginRect(const TPrintLayout& layout, QSizeF paperInches);

// The picture turned when the layout asks, with the gamma curve applied (out = in^(1/gamma) per
// channel; gamma 1, 0 and below change nothing), alpha flattened onto white: what is drawn.
QImage PreparePrintImage(const QImage& picture, const TPrintLayout& layout);

// A picture with its resolution, as a page of a print job holds it.
struct TPrintPicture {
    QImage Image;
    double DpiX = 0, DpiY = 0;
    bool IsNull() const { return Image.isNull(); }
};

// Draws the prepared picture on a painter whose device has dpi dots per inch and whose origin is
// the paper's corner.
void DrawPrintPage(QPainter& painter, double dpi, QSizeF paperInches, const TPrintLayout& layout,
                   const TPrintPicture& picture);

} // namespace orbipix
