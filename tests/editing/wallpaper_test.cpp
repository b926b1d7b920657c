// The wallpaper: the picture written for the screen, the desktop's own setting programs called
// with their arguments (recorded by stand-ins on PATH), and the window's preview and buttons.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "editing/editingtest.h"
#include "editing/wallpaper/wallpaperimage.h"
#include "editing/wallpaper/wallpaperwindow.h"
#include "platform/desktop/wallpaper.h"

namespace orbipix {
namespace {

// Every pixel names its place in steps of 16.
QImage PlacePicture(int w, int h) {
    // Red holds x / 16 and green y / 16, so a pixel's colour tells which 16-pixel cell it came
    // from: x = 1960 gives red 122. The remainder starts to wrap at 4096, beyond the largest
    // picture used here, 4000 x 3000.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x / 16 % 256, y / 16 % 256, 128));
    return image;
}

TEST(WallpaperPicture, EachModeWritesTheScreensSizeOrThePictureAsItIs) {
    const QSize screen(1920, 1080);
    // Fitting takes the smaller of the two side ratios, up or down: 4000 x 3000 gives min(0.48,
    // 0.36) = 0.36, hence 1440 x 1080, and 800 x 600 grows by 1.8 to the same size. Centring
    // shrinks but does not grow: 3840 x 1000 is halved to 1920 x 500, while 800 x 600 stays.
    struct {
        const char* Name;
        QSize Picture;
        bool Fitted;
        QSize Expected;
    } const cases[] = {
        {"large, fitted", {4000, 3000}, true, {1440, 1080}},
        {"screen-sized, fitted", {1920, 1080}, true, {1920, 1080}},
        {"small, fitted grows", {800, 600}, true, {1440, 1080}},
        {"small, centred unchanged", {800, 600}, false, {800, 600}},
        {"wide, centred shrinks", {3840, 1000}, false, {1920, 500}},
    };
    for (const auto& c : cases) {
        QImage picture(c.Picture, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        const QImage out =
            c.Fitted ? WallpaperFitted(picture, screen) : WallpaperCentered(picture, screen);
        EXPECT_EQ(out.size(), c.Expected) << c.Name;
    }
}

TEST(WallpaperPicture, CoverCutsTheShownPartAndScalesItToTheScreen) {
    const QImage picture = PlacePicture(4000, 3000);
    // Half size on the screen, the visible part starting a fifth across and a tenth down.
    const QImage out = WallpaperCropped(picture, {1920, 1080}, 0.5, 0.1, 0.2);
    // The size must hold before the reads below, since a pixel at (1900, 1070) would lie outside a
    // smaller result.
    ASSERT_EQ(out.size(), QSize(1920, 1080));
    // The cut starts at min(800, (2000 - 1920) / 0.5 = 160) and min(300, 840).
    EXPECT_NEAR(qRed(out.pixel(2, 2)), 160 / 16, 1);
    // Output pixel (2, 2) lies 2 / 0.5 = 4 source pixels past the start, so at y = 304, green 19.
    // The expected 300 / 16 is 18 in integers, and the tolerance of 1 takes up that step and the
    // smoothing.
    EXPECT_NEAR(qGreen(out.pixel(2, 2)), 300 / 16, 1);
    // Column 1900 on the screen is 1900 / 0.5 = 3800 source pixels right of the cut, giving x =
    // 3960 and red 247. A wrong scale would show here even if the start were right.
    EXPECT_NEAR(qRed(out.pixel(1900, 1070)), (160 + 3800) / 16, 1);
    // A scale of zero has no cut to compute, so the answer is a null image that callers have to
    // check for.
    EXPECT_TRUE(WallpaperCropped(picture, {1920, 1080}, 0, 0, 0).isNull());
}

TEST(WallpaperPicture, TheFileGoesToTheLocalFolderFirstAndIsReplacedWhole) {
    // The second folder wins when it is given; the first is the fallback for an empty one.
    EXPECT_EQ(WallpaperFileName(QStringLiteral("/a"), QStringLiteral("/b")),
              QStringLiteral("/b/QNLuminaWallPaper.png"));
    EXPECT_EQ(WallpaperFileName(QStringLiteral("/a"), QString()),
              QStringLiteral("/a/QNLuminaWallPaper.png"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("w.png"));
    QString error;
    ASSERT_TRUE(WriteWallpaperFile(PlacePicture(40, 30), file, &error));
    EXPECT_EQ(QImage(file).size(), QSize(40, 30));
    // A null image is refused without touching the file already there, so the 40 x 30 picture from
    // the first write must still load afterwards.
    EXPECT_FALSE(WriteWallpaperFile(QImage(), file, &error));
    EXPECT_EQ(QImage(file).size(), QSize(40, 30));
}

// Stand-ins for the desktop's programs on a PATH of their own: each call's arguments, one a line,
// then "--".
class DesktopStubs {
public:
    // PATH is replaced, not extended, so a program that was not added cannot be found even if the
    // machine has it. The old value is saved in the initializer, before the body overwrites it.
    // The scripts still run because they name /bin/sh in full and use commands the shell has built
    // in.
    DesktopStubs() : oldPath_(qgetenv("PATH")) { qputenv("PATH", dir_.path().toUtf8()); }
    ~DesktopStubs() { qputenv("PATH", oldPath_); }

    // The script first appends its arguments and the end marker to the record, then runs `answer`,
    // then leaves with `exitCode`. The explicit exit matters: an answer such as a failed `[ ... ]
    // && printf` would otherwise become the program's own result. The marker is the line @@END@@,
    // so a real "--" argument stays visible as an argument.
    void Add(const QString& program, const QByteArray& answer = {}, int exitCode = 0) {
        QFile f(dir_.filePath(program));
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + Record().toUtf8() +
                "'; done\necho @@END@@ >> '" + Record().toUtf8() + "'\n" + answer + "\nexit " +
                QByteArray::number(exitCode) + "\n");
        f.close();
        // Without the execute permission the search along PATH would pass over the file.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The programs share one record, so calls to different programs keep their order, as with feh
    // and xsetroot below.
    QString Record() const { return dir_.filePath(QStringLiteral("calls.txt")); }
    QStringList Calls() const {
        QFile f(Record());
        // The record appears with the first call, so a missing file means that nothing was called.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // "set\nkey\n@@END@@\n" becomes the single entry "set|key". Skipping empty parts drops the
        // piece after the last marker. An argument with a line break inside would read as two,
        // which is why the tests below look at such calls piece by piece.
        QStringList calls =
            QString::fromUtf8(f.readAll()).split(QStringLiteral("@@END@@\n"), Qt::SkipEmptyParts);
        for (QString& c : calls)
            c = c.trimmed().replace(QLatin1Char('\n'), QLatin1Char('|'));
        return calls;
    }

private:
    // Declared before the saved PATH and built before the constructor body, which needs its path.
    // It is deleted after the destructor body has put the old PATH back.
    QTemporaryDir dir_;
    QByteArray oldPath_;
};

TEST(DesktopWallpaper, EachDesktopGetsItsOwnCallsWithTheNameAsOneArgument) {
    // A space, a quote and a command substitution in the name: if a shell ever saw it, the name
    // would be split or expanded and the recorded arguments would differ.
    const QString file = QStringLiteral("/tmp/x y/it's $(rm -rf ~).png");
    const QString uri = QUrl::fromLocalFile(file).toString();
    {
        DesktopStubs stubs;
        // Only the key listing gets output; the set calls just succeed. Both listed picture keys
        // must then receive the same address.
        stubs.Add(QStringLiteral("gsettings"),
                  "[ \"$1\" = list-keys ] && printf 'picture-uri\\npicture-uri-dark\\n'");
        TDesktopWallpaper desktop(TDesktopKind::Gnome);
        EXPECT_TRUE(desktop.SetWallpaper(file, TWallpaperStyle::Fit).Ok);
        EXPECT_TRUE(desktop.SetColor(QColor(1, 2, 3)).Ok);
        const QString schema = QStringLiteral("org.gnome.desktop.background");
        EXPECT_EQ(stubs.Calls(),
                  (QStringList{QStringLiteral("list-keys|") + schema,
                               QStringLiteral("set|%1|picture-uri|%2").arg(schema, uri),
                               QStringLiteral("set|%1|picture-uri-dark|%2").arg(schema, uri),
                               QStringLiteral("set|%1|picture-options|scaled").arg(schema),
                               QStringLiteral("set|%1|primary-color|#010203").arg(schema)}));
    }
    {
        DesktopStubs stubs;
        // The listing is recognised by its third argument, after "-c xfce4-desktop". It also names
        // /other, which must not be written. This desktop gets the plain path, not a file address,
        // and Tile becomes style 2.
        stubs.Add(QStringLiteral("xfconf-query"),
                  "[ \"$3\" = -l ] && printf '/backdrop/screen0/monitor0/workspace0/last-image\\n"
                  "/backdrop/screen0/monitor0/workspace0/image-style\\n/other\\n'");
        TDesktopWallpaper desktop(TDesktopKind::Xfce);
        EXPECT_TRUE(desktop.SetWallpaper(file, TWallpaperStyle::Tile).Ok);
        const QString p = QStringLiteral("/backdrop/screen0/monitor0/workspace0/");
        EXPECT_EQ(
            stubs.Calls(),
            (QStringList{QStringLiteral("-c|xfce4-desktop|-l"),
                         QStringLiteral("-c|xfce4-desktop|-p|%1last-image|-s|%2").arg(p, file),
                         QStringLiteral("-c|xfce4-desktop|-p|%1image-style|-s|2").arg(p)}));
    }
    {
        DesktopStubs stubs;
        stubs.Add(QStringLiteral("qdbus"));
        TDesktopWallpaper desktop(TDesktopKind::Kde);
        EXPECT_TRUE(
            desktop.SetWallpaper(QStringLiteral("/tmp/a\"b.png"), TWallpaperStyle::Cover).Ok);
        // The script is checked in pieces because its full text may span lines, and the count is
        // asserted first so that calls[0] exists.
        const QStringList calls = stubs.Calls();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_TRUE(calls[0].startsWith(QStringLiteral(
            "org.kde.plasmashell|/PlasmaShell|org.kde.PlasmaShell.evaluateScript|")));
        // The quote stays inside the script's string.
        EXPECT_TRUE(calls[0].contains(QStringLiteral("\"file:///tmp/a%22b.png\"")));
        EXPECT_TRUE(calls[0].contains(QStringLiteral("\"FillMode\", 2")));
    }
    {
        DesktopStubs stubs;
        stubs.Add(QStringLiteral("feh"));
        stubs.Add(QStringLiteral("xsetroot"));
        TDesktopWallpaper desktop(TDesktopKind::BareX);
        // A name that begins with a dash would be read as an option; the "--" before it makes feh
        // take it as a file.
        EXPECT_TRUE(desktop.SetWallpaper(QStringLiteral("-a.png"), TWallpaperStyle::Center).Ok);
        EXPECT_TRUE(desktop.SetColor(QColor(255, 0, 0)).Ok);
        EXPECT_EQ(stubs.Calls(), (QStringList{QStringLiteral("--no-fehbg|--bg-center|--|-a.png"),
                                              QStringLiteral("-solid|#ff0000")}));
    }
}

TEST(DesktopWallpaper, NoInterfaceOrARefusalIsSaidNotHidden) {
    DesktopStubs stubs;
    const TWallpaperResult bare = TDesktopWallpaper(TDesktopKind::BareX)
                                      .SetWallpaper(QStringLiteral("/a.png"), TWallpaperStyle::Fit);
    EXPECT_FALSE(bare.Ok);
    EXPECT_TRUE(bare.Message.contains(QStringLiteral("No way to set the desktop wallpaper")));
    EXPECT_FALSE(TDesktopWallpaper(TDesktopKind::Unknown)
                     .SetWallpaper(QStringLiteral("/a.png"), TWallpaperStyle::Fit)
                     .Ok);
    // gsettings missing, then refusing.
    EXPECT_FALSE(TDesktopWallpaper(TDesktopKind::Gnome)
                     .SetWallpaper(QStringLiteral("/a.png"), TWallpaperStyle::Fit)
                     .Ok);
    // From here gsettings exists but exits with 1 on whatever it is asked. The exit code has to
    // reach the message, which sets a refusal apart from a missing program.
    stubs.Add(QStringLiteral("gsettings"), {}, 1);
    const TWallpaperResult refused =
        TDesktopWallpaper(TDesktopKind::Gnome)
            .SetWallpaper(QStringLiteral("/a.png"), TWallpaperStyle::Fit);
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.Message.contains(QStringLiteral("code 1")));
}

TEST(DesktopWallpaper, TheDesktopIsKnownByItsSessionNames) {
    // A desktop name beats the display: ":0" does not turn GNOME into BareX. The session name
    // counts when the first is empty, and a display alone gives BareX. "ubuntu:GNOME" shows that
    // one entry of a colon-separated list is enough.
    struct {
        const char *Current, *Session, *Display;
        TDesktopKind Kind;
    } const cases[] = {
        {"ubuntu:GNOME", "", ":0", TDesktopKind::Gnome},
        {"X-Cinnamon", "", ":0", TDesktopKind::Cinnamon},
        {"KDE", "", "", TDesktopKind::Kde},
        {"XFCE", "", "", TDesktopKind::Xfce},
        {"", "mate", "", TDesktopKind::Mate},
        {"", "", ":23", TDesktopKind::BareX},
        {"", "", "", TDesktopKind::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectDesktop(QString::fromLatin1(c.Current), QString::fromLatin1(c.Session),
                                QString::fromLatin1(c.Display)),
                  c.Kind)
            << c.Current << c.Session;
}

TEST(WallpaperWindow, TaskbarIsFoundAndMarkedOnThePreview) {
    // The bar is what the work area lacks of the screen: 1080 - 1040 = 40 rows at the bottom give
    // side 0. A work area starting at x = 48 gives side 3, and equal rectangles give -1, no bar.
    EXPECT_EQ(FindTaskbar({0, 0, 1920, 1080}, {0, 0, 1920, 1040}).Side, 0);
    EXPECT_EQ(FindTaskbar({0, 0, 1920, 1080}, {0, 0, 1920, 1040}).Thickness, 40);
    EXPECT_EQ(FindTaskbar({0, 0, 1920, 1080}, {0, 0, 1920, 1080}).Side, -1);
    EXPECT_EQ(FindTaskbar({0, 0, 1920, 1080}, {48, 0, 1872, 1080}).Side, 3);

    DesktopStubs stubs;
    auto settings = test::DefaultSettings();
    // Stored before the window is made, so that the window starts from a value no style has.
    settings->SetWallpaperStyle(7);
    TWallpaperOpener opener;
    // The opener holds a plain pointer, so the settings are declared before the window and outlive
    // it.
    opener.Settings = settings.get();
    opener.ScreenBounds = {0, 0, 1920, 1080};
    opener.WorkArea = {0, 0, 1920, 1040};
    opener.Desktop = TDesktopWallpaper(TDesktopKind::Unknown);
    TWallpaperWindow window(std::move(opener), nullptr);
    // No picture: nothing to set, no style to choose; a stored style out of range keeps Center.
    EXPECT_FALSE(window.BntOK()->isEnabled());
    EXPECT_FALSE(window.StyleList()->isEnabled());
    EXPECT_EQ(window.StyleList()->currentText(), QStringLiteral("Center"));
    EXPECT_EQ(window.Colour(), QColor(63, 157, 254));
    const QImage canvas = window.Preview()->Canvas();
    // The preview is 559 wide at the screen's shape: 559 x 1080 / 1920 = 314.4, so 314 rows.
    ASSERT_EQ(canvas.size(), QSize(559, 314));
    // round(559 x 40 / 1920) = 12 rows, brightened, between two white lines.
    EXPECT_EQ(canvas.pixel(100, 313), qRgb(255, 255, 255));
    // The 12 rows of the bar are 302 to 313, with white lines on the first and last. Row 308 lies
    // inside and must be brighter than the background's red of 63, and row 301 is plain background
    // again.
    EXPECT_EQ(canvas.pixel(100, 314 - 12), qRgb(255, 255, 255));
    EXPECT_GT(qRed(canvas.pixel(100, 308)), 63 + 20);
    EXPECT_EQ(canvas.pixel(100, 314 - 13), QColor(63, 157, 254).rgb());
}

TEST(WallpaperWindow, CoverZoomsNoSmallerThanTheScreenAndSetWritesAndCallsTheDesktop) {
    DesktopStubs stubs;
    stubs.Add(QStringLiteral("gsettings"));
    QTemporaryDir dir;
    auto settings = test::DefaultSettings();
    TWallpaperOpener opener;
    opener.Settings = settings.get();
    opener.Picture = PlacePicture(800, 400);
    opener.WallpaperFile = dir.filePath(QStringLiteral("QNLuminaWallPaper.png"));
    opener.Desktop = TDesktopWallpaper(TDesktopKind::Gnome);
    TWallpaperWindow window(std::move(opener), nullptr);
    window.show();
    // The keys sent below need a window that is already on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.StyleList()->currentText(), QStringLiteral("Cover"));
    EXPECT_TRUE(window.Tips()->isVisible());
    TWallpaperPreview* preview = window.Preview();
    // The zoom at opening just covers the screen and is the lower limit, so minus changes nothing.
    // Plus multiplies by 1.03 a time, and Space returns to this value.
    const double base = preview->Zoom();
    EXPECT_GT(base, 0);
    QTest::keyClick(&window, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(preview->Zoom(), base);
    QTest::keyClick(&window, Qt::Key_Plus);
    QTest::keyClick(&window, Qt::Key_Plus);
    EXPECT_NEAR(preview->Zoom(), base * 1.03 * 1.03, 1e-9);
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_NEAR(preview->Zoom(), base, 1e-9);
    // 800 x 400 covering 1920 x 1080: 2.7 screen pixels per picture pixel, the middle part.
    EXPECT_NEAR(preview->CoverScale(), 2.7, 0.02);
    // The screen shows 1920 / 2.7 = 711 of the 800 columns; half of the remaining 89, as a share
    // of the width, is about 0.056.
    EXPECT_NEAR(preview->CoverHorizontal(), (800 - 1920 / 2.7) / 2 / 800, 0.01);

    window.StyleList()->setCurrentText(QStringLiteral("Fit"));
    EXPECT_FALSE(window.Tips()->isVisible());
    // The spy is connected before the click so that the signal cannot slip by. The wait below
    // counts new signals, so it relies on Done arriving after the click has returned.
    QSignalSpy done(&window, &TWallpaperWindow::Done);
    QTest::mouseClick(window.BntOK(), Qt::LeftButton);
    ASSERT_TRUE(done.wait(20000));
    EXPECT_TRUE(done.at(0).at(0).toBool()) << done.at(0).at(1).toString().toStdString();
    // Fit scales 800 x 400 by min(2.4, 2.7) = 2.4, giving 1920 x 960 with the rest left to the
    // background colour.
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("QNLuminaWallPaper.png"))).size(),
              QSize(1920, 960));
    const QStringList calls = stubs.Calls();
    EXPECT_TRUE(
        calls.contains(QStringLiteral("set|org.gnome.desktop.background|primary-color|#3f9dfe")));
    EXPECT_TRUE(
        calls.contains(QStringLiteral("set|org.gnome.desktop.background|picture-options|scaled")));
    EXPECT_FALSE(window.isVisible());
    // Setting the wallpaper also stores the chosen style, Fit, as 1.
    EXPECT_EQ(settings->WallpaperStyle(), 1);
}

} // namespace
} // namespace orbipix
