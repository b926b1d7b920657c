/*
 * Builds a message box from a set of buttons, shows it modally and returns the result of the
 * button clicked. MessageDlg runs the hook first, then CreateMyMessageForm measures the message,
 * lays out the buttons, wraps an overlong text, fixes the size and places the box, in that order
 * because each step uses sizes from the one before. The table kButtonOrder drives the button row,
 * the object names, the results and the text copied to the clipboard.
 */
#include "common/widgets/messager.h"

#include <algorithm>
#include <atomic>

#include <QApplication>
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

// Shared by all boxes and read while one is being built, so a change does not affect a box already
// open.
std::atomic<int32_t> gButtonWidth{75};

// Row order is screen order. Name becomes the button's object name, by which ClipboardText finds
// it again, so names must stay unique.
constexpr std::array<TMessageButtonInfo, 11> kButtonOrder = {{
    {mbYes, "Yes", "&Yes", mrYes},
    {mbNo, "No", "&No", mrNo},
    {mbYesToAll, "YesToAll", "Yes to &All", mrYesToAll},
    {mbNoToAll, "NoToAll", "N&o to All", mrNoToAll},
    {mbOK, "OK", "OK", mrOk},
    {mbCancel, "Cancel", "Cancel", mrCancel},
    {mbAbort, "Abort", "&Abort", mrAbort},
    {mbRetry, "Retry", "&Retry", mrRetry},
    {mbIgnore, "Ignore", "&Ignore", mrIgnore},
    {mbAll, "All", "&All", mrAll},
    {mbHelp, "Help", "&Help", mrNone},
}};

bool Has(TMsgDlgButtons set, TMsgDlgBtn b) {
    return HasButton(set, b);
}

QFont MenuFont() {
    return QApplication::font("QMenu");
}

} // namespace

const std::array<TMessageButtonInfo, 11>& MessageButtonOrder() {
    return kButtonOrder;
}

QString UnifyLineBreaks(const QString& text) {
    // The marker stands in for breaks already handled, so the pass for a lone "\r" cannot touch
    // them. "\r\n" goes first: in "\r\n\r\n" a first search for "\n\r" would match across the two
    // breaks.
    QString marker(QChar(0xFFFF));
    QString t = text;
    t.replace(QStringLiteral("\r\n"), marker);
    t.replace(QStringLiteral("\n\r"), marker);
    t.replace(QLatin1Char('\r'), marker);
    t.replace(marker, QStringLiteral("\r\n"));
    return t;
}

void SetMessageButtonWidth(int32_t width) {
    gButtonWidth = width;
}

int32_t MessageButtonWidth() {
    return gButtonWidth;
}

TMessageFormBase::TMessageFormBase(QWidget* owner) : TTntForm(owner) {
    SetBorderStyle(bsDialog);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

QString TMessageFormBase::ClipboardText() const {
    const QString divider = QString(27, QLatin1Char('-')) + QStringLiteral("\r\n");
    QString buttons;
    // Buttons the box lacks are not found and are skipped; a box with Yes and No adds "Yes   No
    // ", without the ampersands.
    for (const auto& row : kButtonOrder)
        if (auto* b = findChild<QPushButton*>(QString::fromLatin1(row.Name)))
            buttons += b->text().remove(QLatin1Char('&')) + QStringLiteral("   ");
    return divider + windowTitle() + QStringLiteral("\r\n") + divider + text_ +
           QStringLiteral("\r\n") + divider + buttons + QStringLiteral("\r\n") + divider;
}

void TMessageFormBase::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(ClipboardText());
        return;
    }
    // Esc ends here even without a cancel button, so the base class does not get to act on it.
    // Clicking the button makes Esc give the same result as the mouse.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (cancelButton_)
            cancelButton_->click();
        return;
    }
    TTntForm::keyPressEvent(event);
}

QStyle::StandardPixmap MessageIconOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return QStyle::SP_MessageBoxWarning;
    case mtError:
        return QStyle::SP_MessageBoxCritical;
    case mtInformation:
        return QStyle::SP_MessageBoxInformation;
    // Confirmation and custom types both land here; CreateMyMessageForm does not ask for an icon
    // when the type is mtCustom.
    default:
        return QStyle::SP_MessageBoxQuestion;
    }
}

int MonitorIndexOf(const QWidget* window) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!window || screens.isEmpty())
        return -1;
    if (screens.size() < 2)
        return 0;
    // indexOf gives -1 for a screen missing from the list, so callers must check the index before
    // using it.
    return static_cast<int>(screens.indexOf(window->window()->screen()));
}

