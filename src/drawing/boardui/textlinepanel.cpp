/*
 * Edits the single selected text object in a floating panel over the canvas. OpenTextLinePanel
 * copies the object's text and format into the controls with locked_ set, so that filling them
 * does not write back. After that, typing goes through TextEditChange and the format controls
 * through ApplyTextLineControl; both look the object up again through Edited(), write to the
 * store, drop the object's cache and repaint. Format changes also go into the board settings.
 * CloseTextLinePanel hides the panel and removes text objects left blank. An event filter handles
 * special keys, the resize grip and dragging by the title.
 */
#include "drawing/boardui/textlinepanel.h"

#include <algorithm>
#include <cmath>

#include <QAbstractItemView>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/dpiscale.h"
#include "drawing/boardui/boardobjects.h"
#include "drawing/boardui/colorswatch.h"
#include "drawing/boardui/cornergrip.h"
#include "drawing/boardui/textsizebox.h"
#include "drawing/settings/textboardsettings.h"
#include "drawing/widgets/myfontcombobox.h"
#include "imaging/vector/draw/ievdrawprims.h"
#include "imaging/vector/view/imagovect.h"
#include "ui/controls/myspinedit.h"
#include "ui/controls/numberedit.h"

namespace orbipix {

namespace {

QToolButton* ToolButton(const QString& text, const QString& hint, bool checkable) {
    auto* b = new QToolButton;
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    // Clicking a button leaves the caret and selection in the text editor.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

TTextLinePanel::TTextLinePanel(TBoardUiHost& host, TBoardCommands& commands, TColorPicker picker)
    : QFrame(&host.Canvas()), host_(host), commands_(commands), picker_(std::move(picker)) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);

    auto* titleBar = new QHBoxLayout;
    title_ = new QLabel(QStringLiteral("Text"));
    title_->setCursor(Qt::SizeAllCursor);
    // The label has no drag handling of its own; eventFilter hands its mouse events to the panel's
    // handlers.
    title_->installEventFilter(this);
    bntClose_ = ToolButton(QStringLiteral("x"), QStringLiteral("Close"), false);
    titleBar->addWidget(title_, 1);
    titleBar->addWidget(bntClose_);
    column->addLayout(titleBar);

    auto* bar = new QHBoxLayout;
    toolBar_ = bar;
    bar->setSpacing(1);
    colorSelect1_ = new TColorSwatch;
    bntColorList2_ =
        ToolButton(QStringLiteral("*"), QStringLiteral("Choose from Preset Colors <Alt+C>"), false);
    fontNameList_ = new TMyFontComboBox;
    fontNameList_->SetUseFontHistory(true);
    fontNameList_->setFixedWidth(ScaleByDPI(204));
    fontSize_ = NewTextSizeBox();
    fontSize_->setFixedWidth(ScaleByDPI(44));
    fontSizeUpDown_ = new TUpDown;
    fontSizeUpDown_->setFixedWidth(ScaleByDPI(17));
    boldButton_ = ToolButton(QStringLiteral("B"), QStringLiteral("Bold"), true);
    italicButton_ = ToolButton(QStringLiteral("I"), QStringLiteral("Italic"), true);
    leftButton_ = ToolButton(QStringLiteral("L"), QStringLiteral("Align Left"), true);
    centerButton_ = ToolButton(QStringLiteral("C"), QStringLiteral("Center"), true);
    rightButton_ = ToolButton(QStringLiteral("R"), QStringLiteral("Align Right"), true);
    textBorther1_ = new TMySpinEdit;
    textBorther1_->SetMinValue(0);
    textBorther1_->SetMaxValue(10);
    textBorther1_->setFixedWidth(ScaleByDPI(41));
    colorSelect2_ = new TColorSwatch;
    for (QWidget* w : std::initializer_list<QWidget*>{
             colorSelect1_, bntColorList2_, fontNameList_, fontSize_, fontSizeUpDown_, boldButton_,
             italicButton_, leftButton_, centerButton_, rightButton_, textBorther1_, colorSelect2_})
        bar->addWidget(w);
    bar->addStretch(1);
    column->addLayout(bar);

