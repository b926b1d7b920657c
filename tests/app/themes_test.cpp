// Every window the program opens takes the theme: opened in the dark theme its face and its
// controls are dark by their pixels, and a switch to the gray and back to the bright theme while
// it is open recolours it again.
#include <algorithm>
#include <functional>
#include <map>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "app/commandtable.h"
#include "app/mainshell.h"
#include "app/mform.h"
#include "common/programsettings.h"
#include "imaging/view/imagoview.h"
#include "ui/controls/mybuttons.h"
#include "ui/controls/pagecontroltabs.h"
#include "ui/controls/skin.h"
#include "viewer/infopanel.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

int Lightness(QRgb rgb) {
    return qGray(rgb);
}

// The commonest colour of the widget's pixels outside its lists, views and edits: its face.
QRgb FaceColour(QWidget* w) {
    QCoreApplication::processEvents();
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage mask(image.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    const qreal ratio = image.width() / qreal(std::max(1, w->width()));
    // The histogram's plot is drawn in its own colours in every theme.
    QList<QWidget*> content;
    for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
        content.append(area);
    if (QWidget* plot = w->findChild<QWidget*>(QStringLiteral("HistogramBox1")))
        content.append(plot);
    for (QWidget* area : content) {
        if (!area->isVisible())
            continue;
        const QRect r(area->mapTo(w, QPoint(0, 0)) * ratio, area->size() * ratio);
        for (int y = std::max(0, r.top()); y <= std::min(mask.height() - 1, r.bottom()); ++y)
            std::fill_n(
                mask.scanLine(y) + std::max(0, r.left()),
                std::max(0, std::min(mask.width() - 1, r.right()) - std::max(0, r.left()) + 1),
                uchar(255));
    }
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (!mask.constScanLine(y)[x])
                ++counts[line[x] | 0xFF000000u];
    }
    QRgb best = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            most = n;
            best = colour;
        }
    return best;
}

// The theme's view background: dark and gray.
const QColor kViewDark(0x48, 0x48, 0x48), kViewGray(0xDB, 0xDC, 0xDD);

struct TWindowCase {
    const char* name;
    // Opens the window; it may return only when the window closed (a modal one).
    std::function<void(TMForm&, TFImageViewer&)> open;
    // A view or list of the window that takes colours of the theme's own, and those colours.
    struct {
        const char* name = nullptr;
        QColor dark, gray, bright;
    } view = {};
};

