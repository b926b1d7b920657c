// A board for the tool pages' and the canvas handling's tests: a real vector view over a small
// picture whose four quadrants differ, the tool settings, and a pressed tool that sets the
// view's draw tool as the board's buttons do.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "drawing/boardui/boardhost.h"
#include "imaging/vector/view/imagovect.h"
#include "imaging/vector/view/vectviewtest.h"

namespace orbipix::test {

class TTestBoardHost : public TBoardUiHost {
public:
    static constexpr int32_t kW = 200, kH = 150;

    bool Show() {
        return ShowVectView(view, kW, kH,
                            [](int32_t x, int32_t y) { return QuadrantGrey(x, y, kW, kH); });
    }

    TImagoVect& Canvas() override { return *view; }
    TTextBoardSettings& Settings() override { return settings; }
    QWidget* BoardWindow() override { return view.get(); }
    TBoardTool PressedTool() override { return pressed; }
    void PressTool(TBoardTool tool) override {
        pressed = tool;
        static constexpr uint16_t kTools[] = {dtSelect,   dtLine, dtTextBox, dtPicture, dtLine,
                                              dtPolyline, dtBox,  dtBox,     dtEllipse, dtEllipse,
                                              dtPolyline, dtBox,  dtPicture, dtPicture};
        view->SetDrawTool(kTools[tool]);
    }
    void FinishEditing() override { ++finished; }
    void SetModified() override { modified = true; }
    int32_t PenFactor() override { return penFactor; }
    bool& Syncing() override { return syncing; }
    std::array<ShadowValues, kBoardPageCount>& PageShadows() override { return shadows; }
    int32_t ShownPage() override { return shownPage; }

    // A plain object of the kind at the rectangle (bitmap pixels), from the defaults.
    int32_t Add(TIEVObjectKind kind, QRect at, uint8_t brush = bsClear) {
        return view->Store().AddObjectFromRecord(PlainObject(view->Store(), kind, at, brush));
    }

    std::unique_ptr<TImagoVect> view;
    TTextBoardSettings settings;
    std::array<ShadowValues, kBoardPageCount> shadows{};
    TBoardTool pressed = btSelect;
    int32_t finished = 0;
    bool modified = false;
    bool syncing = false;
    int32_t penFactor = 1;
    int32_t shownPage = -1;
};

} // namespace orbipix::test
