/*
 * Keeps a floating tool window of font, size, style, colour and alignment controls in step with an
 * in-place text editor, in both directions. LoadFromCaret copies what the editor reports at its
 * caret into the controls; Controls2Text gathers all the controls into one record and hands it to
 * ApplyCharInfo with a code for what changed. Both hold updating_ while they work, so the signals
 * that their own control changes raise are not taken for the user's edits. EditedLayer may be
 * null, so each use of it is tested first. The place functions at the top are plain geometry on
 * screen rectangles and need no window.
 */
#include "drawing/widgets/textoptionswin.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "common/dpiscale.h"
#include "drawing/widgets/myfontcombobox.h"
#include "ui/controls/numberedit.h"

namespace orbipix {
namespace {

// A TColor has red in its low byte, so 0x0000FF becomes QColor(255, 0, 0). Bits above the low 24
// are dropped.
QColor ToQColor(TColor c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The hint is both tooltip and text; a QToolButton without an icon shows its text, so the button
// stays readable until one is set. The parent owns the button.
QToolButton* MakeButton(QWidget* parent, const char* name, const QString& hint, bool checkable) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setText(hint);
    button->setCheckable(checkable);
    button->setAutoRaise(true);
    return button;
}

// Tests the window as if its top were at the given value; the rectangle itself gives only its
// height and its left and right sides. A strip of ScaleByDPI(20) under the window counts as
// covered too. At 100 % scale a window 60 high tried at top 100 clashes with an editor that ends
// at 100 or lower and starts at 180 or higher up.
bool OverlapsEditor(const QRect& editor, int32_t top, const QRect& window) {
    return editor.bottom() >= top && editor.top() <= top + window.height() + ScaleByDPI(20) &&
           editor.right() >= window.left() && editor.left() <= window.right();
}

} // namespace

// Left plus width is used because QRect::right() is one less than that sum. At 100 % scale, a
// monitor 1920 wide at 0,0, a window 600 wide and a scroll bar of 17 give x = 1920 - 600 - 17 - 12
// = 1291 and y = 40.
QPoint TextStyleWindowPlace(const QRect& monitor, const QSize& window, int32_t scrollBarWidth) {
    return QPoint(monitor.left() + monitor.width() - window.width() - scrollBarWidth -
                      ScaleByDPI(12),
                  monitor.top() + ScaleByDPI(40));
}

// Tries three places in turn: where the window is, above the editor, below it. At 100 % scale,
// with a window 50 high at top 250 and an editor from 300 to 399, the place above is 300 - 50 - 30
// = 220, which is clear and is returned. With the window at 40 and the editor from 60 to 159, the
// place above is held at monitor top 0 and still clashes, so the result is 159 + 80 = 239, if the
// canvas reaches far enough down.
int32_t TextStyleWindowTopOffEditor(const QRect& editor, const QRect& window, int32_t monitorTop,
                                    int32_t canvasBottom) {
    // An editor rectangle without width leaves nothing to keep clear of.
    if (editor.width() <= 0)
        return window.top();
    int32_t top = window.top();
    if (!OverlapsEditor(editor, top, window))
        return top;
    // The gap of 30 is wider than the 20 that OverlapsEditor adds, so a place above that the
    // monitor's top did not cut short passes the second test.
    top = std::max(monitorTop, editor.top() - window.height() - ScaleByDPI(30));
    if (OverlapsEditor(editor, top, window))
        top = std::min(canvasBottom - window.height(), editor.bottom() + ScaleByDPI(80));
    return top;
}

// The signals are connected last. Adding the first size to the combo box and drawing the first
// swatch therefore reach no handler.
TTextOptionsWin::TTextOptionsWin(QWidget* owner, TColorPicker picker)
    : QWidget(owner, Qt::Tool), picker_(std::move(picker)) {
    setWindowTitle(QStringLiteral("Text Style"));
    standardToolBar_ = new QToolBar(this);
    standardToolBar_->setObjectName(QStringLiteral("StandardToolBar"));
    colorSelect_ = MakeButton(this, "ColorSelect", QStringLiteral("Font Color"), false);
    colorSelect_->setCursor(Qt::PointingHandCursor);
    colorSelect_->setFixedWidth(ScaleByDPI(24));
    fontNameList_ = new TMyFontComboBox(this);
    fontNameList_->setObjectName(QStringLiteral("FontNameList"));
    fontNameList_->setFixedWidth(ScaleByDPI(204));
    fontNameList_->SetUseFontHistory(true);
    fontSize_ = new QComboBox(this);
    fontSize_->setObjectName(QStringLiteral("FontSize"));
    fontSize_->setToolTip(QStringLiteral("Font Size"));
    fontSize_->setEditable(true);
    // A completer would fill a typed 1 up to 10, and the size would be applied before the user had
    // finished.
    fontSize_->setCompleter(nullptr);
    // Typed sizes are not added to the list when Enter is pressed.
    fontSize_->setInsertPolicy(QComboBox::NoInsert);
    fontSize_->setMaxVisibleItems(20);
    fontSize_->setFixedWidth(ScaleByDPI(44));
    for (const char* size : {"8",  "9",  "10", "11", "12", "14", "16", "18",  "20",  "22",
                             "24", "26", "28", "32", "36", "48", "72", "100", "150", "200"})
        fontSize_->addItem(QString::fromLatin1(size));
    fontSizeUpDown_ = new TUpDown(this);
    fontSizeUpDown_->setObjectName(QStringLiteral("FontSizeUpDown"));
    fontSizeUpDown_->setFixedWidth(ScaleByDPI(17));
    boldButton_ = MakeButton(this, "BoldButton", QStringLiteral("Bold"), true);
    italicButton_ = MakeButton(this, "ItalicButton", QStringLiteral("Italic"), true);
    underlineButton_ = MakeButton(this, "UnderlineButton", QStringLiteral("Underline"), true);
    leftAlign_ = MakeButton(this, "LeftAlign", QStringLiteral("Align Left"), true);
    centerAlign_ = MakeButton(this, "CenterAlign", QStringLiteral("Center"), true);
    rightAlign_ = MakeButton(this, "RightAlign", QStringLiteral("Align Right"), true);
    justifyAlign_ = MakeButton(this, "JustifyAlign", QStringLiteral("Justified"), true);
    // A pressed align button stays pressed when clicked again.
    auto* alignGroup = new QButtonGroup(this);
    alignGroup->setExclusive(true);
    for (QToolButton* b : {leftAlign_, centerAlign_, rightAlign_, justifyAlign_})
        alignGroup->addButton(b);
    // An exclusive group should start with one button pressed; left matches Alignment 0, the
    // default of TTextStyleCharInfo.
    leftAlign_->setChecked(true);

    standardToolBar_->addWidget(colorSelect_);
    standardToolBar_->addSeparator();
    standardToolBar_->addWidget(fontNameList_);
    standardToolBar_->addSeparator();
    standardToolBar_->addWidget(fontSize_);
    standardToolBar_->addWidget(fontSizeUpDown_);
    standardToolBar_->addSeparator();
    for (QToolButton* b : {boldButton_, italicButton_, underlineButton_})
        standardToolBar_->addWidget(b);
    standardToolBar_->addSeparator();
    for (QToolButton* b : {leftAlign_, centerAlign_, rightAlign_, justifyAlign_})
        standardToolBar_->addWidget(b);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(ScaleByDPI(8), ScaleByDPI(6), ScaleByDPI(8), ScaleByDPI(6));
    layout->addWidget(standardToolBar_);
    SetSelectedColor(clBlack);

    connect(colorSelect_, &QToolButton::clicked, this, [this] { ColorSelectClick(); });
    // clicked is not raised by setChecked, so LoadFromCaret can set these buttons without starting
    // an edit.
    for (QToolButton* b : {boldButton_, italicButton_, underlineButton_, leftAlign_, centerAlign_,
                           rightAlign_, justifyAlign_})
        connect(b, &QToolButton::clicked, this, [this, b] { Controls2Text(b); });
    connect(fontSize_, &QComboBox::currentTextChanged, this, [this] { FontSizeChange(); });
    connect(fontSizeUpDown_, &TUpDown::Step, this, [this](bool up) { FontSizeStep(up); });
    connect(fontNameList_, &QComboBox::activated, this, [this] { Controls2Text(fontNameList_); });
    // The size box is watched at its line edit, which receives the typed keys; eventFilter tells
    // the two watched objects apart by address.
    fontSize_->lineEdit()->installEventFilter(this);
    fontNameList_->installEventFilter(this);
}

// Call this before the window is shown: showEvent takes the top of monitor_ as the highest place
// the window may move to.
void TTextOptionsWin::PlaceWindow(const QRect& monitor) {
    monitor_ = monitor;
    const int32_t scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    move(TextStyleWindowPlace(monitor, frameGeometry().size(), scrollBar));
}

void TTextOptionsWin::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Keep the window off the text being edited.
    if (!EditedLayer)
        return;
    const QRect frame = frameGeometry();
    const int32_t top = TextStyleWindowTopOffEditor(
        EditedLayer->EditorScreenRect(), frame, monitor_.top(), EditedLayer->CanvasScreenBottom());
    // Only the height changes; the left side chosen by PlaceWindow stays.
    if (top != frame.top())
        move(frame.left(), top);
}

