// The tool pages' controls filled from the tool settings, written back into them, and filled
// from the selected objects.
#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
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

// Raises a flag for a scope and lowers it on every way out.
class TFlagRaised {
public:
    explicit TFlagRaised(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~TFlagRaised() { flag_ = old_; }
    TFlagRaised(const TFlagRaised&) = delete;
    TFlagRaised& operator=(const TFlagRaised&) = delete;

private:
    bool& flag_;
    bool old_;
};

void SetSlider(TTolvexTrackBar* slider, int32_t position) {
    slider->SetPosition(position);
    slider->setToolTip(QString::number(slider->Position()));
}

void SetWidth(TMySpinEdit* spin, int32_t value) {
    spin->SetValue(value);
}

} // namespace

void TBoardToolPages::LoadToolSettings() {
    TFlagRaised syncing(host_.Syncing());
    TTextBoardSettings& s = host_.Settings();
    s.CheckRanges();
    // Text Box.
    ChkTextBackground->setChecked(s.TextChkBackground);
    TextBorderColor->SetColor(s.TextBorderColor);
    TextBackgroundColor->SetColor(s.Text2BackgroundColor);
    SetWidth(TextWeight, s.Text2Weight);
    TextRoundCorner->setChecked(s.TextRoundCorner);
    SetSlider(TextTrans, s.TextTrans);
    TextShadow->setChecked(s.TextShadow);
    host_.PageShadows()[bpTextBox] = ParseShadowText(s.TextShadowValue);
    SetWidth(TextSpace, s.TextSpace);
    if (TextStyleWin != nullptr) {
        TextStyleWin->FontNameList()->SetFontName(s.TextFontName);
        TextStyleWin->FontSize()->setCurrentText(QString::number(s.TextSize));
        TextStyleWin->BoldButton()->setChecked(s.TextBold);
        TextStyleWin->ItalicButton()->setChecked(s.TextItalic);
        TextStyleWin->UnderlineButton()->setChecked(s.TextUnderline);
        QToolButton* align[] = {TextStyleWin->LeftAlign(), TextStyleWin->CenterAlign(),
                                TextStyleWin->RightAlign(), TextStyleWin->JustifyAlign()};
        const int32_t a = s.TextAlign3 >= 0 && s.TextAlign3 <= 2 ? s.TextAlign3 : 3;
        for (int32_t i = 0; i < 4; ++i)
            align[i]->setChecked(i == a);
        TextStyleWin->SetSelectedColor(s.TextColor);
    }
    // Pencil.
    FreeHandColor->SetColor(s.FreeHandColor);
    SetWidth(FreeHandWeight, s.FreeHandWeight);
    SetSlider(FreeHandTrans, s.FreeHandTrans);
    FreeHandShadow->setChecked(s.FreeHandShadow);
    host_.PageShadows()[bpPencil] = ParseShadowText(s.FreehandShadowValue);
    // Line Highlighter.
    FreeHand2Color->SetColor(s.FreeHand2Color);
    SetWidth(FreeHand2Weight, s.FreeHand2Weight);
    SetSlider(FreeHand2Trans, s.FreeHand2Trans);
    FreeHand2Shadow->setChecked(s.FreeHand2Shadow);
    host_.PageShadows()[bpLineHighlighter] = ParseShadowText(s.Freehand2ShadowValue);
    Freehand2Blur->setChecked(s.Freehand2Blur);
    // Line.
    SLineColor->SetColor(s.SLineColor);
    SetWidth(SLineWeight, s.SLineWeight);
    SLineArrow->setChecked(s.SLineArrow);
    SetSlider(SLineTrans, s.SLineTrans);
    SLineShadow->setChecked(s.SLineShadow);
    host_.PageShadows()[bpLine] = ParseShadowText(s.SlineShadowValue);
    // Rectangle.
    RectColor->SetColor(s.RectColor);
    SetWidth(RectWeight, s.RectWeight);
    RectRoundCorner->setChecked(s.RectRoundCorner);
    SetSlider(RectTrans, s.RectTrans);
    RectShadow->setChecked(s.RectShadow);
    host_.PageShadows()[bpRectangle] = ParseShadowText(s.RectShadowValue);
    // Filled Rectangle.
    Rect2FColor->SetColor(s.Rect2FColor);
    Rect2BColor->SetColor(s.Rect2BColor);
    SetWidth(Rect2Weight, s.Rect2Weight);
    Rect2RoundCorner->setChecked(s.Rect2RoundCorner);
    SetSlider(Rect2Trans, s.Rect2Trans);
    Rect2Shadow->setChecked(s.Rect2Shadow);
    host_.PageShadows()[bpFilledRectangle] = ParseShadowText(s.Rect2ShadowValue);
    // Oval.
    EllipseColor->SetColor(s.EllipseColor);
    SetWidth(EllipseWeight, s.EllipseWeight);
    SetSlider(EllipseTrans, s.EllipseTrans);
    EllipseShadow->setChecked(s.EllipseShadow);
    host_.PageShadows()[bpOval] = ParseShadowText(s.EllipseShadowValue);
    // Filled Oval.
    Ellipse2FColor->SetColor(s.Ellipse2FColor);
    Ellipse2BColor->SetColor(s.Ellipse2BColor);
    SetWidth(Ellipse2Weight, s.Ellipse2Weight);
    SetSlider(Ellipse2Trans, s.Ellipse2Trans);
    Ellipse2Shadow->setChecked(s.Ellipse2Shadow);
    host_.PageShadows()[bpFilledOval] = ParseShadowText(s.Ellipse2ShadowValue);
    // Highlighter.
    MarkerColor->SetColor(s.MarkerColor);
    SetSlider(MarkerTrans, s.MarkerTrans);
    MarkerShadow->setChecked(s.MarkerShadow);
    host_.PageShadows()[bpHighlighter] = ParseShadowText(s.MarkerShadowValue);
    MarkerBlur->setChecked(s.MarkerBlur);
    // Watermark.
    WatermarkBackground->setChecked(s.WatermarkBackground);
    SetSlider(WatermarkTrans, s.WatermarkTrans);
    WatermarkShadow->setChecked(s.WatermarkShadow);
    host_.PageShadows()[bpWatermark] = ParseShadowText(s.WatermarkShadowValue);
    // Callout.
    CalloutFColor->SetColor(s.CalloutFColor);
    CalloutBColor->SetColor(s.CalloutBColor);
    SetWidth(CalloutWeight, s.CalloutWeight);
    SetSlider(CalloutTrans, s.CalloutTrans);
    CalloutShadow->setChecked(s.CalloutShadow);
    host_.PageShadows()[bpCallout] = ParseShadowText(s.CalloutShadowValue);
    ChkAntialias->setChecked(s.AntiAlias);
    // Text.
    PTextColor->SetColor(s.PTextColor);
    SetWidth(PTextBorder, s.PTextBorder);
    PTextBColor->SetColor(s.PTextBColor);
    PTextBColor->setVisible(PTextBorder->Value() > 0);
    SetSlider(PTextTrans, s.PTextTrans);
    PTextShadow->setChecked(s.PTextShadow);
    host_.PageShadows()[bpText] = ParseShadowText(s.PTextShadowValue);
    {
        TFlagRaised sizeLock(pTextSizeLock_);
        PTextFontSize->setCurrentText(QString::number(s.PTextFontSize));
    }
    {
        TFlagRaised styleLock(pTextStyleLock_);
        PTextBold->setChecked((s.PTextFontStyle & 1) != 0);
        PTextItalic->setChecked((s.PTextFontStyle & 2) != 0);
    }
    // Emoji.
    EmojiSize->setCurrentIndex(s.EmojiSize);
    SetSlider(EmojiTrans, s.EmojiTrans);
    EmojiShadow->setChecked(s.EmojiShadow);
    host_.PageShadows()[bpEmoji] = ParseShadowText(s.EmojiShadowValue);

    ShowTextPanelButtons();
    UpdateShadowButtons();
}

