// Printing through the component: the target placed on a page, drawn on a printer or a page
// miniature.
#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "platform/print/printer.h"

namespace orbipix {

namespace {

// Images from this many pixels up are shrunk with the fast filter: the kernel filter's cost would
// be out of proportion to what a printer shows.
constexpr int64_t kLanczosPixelLimit = 30000000;

// A device coordinate from inches; lengths beyond any page are held where int32 arithmetic stays
// sound.
int32_t DevicePixels(double inches, int32_t dpi) {
    const double v = std::nearbyint(inches * dpi);
    // A NaN would pass through clamp unchanged, and converting it to an integer is undefined, so
    // values that are not finite become 0 first. With both held to 100 million, a position plus a
    // length still fits in int32.
    return int32_t(std::isfinite(v) ? std::clamp(v, -1.0e8, 1.0e8) : 0.0);
}

// out = 255 * (in / 255)^(1 / gamma) on every sample of a 24-bit image.
void ApplyPrintGamma(TIEBitmap& image, double gamma) {
    // The curve is worked out once per possible sample value instead of once per pixel. With gamma
    // 2, an input of 64 gives 255 * sqrt(64 / 255) = 127.7, stored as 128. Gamma must be above 0;
    // PrintImageAt filters out zero and negative values before it calls.
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] =
            uint8_t(std::clamp(std::nearbyint(255 * std::pow(i / 255.0, 1 / gamma)), 0.0, 255.0));
    for (int32_t r = 0; r < image.Height(); ++r) {
        uint8_t* row = image.Scanline(r);
        // Three samples per pixel, which leaves any padding at the end of the row alone.
        for (int32_t i = 0; i < image.Width() * 3; ++i)
            row[i] = table[row[i]];
    }
}

} // namespace

// Picks the filter for one draw. The setting only switches filtering on or off: any value but
// rfNone leads to the same choice by size. Only the widths decide whether the image is being
// shrunk, and an enlarged or same-size image is drawn unfiltered.
TResampleFilter TImagoIO::PrintFilter(TResampleFilter setting, int32_t imageWidth,
                                      int32_t imageHeight, int32_t drawWidth, bool noFilter) {
    if (setting == rfNone || imageWidth <= 0 || double(drawWidth) / imageWidth >= 1)
        return rfNone;
    // The product is taken in 64 bits because large images would overflow int32. 6000 x 5000
    // pixels is exactly the limit and gets the fast filter; 6000 x 4999 still gets Lanczos.
    if (noFilter || int64_t(imageWidth) * std::max(imageHeight, 0) >= kLanczosPixelLimit)
        return rfFastLinear;
    return rfLanczos3;
}

// Works purely in inches and touches no component state; PrintImageAt turns the result into device
// pixels. A bad resolution, an empty image or an unknown size code leaves width and height at 0,
// which PrintImageAt then declines to draw. The result is not clipped to the margins.
QRectF TImagoIO::PrintPlacement(int32_t imageWidth, int32_t imageHeight, double imageDpiX,
                                double imageDpiY, int32_t dpiX, int32_t dpiY, double pageWidth,
                                double pageHeight, double marginLeft, double marginTop,
                                double marginRight, double marginBottom, int32_t verticalPosition,
                                int32_t horizontalPosition, int32_t size, double specWidth,
                                double specHeight) {
    const double areaWidth = pageWidth - (marginLeft + marginRight);
    const double areaHeight = pageHeight - (marginTop + marginBottom);
    double width = 0, height = 0;
    if (dpiX >= 1 && dpiY >= 1 && imageWidth > 0 && imageHeight > 0) {
        switch (size) {
        case 0:
            // Natural size: 3000 pixels at 300 dpi make 10 inches. An image resolution of 1 or
            // less counts as unset, and one image pixel then becomes one device dot.
            width = imageWidth / (imageDpiX > 1 ? imageDpiX : dpiX);
            height = imageHeight / (imageDpiY > 1 ? imageDpiY : dpiY);
            break;
        case 1: {
            // The largest size that fits the area with its proportions kept. 600 x 300 pixels at
            // 300 dpi are 2 x 1 inches; in an area of 8 x 10 the factor is min(4, 10) = 4, giving
            // 8 x 4.
            const double g = double(imageWidth) / dpiX, f = double(imageHeight) / dpiY;
            const double k = std::min(areaWidth / g, areaHeight / f);
            width = g * k;
            height = f * k;
            break;
        }
        case 2:
            width = areaWidth;
            height = areaHeight;
            break;
        case 3:
            width = specWidth;
            height = specHeight;
            break;
        default:
            break;
        }
    }
    // Shared by both axes: 0 is the near margin, 1 the centre, 2 the far margin. With a margin of
    // 1, an area of 10 and a length of 4, centring gives 1 + 6 / 2 = 4. Any other code gives the
    // page edge itself, without the margin.
    const auto place = [](int32_t code, double margin, double area, double length) {
        switch (code) {
        case 0:
            return margin;
        case 1:
            return margin + (area - length) / 2;
        case 2:
            return margin + area - length;
        default:
            return 0.0;
        }
    };
    return {place(horizontalPosition, marginLeft, areaWidth, width),
            place(verticalPosition, marginTop, areaHeight, height), width, height};
}

