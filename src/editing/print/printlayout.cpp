#include "editing/print/printlayout.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QPainter>
#include <QTransform>

namespace orbipix {

void PrintPositionOfButton(int32_t button, int32_t* vertical, int32_t* horizontal) {
    if (button < 1 || button > 9)
        button = 5;
    *vertical = (button - 1) / 3;
    *horizontal = (button - 1) % 3;
}

bool PrintNeedsRotation(const TPrintLayout& layout, int32_t width, int32_t height) {
    if (!layout.AutoRotate || width == height)
        return false;
    if (layout.SizeMode == TPrintSizeMode::Specified) {
        const double w = layout.SpecifiedWidth, h = layout.SpecifiedHeight;
        return (w > h && width < height) || (w < h && width > height);
    }
    return (layout.Landscape && width < height) || (!layout.Landscape && width > height);
}

QRectF PrintMarginRect(const TPrintLayout& layout, QSizeF paperInches) {
    const double w = std::max(0.0, paperInches.width() - layout.LeftMargin - layout.RightMargin);
    const double h = std::max(0.0, paperInches.height() - layout.TopMargin - layout.BottomMargin);
    return {layout.LeftMargin, layout.TopMargin, w, h};
}

QRectF PrintImageRect(const TPrintLayout& layout, int32_t width, int32_t height, double dpiX,
                      double dpiY, QSizeF paperInches) {
    const QRectF area = PrintMarginRect(layout, paperInches);
    if (width <= 0 || height <= 0)
        return {area.topLeft(), QSizeF()};
    if (dpiX <= 1)
        dpiX = 96;
    if (dpiY <= 1)
        dpiY = 96;
    TPrintSizeMode mode = layout.SizeMode;
    double w = 0, h = 0;
    if (mode == TPrintSizeMode::Normal) {
        w = width / dpiX;
        h = height / dpiY;
        if (w > area.width() || h > area.height())
            mode = TPrintSizeMode::Fit;
    }
    switch (mode) {
    case TPrintSizeMode::Normal:
        break;
    case TPrintSizeMode::Fit: {
        const double scale = std::min(area.width() / width, area.height() / height);
        w = width * scale;
        h = height * scale;
        break;
    }
    case TPrintSizeMode::Stretch:
        w = area.width();
        h = area.height();
        break;
    case TPrintSizeMode::Specified:
        w = std::max(0.0, layout.SpecifiedWidth);
        h = std::max(0.0, layout.SpecifiedHeight);
        if (layout.PreserveAspectRatio && w > 0 && h > 0) {
            if (double(width) / w >= double(height) / h)
                h = height / (width / w);
            else
                w = width / (height / h);
        }
        break;
    }
    const double x =
        area.left() + (area.width() - w) * std::clamp(layout.HorizontalPosition, 0, 2) / 2;
    const double y =
        area.top() + (area.height() - h) * std::clamp(layout.VerticalPosition, 0, 2) / 2;
    return {x, y, w, h};
}

QRectF PrintPictureRect(const TPrintLayout& layout, int32_t width, int32_t height, double dpiX,
                        double dpiY, QSizeF paperInches) {
    if (PrintNeedsRotation(layout, width, height))
        return PrintImageRect(layout, height, width, dpiY, dpiX, paperInches);
    return PrintImageRect(layout, width, height, dpiX, dpiY, paperInches);
}

QImage PreparePrintImage(const QImage& picture, const TPrintLayout& layout) {
    if (picture.isNull())
        return {};
    QImage image = picture.convertToFormat(QImage::Format_RGB32);
    if (picture.hasAlphaChannel()) {
        QImage flat(picture.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, picture);
        p.end();
        image = flat;
    }
    if (PrintNeedsRotation(layout, image.width(), image.height()))
        image = image.transformed(QTransform().rotate(90));
    const double gamma = std::min(layout.Gamma, 100.0);
    if (gamma > 0 && gamma != 1) {
        std::array<uint8_t, 256> curve{};
        for (int i = 0; i < 256; ++i)
            curve[size_t(i)] = uint8_t(std::lround(255.0 * std::pow(i / 255.0, 1.0 / gamma)));
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = line[x];
                line[x] =
                    qRgb(curve[size_t(qRed(c))], curve[size_t(qGreen(c))], curve[size_t(qBlue(c))]);
            }
        }
    }
    return image;
}

void DrawPrintPage(QPainter& painter, double dpi, QSizeF paperInches, const TPrintLayout& layout,
                   const TPrintPicture& picture) {
    if (picture.IsNull())
        return;
    const QImage image = PreparePrintImage(picture.Image, layout);
    const QRectF inches = PrintPictureRect(layout, picture.Image.width(), picture.Image.height(),
                                           picture.DpiX, picture.DpiY, paperInches);
    const QRectF target(inches.x() * dpi, inches.y() * dpi, inches.width() * dpi,
                        inches.height() * dpi);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image);
    painter.restore();
}

} // namespace orbipix