    textEdit_ = new QPlainTextEdit;
    textEdit_->installEventFilter(this);
    // The panel's height is the user's (from 125 up), not the editor's.
    textEdit_->setMinimumHeight(ScaleByDPI(20));
    column->addWidget(textEdit_, 1);
    auto* tipBar = new QHBoxLayout;
    auto* tips = new QLabel(
        QStringLiteral("Tips: Press Enter for multi-line text. Press Ctrl+Enter to close."));
    // The tips are cut at a narrow panel; the tool bar sets the width.
    tips->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cornerPanel_ = new TCornerGrip;
    cornerPanel_->setObjectName(QStringLiteral("CornerPanel"));
    cornerPanel_->installEventFilter(this);
    tipBar->addWidget(tips, 1);
    tipBar->addWidget(cornerPanel_, 0, Qt::AlignRight | Qt::AlignBottom);
    column->addLayout(tipBar);
    // The filter is on the box and on its inner line edit, since either may be the one that
    // receives the key press.
    fontSize_->installEventFilter(this);
    if (QLineEdit* edit = fontSize_->lineEdit())
        edit->installEventFilter(this);
    fontNameList_->installEventFilter(this);

    connect(bntClose_, &QToolButton::clicked, this, [this] {
        if (!isVisible())
            return;
        host_.Canvas().setFocus();
        if (commands_.HideColorList)
            commands_.HideColorList();
        CloseTextLinePanel();
    });
    // textChanged also comes when code sets or clears the text; TextEditChange tells those cases
    // apart by locked_.
    connect(textEdit_, &QPlainTextEdit::textChanged, this, [this] { TextEditChange(); });
    connect(colorSelect1_, &TColorSwatch::clicked, this, [this] { PickColour(colorSelect1_, 3); });
    connect(colorSelect2_, &TColorSwatch::clicked, this, [this] { PickColour(colorSelect2_, 6); });
    // activated comes from a choice by the user, not from SetFontName, so the font history gets
    // only faces that were picked.
    connect(fontNameList_, QOverload<int>::of(&QComboBox::activated), this, [this] {
        if (locked_)
            return;
        fontNameList_->AddToHistory(fontNameList_->currentIndex());
        ApplyTextLineControl(1, true);
    });
    connect(fontSize_, &QComboBox::currentTextChanged, this, [this] { FontSizeChange(); });
    connect(fontSizeUpDown_, &TUpDown::Step, this, [this](bool up) { FontSizeStep(up); });
    connect(boldButton_, &QToolButton::clicked, this, [this] { StyleClick(); });
    connect(italicButton_, &QToolButton::clicked, this, [this] { StyleClick(); });
    for (QToolButton* b : {leftButton_, centerButton_, rightButton_})
        connect(b, &QToolButton::clicked, this, [this, b] { AlignClick(b); });
    textBorther1_->OnChange = [this](QObject*) {
        // Done before the lock test, so that the outline swatch also follows values set while the
        // panel is being filled: it has no use at width 0.
        colorSelect2_->setVisible(textBorther1_->Value() > 0);
        if (!locked_)
            ApplyTextLineControl(5, false);
    };
    hide();
}

// The object is looked up at each use and no handle is kept, so a changed selection or a removed
// object cannot leave a stale one. Gives kIEVNone unless exactly one text object is selected.
int32_t TTextLinePanel::Edited() const {
    const TIEVObjectStore& store = host_.Canvas().Store();
    return SingleSelectedCategory(store) == bpText ? SingleSelected(store) : kIEVNone;
}

void TTextLinePanel::OpenTextLinePanel(bool selectAll) {
    TImagoVect& canvas = host_.Canvas();
    // The canvas's in-place editing ends first, so that two editors are not open at once.
    canvas.StopEditing();
    const int32_t h = Edited();
    // Nothing suitable is selected: the panel hides and its text is cleared under the lock.
    // OnClosed is not called on this path.
    if (h < 0) {
        hide();
        const QScopedValueRollback<bool> lock(locked_, true);
        textEdit_->clear();
        return;
    }
    TIEVObjectStore& store = canvas.Store();
    const QSize client = canvas.viewport()->size();
    // A panel already on screen keeps its size. Otherwise the saved factors scale the least size,
    // limited by the canvas, and the least size wins over that limit. At 96 DPI with a least width
    // of 600, a factor of 1.5 and a canvas 800 wide: min(780, 900) = 780. A canvas 300 high allows
    // 100, so the height becomes 125.
    if (!isVisible()) {
        const TTextBoardSettings& s = host_.Settings();
        const QSize least = MinimumPanelSize();
        const int32_t w = std::max(
            least.width(), std::min(client.width() - ScaleByDPI(20),
                                    int32_t(std::nearbyint(least.width() * s.TextPanelWidth))));
        const int32_t hgt = std::max(
            least.height(), std::min(client.height() / 3,
                                     int32_t(std::nearbyint(least.height() * s.TextPanelHeight))));
        resize(w, hgt);
    }
    {
        // Setting these controls fires their change signals; without the lock each would write a
        // half-filled panel back to the object and the settings.
        const QScopedValueRollback<bool> lock(locked_, true);
        textEdit_->setPlainText(store.GetObjectLineText(h));
        // The starting length for TextEditChange. It is taken from the editor, not the store,
        // because later lengths are measured there too.
        lastLength_ = int32_t(textEdit_->toPlainText().size());
        fontNameList_->SetFontName(QString::fromUtf8(store.GetObjectFontName(h)));
        fontSize_->setCurrentText(
            QString::number(FontHeightToPoints(store.GetObjectTextFontHeight(h))));
        const int32_t style = store.GetObjectTextFontStyle(h);
        boldButton_->setChecked((style & 1) != 0);
        italicButton_->setChecked((style & 2) != 0);
        const int32_t align = store.GetObjectLineTextAlign(h);
        leftButton_->setChecked(align == 0);
        centerButton_->setChecked(align == 1);
        rightButton_->setChecked(align == 2);
        colorSelect1_->SetColor(store.GetObjectTextColor(h));
        // The store holds the width multiplied by the pen factor, the box shows it without; code 5
        // of ApplyTextLineControl multiplies it again.
        textBorther1_->SetValue(
            DivideByPenFactor(store.GetObjectOutlineWidth(h), host_.PenFactor()));
        colorSelect2_->SetColor(store.GetObjectOutlineColor(h));
        colorSelect2_->setVisible(textBorther1_->Value() > 0);
    }
    UpdateAlignButtons();
    // Below the object, or above it when there is no room below.
    const TIEVRect r = store.GetObjectRect(h);
    const QPoint topLeft(canvas.BitmapToScreenX(r.Left), canvas.BitmapToScreenY(r.Top));
    const QPoint bottomRight(canvas.BitmapToScreenX(r.Right), canvas.BitmapToScreenY(r.Bottom));
    const int32_t centre = (topLeft.x() + bottomRight.x()) / 2;
    // Centred on the object, then kept 10 scaled pixels from the edges, with 0 as the last limit
    // when the panel is too wide. Canvas 1000, panel 600, centre 200 at 96 DPI: 200 - 300 = -100
    // is raised to 10, which is below 390 and stays.
    const int32_t left = std::max(0, std::min(client.width() - width() - ScaleByDPI(10),
                                              std::max(ScaleByDPI(10), centre - width() / 2)));
    int32_t top = bottomRight.y() + ScaleByDPI(10);
    if (top + height() > client.height())
        top = std::min(client.height() - height(),
                       std::max(0, topLeft.y() - ScaleByDPI(80) - height()));
    // The position was worked out in viewport coordinates, but the panel is a child of the canvas
    // itself, so it is converted.
    move(canvas.viewport()->mapTo(&canvas, QPoint(left, top)));
    show();
    raise();
    if (selectAll)
        textEdit_->selectAll();
    else
        textEdit_->moveCursor(QTextCursor::End);
    textEdit_->setFocus();
}

// Safe to call with the panel hidden: the clean-up is skipped then, but OnClosed still runs.
void TTextLinePanel::CloseTextLinePanel() {
    if (isVisible()) {
        hide();
        {
            // Clearing the editor must not reach the object as an empty text, or the loop below
            // would remove it.
            const QScopedValueRollback<bool> lock(locked_, true);
            textEdit_->clear();
        }
        // A text along a line without words goes.
        TIEVObjectStore& store = host_.Canvas().Store();
        // Goes through the whole store, not just the edited object, and runs backwards because
        // removing an object shifts the indexes after it. Text of spaces or line breaks alone
        // counts as blank.
        for (int32_t i = store.ObjectCount() - 1; i >= 0; --i) {
            const int32_t h = store.GetObjectFromIndex(i);
            if (ObjectCategory(store, h) == bpText &&
                store.GetObjectLineText(h).trimmed().isEmpty())
                store.RemoveObject(h);
        }
    }
    if (OnClosed)
        OnClosed();
}

void TTextLinePanel::TextEditChange() {
    if (locked_ || !isVisible())
        return;
    const int32_t h = Edited();
    if (h < 0)
        return;
    TIEVObjectStore& store = host_.Canvas().Store();
    const QString text = textEdit_->toPlainText();
    store.SetObjectLineText(h, text);
    // Option value B is set to 0 here as it is for face, size, style and alignment changes, but
    // not for colour or outline width.
    store.SetObjectOptionValueB(h, 0);
    // Typing lengthens the line; a long paste does not.
    const int32_t grown = int32_t(text.size()) - lastLength_;
    lastLength_ = int32_t(text.size());
    // Going from 10 to 11 characters gives 1 and fits the line; pasting 600 at once does not, nor
    // does deleting, where the difference is negative. FitLineToText is optional.
    if (grown >= 1 && grown <= 499 && FitLineToText)
        FitLineToText(h);
    UpdateAlignButtons();
    store.InvalidateObjectCache(store.GetObjectId(h));
    host_.SetModified();
    host_.Canvas().viewport()->update();
}

// Alignment only shows between several lines, so the buttons work once the text holds a line
// break.
void TTextLinePanel::UpdateAlignButtons() {
    const bool lines = textEdit_->toPlainText().contains(QLatin1Char('\n'));
    for (QToolButton* b : {leftButton_, centerButton_, rightButton_})
        b->setEnabled(lines);
}

void TTextLinePanel::FontSizeChange() {
    if (locked_)
        return;
    {
        // Correcting the text changes the box again; the lock stops that from re-entering this
        // method.
        const QScopedValueRollback<bool> lock(locked_, true);
        CorrectTextSizeBox(*fontSize_);
    }
    // No refocus, as the user may still be typing the next digit in the box.
    ApplyTextLineControl(2, false);
}

void TTextLinePanel::FontSizeStep(bool up) {
    {
        // The lock silences FontSizeChange, so a step is applied once, by the call below, which
        // also returns the focus to the editor.
        const QScopedValueRollback<bool> lock(locked_, true);
        fontSize_->setCurrentText(QString::number(SteppedTextSize(*fontSize_, up)));
    }
    ApplyTextLineControl(2, true);
}

void TTextLinePanel::StyleClick() {
    if (!locked_)
        ApplyTextLineControl(4, true);
}

// The three buttons are checkable one by one, so this makes them exclusive. Clicking the button
// that is already down would release it; setting it from the sender puts it down again.
void TTextLinePanel::AlignClick(QToolButton* sender) {
    for (QToolButton* b : {leftButton_, centerButton_, rightButton_})
        b->setChecked(b == sender);
    ApplyTextLineControl(7, true);
}

void TTextLinePanel::PickColour(TColorSwatch* swatch, int32_t code) {
    // While the preset list is open, a click on a swatch just closes it, as a press on the panel
    // does in mousePressEvent.
    if (commands_.ColorListOpen && commands_.ColorListOpen()) {
        commands_.HideColorList();
        FocusEditor();
        return;
    }
    // Stays empty when the choice is cancelled; the swatch, the settings and the object are then
    // left alone.
    std::optional<TColor> c;
    if (picker_) {
        c = picker_(host_.BoardWindow(), swatch->Color());
    } else {
        // TColor holds red in the low byte: 0x0000FF is red, 0xFF0000 is blue.
        const QColor chosen = QColorDialog::getColor(
            QColor(int(swatch->Color() & 0xFF), int((swatch->Color() >> 8) & 0xFF),
                   int((swatch->Color() >> 16) & 0xFF)),
            host_.BoardWindow(), QString(), QColorDialog::DontUseNativeDialog);
        if (chosen.isValid())
            c = RGBColor(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()));
    }
    if (!c)
        return;
    // The swatch comes first, because ApplyTextLineControl reads the new colour from it.
    swatch->SetColor(*c);
    ApplyTextLineControl(code, true);
}

