// The print window's page layout: the quarter turn that makes a picture's orientation agree with
// the page, the specified size kept to the picture's aspect, and normal size falling back to fit
// when the picture is larger than the page area. The placement, shrinking and gamma curve are the
// IO component's (TImagoIO's printing), which both the preview and the printed pages go through,
// so what is previewed is what prints. Any thread.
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

// The picture with its alpha flattened onto white, in 32 bits.
QImage FlattenPrintImage(const QImage& picture);
// The picture flattened and turned when the layout asks: what the IO component is given to draw.
QImage PreparePrintImage(const QImage& picture, const TPrintLayout& layout);

// A picture with its resolution, as a page of a print job holds it.
struct TPrintPicture {
    QImage Image;
    double DpiX = 0, DpiY = 0;
    bool IsNull() const { return Image.isNull(); }
};

// Draws the picture on a painter whose device has dpi dots per inch and whose origin is the
// paper's corner, shrunk by the IO component's print filter (gamma 0 and below: no curve).
void DrawPrintPage(QPainter& painter, int32_t dpi, QSizeF paperInches, const TPrintLayout& layout,
                   const TPrintPicture& picture);

// The page preview within maxSize as the IO component draws it for a printer of dpi dots per
// inch: white paper, the picture (a reduced copy `shown` of an originalSize picture, placed as
// the original prints) and the dashed margin frame. gamma 0 previews as nearly black. The
// picture's rectangle in the miniature goes to pictureRect when given.
QImage RenderPrintPreview(const TPrintLayout& layout, const TPrintPicture& shown,
                          QSize originalSize, QSizeF paperInches, int32_t dpi, QSize maxSize,
                          QRect* pictureRect = nullptr);

} // namespace orbipix
