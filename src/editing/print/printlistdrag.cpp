/*
 * Turns mouse, wheel and touch events on the grid's viewport into reordering, sideways scrolling
 * and selection. Events enter through eventFilter and go to one handler each. A press records a
 * source and a start point, moves beyond the threshold begin a drag and keep insertIndex_ up to
 * date, and the release turns that index into grid moves and reports the new order. insertIndex_
 * names a gap between pictures, from 0 to the picture count, with -1 for none. Two timers go on
 * without new events: one scrolls while a drag rests at an edge, the other lets a finger's pan run
 * out.
 */
#include "editing/print/printlistdrag.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>

#include "common/dpiscale.h"
#include "ui/thumbgrid/imagomview.h"

namespace orbipix {
namespace {

constexpr int kDragStart = 20; // pixels the pointer must travel before a drag starts
constexpr int kEdge = 10;      // the band at either edge where the grid scrolls by itself
// Milliseconds between edge-scroll steps. A step is half a thumbnail, so the row passes at about
// five thumbnails a second.
constexpr int kScrollTick = 100;
// Milliseconds between glide steps. GlideTick also multiplies the speed by it, but the friction is
// applied per tick, so a new value changes how long a glide lasts.
constexpr int kGlideTick = 16;
constexpr double kGlideFriction = 0.9; // the glide's speed kept per tick
// Sideways pixels a finger may wander and still count as a tap.
constexpr int kTapSlop = 8;

// The red bar with short caps at both ends.
class TInsertionMark : public QWidget {
public:
    explicit TInsertionMark(QWidget* parent) : QWidget(parent) {
        // The bar lies over the viewport close to the pointer; mouse events must reach the
        // viewport, where the event filter sits.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int bar = std::max(2, ScaleByDPI(2));
        // A mark 6 wide with a bar of 2 gives (6 - 2) / 2 = 2, so the bar fills columns 2 and 3.
        const int middle = (width() - bar) / 2;
        p.fillRect(middle, 0, bar, height(), Qt::red);
        p.fillRect(0, 0, width(), bar, Qt::red);
        p.fillRect(0, height() - bar, width(), bar, Qt::red);
    }
};

} // namespace

// Builds the order in three runs: the unchosen items before insertAt, the chosen ones, then the
// unchosen rest. insertAt counts in the old order, so the caller makes no allowance for items
// taken out before it. With count 5, chosen {1, 3} and insertAt 4 the runs are 0 2, 1 3 and 4.
// count must not be negative, since the clamp and the reserve rely on it.
std::vector<int32_t> OrderAfterMove(int32_t count, std::vector<int32_t> chosen, int32_t insertAt) {
    std::sort(chosen.begin(), chosen.end());
    // Repeated and out-of-range positions are dropped, so that the result holds each old position
    // exactly once. The sort has to come first: unique and the binary search below both need it.
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    chosen.erase(std::remove_if(chosen.begin(), chosen.end(),
                                [count](int32_t i) { return i < 0 || i >= count; }),
                 chosen.end());
    insertAt = std::clamp(insertAt, 0, count);
    std::vector<int32_t> order;
    order.reserve(size_t(count));
    const auto isChosen = [&](int32_t i) {
        return std::binary_search(chosen.begin(), chosen.end(), i);
    };
    for (int32_t i = 0; i < insertAt; ++i)
        if (!isChosen(i))
            order.push_back(i);
    order.insert(order.end(), chosen.begin(), chosen.end());
    for (int32_t i = insertAt; i < count; ++i)
        if (!isChosen(i))
            order.push_back(i);
    return order;
}

// The grid is the parent of this object, and the mark is a child of the viewport, so the mark's
// geometry is in the same coordinates as the mouse positions.
TPrintListDrag::TPrintListDrag(TImagoMView* grid)
    : QObject(grid), grid_(grid), mark_(new TInsertionMark(grid->viewport())),
      scrollTimer_(new QTimer(this)), port_(grid->viewport()) {
    scrollTimer_->setInterval(kScrollTick);
    connect(scrollTimer_, &QTimer::timeout, this, [this] { ScrollTick(); });
    glideTimer_.setInterval(kGlideTick);
    connect(&glideTimer_, &TClockTimer::timeout, this, [this] { GlideTick(); });
    // Without this attribute Qt sends the viewport no touch events, and Touch would never run.
    grid_->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    grid_->viewport()->installEventFilter(this);
}

TPrintListDrag::~TPrintListDrag() = default;

// Just the address is kept, so the clock must outlive this object. The timer gets the same clock,
// because the finger's speed and the glide have to be measured alike.
void TPrintListDrag::SetClock(TTouchClock& clock) {
    clock_ = &clock;
    glideTimer_.SetClock(clock);
    glideTimer_.setInterval(kGlideTick);
}

bool TPrintListDrag::IsScrollTimerRunning() const {
    return scrollTimer_->isActive();
}

// Returning true keeps an event from the grid, false lets it go on. Moves are watched and passed
// on, while a handled wheel or touch event stops here.
bool TPrintListDrag::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the pointer kept: while the grid is taken down its parts are gone.
    if (watched != port_)
        return false;
    try {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            return MousePress(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove:
            MouseMove(static_cast<QMouseEvent*>(event));
            return false;
        case QEvent::MouseButtonRelease:
            return MouseRelease(static_cast<QMouseEvent*>(event));
        case QEvent::Wheel:
            Wheel(static_cast<QWheelEvent*>(event));
            return true;
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            return Touch(static_cast<QTouchEvent*>(event));
        default:
            return false;
        }
    } catch (...) {
        // The event goes on to the list as if unfiltered.
        return false;
    }
}

