/*
 * Turns Qt's drag events on one widget into owner events and an answered drop action. Register
 * puts an event filter on the widget that receives the drags; enter, move and drop each choose an
 * effect with GetDropEffect, let the owner's event change it, and pass the result to Answer. The
 * drag flag, the last point and the picture outlive the single event, because the auto-scroll
 * timer works from them between events, while the data pointer is set only during one. Derived
 * classes decide which data counts and keep its payload, as the file target does with its paths.
 */
#include "ui/droptarget/mytntdroptarget.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>

namespace orbipix {

namespace {

constexpr int kAutoScrollMs = 100;
// How near an edge the pointer must be for the widget to scroll.
constexpr int kEdge = 15;
// The picture sits below and right of the pointer, so that it never hides the drop point.
const QPoint kImageOffset(14, 14);

int32_t OfferedEffect(Qt::DropActions actions) {
    int32_t effect = DROPEFFECT_NONE;
    if (actions & Qt::CopyAction)
        effect |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction)
        effect |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction)
        effect |= DROPEFFECT_LINK;
    return effect;
}

// Picks one action from a mask that may hold several: copy goes before move, and move before link.
// The scroll bit is not looked at, so a mask with that bit alone gives IgnoreAction.
Qt::DropAction ActionOf(int32_t effect) {
    if (effect & DROPEFFECT_COPY)
        return Qt::CopyAction;
    if (effect & DROPEFFECT_MOVE)
        return Qt::MoveAction;
    if (effect & DROPEFFECT_LINK)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

QPixmap IconPixmap() {
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(32, 32);
}

} // namespace

TTntDropTarget::TTntDropTarget(QObject* owner) : QObject(owner) {
    AutoScrollTimer.setInterval(kAutoScrollMs);
    connect(&AutoScrollTimer, &QTimer::timeout, this, &TTntDropTarget::AutoScrollTimerTimer);
}

// Calls Unbind and not Unregister, which may call ClearData: that is pure virtual at this level
// and must not be called from here.
TTntDropTarget::~TTntDropTarget() {
    // The payload goes with the derived part, already destroyed here.
    Unbind();
}

QWidget* TTntDropTarget::Client() const {
    // A scroll area's drag events arrive at its viewport, whose coordinates are its client's.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control_.data()))
        return area->viewport();
    return control_;
}

void TTntDropTarget::Register(QWidget* control) {
    // Binding the same widget again leaves a drag under way alone. Null goes on to Unregister,
    // also when nothing is bound.
    if (control && control == control_)
        return;
    Unregister();
    control_ = control;
    // Client() reads control_, so control_ must be set first.
    client_ = Client();
    if (!client_)
        return;
    // Read before it is overwritten, so that Unbind can give the widget its own setting back.
    controlAcceptedDrops_ = client_->acceptDrops();
    client_->setAcceptDrops(true);
    client_->installEventFilter(this);
}

void TTntDropTarget::Unregister() {
    if (inDrag_)
        ClearData();
    Unbind();
}

void TTntDropTarget::Unbind() {
    AutoScrollTimer.stop();
    HideImage();
    // The picture is a child of the bound widget and would stay on it after the unbinding.
    // Deleting null is harmless, and the guarded pointer clears itself.
    delete image_.data();
    // Null when the widget was destroyed first; then only the fields are reset.
    if (client_) {
        client_->removeEventFilter(this);
        client_->setAcceptDrops(controlAcceptedDrops_);
    }
    inDrag_ = false;
    control_ = nullptr;
    client_ = nullptr;
}

// Narrows the offer to what the target takes, then lets the owner's handler or else the keys
// choose. With copy and move both offered and taken (1 + 2 = 3), Shift gives move (2) and no key
// gives copy (1).
int32_t TTntDropTarget::GetDropEffect(Qt::KeyboardModifiers shift, QPoint point, int32_t effect) {
    if (!Dragtypes.Has(dtCopy))
        effect &= ~DROPEFFECT_COPY;
    if (!Dragtypes.Has(dtMove))
        effect &= ~DROPEFFECT_MOVE;
    if (!Dragtypes.Has(dtLink))
        effect &= ~DROPEFFECT_LINK;
    // The handler's result is final: the keys are not applied after it, and it may hold more than
    // one bit.
    if (OnGetDropEffect) {
        OnGetDropEffect(this, shift, point, effect);
        return effect;
    }
    const bool shiftHeld = shift.testFlag(Qt::ShiftModifier);
    const bool ctrlHeld = shift.testFlag(Qt::ControlModifier);
    if (shiftHeld && ctrlHeld && (effect & DROPEFFECT_LINK))
        return DROPEFFECT_LINK;
    if (shiftHeld && !ctrlHeld && (effect & DROPEFFECT_MOVE))
        return DROPEFFECT_MOVE;
    // Reached with no key, with Ctrl alone, or when the effect the keys ask for is not available.
    // Shift+Ctrl over an offer without link therefore ends as a copy if that is allowed.
    for (const int32_t one : {DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_LINK})
        if (effect & one)
            return one;
    return DROPEFFECT_NONE;
}