void TBoardToolPages::StoreToolSettings() {
    TTextBoardSettings& s = host_.Settings();
    s.TextChkBackground = ChkTextBackground->isChecked();
    s.TextBorderColor = TextBorderColor->Color();
    s.Text2BackgroundColor = TextBackgroundColor->Color();
    s.Text2Weight = TextWeight->Value();
    s.TextRoundCorner = TextRoundCorner->isChecked();
    s.TextTrans = TextTrans->Position();
    s.TextShadow = TextShadow->isChecked();
    s.TextShadowValue = FormatShadowText(host_.PageShadows()[bpTextBox]);
    s.TextSpace = TextSpace->Value();
    if (TextStyleWin != nullptr) {
        s.TextFontName = TextStyleWin->FontNameList()->FontName();
        bool ok = false;
        const int32_t size = TextStyleWin->FontSize()->currentText().toInt(&ok);
        if (ok)
            s.TextSize = size;
        s.TextBold = TextStyleWin->BoldButton()->isChecked();
        s.TextItalic = TextStyleWin->ItalicButton()->isChecked();
        s.TextUnderline = TextStyleWin->UnderlineButton()->isChecked();
        QStringList fonts;
        for (int32_t i = 0; i < TextStyleWin->FontNameList()->HistoryCount(); ++i)
            fonts << TextStyleWin->FontNameList()->GetHistoryText(i);
        s.FontHistory = fonts.join(QStringLiteral("\r\n"));
    }
    s.FreeHandColor = FreeHandColor->Color();
    s.FreeHandWeight = FreeHandWeight->Value();
    s.FreeHandTrans = FreeHandTrans->Position();
    s.FreeHandShadow = FreeHandShadow->isChecked();
    s.FreehandShadowValue = FormatShadowText(host_.PageShadows()[bpPencil]);
    s.FreeHand2Color = FreeHand2Color->Color();
    s.FreeHand2Weight = FreeHand2Weight->Value();
    s.FreeHand2Trans = FreeHand2Trans->Position();
    s.FreeHand2Shadow = FreeHand2Shadow->isChecked();
    s.Freehand2ShadowValue = FormatShadowText(host_.PageShadows()[bpLineHighlighter]);
    s.Freehand2Blur = Freehand2Blur->isChecked();
    s.SLineColor = SLineColor->Color();
    s.SLineWeight = SLineWeight->Value();
    s.SLineArrow = SLineArrow->isChecked();
    s.SLineTrans = SLineTrans->Position();
    s.SLineShadow = SLineShadow->isChecked();
    s.SlineShadowValue = FormatShadowText(host_.PageShadows()[bpLine]);
    s.RectColor = RectColor->Color();
    s.RectWeight = RectWeight->Value();
    s.RectRoundCorner = RectRoundCorner->isChecked();
    s.RectTrans = RectTrans->Position();
    s.RectShadow = RectShadow->isChecked();
    s.RectShadowValue = FormatShadowText(host_.PageShadows()[bpRectangle]);
    s.Rect2FColor = Rect2FColor->Color();
    s.Rect2BColor = Rect2BColor->Color();
    s.Rect2Weight = Rect2Weight->Value();
    s.Rect2RoundCorner = Rect2RoundCorner->isChecked();
    s.Rect2Trans = Rect2Trans->Position();
    s.Rect2Shadow = Rect2Shadow->isChecked();
    s.Rect2ShadowValue = FormatShadowText(host_.PageShadows()[bpFilledRectangle]);
    s.EllipseColor = EllipseColor->Color();
    s.EllipseWeight = EllipseWeight->Value();
    s.EllipseTrans = EllipseTrans->Position();
    s.EllipseShadow = EllipseShadow->isChecked();
    s.EllipseShadowValue = FormatShadowText(host_.PageShadows()[bpOval]);
    s.Ellipse2FColor = Ellipse2FColor->Color();
    s.Ellipse2BColor = Ellipse2BColor->Color();
    s.Ellipse2Weight = Ellipse2Weight->Value();
    s.Ellipse2Trans = Ellipse2Trans->Position();
    s.Ellipse2Shadow = Ellipse2Shadow->isChecked();
    s.Ellipse2ShadowValue = FormatShadowText(host_.PageShadows()[bpFilledOval]);
    s.MarkerColor = MarkerColor->Color();
    s.MarkerTrans = MarkerTrans->Position();
    s.MarkerShadow = MarkerShadow->isChecked();
    s.MarkerShadowValue = FormatShadowText(host_.PageShadows()[bpHighlighter]);
    s.MarkerBlur = MarkerBlur->isChecked();
    s.WatermarkBackground = WatermarkBackground->isChecked();
    s.WatermarkTrans = WatermarkTrans->Position();
    s.WatermarkShadow = WatermarkShadow->isChecked();
    s.WatermarkShadowValue = FormatShadowText(host_.PageShadows()[bpWatermark]);
    s.CalloutFColor = CalloutFColor->Color();
    s.CalloutBColor = CalloutBColor->Color();
    s.CalloutWeight = CalloutWeight->Value();
    s.CalloutTrans = CalloutTrans->Position();
    s.CalloutShadow = CalloutShadow->isChecked();
    s.CalloutShadowValue = FormatShadowText(host_.PageShadows()[bpCallout]);
    s.PTextColor = PTextColor->Color();
    s.PTextBorder = PTextBorder->Value();
    s.PTextBColor = PTextBColor->Color();
    s.PTextTrans = PTextTrans->Position();
    s.PTextShadow = PTextShadow->isChecked();
    s.PTextShadowValue = FormatShadowText(host_.PageShadows()[bpText]);
    const int32_t emoji = EmojiSize->currentIndex();
    s.EmojiSize = emoji >= 0 && emoji <= 2 ? emoji : 1;
    s.EmojiTrans = EmojiTrans->Position();
    s.EmojiShadow = EmojiShadow->isChecked();
    s.EmojiShadowValue = FormatShadowText(host_.PageShadows()[bpEmoji]);
    s.AntiAlias = ChkAntialias->isChecked();
}