// Writes one control's value to the settings, as the value for later texts, and to the edited
// object. Codes: 1 face, 2 size, 3 text colour, 4 bold and italic, 5 outline width, 6 outline
// colour, 7 alignment. Nothing is written when the panel is hidden or no single text is selected.
// refocus returns the typing to the editor.
void TTextLinePanel::ApplyTextLineControl(int32_t code, bool refocus) {
    if (!isVisible())
        return;
    const int32_t h = Edited();
    if (h < 0)
        return;
    TIEVObjectStore& store = host_.Canvas().Store();
    TTextBoardSettings& s = host_.Settings();
    bool fit = false;
    switch (code) {
    case 1: {
        const QString face = fontNameList_->FontName();
        // Leaves before the settings or the object are touched, so an empty name does not replace
        // a valid face.
        if (face.isEmpty())
            return;
        s.PTextFontName = face;
        store.SetObjectFontName(h, face.toUtf8());
        store.SetObjectOptionValueB(h, 0);
        fit = true;
        break;
    }
    case 2: {
        const int32_t size = TextSizeOfBox(*fontSize_);
        s.PTextFontSize = size;
        store.SetObjectTextFontHeight(h, PointsToFontHeight(size));
        store.SetObjectOptionValueB(h, 0);
        fit = true;
        break;
    }
    case 3:
        s.PTextColor = colorSelect1_->Color();
        store.SetObjectTextColor(h, s.PTextColor);
        break;
    case 4: {
        // Bit 1 is bold and bit 2 italic, so both together give 3; OpenTextLinePanel reads the
        // same bits.
        const int32_t style =
            (boldButton_->isChecked() ? 1 : 0) | (italicButton_->isChecked() ? 2 : 0);
        s.PTextFontStyle = style;
        store.SetObjectTextFontStyle(h, style);
        store.SetObjectOptionValueB(h, 0);
        fit = true;
        break;
    }
    case 5:
        s.PTextBorder = textBorther1_->Value();
        // The settings keep the width as shown and the object keeps it multiplied: a width of 2
        // with a pen factor of 10 is stored as 20.
        store.SetObjectOutlineWidth(h, s.PTextBorder * host_.PenFactor());
        break;
    case 6:
        s.PTextBColor = colorSelect2_->Color();
        store.SetObjectOutlineColor(h, s.PTextBColor);
        break;
    case 7: {
        // The same numbering as in OpenTextLinePanel: 0 left, 1 centre, 2 right. Centre is also
        // the result when no button is down.
        const int32_t align = leftButton_->isChecked() ? 0 : rightButton_->isChecked() ? 2 : 1;
        s.PTextFontAlign = align;
        store.SetObjectLineTextAlign(h, align);
        store.SetObjectOptionValueB(h, 0);
        break;
    }
    default:
        return;
    }
    // Face, size and style change how much room the words take, so the line is fitted again;
    // colours, outline and alignment skip this.
    if (fit && FitLineToText)
        FitLineToText(h);
    // The cached drawing is dropped before the repaint is asked for, so that the repaint uses the
    // new values.
    store.InvalidateObjectCache(store.GetObjectId(h));
    host_.SetModified();
    host_.Canvas().viewport()->update();
    if (OnApplied)
        OnApplied();
    if (refocus)
        FocusEditor();
}

