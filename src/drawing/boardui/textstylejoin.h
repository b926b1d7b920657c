// The floating text style window joined to the canvas's in-place text editor: it shows the font
// at the caret while a text box or a callout text is edited, applies its changes to the editor's
// selection, and on the edit's end leaves its colour and alignment as the tool's defaults.
#pragma once

#include <functional>

#include "drawing/widgets/textoptionswin.h"

namespace orbipix {

class TImagoVect;
class TTextBoardSettings;

// The editor as the window reaches it.
class TCanvasTextStyle : public TTextStyleEditor {
public:
    explicit TCanvasTextStyle(TImagoVect& canvas) : canvas_(canvas) {}
    bool IsEditingText() const override;
    TTextStyleCharInfo CaretCharInfo() const override;
    void ApplyCharInfo(const TTextStyleCharInfo& info, TTextStyleChange change) override;
    void FocusCanvas() override;
    void StopEditing() override;
    QRect EditorScreenRect() const override;
    int32_t CanvasScreenBottom() const override;

private:
    TImagoVect& canvas_;
};

// Connects the window to the canvas's editor (the window keeps the editor object it is given).
// editedIsTextBox tells, when an edit starts, whether a text box (true) or a callout text is
// edited; board is the window the style window follows.
void JoinTextStyleWindow(TTextOptionsWin& window, TCanvasTextStyle& editor, TImagoVect& canvas,
                         TTextBoardSettings& settings, QWidget* board,
                         std::function<bool()> editedIsTextBox);

} // namespace orbipix