class Themes : public test::ViewerFrameTest {
protected:
    void StartDark() {
        ASSERT_TRUE(test::BlockPicture(320, 200).save(Pic("blocks.bmp"), "BMP"));
        ASSERT_NO_FATAL_FAILURE(Start(Pic("blocks.bmp")));
        form_->resize(1000, 760);
        shell_ = form_->Shell();
        ASSERT_NE(shell_, nullptr);
        shell_->SwitchTheme(kThemeDark);
    }
    // Checks the window's face and controls in the theme.
    static void ExpectTheme(QWidget* window, int32_t theme) {
        SCOPED_TRACE(theme == kThemeDark ? "dark" : theme == kThemeGray ? "gray" : "bright");
        const QRgb face = FaceColour(window);
        const TThemeColors c = ThemeColorsFor(theme);
        if (theme == kThemeDark) {
            EXPECT_LT(Lightness(face), 90) << QColor(face).name().toStdString();
        } else if (theme == kThemeGray) {
            // The panels' colour, or the shade of the information panel's file block.
            const auto distance = [face](const QColor& to) {
                return std::abs(qRed(face) - to.red()) + std::abs(qGreen(face) - to.green()) +
                       std::abs(qBlue(face) - to.blue());
            };
            EXPECT_LE(std::min(distance(c.Panel), distance(c.Shade)), 24)
                << QColor(face).name().toStdString();
        } else {
            EXPECT_GT(Lightness(face), 200) << QColor(face).name().toStdString();
        }
        // The labels write in the theme's text colour (those with a colour of their own, red
        // warnings and blue links, keep it).
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty() || !label->styleSheet().isEmpty())
                continue;
            const QColor text = label->palette().color(QPalette::Active, QPalette::WindowText);
            if (text.hsvSaturation() > 60)
                continue;
            if (theme == kThemeDark)
                EXPECT_GE(Lightness(text.rgb()), 160) << label->objectName().toStdString();
            else
                EXPECT_LT(Lightness(text.rgb()), 100) << label->objectName().toStdString();
        }
        // A field and a button by their pixels: dark in the dark theme, light in the others.
        if (qEnvironmentVariableIsSet("THEMES_SHOTS"))
            window->grab().save(
                QStringLiteral("/tmp/themes-%1-%2.png").arg(window->objectName()).arg(theme));
        const auto expectShade = [theme](QWidget* w, const char* what) {
            if (!w)
                return;
            const int light = Lightness(FaceColour(w));
            if (qEnvironmentVariableIsSet("THEMES_SHOTS"))
                w->grab().save(QStringLiteral("/tmp/themes-%1-%2-%3.png")
                                   .arg(w->objectName())
                                   .arg(theme)
                                   .arg(QString::fromLatin1(what)));
            if (theme == kThemeDark)
                EXPECT_LT(light, 100) << what << ' ' << w->objectName().toStdString();
            else
                EXPECT_GT(light, 150) << what << ' ' << w->objectName().toStdString();
        };
        const auto firstVisible = [window](auto* none) {
            using T = std::remove_pointer_t<decltype(none)>;
            for (T* w : window->findChildren<T*>())
                if (w->isVisible() && w->isEnabled() && w->width() > 8 && w->height() > 8)
                    return w;
            return static_cast<T*>(nullptr);
        };
        expectShade(firstVisible(static_cast<QLineEdit*>(nullptr)), "edit");
        QPushButton* plain = nullptr;
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            if (auto* own = qobject_cast<TMyButton*>(b)) {
                // The own buttons keep their light flat face, in the skin's border colours.
                if (theme != kThemeBright) {
                    EXPECT_EQ(own->DarkSkin(), theme == kThemeDark ? 2 : 1)
                        << own->objectName().toStdString();
                }
            } else if (!plain && b->isVisible() && b->isEnabled() && !b->isDefault() &&
                       b->width() > 8 && b->styleSheet().isEmpty()) {
                // (A button with a style sheet of its own is a colour swatch.)
                plain = b;
            }
        }
        expectShade(plain, "button");
    }
    // The view's commonest colour, its background around a small picture or below a short list.
    static void ExpectViewBackground(QWidget* window, const TWindowCase& c, int32_t theme) {
        if (!c.view.name)
            return;
        auto* view = window->findChild<QAbstractScrollArea*>(QString::fromLatin1(c.view.name));
        ASSERT_NE(view, nullptr) << c.view.name;
        const QColor expected = theme == kThemeDark   ? c.view.dark
                                : theme == kThemeGray ? c.view.gray
                                                      : c.view.bright;
        const QColor shown(FaceColour(view->viewport()));
        EXPECT_EQ(shown, expected) << c.view.name << ' ' << shown.name().toStdString();
    }
    // Opens the window, checks it in the dark theme, switches to gray and to bright while it is
    // open and checks again, then closes it.
    void CheckWindow(const TWindowCase& c) {
        SCOPED_TRACE(c.name);
        shell_->SwitchTheme(kThemeDark);
        // A window kept hidden between uses (the settings window) counts when it shows.
        QList<QWidget*> before;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                before.append(w);
        QPointer<QWidget> found;
        bool done = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done)
                return;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (before.contains(w) || !w->isVisible() || w == form_.get() ||
                    w->windowType() == Qt::ToolTip || w->windowType() == Qt::Popup)
                    continue;
                if (!w->windowHandle() || !w->windowHandle()->isExposed())
                    continue;
                found = w;
                done = true;
                if (qEnvironmentVariableIsSet("THEMES_SHOTS"))
                    w->grab().save(QStringLiteral("/tmp/themes-%1.png")
                                       .arg(QString::fromLatin1(c.name).remove(u' ').remove(u'/')));
                for (const int32_t theme : {kThemeDark, kThemeGray, kThemeBright, kThemeDark}) {
                    shell_->SwitchTheme(theme);
                    ExpectTheme(w, theme);
                    ExpectViewBackground(w, c, theme);
                }
                w->close();
                return;
            }
        });
        poll.start();
        c.open(*form_, *viewer_);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000)) << "no window opened";
        poll.stop();
        // Back to the main window before the next one.
        if (found && found->isVisible())
            found->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !found || !found->isVisible(); }, 10000));
    }
    TMainShell* shell_ = nullptr;
};