// The canvas gets the focus when the panel has gone meanwhile, so that the keyboard is not left
// with a hidden widget.
void TTextLinePanel::FocusEditor() {
    if (isVisible())
        textEdit_->setFocus();
    else
        host_.Canvas().setFocus();
}

// The width that shows the whole tool bar, but at least 100 scaled pixels; the height is a fixed
// 125. Opening and resizing both use it as the unit of the saved size factors.
QSize TTextLinePanel::MinimumPanelSize() const {
    const QMargins margins = layout()->contentsMargins();
    const int32_t bar =
        toolBar_->sizeHint().width() + margins.left() + margins.right() + 2 * frameWidth();
    return QSize(std::max(ScaleByDPI(100), bar), ScaleByDPI(125));
}

void TTextLinePanel::CornerPanelMouseDown(QMouseEvent* event) {
    gripHeld_ = event->button() == Qt::LeftButton;
    gripStart_ = event->globalPosition().toPoint();
    // Size and pointer at the press are the base for every later move, so rounding and limits do
    // not add up during a drag.
    gripSize_ = size();
}

void TTextLinePanel::CornerPanelMouseMove(QMouseEvent* event) {
    if (!gripHeld_ || (event->buttons() & Qt::LeftButton) == 0)
        return;
    const QSize least = MinimumPanelSize();
    const int32_t a = least.width(), b = least.height();
    const QPoint moved = event->globalPosition().toPoint() - gripStart_;
    // The wanted size runs from 1 to 1.8 times the least size: with a least width of 600, from 600
    // to 1080.
    const int32_t wantW =
        std::clamp(gripSize_.width() + moved.x(), a, int32_t(std::nearbyint(1.8 * a)));
    const int32_t wantH =
        std::clamp(gripSize_.height() + moved.y(), b, int32_t(std::nearbyint(1.8 * b)));
    const QSize client = host_.Canvas().viewport()->size();
    // The canvas limit comes next and the least size last, so a small canvas cannot press the
    // panel below it.
    const int32_t w = std::max(a, std::min(wantW, client.width() - ScaleByDPI(20)));
    const int32_t h = std::max(b, std::min(wantH, client.height() / 3));
    resize(w, h);
    TTextBoardSettings& s = host_.Settings();
    // Saved as a factor of the least size, not in pixels: 900 over 600 is kept as 1.5, which
    // OpenTextLinePanel multiplies back.
    s.TextPanelWidth = std::clamp(double(w) / a, 1.0, 1.8);
    s.TextPanelHeight = std::clamp(double(h) / b, 1.0, 1.8);
}

