// Themes (Bright, Dark, Gray), the toolbar's icon set and the program's hint window.
#include <algorithm>
#include <cmath>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolBar>
#include <QTreeWidget>

#include "app/archivepanelsetup.h"
#include "app/mainshell.h"
#include "app/mform.h"
#include "common/programsettings.h"
#include "imaging/view/imagoview.h"
#include "ui/controls/buttonicons.h"
#include "ui/controls/scaledcontrols.h"
#include "ui/controls/skin.h"
#include "ui/thumbgrid/imagomview.h"
#include "viewer/archivepanel/archivepanel.h"
#include "viewer/imageviewer.h"
#include "viewer/infopanel.h"

namespace orbipix {
namespace {

// Colours as the settings write them: $BBGGRR.
QColor Bgr(uint32_t value) {
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

} // namespace

int32_t NormalizedTheme(int32_t dark1Skin) {
    return dark1Skin >= kThemeBright && dark1Skin <= kThemeGray ? dark1Skin : kThemeBright;
}

TThemeColors ThemeColorsFor(int32_t theme) {
    TThemeColors c;
    switch (NormalizedTheme(theme)) {
    case kThemeDark:
        c.Window = Bgr(0x3C3C3C);
        c.Text = Bgr(0xE6E6E6);
        c.Panel = Bgr(0x303030);
        c.Shade = Bgr(0x505050);
        c.List = Qt::black;
        c.ListText = Bgr(0xDCDCDC);
        break;
    case kThemeGray:
        c.Window = Bgr(0xDDDCDB);
        c.Text = Qt::black;
        c.Panel = Bgr(0xDDDCDB);
        c.Shade = Bgr(0xC0C0C0);
        c.List = Bgr(0x484848);
        c.ListText = Bgr(0xF8F8F8);
        break;
    default:
        c.Window = Bgr(0xF5F4F3);
        c.Text = Bgr(0x181818);
        c.Panel = Bgr(0xF5F4F3);
        c.Shade = Bgr(0xF5F4F3);
        c.List = Bgr(0xFBFAF9);
        c.ListText = Qt::black;
        break;
    }
    return c;
}

int32_t ToolbarIconSize(int32_t dpiLevel) {
    static const int32_t sizes[] = {20, 25, 30, 40, 50, 60};
    return sizes[std::clamp(dpiLevel, 0, 5)];
}

QIcon ThemeIcon(const QString& name, int32_t size, const QColor& colour) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    const QString file = SymbolicIconFile(name, size);
    QImage source;
    if (!file.isEmpty() && source.load(file)) {
        // Symbolic pictures are one grey with alpha: they are drawn in the theme's text colour.
        QImage tinted = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                            .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter tint(&tinted);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), colour);
        tint.end();
        QPainter painter(&pixmap);
        painter.drawImage((size - tinted.width()) / 2, (size - tinted.height()) / 2, tinted);
    }
    QIcon icon(pixmap);
    // Disabled buttons show the same picture faded.
    QPixmap faded(pixmap.size());
    faded.fill(Qt::transparent);
    {
        QPainter painter(&faded);
        painter.setOpacity(0.35);
        painter.drawPixmap(0, 0, pixmap);
    }
    icon.addPixmap(faded, QIcon::Disabled);
    return icon;
}

QRect PlaceHintRect(QRect hint, const QRect& desktop) {
    hint.setBottom(hint.bottom() + 4);
    const int w = hint.width(), h = hint.height();
    if (desktop.height() + 5 < h + hint.top())
        hint.moveTop(desktop.height() - h - 32);
    if (desktop.width() - 5 < w + hint.left())
        hint.moveLeft(desktop.width() - w - 5);
    if (hint.left() < desktop.left())
        hint.moveLeft(desktop.left());
    return hint;
}

TXPHintWindow::TXPHintWindow(QWidget* parent)
    : QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("XPHintWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setContentsMargins(3, 2, 3, 2);
    setAutoFillBackground(true);
}

void TXPHintWindow::ActivateHint(QRect rect, const QString& text) {
    activating_ = true;
    struct TClear {
        bool& flag;
        ~TClear() { flag = false; }
    } clear{activating_};
    if (this->text() != text)
        setText(text);
    adjustSize();
    rect.setSize(size());
    const QScreen* screen = QApplication::screenAt(rect.topLeft());
    if (!screen)
        screen = QApplication::primaryScreen();
    const QRect placed = PlaceHintRect(rect, screen ? screen->geometry() : QRect(0, 0, 1024, 768));
    setGeometry(placed);
    show();
    raise();
    update();
}

void TXPHintWindow::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    // A flat etched edge instead of the usual frame.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

TSkin SkinOfTheme(int32_t theme) {
    TSkin skin;
    const int32_t index = NormalizedTheme(theme);
    if (index == kThemeBright)
        return skin;
    const TThemeColors c = ThemeColorsFor(index);
    skin.Kind = index == kThemeDark ? csDark : csGray;
    skin.Text = c.Text;
    skin.Window = c.Window;
    skin.Shade = c.Shade;
    skin.Panel = c.Panel;
    skin.List = c.List;
    skin.ListText = c.ListText;
    skin.Edit = index == kThemeDark ? Bgr(0x262626) : QColor(Qt::white);
    skin.ViewBackground = index == kThemeDark ? Bgr(0x484848) : Bgr(0xDDDCDB);
    return skin;
}

namespace {

// The system's colours as the program found them before any theme of ours: taken again whenever
// no theme is on, so that colours the desktop changed meanwhile are kept.
QPalette& BrightApplicationPalette() {
    static QPalette bright = QApplication::palette();
    return bright;
}

} // namespace

