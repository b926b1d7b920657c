#include "editing/enhancecolors/viewtouch.h"

#include <algorithm>
#include <cmath>

#include <QLineF>
#include <QTouchEvent>

#include "imaging/view/imagoview.h"

namespace orbipix {

void ZoomWithPointAt(TImagoView& view, double zoom, QPointF picturePoint, QPoint at) {
    view.SetZoom(zoom);
    view.SetViewXY(int32_t(std::lround(picturePoint.x() * zoom / 100 - at.x())),
                   int32_t(std::lround(picturePoint.y() * zoom / 100 - at.y())));
}

QPointF PicturePointAt(TImagoView& view, QPoint at, double scale) {
    return QPointF((view.ScreenToBitmapX(at.x()) + 0.5) * scale,
                   (view.ScreenToBitmapY(at.y()) + 0.5) * scale);
}

TViewTouch::TViewTouch(TImagoView* view) : QObject(view) {
    view->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    view->viewport()->installEventFilter(this);
    // The picture goes on at the finger's last speed, slowing down, until it nearly stops.
    glide_.OnStep = [this](QPoint step) {
        if (OnPan)
            OnPan(step);
    };
}

bool TViewTouch::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd &&
        type != QEvent::TouchCancel)
        return QObject::eventFilter(watched, event);
    auto* e = static_cast<QTouchEvent*>(event);
    // The fingers still down, and their centre.
    QList<QPointF> down;
    for (const QEventPoint& p : e->points())
        if (p.state() != QEventPoint::Released)
            down.append(p.position());
    QPointF sum;
    for (const QPointF& p : down)
        sum += p;
    const QPoint centre =
        down.isEmpty() ? (e->points().isEmpty() ? last_ : e->points().first().position().toPoint())
                       : (sum / down.size()).toPoint();
    event->accept();
    if (type == QEvent::TouchBegin) {
        glide_.Begin(centre); // a finger down catches a gliding picture
        start_ = last_ = centre;
        moved_ = false;
        pinching_ = false;
        pressMs_ = glide_.Clock().NowMs();
        return true;
    }
    if (type == QEvent::TouchCancel) {
        pinching_ = false;
        moved_ = true; // no tap
        return true;
    }
    if (type == QEvent::TouchUpdate && !down.isEmpty()) {
        if ((centre - start_).manhattanLength() > kTapTravel)
            moved_ = true;
        if (down.size() >= 2) {
            const double distance = QLineF(down[0], down[1]).length();
            const bool begin = !pinching_;
            if (begin) {
                pinching_ = true;
                moved_ = true;
                pinchStart_ = std::max(1.0, distance);
            }
            if (OnPinch)
                OnPinch(distance / pinchStart_, centre, begin);
            last_ = centre;
        } else if (!pinching_ && moved_) {
            // One finger: the picture follows it from where it came down. A pinch ended by
            // lifting one finger does not turn into a pan with the other.
            if (OnPan)
                OnPan(centre - last_);
            glide_.Move(centre);
            last_ = centre;
        }
        return true;
    }
    if (type == QEvent::TouchEnd) {
        const qint64 now = glide_.Clock().NowMs();
        const bool tap = !moved_ && !pinching_ && now - pressMs_ <= kTapMs;
        // A pan lifted while the finger still moved glides on; one that had come to rest (no
        // move for a while before the lift) does not.
        if (moved_ && !pinching_)
            glide_.Release();
        pinching_ = false;
        if (!tap)
            return true;
        if (hadTap_ && now - tapMs_ <= kDoubleTapMs &&
            (centre - lastTap_).manhattanLength() <= kDoubleTapTravel) {
            hadTap_ = false;
            if (OnDoubleTap)
                OnDoubleTap(centre);
            return true;
        }
        hadTap_ = true;
        lastTap_ = centre;
        tapMs_ = now;
    }
    return true;
}

} // namespace orbipix
