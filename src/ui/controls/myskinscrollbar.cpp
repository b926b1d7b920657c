/*
 * Gives the scroll bars of chosen scroll areas a flat, coloured look through a proxy style, and
 * undoes it on request. TWScrollbar computes the geometry in subControlRect, and both hit testing
 * and drawing ask it for their rectangles, so what is clicked matches what is seen. A
 * TSkinScrollBar dresses one control with the style, a hover filter and a painted corner, and its
 * destructor takes them off again. TSkinScrollBarList owns these attachments and the single style
 * they share, which must outlive each bar using it, and drops an attachment when its control is
 * destroyed.
 */
#include "ui/controls/myskinscrollbar.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include "common/dpiscale.h"

namespace orbipix {
namespace {

// Both sizes are unscaled pixels and go through ScaleByDPI wherever they are used.
constexpr int kBarThickness = 17;
constexpr int kMinThumb = 8;

// A painted corner between the two bars.
class TScrollCorner : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), TSkinScrollBarColors::Corner());
    }
};

void DrawArrow(QPainter& p, const QRect& box, Qt::ArrowType type, const QColor& colour) {
    // q is half the length of the triangle's base. With q = 3 the up arrow has its base at cy + 1
    // from cx - 3 to cx + 3 and its tip at cy - 2; the other directions mirror or turn this.
    const int q = ScaleByDPI(3);
    const int cx = box.left() + box.width() / 2, cy = box.top() + box.height() / 2;
    QPolygon tri;
    switch (type) {
    case Qt::UpArrow:
        tri << QPoint(cx - q, cy + q / 2) << QPoint(cx + q, cy + q / 2)
            << QPoint(cx, cy - q / 2 - 1);
        break;
    case Qt::DownArrow:
        tri << QPoint(cx - q, cy - q / 2) << QPoint(cx + q, cy - q / 2)
            << QPoint(cx, cy + q / 2 + 1);
        break;
    case Qt::LeftArrow:
        tri << QPoint(cx + q / 2, cy - q) << QPoint(cx + q / 2, cy + q)
            << QPoint(cx - q / 2 - 1, cy);
        break;
    default:
        tri << QPoint(cx - q / 2, cy - q) << QPoint(cx - q / 2, cy + q)
            << QPoint(cx + q / 2 + 1, cy);
        break;
    }
    p.setPen(colour);
    p.setBrush(colour);
    p.drawPolygon(tri);
}

} // namespace

// Fusion is the base style and belongs to the proxy; whatever is not a scroll bar matter is passed
// on to it.
TWScrollbar::TWScrollbar() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int TWScrollbar::ArrowSize(int thickness, int length) {
    // A bar too short for two square buttons gets half-size ones: at thickness 17 a length of 30
    // gives 8, while 34 and up gives 17.
    return length < 2 * thickness ? thickness / 2 : thickness;
}

int TWScrollbar::pixelMetric(PixelMetric metric, const QStyleOption* option,
                             const QWidget* widget) const {
    if (metric == PM_ScrollBarExtent)
        return ScaleByDPI(kBarThickness);
    if (metric == PM_ScrollBarSliderMin)
        return ScaleByDPI(kMinThumb);
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int TWScrollbar::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* ret) const {
    // Transient bars fade out and lie over the content; 0 keeps them permanently visible with
    // their own space.
    if (hint == SH_ScrollBar_Transient)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, ret);
}

