// The drawing board's floating preset list: the presets of one list code as small pictures, six
// to a row, with the "+" item last. A click applies a preset to the tool, "+" adds one, the
// context menu adds, inserts, edits, deletes and resets, and a drag reorders; every change is
// stored in the tool settings at once. It reaches the board only through TPresetListHost.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QFrame>
#include <QPoint>

#include "drawing/settings/colorpresets.h"
#include "drawing/settings/presetlist.h"
#include "drawing/widgets/preseteditor.h"

class QLabel;
class QListWidget;
class QMenu;
class QAction;
class QTimer;
class QToolButton;

namespace orbipix {

class TTextBoardSettings;

// What the list needs of the board.
class TPresetListHost {
public:
    virtual ~TPresetListHost() = default;
    virtual TTextBoardSettings& BoardSettings() = 0;
    // The tool's current values for the list code (the preselected preset matches them).
    virtual TPresetToolValues CurrentToolValues(int32_t listCode) = 0;
    // What the editor starts with when adding or inserting.
    virtual TPresetEditorValues NewPresetValues(int32_t listCode) = 0;
    // Applies a chosen (or an edited, in-use) preset to the tool and the selection.
    virtual void ApplyPreset(int32_t listCode, const TPresetFields& fields) = 0;
    // "Replace all with default colors?" with Yes and No.
    virtual bool ConfirmReset() = 0;
    virtual int32_t PenFactor() = 0;
};

class TPresetListPanel : public QFrame {
    Q_OBJECT
public:
    // picker: the editor's colour picker (QColorDialog when empty). clock: milliseconds for the
    // guard after the context menu (a monotonic clock when empty).
    TPresetListPanel(QWidget* board, TPresetListHost& host, TPresetEditor::TColorPicker picker = {},
                     std::function<int64_t()> clock = {});

    // Fills the list for the code (kept as it is when the code is already shown), selects the
    // preset that matches the tool's values and shows the panel.
    void ShowColorList(int32_t listCode);
    void HideColorList();
    int32_t ListCode() const { return listCode_; }
    // The presets and the "+" item, as the list shows them.
    QStringList Items() const;
    QListWidget* ColorList1() const { return list_; }

    // Context menu commands.
    void ColorMenuAddClick() { EditPreset(pemAdd); }
    void ColorMenuInsertClick() { EditPreset(pemInsert); }
    void ColorMenuEditClick();
    void ColorMenuDelClick();
    void ColorMenuResetClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillColorList(int32_t listCode, bool reset);
    void SetItems(const QStringList& lines);
    void StoreColorList();
    void EditPreset(TPresetEditMode mode);
    void ChooseSelected();
    void ShowMenu(QPoint globalPoint, int32_t itemUnderMouse);
    void ScrollTimerTimer();
    int32_t PresetCount() const;

    TPresetListHost& host_;
    TPresetEditor::TColorPicker picker_;
    std::function<int64_t()> clock_;
    int32_t listCode_ = 0;
    QLabel* title_;
    QToolButton* close_;
    QListWidget* list_;
    QLabel* tip_;
    QMenu* menu_;
    QAction* menuAdd_;
    QAction* menuInsert_;
    QAction* menuEdit_;
    QAction* menuDel_;
    QAction* menuReset_;
    QTimer* scrollTimer_;
    int64_t menuClosedAt_ = -1000000;
    // Dragging to reorder.
    bool dragging_ = false;
    int32_t dragSource_ = -1;
    QPoint dragStart_{-1, -1};
};

} // namespace orbipix