TEST_F(Themes, EveryWindowTakesTheThemeWhenItOpensAndWhenItChangesWhileOpen) {
    ASSERT_NO_FATAL_FAILURE(StartDark());
    const auto command = [](TViewerCommand which) {
        return [which](TMForm& form, TFImageViewer&) { form.Commands().Run(which); };
    };
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers) {
        return [k, modifiers](TMForm&, TFImageViewer& viewer) {
            QTest::keyClick(viewer.Imago()->viewport(), k, modifiers);
        };
    };
    const TWindowCase windows[] = {
        {"Resize", command(TViewerCommand::ResizeWindow)},
        {"Crop board", command(TViewerCommand::CropBoard)},
        {"Colours", command(TViewerCommand::ColourAdjust)},
        {"Lighting", command(TViewerCommand::LightingAdjust)},
        {"Sharpen / Blur", command(TViewerCommand::SharpenBlur)},
        {"Oil painting", command(TViewerCommand::OilPainting)},
        {"Sketch", command(TViewerCommand::Sketch)},
        {"Histogram", command(TViewerCommand::Histogram)},
        {"Save As", command(TViewerCommand::SaveAs)},
        // The history list in the theme's list colour.
        {"Copy to Folder",
         command(TViewerCommand::CopyToFolder),
         {"HisListView", Qt::black, QColor(0x48, 0x48, 0x48), Qt::white}},
        {"Move to Folder", command(TViewerCommand::MoveToFolder)},
        {"Rename", command(TViewerCommand::Rename)},
        {"Print", command(TViewerCommand::Print), {"ImagoMView1", kViewDark, kViewGray, Qt::white}},
        {"E-mail", command(TViewerCommand::Email)},
        {"Wallpaper", command(TViewerCommand::Wallpaper)},
        {"Drawing board",
         command(TViewerCommand::DrawingBoard),
         {"ImagoV", kViewDark, kViewGray, QColor(200, 200, 200)}},
        {"Settings", command(TViewerCommand::Settings)},
        {"External programs", command(TViewerCommand::ExternalProgramSettings)},
        {"About", command(TViewerCommand::About)},
        {"Open", command(TViewerCommand::OpenFile)},
        {"Image Properties", key(Qt::Key_I, Qt::NoModifier)},
        {"File properties", key(Qt::Key_I, Qt::AltModifier)},
        {"Message box",
         [](TMForm& form, TFImageViewer&) {
             form.ShowMessageBox(QStringLiteral("A question of the program"), mtConfirmation,
                                 QStringLiteral("Orbipix"), &form, MsgButtons({mbYes, mbNo}));
         }},
    };
    for (const TWindowCase& c : windows)
        ASSERT_NO_FATAL_FAILURE(CheckWindow(c));
}

TEST_F(Themes, InformationPanelAndImagePropertiesFollowASwitchAtOnce) {
    ASSERT_NO_FATAL_FAILURE(StartDark());
    shell_->SwitchTheme(kThemeBright);
    QTest::keyClick(viewer_->Imago()->viewport(), Qt::Key_I);
    auto* properties = viewer_->PropertiesWindow();
    ASSERT_NE(properties, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(properties));
    TInfoPanel* panel = viewer_->InfoPanel();
    QWidget* fileBlock = panel->findChild<QWidget*>(QStringLiteral("FileAndAttributesPanel"));
    ASSERT_NE(fileBlock, nullptr);
    EXPECT_GT(Lightness(FaceColour(properties)), 200);
    EXPECT_EQ(panel->Grid()->property("Tag").toInt(), 0);

    for (const int32_t theme : {kThemeDark, kThemeGray}) {
        SCOPED_TRACE(theme);
        shell_->SwitchTheme(theme);
        const TThemeColors c = ThemeColorsFor(theme);
        EXPECT_EQ(panel->Grid()->property("Tag").toInt(), 555);
        EXPECT_EQ(panel->palette().color(QPalette::Window), c.Window);
        // The file block on the shade colour, by its pixels.
        EXPECT_EQ(QColor(FaceColour(fileBlock)), c.Shade);
        EXPECT_EQ(panel->Grid()->palette().color(QPalette::Base), c.Window);
        EXPECT_EQ(QColor(FaceColour(properties->findChild<QWidget*>(QStringLiteral("Panel1x")))),
                  c.Panel);
        EXPECT_EQ(properties->findChild<TMyButton*>(QStringLiteral("BntClose"))->DarkSkin(),
                  theme == kThemeDark ? 2 : 1);
        EXPECT_EQ(HasSkinScrollBars(panel->Grid()), theme == kThemeDark);
    }
    shell_->SwitchTheme(kThemeBright);
    EXPECT_EQ(panel->Grid()->property("Tag").toInt(), 0);
    EXPECT_FALSE(HasSkinScrollBars(panel->Grid()));
    EXPECT_GT(Lightness(FaceColour(fileBlock)), 200);
    EXPECT_GT(Lightness(FaceColour(properties)), 200);
    EXPECT_EQ(properties->findChild<TMyButton*>(QStringLiteral("BntClose"))->DarkSkin(), 0);
    properties->close();
}