// Lays out the bar along its length as button, page area, thumb, page area, button, with no gaps.
// All sizes are worked out for one axis, and the along helper turns them into a rectangle for
// either orientation.
QRect TWScrollbar::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                  SubControl sub, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const bool vertical = bar->orientation == Qt::Vertical;
    const QRect r = bar->rect;
    const int length = vertical ? r.height() : r.width();
    const int thickness = vertical ? r.width() : r.height();
    const int g = ArrowSize(thickness, length);
    // The track is what the two buttons leave: 200 long and 17 thick gives 200 - 34 = 166.
    const int track = std::max(0, length - 2 * g);
    const int range = bar->maximum - bar->minimum;
    int thumbLength = track;
    // The thumb's share of the track is the page's share of the whole content: with track 166,
    // range 100 and page 100 it is 83. The 64-bit product avoids overflow with large documents.
    // The lower bound is itself limited to the track, because std::clamp needs ordered bounds.
    // With no range the thumb fills the track.
    if (range > 0)
        thumbLength = std::clamp(int(int64_t(track) * bar->pageStep / (range + bar->pageStep)),
                                 std::min(track, ScaleByDPI(kMinThumb)), track);
    // The position is spread over the track left free by the thumb. In the example above the
    // maximum gives 17 + 83 = 100, so the thumb ends at 183, right where the far button starts.
    // The upsideDown flag reverses the direction.
    const int thumbStart =
        g + sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                    track - thumbLength, bar->upsideDown);
    auto along = [&](int start, int len) {
        return vertical ? QRect(r.left(), r.top() + start, thickness, len)
                        : QRect(r.left() + start, r.top(), len, thickness);
    };
    switch (sub) {
    case SC_ScrollBarSubLine:
        return along(0, g);
    case SC_ScrollBarAddLine:
        return along(length - g, g);
    case SC_ScrollBarSubPage:
        return along(g, thumbStart - g);
    case SC_ScrollBarAddPage:
        return along(thumbStart + thumbLength, length - g - thumbStart - thumbLength);
    case SC_ScrollBarSlider:
        return along(thumbStart, thumbLength);
    case SC_ScrollBarGroove:
        return along(g, track);
    default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

QStyle::SubControl TWScrollbar::hitTestComplexControl(ComplexControl control,
                                                      const QStyleOptionComplex* option,
                                                      const QPoint& pos,
                                                      const QWidget* widget) const {
    if (control != CC_ScrollBar)
        return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
    // Tests the same rectangles that are drawn. The groove is left out because it covers the thumb
    // and both page areas and would hide which of them was hit.
    for (SubControl sub : {SC_ScrollBarSubLine, SC_ScrollBarAddLine, SC_ScrollBarSlider,
                           SC_ScrollBarSubPage, SC_ScrollBarAddPage})
        if (subControlRect(control, option, sub, widget).contains(pos))
            return sub;
    return SC_None;
}

void TWScrollbar::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect r = bar->rect;
    // Empty bars and areas above five million pixels are not painted; the product is taken in 64
    // bits so that it cannot wrap.
    if (r.isEmpty() || qint64(r.width()) * r.height() > 5000000)
        return;
    painter->save();
    painter->fillRect(r, TSkinScrollBarColors::Background());
    const bool enabled = bar->state & State_Enabled;
    const bool down = bar->state & State_Sunken;
    const bool vertical = bar->orientation == Qt::Vertical;
    // Only the part under the mouse is highlighted, and a disabled bar keeps its normal colours.
    auto partColor = [&](SubControl sub, const QColor& normal) {
        if (enabled && (bar->activeSubControls & sub))
            return down ? TSkinScrollBarColors::Pressed() : TSkinScrollBarColors::Hot();
        return normal;
    };
    for (SubControl sub : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
        // Pulled in by one pixel on each side, so a highlighted button keeps a thin background
        // edge.
        const QRect box = subControlRect(control, option, sub, widget).adjusted(1, 1, -1, -1);
        const QColor fill = partColor(sub, TSkinScrollBarColors::Background());
        painter->fillRect(box, fill);
        // The arrow's colour follows the fill chosen above: a fill other than the background means
        // the button is hot or pressed and needs the active glyph.
        QColor glyph = TSkinScrollBarColors::Glyph();
        if (!enabled)
            glyph = TSkinScrollBarColors::DisabledGlyph();
        else if (fill != TSkinScrollBarColors::Background())
            glyph = TSkinScrollBarColors::ActiveGlyph();
        const Qt::ArrowType type = sub == SC_ScrollBarSubLine
                                       ? (vertical ? Qt::UpArrow : Qt::LeftArrow)
                                       : (vertical ? Qt::DownArrow : Qt::RightArrow);
        DrawArrow(*painter, box, type, glyph);
    }
    // With nothing to scroll, or when disabled, the thumb is left out although subControlRect
    // still returns a rectangle for it.
    if (enabled && bar->maximum > bar->minimum) {
        QRect thumb = subControlRect(control, option, SC_ScrollBarSlider, widget);
        thumb = vertical ? thumb.adjusted(1, 0, -1, 0) : thumb.adjusted(0, 1, 0, -1);
        painter->fillRect(thumb, partColor(SC_ScrollBarSlider, TSkinScrollBarColors::Thumb()));
    }
    painter->restore();
}