// Stops a running glide first, so that the picture looked up is not about to slide away. A left or
// middle press is just remembered and passed on; nothing is dragged until MouseMove sees enough
// travel.
bool TPrintListDrag::MousePress(QMouseEvent* event) {
    glideTimer_.stop();
    const QPoint at = event->position().toPoint();
    const int32_t index = grid_->ImageAtPos(at.x(), at.y());
    if (event->button() == Qt::RightButton) {
        // The right button picks the picture under it (leaving a selection it belongs to alone).
        if (index >= 0 && !grid_->IsImageSelected(index)) {
            grid_->SetSelectedImage(index);
            if (OnLoadCurrent)
                OnLoadCurrent();
        }
        return true;
    }
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
        const bool none = index < 0 || grid_->ImageCount() == 0;
        // A press beside the pictures leaves start_ at (-1, -1), which MouseMove reads as no drag
        // being possible.
        source_ = none ? -1 : index;
        start_ = none ? QPoint(-1, -1) : at;
    }
    return false;
}

void TPrintListDrag::MouseMove(QMouseEvent* event) {
    // The print window acts on Delete, Ctrl+A and Ctrl+D while the grid has the focus, so moving
    // over the grid is enough to make them work.
    if (!grid_->hasFocus() && grid_->focusPolicy() != Qt::NoFocus)
        grid_->setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    last_ = at;
    // No button is down although a press is on record, so its release did not arrive here. The
    // drag ends without moving anything.
    if (!(event->buttons() & (Qt::LeftButton | Qt::MiddleButton))) {
        if (dragging_ || source_ >= 0)
            CancelDrag();
        return;
    }
    if (start_.x() < 0 || grid_->ImageCount() < 2)
        return;
    // Travel along either axis counts, and it must exceed the limit: from x = 100, a pointer at
    // 120 does not start a drag and one at 121 does.
    if (!dragging_ && (std::abs(at.x() - start_.x()) > kDragStart ||
                       std::abs(at.y() - start_.y()) > kDragStart)) {
        dragging_ = true;
        grid_->viewport()->setCursor(Qt::DragMoveCursor);
    }
    if (!dragging_)
        return;
    const int w = grid_->viewport()->width();
    // In a viewport 800 wide the bands are x below 10 and x above 790.
    if (at.x() < kEdge || at.x() > w - kEdge) {
        if (!scrollTimer_->isActive())
            scrollTimer_->start();
    } else {
        scrollTimer_->stop();
    }
    UpdateInsertion(at);
}

