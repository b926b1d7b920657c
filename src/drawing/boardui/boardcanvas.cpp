/*
 * Routes mouse input between the drawing board and its canvas, through an event filter on the
 * canvas viewport. Presses and moves are examined before the canvas gets them, while a release is
 * first re-sent to the canvas and judged afterwards. A press stores its screen point, the view
 * offset and whether the selection was empty; later moves use that record to pan, and the release
 * uses it to tell a click from a drag. Menu items and double clicks end in the optional callbacks
 * of the commands object, double clicks by way of a one-shot timer. The selection lives in the
 * canvas's object store and is read afresh by each step.
 */
#include "drawing/boardui/boardcanvas.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTimer>
#include <QWheelEvent>

#include "common/dpiscale.h"
#include "drawing/boardui/boardobjects.h"
#include "drawing/boardui/canvasedit.h"
#include "imaging/container/ieutils.h"
#include "imaging/vector/edit/ievectclip.h"
#include "imaging/vector/view/imagovect.h"

namespace orbipix {

namespace {

// The largest int32_t, stored in both coordinates of the press point to mean that no press is on
// record. Tests look at x alone, so both must be set together.
constexpr int32_t kNoPress = 2147483647;
// The board's cursors: its pen and cross, and the two hands of panning.
constexpr int32_t kCrMyPen = 1233;
// Pen and cross are separate ids, although both are registered with the same Qt cross shape.
constexpr int32_t kCrMyCross = -3;
constexpr int32_t kCrMyOpenHand = 1234;
constexpr int32_t kCrMyCloseHand = 1235;
constexpr int32_t kCrIBeam = -4;
constexpr int32_t kCrDefault = 0;

// The grip hit margin of a touch press, in view pixels.
constexpr int32_t kTouchGripMargin = 20;

// A press made by a finger on a touch screen (delivered as a mouse press).
bool IsTouchPress(const QMouseEvent& e) {
    // Either sign is enough: the device says it is a touch screen, or the system synthesized the
    // mouse event from something else.
    const QPointingDevice* device = e.pointingDevice();
    return (device != nullptr && device->type() == QInputDevice::DeviceType::TouchScreen) ||
           e.source() == Qt::MouseEventSynthesizedBySystem;
}

// A callout's frame picture, also one just placed: it takes its group id only with its text box.
bool IsNewOrGroupedCalloutFrame(const TIEVObjectStore& store, int32_t hobj) {
    // A negative handle skips the lookup, and a missing record counts as no. The non-zero
    // Highlight marks the frame; the group id is deliberately not part of the test.
    const TIEVObjectRecord* r = hobj >= 0 ? store.Record(hobj) : nullptr;
    return r != nullptr && r->Kind == ovkBITMAP && r->Highlight != 0;
}

void RegisterBoardCursors() {
    // The static initialiser runs once per process, so further canvases do not register the
    // cursors again.
    static const bool done = [] {
        IERegisterCursor(kCrMyPen, QCursor(Qt::CrossCursor));
        IERegisterCursor(kCrMyCross, QCursor(Qt::CrossCursor));
        IERegisterCursor(kCrMyOpenHand, QCursor(Qt::OpenHandCursor));
        IERegisterCursor(kCrMyCloseHand, QCursor(Qt::ClosedHandCursor));
        IERegisterCursor(kCrIBeam, QCursor(Qt::IBeamCursor));
        return true;
    }();
    (void)done;
}

bool ShiftOrCtrl(Qt::KeyboardModifiers shift) {
    return (shift & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
}

// Highlight is not tested here, so a caller that must keep callout frames out has to check it as
// well.
bool IsPlainPicture(const TIEVObjectStore& store, int32_t h) {
    return store.GetObjectKind(h) == ovkBITMAP && store.GetObjectPictureFlagA(h) == 0 &&
           store.GetObjectPictureFlagB(h) == 0 && store.GetObjectFramedPicture(h) == 0;
}

} // namespace

// Host and commands are held by reference and must outlive this object. The host's canvas must
// already exist, because its viewport and double-click handler are hooked here. Callbacks are
// looked up when an action fires, so the board may fill them in later.
TBoardCanvas::TBoardCanvas(TBoardUiHost& host, TBoardCommands& commands, QObject* parent)
    : QObject(parent), host_(host), commands_(commands), menu_(new QMenu(host.BoardWindow())),
      deferTimer_(new QTimer(this)), pressPoint_(kNoPress, kNoPress) {
    RegisterBoardCursors();
    editText_ = menu_->addAction(QStringLiteral("Edit Text"));
    editText_->setShortcut(QKeySequence(Qt::Key_F2));
    emoji_ = menu_->addAction(QStringLiteral("Emoji ..."));
    QMenu* flip = menu_->addMenu(QStringLiteral("Flip / Rotate"));
    flipRotate_ = flip->menuAction();
    QAction* flipH = flip->addAction(QStringLiteral("Flip Horizontally"));
    flipH->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+H")));
    QAction* flipV = flip->addAction(QStringLiteral("Flip Vertically"));
    flipV->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+V")));
    flip->addSeparator();
    QAction* rotL = flip->addAction(QStringLiteral("Rotate Left (-90)"));
    rotL->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    QAction* rotR = flip->addAction(QStringLiteral("Rotate Right (+90)"));
    rotR->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+R")));
    actualSize_ = menu_->addAction(QStringLiteral("Actual Size"));
    // Both separators are kept as members so that PrepareObjectMenu can hide them along with the
    // items they divide.
    n2_ = menu_->addSeparator();
    bringFront_ = menu_->addAction(QStringLiteral("Bring to Front"));
    sendBack_ = menu_->addAction(QStringLiteral("Send to Back"));
    n1_ = menu_->addSeparator();
    cut_ = menu_->addAction(QStringLiteral("Cut"));
    cut_->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    copy_ = menu_->addAction(QStringLiteral("Copy"));
    copy_->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    paste_ = menu_->addAction(QStringLiteral("Paste"));
    paste_->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
    delete_ = menu_->addAction(QStringLiteral("Delete"));
    delete_->setShortcut(QKeySequence(Qt::Key_Delete));
    // The keys are the board's; the menu only shows them.
    for (QAction* a : menu_->actions())
        a->setShortcutContext(Qt::WidgetShortcut);

    // A command the board has not set does nothing.
    auto run = [](const auto& f, auto... args) {
        if (f)
            f(args...);
    };
    connect(editText_, &QAction::triggered, this, [this] { EditTextClick(false); });
    connect(emoji_, &QAction::triggered, this, [this, run] { run(commands_.ChangeEmoji); });
    // The flag gives the direction: true flips horizontally, and for Rotate true means +90.
    connect(flipH, &QAction::triggered, this, [this, run] { run(commands_.Flip, true); });
    connect(flipV, &QAction::triggered, this, [this, run] { run(commands_.Flip, false); });
    connect(rotL, &QAction::triggered, this, [this, run] { run(commands_.Rotate, false); });
    connect(rotR, &QAction::triggered, this, [this, run] { run(commands_.Rotate, true); });
    connect(actualSize_, &QAction::triggered, this, [this, run] { run(commands_.ActualSize); });
    connect(bringFront_, &QAction::triggered, this, [this] { BringFrontClick(); });
    connect(sendBack_, &QAction::triggered, this, [this] { SendBackClick(); });
    connect(cut_, &QAction::triggered, this, [this, run] { run(commands_.Cut); });
    connect(copy_, &QAction::triggered, this, [this, run] { run(commands_.Copy); });
    connect(paste_, &QAction::triggered, this, [this, run] { run(commands_.Paste); });
    connect(delete_, &QAction::triggered, this, [this, run] { run(commands_.DeleteSelection); });

    deferTimer_->setSingleShot(true);
    connect(deferTimer_, &QTimer::timeout, this, [this] { RunDeferred(); });

    TImagoVect& canvas = host_.Canvas();
    viewport_ = canvas.viewport();
    viewport_->installEventFilter(this);
    // The earlier handler is copied and called first, so hooking in here does not silence it.
    auto previous = canvas.OnObjectDblClick;
    canvas.OnObjectDblClick = [this, previous](TImagoVect* sender, int32_t hobj) {
        if (previous)
            previous(sender, hobj);
        TIEVObjectStore& store = host_.Canvas().Store();
        // The decision rests on the single selected object, not on the handle passed in, which
        // only goes on to the earlier handler.
        const int32_t single = SingleSelected(store);
        if (single < 0 || !IsNewOrGroupedCalloutFrame(store, single))
            return;
        // A frame without a text box gets one on demand. If the callback is not set or returns a
        // negative handle, no editing starts.
        int32_t text = FindCalloutText(store, store.GetObjectGroupId(single));
        if (text < 0 && commands_.AddCalloutTextBox)
            text = commands_.AddCalloutTextBox(single);
        if (text >= 0)
            CanvasStartTextEdit(host_.Canvas(), text, false);
    };
}

TBoardCanvas::~TBoardCanvas() {
    // The menu's parent is the board window, so it would not go away with this object by itself.
    // The timer is a child of this object and needs no such line.
    delete menu_;
}

// ---- cursors and tools ----------------------------------------------------------------------

void TBoardCanvas::UpdateToolCursor() {
    // The tool is a set of bits, and polyline is tested first, so it wins over the others.
    const uint16_t tool = host_.Canvas().Store().GetDrawTool();
    int32_t cursor = kCrDefault;
    if ((tool & dtPolyline) != 0)
        cursor = kCrMyPen;
    else if ((tool & (dtLine | dtBox | dtEllipse | dtPicture | dtTextBox)) != 0)
        cursor = kCrMyCross;
    host_.Canvas().SetCursor(cursor);
    // This path sets the cursor without SetCursorIfDifferent, so the hand flag must be cleared
    // here or later moves would keep resetting the cursor.
    handShown_ = false;
}

void TBoardCanvas::SetCursorIfDifferent(int32_t cursor) {
    TImagoVect& canvas = host_.Canvas();
    // Runs on nearly every mouse move, hence the check against the current cursor. The flag below
    // is updated even when the cursor stays the same.
    if (canvas.Cursor() != cursor)
        canvas.SetInteractiveCursor(cursor, false);
    handShown_ = cursor == kCrMyOpenHand || cursor == kCrMyCloseHand;
}

bool TBoardCanvas::HandCursorShown() const {
    return handShown_;
}

void TBoardCanvas::SelectToolUnlessSameKind(int32_t hobj) {
    if (hobj < 0)
        return;
    // The tool stays only if its button draws this very category; an object of category bpReady
    // leads to the Select tool in any case.
    const int32_t category = ObjectCategory(host_.Canvas().Store(), hobj);
    if (ToolButtonCategory(host_.PressedTool()) != category || category == bpReady)
        host_.PressTool(btSelect);
}

bool TBoardCanvas::OnObject(QPoint pos, int32_t& hobj) {
    TImagoVect& canvas = host_.Canvas();
    double distance = 0;
    hobj = canvas.FindObjectAtScreen(pos.x(), pos.y(), distance);
    const int32_t grip = canvas.GetGripAt(pos.x(), pos.y());
    // A hit needs distance 0, so a near miss does not count, and a grip other than 3 takes
    // precedence over the object under it. The handle is written even when the result is false, so
    // callers must check the result first.
    return hobj >= 0 && distance == 0 && (grip <= 0 || grip == 3);
}

void TBoardCanvas::ClearPress() {
    pressPoint_ = QPoint(kNoPress, kNoPress);
}

// ---- events ---------------------------------------------------------------------------------

bool TBoardCanvas::eventFilter(QObject* watched, QEvent* event) {
    // Only the viewport's own events (the board may be going away for others).
    if (watched != viewport_ || releasing_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // A finger is less exact than a mouse: its press reaches a grip from further off, until
        // it is lifted.
        auto* e = static_cast<QMouseEvent*>(event);
        // Set before MousePress so that its own grip test already runs with the margin in force. A
        // mouse press sets it back to 0.
        host_.Canvas().TouchTolerance = IsTouchPress(*e) ? kTouchGripMargin : 0;
        return MousePress(e);
    }
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Qt delivers the second press of a double click as this event instead of a press, so it
        // needs the same press handling. The zero timer lets the canvas finish with the event
        // before DoubleClick reads the selection.
        const bool stop = MousePress(e);
        if (!stop && e->button() == Qt::LeftButton)
            QTimer::singleShot(0, this, [this] { DoubleClick(); });
        return stop;
    }
    case QEvent::MouseMove:
        MouseMove(static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::MouseButtonRelease: {
        // The canvas finishes its own gesture first; the board decides after it.
        auto* e = static_cast<QMouseEvent*>(event);
        const Qt::MouseButton button = e->button();
        const Qt::KeyboardModifiers shift = e->modifiers();
        const QPoint pos = e->position().toPoint();
        const QPoint global = e->globalPosition().toPoint();
        // The re-sent release passes through this same filter. The flag makes the filter let it
        // through to the canvas; without it the call would recurse without end.
        releasing_ = true;
        QApplication::sendEvent(watched, event);
        releasing_ = false;
        // Cleared only after the canvas has finished, so the wider margin lasts for the whole
        // gesture.
        host_.Canvas().TouchTolerance = 0;
        MouseReleaseAfter(button, shift, pos, global);
        // The canvas has already had this release, and returning false would deliver it a second
        // time.
        return true;
    }
    case QEvent::Wheel:
        return Wheel(static_cast<QWheelEvent*>(event));
    default:
        return QObject::eventFilter(watched, event);
    }
}

bool TBoardCanvas::MousePress(QMouseEvent* event) {
    TImagoVect& canvas = host_.Canvas();
    TIEVObjectStore& store = canvas.Store();
    const QPoint pos = event->position().toPoint();
    const Qt::MouseButton button = event->button();
    const Qt::KeyboardModifiers shift = event->modifiers();
    // Editing ends first, so the selection counts below describe the state after it.
    if (CanvasIsTextEditing(canvas))
        canvas.StopEditing();
    const bool panelOpen = commands_.TextLinePanelOpen && commands_.TextLinePanelOpen();
    const bool listOpen = commands_.ColorListOpen && commands_.ColorListOpen();
    if (panelOpen && listOpen) {
        commands_.HideColorList();
        // With the press record cleared, the moves and the release that follow are taken neither
        // as a pan nor as a click.
        canvas.SelectionAtPress = true;
        ClearPress();
        // The press only closes the list: the canvas does not see it either.
        return true;
    }
    canvas.SelectionAtPress = store.SelectedCount() > 0;
    // The canvas drops its selection at a press on empty canvas; a drag from there is no pan.
    panFree_ = store.SelectedCount() == 0;
    const bool leftDouble =
        button == Qt::LeftButton && event->type() == QEvent::MouseButtonDblClick;
    // A left double click leaves an open panel open. For other presses that close it,
    // SelectionAtPress is forced to true, even if nothing is selected.
    if (panelOpen && !leftDouble) {
        canvas.SelectionAtPress = true;
        commands_.CloseTextLinePanel();
    }
    // Reached only when the list is open without the panel, since both together returned above.
    // Here the press still goes on to the canvas.
    if (listOpen) {
        commands_.HideColorList();
        canvas.SelectionAtPress = true;
    }

    double distance = 0;
    const int32_t nearest = canvas.FindObjectAtScreen(pos.x(), pos.y(), distance);
    const int32_t grip = canvas.GetGripAt(pos.x(), pos.y());
    bool on = nearest >= 0 && distance == 0;
    const uint16_t tool = store.GetDrawTool();
    const bool selectTool = (tool & dtSelect) != 0;
    // With a drawing tool, a press away from objects and grips drops the selection. panFree_ was
    // taken earlier and still tells whether something was selected before.
    if (!selectTool && !on && store.SelectedCount() > 0 && grip <= 0)
        store.UnselectAllObjects();
    // A grip wins over the object beneath it: the category becomes -1 and the selection is left
    // alone, so the canvas can resize.
    const bool onGrip = grip > 0 && grip != 3;
    if (onGrip)
        on = false;
    const int32_t category = on ? ObjectCategory(store, nearest) : -1;
    // Other buttons return here and leave the press record untouched.
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return false;
    // A near miss is neither found nor missed. With nearest 5, distance 2 and no grip, both this
    // and the direct hit are false, so a right press shows no hand and selects nothing.
    const bool nothingFound = nearest < 0 || onGrip;
    if (button == Qt::LeftButton) {
        const TBoardTool pressed = host_.PressedTool();
        // The category is -1 without a direct hit, which the first test excludes. While a polyline
        // is being drawn with the marker, a press on an existing stroke goes on drawing instead of
        // selecting it.
        const bool sameKind = category > 0 && ToolButtonCategory(pressed) == category &&
                              (pressed != btMarker || !canvas.IsDrawingPolyline());
        if (sameKind) {
            // Adding to a selection needs the Select tool; this branch only switches to it and
            // does not select the object itself.
            if (ShiftOrCtrl(shift) && !store.IsObjectSelected(nearest) &&
                store.SelectedCount() > 0) {
                host_.PressTool(btSelect);
            } else {
                SelectToolUnlessSameKind(nearest);
                // A press with Shift or Ctrl also ends here if the object is already selected or
                // nothing is, and leaves just this object selected.
                store.UnselectAllObjects();
                store.SelectObject(nearest);
            }
        } else if (pressed == btSelect && selectTool && nothingFound &&
                   canvas.Cursor() == kCrDefault) {
            SetCursorIfDifferent(kCrMyOpenHand);
        }
    } else {
        if (nothingFound) {
            SetCursorIfDifferent(kCrMyOpenHand);
        } else if (on && !store.IsObjectSelected(nearest)) {
            // An object that is already selected never gets here, so a right click on it keeps a
            // multiple selection for the menu.
            if (!ShiftOrCtrl(shift)) {
                SelectToolUnlessSameKind(nearest);
                store.UnselectAllObjects();
                store.SelectObject(nearest);
            } else {
                host_.PressTool(btSelect);
                store.SelectObject(nearest);
            }
        }
    }
    // Screen coordinates are used because they do not shift when the view scrolls under the
    // pointer.
    pressPoint_ = event->globalPosition().toPoint();
    pressViewOffset_ = QPoint(canvas.ViewX(), canvas.ViewY());
    return false;
}

void TBoardCanvas::MouseMove(QMouseEvent* event) {
    TImagoVect& canvas = host_.Canvas();
    TIEVObjectStore& store = canvas.Store();
    const bool panelOpen = commands_.TextLinePanelOpen && commands_.TextLinePanelOpen();
    // Hovering gives the canvas the keyboard focus, except while a text edit or the panel may be
    // using it.
    if (!CanvasIsTextEditing(canvas) && !panelOpen && !canvas.hasFocus())
        canvas.setFocus();
    const Qt::MouseButtons buttons = event->buttons();
    const QPoint global = event->globalPosition().toPoint();
    const bool pressed = pressPoint_.x() != kNoPress;
    if ((buttons & (Qt::LeftButton | Qt::RightButton)) == 0) {
        // No button is down, so a record left from a release that never arrived is dropped, and a
        // leftover hand cursor goes with it.
        ClearPress();
        if (HandCursorShown())
            UpdateToolCursor();
        int32_t hobj = -1;
        const bool on = OnObject(event->position().toPoint(), hobj);
        const TBoardTool tool = host_.PressedTool();
        const int32_t objectCategory = on ? ObjectCategory(store, hobj) : -1;
        if (tool == btText) {
            // Over a text that is already selected neither branch applies, and the cursor is left
            // as it is. The other tools follow the same rule below.
            if (on && objectCategory == bpText && !store.IsObjectSelected(hobj))
                SetCursorIfDifferent(kCrDefault);
            else if (!on || objectCategory != bpText)
                SetCursorIfDifferent(store.SelectedCount() == 0 ? kCrIBeam : kCrDefault);
        } else if (const int32_t toolCategory = ToolButtonCategory(tool); toolCategory > 0) {
            if (on && objectCategory == toolCategory) {
                if (!store.IsObjectSelected(hobj))
                    SetCursorIfDifferent(kCrDefault);
            } else {
                SetCursorIfDifferent(kCrMyCross);
            }
        }
        return;
    }
    // Both selection tests matter: the count may be 0 now only because the canvas dropped the
    // selection at this press, and panFree_ remembers that.
    if ((buttons & Qt::LeftButton) != 0 && pressed && (store.GetDrawTool() & dtSelect) != 0 &&
        store.SelectedCount() == 0 && panFree_) {
        SetCursorIfDifferent(kCrMyCloseHand);
        // The content follows the pointer. Pressed at (500,300) with offset (100,40) and now at
        // (480,310), the new offset is (120,30).
        const QPoint to = pressViewOffset_ + (pressPoint_ - global);
        canvas.SetViewXY(to.x(), to.y());
        // The record moves along with the pointer, and the offset is read back as the canvas
        // really set it. If the canvas limits the scroll, turning back takes effect at once
        // instead of first undoing the overshoot.
        pressPoint_ = global;
        pressViewOffset_ = QPoint(canvas.ViewX(), canvas.ViewY());
        return;
    }
    if ((buttons & Qt::RightButton) != 0 && pressed) {
        SetCursorIfDifferent(kCrMyCloseHand);
        // Here the press point stays where it was, because MouseReleaseAfter measures from it to
        // tell a click from a drag. Moving it along would make a right drag end by opening the
        // menu.
        const QPoint to = pressViewOffset_ + (pressPoint_ - global);
        canvas.SetViewXY(to.x(), to.y());
    }
}

void TBoardCanvas::MouseReleaseAfter(Qt::MouseButton button, Qt::KeyboardModifiers shift,
                                     QPoint pos, QPoint globalPos) {
    TImagoVect& canvas = host_.Canvas();
    TIEVObjectStore& store = canvas.Store();
    const QPoint press = pressPoint_;
    ClearPress();
    // A click may stray 2 pixels on each axis: from (200,200), a release at (202,198) counts and
    // one at (203,200) does not. The first test must stay first, since subtracting a negative
    // coordinate from kNoPress would overflow.
    const bool near = press.x() != kNoPress && std::abs(press.x() - globalPos.x()) <= 2 &&
                      std::abs(press.y() - globalPos.y()) <= 2;
    if (button == Qt::RightButton && near) {
        // This branch returns early, so the hand cursor has to be reset here too.
        if (HandCursorShown())
            UpdateToolCursor();
        ShowObjectMenu(globalPos);
        return;
    }
    const uint16_t tool = store.GetDrawTool();
    // Select and polyline are left out, and the picture tool counts only when the callout button
    // is pressed.
    const bool drawing = tool != 0 && (tool & (dtSelect | dtPolyline)) == 0 &&
                         ((tool & dtPicture) == 0 || host_.PressedTool() == btCallout);
    if (button == Qt::LeftButton && near && drawing) {
        int32_t hobj = -1;
        // MousePress selects only objects of the tool's own kind. A plain click on another kind is
        // caught here, once the canvas has finished its gesture.
        if (OnObject(pos, hobj) && !store.IsObjectSelected(hobj)) {
            if (ShiftOrCtrl(shift)) {
                // The categories are compared before the object joins the selection; afterwards
                // the selection's category could already reflect it.
                if (ObjectCategory(store, hobj) != SelectionCategory(store))
                    host_.PressTool(btSelect);
                store.SelectObject(hobj);
            } else {
                SelectToolUnlessSameKind(hobj);
                store.UnselectAllObjects();
                store.SelectObject(hobj);
            }
        }
        canvas.viewport()->update();
    }
    if (HandCursorShown())
        UpdateToolCursor();
}

bool TBoardCanvas::Wheel(QWheelEvent* event) {
    if (commands_.TextLinePanelOpen && commands_.TextLinePanelOpen())
        return false;
    const int delta = event->angleDelta().y();
    // A purely horizontal wheel movement is swallowed.
    if (delta == 0)
        return true;
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        // Each event makes one zoom step, however large its delta. Ctrl with the wheel is consumed
        // even if no zoom command is set, so it does not scroll.
        const auto& zoom = delta < 0 ? commands_.ZoomOut : commands_.ZoomIn;
        if (zoom)
            zoom();
        return true;
    }
    TImagoVect& canvas = host_.Canvas();
    const int32_t step = WheelScrollStep(canvas.viewport()->height());
    canvas.AutoScrollWhileDragging(event->modifiers(), event->position().toPoint(), 0,
                                   delta < 0 ? step : -step);
    return true;
}

