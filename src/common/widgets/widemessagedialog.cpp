/*
 * Lays out message boxes by hand and runs them modally. CreateWideMessageDialog measures captions
 * and text first, sizes the form from them, then places icon, text and a centred row of buttons at
 * fixed positions. ShowWideMessageDlgEx afterwards moves the form, gives it an owner and runs it,
 * while MessageDlgWithCheckBox lengthens the text to win room for its box above the buttons. Both
 * publish the default button in one shared pointer while the dialog runs and clear it when it
 * ends.
 */
#include "common/widgets/widemessagedialog.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "common/dpiscale.h"
#include "common/widgets/longtextlabel.h"

namespace orbipix {
namespace {

// Becomes null by itself if the button is destroyed while still recorded here.
QPointer<QPushButton> gCurrentDefaultButton;

// a x b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
    // The product is formed in double, so it cannot overflow int. MulDiv(10, 7, 4) is 17.5 and
    // gives 18.
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

// Lone carriage returns break lines too, as the system's text drawing does.
QString DisplayText(const QString& text) {
    QString t = text;
    // Pairs must go first: the other order would turn one "\r\n" into two line breaks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QString StandardTitle(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return QStringLiteral("Warning");
    case mtError:
        return QStringLiteral("Error");
    case mtInformation:
        return QStringLiteral("Information");
    case mtConfirmation:
        return QStringLiteral("Confirm");
    default:
        return TTntApplication::Title();
    }
}

// mbRetry is returned even when the set lacks it; the builder then finds no matching button and
// marks none as default.
TMsgDlgBtn StandardDefault(TMsgDlgButtons buttons) {
    return HasButton(buttons, mbOK) ? mbOK : HasButton(buttons, mbYes) ? mbYes : mbRetry;
}

// Extra room below the buttons by screen DPI.
int DpiExtra(int dpi) {
    // Tested from the highest DPI down, so the first match wins: 200 gives 2. The extra does not
    // grow steadily with DPI (168 gives 4, 192 gives 2), so the order of the tests matters.
    if (dpi >= 336)
        return 5;
    if (dpi >= 288)
        return 3;
    if (dpi >= 264)
        return 4;
    if (dpi >= 216)
        return 3;
    if (dpi >= 192)
        return 2;
    if (dpi >= 168)
        return 4;
    if (dpi >= 144)
        return 3;
    if (dpi >= 120)
        return 1;
    return 0;
}

} // namespace

TTntMessageForm::TTntMessageForm(QWidget* owner) : TMessageFormBase(owner) {}

void TTntMessageForm::showEvent(QShowEvent* event) {
    // Buttons never touch the bottom edge, whatever the font did to the layout.
    if (!grown_) {
        // Set on the first show, so that showing the form again does not adjust the height a
        // second time.
        grown_ = true;
        int lowest = 0;
        // QRect::bottom() is the last row inside the button; adding 1 gives the first row below
        // it.
        for (const QPushButton* b : findChildren<QPushButton*>())
            if (!b->isHidden())
                lowest = std::max(lowest, b->geometry().bottom() + 1);
        // The form only ever grows here, and without a visible button lowest stays 0 and the
        // height is left alone.
        const int needed = lowest + ScaleByDPI(15) + DpiExtra(ScreenDPI());
        if (lowest > 0 && needed > height())
            setFixedHeight(needed);
    }
    // Runs last because it may lock the current size, which must already include the added height.
    TTntForm::showEvent(event);
}

TTntMessageForm* CreateWideMessageDialog(const QString& msg, TMsgDlgType type,
                                         TMsgDlgButtons buttons) {
    return CreateWideMessageDialog(msg, type, buttons, StandardDefault(buttons));
}