bool TPrintListDrag::MouseRelease(QMouseEvent* event) {
    // The order matters. The move needs insertIndex_ and source_, which CancelDrag clears, so it
    // runs first and the two flags are saved for the return value. OnLoadCurrent comes last, when
    // IsDragging() is false again.
    scrollTimer_->stop();
    const bool wasDragging = dragging_;
    if (dragging_ && insertIndex_ >= 0)
        MoveSelectedToInsertion();
    const bool hadSource = source_ >= 0;
    CancelDrag();
    if (wasDragging && OnLoadCurrent)
        OnLoadCurrent();
    // The grid would take the release as a click on whatever lies under the pointer now.
    return wasDragging || (hadSource && event->button() == Qt::MiddleButton);
}

// Also the common clean-up after a release. dragging_ is cleared before PlaceMark runs, which is
// what makes PlaceMark hide the bar.
void TPrintListDrag::CancelDrag() {
    dragging_ = false;
    source_ = -1;
    start_ = QPoint(-1, -1);
    scrollTimer_->stop();
    grid_->viewport()->unsetCursor();
    if (insertIndex_ != -1) {
        insertIndex_ = -1;
        PlaceMark();
    }
}

void TPrintListDrag::Wheel(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // A vertical turn wins over a horizontal one. Its sign alone matters: a large and a small
    // delta both move the view by the same distance, towards the left for a positive one.
    const int step = delta.y() != 0 ? delta.y() : delta.x();
    if (step == 0)
        return;
    const int32_t by = ScaleByDPI(200);
    grid_->SetViewX(step > 0 ? grid_->ViewX() - by : grid_->ViewX() + by);
    grid_->ViewChange(0);
}

// A resting pointer sends no moves, so each tick works from last_. The pictures slide beneath it,
// which is why the insertion gap is worked out again after the scroll.
void TPrintListDrag::ScrollTick() {
    if (!dragging_) {
        scrollTimer_->stop();
        return;
    }
    const int w = grid_->viewport()->width();
    const int32_t half = grid_->ThumbWidth() / 2;
    if (last_.x() > w - kEdge)
        grid_->SetViewX(std::min(grid_->ViewX() + half, grid_->GetScrollLimitX()));
    else if (last_.x() < kEdge)
        grid_->SetViewX(std::max(grid_->ViewX() - half, 0));
    else
        scrollTimer_->stop();
    grid_->ViewChange(0);
    UpdateInsertion(last_);
}

// Finds the picture nearest the pointer, then takes the gap on its left or, past its centre, on
// its right. A picture drawn at 5 and 150 wide has its centre at 80: x = 60 gives its own index, x
// = 100 the next one. Past the last centre the result is count.
void TPrintListDrag::UpdateInsertion(QPoint at) {
    const int32_t count = grid_->ImageCount();
    const int w = grid_->viewport()->width(), h = grid_->viewport()->height();
    const int32_t thumb = grid_->ThumbWidth();
    int32_t index = -1;
    // A drag may leave the viewport sideways by half a thumbnail, but not upwards or downwards;
    // beyond that there is no insertion.
    if (count > 0 && at.x() >= -thumb / 2 && at.x() <= w + thumb / 2 && at.y() >= 0 && at.y() < h) {
        // A point just inside the last picture's right side. Holding x to it makes the blank space
        // after the row count as the last picture. The max keeps the clamp's bounds in order when
        // that picture is scrolled out to the left.
        const int32_t lastRight = grid_->GetImageX(count - 1) - grid_->ViewX() + thumb - kEdge;
        int x = std::min(at.x(), w - kEdge);
        x = std::clamp(x, kEdge, std::max(kEdge, lastRight));
        // The lookup runs along the middle of the row, so the pointer's height does not affect
        // which picture is found.
        const int y = grid_->GetImageY(0) - grid_->ViewY() + grid_->ThumbHeight() / 2;
        int32_t under = grid_->ImageAtPos(x, y);
        if (under < 0) {
            // Between two cells: the cell whose border the point is in.
            const int32_t step = thumb + grid_->HorizBorder();
            // With thumbnails of 150 and a border of 5 the step is 155, so a row position of 310
            // gives cell 2.
            under = step > 0 ? std::clamp((x + grid_->ViewX()) / step, 0, count - 1) : 0;
        }
        index = under;
        const int32_t centre = grid_->GetImageX(under) - grid_->ViewX() + thumb / 2;
        if (at.x() > centre)
            ++index;
    }
    if (index != insertIndex_) {
        insertIndex_ = index;
        PlaceMark();
    }
}