void TBoardCanvas::DoubleClick() {
    TIEVObjectStore& store = host_.Canvas().Store();
    // Several selected texts can share the panel, but changing an emoji needs exactly one. Callout
    // frames are handled by the canvas's double-click handler set in the constructor.
    const int32_t category = SelectionCategory(store);
    if (category == bpText)
        RequestDeferred(kDeferTextLinePanel);
    else if (category == bpEmoji && store.SelectedCount() == 1)
        RequestDeferred(kDeferEmojiChange);
}

// ---- deferred actions -----------------------------------------------------------------------

void TBoardCanvas::RequestDeferred(int32_t tag) {
    // There is a single slot, and starting a running timer restarts it, so the 100 ms count from
    // the latest request.
    deferTag_ = tag;
    deferTimer_->start(100);
}

void TBoardCanvas::CancelDeferred(int32_t tag) {
    // Another pending action is not disturbed.
    if (deferTag_ != tag)
        return;
    deferTimer_->stop();
    deferTag_ = 0;
}

void TBoardCanvas::RunDeferred() {
    // A direct call may come before the timer fires; stopping it prevents a second run.
    deferTimer_->stop();
    const int32_t tag = deferTag_;
    // Cleared before the callback, so a request made inside the callback is not wiped out.
    deferTag_ = 0;
    TIEVObjectStore& store = host_.Canvas().Store();
    if (tag == kDeferTextLinePanel) {
        if (commands_.OpenTextLinePanel)
            commands_.OpenTextLinePanel(false);
    } else if (tag == kDeferEmojiChange) {
        // The selection may have changed during the delay, so it is checked again.
        const int32_t single = SingleSelected(store);
        if (single >= 0 && ObjectCategory(store, single) == bpEmoji && commands_.ChangeEmoji)
            commands_.ChangeEmoji();
    }
}

