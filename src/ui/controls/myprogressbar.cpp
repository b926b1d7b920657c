/*
 * Paints a progress bar pixel by pixel and works out its percentage text and the x where the
 * filled part ends. The setters store values and ask for a repaint, and paintEvent builds the
 * whole picture from them: frame, corners, bevel, bar, then text on top. Position is clamped only
 * when it is set, so the range has to be set first.
 */
#include "ui/controls/myprogressbar.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "ui/controls/controlpaint.h"

namespace orbipix {

TMyProgressBar::TMyProgressBar(QWidget* parent) : QWidget(parent), bkColor_(clBtnFace()) {
    resize(100, 18);
}

void TMyProgressBar::SetBarColor(const QColor& colour) {
    barColor_ = colour;
    update();
}

void TMyProgressBar::SetBKColor(const QColor& colour) {
    bkColor_ = colour;
    update();
}

void TMyProgressBar::SetSpace(int32_t space) {
    space_ = space;
    update();
}

void TMyProgressBar::SetStyle(int32_t style) {
    style_ = style;
    update();
}

void TMyProgressBar::SetMin(int32_t value) {
    min_ = value;
    update();
}

void TMyProgressBar::SetMax(int32_t value) {
    max_ = value;
    update();
}

void TMyProgressBar::SetPosition(int32_t value) {
    // std::clamp needs its lower bound not to exceed the upper one, so with a reversed range the
    // value is stored as given.
    position_ = min_ <= max_ ? std::clamp(value, min_, max_) : value;
    // repaint() draws before it returns, so progress shows even while the caller keeps the event
    // loop busy; a hidden bar only needs the queued update.
    if (isVisible())
        repaint();
    else
        update();
}

void TMyProgressBar::SetProgressText(const QString& text) {
    progressText_ = text;
    update();
}

void TMyProgressBar::SetTag(int32_t tag) {
    tag_ = tag;
    update();
}

QString TMyProgressBar::ShownText() const {
    if (progressText_ != QStringLiteral("%"))
        return progressText_;
    if (min_ >= max_)
        return QStringLiteral(" ");
    if (position_ >= max_)
        return QStringLiteral("100%");
    // Doubles keep the product from overflowing. Rounding alone could reach 100 too early:
    // position 199 in 0..200 gives 99.5, which rounds to 100, so the cap shows 99% until the
    // maximum is really reached.
    const double percent =
        std::nearbyint((double(position_) - min_) * 100.0 / (double(max_) - min_));
    return QString::number(std::min(99, static_cast<int>(percent))) + QLatin1Char('%');
}

int32_t TMyProgressBar::BarEnd() const {
    if (position_ - min_ <= 0 || max_ <= min_)
        return 3;
    // The frame takes 3 pixels on each side, hence width minus 6. At width 100 and range 0..100,
    // position 50 gives 3 + 47 = 50, and position 100 gives 97, the inner right edge.
    return 3 + static_cast<int32_t>(std::nearbyint((width() - 6.0) * (double(position_) - min_) /
                                                   (double(max_) - min_)));
}

void TMyProgressBar::paintEvent(QPaintEvent*) {
    const int W = width(), H = height();
    // At 6 pixels or less the frame leaves no room inside, and an empty range has no meaningful
    // fill, so nothing is painted.
    if (W <= 6 || H <= 6 || min_ >= max_)
        return;
    QPainter p(this);
    const QColor outline(104, 104, 104);
    // Outline.
    PolyLine(p, {{3, 0}, {W - 3, 0}}, outline);
    PolyLine(p, {{3, H - 1}, {W - 3, H - 1}}, outline);
    PolyLine(p, {{0, 3}, {0, H - 3}}, outline);
    PolyLine(p, {{W - 1, 3}, {W - 1, H - 3}}, outline);
    // Rounded corners.
    const bool skinned = tag_ == 555 || tag_ == 666;
    const QColor outer = skinned ? outline : QColor(127, 126, 125);
    const QColor inner = skinned ? outline : QColor(172, 171, 167);
    for (const QPoint& pt :
         {QPoint(2, 0), QPoint(W - 3, 0), QPoint(2, H - 1), QPoint(W - 3, H - 1), QPoint(0, 2),
          QPoint(0, H - 3), QPoint(W - 1, 2), QPoint(W - 1, H - 3)})
        PutPixel(p, pt.x(), pt.y(), outer);
    for (const QPoint& pt :
         {QPoint(1, 0), QPoint(W - 2, 0), QPoint(1, H - 1), QPoint(W - 2, H - 1), QPoint(0, 1),
          QPoint(0, H - 2), QPoint(W - 1, 1), QPoint(W - 1, H - 2)})
        PutPixel(p, pt.x(), pt.y(), inner);
    for (const QPoint& pt :
         {QPoint(1, 1), QPoint(1, H - 2), QPoint(W - 2, 1), QPoint(W - 2, H - 2)})
        PutPixel(p, pt.x(), pt.y(), QColor(119, 119, 119));
    PutPixel(p, 2, 2, QColor(190, 190, 190));
    // Inner bevel.
    const QColor shade(190, 190, 190), light(239, 239, 239), white(255, 255, 255);
    PolyLine(p, {{2, 1}, {W - 2, 1}}, shade);
    PolyLine(p, {{1, 2}, {1, H - 2}}, shade);
    PolyLine(p, {{3, 2}, {W - 2, 2}}, light);
    PolyLine(p, {{2, 3}, {2, H - 2}}, light);
    PolyLine(p, {{2, H - 2}, {W - 2, H - 2}}, light);
    PolyLine(p, {{W - 2, 2}, {W - 2, H - 2}}, light);
    PolyLine(p, {{2, H - 3}, {W - 2, H - 3}}, white);
    PolyLine(p, {{W - 3, 3}, {W - 3, H - 2}}, white);
    // This pixel must come after the light right-hand line, which starts at the same point and
    // would cover it.
    PutPixel(p, W - 2, 2, shade);
    // The colour behind the control shows in the outermost corners.
    const QColor behind = tag_ == 666   ? QColor(48, 48, 48)
                          : tag_ == 555 ? QColor(155, 155, 155)
                                        : clBtnFace();
    for (const QPoint& pt :
         {QPoint(0, 0), QPoint(W - 1, 0), QPoint(0, H - 1), QPoint(W - 1, H - 1)})
        PutPixel(p, pt.x(), pt.y(), behind);
    // Bar.
    if (position_ - min_ <= 0) {
        FillBox(p, 3, 3, W - 3, H - 3, bkColor_);
    } else {
        // Both boxes meet at x, so bar and background leave no gap. At the maximum x is already
        // the inner right edge and the background box is skipped.
        const int x = BarEnd();
        FillBox(p, 3, 3, x, H - 3, barColor_);
        if (position_ < max_)
            FillBox(p, x, 3, W - 3, H - 3, bkColor_);
    }
    // Text.
    const QString text = progressText_.isEmpty() ? QString() : ShownText();
    if (!text.isEmpty()) {
        p.setFont(font());
        const QFontMetrics fm(font());
        // The box has the text's own size and is centred as a whole, so the text is drawn from its
        // top left corner.
        const int tw = fm.horizontalAdvance(text), th = fm.height();
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect((W - tw) / 2, (H - th) / 2, tw, th), Qt::AlignLeft | Qt::AlignTop, text);
    }
}

} // namespace orbipix