QScrollBar* TTntDropTarget::Bar(Qt::Orientation orientation) const {
    auto* area = qobject_cast<QAbstractScrollArea*>(control_.data());
    if (!area)
        return nullptr;
    QScrollBar* bar =
        orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    // Only a bar with somewhere to go counts.
    return bar && bar->maximum() > bar->minimum() ? bar : nullptr;
}

bool TTntDropTarget::Scrolls() const {
    return Bar(Qt::Vertical) || Bar(Qt::Horizontal);
}

// An edge counts only in a direction that can scroll. In a widget 200 pixels high, y = 14 and y =
// 186 are near an edge, while 15 and 185 are not.
bool TTntDropTarget::NearEdge(QPoint p) const {
    if (!client_)
        return false;
    const int w = client_->width(), h = client_->height();
    return (Bar(Qt::Vertical) && (p.y() < kEdge || p.y() > h - kEdge)) ||
           (Bar(Qt::Horizontal) && (p.x() < kEdge || p.x() > w - kEdge));
}

QPixmap TTntDropTarget::DragPixmap(const QMimeData*) const {
    return IconPixmap();
}

void TTntDropTarget::MoveImage(QPoint point) {
    if (!ShowImage || !inDrag_ || !client_ || !image_)
        return;
    // Both the label and the point use the client's coordinates, so no mapping is needed: a
    // pointer at (100, 50) puts the picture at (114, 64).
    image_->move(point + kImageOffset);
    image_->raise();
    image_->show();
}

void TTntDropTarget::HideImage() {
    if (image_)
        image_->hide();
}

void TTntDropTarget::Answer(QDropEvent* event, int32_t effect) {
    const Qt::DropAction action = ActionOf(effect);
    // accept() keeps the action set here, whereas acceptProposedAction() would put the source's
    // proposal back.
    event->setDropAction(action);
    if (action == Qt::IgnoreAction)
        event->ignore();
    else
        event->accept();
}

// Returning true keeps the four drag events from the widget's own handlers; other events pass
// through.
bool TTntDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != client_)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
        DragEnter(static_cast<QDropEvent*>(event));
        return true;
    case QEvent::DragMove:
        DragOver(static_cast<QDragMoveEvent*>(event));
        return true;
    case QEvent::DragLeave:
        DragLeave();
        return true;
    case QEvent::Drop:
        Drop(static_cast<QDropEvent*>(event));
        return true;
    default:
        return false;
    }
}