// Run at the screen's scale too: the toolbar's pictures take the DPI level's size in screen
// pixels (Qt's own scaling is not added on top), so the buttons of the first rank all show.
TEST_F(Themes, ToolbarPicturesTakeTheLevelsSizeOnTheScreen) {
    ASSERT_NO_FATAL_FAILURE(StartDark());
    auto* bar = form_->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    ASSERT_NE(bar, nullptr);
    const int pixels = ToolbarIconSize(form_->DPILevel);
    EXPECT_EQ(qRound(bar->iconSize().width() * bar->devicePixelRatioF()), pixels);
    // (Previous and Next are faded: the folder holds one picture.)
    for (const char* name : {"BntOpen", "BntSave", "BntZoomIn", "BntZoomOut", "BntActualSize"}) {
        SCOPED_TRACE(name);
        auto* button = bar->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        // The picture's strokes, light on the dark toolbar, by the button's screen pixels.
        const QImage shot = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QRect strokes;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) > 150)
                    strokes |= QRect(x, y, 1, 1);
        ASSERT_FALSE(strokes.isEmpty());
        EXPECT_LE(strokes.width(), pixels);
        EXPECT_LE(strokes.height(), pixels);
        EXPECT_GE(std::max(strokes.width(), strokes.height()), pixels / 2);
        // Held whole inside the button.
        EXPECT_GT(strokes.left(), 0);
        EXPECT_LT(strokes.right(), shot.width() - 1);
    }
}

// Run at the screen's scale of the test (192 DPI under a scale factor of 2 by its own CTest
// entry): in the dark theme no caption of Image Properties is cut, by its pixels.
TEST_F(Themes, ImagePropertiesCaptionsReadWholeAtTheScreensScale) {
    ASSERT_NO_FATAL_FAILURE(StartDark());
    QTest::keyClick(viewer_->Imago()->viewport(), Qt::Key_I);
    auto* properties = viewer_->PropertiesWindow();
    ASSERT_NE(properties, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(properties));
    const QImage shot = properties->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    EXPECT_EQ(shot.width(), qRound(properties->width() * ratio));
    const QColor face = CurrentSkin().Shade;
    int checked = 0;
    for (QLabel* label : properties->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() ||
            label->objectName().startsWith(QStringLiteral("Info_")))
            continue;
        SCOPED_TRACE(label->text().toStdString());
        // The caption's last stroke lies inside the label, with its background after it.
        const QRect r(label->mapTo(properties, QPoint(0, 0)) * ratio, label->size() * ratio);
        int lastInk = -1;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (qGray(shot.pixel(x, y)) > qGray(face.rgb()) + 40)
                    lastInk = std::max(lastInk, x);
        ASSERT_GE(lastInk, 0);
        EXPECT_LT(lastInk, r.right() - 1);
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width());
        ++checked;
    }
    EXPECT_GE(checked, 7);
    // The tabs hold their padded captions whole.
    auto* tabs = viewer_->InfoPanel()->Pages()->tabBar();
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_LE(tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)),
                  tabs->tabRect(i).width());
    properties->close();
}

} // namespace
} // namespace orbipix