// ---- object menu ----------------------------------------------------------------------------

QMenu* TBoardCanvas::PrepareObjectMenu() {
    TImagoVect& canvas = host_.Canvas();
    TIEVObjectStore& store = canvas.Store();
    cut_->setEnabled(bool(commands_.Cut));
    copy_->setEnabled(bool(commands_.Copy));
    delete_->setEnabled(bool(commands_.DeleteSelection));
    // The clipboard may hold no data at all, and paste is offered only for the board's own format.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    paste_->setEnabled(bool(commands_.Paste) && data != nullptr &&
                       data->hasFormat(kIEVClipboardMimeType));
    const int32_t singleCategory = SingleSelectedCategory(store);
    const int32_t single = SingleSelected(store);
    // Without a single object to act on, just the clipboard items stay visible; with an empty
    // selection only paste can remain enabled.
    if (singleCategory == bpReady) {
        for (QAction* a :
             {editText_, n2_, bringFront_, sendBack_, n1_, emoji_, flipRotate_, actualSize_})
            a->setVisible(false);
        if (store.SelectedCount() == 0)
            for (QAction* a : {cut_, copy_, delete_})
                a->setEnabled(false);
        return menu_;
    }
    // An earlier call may have hidden these. The emoji, flip and actual size items get their
    // visibility separately below.
    for (QAction* a : {editText_, n2_, bringFront_, sendBack_, n1_})
        a->setVisible(true);
    // A callout is treated as one unit with its text as the upper end and its frame as the lower.
    // With 5 objects, the frame at index 3 and the text at 4, bringing to front is disabled and
    // sending to back enabled.
    int32_t upper = single;
    int32_t lower = single;
    if (IsCalloutFrame(store, single)) {
        const int32_t text = FindCalloutText(store, store.GetObjectGroupId(single));
        if (text >= 0)
            upper = text;
    } else if (IsCalloutText(store, single)) {
        const int32_t frame = FindCalloutFrame(store, store.GetObjectGroupId(single));
        if (frame >= 0)
            lower = frame;
    }
    const int32_t upperIndex = store.GetIndexFromObject(upper);
    const int32_t lowerIndex = store.GetIndexFromObject(lower);
    if (upperIndex < 0 || lowerIndex < 0)
        return nullptr;
    const bool editable =
        (singleCategory == bpTextBox || singleCategory == bpCallout || singleCategory == bpText) &&
        !CanvasIsTextEditing(canvas);
    editText_->setVisible(editable);
    editText_->setEnabled(editable);
    // A bitmap with Highlight set is a callout frame and has no actual size to return to.
    const bool picture =
        store.GetObjectKind(single) == ovkBITMAP && store.GetObjectHighlight(single) == 0;
    actualSize_->setVisible(picture);
    if (picture) {
        int32_t w = 0;
        int32_t h = 0;
        // A plain emoji is measured against the nominal size for its emoji setting, other pictures
        // against their bitmap. A 640 by 480 bitmap shown at 320 by 240 enables the item; shown at
        // 640 by 480 it does not.
        if (singleCategory == bpEmoji && store.GetObjectPictureFlagA(single) == 0 &&
            store.GetObjectPictureFlagB(single) == 0 && store.GetObjectFramedPicture(single) == 0 &&
            commands_.EmojiPixelSize) {
            w = h = commands_.EmojiPixelSize(store.GetObjectEmojiSize(single));
        } else if (const TIEBitmap* bitmap = store.GetObjectBitmap(single)) {
            w = bitmap->Width();
            h = bitmap->Height();
        }
        actualSize_->setEnabled(bool(commands_.ActualSize) && (store.GetObjectWidth(single) != w ||
                                                               store.GetObjectHeight(single) != h));
    }
    bringFront_->setEnabled(upperIndex != store.ObjectCount() - 1);
    sendBack_->setEnabled(lowerIndex != 0);
    emoji_->setVisible(singleCategory == bpEmoji && IsPlainPicture(store, single));
    emoji_->setEnabled(bool(commands_.ChangeEmoji));
    flipRotate_->setVisible(IsPlainPicture(store, single) && store.GetObjectHighlight(single) == 0);
    flipRotate_->setEnabled(bool(commands_.Flip) || bool(commands_.Rotate));
    return menu_;
}

