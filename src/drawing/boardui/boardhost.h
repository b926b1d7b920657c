// What the board's controls, canvas handling and panels need of the board window itself. The
// window implements TBoardUiHost; commands that belong to other parts of the window (zoom,
// clipboard, flip and rotate, callout text boxes) are plain functions it fills in, and an unset
// command leaves its menu item disabled.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "drawing/board/boardcategory.h"
#include "drawing/board/boardtemplate.h"
#include "drawing/settings/textboardsettings.h"

class QWidget;

namespace orbipix {

class TImagoVect;
class TTextBoardSettings;
class TTolvexTrackBar;

class TBoardUiHost {
public:
    virtual ~TBoardUiHost() = default;
    virtual TImagoVect& Canvas() = 0;
    virtual TTextBoardSettings& Settings() = 0;
    // The window (owner of dialogs and menus).
    virtual QWidget* BoardWindow() = 0;
    virtual TBoardTool PressedTool() = 0;
    // Runs the tool button's own handler (Select: draw tool 128, the selection stays).
    virtual void PressTool(TBoardTool tool) = 0;
    // Ends the canvas's interaction and text edit and closes the floating panels.
    virtual void FinishEditing() = 0;
    // The objects changed since showing.
    virtual void SetModified() = 0;
    // The board is writing values into its controls: their change handlers do nothing.
    virtual bool& Syncing() = 0;
    // The shadow values of each tool page (index = page), in 96-DPI units.
    virtual std::array<ShadowValues, kBoardPageCount>& PageShadows() = 0;
    // The board's own opacity slider of a page, which the page's row then shows (the board
    // handles its changes); nullptr: the row makes its own and handles it.
    virtual TTolvexTrackBar* OpacitySlider(int32_t page) { return nullptr; }
    // The tool page on show (-1 before the first).
    virtual int32_t ShownPage() = 0;
    // 1, or 2 on screens of 168 pixels per inch or more.
    virtual int32_t PenFactor() = 0;
};

// Commands of other parts of the board that the menu, the keys and the controls run.
struct TBoardCommands {
    std::function<void()> DeleteSelection; // the Delete button
    std::function<void()> Cut;
    std::function<void()> Copy;
    std::function<void()> Paste;
    std::function<void()> ActualSize;          // of the selected picture
    std::function<void(bool horizontal)> Flip; // the selected pictures
    std::function<void(bool right)> Rotate;    // the selected pictures
    std::function<void()> ZoomIn;
    std::function<void()> ZoomOut;
    std::function<void()> ChangeEmoji; // the single selected emoji
    // The text box of a callout frame, made when missing; -1 when it cannot be.
    std::function<int32_t(int32_t frame)> AddCalloutTextBox;
    // The callout shape pictures follow the Callout page's colours and width.
    std::function<void()> RecolorCalloutShapes;
    // The nominal side of an emoji of the size step (0..2).
    std::function<int32_t(int32_t sizeStep)> EmojiPixelSize;
    // The text-along-a-line panel.
    std::function<bool()> TextLinePanelOpen;
    std::function<void(bool selectAll)> OpenTextLinePanel;
    std::function<void()> CloseTextLinePanel;
    std::function<void()> FocusTextLineEditor;
    // The preset colour list.
    std::function<bool()> ColorListOpen;
    std::function<void()> HideColorList;
};

} // namespace orbipix
