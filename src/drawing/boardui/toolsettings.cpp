// The tool pages' controls filled from the tool settings, written back into them, and filled
// from the selected objects.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QScopedValueRollback>
#include <QToolButton>

#include "drawing/boardui/boardobjects.h"
#include "drawing/boardui/colorswatch.h"
#include "drawing/boardui/toolpages.h"
#include "drawing/widgets/myfontcombobox.h"
#include "drawing/widgets/textoptionswin.h"
#include "imaging/vector/draw/ievdrawprims.h"
#include "imaging/vector/view/imagovect.h"
#include "ui/controls/myspinedit.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {

namespace {

// Shows a value on a slider and in its tooltip. The tooltip reads the position back instead of
// using the argument, so it agrees with the slider even if the slider adjusts what it is given.
void SetSlider(TTolvexTrackBar* slider, int32_t position) {
    slider->SetPosition(position);
    slider->setToolTip(QString::number(slider->Position()));
}

} // namespace

// Which setting each control shows: the same table fills the controls and reads them back.
struct TBoardToolPages::TBindings {
    using S = TTextBoardSettings;
    // Each row pairs a control with a pointer to a settings member, so a plain loop can copy in
    // either direction with s.*member.
    std::vector<std::pair<TColorSwatch*, TColor S::*>> Swatches;
    std::vector<std::pair<TMySpinEdit*, int32_t S::*>> Spins;
    std::vector<std::pair<TTolvexTrackBar*, int32_t S::*>> Sliders;
    std::vector<std::pair<QCheckBox*, bool S::*>> Boxes;
    // Keyed by page number instead of by control, because the shadow values live in the host's
    // PageShadows() and not in a widget.
    std::vector<std::pair<int32_t, QString S::*>> ShadowTexts; // page, its shadow text
};