void TTntDropTarget::DragEnter(QDropEvent* event) {
    // Drops the payload of an earlier drag before this one is examined.
    ClearData();
    data_ = event->mimeData();
    // Ignoring the enter event tells Qt that the widget does not want this drag, so it sends no
    // moves for it.
    if (!data_ || !HasData(data_)) {
        data_ = nullptr;
        inDrag_ = false;
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    inDrag_ = true;
    // Remembered for the whole drag: a widget that could not scroll at the enter does not start
    // the timer later.
    scrolls_ = Scrolls();
    if (GetDataOnEnter)
        GetData(data_);
    const QPoint point = event->position().toPoint();
    lastPoint_ = point;
    int32_t effect =
        GetDropEffect(event->modifiers(), point, OfferedEffect(event->possibleActions()));
    if (OnEnter)
        OnEnter(this, event->modifiers(), point, effect);
    if (ShowImage && client_) {
        // The label is made once and reused by later drags until the target is unbound; only its
        // pixmap and size change.
        if (!image_) {
            image_ = new QLabel(client_);
            image_->setObjectName(QStringLiteral("DropTargetImage"));
            // The drag events belong to the widget under the picture.
            image_->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        image_->setPixmap(DragPixmap(data_));
        image_->adjustSize();
        MoveImage(point);
    }
    Answer(event, effect);
    // The drag stays ours while it is over the widget, also where it cannot be dropped, so that
    // a key pressed later can still make it droppable.
    event->accept();
    // The data belongs to the drag and not to this object, so the pointer is not kept between
    // events.
    data_ = nullptr;
}

void TTntDropTarget::DragOver(QDragMoveEvent* event) {
    data_ = event->mimeData();
    const QPoint point = event->position().toPoint();
    int32_t effect =
        GetDropEffect(event->modifiers(), point, OfferedEffect(event->possibleActions()));
    // Set before OnDragOver runs, so the owner can clear the bit to hold the widget still.
    if (scrolls_ && NearEdge(point))
        effect |= DROPEFFECT_SCROLL;
    if (OnDragOver)
        OnDragOver(this, event->modifiers(), point, effect);
    // The timer is started only when idle: starting a running one begins its interval afresh, and
    // a pointer that keeps moving would put off the scrolling.
    if (!(effect & DROPEFFECT_SCROLL))
        AutoScrollTimer.stop();
    else if (scrolls_ && !AutoScrollTimer.isActive())
        AutoScrollTimer.start();
    // A move event can repeat the same point, for instance after a key change; the picture then
    // stays as it is.
    if (point != lastPoint_) {
        lastPoint_ = point;
        MoveImage(point);
    }
    Answer(event, effect);
    data_ = nullptr;
}

void TTntDropTarget::DragLeave() {
    ClearData();
    AutoScrollTimer.stop();
    HideImage();
    inDrag_ = false;
    data_ = nullptr;
    // Called last, when the payload and the data pointer are already cleared.
    if (OnLeave)
        OnLeave(this);
}

void TTntDropTarget::Drop(QDropEvent* event) {
    AutoScrollTimer.stop();
    HideImage();
    data_ = event->mimeData();
    const QPoint point = event->position().toPoint();
    int32_t effect =
        GetDropEffect(event->modifiers(), point, OfferedEffect(event->possibleActions()));
    // The order of the tests matters: data read at the enter is not read again, otherwise GetData
    // fills the payload now, before OnDrop uses it.
    const bool read = data_ && HasData(data_) && (GetDataOnEnter || GetData(data_));
    if (!read)
        effect = DROPEFFECT_NONE;
    // A drop the target refused does nothing.
    else if (ActionOf(effect) != Qt::IgnoreAction && OnDrop)
        OnDrop(this, event->modifiers(), point, effect);
    // Answered after OnDrop, so an effect changed there reaches the source; DROPEFFECT_NONE turns
    // the drop into a refusal.
    Answer(event, effect);
    // The payload ends with the event, so an owner that needs the paths later must copy them in
    // OnDrop.
    ClearData();
    inDrag_ = false;
    data_ = nullptr;
}

void TTntDropTarget::AutoScrollTimerTimer() {
    if (!client_ || !inDrag_) {
        AutoScrollTimer.stop();
        return;
    }
    // Hidden while the content shifts beneath it; MoveImage shows it again at the end.
    HideImage();
    // A resting pointer keeps scrolling from its last known point. In a corner both bars may step
    // in the same tick.
    const QPoint p = lastPoint_;
    if (QScrollBar* v = Bar(Qt::Vertical)) {
        if (p.y() < kEdge)
            v->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (p.y() > client_->height() - kEdge)
            v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    if (QScrollBar* h = Bar(Qt::Horizontal)) {
        if (p.x() < kEdge)
            h->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (p.x() > client_->width() - kEdge)
            h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    MoveImage(p);
}

// Null data or data without URLs gives an empty list, which HasData and GetData treat as nothing
// to take. Repeated files are kept.
QStringList TTntDropFileTarget::LocalFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << url.toLocalFile();
    return files;
}

bool TTntDropFileTarget::HasData(const QMimeData* data) const {
    return !LocalFiles(data).isEmpty();
}

bool TTntDropFileTarget::GetData(const QMimeData* data) {
    files_ = LocalFiles(data);
    return !files_.isEmpty();
}

QPixmap TTntDropFileTarget::DragPixmap(const QMimeData* data) const {
    const QStringList files = LocalFiles(data);
    if (files.isEmpty())
        return TTntDropTarget::DragPixmap(data);
    // The first file's name beside the icon, and how many more come with it; nothing is read
    // from the files themselves.
    QString text = QFileInfo(files.first()).fileName();
    const QFontMetrics metrics(QApplication::font());
    text = metrics.elidedText(text, Qt::ElideMiddle, 220);
    // Added after the shortening, so the count is not cut off: three files show the first name and
    // +2.
    if (files.size() > 1)
        text += QStringLiteral("  +%1").arg(files.size() - 1);
    const QPixmap icon = IconPixmap();
    // The 6s are the gaps before and after the text: a 32 pixel icon and 100 pixels of text make
    // 144. With text lower than the icon, the height is 32 + 4 = 36 and the icon is drawn 2 pixels
    // down.
    const int w = icon.width() + 6 + metrics.horizontalAdvance(text) + 6;
    const int h = std::max(icon.height(), metrics.height()) + 4;
    QPixmap picture(w, h);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // Applies to all drawing that follows, so background, icon and text let the widget show
    // through alike.
    painter.setOpacity(0.8);
    painter.fillRect(picture.rect(), QApplication::palette().color(QPalette::Base));
    painter.drawPixmap(2, (h - icon.height()) / 2, icon);
    painter.setPen(QApplication::palette().color(QPalette::Text));
    painter.drawText(QRect(icon.width() + 6, 0, w - icon.width() - 6, h), Qt::AlignVCenter, text);
    return picture;
}

} // namespace orbipix