void TPrintListDrag::PlaceMark() {
    const int32_t count = grid_->ImageCount();
    if (!dragging_ || insertIndex_ < 0 || count == 0) {
        mark_->hide();
        grid_->viewport()->update();
        return;
    }
    const int32_t border = grid_->HorizBorder();
    const int32_t thumb = grid_->ThumbWidth();
    const int32_t at = std::min(insertIndex_, count - 1);
    // For a picture 150 wide at 160 with a border of 5, the gap before it is centred at 160 - 3 =
    // 157, the one after it at 160 + 150 + 2 = 312. The gap at the end has no cell of its own, so
    // it is measured from the last picture.
    const int32_t cellX = grid_->GetImageX(at) - grid_->ViewX();
    // In the gap left of the picture, or right of the last one.
    const int32_t gapCentre =
        insertIndex_ >= count ? cellX + thumb + border / 2 : cellX - (border + 1) / 2;
    const int32_t capWidth = std::max(6, ScaleByDPI(6));
    const int32_t top = grid_->GetImageY(at) - grid_->ViewY() - 1;
    mark_->setGeometry(gapCentre - capWidth / 2, top, capWidth, grid_->ThumbHeight() + 2);
    mark_->show();
    mark_->raise();
    mark_->update();
    grid_->viewport()->update();
}