// Changes only color_ and the swatch. To send a colour to the editor, Controls2Text must follow,
// as in ColorSelectClick.
void TTextOptionsWin::SetSelectedColor(TColor color) {
    color_ = color;
    QPixmap swatch(ScaleByDPI(16), ScaleByDPI(16));
    swatch.fill(ToQColor(color));
    colorSelect_->setIcon(QIcon(swatch));
}

// Controls2Text works out a clicked style as the opposite of the remembered one, so this must run
// whenever code has set the three buttons.
void TTextOptionsWin::RememberStyleButtons() {
    remembered_[0] = boldButton_->isChecked();
    remembered_[1] = italicButton_->isChecked();
    remembered_[2] = underlineButton_->isChecked();
}

// Does nothing while Controls2Text is applying a change, so a caret report that comes back from
// the editor in the middle of it cannot overwrite the controls.
void TTextOptionsWin::LoadFromCaret() {
    if (updating_ || !EditedLayer || !EditedLayer->IsEditingText())
        return;
    updating_ = true;
    const TTextStyleCharInfo info = EditedLayer->CaretCharInfo();
    fontNameList_->SetFontName(info.FontName.trimmed());
    // This raises currentTextChanged, and FontSizeChange returns at once because updating_ is set.
    fontSize_->setEditText(QString::number(info.Size));
    boldButton_->setChecked(info.Style.Contains(fsBold));
    italicButton_->setChecked(info.Style.Contains(fsItalic));
    underlineButton_->setChecked(info.Style.Contains(fsUnderline));
    RememberStyleButtons();
    SetSelectedColor(info.Color);
    // The codes do not follow the order of the buttons: 1 is right and 2 is centre. Checking one
    // button releases the others through the exclusive group, and an unknown code falls back to
    // left.
    switch (info.Alignment) {
    case 1:
        rightAlign_->setChecked(true);
        break;
    case 2:
        centerAlign_->setChecked(true);
        break;
    case 3:
        justifyAlign_->setChecked(true);
        break;
    default:
        leftAlign_->setChecked(true);
        break;
    }
    updating_ = false;
}

