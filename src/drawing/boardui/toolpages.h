// The style controls of the drawing board's tool pages (one widget per page, which the board
// places in its page containers): colours, widths, opacities, shadows and the pages' options.
// A change applies at once to the selected objects when they share one page, and to the canvas's
// defaults record (the template of the next object). The controls are filled from the tool
// settings when the board opens and written back when it closes, and follow the selection.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>

#include "common/graphicstypes.h"
#include "drawing/boardui/boardhost.h"
#include "drawing/settings/textboardsettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;
class QWidget;
class QHBoxLayout;
class QKeyEvent;

namespace orbipix {

class TColorSwatch;
class TTextOptionsWin;
class TMySpinEdit;
class TTolvexTrackBar;
class TUpDown;

class TBoardToolPages : public QObject {
    Q_OBJECT
public:
    // A colour dialog started from the current colour; none when cancelled.
    using TColorPicker = std::function<std::optional<TColor>(QWidget* owner, TColor current)>;
    // The shadow window: loads the values, shows, stores them back; false when cancelled.
    using TShadowEditor = std::function<bool(QWidget* owner, ShadowValues& values,
                                             int32_t darknessTag, int32_t resetTag)>;

    // Builds the fourteen page widgets (page 0 holds the tip only). Empty picker and shadow
    // editor use the real dialogs.
    explicit TBoardToolPages(TBoardUiHost& host, TBoardCommands& commands,
                             QObject* parent = nullptr, TColorPicker picker = {},
                             TShadowEditor shadowEditor = {});
    ~TBoardToolPages() override;

    // The content widget of a page (0..13), unparented until the board places it.
    QWidget* Page(int32_t index) const { return pages_[size_t(index)]; }
    // The Callout page keeps room at its left for the callout shape list the board puts there.
    QHBoxLayout* CalloutListSlot() const { return calloutListSlot_; }

    // ---- Settings ----
    // Range checks on the settings, then every control from them (the host's Syncing raised
    // meanwhile).
    void LoadToolSettings();
    // Every control back into the settings (shadow texts from the host's page shadows). The text
    // style window's font, the callout index and the recent fonts are the board's.
    void StoreToolSettings();
    // The first selected object's style into the page of the category, when the selection has
    // that category (Syncing raised meanwhile).
    void SyncControlsFromSelection(int32_t category);
    // Each page's "..." button visible exactly while its Shadow box is ticked.
    void UpdateShadowButtons();
    // The Text Box page row: its border and background controls only while Background is ticked.
    void ShowTextPanelButtons();

    // ---- Handlers (sender: the control that changed) ----
    void PenColorClick(TColorSwatch* sender);
    void BrushColorClick(TColorSwatch* sender);
    void TextBorderColorClick();
    void PenWidthChange(TMySpinEdit* sender);
    void ShadowBoxClick(QCheckBox* sender);
    void BntShadowSettingsClick(int32_t page);
    void SLineArrowClick();
    void RectRoundCornerClick(QCheckBox* sender);
    void MarkerBlurClick(QCheckBox* sender);
    void WatermarkBackgroundClick();
    void ChkTextBackgroundClick();
    void TextSpaceChange();
    void TransparencySliderChange(TTolvexTrackBar* sender);
    // The emoji size step: the selected emoji and the next one take its square size.
    void EmojiSizeClick();
    // The Text page (text along a line).
    void PTextColorClick();
    void PTextFontSizeChange();
    // Letters refused; Enter back to the text panel's editor (or the canvas).
    bool PTextFontSizeKeyPress(QKeyEvent* event);
    void PTextSizeStep(bool up);
    void PTextStyleClick();
    void PTextBorderChange();
    void PTextBColorClick();
    // The size shown by the Text page's size box (16 when it is no number), within 1..200.
    int32_t PTextSizeValue() const;

    // The page of a Shadow box, an opacity slider or a shadow button; -1 for other controls.
    int32_t PageOf(const QObject* control) const;
    // The "*" preset button of a page (nullptr where the page has none).
    QToolButton* PresetButton(int32_t page) const { return presetButtons_[size_t(page)]; }
    QCheckBox* ShadowBox(int32_t page) const { return shadowBoxes_[size_t(page)]; }
    QToolButton* ShadowButton(int32_t page) const { return shadowButtons_[size_t(page)]; }
    TTolvexTrackBar* OpacitySlider(int32_t page) const { return sliders_[size_t(page)]; }

    // A "*" button was pressed, with the preset list code it opens.
    std::function<void(int32_t listCode)> OnPresetButton;
    // Lengthens a text laid along a line to its laid-out text (unset: the line stays).
    std::function<void(int32_t hobj)> FitLineToText;
    // The Text page changed a text setting (the text-along-a-line panel follows).
    std::function<void()> OnTextPageChanged;
    // The floating text style window whose font the settings fill and keep (none: skipped).
    TTextOptionsWin* TextStyleWin = nullptr;