// Returning true keeps the key from the box, whether it was refused, ended the entry or went to
// the board; other keys are left to the box.
bool TTextLinePanel::FontSizeKeyPress(QKeyEvent* event) {
    switch (SizeBoxKey(event)) {
    case skRefused:
        return true;
    case skEnter:
        FocusEditor();
        return true;
    case skBoard:
        PassKeyToBoard(host_.BoardWindow(), event);
        return true;
    default:
        return false;
    }
}

bool TTextLinePanel::FontNameListKeyPress(QKeyEvent* event) {
    // The popup list takes its own keys; a closed list changes the face only by the mouse, and
    // Tab still moves on.
    if (fontNameList_->view()->isVisible() || event->key() == Qt::Key_Tab ||
        event->key() == Qt::Key_Backtab)
        return false;
    // Enter confirms the current face: it joins the history, is applied to the text, and the
    // typing goes on in the editor.
    if (SizeBoxKey(event) == skEnter) {
        fontNameList_->AddToHistory(fontNameList_->currentIndex());
        ApplyTextLineControl(1, true);
        FocusEditor();
        return true;
    }
    // The board's own keys (Esc, Ctrl+Enter, Alt+C, Ctrl+S) still work from the list.
    PassKeyToBoard(host_.BoardWindow(), event);
    return true;
}

