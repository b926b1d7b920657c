// The helpers that reach the screen or paint on a canvas, apart from the rest of the image
// utilities so that programs without Qt GUI (the command-line tool) link those alone.
#include <cmath>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "imaging/container/iehelpers.h"
#include "imaging/container/ieimageutils.h"

namespace orbipix {

double IEScaleByScreenDPI(double value) {
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    const double dpi = screen != nullptr ? screen->logicalDotsPerInch() : 96;
    return value * dpi / 96;
}

void IEDrawPixel(QPainter& canvas, int32_t x, int32_t y, TColor colour) {
    const TColor c = IEColorToRGB(colour);
    canvas.setPen(QPen(QColor(int(c & 255), int((c >> 8) & 255), int((c >> 16) & 255)), 1));
    canvas.drawPoint(x, y);
}

namespace {

// A line as the shadows draw it: from (x1, y1) towards (x2, y2) without the end point itself.
void LineWithoutEnd(QPainter& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x1 == x2 && y1 == y2)
        return;
    const int32_t dx = x2 > x1 ? 1 : (x2 < x1 ? -1 : 0);
    const int32_t dy = y2 > y1 ? 1 : (y2 < y1 ? -1 : 0);
    canvas.drawLine(x1, y1, x2 - dx, y2 - dy);
}

QColor Faded(TColor colour, double factor) {
    const TColor c = IEColorToRGB(colour);
    return QColor(int((c & 255) * factor), int(((c >> 8) & 255) * factor),
                  int(((c >> 16) & 255) * factor));
}

// Kind 3: grey that fades along the n + 1 steps i and is limited along the h + 1 steps j.
// put(i, j, grey) paints step i of line j.
template <class Put>
void ShadowGradient(int32_t n, int32_t h, const Put& put) {
    if (h <= 0 || n <= 0)
        return;
    for (int32_t j = 0; j <= h; ++j) {
        const auto rowLimit = int32_t(std::clamp(
            std::trunc(255 * std::exp(double(h - 3 * j) / h) / std::exp(1.0)), 0.0, 255.0));
        const int32_t start = std::max(0, j - (h - n));
        for (int32_t i = start; i <= n; ++i) {
            const auto grey = int32_t(std::trunc(255 * std::exp(double(i) / n) / std::exp(1.0)));
            put(i, j, std::min(grey, rowLimit));
        }
    }
}

} // namespace

void IEDrawSoftShadowRight(QPainter& canvas, int32_t x1, int32_t y1, TColor colour, int32_t kind,
                           int32_t y2, int32_t x2) {
    const int32_t n = x2 - x1 + 1;
    if (n <= 0)
        return;
    canvas.save();
    if (kind == 1) {
        canvas.fillRect(QRect(QPoint(x1, y1 + n), QPoint(x2 - 1, y2)), canvas.brush());
    } else if (kind == 2) {
        for (int32_t i = 0; i < n; ++i) {
            const double g = (n - i) / (n / 3.0);
            canvas.setPen(QPen(Faded(colour, std::exp(-0.1 - g * g / 6)), 1));
            LineWithoutEnd(canvas, x1 + i, y1 + n, x1 + i, y2 + i - n + 3);
        }
    } else if (kind == 3) {
        ShadowGradient(n, y2 - y1 + 1, [&](int32_t i, int32_t j, int32_t grey) {
            canvas.setPen(QPen(QColor(grey, grey, grey), 1));
            canvas.drawPoint(x1 + i, y1 + j);
        });
    }
    canvas.restore();
}

void IEDrawSoftShadowBottom(QPainter& canvas, int32_t x1, int32_t y1, TColor colour, int32_t kind,
                            int32_t y2, int32_t x2) {
    const int32_t n = y2 - y1 + 1;
    if (n <= 0)
        return;
    canvas.save();
    if (kind == 1) {
        canvas.fillRect(QRect(QPoint(x1 + n, y1), QPoint(x2, y2 - 1)), canvas.brush());
    } else if (kind == 2) {
        for (int32_t i = 0; i < n; ++i) {
            const double g = (i - n) / (n / 3.0);
            canvas.setPen(QPen(Faded(colour, std::exp(-0.1 - g * g / 6)), 1));
            LineWithoutEnd(canvas, x1 + n, y1 + i, x2 + i - n + 3, y1 + i);
        }
    } else if (kind == 3) {
        ShadowGradient(n, x2 - x1 + 1, [&](int32_t i, int32_t j, int32_t grey) {
            canvas.setPen(QPen(QColor(grey, grey, grey), 1));
            canvas.drawPoint(x1 + j, y1 + i);
        });
    }
    canvas.restore();
}

} // namespace orbipix
