/*
 * Turns a print layout into the arguments of the IO component's drawing, for placing a picture,
 * printing a page and rendering the preview. A picture whose orientation disagrees with the layout
 * is turned first, its sides and its two resolutions swapping together. PrintArgsFor then settles
 * the size mode, the specified size and whole resolutions for the turned picture, and TImagoIO
 * places or draws it. Rectangles, pages and preview share PrintArgsFor, so a sizing rule changed
 * there changes all three. Nothing is kept between calls.
 */
#include "editing/print/printlayout.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QPainter>
#include <QTransform>

#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"

namespace orbipix {

// Buttons run row by row: 6 gives 5 / 3 = 1 and 5 % 3 = 2, the middle row at the right. A number
// outside 1..9 counts as 5, the centre.
void PrintPositionOfButton(int32_t button, int32_t* vertical, int32_t* horizontal) {
    if (button < 1 || button > 9)
        button = 5;
    *vertical = (button - 1) / 3;
    *horizontal = (button - 1) % 3;
}

// With a specified size the box decides and Landscape is ignored: a 6 x 4 box turns a 3000 x 4000
// picture. In the other modes Landscape alone stands for the page's orientation.
bool PrintNeedsRotation(const TPrintLayout& layout, int32_t width, int32_t height) {
    if (!layout.AutoRotate || width == height)
        return false;
    if (layout.SizeMode == TPrintSizeMode::Specified) {
        const double w = layout.SpecifiedWidth, h = layout.SpecifiedHeight;
        return (w > h && width < height) || (w < h && width > height);
    }
    return (layout.Landscape && width < height) || (!layout.Landscape && width > height);
}

// Margins wider than the paper give a side of 0, never a negative one; the corner stays at the
// left and top margins.
QRectF PrintMarginRect(const TPrintLayout& layout, QSizeF paperInches) {
    const double w = std::max(0.0, paperInches.width() - layout.LeftMargin - layout.RightMargin);
    const double h = std::max(0.0, paperInches.height() - layout.TopMargin - layout.BottomMargin);
    return {layout.LeftMargin, layout.TopMargin, w, h};
}

namespace {

// What the IO component's page drawing is given for a w x h picture (already turned) at
// dpiX x dpiY: the size code, the specified size and the resolution, after the window's rules.
struct TPrintArgs {
    // Holds a TPrintSizeMode value as a number; the default 1 is Fit, which the preview passes
    // when it has no picture.
    int32_t Size = 1;
    double SpecWidth = 0, SpecHeight = 0;
    int32_t DpiX = 96, DpiY = 96;
};

// Width, height and both resolutions must already be those of the turned picture; callers swap
// them first.
TPrintArgs PrintArgsFor(const TPrintLayout& layout, int32_t width, int32_t height, double dpiX,
                        double dpiY, QSizeF paperInches) {
    TPrintArgs a;
    // The component keeps whole dots per inch; no resolution counts as the screen's 96.
    a.DpiX = dpiX <= 1 ? 96 : int32_t(std::clamp(std::nearbyint(dpiX), 2.0, 1.0e6));
    // The lower bound of 2 matters just above 1: 1.2 would round to 1, but becomes 2.
    a.DpiY = dpiY <= 1 ? 96 : int32_t(std::clamp(std::nearbyint(dpiY), 2.0, 1.0e6));
    a.Size = int32_t(layout.SizeMode);
    a.SpecWidth = std::max(0.0, layout.SpecifiedWidth);
    a.SpecHeight = std::max(0.0, layout.SpecifiedHeight);
    // Shrinks one side of the box to the picture's aspect. For 3000 x 2000 pixels in 6 x 6 inches,
    // 500 pixels per inch across exceeds 333 down, so the height becomes 2000 / 500 = 4. A side of
    // 0 skips this and avoids the division by zero.
    if (layout.SizeMode == TPrintSizeMode::Specified && layout.PreserveAspectRatio &&
        a.SpecWidth > 0 && a.SpecHeight > 0 && width > 0 && height > 0) {
        if (double(width) / a.SpecWidth >= double(height) / a.SpecHeight)
            a.SpecHeight = height / (width / a.SpecWidth);
        else
            a.SpecWidth = width / (height / a.SpecHeight);
    }
    // One side too large is enough for Fit. On 8.5 x 11 paper with margins of 0.3 the area is 7.9
    // x 10.4 inches: 3000 x 2000 pixels at 300 dpi need 10 inches across and are fitted, while at
    // 600 dpi they need 5 and stay Normal.
    if (layout.SizeMode == TPrintSizeMode::Normal) {
        const QRectF area = PrintMarginRect(layout, paperInches);
        if (double(width) / a.DpiX > area.width() || double(height) / a.DpiY > area.height())
            a.Size = int32_t(TPrintSizeMode::Fit);
    }
    return a;
}

// Margins and paper into the component's placement.
QRectF PlaceWith(const TPrintLayout& layout, const TPrintArgs& a, int32_t width, int32_t height,
                 QSizeF paperInches) {
    // Any equal device resolution: it only gives the aspect of a fitted picture here.
    return TImagoIO::PrintPlacement(
        width, height, a.DpiX, a.DpiY, 96, 96, paperInches.width(), paperInches.height(),
        layout.LeftMargin, layout.TopMargin, layout.RightMargin, layout.BottomMargin,
        std::clamp(layout.VerticalPosition, 0, 2), std::clamp(layout.HorizontalPosition, 0, 2),
        a.Size, a.SpecWidth, a.SpecHeight);
}

} // namespace

QRectF PrintImageRect(const TPrintLayout& layout, int32_t width, int32_t height, double dpiX,
                      double dpiY, QSizeF paperInches) {
    // A picture without pixels gets an empty rectangle at the margin corner and never reaches the
    // placement.
    if (width <= 0 || height <= 0)
        return {PrintMarginRect(layout, paperInches).topLeft(), QSizeF()};
    const TPrintArgs a = PrintArgsFor(layout, width, height, dpiX, dpiY, paperInches);
    return PlaceWith(layout, a, width, height, paperInches);
}

QRectF PrintPictureRect(const TPrintLayout& layout, int32_t width, int32_t height, double dpiX,
                        double dpiY, QSizeF paperInches) {
    // The resolutions swap with the sides to keep the printed inches right: 2000 x 3000 at 300 x
    // 600 dpi is 6.67 x 5 inches, and turned it is 3000 x 2000 at 600 x 300, or 5 x 6.67.
    if (PrintNeedsRotation(layout, width, height))
        return PrintImageRect(layout, height, width, dpiY, dpiX, paperInches);
    return PrintImageRect(layout, width, height, dpiX, dpiY, paperInches);
}

QImage FlattenPrintImage(const QImage& picture) {
    if (picture.isNull())
        return {};
    if (!picture.hasAlphaChannel())
        return picture.convertToFormat(QImage::Format_RGB32);
    QImage flat(picture.size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, so white must be laid down before the picture is blended
    // over it.
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, picture);
    p.end();
    return flat;
}

QImage PreparePrintImage(const QImage& picture, const TPrintLayout& layout) {
    QImage image = FlattenPrintImage(picture);
    if (!image.isNull() && PrintNeedsRotation(layout, image.width(), image.height()))
        image = image.transformed(QTransform().rotate(90));
    return image;
}

void DrawPrintPage(QPainter& painter, int32_t dpi, QSizeF paperInches, const TPrintLayout& layout,
                   const TPrintPicture& picture) {
    if (picture.IsNull() || dpi < 1)
        return;
    // Decided on the unturned sides: once the picture is turned it agrees with the layout, and the
    // same test would answer false.
    const bool turned = PrintNeedsRotation(layout, picture.Image.width(), picture.Image.height());
    TIEBitmap bitmap;
    bitmap.AssignFromVclBitmap(PreparePrintImage(picture.Image, layout));
    const TPrintArgs a =
        PrintArgsFor(layout, bitmap.Width(), bitmap.Height(), turned ? picture.DpiY : picture.DpiX,
                     turned ? picture.DpiX : picture.DpiY, paperInches);
    const std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(&bitmap);
    // The drawing call takes only the printer's dpi, so the picture's own resolution goes in
    // through the parameters.
    io->IOParams().DpiX = a.DpiX;
    io->IOParams().DpiY = a.DpiY;
    // One painter serves all pages of a job, so its state is restored for the next page.
    painter.save();
    io->PrintImageOnCanvas(painter, dpi, dpi, paperInches.width(), paperInches.height(),
                           layout.LeftMargin, layout.TopMargin, layout.RightMargin,
                           layout.BottomMargin, std::clamp(layout.VerticalPosition, 0, 2),
                           std::clamp(layout.HorizontalPosition, 0, 2), a.Size, a.SpecWidth,
                           a.SpecHeight, std::min(layout.Gamma, 100.0), false);
    painter.restore();
}

QImage RenderPrintPreview(const TPrintLayout& layout, const TPrintPicture& shown,
                          QSize originalSize, QSizeF paperInches, int32_t dpi, QSize maxSize,
                          QRect* pictureRect) {
    TIEBitmap bitmap;
    TPrintArgs a;
    if (!shown.IsNull() && !originalSize.isEmpty()) {
        // The turn is decided on the original's size, as a reduced copy can lose its orientation:
        // 1001 x 1000 cut down to 100 x 100 is square and would not turn. The resolutions in shown
        // are read as the original's.
        const bool turned = PrintNeedsRotation(layout, originalSize.width(), originalSize.height());
        const QSize size = turned ? originalSize.transposed() : originalSize;
        a = PrintArgsFor(layout, size.width(), size.height(), turned ? shown.DpiY : shown.DpiX,
                         turned ? shown.DpiX : shown.DpiY, paperInches);
        // The reduced copy has fewer pixels per inch than the original: a picture at its own
        // size is given as the size the original prints at.
        if (a.Size == int32_t(TPrintSizeMode::Normal)) {
            // For an original of 3000 x 2000 at 600 dpi this gives 5 x 3.33 inches; a 300 x 200
            // copy taken at the same dpi would show only half an inch wide.
            a.Size = int32_t(TPrintSizeMode::Specified);
            a.SpecWidth = double(size.width()) / a.DpiX;
            a.SpecHeight = double(size.height()) / a.DpiY;
        }
        QImage prepared = FlattenPrintImage(shown.Image);
        if (PrintNeedsRotation(layout, originalSize.width(), originalSize.height()))
            prepared = prepared.transformed(QTransform().rotate(90));
        bitmap.AssignFromVclBitmap(prepared);
    }
    const std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(&bitmap);
    // The sheet in printer dots: 8.5 x 11 inches at 300 dpi is 2550 x 3300.
    const TIOPrintPage page{int32_t(std::nearbyint(paperInches.width() * dpi)),
                            int32_t(std::nearbyint(paperInches.height() * dpi)), dpi, dpi};
    // A gamma of 0 would leave the picture as it is; the preview shows it as it reads: black.
    const double gamma = layout.Gamma <= 0 ? 0.0001 : std::min(layout.Gamma, 100.0);
    QImage result;
    io->PrintPreview(
        result, maxSize.width(), maxSize.height(), &page, layout.LeftMargin, layout.TopMargin,
        layout.RightMargin, layout.BottomMargin, std::clamp(layout.VerticalPosition, 0, 2),
        std::clamp(layout.HorizontalPosition, 0, 2), a.Size, a.SpecWidth, a.SpecHeight, gamma);
    // Read after PrintPreview, which does the placing; without a picture the caller gets an empty
    // rectangle.
    if (pictureRect)
        *pictureRect = bitmap.IsEmpty() ? QRect() : io->PrintRect();
    return result;
}

} // namespace orbipix
