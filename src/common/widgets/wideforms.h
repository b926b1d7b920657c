// The base of the program's windows and the application's wide companion. Qt's windows are
// Unicode already; what remains is that a window with a fixed border keeps its size exactly
// while KeepFixedFormSize is on.
#pragma once

#include <QDialog>
#include <QString>

namespace orbipix {

// Set once by the main window at start-up.
extern bool KeepFixedFormSize;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

class TTntForm : public QDialog {
    Q_OBJECT
public:
    explicit TTntForm(QWidget* owner = nullptr, Qt::WindowFlags flags = {});

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle style);
    // Whether a visible window of this style keeps its size (true for bsSingle, bsDialog and
    // bsToolWindow while KeepFixedFormSize is on).
    bool SizeLocked() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TFormBorderStyle borderStyle_ = bsSizeable;
};

// The application's title and the program file.
namespace TTntApplication {
QString Title();
void SetTitle(const QString& title);
QString ExeName();
} // namespace TTntApplication

} // namespace orbipix