// Builds the table from the control pointers as they are at the moment of the call, so the
// controls must exist before loading or storing. A setting with a row here is both filled and read
// back; one without a row needs its own lines in LoadToolSettings and StoreToolSettings.
TBoardToolPages::TBindings TBoardToolPages::Bindings() const {
    using S = TTextBoardSettings;
    TBindings b;
    // Member names do not always match the control: TextBackgroundColor goes with
    // Text2BackgroundColor here, and TextWeight with Text2Weight among the spins.
    b.Swatches = {
        {TextBorderColor, &S::TextBorderColor}, {TextBackgroundColor, &S::Text2BackgroundColor},
        {FreeHandColor, &S::FreeHandColor},     {FreeHand2Color, &S::FreeHand2Color},
        {SLineColor, &S::SLineColor},           {RectColor, &S::RectColor},
        {Rect2FColor, &S::Rect2FColor},         {Rect2BColor, &S::Rect2BColor},
        {EllipseColor, &S::EllipseColor},       {Ellipse2FColor, &S::Ellipse2FColor},
        {Ellipse2BColor, &S::Ellipse2BColor},   {MarkerColor, &S::MarkerColor},
        {CalloutFColor, &S::CalloutFColor},     {CalloutBColor, &S::CalloutBColor},
        {PTextColor, &S::PTextColor},           {PTextBColor, &S::PTextBColor}};
    b.Spins = {{TextWeight, &S::Text2Weight},        {TextSpace, &S::TextSpace},
               {FreeHandWeight, &S::FreeHandWeight}, {FreeHand2Weight, &S::FreeHand2Weight},
               {SLineWeight, &S::SLineWeight},       {RectWeight, &S::RectWeight},
               {Rect2Weight, &S::Rect2Weight},       {EllipseWeight, &S::EllipseWeight},
               {Ellipse2Weight, &S::Ellipse2Weight}, {CalloutWeight, &S::CalloutWeight},
               {PTextBorder, &S::PTextBorder}};
    b.Sliders = {{TextTrans, &S::TextTrans},           {FreeHandTrans, &S::FreeHandTrans},
                 {FreeHand2Trans, &S::FreeHand2Trans}, {SLineTrans, &S::SLineTrans},
                 {RectTrans, &S::RectTrans},           {Rect2Trans, &S::Rect2Trans},
                 {EllipseTrans, &S::EllipseTrans},     {Ellipse2Trans, &S::Ellipse2Trans},
                 {MarkerTrans, &S::MarkerTrans},       {WatermarkTrans, &S::WatermarkTrans},
                 {CalloutTrans, &S::CalloutTrans},     {PTextTrans, &S::PTextTrans},
                 {EmojiTrans, &S::EmojiTrans}};
    b.Boxes = {{ChkTextBackground, &S::TextChkBackground},
               {TextRoundCorner, &S::TextRoundCorner},
               {TextShadow, &S::TextShadow},
               {FreeHandShadow, &S::FreeHandShadow},
               {FreeHand2Shadow, &S::FreeHand2Shadow},
               {Freehand2Blur, &S::Freehand2Blur},
               {SLineArrow, &S::SLineArrow},
               {SLineShadow, &S::SLineShadow},
               {RectRoundCorner, &S::RectRoundCorner},
               {RectShadow, &S::RectShadow},
               {Rect2RoundCorner, &S::Rect2RoundCorner},
               {Rect2Shadow, &S::Rect2Shadow},
               {EllipseShadow, &S::EllipseShadow},
               {Ellipse2Shadow, &S::Ellipse2Shadow},
               {MarkerShadow, &S::MarkerShadow},
               {MarkerBlur, &S::MarkerBlur},
               {WatermarkBackground, &S::WatermarkBackground},
               {WatermarkShadow, &S::WatermarkShadow},
               {CalloutShadow, &S::CalloutShadow},
               {PTextShadow, &S::PTextShadow},
               {EmojiShadow, &S::EmojiShadow},
               {ChkAntialias, &S::AntiAlias}};
    // The page constants also serve as indexes into PageShadows(), so each row must name the page
    // whose shadow the text describes.
    b.ShadowTexts = {{bpTextBox, &S::TextShadowValue},
                     {bpPencil, &S::FreehandShadowValue},
                     {bpLineHighlighter, &S::Freehand2ShadowValue},
                     {bpLine, &S::SlineShadowValue},
                     {bpRectangle, &S::RectShadowValue},
                     {bpFilledRectangle, &S::Rect2ShadowValue},
                     {bpOval, &S::EllipseShadowValue},
                     {bpFilledOval, &S::Ellipse2ShadowValue},
                     {bpHighlighter, &S::MarkerShadowValue},
                     {bpWatermark, &S::WatermarkShadowValue},
                     {bpCallout, &S::CalloutShadowValue},
                     {bpText, &S::PTextShadowValue},
                     {bpEmoji, &S::EmojiShadowValue}};
    return b;
}

