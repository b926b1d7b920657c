// The drawing board's floating "Text Style" window: shown while a text box or callout text is
// edited in place, it shows the font, size, style, colour and alignment at the editor's caret and
// applies changes to the editor's selection. It reaches the editor only through
// TTextStyleEditor. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QRect>
#include <QWidget>

#include "common/graphicstypes.h"

class QComboBox;
class QToolBar;
class QToolButton;

namespace orbipix {

class TMyFontComboBox;
class TUpDown;

// The font and paragraph alignment at the caret. Alignment: 0 left, 1 right, 2 centre,
// 3 justified.
struct TTextStyleCharInfo {
    QString FontName;
    int32_t Size = 12;
    TFontStyles Style;
    TColor Color = clBlack;
    int32_t Alignment = 0;
};

// What changed, as the editor takes it.
enum TTextStyleChange : int32_t {
    tscOther = 0,
    tscFontName = 1,
    tscSize = 2,
    tscStyle = 3,
    tscColor = 4,
    tscAlignment = 6,
};

// The in-place text editor of the board's canvas.
class TTextStyleEditor {
public:
    virtual ~TTextStyleEditor() = default;
    virtual bool IsEditingText() const = 0;
    virtual TTextStyleCharInfo CaretCharInfo() const = 0;
    // Applies the information to the editor's selection.
    virtual void ApplyCharInfo(const TTextStyleCharInfo& info, TTextStyleChange change) = 0;
    virtual void FocusCanvas() = 0;
    // Ends the in-place edit.
    virtual void StopEditing() = 0;
    // The editor's rectangle and the canvas's bottom edge, in screen coordinates.
    virtual QRect EditorScreenRect() const = 0;
    virtual int32_t CanvasScreenBottom() const = 0;
};

// Where the window stands on the board's monitor (its available area): S(40) below the top, its
// right edge the scroll bar's width and S(12) inside the right edge.
QPoint TextStyleWindowPlace(const QRect& monitor, const QSize& window, int32_t scrollBarWidth);
// The window's top that keeps it off the text being edited (editor and window in screen
// coordinates): when they overlap, just above the editor, not above the monitor; when that still
// overlaps, below it, not below the canvas. The window's own top when they do not overlap.
int32_t TextStyleWindowTopOffEditor(const QRect& editor, const QRect& window, int32_t monitorTop,
                                    int32_t canvasBottom);

class TTextOptionsWin : public QWidget {
    Q_OBJECT
public:
    // picker: asks for a colour from the current one (QColorDialog when empty).
    using TColorPicker = std::function<std::optional<TColor>(QWidget* owner, TColor current)>;
    explicit TTextOptionsWin(QWidget* owner = nullptr, TColorPicker picker = {});

    // The editor served (not owned); none while the board has none.
    TTextStyleEditor* EditedLayer = nullptr;
    // 1 while a text box is edited, 2 while a callout text is.
    int32_t Tag = 0;

    // Places the window at the top right of the board's monitor (its available area).
    void PlaceWindow(const QRect& monitor);
    void LoadFromCaret();
    // Applies the controls to the editor; sender names the control that changed.
    void Controls2Text(QObject* sender);

    TColor SelectedColor() const { return color_; }
    void SetSelectedColor(TColor color);

    QToolButton* ColorSelect() const { return colorSelect_; }
    TMyFontComboBox* FontNameList() const { return fontNameList_; }
    QComboBox* FontSize() const { return fontSize_; }
    TUpDown* FontSizeUpDown() const { return fontSizeUpDown_; }
    QToolButton* BoldButton() const { return boldButton_; }
    QToolButton* ItalicButton() const { return italicButton_; }
    QToolButton* UnderlineButton() const { return underlineButton_; }
    QToolButton* LeftAlign() const { return leftAlign_; }
    QToolButton* CenterAlign() const { return centerAlign_; }
    QToolButton* RightAlign() const { return rightAlign_; }
    QToolButton* JustifyAlign() const { return justifyAlign_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RememberStyleButtons();
    void ColorSelectClick();
    void FontSizeChange();
    void FontSizeStep(bool up);
    void FocusCanvas();

    TColorPicker picker_;
    TColor color_ = clBlack;
    bool updating_ = false;
    QRect monitor_;
    // The style buttons' down states as last remembered.
    bool remembered_[3] = {false, false, false};
    QToolBar* standardToolBar_;
    QToolButton* colorSelect_;
    TMyFontComboBox* fontNameList_;
    QComboBox* fontSize_;
    TUpDown* fontSizeUpDown_;
    QToolButton* boldButton_;
    QToolButton* italicButton_;
    QToolButton* underlineButton_;
    QToolButton* leftAlign_;
    QToolButton* centerAlign_;
    QToolButton* rightAlign_;
    QToolButton* justifyAlign_;
};

} // namespace orbipix