QPoint KeptInWorkArea(QPoint topLeft, const QSize& size, const QRect& work) {
    const int margin = ScaleByDPI(10);
    int left = std::max(topLeft.x(), work.left() + margin);
    int top = std::max(topLeft.y(), work.top() + margin);
    // right() is inclusive, hence the + 1. With a work area from 0 to 1919, a margin of 10 and a
    // width of 400, a left of 1700 becomes 1510. These limits come last, so a box too large for
    // the area keeps its right and bottom margins and overruns at the left and top.
    left = std::min(left, work.right() + 1 - margin - size.width());
    top = std::min(top, work.bottom() + 1 - margin - size.height());
    return QPoint(left, top);
}

TMyMessageForm::TMyMessageForm(QWidget* owner) : TMessageFormBase(owner) {}

TMyMessager::TMyMessager(QObject* parent) : QObject(parent), Font(MenuFont()) {}

std::unique_ptr<TMyMessageForm>
TMyMessager::CreateMyMessageForm(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                                 QWidget* owner, QWidget* centerWindow) {
    auto form = std::make_unique<TMyMessageForm>(owner);
    form->setFont(MenuFont());
    form->text_ = msg;
    form->setWindowTitle(Caption.isEmpty() ? QStringLiteral("Quarnlite") : Caption);

    int c = ScaleByDPI(32);
    const int w = ScaleByDPI(MessageButtonWidth());
    const int h = ScaleByDPI(25);
    const int g = ScaleByDPI(15);
    int n = 0;
    for (const auto& row : kButtonOrder)
        n += Has(buttons, row.Button) ? 1 : 0;
    // Three buttons at 96 DPI and the initial width of 75 take 225 + 30 = 255.
    const int rowWidth = n == 0 ? 0 : w * n + g * (n - 1);

    auto* image = new QLabel(form.get());
    image->setObjectName(QStringLiteral("Image"));
    // A custom box leaves the image empty, but the message still starts to the right of its space.
    if (type != mtCustom) {
        const QIcon icon = form->style()->standardIcon(MessageIconOf(type), nullptr, form.get());
        image->setPixmap(icon.pixmap(c, c));
    }
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image->setGeometry(ScaleByDPI(10), ScaleByDPI(10), c + ScaleByDPI(12), c + ScaleByDPI(12));

    auto* label = new QLabel(form.get());
    label->setObjectName(QStringLiteral("Message"));
    // Plain text shows markup characters in a message literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(MenuFont());
    // A lone carriage return breaks the line as the long-text label does; the label alone
    // would run the lines together.
    label->setText(UnifyLineBreaks(msg));
    label->adjustSize();
    label->move(c + ScaleByDPI(10) + ScaleByDPI(12) + ScaleByDPI(5), ScaleByDPI(15));

    int clientHeight = ScaleByDPI(25) + ScaleByDPI(50) + label->height();
    // The wider of button row and message decides. At 96 DPI the message starts at 59, so one 300
    // wide ends at 359 and, with a row of 255, makes the box 439 wide.
    int clientWidth = std::max(rowWidth, label->geometry().right() + 1) + ScaleByDPI(80);

    // Default: OK, else Yes, else Retry. Esc: Cancel, else No, else OK.
    TMsgDlgBtn defaultButton = Has(buttons, mbOK)      ? mbOK
                               : Has(buttons, mbYes)   ? mbYes
                               : Has(buttons, mbRetry) ? mbRetry
                                                       : mbHelp;
    TMsgDlgBtn cancelButton = Has(buttons, mbCancel) ? mbCancel
                              : Has(buttons, mbNo)   ? mbNo
                              : Has(buttons, mbOK)   ? mbOK
                                                     : mbHelp;
    // mbHelp above is a mere filler, yet also a real button. These flags keep a box with Help
    // alone from making it the default or Esc button.
    bool hasDefault = Has(buttons, mbOK) || Has(buttons, mbYes) || Has(buttons, mbRetry);
    bool hasCancel = Has(buttons, mbCancel) || Has(buttons, mbNo) || Has(buttons, mbOK);
    // No takes precedence over Cancel: with Yes, No and Cancel, the default moves from Yes and Esc
    // from Cancel, both to No.
    if (NegativeDefault && (Has(buttons, mbNo) || Has(buttons, mbCancel))) {
        defaultButton = cancelButton = Has(buttons, mbNo) ? mbNo : mbCancel;
        hasDefault = hasCancel = true;
    }

    int x = (clientWidth - rowWidth) / 2;
    TMyMessageForm* f = form.get();
    for (const auto& row : kButtonOrder) {
        if (!Has(buttons, row.Button))
            continue;
        auto* button = new QPushButton(QString::fromUtf8(row.Caption), f);
        button->setObjectName(QString::fromLatin1(row.Name));
        button->setFont(Font);
        // Dialog buttons are auto-default unless told otherwise, and the focused one would then
        // take over Enter from the chosen default.
        button->setAutoDefault(false);
        button->setGeometry(x, clientHeight - h - ScaleByDPI(15), w, h);
        const int result = row.Result;
        // Help has no result and does not close the box (there is no help file to show).
        if (result != mrNone)
            QObject::connect(button, &QPushButton::clicked, f, [f, result] { f->done(result); });
        if (hasDefault && row.Button == defaultButton) {
            button->setDefault(true);
            button->setFocus();
            f->defaultButton_ = button;
        }
        if (hasCancel && row.Button == cancelButton)
            f->cancelButton_ = button;
        x += w + g;
    }

    // Very long texts wrap into a box at most s(800) wide.
    const int maxWidth = ScaleByDPI(800);
    // At 96 DPI a message 861 wide asks for a box of 1000, so e is 200. The text is measured at
    // 661 but painted 800 - 59 - 20 = 721 wide, so it needs no more height than measured. The box
    // grows by d, the extra height of the wrapped text.
    if (clientWidth > maxWidth) {
        const int e = clientWidth - maxWidth;
        const QString unified = UnifyLineBreaks(msg);
        const int t = WrappedTextHeight(unified, label->font(),
                                        std::max(ScaleByDPI(100), label->width() - e));
        const int d = std::max(t - label->height(), 0);
        clientHeight += d;
        clientWidth -= e;
        const QRect bounds(label->x(), label->y(),
                           std::max(ScaleByDPI(100), clientWidth - label->x() - ScaleByDPI(20)),
                           std::max(t, label->height()) + ScaleByDPI(20));
        label->hide();
        auto* longLabel = new TTntLongTextLabel(unified, f);
        longLabel->setObjectName(QStringLiteral("LongMessage"));
        longLabel->setFont(label->font());
        longLabel->setGeometry(bounds);
        // Disabled, the label takes no input and paints in the disabled text colour; lower() puts
        // it behind its siblings, so it cannot cover a button.
        longLabel->setEnabled(false);
        longLabel->lower();
        // The buttons were placed for the wider, lower box; half the lost width and all the added
        // height keep them centred at the bottom.
        for (QPushButton* b : f->findChildren<QPushButton*>())
            b->move(b->x() - e / 2, b->y() + d);
    }
    f->setFixedSize(clientWidth, clientHeight);

    const QList<QScreen*> screens = QGuiApplication::screens();
    // Without an owner this is -1, which leads to the primary screen below.
    const int m = MonitorIndexOf(owner);
    const bool centerVisible = centerWindow && centerWindow->isVisible();
    // centerWindow counts only together with an owner, and when visible it is preferred, even if
    // the owner is hidden.
    if (PlaceOverOwner && owner && (owner->isVisible() || centerVisible)) {
        const QRect r = (centerVisible ? centerWindow : owner)->window()->frameGeometry();
        QPoint topLeft(r.left() + (r.width() - clientWidth) / 2,
                       r.top() + (r.height() - clientHeight) / 2);
        // The limits come from the owner's monitor, also when the box is centred over
        // centerWindow.
        if (m >= 0 && m < screens.size())
            topLeft = KeptInWorkArea(topLeft, QSize(clientWidth, clientHeight),
                                     screens[m]->availableGeometry());
        f->move(topLeft);
    } else if (m >= 0 && m < screens.size()) {
        // The full screen bounds are used here, not the work area.
        const QRect r = screens[m]->geometry();
        f->move(r.left() + (r.width() - clientWidth) / 2,
                r.top() + (r.height() - clientHeight) / 2);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        f->move(r.left() + (r.width() - clientWidth) / 2,
                r.top() + (r.height() - clientHeight) / 2);
    }
    return form;
}

int TMyMessager::MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                            int helpContext, QWidget* owner, QWidget* centerWindow) {
    // Cleared before the hook runs, which thus sees null. The hook comes before the build, so its
    // changes to Caption, Font, NegativeDefault or PlaceOverOwner take effect in this very box.
    DefaultButton = nullptr;
    if (OnBeforeMessageDlg) {
        try {
            OnBeforeMessageDlg(this);
        } catch (...) {
            // The hook only tunes the box; it is shown all the same.
        }
    }
    std::unique_ptr<TMyMessageForm> form =
        CreateMyMessageForm(msg, type, buttons, owner, centerWindow);
    form->setProperty("helpContext", helpContext);
    // Set before exec(), which returns only when the box closes, so code run by its event loop can
    // reach the button.
    DefaultButton = form->DefaultButton();
    const int result = form->exec();
    // The form and its buttons are destroyed on return, so the pointer must be dropped first.
    DefaultButton = nullptr;
    return result;
}

} // namespace orbipix