void TImagoIO::PrintImageAt(QPainter& canvas, int32_t dpiX, int32_t dpiY, double x, double y,
                            double width, double height, double gamma, bool noFilter) {
    if (IsIOThreadBusy())
        WaitForIOThread(false);
    if (!PrepareTarget())
        return;
    TIEBitmap& image = *target_;
    const int32_t px = DevicePixels(x, dpiX), py = DevicePixels(y, dpiY);
    const int32_t pw = DevicePixels(width, dpiX), ph = DevicePixels(height, dpiY);
    // Recorded before the checks below, so the rectangle and scale describe the placement even
    // when it is too small to draw. The scale comes from the longer side of the image; a square
    // one uses its height.
    printRect_ = QRect(px, py, pw, ph);
    if (image.Width() > image.Height() && image.Width() > 0)
        printScale_ = double(pw) / image.Width();
    else if (image.Height() > 0)
        printScale_ = double(ph) / image.Height();
    else
        printScale_ = 1.0;
    if (image.IsEmpty() || pw < 1 || ph < 1)
        return;
    const TResampleFilter filter =
        PrintFilter(PrintResamplingFilter, image.Width(), image.Height(), pw, noFilter);
    // A gamma of zero or less means no correction, which also keeps 1 / gamma out of trouble in
    // ApplyPrintGamma.
    const bool unitGamma = gamma == 1.0 || gamma <= 0;
    const bool usable = image.PixelFormat() == ie24RGB || image.PixelFormat() == ie1g;
    if (filter != rfNone && usable) {
        image.StretchDrawToCanvas(canvas, px, py, pw, ph, filter, gamma);
        return;
    }
    // Plain drawing takes the image in whatever pixel format it has, so no copy is needed.
    if (filter == rfNone && unitGamma) {
        image.StretchDrawToCanvas(canvas, px, py, pw, ph, rfNone, 1.0);
        return;
    }
    // The 24-bit copy the filters and the gamma curve need. Unfiltered, the curve goes on the
    // image's own pixels: drawn nearest-neighbour that gives the same page as correcting the
    // enlarged picture, without an enlarged copy at printer resolution.
    TIEBitmap copy;
    copy.Assign(&image);
    copy.ConvertToPixelFormat(ie24RGB);
    if (filter == rfNone) {
        ApplyPrintGamma(copy, gamma);
        copy.StretchDrawToCanvas(canvas, px, py, pw, ph, rfNone, 1.0);
    } else {
        copy.StretchDrawToCanvas(canvas, px, py, pw, ph, filter, gamma);
    }
}

void TImagoIO::PrintImageOnCanvas(QPainter& canvas, int32_t dpiX, int32_t dpiY, double pageWidth,
                                  double pageHeight, double marginLeft, double marginTop,
                                  double marginRight, double marginBottom, int32_t verticalPosition,
                                  int32_t horizontalPosition, int32_t size, double specWidth,
                                  double specHeight, double gamma, bool noFilter) {
    // PrintImageAt waits and prepares again, but the size and resolution of the target are already
    // read here.
    if (IsIOThreadBusy())
        WaitForIOThread(false);
    if (!PrepareTarget())
        return;
    // An attached view's resolution takes precedence over the one in the parameters.
    const double imageDpiX = view_ ? view_->DpiX() : params_->DpiX;
    const double imageDpiY = view_ ? view_->DpiY() : params_->DpiY;
    const QRectF at =
        PrintPlacement(target_->Width(), target_->Height(), imageDpiX, imageDpiY, dpiX, dpiY,
                       pageWidth, pageHeight, marginLeft, marginTop, marginRight, marginBottom,
                       verticalPosition, horizontalPosition, size, specWidth, specHeight);
    PrintImageAt(canvas, dpiX, dpiY, at.x(), at.y(), at.width(), at.height(), gamma, noFilter);
}