void TMainShell::ApplyThemeColors(int32_t theme) {
    themeIndex_ = NormalizedTheme(theme);
    const TThemeColors c = ThemeColorsFor(themeIndex_);
    // Every window follows: the application's palette for the standard controls, the skin walk
    // for the rest, now for the open windows and for each later one when it shows.
    if (!CurrentSkin().On())
        BrightApplicationPalette() = QApplication::palette();
    const QPalette& bright = BrightApplicationPalette();
    const TSkin skin = SkinOfTheme(themeIndex_);
    SetCurrentSkin(skin);
    skinSet_ = skin.On() || skinSet_;
    QApplication::setPalette(SkinPalette(skin, bright));
    InstallSkinHook();
    // The main window colours itself below.
    form_.setProperty(kSelfThemedProperty, true);
    QPalette pal = bright;
    pal.setColor(QPalette::Window, c.Window);
    pal.setColor(QPalette::Button, c.Window);
    pal.setColor(QPalette::WindowText, c.Text);
    pal.setColor(QPalette::ButtonText, c.Text);
    pal.setColor(QPalette::Text, themeIndex_ == kThemeDark ? c.Text : QColor(Qt::black));
    pal.setColor(QPalette::Base, themeIndex_ == kThemeDark ? c.Panel : QColor(Qt::white));
    pal.setColor(QPalette::Disabled, QPalette::WindowText,
                 c.Text.darker(themeIndex_ == kThemeDark ? 160 : 60));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText,
                 pal.color(QPalette::Disabled, QPalette::WindowText));
    pal.setColor(QPalette::Disabled, QPalette::Text,
                 pal.color(QPalette::Disabled, QPalette::WindowText));
    // No embossed shadow under disabled texts: on the dark window it blurs them.
    pal.setColor(QPalette::Disabled, QPalette::Light, c.Window);
    pal.setColor(QPalette::ToolTipBase,
                 themeIndex_ == kThemeDark ? c.Panel : QColor(0xFF, 0xFF, 0xE1));
    pal.setColor(QPalette::ToolTipText, c.Text);
    pal.setColor(QPalette::Highlight,
                 themeIndex_ == kThemeDark ? QColor(0x60, 0x60, 0x60) : QColor(0x33, 0x99, 0xFF));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    for (QWidget* w : {static_cast<QWidget*>(menuBar_), static_cast<QWidget*>(toolbar_),
                       static_cast<QWidget*>(form_.statusBar())})
        if (w) {
            w->setPalette(pal);
            w->setAutoFillBackground(true);
        }
    // Menus are windows of their own: each takes the colours itself.
    for (QMenu* m : menus_)
        m->setPalette(pal);
    if (hint_) {
        QPalette hintPal = pal;
        hintPal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
        hintPal.setColor(QPalette::WindowText, c.Text);
        hint_->setPalette(hintPal);
    }
    LoadToolbarIcons(form_.DPILevel);
    ApplyArchivePanelTheme(form_, themeIndex_);
    ApplySkinScrollBars();
    ApplySkinToAllWindows();
}

void TMainShell::ApplySkinScrollBars() {
    // The dark theme's painted bars on the main window's lists and the picture.
    QList<QAbstractScrollArea*> areas;
    if (auto* panel = form_.findChild<TArchivePanel*>())
        areas = {static_cast<QAbstractScrollArea*>(panel->Tree()),
                 static_cast<QAbstractScrollArea*>(panel->List()),
                 static_cast<QAbstractScrollArea*>(panel->Grid())};
    if (viewer_)
        areas.append(viewer_->Imago());
    for (QAbstractScrollArea* area : areas) {
        if (CurrentSkin().Dark())
            AttachSkinScrollBars({area}, [](QWidget* control) {
                // A used bar gives its list the keys, as a click on the list would.
                if (control && control->focusPolicy() != Qt::NoFocus && !control->hasFocus() &&
                    control->isVisible() && QApplication::activeWindow() == control->window())
                    control->setFocus();
            });
        else
            DetachSkinScrollBars({area});
    }
}

void TMainShell::LoadToolbarIcons(int32_t dpiLevel) {
    // The level's picture size is in screen pixels; Qt scales the window by its device pixel
    // ratio already, so the toolbar asks for the size in the window's own pixels.
    const int32_t pixels = ToolbarIconSize(dpiLevel);
    const qreal ratio = std::max<qreal>(1.0, form_.devicePixelRatioF());
    iconSize_ = std::max(1, int32_t(std::lround(pixels / ratio)));
    if (!toolbar_)
        return;
    toolbar_->setIconSize(QSize(iconSize_, iconSize_));
    // From level 1 on the buttons get the level's scaled margins (once: a scaled button keeps
    // its margins on the next theme change).
    if (form_.DPILevel >= 1)
        ScaleToolbarItemMargins(toolbar_, MainToolbarMarginStyle(form_.DPILevel));
    const QColor colour = ThemeColorsFor(themeIndex_).Text;
    for (const TButton& b : buttons_)
        if (b.Action)
            b.Action->setIcon(ThemeIcon(b.Icon, pixels, colour));
}

void TMainShell::SwitchTheme(int32_t theme) {
    try {
        TProgramSettings* s = form_.Settings();
        if (theme == s->Dark1Skin())
            return;
        s->SetDark1Skin(theme);
        ApplyThemeColors(theme);
        // The viewer's panels and the Image Properties window colour themselves.
        if (viewer_)
            viewer_->ApplyTheme(NormalizedTheme(theme) != kThemeBright);
    } catch (...) {
        // The windows keep the colours they had; the next switch applies the theme again.
    }
}

void TMainShell::RestoreBrightSkin() {
    if (!skinSet_)
        return;
    SetCurrentSkin(TSkin());
    QApplication::setPalette(BrightApplicationPalette());
    skinSet_ = false;
}

} // namespace orbipix
