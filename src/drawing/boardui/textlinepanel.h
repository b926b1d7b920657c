// The floating panel over the canvas in which the words of a text laid along a line are typed:
// a title bar with a close button, a tool bar (text colour, preset button, font, size, bold,
// italic, alignment, outline width and colour) and a multi-line editor. What it changes goes at
// once into the selected object and the tool settings. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QFrame>

#include "drawing/boardui/boardhost.h"

class QComboBox;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace orbipix {

class TColorSwatch;
class TMyFontComboBox;
class TMySpinEdit;
class TUpDown;

class TTextLinePanel : public QFrame {
    Q_OBJECT
public:
    using TColorPicker = std::function<std::optional<TColor>(QWidget* owner, TColor current)>;
    // The panel floats over the canvas (its parent).
    TTextLinePanel(TBoardUiHost& host, TBoardCommands& commands, TColorPicker picker = {});

    // Opens for the single selected text along a line (else hides): the controls from the
    // object, placed near it, the editor focused with the whole text selected or the caret at
    // the end.
    void OpenTextLinePanel(bool selectAll);
    // Hides the panel and removes every text along a line left without words.
    void CloseTextLinePanel();
    bool IsOpen() const { return isVisible(); }
    // Writes one control into the object and the settings: 1 font, 2 size, 3 colour, 4 bold and
    // italic, 5 outline width, 6 outline colour, 7 alignment.
    void ApplyTextLineControl(int32_t code, bool refocus);

    // The Text page follows the object after a change (unset: nothing).
    std::function<void()> OnApplied;
    // Lengthens the line to its laid-out text (unset: the line keeps its length).
    std::function<void(int32_t hobj)> FitLineToText;
    // The deferred opening of the panel is dropped when it closes.
    std::function<void()> OnClosed;

    QPlainTextEdit* TextEdit() const { return textEdit_; }
    TColorSwatch* ColorSelect1() const { return colorSelect1_; }
    QToolButton* BntColorList2() const { return bntColorList2_; }
    TMyFontComboBox* FontNameList() const { return fontNameList_; }
    QComboBox* FontSize() const { return fontSize_; }
    QToolButton* BoldButton() const { return boldButton_; }
    QToolButton* ItalicButton() const { return italicButton_; }
    QToolButton* LeftButton() const { return leftButton_; }
    QToolButton* CenterButton() const { return centerButton_; }
    QToolButton* RightButton() const { return rightButton_; }
    TMySpinEdit* TextBorther1() const { return textBorther1_; }
    TColorSwatch* ColorSelect2() const { return colorSelect2_; }
    QToolButton* BntCloseTextEdit() const { return bntClose_; }
    // The resize grip at the bottom right.
    QWidget* CornerPanel() const { return cornerPanel_; }
    // The panel's smallest size: its tool bar's width (at least 100) by 125, DPI-scaled; the
    // remembered size factors (1.0 .. 1.8) multiply it.
    QSize MinimumPanelSize() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int32_t Edited() const;
    void TextEditChange();
    void FontSizeChange();
    void FontSizeStep(bool up);
    void StyleClick();
    void AlignClick(QToolButton* sender);
    void PickColour(TColorSwatch* swatch, int32_t code);
    void UpdateAlignButtons();
    void FocusEditor();
    // Keys of the size box and the font list (letters refused, Enter back to the editor).
    bool FontSizeKeyPress(QKeyEvent* event);
    bool FontNameListKeyPress(QKeyEvent* event);
    void CornerPanelMouseDown(QMouseEvent* event);
    void CornerPanelMouseMove(QMouseEvent* event);

    TBoardUiHost& host_;
    TBoardCommands& commands_;
    TColorPicker picker_;
    QLabel* title_;
    QToolButton* bntClose_;
    TColorSwatch* colorSelect1_;
    QToolButton* bntColorList2_;
    TMyFontComboBox* fontNameList_;
    QComboBox* fontSize_;
    TUpDown* fontSizeUpDown_;
    QToolButton* boldButton_;
    QToolButton* italicButton_;
    QToolButton* leftButton_;
    QToolButton* centerButton_;
    QToolButton* rightButton_;
    TMySpinEdit* textBorther1_;
    TColorSwatch* colorSelect2_;
    QPlainTextEdit* textEdit_;
    QHBoxLayout* toolBar_;
    QWidget* cornerPanel_;
    // The board writes the controls: their handlers stay out.
    bool locked_ = false;
    int32_t lastLength_ = 0;
    // Dragging by the title bar.
    bool dragging_ = false;
    QPoint dragStart_;
    QPoint panelStart_;
    // Resizing by the grip: the cursor and the panel's size at the press.
    bool gripHeld_ = false;
    QPoint gripStart_;
    QSize gripSize_;
};

} // namespace orbipix
