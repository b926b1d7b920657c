/*
 * Shows the preset colour list above the tool pages and applies a chosen preset to the selection,
 * the page's controls and the defaults record. A preset button toggles the list; the list panel
 * works through this object, which supplies the settings and the tool's current values and takes a
 * choice in ApplyPreset. That picks one Apply method by list code. Those methods hold the host's
 * Syncing flag while they run, so the controls they set do not start their own change handlers,
 * and they reach the selected objects through ForSelection.
 */
#include "drawing/boardui/boardpresets.h"

#include <algorithm>

#include <QCheckBox>
#include <QMessageBox>
#include <QScopedValueRollback>

#include "drawing/boardui/boardobjects.h"
#include "drawing/boardui/canvasedit.h"
#include "drawing/boardui/colorswatch.h"
#include "drawing/boardui/toolpages.h"
#include "drawing/widgets/textoptionswin.h"
#include "imaging/vector/view/imagovect.h"
#include "ui/controls/myspinedit.h"

namespace orbipix {

namespace {

int32_t Clamp10(int32_t width) {
    return std::clamp(width, 0, 10);
}

} // namespace

TBoardPresets::TBoardPresets(TBoardUiHost& host, TBoardCommands& commands, TBoardToolPages& pages,
                             QObject* parent, std::function<bool(const QString&)> confirm,
                             TPresetEditor::TColorPicker picker)
    : QObject(parent), host_(host), commands_(commands), pages_(pages),
      confirm_(std::move(confirm)),
      panel_(new TPresetListPanel(host.BoardWindow(), *this, std::move(picker))) {
    // A child widget made before its parent is shown would appear along with it, so the panel is
    // hidden explicitly.
    panel_->hide();
    commands_.ColorListOpen = [this] { return IsOpen(); };
    commands_.HideColorList = [this] { HideColorList(); };
    pages_.OnPresetButton = [this](int32_t code) { PresetButtonClick(code); };
}

// isVisible also needs the parents to be visible, so the list counts as closed while the board
// window is hidden.
bool TBoardPresets::IsOpen() const {
    return panel_->isVisible();
}

// While the list is open, any preset button only closes it, whatever its code, so changing to
// another list takes two clicks. FinishEditing must run before the list is shown, because it
// closes the floating panels and would hide the list again.
void TBoardPresets::PresetButtonClick(int32_t listCode) {
    if (IsOpen()) {
        HideColorList();
        host_.Canvas().setFocus();
        return;
    }
    host_.FinishEditing();
    ShowColorList(listCode);
}

void TBoardPresets::ShowColorList(int32_t listCode) {
    // Above the tool pages, at the canvas's left edge.
    QWidget* board = host_.BoardWindow();
    // The panel is at most 400 by 360 and leaves a margin of 4 in a smaller window, but never goes
    // below 100. A window of 300 by 200 gives 296 by 196.
    const int32_t w = std::min(400, std::max(100, board->width() - 4));
    const int32_t h = std::min(360, std::max(100, board->height() - 4));
    // This is the canvas's bottom left corner in window coordinates. With it at (0, 500) and a
    // height of 360 the panel goes to (2, 139); where the canvas ends too high for that, the top
    // is held at 0.
    const QPoint canvas = host_.Canvas().mapTo(board, QPoint(0, host_.Canvas().height()));
    panel_->setGeometry(std::max(0, canvas.x() + 2), std::max(0, canvas.y() - h - 1), w, h);
    panel_->ShowColorList(listCode == plcTextPage ? plcTextAlongLine : listCode);
}

void TBoardPresets::HideColorList() {
    panel_->HideColorList();
}

TTextBoardSettings& TBoardPresets::BoardSettings() {
    return host_.Settings();
}

TPresetToolValues TBoardPresets::CurrentToolValues(int32_t listCode) {
    const TBoardToolPages& p = pages_;
    const int32_t page = host_.ShownPage();
    switch (listCode) {
    case plcTextBox:
    case plcTextBoxRound:
        return {p.TextBorderColor->Color(), p.TextBackgroundColor->Color(), p.TextWeight->Value()};
    case plcTextAlongLine:
    case plcTextPage:
        return {p.PTextColor->Color(), p.PTextBColor->Color(), p.PTextBorder->Value()};
    case plcLine: {
        // One line list serves several pages, so the page on show decides which swatch is read.
        // Pages not named here fall back to the Line page's swatch.
        const TColorSwatch* s = page == bpPencil      ? p.FreeHandColor
                                : page == bpRectangle ? p.RectColor
                                : page == bpOval      ? p.EllipseColor
                                                      : p.SLineColor;
        return {s->Color(), clWhite, 0};
    }
    case plcShape:
    case plcShapeRound:
    case plcEllipse:
        // The two filled pages decide by themselves: Filled Oval reads the ellipse controls for
        // all three codes, and Filled Rectangle reads the rectangle controls even for plcEllipse.
        // On other pages the list code decides.
        if (page == bpFilledOval || (page != bpFilledRectangle && listCode == plcEllipse))
            return {p.Ellipse2FColor->Color(), p.Ellipse2BColor->Color(),
                    p.Ellipse2Weight->Value()};
        return {p.Rect2FColor->Color(), p.Rect2BColor->Color(), p.Rect2Weight->Value()};
    case plcHighlight:
        return {page == bpLineHighlighter ? p.FreeHand2Color->Color() : p.MarkerColor->Color(),
                clWhite, 0};
    case plcCallout:
        return {p.CalloutFColor->Color(), p.CalloutBColor->Color(), p.CalloutWeight->Value()};
    default:
        return {};
    }
}

// The starting values of a new preset come from the tool as it is set now, with the width held to
// 0..10, so a width of 14 starts as 10. The text lists carry their outline colour in the third
// place and leave the second white; text boxes and callouts put the text colour from the settings
// there.
TPresetEditorValues TBoardPresets::NewPresetValues(int32_t listCode) {
    const TPresetToolValues v = CurrentToolValues(listCode);
    const TTextBoardSettings& s = host_.Settings();
    switch (listCode) {
    case plcTextBox:
    case plcTextBoxRound:
        return {v.First, v.Second, s.TextColor, Clamp10(v.Width)};
    case plcCallout:
        return {v.First, v.Second, s.TextColor2, Clamp10(v.Width)};
    case plcTextAlongLine:
    case plcTextPage:
        return {v.First, clWhite, v.Second, Clamp10(v.Width)};
    case plcShape:
    case plcShapeRound:
    case plcEllipse:
        return {v.First, v.Second, clWhite, Clamp10(v.Width)};
    default:
        return {v.First, clWhite, clWhite, 0};
    }
}

void TBoardPresets::ApplyPreset(int32_t listCode, const TPresetFields& f) {
    switch (listCode) {
    case plcTextBox:
    case plcTextBoxRound:
        ApplyTextBoxPreset(f.First, f.Second, f.Width, f.Text);
        break;
    case plcTextAlongLine:
    case plcTextPage:
        ApplyTextPreset(f.First, f.Second, f.Width);
        break;
    case plcLine:
        ApplyLinePreset(f.First, f.Second, f.Width);
        break;
    case plcShape:
    case plcShapeRound:
    case plcEllipse:
        ApplyShapePreset(f.First, f.Second, f.Width);
        break;
    case plcHighlight:
        ApplyHighlightPreset(f.First);
        break;
    case plcCallout:
        ApplyCalloutPreset(f.First, f.Second, f.Width, f.Text);
        break;
    default:
        break;
    }
}

bool TBoardPresets::ConfirmReset() {
    const QString question = QStringLiteral("Replace all with default colors?");
    if (confirm_)
        return confirm_(question);
    return QMessageBox::question(host_.BoardWindow(), QString(), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

int32_t TBoardPresets::PenFactor() {
    return host_.PenFactor();
}

// With calloutMapped, a selected callout text box stands for its frame. If frame and text box are
// both selected, fn gets the same frame twice, so fn must give the same result when repeated.
void TBoardPresets::ForSelection(bool calloutMapped, const std::function<void(int32_t)>& fn) {
    TIEVObjectStore& store = host_.Canvas().Store();
    if (SelectionCategory(store) <= bpReady)
        return;
    for (int32_t i = 0; i < store.SelectedCount(); ++i) {
        int32_t h = store.SelectedObject(i);
        if (calloutMapped) {
            h = CalloutMappedObject(store, h);
            // CalloutMappedObject gives -1 for a missing frame. The defaults record is also -1, so
            // passing it on would change the defaults in place of an object.
            if (h < 0)
                break;
        }
        fn(h);
        store.InvalidateObjectCache(store.GetObjectId(h));
    }
    host_.SetModified();
    host_.Canvas().viewport()->update();
}

void TBoardPresets::ApplyTextBoxPreset(TColor border, TColor background, int32_t width,
                                       TColor text) {
    // SetColor and SetValue below can set off the controls' change handlers, which do nothing
    // while Syncing is true. The rollback restores the earlier value on leaving, so a caller that
    // had already raised the flag keeps it raised.
    const QScopedValueRollback<bool> syncing(host_.Syncing(), true);
    TImagoVect& canvas = host_.Canvas();
    TIEVObjectStore& store = canvas.Store();
    const int32_t pen = width * host_.PenFactor();
    // Width 0 means no border, so the style becomes psClear. Width 3 with a pen factor of 2 gives
    // a pen of 6 and psSolid.
    const uint8_t style = width < 1 ? psClear : psSolid;
    ForSelection(false, [&](int32_t h) {
        store.SetObjectPenWidth(h, pen);
        store.SetObjectBorderStyle(h, style);
        CanvasSetTextBoxColors(canvas, h, border, background, text);
    });
    pages_.TextBorderColor->SetColor(border);
    pages_.TextBackgroundColor->SetColor(background);
    pages_.TextWeight->SetValue(width);
    // The text colour is kept in the settings; the writes to the defaults record below cover only
    // border and fill.
    host_.Settings().TextColor = text;
    if (pages_.TextStyleWin != nullptr)
        pages_.TextStyleWin->SetSelectedColor(text);
    store.SetObjectBorderColor(kIEVDefaults, border);
    store.SetObjectFillColor(kIEVDefaults, background);
    store.SetObjectPenWidth(kIEVDefaults, pen);
    store.SetObjectBorderStyle(kIEVDefaults, style);
}

void TBoardPresets::ApplyTextPreset(TColor text, TColor outline, int32_t width) {
    const QScopedValueRollback<bool> syncing(host_.Syncing(), true);
    width = Clamp10(width);
    TIEVObjectStore& store = host_.Canvas().Store();
    const int32_t outlineWidth = width * host_.PenFactor();
    pages_.PTextColor->SetColor(text);
    pages_.PTextBColor->SetColor(outline);
    pages_.PTextBorder->SetValue(width);
    // An outline of width 0 has no colour to choose, so its swatch is hidden.
    pages_.PTextBColor->setVisible(width > 0);
    TTextBoardSettings& s = host_.Settings();
    s.PTextColor = text;
    s.PTextBorder = width;
    s.PTextBColor = outline;
    auto apply = [&](int32_t h) {
        store.SetObjectTextColor(h, text);
        store.SetObjectOutlineWidth(h, outlineWidth);
        store.SetObjectOutlineColor(h, outline);
    };
    // Only a selection of the Text category is restyled. ForSelection by itself accepts any
    // category above bpReady, so without this test other selected objects would get the text
    // values too.
    if (SelectionCategory(store) == bpText)
        ForSelection(false, apply);
    apply(kIEVDefaults);
}

void TBoardPresets::ApplyLinePreset(TColor line, TColor outline, int32_t width) {
    const QScopedValueRollback<bool> syncing(host_.Syncing(), true);
    TIEVObjectStore& store = host_.Canvas().Store();
    const int32_t page = host_.ShownPage();
    const int32_t outlineWidth = Clamp10(width) * host_.PenFactor();
    auto apply = [&](int32_t h) {
        store.SetObjectPenColor(h, line);
        if (page == bpLine)
            store.SetObjectFillColor(h, line);
        store.SetObjectOutlineColor(h, outline);
        store.SetObjectOutlineWidth(h, outlineWidth);
    };
    ForSelection(false, apply);
    apply(kIEVDefaults);
    // The choice of swatch matches the one in CurrentToolValues, so the list later reads back the
    // colour set here; change both together.
    TColorSwatch* swatch = page == bpPencil      ? pages_.FreeHandColor
                           : page == bpRectangle ? pages_.RectColor
                           : page == bpOval      ? pages_.EllipseColor
                                                 : pages_.SLineColor;
    swatch->SetColor(line);
}

void TBoardPresets::ApplyShapePreset(TColor border, TColor fill, int32_t width) {
    const QScopedValueRollback<bool> syncing(host_.Syncing(), true);
    TIEVObjectStore& store = host_.Canvas().Store();
    auto apply = [&](int32_t h, int32_t w) {
        store.SetObjectPenColor(h, border);
        store.SetObjectFillColor(h, fill);
        store.SetObjectPenWidth(h, w * host_.PenFactor());
        store.SetObjectPenStyle(h, w == 0 ? psClear : psSolid);
    };
    ForSelection(false, [&](int32_t h) { apply(h, width); });
    apply(kIEVDefaults, Clamp10(width));
    const bool oval = host_.ShownPage() == bpFilledOval;
    (oval ? pages_.Ellipse2FColor : pages_.Rect2FColor)->SetColor(border);
    (oval ? pages_.Ellipse2BColor : pages_.Rect2BColor)->SetColor(fill);
    (oval ? pages_.Ellipse2Weight : pages_.Rect2Weight)->SetValue(width);
}

void TBoardPresets::ApplyHighlightPreset(TColor colour) {
    const QScopedValueRollback<bool> syncing(host_.Syncing(), true);
    TIEVObjectStore& store = host_.Canvas().Store();
    const bool line = host_.ShownPage() == bpLineHighlighter;
    auto apply = [&](int32_t h) {
        // On the Line Highlighter page the colour goes to the pen, otherwise to the fill.
        if (line)
            store.SetObjectPenColor(h, colour);
        else
            store.SetObjectFillColor(h, colour);
    };
    ForSelection(false, apply);
    apply(kIEVDefaults);
    (line ? pages_.FreeHand2Color : pages_.MarkerColor)->SetColor(colour);
}

void TBoardPresets::ApplyCalloutPreset(TColor border, TColor background, int32_t width,
                                       TColor text) {
    const QScopedValueRollback<bool> syncing(host_.Syncing(), true);
    TImagoVect& canvas = host_.Canvas();
    // Ends an open text edit before the text boxes' colours change beneath it.
    canvas.StopEditing();
    TIEVObjectStore& store = canvas.Store();
    pages_.CalloutFColor->SetColor(border);
    pages_.CalloutBColor->SetColor(background);
    pages_.CalloutWeight->SetValue(width);
    host_.Settings().TextColor2 = text;
    if (pages_.TextStyleWin != nullptr)
        pages_.TextStyleWin->SetSelectedColor(text);
    const int32_t pen = width * host_.PenFactor();
    // Tested once, before the loop. Selected objects of another category take only the pen and
    // fill values, while a callout also has its text recoloured.
    const bool callouts = SelectionCategory(store) == bpCallout;
    ForSelection(true, [&](int32_t frame) {
        store.SetObjectPenColor(frame, border);
        store.SetObjectFillColor(frame, background);
        store.SetObjectPenWidth(frame, pen);
        if (!callouts)
            return;
        // Frame and text box share a group id, which leads from one to the other. A callout
        // without a text box has just its frame restyled.
        const int32_t textBox = FindCalloutText(store, store.GetObjectGroupId(frame));
        if (textBox >= 0)
            CanvasSetTextBoxTextColor(canvas, textBox, text);
    });
    store.SetObjectPenColor(kIEVDefaults, border);
    store.SetObjectFillColor(kIEVDefaults, background);
    store.SetObjectPenWidth(kIEVDefaults, pen);
    // The shape pictures follow the new colours and width.
    if (commands_.RecolorCalloutShapes)
        commands_.RecolorCalloutShapes();
}

} // namespace orbipix