// Starts from the caret's information, so style flags other than bold, italic and underline pass
// through unchanged, while font, size, colour and alignment are all taken from the controls. A
// sender that is none of the known controls gives tscOther.
void TTextOptionsWin::Controls2Text(QObject* sender) {
    if (updating_)
        return;
    updating_ = true;
    TTextStyleCharInfo info;
    if (EditedLayer)
        info = EditedLayer->CaretCharInfo();
    QToolButton* styles[3] = {boldButton_, italicButton_, underlineButton_};
    // The new state comes from remembered_, not from the button. After a click the button has
    // already toggled and the result is the same; when this is called directly with the button as
    // sender, the button still flips: remembered false gives checked true.
    for (int i = 0; i < 3; ++i)
        if (sender == styles[i])
            styles[i]->setChecked(!remembered_[i]);
    RememberStyleButtons();
    for (QToolButton* b : {leftAlign_, centerAlign_, rightAlign_, justifyAlign_})
        if (sender == b)
            b->setChecked(true);
    const auto setStyle = [&](TFontStyle style, bool on) {
        on ? info.Style.Include(style) : info.Style.Exclude(style);
    };
    setStyle(fsBold, boldButton_->isChecked());
    setStyle(fsItalic, italicButton_->isChecked());
    setStyle(fsUnderline, underlineButton_->isChecked());
    info.FontName = fontNameList_->FontName();
    bool ok = false;
    const int32_t size = fontSize_->currentText().trimmed().toInt(&ok);
    // Text that is no number gives 12; numbers are held in 1 to 200, so 250 is sent as 200.
    info.Size = ok ? std::clamp(size, 1, 200) : 12;
    info.Color = color_;
    info.Alignment = centerAlign_->isChecked()    ? 2
                     : rightAlign_->isChecked()   ? 1
                     : justifyAlign_->isChecked() ? 3
                                                  : 0;
    TTextStyleChange change = tscOther;
    if (sender == fontNameList_)
        change = tscFontName;
    else if (sender == fontSize_)
        change = tscSize;
    else if (sender == boldButton_ || sender == italicButton_ || sender == underlineButton_)
        change = tscStyle;
    else if (sender == colorSelect_)
        change = tscColor;
    else if (sender == leftAlign_ || sender == centerAlign_ || sender == rightAlign_ ||
             sender == justifyAlign_)
        change = tscAlignment;
    if (EditedLayer) {
        EditedLayer->ApplyCharInfo(info, change);
        // The size box keeps the focus, so that after the 1 of 12 has been applied the 2 still
        // lands in the box. Every other sender gives the keyboard back to the text.
        if (sender != fontSize_)
            EditedLayer->FocusCanvas();
    }
    updating_ = false;
}

