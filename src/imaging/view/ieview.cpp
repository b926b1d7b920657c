/*
 * Turns colours, borders and listener bookkeeping into Qt terms for the views built on this base.
 * A change of border style or Ctl3D is stored and then passes through ApplyFrame, the one place
 * here that touches the Qt frame. Listeners sit in a list whose records serve as handles; they
 * hear flag 0 on a change and flag 1 once at the end, after which the list is empty.
 */
#include "imaging/view/ieview.h"

#include <QColor>

#include "common/graphicstypes.h"
#include "imaging/container/iehelpers.h"

namespace orbipix {

// A TColor keeps red in its lowest byte, so 0x000080FF comes out as red 255, green 128, blue 0.
QColor IEToQColor(TColor colour) {
    const TColor c = IEColorToRGB(colour);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QColor TIEView::ViewBackgroundColour() const {
    return IEToQColor(background_);
}

// Goes through the virtual SetBackground, so that a derived view's override runs here too.
void TIEView::SetViewBackgroundColour(const QColor& colour) {
    SetBackground(RGBColor(uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue())));
}

TIEView::TIEView(QWidget* parent) : QAbstractScrollArea(parent) {
    ApplyFrame();
}

// Catches a view that did not notify earlier; by now the derived part is gone, so listeners may
// use only the base.
TIEView::~TIEView() {
    NotifyDestruction();
}

void TIEView::NotifyDestruction() {
    if (destructionNotified_)
        return;
    // Set before the callbacks run, so that a nested or later call tells nobody twice.
    destructionNotified_ = true;
    // A listener may remove itself while being told.
    const std::list<TIEChangeListener> copy = listeners_;
    for (const TIEChangeListener& l : copy)
        if (l.Callback)
            l.Callback(l.Data, this, 1);
    listeners_.clear();
}

TIEChangeListener* TIEView::AddChangeListener(TIEChangeCallback callback, void* data) {
    // A list keeps its records in place as others come and go, which keeps the returned address
    // valid.
    listeners_.push_back({std::move(callback), data});
    return &listeners_.back();
}

void TIEView::RemoveChangeListener(TIEChangeListener* handle) {
    listeners_.remove_if([handle](const TIEChangeListener& l) { return &l == handle; });
}

void TIEView::NotifyChangeListeners() {
    for (auto it = listeners_.begin(); it != listeners_.end();) {
        // Step first: the callback may remove its own record.
        auto current = it++;
        if (current->Callback)
            current->Callback(current->Data, this, 0);
    }
}

void TIEView::SetBorderStyle(TBorderStyle value) {
    borderStyle_ = value;
    ApplyFrame();
}

void TIEView::SetCtl3D(bool value) {
    ctl3D_ = value;
    ApplyFrame();
}

// bsSingle with Ctl3D: a sunken edge of SM_CXEDGE; without: a line of SM_CXBORDER.
void TIEView::ApplyFrame() {
    if (borderStyle_ == bsNone) {
        setFrameStyle(QFrame::NoFrame);
    } else if (ctl3D_) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(SM_CXEDGE);
    } else {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(SM_CXBORDER);
    }
}

void TIEView::SetDpiX(int32_t value) {
    if (value != 0)
        dpiX_ = value;
}

void TIEView::SetDpiY(int32_t value) {
    if (value != 0)
        dpiY_ = value;
}

void TIEView::SetDpi(int32_t x, int32_t y) {
    SetDpiX(x);
    SetDpiY(y);
}

void TIEView::enterEvent(QEnterEvent* event) {
    QAbstractScrollArea::enterEvent(event);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TIEView::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

} // namespace orbipix