    // ---- The controls (the form's names) ----
    // Text Box (page 1)
    QCheckBox* ChkTextBackground;
    TColorSwatch* TextBorderColor;
    TColorSwatch* TextBackgroundColor;
    QLabel* TextBorderLabel;
    TMySpinEdit* TextWeight;
    QCheckBox* TextRoundCorner;
    QLabel* TextSpaceLabel;
    TMySpinEdit* TextSpace;
    TTolvexTrackBar* TextTrans;
    QCheckBox* TextShadow;
    // Pencil (2)
    TColorSwatch* FreeHandColor;
    TMySpinEdit* FreeHandWeight;
    TTolvexTrackBar* FreeHandTrans;
    QCheckBox* FreeHandShadow;
    // Line (3)
    TColorSwatch* SLineColor;
    TMySpinEdit* SLineWeight;
    QCheckBox* SLineArrow;
    TTolvexTrackBar* SLineTrans;
    QCheckBox* SLineShadow;
    // Rectangle (4)
    TColorSwatch* RectColor;
    TMySpinEdit* RectWeight;
    QCheckBox* RectRoundCorner;
    TTolvexTrackBar* RectTrans;
    QCheckBox* RectShadow;
    // Filled Rectangle (5)
    TColorSwatch* Rect2FColor;
    TColorSwatch* Rect2BColor;
    TMySpinEdit* Rect2Weight;
    QCheckBox* Rect2RoundCorner;
    TTolvexTrackBar* Rect2Trans;
    QCheckBox* Rect2Shadow;
    // Oval (6)
    TColorSwatch* EllipseColor;
    TMySpinEdit* EllipseWeight;
    TTolvexTrackBar* EllipseTrans;
    QCheckBox* EllipseShadow;
    // Filled Oval (7)
    TColorSwatch* Ellipse2FColor;
    TColorSwatch* Ellipse2BColor;
    TMySpinEdit* Ellipse2Weight;
    TTolvexTrackBar* Ellipse2Trans;
    QCheckBox* Ellipse2Shadow;
    // Highlighter (8)
    TColorSwatch* MarkerColor;
    TTolvexTrackBar* MarkerTrans;
    QCheckBox* MarkerBlur;
    QCheckBox* MarkerShadow;
    // Watermark (9)
    QCheckBox* WatermarkBackground;
    TTolvexTrackBar* WatermarkTrans;
    QCheckBox* WatermarkShadow;
    // Line Highlighter (10)
    TColorSwatch* FreeHand2Color;
    TMySpinEdit* FreeHand2Weight;
    TTolvexTrackBar* FreeHand2Trans;
    QCheckBox* Freehand2Blur;
    QCheckBox* FreeHand2Shadow;
    // Callout (11)
    TColorSwatch* CalloutFColor;
    TColorSwatch* CalloutBColor;
    TMySpinEdit* CalloutWeight;
    TTolvexTrackBar* CalloutTrans;
    QCheckBox* CalloutShadow;
    // Text (12)
    TColorSwatch* PTextColor;
    QComboBox* PTextFontSize;
    TUpDown* PTextSizeUpDown;
    QToolButton* PTextBold;
    QToolButton* PTextItalic;
    TMySpinEdit* PTextBorder;
    TColorSwatch* PTextBColor;
    TTolvexTrackBar* PTextTrans;
    QCheckBox* PTextShadow;
    // Emoji (13)
    QComboBox* EmojiSize;
    TTolvexTrackBar* EmojiTrans;
    QCheckBox* EmojiShadow;
    // The hidden Anti-alias box (kept only for the settings file).
    QCheckBox* ChkAntialias;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TBindings;
    TBindings Bindings() const;
    void BuildPages();
    void Connect();
    std::optional<TColor> PickColor(TColor current);
    // Runs fn on every selected object when the selection has one category; true when it did.
    // With calloutMapped, a callout text box stands for its frame; a missing frame stops the
    // pass and gives none (nothing further may be done).
    std::optional<bool> ForSelection(bool calloutMapped, const std::function<void(int32_t)>& fn);
    void Touched(int32_t hobj);
    void AfterSelectionPass();
    bool TextPanelOpen() const;
    // A Text page change: set runs on the selected texts along a line (when the selection is of
    // them; selectedOnly after it there) and on the defaults record; then OnTextPageChanged.
    void TextPageChange(const std::function<void(int32_t)>& set,
                        const std::function<void(int32_t)>& selectedOnly = {});
    // A Text page colour from the picker into its swatch, its setting and the text objects.
    void PickTextPageColour(TColorSwatch* swatch, TColor& setting,
                            void (TIEVObjectStore::*set)(int32_t, TColor));

    TBoardUiHost& host_;
    TBoardCommands& commands_;
    TColorPicker picker_;
    TShadowEditor shadowEditor_;
    // Guarded: the board deletes the pages it placed.
    std::array<QPointer<QWidget>, 14> pages_{};
    std::array<QCheckBox*, 14> shadowBoxes_{};
    std::array<QToolButton*, 14> shadowButtons_{};
    std::array<TTolvexTrackBar*, 14> sliders_{};
    std::array<QToolButton*, 14> presetButtons_{};
    QHBoxLayout* calloutListSlot_ = nullptr;
    // The Text page's size box and style buttons are being written by the board.
    bool pTextSizeLock_ = false;
    bool pTextStyleLock_ = false;
    // The opacity sliders are the board's.
    bool boardSliders_ = false;
};

} // namespace orbipix
