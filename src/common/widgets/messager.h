// The program's message box: a modal box with an icon, the text and a row of buttons in a fixed
// order, placed on the monitor of the window that asked. Returns the modal result of the button
// pressed. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <QFont>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStyle>

#include "common/widgets/wideforms.h"

class QLabel;
class QPushButton;

namespace orbipix {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp
};

// A set of buttons, one bit per TMsgDlgBtn.
using TMsgDlgButtons = uint32_t;
constexpr TMsgDlgButtons MsgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    TMsgDlgButtons set = 0;
    for (TMsgDlgBtn b : buttons)
        set |= 1u << b;
    return set;
}

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 8;
constexpr int mrNoToAll = 9;
constexpr int mrYesToAll = 10;

// A button of the boxes: object name, caption and modal result.
struct TMessageButtonInfo {
    TMsgDlgBtn Button;
    const char* Name;
    const char* Caption;
    int Result;
};
// Every button, left to right as the boxes lay them out (not the order of the values).
const std::array<TMessageButtonInfo, 11>& MessageButtonOrder();
inline bool HasButton(TMsgDlgButtons set, TMsgDlgBtn b) {
    return (set >> b) & 1u;
}
// Every "\r\n", "\n\r" and lone "\r" becomes "\r\n"; a lone "\n" stays.
QString UnifyLineBreaks(const QString& text);

// Button width of the boxes in pixels at 96 DPI (75 until the main window sets 85).
void SetMessageButtonWidth(int32_t width);
int32_t MessageButtonWidth();

// What the two kinds of message box share: the default and cancel buttons, the message, Esc
// pressing the cancel button (none: Esc does nothing) and Ctrl+C copying the box as text.
class TMessageFormBase : public TTntForm {
    Q_OBJECT
public:
    explicit TMessageFormBase(QWidget* owner);

    QPushButton* DefaultButton() const { return defaultButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    // Title, message and button captions framed by dividers, as Ctrl+C copies them.
    QString ClipboardText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

    QPushButton* defaultButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QString text_;
};

// The icon of a box of the type (mtCustom has none; its caller shows nothing).
QStyle::StandardPixmap MessageIconOf(TMsgDlgType type);
// The screen that holds most of the window, -1 without a window or a screen.
int MonitorIndexOf(const QWidget* window);
// topLeft moved so that a box of `size` keeps s(10) away from the edges of the work area.
QPoint KeptInWorkArea(QPoint topLeft, const QSize& size, const QRect& work);

// The box itself; closing the window answers mrNone.
class TMyMessageForm : public TMessageFormBase {
    Q_OBJECT
public:
    explicit TMyMessageForm(QWidget* owner);

private:
    friend class TMyMessager;
};

class TMyMessager : public QObject {
    Q_OBJECT
public:
    explicit TMyMessager(QObject* parent = nullptr);

    // The font of every button; a copy of the menu font at first.
    QFont Font;
    // Called before each box is built; what it throws is ignored.
    std::function<void(TMyMessager* sender)> OnBeforeMessageDlg;
    // No (else Cancel) becomes both the default and the Esc button.
    bool NegativeDefault = false;
    // The title of every box; "Quarnlite" when empty.
    QString Caption;
    // The default button of the box being shown, else null.
    QPushButton* DefaultButton = nullptr;
    // Centre the box over the owner (or centerWindow) instead of on its monitor.
    bool PlaceOverOwner = false;

    // Builds, places and shows the box modally; owner may be null.
    int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                   int helpContext = 0, QWidget* owner = nullptr, QWidget* centerWindow = nullptr);
    // Builds and places the box without showing it.
    std::unique_ptr<TMyMessageForm> CreateMyMessageForm(const QString& msg, TMsgDlgType type,
                                                        TMsgDlgButtons buttons, QWidget* owner,
                                                        QWidget* centerWindow = nullptr);
};

} // namespace orbipix