void TBoardCanvas::ShowObjectMenu(QPoint globalPos) {
    if (QMenu* menu = PrepareObjectMenu())
        menu->popup(globalPos);
}

void TBoardCanvas::EditTextClick(bool fromKeyboard) {
    TImagoVect& canvas = host_.Canvas();
    TIEVObjectStore& store = canvas.Store();
    const int32_t single = SingleSelected(store);
    const int32_t category = SingleSelectedCategory(store);
    auto start = [&](int32_t h) { CanvasStartTextEdit(canvas, h, fromKeyboard); };
    if (category == bpTextBox) {
        CanvasStartTextEdit(canvas, single, false);
    } else if (category == bpCallout) {
        int32_t text = single;
        // The selected part may be the frame or the text. A frame leads to its text box, created
        // if there is none yet, while a selected text is edited directly.
        if (IsNewOrGroupedCalloutFrame(store, single)) {
            text = FindCalloutText(store, store.GetObjectGroupId(single));
            if (text < 0 && commands_.AddCalloutTextBox)
                text = commands_.AddCalloutTextBox(single);
        }
        if (text >= 0)
            start(text);
    } else if (category == bpText) {
        // This kind of text is edited in the panel, not in place on the canvas.
        if (commands_.OpenTextLinePanel)
            commands_.OpenTextLinePanel(false);
    }
}

