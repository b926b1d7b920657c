/*
 * Paints the themed looks of three standard buttons while Qt keeps their behaviour. The check box
 * and radio button share PaintCheckCaption, which lets the style draw the box and then writes the
 * caption itself. The push button leaves painting to the style until a skin is set; from then on
 * FaceState picks a look from the button's state and the hover flag, which the enter and leave
 * events maintain. Changes that affect a look request a repaint.
 */
#include "ui/controls/mybuttons.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "common/dpiscale.h"
#include "ui/controls/controlpaint.h"

namespace orbipix {
namespace {

// The caption sits a few pixels off the box's scaled 15 pixels; how many depends on the DPI
// (the box itself is drawn at sizes rounded by the DPI).
int32_t CaptionAdjustment(int32_t dpi) {
    // The values follow no formula, so each DPI is listed: 288 moves the caption 3 pixels right,
    // 360 moves it 3 left. Unlisted ones get 1.
    switch (dpi) {
    case 144:
        return 2;
    case 168:
    case 216:
    case 264:
        return -1;
    case 288:
    case 384:
        return 3;
    case 312:
        return 0;
    case 336:
        return -2;
    case 360:
        return -3;
    default:
        return 1;
    }
}

void PaintCheckCaption(QAbstractButton& button, QStyleOptionButton opt,
                       QStyle::ControlElement element) {
    QStylePainter painter(&button);
    // opt is a copy, so the style draws no caption while the button keeps its text.
    opt.text.clear();
    painter.drawControl(element, opt);

    const int32_t dpi = ScreenDPI();
    const int x = CheckCaptionLeft(dpi);
    const int w = button.width(), h = button.height();
    // DrawText rectangles exclude their right and bottom edges: right w - 1, bottom h - 1, or
    // the full height at low DPI.
    const int bottom = (dpi <= 120 && h >= 2) ? h : h - 1;
    // A width of 100 and a left edge of 16 give 83 pixels, 16 to 98. In a control narrower than
    // the caption's start the width becomes 0 instead of negative.
    const QRect textRect(x, 0, std::max(0, w - 1 - x), bottom);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextHideMnemonic;
    painter.setFont(button.font());
    // Measured with the font set just above, so the font has to come first. Cutting it to textRect
    // keeps the background fill inside the caption's area.
    const QRect drawn = painter.boundingRect(textRect, flags, button.text()) & textRect;
    // The caption's cell takes the control's colour, like an opaque text background.
    painter.fillRect(drawn, button.palette().color(QPalette::Window));
    painter.setPen(button.isEnabled() ? button.palette().color(QPalette::WindowText)
                                      : DisabledCheckCaptionColor());
    painter.drawText(textRect, flags, button.text());
}

} // namespace

int32_t CheckCaptionLeft(int32_t dpi) {
    return ScaleValueForDpi(15, dpi) + CaptionAdjustment(dpi);
}

QColor DisabledCheckCaptionColor() {
    return QColor(109, 109, 109);
}

TMyCheckBox::TMyCheckBox(QWidget* parent) : QCheckBox(parent) {
    // The same palette role fills the caption's cell, so both show one colour.
    setBackgroundRole(QPalette::Window);
}

TMyCheckBox::TMyCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
    setBackgroundRole(QPalette::Window);
}

void TMyCheckBox::SetCaption(const QString& caption) {
    if (caption != text()) {
        setText(caption);
        update();
    }
}

void TMyCheckBox::paintEvent(QPaintEvent*) {
    QStyleOptionButton opt;
    initStyleOption(&opt);
    PaintCheckCaption(*this, opt, QStyle::CE_CheckBox);
}

void TMyCheckBox::changeEvent(QEvent* event) {
    QCheckBox::changeEvent(event);
    // Both events change colours that PaintCheckCaption reads: the enabled state chooses the text
    // colour, the palette supplies text and background.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        update();
}

TMyRadioButton::TMyRadioButton(QWidget* parent) : QRadioButton(parent) {
    setBackgroundRole(QPalette::Window);
}

TMyRadioButton::TMyRadioButton(const QString& caption, QWidget* parent)
    : QRadioButton(caption, parent) {
    setBackgroundRole(QPalette::Window);
}

void TMyRadioButton::SetCaption(const QString& caption) {
    if (caption != text()) {
        setText(caption);
        update();
    }
}

void TMyRadioButton::paintEvent(QPaintEvent*) {
    QStyleOptionButton opt;
    // Filled afresh at each paint, so the box shows the current checked, hover and focus state.
    initStyleOption(&opt);
    PaintCheckCaption(*this, opt, QStyle::CE_RadioButton);
}

void TMyRadioButton::changeEvent(QEvent* event) {
    QRadioButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        update();
}

TMyButton::TMyButton(QWidget* parent) : QPushButton(parent) {}

TMyButton::TMyButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void TMyButton::SetDarkSkin(int32_t value) {
    if (value == darkSkin_)
        return;
    darkSkin_ = value;
    // Enter and leave events are not tracked without a skin, and a pointer already over the button
    // sends no new enter event, so the flag is taken from the pointer's position here.
    hot_ = darkSkin_ > 0 && underMouse();
    update();
}

// The order is the priority: a disabled button is never hot, and a pressed one shows the pressed
// face although the pointer is over it.
int32_t TMyButton::FaceState() const {
    if (!isEnabled())
        return fsDisabled;
    if (isDown())
        return fsPressed;
    if (hot_)
        return fsHot;
    QStyleOptionButton opt;
    initStyleOption(&opt);
    if (opt.features & QStyleOptionButton::DefaultButton)
        return fsDefault;
    return fsNormal;
}

void TMyButton::paintEvent(QPaintEvent* event) {
    if (darkSkin_ <= 0) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QRect r = rect();
    const auto state = static_cast<TFaceState>(FaceState());
    // The gray value is the normal border of the gray theme; the dark theme does not use it.
    DrawFlatFace(painter, r, FlatFaceColors(state, darkSkin_, QColor(134, 134, 134)));
    // Done after the face is drawn, so only the caption moves when the button is pressed.
    if (state == fsPressed)
        r.translate(1, 1);
    painter.setFont(font());
    painter.setPen(isEnabled() ? QColor(Qt::black) : QColor(96, 96, 96));
    painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
}

void TMyButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    // Without a skin the style handles hovering itself; the second test avoids a repaint when
    // nothing changes.
    if (darkSkin_ > 0 && !hot_) {
        hot_ = true;
        update();
    }
}

void TMyButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    if (darkSkin_ > 0 && hot_) {
        hot_ = false;
        update();
    }
}

} // namespace orbipix
