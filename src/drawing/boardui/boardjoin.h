// Joins the tool pages' controls and the canvas handling to a board window: the pages' rows go
// into the board's page containers (around its opacity sliders), the canvas's mouse goes
// through TBoardCanvas, and the board's hooks (settings store, selection, edit text, the text
// box font) reach them. The openers call JoinBoardUi once the board is made.
#pragma once

#include <memory>

#include <QObject>

#include "drawing/boardui/boardhost.h"
#include "drawing/boardui/toolpages.h"

namespace orbipix {

class TBoardCanvas;
class TBoardPresets;
class TTextLinePanel;
class TEmojiPicker;
class TCanvasTextStyle;
class TDrawBoard;

class TBoardUi : public QObject, public TBoardUiHost {
    Q_OBJECT
public:
    // picker: the colour dialog of the pages (empty: the real one).
    // drawDb: the emoji container (empty: "Draw.db" beside the program, else in the data folders).
    explicit TBoardUi(TDrawBoard& board, TBoardToolPages::TColorPicker picker = {},
                      QString drawDb = {});
    ~TBoardUi() override;

    TBoardToolPages& Pages() { return *pages_; }
    TBoardCanvas& CanvasInput() { return *canvas_; }
    TBoardCommands& Commands() { return commands_; }
    TBoardPresets& Presets() { return *presets_; }
    TTextLinePanel& TextPanel() { return *textPanel_; }
    TEmojiPicker& Emoji() { return *emoji_; }

    // TBoardUiHost
    TImagoVect& Canvas() override;
    TTextBoardSettings& Settings() override;
    QWidget* BoardWindow() override;
    TBoardTool PressedTool() override;
    void PressTool(TBoardTool tool) override;
    void FinishEditing() override;
    void SetModified() override;
    int32_t PenFactor() override;
    bool& Syncing() override;
    std::array<ShadowValues, kBoardPageCount>& PageShadows() override;
    TTolvexTrackBar* OpacitySlider(int32_t page) override;
    int32_t ShownPage() override;

    // A press on a tool page or the window's background: the preset list goes, or with it
    // open over the text panel only the list (the editor keeps the focus); else the panel goes.
    void CloseFloatingPanels();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlacePages();
    void ConnectHooks();

    TDrawBoard& board_;
    TBoardCommands commands_;
    TBoardToolPages* pages_ = nullptr;
    TBoardCanvas* canvas_ = nullptr;
    TBoardPresets* presets_ = nullptr;
    TTextLinePanel* textPanel_ = nullptr;
    TEmojiPicker* emoji_ = nullptr;
    std::unique_ptr<TCanvasTextStyle> textStyle_;
};

// Makes the board's TBoardUi (owned by the board) and loads the tool settings into the pages.
TBoardUi* JoinBoardUi(TDrawBoard& board, TBoardToolPages::TColorPicker picker = {},
                      QString drawDb = {});

} // namespace orbipix
