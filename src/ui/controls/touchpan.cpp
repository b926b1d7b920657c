/*
 * Turns the touch events of a scroll area's viewport into scroll bar values. The event filter
 * hands each touch to Touch, which notes the start point and the bar's value there, sets the bar
 * from the travel since then and keeps the speed of the latest move. When the finger lifts, a
 * touch that stayed within the drag distance goes out as a mouse press and release; a longer and
 * fast enough one starts the timer, whose ticks carry the bar on in shrinking steps. A new single
 * touch stops that glide.
 */
#include "ui/controls/touchpan.h"

#include <cmath>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTouchEvent>

namespace orbipix {

namespace {
constexpr int kGlideTick = 16;
constexpr double kGlideFriction = 0.9; // the glide's speed kept per tick
constexpr double kGlideStop = 0.05;    // pixels per millisecond
} // namespace

TTouchPan::TTouchPan(QAbstractScrollArea* area, Qt::Orientation orientation)
    : QObject(area->viewport()), area_(area), port_(area->viewport()), orientation_(orientation),
      glide_(new QTimer(this)) {
    glide_->setInterval(kGlideTick);
    connect(glide_, &QTimer::timeout, this, [this] { GlideTick(); });
    // Without this attribute Qt does not deliver touch events to the viewport, and the filter
    // would have nothing to handle.
    port_->setAttribute(Qt::WA_AcceptTouchEvents);
    port_->installEventFilter(this);
}

bool TTouchPan::Gliding() const {
    return glide_->isActive();
}

QScrollBar* TTouchPan::Bar() const {
    return orientation_ == Qt::Horizontal ? area_->horizontalScrollBar()
                                          : area_->verticalScrollBar();
}

double TTouchPan::Along(QPointF p) const {
    return orientation_ == Qt::Horizontal ? p.x() : p.y();
}

bool TTouchPan::eventFilter(QObject* watched, QEvent* event) {
    if (watched != port_)
        return false;
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return Touch(static_cast<QTouchEvent*>(event));
    case QEvent::TouchCancel:
        touching_ = false;
        return true;
    default:
        return false;
    }
}

bool TTouchPan::Touch(QTouchEvent* event) {
    // Qt sends the updates and the end of a touch to the widget that accepted its beginning.
    event->accept();
    const auto& points = event->points();
    // One finger pans; more (a pinch, a turn) do nothing here.
    if (points.size() != 1) {
        // The rest of this touch is ignored, also when a single finger remains, until a new
        // TouchBegin sets the flag again.
        touching_ = false;
        speed_ = 0;
        return true;
    }
    const QPointF at = points.first().position();
    switch (event->type()) {
    case QEvent::TouchBegin:
        glide_->stop();
        touching_ = true;
        moved_ = false;
        start_ = last_ = at;
        startValue_ = Bar()->value();
        speed_ = 0;
        clock_.start();
        break;
    case QEvent::TouchUpdate: {
        if (!touching_)
            break;
        if (std::abs(Along(at) - Along(start_)) > QApplication::startDragDistance())
            moved_ = true;
        // The clock restarts at each move, so this is the time since the last one; the floor of 1
        // keeps the division below from zero when two moves fall in one millisecond.
        const qint64 elapsed = std::max<qint64>(1, clock_.restart());
        // Old minus new, as the content follows the finger: from 200 to 180 in 10 ms gives +2,
        // which raises the bar's value.
        speed_ = (Along(last_) - Along(at)) / double(elapsed);
        last_ = at;
        // Counted from the start of the touch rather than added move by move, so rounding errors
        // do not build up.
        if (moved_)
            Bar()->setValue(startValue_ + int(std::lround(Along(start_) - Along(at))));
        break;
    }
    case QEvent::TouchEnd:
        if (!touching_)
            break;
        touching_ = false;
        if (!moved_) {
            // A tap is the list's click.
            QWidget* port = port_;
            const QPointF global = port->mapToGlobal(at);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(port, &press);
            QApplication::sendEvent(port, &release);
        } else if (std::abs(speed_) > kGlideStop && clock_.elapsed() < 100) {
            glide_->start();
        }
        break;
    default:
        break;
    }
    return true;
}

void TTouchPan::GlideTick() {
    QScrollBar* bar = Bar();
    const int before = bar->value();
    // A speed of 2 moves the bar by 32 in the first tick and, at 1.8, by 29 in the next. The
    // slowest speed that still ticks gives 0.8, which rounds to 1, so an unchanged value means
    // that the bar is at its end.
    bar->setValue(before + int(std::lround(speed_ * kGlideTick)));
    speed_ *= kGlideFriction;
    if (std::abs(speed_) < kGlideStop || bar->value() == before)
        glide_->stop();
}

} // namespace orbipix