void TBoardToolPages::SyncControlsFromSelection(int32_t category) {
    TIEVObjectStore& store = host_.Canvas().Store();
    if (category <= 0 || category != SelectionCategory(store))
        return;
    TFlagRaised syncing(host_.Syncing());
    int32_t h = store.SelectedObject(0);
    const int32_t factor = host_.PenFactor();
    TTextBoardSettings& s = host_.Settings();
    if (category == bpCallout && store.GetObjectKind(h) == ovkMEMO) {
        s.TextColor2 = store.GetObjectPenColor(h);
        h = FindCalloutFrame(store, store.GetObjectGroupId(h));
        if (h < 0)
            return;
    }
    const int32_t width = DivideByPenFactor(store.GetObjectPenWidth(h), factor);
    const int32_t percent = PercentFromOpacity(store.GetObjectOpacity(h));
    const bool solid = store.GetObjectFillStyle(h) == bsSolid;
    const bool round = store.GetObjectStyleText(h) == "Round";
    const bool blurred = store.GetObjectEndShape(h) == 2;
    const TColor pen = store.GetObjectPenColor(h);
    const TColor fill = store.GetObjectFillColor(h);
    if (const TIEVSoftShadow* shadow = store.GetObjectShadow(h)) {
        ShadowValues v;
        v.OffsetX = DivideByPenFactor(shadow->OffsetX, factor);
        v.OffsetY = DivideByPenFactor(shadow->OffsetY, factor);
        v.Blur = DivideByPenFactor(int32_t(std::lround(shadow->Radius)), factor);
        v.Darkness = shadow->Intensity;
        host_.PageShadows()[size_t(category)] = v;
        shadowBoxes_[size_t(category)]->setChecked(shadow->Enabled != 0);
    }
    if (TTolvexTrackBar* slider = sliders_[size_t(category)])
        SetSlider(slider, percent);
    switch (category) {
    case bpTextBox:
        ChkTextBackground->setChecked(solid);
        TextBorderColor->SetColor(store.GetObjectBorderColor(h));
        TextBackgroundColor->SetColor(fill);
        s.TextColor = pen;
        SetWidth(TextWeight, width);
        TextRoundCorner->setChecked(round);
        SetWidth(TextSpace, store.GetObjectLineSpacing(h));
        ShowTextPanelButtons();
        if (commands_.HideColorList)
            commands_.HideColorList();
        break;
    case bpText: {
        PTextColor->SetColor(store.GetObjectTextColor(h));
        SetWidth(PTextBorder,
                 std::clamp(DivideByPenFactor(store.GetObjectOutlineWidth(h), factor), 0, 10));
        PTextBColor->SetColor(store.GetObjectOutlineColor(h));
        PTextBColor->setVisible(PTextBorder->Value() > 0);
        const int32_t style = store.GetObjectTextFontStyle(h);
        {
            TFlagRaised styleLock(pTextStyleLock_);
            PTextBold->setChecked((style & 1) != 0);
            PTextItalic->setChecked((style & 2) != 0);
        }
        {
            TFlagRaised sizeLock(pTextSizeLock_);
            PTextFontSize->setCurrentText(
                QString::number(FontHeightToPoints(store.GetObjectTextFontHeight(h))));
        }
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
        SetWidth(FreeHandWeight, width);
        break;
    case bpLine:
        SLineColor->SetColor(pen);
        SetWidth(SLineWeight, width);
        SLineArrow->setChecked(blurred);
        if (commands_.CloseTextLinePanel)
            commands_.CloseTextLinePanel();
        break;
    case bpRectangle:
        RectColor->SetColor(pen);
        SetWidth(RectWeight, width);
        RectRoundCorner->setChecked(round);
        break;
    case bpFilledRectangle:
        Rect2FColor->SetColor(pen);
        Rect2BColor->SetColor(fill);
        SetWidth(Rect2Weight, width);
        Rect2RoundCorner->setChecked(round);
        break;
    case bpOval:
        EllipseColor->SetColor(pen);
        SetWidth(EllipseWeight, width);
        break;
    case bpFilledOval:
        Ellipse2FColor->SetColor(pen);
        Ellipse2BColor->SetColor(fill);
        SetWidth(Ellipse2Weight, width);
        break;
    case bpHighlighter:
        MarkerColor->SetColor(fill);
        MarkerBlur->setChecked(blurred);
        break;
    case bpWatermark:
        WatermarkBackground->setChecked(solid);
        break;
    case bpLineHighlighter:
        FreeHand2Color->SetColor(pen);
        SetWidth(FreeHand2Weight, width);
        Freehand2Blur->setChecked(blurred);
        break;
    case bpCallout:
        SetWidth(CalloutWeight, width);
        CalloutFColor->SetColor(pen);
        CalloutBColor->SetColor(fill);
        break;
    case bpEmoji: {
        int32_t step = store.GetObjectEmojiSize(h);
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
    UpdateShadowButtons();
}

} // namespace orbipix
