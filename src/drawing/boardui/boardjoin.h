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
class TCanvasTextStyle;
class TDrawBoard;

class TBoardUi : public QObject, public TBoardUiHost {
    Q_OBJECT
public:
    // picker: the colour dialog of the pages (empty: the real one).
    explicit TBoardUi(TDrawBoard& board, TBoardToolPages::TColorPicker picker = {});
    ~TBoardUi() override;

    TBoardToolPages& Pages() { return *pages_; }
    TBoardCanvas& CanvasInput() { return *canvas_; }
    TBoardCommands& Commands() { return commands_; }
    TBoardPresets& Presets() { return *presets_; }
    TTextLinePanel& TextPanel() { return *textPanel_; }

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

private:
    void PlacePages();
    void ConnectHooks();

    TDrawBoard& board_;
    TBoardCommands commands_;
    TBoardToolPages* pages_ = nullptr;
    TBoardCanvas* canvas_ = nullptr;
    TBoardPresets* presets_ = nullptr;
    TTextLinePanel* textPanel_ = nullptr;
    std::unique_ptr<TCanvasTextStyle> textStyle_;
};

// Makes the board's TBoardUi (owned by the board) and loads the tool settings into the pages.
TBoardUi* JoinBoardUi(TDrawBoard& board, TBoardToolPages::TColorPicker picker = {});

} // namespace orbipix
