/*
 * Builds a small modal window with the product's name and version, two clickable link labels and
 * two buttons, and hooks it to the About command. The links are plain labels: the window installs
 * itself as their event filter, and there it recolours them on hover and opens their address on a
 * click. The static URL functions give the addresses to open, so the buttons and labels need no
 * stored targets. A new window is made for each use of the command and is gone once its modal loop
 * ends.
 */
#include "app/aboutwindow.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/commandtable.h"
#include "app/mainshell.h"
#include "app/mform.h"
#include "ui/controls/mybuttons.h"
#include "viewer/viewercommand.h"
#include "viewer/viewercursors.h"

namespace orbipix {
namespace {

// The ".example" domain is reserved: no real site or mailbox answers for the product yet, and
// the links must never lead a user somewhere nobody here controls.
constexpr char kWebSite[] = "https://www.orbipix.example/";
constexpr char kHomePage[] = "https://www.orbipix.example/viewer/";
constexpr char kSupportMail[] = "support@orbipix.example";

} // namespace

QUrl TAboutWindow::WebSiteUrl() {
    return QUrl(QString::fromLatin1(kWebSite));
}
QUrl TAboutWindow::HomePageUrl() {
    return QUrl(QString::fromLatin1(kHomePage));
}
QUrl TAboutWindow::SupportMailUrl() {
    return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kSupportMail));
}

TAboutWindow::TAboutWindow(int32_t theme, QWidget* parent) : QDialog(parent), theme_(theme) {
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(QStringLiteral("About"));
    // A dialog border with only the system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::StyledPanel);
    bevel->setFrameShadow(QFrame::Raised);
    auto* name = new QLabel(QStringLiteral("Quarnlite Orbipix"), bevel);
    name->setObjectName(QStringLiteral("ProductName"));
    QFont bold = name->font();
    bold.setBold(true);
    // Scaled from the label's own font, so the title follows the application's font size: 10
    // points become 14.
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    name->setFont(bold);
    VersionLabel = new QLabel(QStringLiteral("Version %1%"), bevel);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    auto* bevelLayout = new QVBoxLayout(bevel);
    bevelLayout->addWidget(name, 0, Qt::AlignHCenter);
    bevelLayout->addWidget(VersionLabel, 0, Qt::AlignHCenter);

    // A QLabel with plain text has no click signal, so each link made here depends on the event
    // filter to react to the mouse at all.
    auto makeLink = [this](const char* objectName, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(objectName));
        QFont f = label->font();
        f.setUnderline(true);
        label->setFont(f);
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
        SetLinkColor(label, false);
        return label;
    };
    LblWebsite = makeLink("LblWebsite", WebSiteUrl().toString());
    // The label shows the bare address; the "mailto:" prefix is added only in the URL that a click
    // opens.
    LblEmail = makeLink("LblEmail", QString::fromLatin1(kSupportMail));
    auto* links = new QGridLayout;
    links->addWidget(new QLabel(QStringLiteral("Web Site:"), this), 0, 0);
    links->addWidget(LblWebsite, 0, 1);
    links->addWidget(new QLabel(QStringLiteral("Support Email:"), this), 1, 0);
    links->addWidget(LblEmail, 1, 1);

    BntHome = new TMyButton(QStringLiteral("Visit Home Page"), this);
    BntHome->setObjectName(QStringLiteral("BntHome"));
    BntClose = new TMyButton(QStringLiteral("Close"), this);
    BntClose->setObjectName(QStringLiteral("BntClose"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one
    // of them. With this off, Enter is left to keyPressEvent, which closes the window.
    BntHome->setAutoDefault(false);
    BntClose->setAutoDefault(false);
    connect(BntHome, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(TAboutWindow::HomePageUrl()); });
    connect(BntClose, &QPushButton::clicked, this, &QDialog::reject);
    // The own buttons' dark look (2) in the dark theme and the gray one (1) in the gray theme,
    // as the skin gives every window's buttons.
    if (theme_ == kThemeGray || theme_ == kThemeDark) {
        BntHome->SetDarkSkin(theme_ == kThemeDark ? 2 : 1);
        BntClose->SetDarkSkin(theme_ == kThemeDark ? 2 : 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BntHome);
    buttons->addWidget(BntClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bevel);
    layout->addLayout(links);
    layout->addLayout(buttons);
    // Ties the window to the layout's size hint: the user cannot resize it, and it follows later
    // changes of the label texts, such as the version below.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The marker is replaced as literal text, giving "Version 3.5". QString::arg would take only
    // "%1" and leave the last percent sign standing.
    VersionLabel->setText(
        VersionLabel->text().replace(QStringLiteral("%1%"), QStringLiteral("3.5")));
}

// A default-constructed palette sets no colours of its own, so the label inherits again. The hot
// state changes a copy of the current palette, in the text role only: white in the gray theme,
// blue in the others.
void TAboutWindow::SetLinkColor(QLabel* label, bool hot) {
    if (!hot) {
        // The window's text colour, whatever the theme is by then.
        label->setPalette(QPalette());
        return;
    }
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, theme_ == kThemeGray ? QColor(Qt::white) : QColor(Qt::blue));
    label->setPalette(pal);
}

// Hover events are passed on after the recolouring, while a button release on a link is consumed
// here whichever button it was.
bool TAboutWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* label = qobject_cast<QLabel*>(watched);
    if (label && (label == LblWebsite || label == LblEmail)) {
        switch (event->type()) {
        case QEvent::Enter:
            SetLinkColor(label, true);
            break;
        case QEvent::Leave:
            SetLinkColor(label, false);
            break;
        case QEvent::MouseButtonRelease:
            // Qt sends the release to the label where the button went down, even when the pointer
            // has since left it. The rectangle test, in the label's own coordinates, lets a user
            // cancel a click by dragging off the link.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
                QDesktopServices::openUrl(label == LblWebsite ? WebSiteUrl() : SupportMailUrl());
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The handler keeps a reference to the form, which must outlive the command table's use of it. The
// theme is read at each opening, so a theme changed in between is picked up; without a shell it is
// Bright.
void SetupAboutWindow(TMForm& form) {
    form.Commands().SetHandler(TViewerCommand::About, [&form] {
        const int32_t theme = form.Shell() ? form.Shell()->ThemeIndex() : kThemeBright;
        TAboutWindow window(theme, &form);
        // The size must be settled before centring, which would otherwise work from the size the
        // window had before its layout was applied.
        window.adjustSize();
        form.CenterOnMainFormMonitor(&window);
        window.exec();
        LoadCustomCursors();
    });
}

} // namespace orbipix