// Returning true stops the event before the watched widget sees it. Cases not handled here fall
// through to QFrame, which lets them pass.
bool TTextLinePanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == fontSize_ || watched == fontSize_->lineEdit())
            return FontSizeKeyPress(key);
        if (watched == fontNameList_)
            return FontNameListKeyPress(key);
    }
    if (watched == cornerPanel_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            CornerPanelMouseDown(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseMove:
            CornerPanelMouseMove(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonRelease:
            // Any button's release ends the resize.
            gripHeld_ = false;
            return true;
        default:
            break;
        }
    }
    if (watched == textEdit_ && event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
            e->modifiers() == Qt::ControlModifier) {
            // Ctrl+Enter ends the typing.
            host_.Canvas().setFocus();
            CloseTextLinePanel();
            return true;
        }
    }
    if (watched == title_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Global positions are used by the drag handlers, so the label's events can be passed
            // on without converting coordinates.
            mousePressEvent(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseMove:
            mouseMoveEvent(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonRelease:
            mouseReleaseEvent(static_cast<QMouseEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TTextLinePanel::mousePressEvent(QMouseEvent* event) {
    // With the preset list open, a press closes it and starts no drag.
    if (commands_.ColorListOpen && commands_.ColorListOpen()) {
        commands_.HideColorList();
        FocusEditor();
        return;
    }
    // The drag starts with the left button alone; a press of another button clears the flag.
    dragging_ = event->button() == Qt::LeftButton;
    dragStart_ = event->globalPosition().toPoint();
    panelStart_ = pos();
}

void TTextLinePanel::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton) != 0) {
        // Measured from the press, not from the last move, so the panel stays under the same point
        // of the pointer. No limit keeps it inside the canvas here.
        const QPoint to = panelStart_ + (event->globalPosition().toPoint() - dragStart_);
        if (to != pos())
            move(to);
    }
}

void TTextLinePanel::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QFrame::mouseReleaseEvent(event);
}

} // namespace orbipix
