// The preset colour list of the board's tool pages: each "*" button opens the list of its page,
// the list preselects the preset that matches the page's values, and a chosen preset goes into
// the page's controls, the tool settings, the selected objects of the page and the defaults
// record. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include <QObject>

#include "drawing/boardui/boardhost.h"
#include "drawing/widgets/presetlistpanel.h"

namespace orbipix {

class TBoardToolPages;

class TBoardPresets : public QObject, public TPresetListHost {
    Q_OBJECT
public:
    // confirm: the "Replace all with default colors?" question (empty: a message box).
    TBoardPresets(TBoardUiHost& host, TBoardCommands& commands, TBoardToolPages& pages,
                  QObject* parent = nullptr, std::function<bool(const QString&)> confirm = {},
                  TPresetEditor::TColorPicker picker = {});

    TPresetListPanel& Panel() { return *panel_; }
    bool IsOpen() const;
    // The "*" buttons: the list of the code, or the list closed when it is open.
    void PresetButtonClick(int32_t listCode);
    void ShowColorList(int32_t listCode);
    void HideColorList();

    // TPresetListHost
    TTextBoardSettings& BoardSettings() override;
    TPresetToolValues CurrentToolValues(int32_t listCode) override;
    TPresetEditorValues NewPresetValues(int32_t listCode) override;
    void ApplyPreset(int32_t listCode, const TPresetFields& fields) override;
    bool ConfirmReset() override;
    int32_t PenFactor() override;

    void ApplyTextBoxPreset(TColor border, TColor background, int32_t width, TColor text);
    void ApplyTextPreset(TColor text, TColor outline, int32_t width);
    void ApplyLinePreset(TColor line, TColor outline, int32_t width);
    void ApplyShapePreset(TColor border, TColor fill, int32_t width);
    void ApplyHighlightPreset(TColor colour);
    void ApplyCalloutPreset(TColor border, TColor background, int32_t width, TColor text);

private:
    // Runs fn on every selected object when they share one page; then repaints and marks the
    // board changed. With calloutMapped a callout text box stands for its frame (a missing
    // frame ends the pass there).
    void ForSelection(bool calloutMapped, const std::function<void(int32_t)>& fn);

    TBoardUiHost& host_;
    TBoardCommands& commands_;
    TBoardToolPages& pages_;
    std::function<bool(const QString&)> confirm_;
    TPresetListPanel* panel_;
};

} // namespace orbipix