// color_ is set before Controls2Text, which reads it from there. After a cancelled choice the
// colour is unchanged and Controls2Text still runs, which also returns the focus to the canvas.
void TTextOptionsWin::ColorSelectClick() {
    std::optional<TColor> chosen;
    if (picker_) {
        chosen = picker_(this, color_);
    } else {
        const QColor c = QColorDialog::getColor(ToQColor(color_), this);
        // QColorDialog reports a cancelled choice as an invalid colour.
        if (c.isValid())
            chosen = RGBColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
    }
    if (chosen)
        SetSelectedColor(*chosen);
    Controls2Text(colorSelect_);
}

// Runs for each edit of the box. Typing 14 applies 1 and then 14; emptying the box applies
// nothing; 250 is replaced by 12, which is applied. Signals are blocked around the corrections so
// that they do not call this method again.
void TTextOptionsWin::FontSizeChange() {
    if (updating_)
        return;
    bool ok = false;
    int32_t size = fontSize_->currentText().trimmed().toInt(&ok);
    if (!ok)
        size = 0;
    if (size == 0) {
        // An empty box waits for the user's number.
        const bool blocked = fontSize_->blockSignals(true);
        fontSize_->setEditText(QString());
        fontSize_->blockSignals(blocked);
        fontSize_->setFocus();
        return;
    }
    if (size > 200 || size < 0) {
        const bool blocked = fontSize_->blockSignals(true);
        fontSize_->setEditText(QStringLiteral("12"));
        fontSize_->blockSignals(blocked);
        // With the 12 selected, the next digit typed replaces it.
        fontSize_->lineEdit()->selectAll();
    }
    Controls2Text(fontSize_);
}

// An empty or unreadable box counts as 0, so a step up gives 1, and a step up from 200 stays at
// 200. With the signals blocked FontSizeChange does not run, and the one call of Controls2Text
// below applies the size once.
void TTextOptionsWin::FontSizeStep(bool up) {
    bool ok = false;
    const int32_t size = fontSize_->currentText().trimmed().toInt(&ok);
    const int32_t next = std::clamp((ok ? size : 0) + (up ? 1 : -1), 0, 200);
    const bool blocked = fontSize_->blockSignals(true);
    fontSize_->setEditText(QString::number(next));
    fontSize_->blockSignals(blocked);
    Controls2Text(fontSize_);
    FocusCanvas();
}

void TTextOptionsWin::FocusCanvas() {
    if (EditedLayer)
        EditedLayer->FocusCanvas();
}

bool TTextOptionsWin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool escape = key->key() == Qt::Key_Escape;
    if (watched == fontSize_->lineEdit()) {
        const QString text = key->text();
        // Plain ASCII letters are swallowed in the size box; digits and editing keys go on to it.
        if (text.size() == 1 && text[0].isLetter() && text[0].unicode() < 128)
            return true;
        // The size is already applied as it is typed, so both keys just return to the text.
        // Consuming Escape here keeps it from keyPressEvent, which would end the edit.
        if (enter || escape) {
            FocusCanvas();
            return true;
        }
    } else if (watched == fontNameList_) {
        if (enter) {
            // Enter stores the font in the history before it is applied and the focus leaves the
            // list.
            fontNameList_->AddToHistory(fontNameList_->currentIndex());
            Controls2Text(fontNameList_);
            FocusCanvas();
            return true;
        }
        // Escape drops a font that was not applied: the controls are read again from the caret.
        if (escape) {
            FocusCanvas();
            if (EditedLayer && EditedLayer->IsEditingText())
                LoadFromCaret();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Escape ends the edit only when neither drop-down list is open; an open list keeps the key for
// closing itself.
void TTextOptionsWin::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !fontNameList_->view()->isVisible() &&
        !fontSize_->view()->isVisible() && EditedLayer && EditedLayer->IsEditingText()) {
        EditedLayer->StopEditing();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace orbipix