TTntMessageForm* CreateWideMessageDialog(const QString& msg, TMsgDlgType type,
                                         TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) {
    auto* form = new TTntMessageForm();
    // Set before measuring, since the dialog units below come from this font.
    form->setFont(QApplication::font("QMessageBox"));
    const QFontMetrics metrics(form->font());
    form->text_ = msg;

    // Dialog units of the font.
    const int charWidth = (metrics.horizontalAdvance(QStringLiteral(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                               26 +
                           1) /
                          2;
    // The character width above is the rounded average over 52 letters: an advance of 364 gives
    // 364 / 26 = 14, then (14 + 1) / 2 = 7.
    const int charHeight = metrics.height();
    // Horizontal units are quarters of the character width, vertical ones eighths of its height. A
    // character of 7 by 16 gives margins of 14 and 16, spacings of 18 and 20, a button gap of 7
    // and a button width of at least 88.
    const int hMargin = MulDiv(8, charWidth, 4);
    const int vMargin = MulDiv(8, charHeight, 8);
    const int hSpacing = MulDiv(10, charWidth, 4);
    const int vSpacing = MulDiv(10, charHeight, 8);
    const int buttonSpacing = MulDiv(4, charWidth, 4);
    int buttonWidth = MulDiv(50, charWidth, 4);
    const int buttonHeight = ScaleByDPI(25);
    int n = 0;
    // First pass over the buttons: they share the width of the widest caption, so all must be
    // measured before the row and the form can be sized.
    for (const auto& row : MessageButtonOrder()) {
        if (!HasButton(buttons, row.Button))
            continue;
        ++n;
        // The ampersand marks the shortcut letter and takes no room of its own.
        const QString caption = QString::fromUtf8(row.Caption).remove(QLatin1Char('&'));
        buttonWidth = std::max(buttonWidth, metrics.horizontalAdvance(caption) + ScaleByDPI(16));
    }
    // Three buttons of 88 with gaps of 7 take 278. Without the test for 0, an empty set would give
    // a negative width.
    const int rowWidth = n == 0 ? 0 : n * buttonWidth + (n - 1) * buttonSpacing;

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    QRect textRect = metrics.boundingRect(QRect(0, 0, std::max(1, screenRect.width() / 2), 0),
                                          Qt::TextWordWrap | Qt::TextExpandTabs, DisplayText(msg));
    bool longText = false;
    // The text was wrapped at half the screen, which on a wide monitor can exceed this limit. It
    // is then wrapped again at the limit, and the larger of both heights is kept.
    if (textRect.width() > ScaleByDPI(770)) {
        longText = true;
        form->text_ = UnifyLineBreaks(msg);
        const int height = WrappedTextHeight(form->text_, form->font(), ScaleByDPI(770));
        textRect = QRect(0, 0, ScaleByDPI(770), std::max(height, textRect.height()));
    }
    const int textWidth = textRect.width();
    const int textHeight = textRect.height();

    const bool withIcon = type != mtCustom;
    const int c = ScaleByDPI(32);
    if (withIcon) {
        auto* image = new QLabel(form);
        image->setObjectName(QStringLiteral("Image"));
        image->setPixmap(
            form->style()->standardIcon(MessageIconOf(type), nullptr, form).pixmap(c, c));
        image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The label reaches to 5 pixels before the text; the clamp keeps a tiny font from making
        // it smaller than the icon.
        image->setGeometry(hMargin, vMargin, c + std::max(0, hSpacing - 5),
                           c + std::max(0, vSpacing - 5));
    }
    const int iconTextWidth = withIcon ? textWidth + hSpacing + c : textWidth;
    const int iconTextHeight = withIcon ? std::max(textHeight, c) : textHeight;

    // The wider of text block and button row decides. Text of 200 with a 32 pixel icon and spacing
    // 18 makes 250, the row of 278 wins, and margins of 14 give 306.
    const int clientWidth = std::max(iconTextWidth, rowWidth) + 2 * hMargin;
    const int clientHeight = iconTextHeight + buttonHeight + vSpacing + 2 * vMargin;
    form->setFixedSize(clientWidth, clientHeight);
    form->move(screenRect.left() + (screenRect.width() - clientWidth) / 2,
               screenRect.top() + (screenRect.height() - clientHeight) / 2);
    form->setWindowTitle(StandardTitle(type));

    // The difference is the icon column, or 0 without an icon. Text lower than the icon is centred
    // against it, less 2 pixels: heights 16 and 32 put it 6 below the margin.
    const int labelLeft = hMargin + iconTextWidth - textWidth;
    const int labelTop =
        withIcon && c > textHeight ? vMargin + std::max(0, (c - textHeight) / 2 - 2) : vMargin;
    if (longText) {
        auto* label = new TTntLongTextLabel(form->text_, form);
        // Both kinds of label carry this name, by which MessageDlgWithCheckBox finds the text.
        label->setObjectName(QStringLiteral("Message"));
        label->setGeometry(labelLeft, labelTop, textWidth, textHeight);
    } else {
        auto* label = new QLabel(DisplayText(msg), form);
        label->setObjectName(QStringLiteral("Message"));
        // Keeps a message that looks like HTML from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setGeometry(labelLeft, labelTop, textWidth, textHeight);
    }

    const TMsgDlgBtn cancel = HasButton(buttons, mbCancel) ? mbCancel
                              : HasButton(buttons, mbNo)   ? mbNo
                                                           : mbOK;
    int x = (clientWidth - rowWidth) / 2;
    const int top = vMargin + iconTextHeight + vSpacing;
    // Second pass in the same order as the first, so the row fills exactly the width computed for
    // it.
    for (const auto& row : MessageButtonOrder()) {
        if (!HasButton(buttons, row.Button))
            continue;
        auto* button = new QPushButton(QString::fromUtf8(row.Caption), form);
        button->setObjectName(QString::fromLatin1(row.Name));
        // Push buttons in a QDialog are auto-default otherwise, and the focused one would take
        // over the Enter key from the chosen default.
        button->setAutoDefault(false);
        button->setGeometry(x, top, buttonWidth, buttonHeight);
        // A button whose result is mrNone gets no connection here, so its click does not close the
        // dialog through this code.
        const int result = row.Result;
        if (result != mrNone)
            QObject::connect(button, &QPushButton::clicked, form,
                             [form, result] { form->done(result); });
        if (row.Button == defaultButton) {
            button->setDefault(true);
            button->setFocus();
            form->defaultButton_ = button;
        }
        if (row.Button == cancel)
            form->cancelButton_ = button;
        x += buttonWidth + buttonSpacing;
    }
    return form;
}

QPushButton* CurrentMessageDefaultButton() {
    return gCurrentDefaultButton.data();
}

int ShowWideMessageDlgEx(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                         int helpContext, int x, int y, const QString& helpFileName,
                         TMsgDlgBtn defaultButton, QWidget* owner, int monitorIndex, bool topMost,
                         QWidget* centerWindow) {
    std::unique_ptr<TTntMessageForm> form(
        CreateWideMessageDialog(msg, type, buttons, defaultButton));
    form->setProperty("helpContext", helpContext);
    form->setProperty("helpFile", helpFileName);
    // A negative coordinate keeps the centred value of that axis: x 100 with y -1 moves the form
    // sideways only.
    if (x >= 0 || y >= 0)
        form->move(x >= 0 ? x : form->x(), y >= 0 ? y : form->y());
    if (owner) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        const int centerMonitor = MonitorIndexOf(centerWindow);
        // The index is checked against the list before it is used below. If any test fails,
        // monitorIndex is tried, and failing that the form stays where it is.
        if (centerWindow && centerWindow->isVisible() && centerWindow->width() > ScaleByDPI(200) &&
            centerWindow->height() > ScaleByDPI(200) && centerMonitor >= 0 &&
            centerMonitor < screens.size()) {
            const QRect r = centerWindow->window()->frameGeometry();
            const QPoint centred(r.left() + (r.width() - form->width()) / 2,
                                 r.top() + (r.height() - form->height()) / 2);
            form->move(
                KeptInWorkArea(centred, form->size(), screens[centerMonitor]->availableGeometry()));
        } else if (monitorIndex >= 0 && monitorIndex < screens.size()) {
            const QRect r = screens[monitorIndex]->geometry();
            form->move(r.left() + (r.width() - form->width()) / 2,
                       r.top() + (r.height() - form->height()) / 2);
        }
        // setParent moves the widget, so the position is saved and restored around it. Passing the
        // flags keeps the form a window instead of embedding it in the owner.
        const QPoint place = form->pos();
        form->setParent(owner, form->windowFlags());
        form->move(place);
        if (topMost)
            form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    // Must be set before exec, whose event loop is where CurrentMessageDefaultButton can find it.
    gCurrentDefaultButton = form->DefaultButton();
    const int result = form->exec();
    gCurrentDefaultButton = nullptr;
    return result;
}

int ShowWideMessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                       int helpContext, TMsgDlgBtn defaultButton, QWidget* owner, int monitorIndex,
                       bool topMost, QWidget* centerWindow) {
    return ShowWideMessageDlgEx(msg, type, buttons, helpContext, -1, -1, QString(), defaultButton,
                                owner, monitorIndex, topMost, centerWindow);
}

int MessageDlgWithCheckBox(const QString& msg, const QString& checkCaption, bool& checked,
                           TMsgDlgType type, TMsgDlgButtons buttons, QWidget* owner,
                           bool centerCheckBox) {
    try {
        // DisplayText turns the trailing returns into line breaks, so the measured text grows and
        // leaves space for the check box.
        const QString text =
            msg + (centerCheckBox ? QStringLiteral("\r\r\r") : QStringLiteral("\r\r"));
        std::unique_ptr<TTntMessageForm> form(CreateWideMessageDialog(text, type, buttons));
        if (centerCheckBox)
            if (QWidget* label = form->findChild<QWidget*>(QStringLiteral("Message")))
                label->move(label->x(), label->y() + ScaleByDPI(7));
        form->setWindowTitle(QStringLiteral("Quarnlite"));
        auto* box = new QCheckBox(checkCaption, form.get());
        box->setObjectName(QStringLiteral("CheckBox"));
        box->setChecked(checked);
        const int width = box->fontMetrics().horizontalAdvance(checkCaption) + ScaleByDPI(30);
        const int height = ScaleByDPI(20);
        // Used only when the form has no button; otherwise the topmost button counts. With that
        // button at 68, a box height of 20 and a gap of 8, the box goes to 40.
        int top = form->height() - ScaleByDPI(70);
        bool anyButton = false;
        for (const QPushButton* b : form->findChildren<QPushButton*>()) {
            top = anyButton ? std::min(top, b->y()) : b->y();
            anyButton = true;
        }
        if (anyButton)
            top -= height + ScaleByDPI(8);
        if (centerCheckBox)
            top -= ScaleByDPI(7);
        box->setGeometry(centerCheckBox ? (form->width() - width) / 2 : ScaleByDPI(55), top, width,
                         height);
        if (owner) {
            const QPoint place = form->pos();
            form->setParent(owner, form->windowFlags());
            form->move(place);
        }
        gCurrentDefaultButton = form->DefaultButton();
        const int result = form->exec();
        gCurrentDefaultButton = nullptr;
        // Read while the form still owns the box, and written whichever button closed the dialog.
        checked = box->isChecked();
        return result;
    } catch (...) {
        // An exception from exec would skip the reset above, so it is repeated here.
        gCurrentDefaultButton = nullptr;
        return 0;
    }
}

} // namespace orbipix
