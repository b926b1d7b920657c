// Rendering helpers for the control tests: pictures of a widget, pixels as colours, and a font
// drawn without antialiasing so text pixels carry the exact text colour.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

namespace orbipix::test {

// The widget drawn on a background of the given colour (so pixels it leaves are known), with
// its own background when it fills one.
inline QImage Render(QWidget& w, const QColor& background = QColor(255, 0, 255),
                     bool withBackground = true) {
    w.ensurePolished();
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(background);
    w.render(&image, QPoint(), QRegion(),
             withBackground ? QWidget::DrawWindowBackground | QWidget::DrawChildren
                            : QWidget::RenderFlags(QWidget::DrawChildren));
    return image;
}

inline QColor Px(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

// Whether any pixel in the rectangle has exactly this colour.
inline bool HasColour(const QImage& image, const QRect& r, const QColor& colour) {
    const QRect area = r & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)) == colour)
                return true;
    return false;
}

// The leftmost column in the rectangle holding a pixel of this colour (-1: none).
inline int FirstColumnOf(const QImage& image, const QRect& r, const QColor& colour) {
    const QRect area = r & image.rect();
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (QColor(image.pixel(x, y)) == colour)
                return x;
    return -1;
}

inline QFont SharpFont(int pixelSize = 12) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

inline void SetColours(QWidget& w, const QColor& window, const QColor& text) {
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, window);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::ButtonText, text);
    w.setPalette(pal);
}

} // namespace orbipix::test