// Reports mouse movement over either bar to the callback, passing the scroll area and not the bar.
// It is a child of the control, so its plain pointer cannot outlive it. An empty callback is
// allowed, and the event itself goes on to the bar.
class TSkinScrollBar::THoverFilter : public QObject {
public:
    THoverFilter(QWidget* control, std::function<void(QWidget*)> onHover)
        : QObject(control), control_(control), onHover_(std::move(onHover)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (onHover_ && (event->type() == QEvent::HoverMove || event->type() == QEvent::MouseMove))
            try {
                onHover_(control_);
            } catch (...) {
                // A failing hover callback must not break the bar.
            }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* control_;
    std::function<void(QWidget*)> onHover_;
};

TSkinScrollBar::TSkinScrollBar(QAbstractScrollArea* control, TWScrollbar* style,
                               std::function<void(QWidget*)> onHover)
    : control_(control) {
    auto* filter = new THoverFilter(control, std::move(onHover));
    filter_ = filter;
    for (QScrollBar* bar : {control->horizontalScrollBar(), control->verticalScrollBar()}) {
        // setStyle does not take ownership, so the caller has to keep the style alive for as long
        // as the bars use it.
        bar->setStyle(style);
        bar->setAttribute(Qt::WA_Hover);
        // Without tracking, mouse moves arrive only while a button is held down.
        bar->setMouseTracking(true);
        bar->installEventFilter(filter);
        bar->update();
    }
    // Remembered before the replacement so that the destructor can put it back; null when the
    // control had none.
    previousCorner_ = control->cornerWidget();
    auto* corner = new TScrollCorner;
    corner->setObjectName(QStringLiteral("SkinScrollCorner"));
    control->setCornerWidget(corner);
    corner_ = corner;
}

TSkinScrollBar::~TSkinScrollBar() {
    // With the control gone there is nothing to restore: its bars, filter and corner went with it
    // as children.
    if (!control_)
        return;
    for (QScrollBar* bar : {control_->horizontalScrollBar(), control_->verticalScrollBar()}) {
        // A null style returns the bar to the application's style.
        bar->setStyle(nullptr);
        bar->update();
    }
    delete filter_.data();
    // Putting the earlier corner back replaces (and frees) ours.
    control_->setCornerWidget(previousCorner_);
    // The scroll area hides a replaced corner but keeps it as a child, so ours is deleted here,
    // once it is no longer the current one.
    if (corner_ && control_->cornerWidget() != corner_)
        delete corner_.data();
}

TSkinScrollBarList::TSkinScrollBarList() = default;

TSkinScrollBarList::~TSkinScrollBarList() {
    // Last attached first, as the attachments were made.
    while (!attachments_.empty())
        DetachControl(const_cast<QAbstractScrollArea*>(std::prev(attachments_.end())->first));
}

void TSkinScrollBarList::AttachControls(std::initializer_list<QAbstractScrollArea*> controls,
                                        std::function<void(QWidget*)> onHover) {
    for (QAbstractScrollArea* control : controls)
        if (control)
            AttachControl(control, onHover);
}

void TSkinScrollBarList::AttachControl(QAbstractScrollArea* control,
                                       std::function<void(QWidget*)> onHover) {
    // Attaching twice changes nothing: the first callback stays in place.
    if (!control || attachments_.count(control))
        return;
    // Created on first use and then shared by all attached controls.
    if (!style_)
        style_ = std::make_unique<TWScrollbar>();
    attachments_[control] =
        std::make_unique<TSkinScrollBar>(control, style_.get(), std::move(onHover));
    destroyedConnections_[control] =
        QObject::connect(control, &QObject::destroyed, [this, control] {
            // When destroyed is emitted the control is already reduced to its QObject part, so its
            // scroll bars can no longer be reached. Forget therefore comes before the erase, which
            // runs the attachment's destructor. The pointer serves only as a key here.
            if (const auto it = attachments_.find(control); it != attachments_.end())
                it->second->Forget();
            attachments_.erase(control);
            destroyedConnections_.erase(control);
        });
}

void TSkinScrollBarList::DetachControls(std::initializer_list<QAbstractScrollArea*> controls) {
    for (QAbstractScrollArea* control : controls)
        if (control)
            DetachControl(control);
}

void TSkinScrollBarList::DetachControl(QAbstractScrollArea* control) {
    const auto it = attachments_.find(control);
    if (it == attachments_.end())
        return;
    // The handler is disconnected first, so a later destruction of the control does not call into
    // this list. Erasing the attachment then restores the bars and the corner.
    QObject::disconnect(destroyedConnections_[control]);
    destroyedConnections_.erase(control);
    attachments_.erase(it);
}

bool TSkinScrollBarList::Attached(const QAbstractScrollArea* control) const {
    return attachments_.count(control) != 0;
}

} // namespace orbipix