void TBoardCanvas::BringFrontClick() {
    Restack(true);
}

void TBoardCanvas::SendBackClick() {
    Restack(false);
}

void TBoardCanvas::Restack(bool front) {
    TIEVObjectStore& store = host_.Canvas().Store();
    const int32_t single = SingleSelected(store);
    if (single < 0)
        return;
    // A callout goes whole, its text staying over its frame.
    const int32_t group = store.GetObjectGroupId(single);
    // A negative handle stands for a missing partner, which the loop skips, so a lone object moves
    // by itself.
    int32_t lower = single, upper = -1;
    if (IsCalloutText(store, single)) {
        lower = FindCalloutFrame(store, group);
        upper = single;
    } else if (IsCalloutFrame(store, single)) {
        upper = FindCalloutText(store, group);
    }
    // The part moved last ends up outermost. From bottom to top, frame, text, A becomes text, A,
    // frame and then A, frame, text when brought to front. Sending back moves the text first, so
    // the frame ends up below it.
    for (const int32_t h : front ? std::array{lower, upper} : std::array{upper, lower}) {
        if (h < 0)
            continue;
        if (front)
            store.MoveObjectAbove(h, -1);
        else
            store.MoveObjectBelow(h, -1);
    }
    host_.SetModified();
}

} // namespace orbipix
