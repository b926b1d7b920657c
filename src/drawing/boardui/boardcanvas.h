// The board's decisions around its canvas's own mouse handling: a press with a drawing tool on an
// object that tool draws selects it (the canvas then moves or resizes it) instead of drawing a
// new one; dragging empty canvas or any right drag pans; hover cursors by tool; a right click
// opens the object menu (edit text, emoji, flip and rotate, actual size, z-order, cut, copy,
// paste, delete); double clicks open the right editor; the wheel scrolls or zooms. Installed on
// the canvas's viewport, it runs before the canvas for presses and moves and after it for
// releases. User-interface thread only.
#pragma once

#include <cstdint>

#include <QObject>
#include <QPoint>

#include "drawing/boardui/boardhost.h"

class QAction;
class QMenu;
class QMouseEvent;
class QTimer;
class QWheelEvent;

namespace orbipix {

// Deferred actions of the board's one-shot timer.
constexpr int32_t kDeferTextLinePanel = 17391;
constexpr int32_t kDeferEmojiChange = 17394;

class TBoardCanvas : public QObject {
    Q_OBJECT
public:
    TBoardCanvas(TBoardUiHost& host, TBoardCommands& commands, QObject* parent = nullptr);
    ~TBoardCanvas() override;

    // The canvas cursor from the layer's tool: pen, cross or the default arrow.
    void UpdateToolCursor();
    // Switches to the Select tool unless the pressed tool button draws the object's category.
    void SelectToolUnlessSameKind(int32_t hobj);

    // The object menu's items shown and enabled for the selection; nullptr when a callout's
    // partner is not in the z-order (the menu then does not open).
    QMenu* PrepareObjectMenu();
    void ShowObjectMenu(QPoint globalPos);
    QMenu* ObjectMenu() const { return menu_; }
    QAction* EditTextItem() const { return editText_; }
    QAction* EmojiItem() const { return emoji_; }
    QAction* FlipRotateItem() const { return flipRotate_; }
    QAction* ActualSizeItem() const { return actualSize_; }
    QAction* BringFrontItem() const { return bringFront_; }
    QAction* SendBackItem() const { return sendBack_; }
    QAction* CutItem() const { return cut_; }
    QAction* CopyItem() const { return copy_; }
    QAction* PasteItem() const { return paste_; }
    QAction* DeleteItem() const { return delete_; }

    // Menu commands.
    void EditTextClick(bool fromKeyboard);
    void BringFrontClick();
    void SendBackClick();

    // Arms the deferred action (a new request replaces a pending one); runs 100 ms later.
    void RequestDeferred(int32_t tag);
    int32_t PendingDeferred() const { return deferTag_; }
    void CancelDeferred(int32_t tag);
    // Runs the pending action now (the timer's handler).
    void RunDeferred();

    // The press record: screen point (2147483647 both when none) and the view offsets then.
    QPoint PressPoint() const { return pressPoint_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The single selected object to the top or the bottom of the z-order, a callout whole.
    void Restack(bool front);
    bool MousePress(QMouseEvent* event);
    void MouseMove(QMouseEvent* event);
    void MouseReleaseAfter(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos,
                           QPoint globalPos);
    bool Wheel(QWheelEvent* event);
    void DoubleClick();
    void ClearPress();
    bool OnObject(QPoint pos, int32_t& hobj);
    void SetCursorIfDifferent(int32_t cursor);
    bool HandCursorShown() const;

    TBoardUiHost& host_;
    TBoardCommands& commands_;
    QMenu* menu_;
    QAction* editText_;
    QAction* emoji_;
    QAction* flipRotate_;
    QAction* actualSize_;
    QAction* n2_;
    QAction* bringFront_;
    QAction* sendBack_;
    QAction* n1_;
    QAction* cut_;
    QAction* copy_;
    QAction* paste_;
    QAction* delete_;
    QTimer* deferTimer_;
    int32_t deferTag_ = 0;
    QPoint pressPoint_;
    QPoint pressViewOffset_;
    QWidget* viewport_ = nullptr;
    bool releasing_ = false;
    bool handShown_ = false;
    // Nothing was selected at the last press.
    bool panFree_ = false;
};

} // namespace orbipix
