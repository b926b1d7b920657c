// The standard message dialog: icon, text and buttons laid out in dialog units of the system's
// message font, used by the file dialogs and for questions with a check box. Ctrl+C copies the
// box as text. User-interface thread only.
#pragma once

#include <QPointer>
#include <QString>

#include "common/widgets/messager.h"

class QPushButton;

namespace orbipix {

class TTntMessageForm : public TMessageFormBase {
    Q_OBJECT
public:
    explicit TTntMessageForm(QWidget* owner = nullptr);

    // The message as shown (line breaks unified when it was re-flowed).
    QString MessageText() const { return text_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend TTntMessageForm* CreateWideMessageDialog(const QString&, TMsgDlgType, TMsgDlgButtons,
                                                    TMsgDlgBtn);
    bool grown_ = false;
};

// Builds the dialog (the caller owns it). Without a default button: OK when present, else Yes,
// else Retry.
TTntMessageForm* CreateWideMessageDialog(const QString& msg, TMsgDlgType type,
                                         TMsgDlgButtons buttons, TMsgDlgBtn defaultButton);
TTntMessageForm* CreateWideMessageDialog(const QString& msg, TMsgDlgType type,
                                         TMsgDlgButtons buttons);

// The default button of the dialog being shown (null at other times); the save dialog's Ctrl+S
// presses it.
QPushButton* CurrentMessageDefaultButton();

// Shows the dialog modally and returns its modal result. x, y >= 0 place it there; an owner
// makes it centred over centerWindow (a visible window larger than s(200) each way) or on the
// monitor of that index, kept s(10) inside the work area.
int ShowWideMessageDlgEx(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                         int helpContext, int x, int y, const QString& helpFileName,
                         TMsgDlgBtn defaultButton, QWidget* owner = nullptr, int monitorIndex = -1,
                         bool topMost = false, QWidget* centerWindow = nullptr);
int ShowWideMessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                       int helpContext, TMsgDlgBtn defaultButton, QWidget* owner = nullptr,
                       int monitorIndex = -1, bool topMost = false,
                       QWidget* centerWindow = nullptr);

// A question with a check box under the text; writes the box's state back to checked. 0 and
// checked unchanged when the dialog could not be shown.
int MessageDlgWithCheckBox(const QString& msg, const QString& checkCaption, bool& checked,
                           TMsgDlgType type, TMsgDlgButtons buttons, QWidget* owner = nullptr,
                           bool centerCheckBox = false);

} // namespace orbipix