// Moves what the grid reports as selected; the picture pressed on counts when there is no
// selection. The new order is worked out first, then replayed on the grid as single moves.
void TPrintListDrag::MoveSelectedToInsertion() {
    const int32_t count = grid_->ImageCount();
    std::vector<int32_t> chosen;
    for (int32_t i = 0; i < grid_->MultiSelectedCount(); ++i)
        chosen.push_back(grid_->GetMultiSelectedImage(i));
    if (chosen.empty() && grid_->SelectedImage() >= 0)
        chosen.push_back(grid_->SelectedImage());
    if (chosen.empty() && source_ >= 0)
        chosen.push_back(source_);
    std::vector<int32_t> order = OrderAfterMove(count, chosen, insertIndex_);
    // OrderAfterMove sorted its own copy; the search at the end needs this one sorted too.
    std::sort(chosen.begin(), chosen.end());
    bool same = true;
    for (int32_t i = 0; i < count; ++i)
        same = same && order[size_t(i)] == i;
    // Dropping a picture into the gap on either side of itself changes nothing, so nobody is told:
    // picture 1 of 4 gives 0 1 2 3 for both gap 1 and gap 2.
    if (same)
        return;
    // Put each position in place from the front: the item wanted at i is never before i.
    std::vector<int32_t> now(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        now[size_t(i)] = i;
    // now mirrors the grid after each move, so from is where the item stands at that moment. For
    // the order {2, 0, 1} a single MoveImage(2, 0) is enough, as 0 and 1 are then in place.
    for (int32_t i = 0; i < count; ++i) {
        const auto it = std::find(now.begin() + i, now.end(), order[size_t(i)]);
        const int32_t from = int32_t(it - now.begin());
        if (from != i) {
            grid_->MoveImage(from, i);
            // Copied before the erase, which invalidates the iterator.
            const int32_t moved = *it;
            now.erase(it);
            now.insert(now.begin() + i, moved);
        }
    }
    // Told before the selection changes, so that the owner's list already matches the grid when
    // the new positions are selected.
    if (OnReordered)
        OnReordered(order);
    // The moved pictures stay selected; the last of them is the current one.
    grid_->BeginSelectImages();
    for (int32_t i = 0; i < count; ++i)
        if (std::binary_search(chosen.begin(), chosen.end(), order[size_t(i)]))
            grid_->SelectIndex(i);
    grid_->EndSelectImages();
}

bool TPrintListDrag::Touch(QTouchEvent* event) {
    const auto& points = event->points();
    // One finger pans sideways; two or more (zoom, turn, two-finger tap) do nothing here.
    if (points.size() != 1) {
        // Accepting the event keeps the touch sequence coming here. Once a second finger has ended
        // the pan, touching_ stays false until a new TouchBegin, so lifting the fingers neither
        // taps nor glides.
        event->accept();
        if (touching_)
            glideSpeed_ = 0;
        touching_ = false;
        return true;
    }
    event->accept();
    const QPointF at = points.first().position();
    switch (event->type()) {
    case QEvent::TouchBegin:
        glideTimer_.stop();
        touching_ = true;
        touchMoved_ = false;
        touchStart_ = at;
        touchLast_ = at;
        touchViewX_ = grid_->ViewX();
        glideSpeed_ = 0;
        touchMoveMs_ = clock_->NowMs();
        break;
    case QEvent::TouchUpdate: {
        if (!touching_)
            break;
        if (std::abs(at.x() - touchStart_.x()) > kTapSlop)
            touchMoved_ = true;
        const qint64 now = clock_->NowMs();
        // Two updates may fall into the same millisecond; the minimum of 1 avoids a division by
        // zero.
        const qint64 elapsed = std::max<qint64>(1, now - touchMoveMs_);
        touchMoveMs_ = now;
        // A finger going left gives a positive speed, which is the direction of a growing ViewX:
        // 12 pixels left in 8 ms is 1.5.
        glideSpeed_ = (touchLast_.x() - at.x()) / double(elapsed);
        touchLast_ = at;
        // Measured from where the finger went down, not from the last update, so that rounding
        // errors do not add up.
        grid_->SetViewX(touchViewX_ + int32_t(std::lround(touchStart_.x() - at.x())));
        grid_->ViewChange(0);
        break;
    }
    case QEvent::TouchEnd:
        if (!touching_)
            break;
        touching_ = false;
        if (!touchMoved_) {
            // A tap picks the picture under the finger.
            const QPoint p = at.toPoint();
            const int32_t index = grid_->ImageAtPos(p.x(), p.y());
            if (index >= 0) {
                grid_->SetSelectedImage(index);
                if (OnLoadCurrent)
                    OnLoadCurrent();
            }
        } else if (std::abs(glideSpeed_) > 0.05 && clock_->NowMs() - touchMoveMs_ < 100) {
            // Reached when the last update is under 100 ms old and was fast enough. A finger that
            // rested before lifting leaves the row where it is.
            glideTimer_.start();
        }
        break;
    default:
        touching_ = false;
        break;
    }
    return true;
}

// At 1.5 pixels per ms the first step is 24 pixels; friction leaves 1.35, so the next is 22. Down
// to the stopping speed of 0.05 a step is 0.8 and rounds to a full pixel, so an unchanged view
// means the grid took no step and the glide can end.
void TPrintListDrag::GlideTick() {
    const int32_t before = grid_->ViewX();
    grid_->SetViewX(before + int32_t(std::lround(glideSpeed_ * kGlideTick)));
    grid_->ViewChange(0);
    glideSpeed_ *= kGlideFriction;
    if (std::abs(glideSpeed_) < 0.05 || grid_->ViewX() == before)
        glideTimer_.stop();
}

} // namespace orbipix
