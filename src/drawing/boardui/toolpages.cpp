/*
 * Builds one row of controls for each drawing page and carries every change of them into the
 * selected objects and the defaults object, kIEVDefaults. A typical handler returns while the
 * board itself is filling the controls, ends in-place editing, runs a setter through ForSelection
 * and decides from its result whether the defaults are written too. The Text page goes through
 * TextPageChange and also keeps its values in the settings. Sliders, shadow boxes and preset
 * buttons sit in arrays indexed by page number, from 1 up; page 0 shows just a tip.
 */
#include "drawing/boardui/toolpages.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include "drawing/boardui/boardobjects.h"
#include "drawing/boardui/colorswatch.h"
#include "drawing/boardui/textsizebox.h"
#include "drawing/emoji/emojidb.h"
#include "drawing/settings/colorpresets.h"
#include "drawing/widgets/shadowsettings.h"
#include "imaging/container/ieutils.h"
#include "imaging/vector/draw/ievdrawprims.h"
#include "imaging/vector/view/imagovect.h"
#include "imaging/view/imagevaluehelpers.h"
#include "ui/controls/myspinedit.h"
#include "ui/controls/numberedit.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {

namespace {

const char* const kPageTip = "This tool allows you to add Text, Lines, Rectangles, Ovals, "
                             "Highlighted areas and Watermark(s) to the image";
const char* const kRound = "Round";

QColor ToColor(TColor c) {
    // Red sits in the low byte: 0x0080FF gives red 255, green 128, blue 0.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

TColor FromColor(const QColor& c) {
    return RGBColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

// One page's row: each control placed after the previous with a gap.
class TRow {
public:
    explicit TRow(QWidget* page) : layout_(new QHBoxLayout(page)) {
        layout_->setContentsMargins(4, 4, 4, 4);
        // The layout's own spacing is off, so the gap passed to Add is the whole distance between
        // two controls.
        layout_->setSpacing(0);
    }
    // The layout makes the page the widget's parent, so a control created without one is freed
    // with its page. The pointer comes back with its own type, ready to be stored in a member.
    template <typename T>
    T* Add(T* widget, int32_t gap) {
        if (gap > 0)
            layout_->addSpacing(gap);
        // At its own height, centred: a taller page must not stretch the number fields.
        layout_->addWidget(widget, 0, Qt::AlignVCenter);
        return widget;
    }
    QLabel* Label(const QString& text, int32_t gap) { return Add(new QLabel(text), gap); }
    QHBoxLayout* Layout() const { return layout_; }
    // The stretch takes the leftover width and keeps the controls together at the left.
    void End() { layout_->addStretch(1); }

private:
    QHBoxLayout* layout_;
};

TMySpinEdit* Spin(int32_t min, int32_t max) {
    auto* spin = new TMySpinEdit;
    spin->SetMinValue(min);
    spin->SetMaxValue(max);
    spin->SetValue(1);
    return spin;
}

TTolvexTrackBar* Slider() {
    auto* slider = new TTolvexTrackBar(Qt::Horizontal);
    // The slider counts in percent; OpacityFromPercent turns its position into the value an object
    // stores.
    slider->SetMin(0);
    slider->SetMax(100);
    slider->SetPosition(100);
    slider->setFixedWidth(100);
    return slider;
}

QToolButton* Button(const QString& text, const QString& hint) {
    auto* b = new QToolButton;
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    // A click takes no focus, so the editor or field in use keeps the keyboard.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

// A host may bring its own colour picker and shadow dialog. A missing picker is handled at each
// use in PickColor, a missing shadow dialog is replaced here once, so shadowEditor_ can be called
// without a test.
TBoardToolPages::TBoardToolPages(TBoardUiHost& host, TBoardCommands& commands, QObject* parent,
                                 TColorPicker picker, TShadowEditor shadowEditor)
    : QObject(parent), host_(host), commands_(commands), picker_(std::move(picker)),
      shadowEditor_(std::move(shadowEditor)) {
    if (!shadowEditor_)
        shadowEditor_ = [](QWidget* owner, ShadowValues& values, int32_t darknessTag,
                           int32_t resetTag) {
            return EditShadowValues(owner, values, darknessTag, resetTag);
        };
    // The controls must exist first: connecting and the two visibility updates dereference them.
    BuildPages();
    Connect();
    ShowTextPanelButtons();
    UpdateShadowButtons();
}

// The QPointers turn null when a page dies with its parent, so a page is never deleted twice. A
// page that still has a parent is left to it.
TBoardToolPages::~TBoardToolPages() {
    // Pages the board never placed have no parent.
    for (const QPointer<QWidget>& page : pages_)
        if (page != nullptr && page->parent() == nullptr)
            delete page.data();
}

void TBoardToolPages::BuildPages() {
    for (auto& page : pages_)
        page = new QWidget;
    const QString color = QStringLiteral("Color:");
    const QString width = QStringLiteral(" Width:");
    const QString border = QStringLiteral("Border:");
    const QString opacity = QStringLiteral("Opacity:");
    // Connect and UpdateShadowButtons walk the pages from 1 up without testing for null, so a new
    // page needs this pair and a slider as well.
    auto shadowPair = [this](TRow& row, int32_t page) {
        auto* box = row.Add(new QCheckBox(QStringLiteral("Shadow")), 24);
        auto* button = row.Add(Button(QStringLiteral("..."), QStringLiteral("Shadow Settings")), 2);
        shadowBoxes_[size_t(page)] = box;
        shadowButtons_[size_t(page)] = button;
        return box;
    };
    // The Watermark and Emoji pages have no such button, which is why Connect tests the entry
    // before connecting it.
    auto presetButton = [this](TRow& row, int32_t page) {
        presetButtons_[size_t(page)] = row.Add(
            Button(QStringLiteral("*"), QStringLiteral("Choose from Preset Colors <Alt+C>")), 1);
    };
    // "Color:", the page's swatch (and its brush's), and its preset button.
    auto colours = [&color, presetButton](TRow& row, int32_t page, TColorSwatch*& pen,
                                          TColorSwatch** brush = nullptr, int32_t gap = 0) {
        row.Label(color, gap);
        // pen is a reference to the member pointer, so the call itself fills the caller's field.
        pen = row.Add(new TColorSwatch, 5);
        if (brush != nullptr)
            *brush = row.Add(new TColorSwatch, 0);
        presetButton(row, page);
    };
    // The smallest width is 1 where the stroke is all there is to see, and 0 where a fill remains
    // visible without a border.
    auto weight = [](TRow& row, const QString& label, int32_t min, int32_t max = 60) {
        row.Label(label, 24);
        return row.Add(Spin(min, max), 5);
    };
    auto slider = [this, &opacity](TRow& row, int32_t page) {
        row.Label(opacity, 24);
        TTolvexTrackBar* board = host_.OpacitySlider(page);
        // Remembers whether the host supplied at least one slider of its own.
        boardSliders_ = boardSliders_ || board != nullptr;
        // A slider from the host moves into this row and is stored like one made here, so the
        // handlers treat both alike.
        auto* s = row.Add(board != nullptr ? board : Slider(), 1);
        sliders_[size_t(page)] = s;
        return s;
    };

    {
        auto* tip = new QLabel(QString::fromLatin1(kPageTip), pages_[0]);
        tip->setWordWrap(true);
        auto* layout = new QHBoxLayout(pages_[0]);
        layout->addWidget(tip);
    }
    {
        TRow row(pages_[bpTextBox]);
        // The tick box takes the place of the colour label and governs the swatches, preset
        // button, border width and round corners after it; ShowTextPanelButtons hides them while
        // it is off.
        ChkTextBackground = row.Add(new QCheckBox(QStringLiteral("Background")), 0);
        TextBorderColor = row.Add(new TColorSwatch, 5);
        TextBackgroundColor = row.Add(new TColorSwatch, 0);
        presetButton(row, bpTextBox);
        TextBorderLabel = row.Label(border, 24);
        TextWeight = row.Add(Spin(0, 60), 5);
        TextRoundCorner = row.Add(new QCheckBox(QStringLiteral("Round Corners")), 24);
        TextSpaceLabel = row.Label(QStringLiteral("Line Space:"), 24);
        TextSpace = row.Add(Spin(0, 60), 5);
        TextTrans = slider(row, bpTextBox);
        TextShadow = shadowPair(row, bpTextBox);
        row.End();
    }
    {
        TRow row(pages_[bpPencil]);
        colours(row, bpPencil, FreeHandColor);
        FreeHandWeight = weight(row, width, 1);
        FreeHandTrans = slider(row, bpPencil);
        FreeHandShadow = shadowPair(row, bpPencil);
        row.End();
    }
    {
        TRow row(pages_[bpLine]);
        colours(row, bpLine, SLineColor);
        SLineWeight = weight(row, width, 1);
        SLineArrow = row.Add(new QCheckBox(QStringLiteral("Arrow")), 24);
        SLineTrans = slider(row, bpLine);
        SLineShadow = shadowPair(row, bpLine);
        row.End();
    }
    {
        TRow row(pages_[bpRectangle]);
        colours(row, bpRectangle, RectColor);
        RectWeight = weight(row, border, 1);
        RectRoundCorner = row.Add(new QCheckBox(QStringLiteral("Round Corners")), 24);
        RectTrans = slider(row, bpRectangle);
        RectShadow = shadowPair(row, bpRectangle);
        row.End();
    }
    {
        TRow row(pages_[bpFilledRectangle]);
        colours(row, bpFilledRectangle, Rect2FColor, &Rect2BColor);
        Rect2Weight = weight(row, border, 0);
        Rect2RoundCorner = row.Add(new QCheckBox(QStringLiteral("Round Corners")), 24);
        Rect2Trans = slider(row, bpFilledRectangle);
        Rect2Shadow = shadowPair(row, bpFilledRectangle);
        row.End();
    }
    {
        TRow row(pages_[bpOval]);
        colours(row, bpOval, EllipseColor);
        EllipseWeight = weight(row, border, 1);
        EllipseTrans = slider(row, bpOval);
        EllipseShadow = shadowPair(row, bpOval);
        row.End();
    }
    {
        TRow row(pages_[bpFilledOval]);
        colours(row, bpFilledOval, Ellipse2FColor, &Ellipse2BColor);
        Ellipse2Weight = weight(row, border, 0);
        Ellipse2Trans = slider(row, bpFilledOval);
        Ellipse2Shadow = shadowPair(row, bpFilledOval);
        row.End();
    }
    {
        TRow row(pages_[bpHighlighter]);
        // The swatch goes through the helper's pen parameter, but Connect ties it to
        // BrushColorClick: the highlighter's colour is a fill. The line highlighter's swatch is a
        // pen colour.
        colours(row, bpHighlighter, MarkerColor);
        MarkerTrans = slider(row, bpHighlighter);
        MarkerBlur = row.Add(new QCheckBox(QStringLiteral("Blur")), 24);
        MarkerShadow = shadowPair(row, bpHighlighter);
        row.End();
    }
    {
        TRow row(pages_[bpWatermark]);
        WatermarkBackground = row.Add(new QCheckBox(QStringLiteral("Background")), 0);
        WatermarkTrans = slider(row, bpWatermark);
        WatermarkShadow = shadowPair(row, bpWatermark);
        row.End();
    }
    {
        TRow row(pages_[bpLineHighlighter]);
        colours(row, bpLineHighlighter, FreeHand2Color);
        FreeHand2Weight = weight(row, width, 1);
        FreeHand2Trans = slider(row, bpLineHighlighter);
        Freehand2Blur = row.Add(new QCheckBox(QStringLiteral("Blur")), 24);
        FreeHand2Shadow = shadowPair(row, bpLineHighlighter);
        row.End();
    }
    {
        TRow row(pages_[bpCallout]);
        calloutListSlot_ = new QHBoxLayout;
        // The slot for the callout list has the stretch of this row, so the row needs no End().
        row.Layout()->addLayout(calloutListSlot_, 1);
        colours(row, bpCallout, CalloutFColor, &CalloutBColor, 10);
        CalloutWeight = weight(row, border, 0, 10);
        CalloutTrans = slider(row, bpCallout);
        CalloutShadow = shadowPair(row, bpCallout);
    }
    {
        TRow row(pages_[bpText]);
        colours(row, bpText, PTextColor);
        row.Label(QStringLiteral("Size:"), 24);
        PTextFontSize = row.Add(NewTextSizeBox(), 5);
        // Set before Connect runs, so this starting text triggers no change handler.
        PTextFontSize->setCurrentText(QStringLiteral("10"));
        PTextSizeUpDown = row.Add(new TUpDown, 1);
        PTextBold = row.Add(Button(QStringLiteral("B"), QStringLiteral("Bold")), 2);
        PTextItalic = row.Add(Button(QStringLiteral("I"), QStringLiteral("Italic")), 2);
        PTextBold->setCheckable(true);
        PTextItalic->setCheckable(true);
        row.Label(QStringLiteral("Outline:"), 24);
        PTextBorder = row.Add(Spin(0, 10), 5);
        PTextBColor = row.Add(new TColorSwatch, 2);
        PTextTrans = slider(row, bpText);
        PTextShadow = shadowPair(row, bpText);
        row.End();
    }
    {
        TRow row(pages_[bpEmoji]);
        row.Label(QStringLiteral("Size:"), 0);
        EmojiSize = row.Add(new QComboBox, 5);
        EmojiSize->addItems(
            {QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")});
        // Medium is also the step EmojiSizeClick falls back to.
        EmojiSize->setCurrentIndex(1);
        EmojiTrans = slider(row, bpEmoji);
        EmojiShadow = shadowPair(row, bpEmoji);
        row.End();
    }
    // Kept out of the page's layout and hidden, so it holds a tick without being offered as a
    // control.
    ChkAntialias = new QCheckBox(QStringLiteral("Anti-alias"), pages_[0]);
    ChkAntialias->setChecked(true);
    ChkAntialias->hide();
}

// Swatches are split by what they write: the first group sets the pen colour, the second the fill.
// Check boxes use clicked, which setChecked does not emit, whereas the sliders' valueChanged and
// the size box's currentTextChanged also fire when the board sets a value. Those handlers rely on
// the Syncing test to tell the two apart.
void TBoardToolPages::Connect() {
    for (TColorSwatch* s : {FreeHandColor, SLineColor, RectColor, Rect2FColor, EllipseColor,
                            Ellipse2FColor, FreeHand2Color, CalloutFColor})
        connect(s, &TColorSwatch::clicked, this, [this, s] { PenColorClick(s); });
    for (TColorSwatch* s :
         {TextBackgroundColor, Rect2BColor, Ellipse2BColor, MarkerColor, CalloutBColor})
        connect(s, &TColorSwatch::clicked, this, [this, s] { BrushColorClick(s); });
    connect(TextBorderColor, &TColorSwatch::clicked, this, [this] { TextBorderColorClick(); });
    for (TMySpinEdit* s : {TextWeight, FreeHandWeight, SLineWeight, RectWeight, Rect2Weight,
                           EllipseWeight, Ellipse2Weight, FreeHand2Weight, CalloutWeight})
        s->OnChange = [this, s](QObject*) { PenWidthChange(s); };
    TextSpace->OnChange = [this](QObject*) { TextSpaceChange(); };
    for (int32_t page = 1; page < kBoardPageCount; ++page) {
        QCheckBox* box = shadowBoxes_[size_t(page)];
        connect(box, &QCheckBox::clicked, this, [this, box] { ShadowBoxClick(box); });
        connect(shadowButtons_[size_t(page)], &QToolButton::clicked, this,
                [this, page] { BntShadowSettingsClick(page); });
        TTolvexTrackBar* slider = sliders_[size_t(page)];
        connect(slider, &QSlider::valueChanged, this,
                [this, slider] { TransparencySliderChange(slider); });
        // The filter is there for the wheel; see eventFilter.
        slider->installEventFilter(this);
    }
    connect(SLineArrow, &QCheckBox::clicked, this, [this] { SLineArrowClick(); });
    for (QCheckBox* box : {TextRoundCorner, RectRoundCorner, Rect2RoundCorner})
        connect(box, &QCheckBox::clicked, this, [this, box] { RectRoundCornerClick(box); });
    for (QCheckBox* box : {MarkerBlur, Freehand2Blur})
        connect(box, &QCheckBox::clicked, this, [this, box] { MarkerBlurClick(box); });
    connect(WatermarkBackground, &QCheckBox::clicked, this, [this] { WatermarkBackgroundClick(); });
    connect(ChkTextBackground, &QCheckBox::clicked, this, [this] { ChkTextBackgroundClick(); });
    // Text page.
    connect(PTextColor, &TColorSwatch::clicked, this, [this] { PTextColorClick(); });
    connect(PTextBColor, &TColorSwatch::clicked, this, [this] { PTextBColorClick(); });
    connect(PTextFontSize, &QComboBox::currentTextChanged, this, [this] { PTextFontSizeChange(); });
    PTextFontSize->installEventFilter(this);
    // The box and its inner line edit are both watched, as a key press can be delivered to either.
    if (QLineEdit* edit = PTextFontSize->lineEdit())
        edit->installEventFilter(this);
    connect(PTextSizeUpDown, &TUpDown::Step, this, [this](bool up) { PTextSizeStep(up); });
    connect(PTextBold, &QToolButton::clicked, this, [this] { PTextStyleClick(); });
    connect(PTextItalic, &QToolButton::clicked, this, [this] { PTextStyleClick(); });
    PTextBorder->OnChange = [this](QObject*) { PTextBorderChange(); };
    // activated comes from a user's choice alone, and also when the current item is chosen again,
    // so picking the same size once more reapplies it.
    connect(EmojiSize, QOverload<int>::of(&QComboBox::activated), this,
            [this] { EmojiSizeClick(); });
    // The "*" buttons open their preset lists.
    auto code = [this](int32_t page) -> int32_t {
        // Worked out at the click, not at connection, because the round corners tick chooses
        // between two lists on the text box and filled rectangle pages.
        switch (page) {
        case bpTextBox:
            return TextRoundCorner->isChecked() ? plcTextBoxRound : plcTextBox;
        case bpFilledRectangle:
            return Rect2RoundCorner->isChecked() ? plcShapeRound : plcShape;
        case bpHighlighter:
        case bpLineHighlighter:
            return plcHighlight;
        case bpFilledOval:
            return plcEllipse;
        case bpPencil:
        case bpLine:
        case bpRectangle:
        case bpOval:
            return plcLine;
        case bpText:
            return plcTextPage;
        case bpCallout:
            return plcCallout;
        default:
            return plcTextAlongLine;
        }
    };
    for (int32_t page = 1; page < kBoardPageCount; ++page)
        if (QToolButton* b = presetButtons_[size_t(page)])
            connect(b, &QToolButton::clicked, this, [this, page, code] {
                if (OnPresetButton)
                    OnPresetButton(code(page));
            });
}

// Searches only the shadow boxes, shadow buttons and sliders; another control, such as a swatch or
// a width field, gives -1.
int32_t TBoardToolPages::PageOf(const QObject* control) const {
    for (int32_t page = 1; page < kBoardPageCount; ++page)
        if (control == shadowBoxes_[size_t(page)] || control == shadowButtons_[size_t(page)] ||
            control == sliders_[size_t(page)])
            return page;
    return -1;
}

// Hides the preset list before either kind of dialog opens. An empty result means the user
// cancelled, and the callers then change nothing.
std::optional<TColor> TBoardToolPages::PickColor(TColor current) {
    if (commands_.HideColorList)
        commands_.HideColorList();
    if (picker_)
        return picker_(host_.BoardWindow(), current);
    const QColor chosen = QColorDialog::getColor(ToColor(current), host_.BoardWindow(), QString(),
                                                 QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid())
        return std::nullopt;
    return FromColor(chosen);
}

// Runs fn on each selected object and reports one of three outcomes. False means nothing was
// selected, true that the pass was completed, and an empty result that a callout mapping failed
// midway; objects handled before that keep their change. Callers take empty as a sign to leave the
// defaults alone, and several write the defaults only on false. With calloutMapped off the result
// is never empty.
std::optional<bool> TBoardToolPages::ForSelection(bool calloutMapped,
                                                  const std::function<void(int32_t)>& fn) {
    TIEVObjectStore& store = host_.Canvas().Store();
    if (SelectionCategory(store) <= 0)
        return false;
    // The loop indexes the live selection, so fn must not select or deselect objects.
    for (int32_t i = 0; i < store.SelectedCount(); ++i) {
        int32_t h = store.SelectedObject(i);
        if (calloutMapped) {
            h = CalloutMappedObject(store, h);
            // The callout's frame is gone: the rest stays as it is.
            if (h < 0)
                return std::nullopt;
        }
        // fn and Touched get the same mapped handle, so the cache dropped belongs to the object
        // that was changed.
        fn(h);
        Touched(h);
    }
    AfterSelectionPass();
    return true;
}

// The cache goes by object id, not by handle, hence the lookup. Without this call a changed object
// could still be drawn from its old cached image.
void TBoardToolPages::Touched(int32_t hobj) {
    TIEVObjectStore& store = host_.Canvas().Store();
    store.InvalidateObjectCache(store.GetObjectId(hobj));
}

// ForSelection calls this once after its loop, and only when objects were selected: a change to
// the defaults alone does not mark the document as modified. The update merely schedules a
// repaint.
void TBoardToolPages::AfterSelectionPass() {
    host_.Canvas().viewport()->update();
    host_.SetModified();
}

// The pen colour reaches the defaults whether or not something is selected, unlike the fill colour
// in BrushColorClick. A straight line takes it as its fill colour as well, in both places.
void TBoardToolPages::PenColorClick(TColorSwatch* sender) {
    const std::optional<TColor> c = PickColor(sender->Color());
    if (!c)
        return;
    // Editing ends only after a colour was chosen, so cancelling the dialog leaves the edit
    // running.
    host_.FinishEditing();
    sender->SetColor(*c);
    TIEVObjectStore& store = host_.Canvas().Store();
    const bool line = sender == SLineColor;
    const auto done = ForSelection(true, [&](int32_t h) {
        store.SetObjectPenColor(h, *c);
        if (line)
            store.SetObjectFillColor(h, *c);
    });
    // Stops only on the empty result of a failed callout mapping; true and false both go on to the
    // defaults.
    if (!done)
        return;
    store.SetObjectPenColor(kIEVDefaults, *c);
    if (line)
        store.SetObjectFillColor(kIEVDefaults, *c);
    if (sender == CalloutFColor && commands_.RecolorCalloutShapes)
        commands_.RecolorCalloutShapes();
}

void TBoardToolPages::BrushColorClick(TColorSwatch* sender) {
    const std::optional<TColor> c = PickColor(sender->Color());
    if (!c)
        return;
    host_.FinishEditing();
    sender->SetColor(*c);
    TIEVObjectStore& store = host_.Canvas().Store();
    // The comparison and the tick are joined before the choice is made: the text box background is
    // solid only while Background is ticked, and every other swatch here gives a solid fill.
    const uint8_t brush =
        sender != TextBackgroundColor || ChkTextBackground->isChecked() ? bsSolid : bsClear;
    const auto done = ForSelection(true, [&](int32_t h) {
        store.SetObjectFillColor(h, *c);
        store.SetObjectFillStyle(h, brush);
    });
    if (!done)
        return;
    // With objects selected, the defaults keep their former fill.
    if (!*done) {
        store.SetObjectFillColor(kIEVDefaults, *c);
        store.SetObjectFillStyle(kIEVDefaults, bsSolid);
    }
    if (sender == CalloutBColor && commands_.RecolorCalloutShapes)
        commands_.RecolorCalloutShapes();
}

void TBoardToolPages::TextBorderColorClick() {
    const std::optional<TColor> c = PickColor(TextBorderColor->Color());
    if (!c)
        return;
    host_.FinishEditing();
    TextBorderColor->SetColor(*c);
    TIEVObjectStore& store = host_.Canvas().Store();
    // The objects are taken unmapped here, so the result always holds a value, and the defaults
    // change only when nothing was selected.
    const auto done = ForSelection(false, [&](int32_t h) { store.SetObjectBorderColor(h, *c); });
    if (done && !*done)
        store.SetObjectBorderColor(kIEVDefaults, *c);
}

void TBoardToolPages::PenWidthChange(TMySpinEdit* sender) {
    if (host_.Syncing())
        return;
    host_.FinishEditing();
    TIEVObjectStore& store = host_.Canvas().Store();
    const int32_t value = sender->Value();
    // The field shows the unscaled width, the object stores it times the pen factor: 3 with a
    // factor of 2 becomes 6.
    const int32_t width = value * host_.PenFactor();
    const bool filledShape = sender == Rect2Weight || sender == Ellipse2Weight;
    const bool textBox = sender == TextWeight;
    auto apply = [&](int32_t h) {
        store.SetObjectPenWidth(h, width);
        // A filled shape at 0 loses its outline through the style, and a later 1 has to switch it
        // back to solid. A text box does the same with its separate border style.
        if (filledShape)
            store.SetObjectPenStyle(h, value != 0 ? psSolid : psClear);
        if (textBox)
            store.SetObjectBorderStyle(h, value != 0 ? psSolid : psClear);
    };
    // The result is not needed, since the defaults take the width in every case.
    ForSelection(false, apply);
    apply(kIEVDefaults);
    if (sender == CalloutWeight && commands_.RecolorCalloutShapes)
        commands_.RecolorCalloutShapes();
}

// The tick goes to the mapped objects and then to the defaults, where the shadow's geometry may be
// reset too. An object without a shadow record is passed over.
void TBoardToolPages::ShadowBoxClick(QCheckBox* sender) {
    if (host_.Syncing())
        return;
    host_.FinishEditing();
    TIEVObjectStore& store = host_.Canvas().Store();
    const uint8_t on = sender->isChecked() ? 1 : 0;
    const auto done = ForSelection(true, [&](int32_t h) {
        if (TIEVSoftShadow* shadow = store.GetObjectShadow(h))
            shadow->Enabled = on;
    });
    if (!done)
        return;
    TIEVSoftShadow* defaults = store.GetObjectShadow(kIEVDefaults);
    const TBoardTool tool = host_.PressedTool();
    // Unless btPolyline or btLMarker is pressed, a click puts the default shadow back to offset 2
    // and radius 3, scaled: with a factor of 2 the offsets are 4 and the radius 6. This happens on
    // unticking as well as on ticking, and drops values set in the shadow dialog.
    if (tool != btPolyline && tool != btLMarker) {
        defaults->OffsetX = 2 * host_.PenFactor();
        defaults->OffsetY = 2 * host_.PenFactor();
        defaults->Radius = 3.0 * host_.PenFactor();
    }
    defaults->Enabled = on;
    UpdateShadowButtons();
}

void TBoardToolPages::BntShadowSettingsClick(int32_t page) {
    if (page <= 0 || page >= kBoardPageCount)
        return;
    // The dialog starts from the page's stored values, not from those of the selected object, and
    // edits a copy, so cancelling changes nothing.
    ShadowValues values = host_.PageShadows()[size_t(page)];
    const int32_t darknessTag =
        page == bpLine || page == bpPencil || page == bpRectangle || page == bpOval ? 85 : 0;
    const int32_t resetTag =
        page == bpHighlighter || page == bpLineHighlighter || page == bpText || page == bpEmoji
            ? kShadowResetSmallTag
            : 0;
    const bool accepted = shadowEditor_(host_.BoardWindow(), values, darknessTag, resetTag);
    // The canvas gets the keyboard back on acceptance and on cancelling alike.
    host_.Canvas().setFocus();
    if (!accepted)
        return;
    host_.FinishEditing();
    // Stored as the dialog left them; the pen factor goes separately to WriteShadowValues. The
    // page keeps the values even when a failed callout mapping ends the pass below.
    host_.PageShadows()[size_t(page)] = values;
    TIEVObjectStore& store = host_.Canvas().Store();
    const int32_t factor = host_.PenFactor();
    const auto done =
        ForSelection(true, [&](int32_t h) { WriteShadowValues(store, h, values, factor); });
    if (!done)
        return;
    WriteShadowValues(store, kIEVDefaults, values, factor);
}

void TBoardToolPages::SLineArrowClick() {
    if (host_.Syncing())
        return;
    host_.FinishEditing();
    TIEVObjectStore& store = host_.Canvas().Store();
    // End shape 2 means an arrow on a line, while MarkerBlurClick uses the same value for blur.
    // The category test therefore keeps the arrow off other selected objects; the defaults take it
    // regardless.
    const uint8_t shape = SLineArrow->isChecked() ? 2 : 0;
    if (SelectionCategory(store) == bpLine)
        ForSelection(false, [&](int32_t h) { store.SetObjectEndShape(h, shape); });
    store.SetObjectEndShape(kIEVDefaults, shape);
}

void TBoardToolPages::RectRoundCornerClick(QCheckBox* sender) {
    if (host_.Syncing())
        return;
    host_.FinishEditing();
    TIEVObjectStore& store = host_.Canvas().Store();
    // Rounding is kept as text in the object's style field, with an empty text for square corners.
    // WatermarkBackgroundClick reads the same field of a watermark as a possible file name, so the
    // field's meaning depends on the kind of object.
    const QByteArray style = sender->isChecked() ? QByteArray(kRound) : QByteArray();
    const auto done = ForSelection(false, [&](int32_t h) { store.SetObjectStyleText(h, style); });
    if (done && !*done)
        store.SetObjectStyleText(kIEVDefaults, style);
}

void TBoardToolPages::MarkerBlurClick(QCheckBox* sender) {
    if (host_.Syncing())
        return;
    host_.FinishEditing();
    TIEVObjectStore& store = host_.Canvas().Store();
    // The defaults are written after the selection in every case, as for the arrow.
    const uint8_t shape = sender->isChecked() ? 2 : 0;
    ForSelection(false, [&](int32_t h) { store.SetObjectEndShape(h, shape); });
    store.SetObjectEndShape(kIEVDefaults, shape);
}

// Making the corner colour transparent alters the bitmap itself, so the tick cannot simply be
// undone on it. Each click loads the picture from its file again, and only then removes the
// background if the box is unticked. The defaults are not touched.
void TBoardToolPages::WatermarkBackgroundClick() {
    if (host_.Syncing())
        return;
    host_.FinishEditing();
    TIEVObjectStore& store = host_.Canvas().Store();
    if (SelectionCategory(store) <= 0)
        return;
    const bool ticked = WatermarkBackground->isChecked();
    for (int32_t i = 0; i < store.SelectedCount(); ++i) {
        const int32_t h = store.SelectedObject(i);
        // The file name is looked for in the object's text first, then in its style text.
        QString file = store.GetObjectText(h);
        if (file.isEmpty())
            file = QString::fromUtf8(store.GetObjectStyleText(h));
        // A picture whose file is gone keeps its picture and its brush.
        if (file.isEmpty() || !QFileInfo::exists(file))
            continue;
        // If loading fails, the object is skipped before its brush changes, so brush and picture
        // stay in step.
        if (!store.SetObjectBitmapFromFile(h, file))
            continue;
        if (!ticked)
            if (TIEBitmap* bitmap = store.GetObjectBitmap(h))
                MakeCornerColorTransparent(*bitmap);
        store.SetObjectFillStyle(h, ticked ? bsSolid : bsClear);
        Touched(h);
        AfterSelectionPass();
    }
}

void TBoardToolPages::ChkTextBackgroundClick() {
    if (host_.Syncing())
        return;
    host_.FinishEditing();
    TIEVObjectStore& store = host_.Canvas().Store();
    const bool ticked = ChkTextBackground->isChecked();
    const uint8_t brush = ticked ? bsSolid : bsClear;
    // Read once before the pass; the size correction below is meant for text boxes only.
    const int32_t category = SelectionCategory(store);
    const auto done = ForSelection(false, [&](int32_t h) {
        store.SetObjectFillStyle(h, brush);
        const int32_t pen = store.GetObjectPenWidth(h);
        // This leaves only the lambda: the object's brush has changed and ForSelection still drops
        // its cache.
        if (category != bpTextBox || pen <= 0)
            return;
        // The border moves out of the text when the box gets a background, and back in.
        const int32_t step = 2 * pen;
        const int32_t w = store.GetObjectWidth(h);
        const int32_t hgt = store.GetObjectHeight(h);
        // With a pen of 3 a width of 100 grows to 106 and shrinks back to 100. The floor of 5
        // keeps a small box usable but is not reversible: 8 shrinks to 5 and then grows to 11.
        store.SetObjectWidth(h, ticked ? w + step : std::max(5, w - step));
        store.SetObjectHeight(h, ticked ? hgt + step : std::max(5, hgt - step));
    });
    if (done && !*done)
        store.SetObjectFillStyle(kIEVDefaults, brush);
    // Needed with or without a selection, as the row's visible controls depend on the tick alone.
    ShowTextPanelButtons();
}

void TBoardToolPages::TextSpaceChange() {
    if (host_.Syncing())
        return;
    host_.FinishEditing();
    TIEVObjectStore& store = host_.Canvas().Store();
    const int32_t spacing = TextSpace->Value();
    const auto done =
        ForSelection(false, [&](int32_t h) { store.SetObjectLineSpacing(h, spacing); });
    // Only an empty selection sends the spacing to the defaults.
    if (done && !*done)
        store.SetObjectLineSpacing(kIEVDefaults, spacing);
}

void TBoardToolPages::TransparencySliderChange(TTolvexTrackBar* sender) {
    // Set before the Syncing test, so the tip also matches a position the board has written.
    sender->setToolTip(QString::number(sender->Position()));
    if (host_.Syncing())
        return;
    host_.FinishEditing();
    // The tip pops up only while the mouse is over the slider, not when it is moved from
    // elsewhere.
    if (sender->isVisible() && sender->underMouse())
        QToolTip::showText(QCursor::pos(), sender->toolTip(), sender);
    TIEVObjectStore& store = host_.Canvas().Store();
    const int32_t opacity = OpacityFromPercent(sender->Position());
    const auto done = ForSelection(true, [&](int32_t h) { store.SetObjectOpacity(h, opacity); });
    if (!done)
        return;
    // The defaults take the opacity with or without a selection.
    store.SetObjectOpacity(kIEVDefaults, opacity);
}

// True swallows the key, because eventFilter hands this result back to Qt; false lets the box
// handle it as usual.
bool TBoardToolPages::PTextFontSizeKeyPress(QKeyEvent* event) {
    const bool panelOpen = commands_.TextLinePanelOpen && commands_.TextLinePanelOpen();
    switch (SizeBoxKey(event)) {
    case skRefused:
        return true;
    case skEnter:
        // Enter returns to where the words are typed: the panel's editor if it is open and
        // reachable, otherwise the canvas.
        if (panelOpen && commands_.FocusTextLineEditor)
            commands_.FocusTextLineEditor();
        else
            host_.Canvas().setFocus();
        return true;
    case skBoard:
        PassKeyToBoard(host_.BoardWindow(), event);
        return true;
    default:
        return false;
    }
}

bool TBoardToolPages::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == PTextFontSize || watched == PTextFontSize->lineEdit()))
        return PTextFontSizeKeyPress(static_cast<QKeyEvent*>(event));
    // The wheel moves an opacity slider by 10 and goes no further.
    if (event->type() == QEvent::Wheel) {
        if (auto* slider = qobject_cast<TTolvexTrackBar*>(watched)) {
            const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
            // Wheel up takes 58 to 68 and 95 to 100. A purely horizontal turn has a delta of 0: it
            // moves nothing but is swallowed too.
            if (delta != 0)
                slider->SetPosition(
                    std::clamp(slider->Position() + (delta > 0 ? 10 : -10), 0, 100));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- Text page -------------------------------------------------------------------------

int32_t TBoardToolPages::PTextSizeValue() const {
    return TextSizeOfBox(*PTextFontSize);
}

// An unset callback counts as closed. While the panel is open, the Text page's handlers skip
// FinishEditing.
bool TBoardToolPages::TextPanelOpen() const {
    return commands_.TextLinePanelOpen && commands_.TextLinePanelOpen();
}

void TBoardToolPages::TextPageChange(const std::function<void(int32_t)>& set,
                                     const std::function<void(int32_t)>& selectedOnly) {
    // The shared path of the Text page's changes: set runs on the selection if it is text along a
    // line, and then always on the defaults. selectedOnly is for work that needs a real object,
    // such as fitting its line, and follows set so that it sees the new value.
    TIEVObjectStore& store = host_.Canvas().Store();
    if (SelectionCategory(store) == bpText)
        ForSelection(false, [&](int32_t h) {
            set(h);
            if (selectedOnly)
                selectedOnly(h);
        });
    set(kIEVDefaults);
    // Called last, when objects and defaults both hold the new value.
    if (OnTextPageChanged)
        OnTextPageChanged();
}

void TBoardToolPages::PickTextPageColour(TColorSwatch* swatch, TColor& setting,
                                         void (TIEVObjectStore::*set)(int32_t, TColor)) {
    // Unlike the pen colours, editing ends before the dialog opens, so it is over even if the user
    // then cancels.
    if (!TextPanelOpen()) {
        host_.FinishEditing();
        host_.Canvas().setFocus();
    }
    const std::optional<TColor> c = PickColor(swatch->Color());
    if (!c)
        return;
    swatch->SetColor(*c);
    // setting is a reference into the host's settings, so this assignment is what stores the
    // colour there.
    setting = *c;
    TIEVObjectStore& store = host_.Canvas().Store();
    // set is a pointer to the store's setter, which lets text and outline colour share this
    // method.
    TextPageChange([&](int32_t h) { (store.*set)(h, *c); });
}

void TBoardToolPages::PTextColorClick() {
    PickTextPageColour(PTextColor, host_.Settings().PTextColor,
                       &TIEVObjectStore::SetObjectTextColor);
}

void TBoardToolPages::PTextFontSizeChange() {
    // Correcting the box may rewrite its text, which emits currentTextChanged and enters this
    // method again; the lock ends that inner call at once.
    if (pTextSizeLock_)
        return;
    {
        const QScopedValueRollback<bool> lock(pTextSizeLock_, true);
        // Runs even while the board is syncing, so a size written by the board is corrected as
        // well, though not applied from here.
        CorrectTextSizeBox(*PTextFontSize);
    }
    if (host_.Syncing())
        return;
    if (!TextPanelOpen())
        host_.FinishEditing();
    // Every keystroke applies. Typing 250 sets 2, then 25, and at the last digit the box is
    // corrected to 16. An emptied box also gives 16.
    const int32_t size = PTextSizeValue();
    host_.Settings().PTextFontSize = size;
    TIEVObjectStore& store = host_.Canvas().Store();
    const int32_t height = PointsToFontHeight(size);
    TextPageChange([&](int32_t h) { store.SetObjectTextFontHeight(h, height); },
                   [&](int32_t h) {
                       store.SetObjectOptionValueB(h, 0);
                       if (FitLineToText)
                           FitLineToText(h);
                   });
}

void TBoardToolPages::PTextSizeStep(bool up) {
    {
        // The lock silences the text change, and the direct call below then applies the size
        // exactly once, even at 200 or 1, where the text stays the same and no signal would come.
        const QScopedValueRollback<bool> lock(pTextSizeLock_, true);
        PTextFontSize->setCurrentText(QString::number(SteppedTextSize(*PTextFontSize, up)));
    }
    PTextFontSizeChange();
}

void TBoardToolPages::PTextStyleClick() {
    if (pTextStyleLock_ || host_.Syncing())
        return;
    if (!TextPanelOpen())
        host_.FinishEditing();
    // Bold is bit 1 and italic bit 2, so both together give 3. The settings and the objects take
    // the same number.
    const int32_t style = (PTextBold->isChecked() ? 1 : 0) | (PTextItalic->isChecked() ? 2 : 0);
    host_.Settings().PTextFontStyle = style;
    TIEVObjectStore& store = host_.Canvas().Store();
    TextPageChange([&](int32_t h) { store.SetObjectTextFontStyle(h, style); },
                   [&](int32_t h) {
                       // Bold or italic letters can change the length of the text, so the line is
                       // fitted again after the style is set.
                       if (FitLineToText)
                           FitLineToText(h);
                   });
}

void TBoardToolPages::PTextBorderChange() {
    // Done before the Syncing test, so the outline swatch also appears or vanishes when the board
    // loads a value.
    PTextBColor->setVisible(PTextBorder->Value() > 0);
    if (host_.Syncing())
        return;
    if (!TextPanelOpen())
        host_.FinishEditing();
    const int32_t value = std::clamp(PTextBorder->Value(), 0, 10);
    // The settings keep the unscaled value, the objects get it times the pen factor: 2 with a
    // factor of 3 is stored as 2 and drawn with 6.
    host_.Settings().PTextBorder = value;
    TIEVObjectStore& store = host_.Canvas().Store();
    const int32_t width = value * host_.PenFactor();
    TextPageChange([&](int32_t h) { store.SetObjectOutlineWidth(h, width); });
}

void TBoardToolPages::PTextBColorClick() {
    PickTextPageColour(PTextBColor, host_.Settings().PTextBColor,
                       &TIEVObjectStore::SetObjectOutlineColor);
}

void TBoardToolPages::EmojiSizeClick() {
    if (host_.Syncing())
        return;
    TIEVObjectStore& store = host_.Canvas().Store();
    int32_t step = EmojiSize->currentIndex();
    // The list index serves directly as the step; a box without a choice has index -1 and counts
    // as medium.
    if (step < 0 || step > 2)
        step = 1;
    if (SelectionCategory(store) == bpEmoji)
        ForSelection(false, [&](int32_t h) {
            store.SetObjectEmojiSize(h, step);
            // The side depends on the object's own emoji code and creation DPI, so the same step
            // can give two selected emojis different sizes. Width and height are set alike, which
            // keeps the emoji square.
            const int32_t side =
                EmojiPixelSize(step, store.GetObjectEmojiCode(h), store.GetObjectCreationDpi(h));
            store.SetObjectWidth(h, side);
            store.SetObjectHeight(h, side);
        });
    store.SetObjectEmojiSize(kIEVDefaults, step);
    // The defaults are measured with their own code and DPI, whatever is selected.
    const int32_t side = EmojiPixelSize(step, store.GetObjectEmojiCode(kIEVDefaults),
                                        store.GetObjectCreationDpi(kIEVDefaults));
    store.SetObjectWidth(kIEVDefaults, side);
    store.SetObjectHeight(kIEVDefaults, side);
    // Leaves the list, so the next keys go to the canvas and do not change the size.
    host_.Canvas().setFocus();
}

// ---- Rows and shadow buttons ---------------------------------------------------------------

void TBoardToolPages::ShowTextPanelButtons() {
    const bool on = ChkTextBackground->isChecked();
    // The list type is spelled out because the pointers are of different widget classes and no
    // common type could be deduced. Line space, opacity and shadow stay visible, as they apply to
    // a text box without a background too.
    for (QWidget* w : std::initializer_list<QWidget*>{TextBorderColor, TextBackgroundColor,
                                                      presetButtons_[bpTextBox], TextBorderLabel,
                                                      TextWeight, TextRoundCorner})
        w->setVisible(on);
}

// Has to be called after ticks are set from code, since setChecked emits no clicked signal and
// ShadowBoxClick does not run. It covers all pages at once, so the caller need not know which box
// changed.
void TBoardToolPages::UpdateShadowButtons() {
    for (int32_t page = 1; page < kBoardPageCount; ++page)
        shadowButtons_[size_t(page)]->setVisible(shadowBoxes_[size_t(page)]->isChecked());
}

} // namespace orbipix
