/*
 * Turns a left click on the channel into a jump of the thumb, moves the value by keys and draws
 * the bar with or without its focus rectangle. A press asks JumpPosition, which works from the
 * style's own thumb and channel rectangles, sets the value and only then hands the event to
 * QSlider. A key press and the mouse entering set focusCuesHidden_ in opposite ways, and
 * paintEvent chooses its way of drawing by it.
 */
#include "ui/controls/tolvextrackbar.h"

#include <cmath>
#include <optional>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QStylePainter>

namespace orbipix {

TTolvexTrackBar::TTolvexTrackBar(QWidget* parent) : TTolvexTrackBar(Qt::Horizontal, parent) {}

TTolvexTrackBar::TTolvexTrackBar(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {
    // A classic track bar's defaults.
    setRange(0, 10);
    setSingleStep(1);
    setPageStep(2);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(1);
    setFocusPolicy(Qt::StrongFocus);
    // A classic vertical bar has its minimum at the top.
    setInvertedAppearance(orientation == Qt::Vertical);
}

QRect TTolvexTrackBar::ThumbRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

QRect TTolvexTrackBar::ChannelRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
}

std::optional<int32_t> TTolvexTrackBar::JumpPosition(const QPoint& point) const {
    const QRect thumb = ThumbRect();
    QRect channel = ChannelRect();
    // A press on the thumb itself gives no jump, so grabbing it to drag does not first shift the
    // value.
    if (thumb.isEmpty() || channel.isEmpty() || thumb.contains(point))
        return std::nullopt;
    const bool horizontal = orientation() == Qt::Horizontal;
    // The channel is widened across to the thumb, and shortened along by half a thumb at both
    // ends: the thumb's centre travels between those ends.
    int start, end, along;
    if (horizontal) {
        channel.setTop(std::min(channel.top(), thumb.top()));
        channel.setBottom(std::max(channel.bottom(), thumb.bottom()));
        const int half = thumb.width() / 2;
        start = channel.left() + half;
        end = channel.left() + channel.width() - half;
        along = point.x();
    } else {
        channel.setLeft(std::min(channel.left(), thumb.left()));
        channel.setRight(std::max(channel.right(), thumb.right()));
        const int half = thumb.height() / 2;
        start = channel.top() + half;
        end = channel.top() + channel.height() - half;
        along = point.y();
    }
    // With end at or below start, the thumb has no room to travel and the division below could be
    // by zero.
    if (!channel.contains(point) || end <= start)
        return std::nullopt;
    // With a channel from 0, 110 wide, and a thumb 10 wide, start is 5 and end 105: a click at 47
    // gives 0.42, which in a range of 0 to 10 rounds to position 4.
    const double fraction = double(along - start) / double(end - start);
    double pos = std::nearbyint(double(maximum() - minimum()) * fraction);
    // A bar drawn upside down (vertical sliders run bottom to top) counts from the other end.
    if (!horizontal != invertedAppearance())
        pos = double(maximum() - minimum()) - pos;
    // A click within half a thumb of either end gives a fraction below 0 or above 1, so the result
    // is held to the range.
    return std::clamp(minimum() + static_cast<int32_t>(pos), minimum(), maximum());
}

void TTolvexTrackBar::mousePressEvent(QMouseEvent* event) {
    if (tag_ != kTrackBarPlainTag && event->button() == Qt::LeftButton) {
        if (const auto pos = JumpPosition(event->position().toPoint()))
            setValue(*pos);
    }
    // The thumb now lies under the mouse: the slider's own press starts dragging it.
    QSlider::mousePressEvent(event);
}

// Handles the arrows itself because QSlider would raise the value on Up, where this bar lowers it.
// Keys not listed go on to QSlider.
void TTolvexTrackBar::keyPressEvent(QKeyEvent* event) {
    focusCuesHidden_ = false;
    int32_t target = value();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        target -= singleStep();
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        target += singleStep();
        break;
    case Qt::Key_PageUp:
        target -= pageStep();
        break;
    case Qt::Key_PageDown:
        target += pageStep();
        break;
    case Qt::Key_Home:
        target = minimum();
        break;
    case Qt::Key_End:
        target = maximum();
        break;
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    // A step may pass an end: from 9 with a page step of 2 and a maximum of 10, the target 11
    // becomes 10.
    setValue(std::clamp(target, minimum(), maximum()));
    event->accept();
    // Needed even when the value stays the same, as at an end: setValue then repaints nothing, and
    // the focus rectangle would not appear.
    update();
}

void TTolvexTrackBar::enterEvent(QEnterEvent* event) {
    QSlider::enterEvent(event);
    if (OnMouseEnter)
        OnMouseEnter(this);
    HideFocusCues();
}

void TTolvexTrackBar::HideFocusCues() {
    if (!focusCuesHidden_) {
        focusCuesHidden_ = true;
        update();
    }
}

void TTolvexTrackBar::paintEvent(QPaintEvent* event) {
    if (!focusCuesHidden_) {
        QSlider::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    // Only the style option loses the focus state; the widget keeps the keyboard focus.
    opt.state &= ~QStyle::State_HasFocus;
    painter.drawComplexControl(QStyle::CC_Slider, opt);
}

} // namespace orbipix