// Fills the controls in two stages: first all rows of the table, then the values that need
// conversion, a lock or a null check. The later steps read controls that the table has already
// set, so the table loops must stay in front.
void TBoardToolPages::LoadToolSettings() {
    // The flag stays raised for the whole fill and returns to its former value on leaving, so a
    // call made while it is already raised does not lower it early.
    const QScopedValueRollback<bool> syncing(host_.Syncing(), true);
    TTextBoardSettings& s = host_.Settings();
    // Ranges are checked before the first value is copied, so the controls are filled from
    // settings that have been through the check.
    s.CheckRanges();
    const TBindings b = Bindings();
    for (const auto& [swatch, member] : b.Swatches)
        swatch->SetColor(s.*member);
    for (const auto& [spin, member] : b.Spins)
        spin->SetValue(s.*member);
    for (const auto& [slider, member] : b.Sliders)
        SetSlider(slider, s.*member);
    for (const auto& [box, member] : b.Boxes)
        box->setChecked(s.*member);
    // The settings keep a shadow as text and the pages work with parsed values; StoreToolSettings
    // goes the other way with FormatShadowText.
    for (const auto& [page, member] : b.ShadowTexts)
        host_.PageShadows()[size_t(page)] = ParseShadowText(s.*member);
    // The text style window may not exist. Its settings are then left alone, both here and when
    // storing.
    if (TextStyleWin != nullptr) {
        TextStyleWin->FontNameList()->SetFontName(s.TextFontName);
        TextStyleWin->FontSize()->setCurrentText(QString::number(s.TextSize));
        TextStyleWin->BoldButton()->setChecked(s.TextBold);
        TextStyleWin->ItalicButton()->setChecked(s.TextItalic);
        TextStyleWin->UnderlineButton()->setChecked(s.TextUnderline);
        QToolButton* align[] = {TextStyleWin->LeftAlign(), TextStyleWin->CenterAlign(),
                                TextStyleWin->RightAlign(), TextStyleWin->JustifyAlign()};
        // 0, 1 and 2 pick left, centre and right; every other value, such as 3 or -1, picks
        // justify. The loop sets all four buttons, so exactly one is asked to be checked and an
        // earlier choice is cleared.
        const int32_t a = s.TextAlign3 >= 0 && s.TextAlign3 <= 2 ? s.TextAlign3 : 3;
        for (int32_t i = 0; i < 4; ++i)
            align[i]->setChecked(i == a);
        TextStyleWin->SetSelectedColor(s.TextColor);
        TextStyleWin->FontNameList()->LoadHistory(s.FontHistory);
    }
    // The outline colour matters only with an outline, so its swatch is hidden at width 0. The
    // width comes from the spin edit, which the loop over Spins has just set.
    PTextBColor->setVisible(PTextBorder->Value() > 0);
    {
        // Font size and style have locks of their own besides the syncing flag, because setting a
        // combo box or a button in code emits Qt change signals just as a user's choice does. Each
        // lock covers only its own assignments.
        const QScopedValueRollback<bool> sizeLock(pTextSizeLock_, true);
        PTextFontSize->setCurrentText(QString::number(s.PTextFontSize));
    }
    {
        const QScopedValueRollback<bool> styleLock(pTextStyleLock_, true);
        // The style is a bit set: 1 is bold and 2 is italic, so 3 checks both buttons and 0 clears
        // both.
        PTextBold->setChecked((s.PTextFontStyle & 1) != 0);
        PTextItalic->setChecked((s.PTextFontStyle & 2) != 0);
    }
    EmojiSize->setCurrentIndex(s.EmojiSize);
    ShowTextPanelButtons();
    UpdateShadowButtons();
}

// Reads the controls back through the same table that filled them. TextColor, TextAlign3,
// PTextFontSize and PTextFontStyle are not gathered here, so the settings keep the values they
// already hold for them.
void TBoardToolPages::StoreToolSettings() {
    TTextBoardSettings& s = host_.Settings();
    const TBindings b = Bindings();
    for (const auto& [swatch, member] : b.Swatches)
        s.*member = swatch->Color();
    for (const auto& [spin, member] : b.Spins)
        s.*member = spin->Value();
    for (const auto& [slider, member] : b.Sliders)
        s.*member = slider->Position();
    for (const auto& [box, member] : b.Boxes)
        s.*member = box->isChecked();
    for (const auto& [page, member] : b.ShadowTexts)
        s.*member = FormatShadowText(host_.PageShadows()[size_t(page)]);
    if (TextStyleWin != nullptr) {
        s.TextFontName = TextStyleWin->FontNameList()->FontName();
        bool ok = false;
        // The size is text, so it may not be a number. toInt then returns 0, and the ok test keeps
        // that 0 from replacing the last valid size.
        const int32_t size = TextStyleWin->FontSize()->currentText().toInt(&ok);
        if (ok)
            s.TextSize = size;
        s.TextBold = TextStyleWin->BoldButton()->isChecked();
        s.TextItalic = TextStyleWin->ItalicButton()->isChecked();
        s.TextUnderline = TextStyleWin->UnderlineButton()->isChecked();
        s.FontHistory = TextStyleWin->FontNameList()->GetHistoryText(0);
    }
    // A combo box without a choice reports index -1; that, like any index above 2, is stored as
    // the medium step 1.
    const int32_t emoji = EmojiSize->currentIndex();
    s.EmojiSize = emoji >= 0 && emoji <= 2 ? emoji : 1;
}