void TImagoIO::PrintImage(QPainter* canvas, double marginLeft, double marginTop, double marginRight,
                          double marginBottom, int32_t verticalPosition, int32_t horizontalPosition,
                          int32_t size, double specWidth, double specHeight, double gamma) {
    // Cleared first, so that a return before any drawing does not leave the placement of an
    // earlier print.
    printRect_ = QRect();
    printScale_ = 1.0;
    std::unique_ptr<TPrinter> printer;
    // Declared after the printer so that it is destroyed first: a painter must be finished before
    // its device goes away, also on the early returns below.
    QPainter own;
    if (!canvas) {
        printer = std::make_unique<TPrinter>();
        if (!printer->Device() || !own.begin(printer->Device())) {
            abort_ = true;
            SetError(printer->IsValid() ? QStringLiteral("The printer could not start the job.")
                                        : printer->Problem());
            return;
        }
        canvas = &own;
    }
    QPaintDevice* device = canvas->device();
    if (!device)
        return;
    const int32_t dpiX = device->logicalDpiX(), dpiY = device->logicalDpiY();
    if (dpiX < 1 || dpiY < 1)
        return;
    PrintImageOnCanvas(*canvas, dpiX, dpiY, double(device->width()) / dpiX,
                       double(device->height()) / dpiY, marginLeft, marginTop, marginRight,
                       marginBottom, verticalPosition, horizontalPosition, size, specWidth,
                       specHeight, gamma, false);
    // Only a painter begun here is ended; the caller's canvas stays active for further drawing.
    if (own.isActive())
        own.end();
}

TIOPrintPage TImagoIO::DefaultPrintPage() {
    TPrinter printer;
    // Without a usable default printer the page is empty, and PrintPreview then hands back its
    // single white pixel.
    if (!printer.IsValid() || TPrinter::DefaultPrinterName().isEmpty())
        return {};
    const int32_t dpi = printer.Resolution();
    const QRect page = printer.PageLayout().paintRectPixels(dpi);
    return {page.width(), page.height(), dpi, dpi};
}

void TImagoIO::PrintPreview(QImage& bitmap, int32_t maxWidth, int32_t maxHeight,
                            const TIOPrintPage* printer, double marginLeft, double marginTop,
                            double marginRight, double marginBottom, int32_t verticalPosition,
                            int32_t horizontalPosition, int32_t size, double specWidth,
                            double specHeight, double gamma) {
    const TIOPrintPage page = printer ? *printer : DefaultPrintPage();
    bitmap = QImage(1, 1, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    if (page.Width < 1 || page.Height < 1 || page.DpiX < 1 || page.DpiY < 1)
        return;
    // Page and resolution shrink by the same factor, so the page keeps its size in inches and the
    // layout matches the print. A page of 2400 x 3000 at 300 dpi in a box of 245 x 405 gives
    // min(240 / 24, 400 / 30) / 100 = 0.1, hence 240 x 300 pixels at 30 dpi.
    const double scale =
        std::min((maxWidth - 5) / (page.Width / 100.0), (maxHeight - 5) / (page.Height / 100.0)) /
        100;
    const int32_t width = int32_t(std::nearbyint(page.Width * scale));
    const int32_t height = int32_t(std::nearbyint(page.Height * scale));
    const int32_t dpiX = int32_t(std::nearbyint(page.DpiX * scale));
    const int32_t dpiY = int32_t(std::nearbyint(page.DpiY * scale));
    // A box of 5 pixels or less on either side gives no positive scale, and a very small one can
    // round the resolution down to 0; both keep the white pixel made above.
    if (!(scale > 0) || width < 1 || height < 1 || dpiX < 1 || dpiY < 1)
        return;
    bitmap = QImage(width, height, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    QPainter canvas(&bitmap);
    // The last argument turns off the costly filter for the miniature. The call also overwrites
    // printRect_ and printScale_, which then refer to preview pixels.
    PrintImageOnCanvas(canvas, dpiX, dpiY, double(width) / dpiX, double(height) / dpiY, marginLeft,
                       marginTop, marginRight, marginBottom, verticalPosition, horizontalPosition,
                       size, specWidth, specHeight, gamma, true);
    // The margins: a dashed frame that inverts what it crosses, so it shows on any picture.
    const int32_t x1 = std::max(0, DevicePixels(marginLeft, dpiX) - 1);
    const int32_t y1 = std::max(0, DevicePixels(marginTop, dpiY) - 1);
    // The right and bottom edges are already in pixels, so the resolution of 1 leaves DevicePixels
    // only its rounding and limits. At 240 pixels wide, 30 dpi and margins of one inch, x1 is 29
    // and x2 is 211, one pixel outside the margins on either side.
    const int32_t x2 = std::min(width, DevicePixels(width - marginRight * dpiX, 1) + 1);
    const int32_t y2 = std::min(height, DevicePixels(height - marginBottom * dpiY, 1) + 1);
    canvas.setCompositionMode(QPainter::RasterOp_NotDestination);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(QPen(Qt::black, 1, Qt::DashLine));
    // The frame covers x1 .. x2 - 1 and y1 .. y2 - 1, as the rectangle's corners give it.
    if (x2 - 1 > x1 && y2 - 1 > y1)
        canvas.drawRect(QRect(x1, y1, x2 - 1 - x1, y2 - 1 - y1));
    canvas.end();
}

} // namespace orbipix