// Shows the properties of the first selected object on the page of its category. Values common to
// many kinds are read first, then the shadow and slider are set, and the switch fills what is
// particular to the page. Nothing happens unless the category is positive and is still that of the
// selection.
void TBoardToolPages::SyncControlsFromSelection(int32_t category) {
    TIEVObjectStore& store = host_.Canvas().Store();
    if (category <= 0 || category != SelectionCategory(store))
        return;
    const QScopedValueRollback<bool> syncing(host_.Syncing(), true);
    int32_t h = store.SelectedObject(0);
    // Objects hold widths and shadow distances multiplied by this factor; dividing by it gives the
    // numbers the controls work with.
    const int32_t factor = host_.PenFactor();
    TTextBoardSettings& s = host_.Settings();
    // A callout consists of a memo and a frame in one group. If the memo comes first in the
    // selection, its pen colour is kept as the text colour and h moves on to the frame, which
    // supplies everything below. Without a frame the controls stay as they are.
    if (category == bpCallout && store.GetObjectKind(h) == ovkMEMO) {
        s.TextColor2 = store.GetObjectPenColor(h);
        h = FindCalloutFrame(store, store.GetObjectGroupId(h));
        if (h < 0)
            return;
    }
    const int32_t width = DivideByPenFactor(store.GetObjectPenWidth(h), factor);
    const int32_t percent = PercentFromOpacity(store.GetObjectOpacity(h));
    const bool solid = store.GetObjectFillStyle(h) == bsSolid;
    // Rounded corners are recorded as the style text "Round"; any other text, including an empty
    // one, counts as square.
    const bool round = store.GetObjectStyleText(h) == "Round";
    // End shape 2 has two meanings, depending on the page: an arrow for a line, a blurred stroke
    // for the two highlighters.
    const bool blurred = store.GetObjectEndShape(h) == 2;
    const TColor pen = store.GetObjectPenColor(h);
    const TColor fill = store.GetObjectFillColor(h);
    // An object without a shadow record leaves the page's shadow values and check box unchanged.
    if (const TIEVSoftShadow* shadow = store.GetObjectShadow(h)) {
        ShadowValues v;
        v.OffsetX = DivideByPenFactor(shadow->OffsetX, factor);
        v.OffsetY = DivideByPenFactor(shadow->OffsetY, factor);
        // The radius is rounded to a whole number before the division, so 7.6 goes in as 8 where a
        // bare cast would give 7. Intensity is not a length and is taken over undivided.
        v.Blur = DivideByPenFactor(int32_t(std::lround(shadow->Radius)), factor);
        v.Darkness = shadow->Intensity;
        host_.PageShadows()[size_t(category)] = v;
        shadowBoxes_[size_t(category)]->setChecked(shadow->Enabled != 0);
    }
    // A page without a transparency slider has a null entry here and is skipped.
    if (TTolvexTrackBar* slider = sliders_[size_t(category)])
        SetSlider(slider, percent);
    switch (category) {
    case bpTextBox:
        ChkTextBackground->setChecked(solid);
        // A text box has a separate border colour because its pen colour is the colour of the
        // text, which goes straight into the settings.
        TextBorderColor->SetColor(store.GetObjectBorderColor(h));
        TextBackgroundColor->SetColor(fill);
        s.TextColor = pen;
        TextWeight->SetValue(width);
        TextRoundCorner->setChecked(round);
        TextSpace->SetValue(store.GetObjectLineSpacing(h));
        ShowTextPanelButtons();
        // The command callbacks are optional, so each is tested before it is called.
        if (commands_.HideColorList)
            commands_.HideColorList();
        break;
    case bpText: {
        PTextColor->SetColor(store.GetObjectTextColor(h));
        // Limits the outline to 0 to 10: a width that comes to 14 after the division shows as 10.
        // The swatch below follows the limited value.
        PTextBorder->SetValue(
            std::clamp(DivideByPenFactor(store.GetObjectOutlineWidth(h), factor), 0, 10));
        PTextBColor->SetColor(store.GetObjectOutlineColor(h));
        PTextBColor->setVisible(PTextBorder->Value() > 0);
        const int32_t style = store.GetObjectTextFontStyle(h);
        {
            const QScopedValueRollback<bool> styleLock(pTextStyleLock_, true);
            PTextBold->setChecked((style & 1) != 0);
            PTextItalic->setChecked((style & 2) != 0);
        }
        {
            const QScopedValueRollback<bool> sizeLock(pTextSizeLock_, true);
            // The object stores a font height, while the combo box lists points, hence the
            // conversion.
            PTextFontSize->setCurrentText(
                QString::number(FontHeightToPoints(store.GetObjectTextFontHeight(h))));
        }
        // The settings are read back from the controls, so they hold what the controls accepted
        // and not the object's raw values. StoreToolSettings does not collect this page's font
        // style and size, so without these lines the settings would miss them.
        s.PTextColor = PTextColor->Color();
        s.PTextBorder = PTextBorder->Value();
        s.PTextBColor = PTextBColor->Color();
        s.PTextTrans = PTextTrans->Position();
        s.PTextShadow = PTextShadow->isChecked();
        s.PTextFontStyle = (PTextBold->isChecked() ? 1 : 0) | (PTextItalic->isChecked() ? 2 : 0);
        s.PTextFontSize = PTextSizeValue();
        break;
    }
    case bpPencil:
        FreeHandColor->SetColor(pen);
        FreeHandWeight->SetValue(width);
        break;
    case bpLine:
        SLineColor->SetColor(pen);
        SLineWeight->SetValue(width);
        // Here the end shape test stands for the arrow head, despite the variable's name.
        SLineArrow->setChecked(blurred);
        if (commands_.CloseTextLinePanel)
            commands_.CloseTextLinePanel();
        break;
    case bpRectangle:
        RectColor->SetColor(pen);
        RectWeight->SetValue(width);
        RectRoundCorner->setChecked(round);
        break;
    case bpFilledRectangle:
        // In the filled shapes the pen gives the frame colour and the fill gives the inner colour.
        Rect2FColor->SetColor(pen);
        Rect2BColor->SetColor(fill);
        Rect2Weight->SetValue(width);
        Rect2RoundCorner->setChecked(round);
        break;
    case bpOval:
        EllipseColor->SetColor(pen);
        EllipseWeight->SetValue(width);
        break;
    case bpFilledOval:
        Ellipse2FColor->SetColor(pen);
        Ellipse2BColor->SetColor(fill);
        Ellipse2Weight->SetValue(width);
        break;
    case bpHighlighter:
        // This highlighter is a filled shape, so its colour is the fill; the line highlighter
        // below is a stroke and uses the pen.
        MarkerColor->SetColor(fill);
        MarkerBlur->setChecked(blurred);
        break;
    case bpWatermark:
        WatermarkBackground->setChecked(solid);
        break;
    case bpLineHighlighter:
        FreeHand2Color->SetColor(pen);
        FreeHand2Weight->SetValue(width);
        Freehand2Blur->setChecked(blurred);
        break;
    case bpCallout:
        // By now h is the callout's frame, whichever of its parts was selected first.
        CalloutWeight->SetValue(width);
        CalloutFColor->SetColor(pen);
        CalloutBColor->SetColor(fill);
        break;
    case bpEmoji: {
        int32_t step = store.GetObjectEmojiSize(h);
        // A step outside 0 to 2 is corrected in the object as well as on the page: 5 becomes 1 in
        // both, so they agree and the combo box gets a valid index.
        if (step < 0 || step > 2) {
            step = 1;
            store.SetObjectEmojiSize(h, step);
        }
        EmojiSize->setCurrentIndex(step);
        break;
    }
    default:
        break;
    }
    // Runs after the switch, when the page's shadow values and check box are already in place.
    UpdateShadowButtons();
}

} // namespace orbipix
