/*
 * Checks the main window's start, its hand-over of paths and its close, by driving a real TMForm
 * on temporary folders. The first tests call free functions on tables of cases. The later ones
 * share a fixture whose start_ is handed to each new form and whose log_ gathers what the form
 * asks of a recording viewer, so the order of log entries is what gets compared. A test that wants
 * that viewer must install its factory before the form is started, and set start_ before the form
 * is built.
 */
#include <cmath>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mform.h"
#include "app/programmain.h"
#include "common/dpiscale.h"
#include "common/settingsfile.h"

namespace orbipix {
namespace {

// The switch must match in case and length: a lower-case letter or a trailing space turns it into
// an ordinary start. Further parameters do not matter, as the row with a count of 2 shows.
TEST(StartModeOf, SwitchesMatchExactly) {
    const struct {
        int count;
        const char* param;
        TStartMode mode;
    } cases[] = {
        {1, "-Unstall", smUninstall},
        {1, "-unstall", smNormal},
        {2, "-Unstall", smUninstall},
        {1, "-RemoveSettings", smRemoveSettings},
        {1, "-removesettings", smNormal},
        {1, "-Unstall ", smNormal},
        {0, "", smNormal},
        {1, "/home/u/a.jpg", smNormal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        EXPECT_EQ(StartModeOf({c.count, QString::fromUtf8(c.param)}), c.mode);
    }
    // The count leaves out the program name, so an argc of 2 gives 1. The bytes c3 a9 are UTF-8
    // for é and must arrive as one character. With an argc of 1 the argument still in argv must
    // not be counted.
    char program[] = "orbipix";
    char arg[] = "caf\xc3\xa9.jpg";
    char* argv[] = {program, arg, nullptr};
    const TCommandLine read = ReadCommandLine(2, argv);
    EXPECT_EQ(read.Count, 1);
    EXPECT_EQ(read.Param1, QStringLiteral("café.jpg"));
    EXPECT_EQ(ReadCommandLine(1, argv).Count, 0);
}

TEST(ComputeMainWindowPlace, SavedPlaceWhenItFitsTheDesktopElseCentred) {
    // The third rectangle is 40 shorter than the others, which shows which one is used where. The
    // fallback size is three quarters of 1920 x 1080, so 1440 x 810, but its top is (1040 - 810) /
    // 2 = 115, centred in the shorter height. On the 999 wide monitor the width is 749 and the
    // left (999 - 749) / 2 = 125; at 1000 the width becomes 870, not 750, and the left 65.
    const TDesktopGeometry oneMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
    const struct {
        const char* name;
        int x, y, w, h, screenW, screenH;
        TDesktopGeometry desktop;
        QRect expected;
        bool fromSettings;
    } cases[] = {
        {"saved", 100, 50, 800, 600, 1920, 1080, oneMonitor, {100, 50, 800, 600}, true},
        {"300 out is clamped",
         -300,
         -300,
         800,
         600,
         1920,
         1080,
         oneMonitor,
         {0, 0, 800, 600},
         true},
        {"301 out is not used",
         -301,
         0,
         800,
         600,
         1920,
         1080,
         oneMonitor,
         {240, 115, 1440, 810},
         false},
        {"right edge is out",
         1920,
         0,
         800,
         600,
         1920,
         1080,
         oneMonitor,
         {240, 115, 1440, 810},
         false},
        {"small grows", 10, 10, 100, 399, 1920, 1080, oneMonitor, {10, 10, 400, 400}, true},
        {"large shrinks", 0, 0, 5000, 3000, 1920, 1080, oneMonitor, {0, 0, 1920, 1080}, true},
        {"other desktop", 100, 50, 800, 600, 1280, 1024, oneMonitor, {240, 115, 1440, 810}, false},
        {"999 wide monitor",
         0,
         0,
         0,
         0,
         0,
         0,
         TDesktopGeometry{{0, 0, 999, 700}, {0, 0, 999, 700}, {0, 0, 999, 700}},
         {125, 87, 749, 525},
         false},
        {"1000 wide monitor",
         0,
         0,
         0,
         0,
         0,
         0,
         TDesktopGeometry{{0, 0, 1000, 700}, {0, 0, 1000, 700}, {0, 0, 1000, 700}},
         {65, 87, 870, 525},
         false},
    };
    // A saved place is dropped when it lies more than 300 outside, starts at the right edge, or
    // was saved for another screen size. Otherwise it is kept and corrected: -300 moves to 0, 100
    // x 399 grows to 400 x 400, and 5000 x 3000 shrinks to 1920 x 1080.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TProgramSettings s{TSettingsEnvironment()};
        s.SetlastX(c.x);
        s.SetlastY(c.y);
        s.SetlastWidth(c.w);
        s.SetlastHeight(c.h);
        s.SetlastScreenWidth(c.screenW);
        s.SetlastScreenHeight(c.screenH);
        // Set in every case, so that the last check can tell that a maximized state is dropped
        // together with a rejected place.
        s.SetMaximized(true);
        const TMainWindowStartPlace place = ComputeMainWindowPlace(s, c.desktop);
        EXPECT_EQ(place.Rect, c.expected);
        EXPECT_EQ(place.FromSettings, c.fromSettings);
        EXPECT_EQ(place.Maximized, c.fromSettings);
    }
}

// The same number means different filters on the two sides: 1 is rfLanczos5 with the scaler and
// rfLanczos1 without. The highest numbers tried also get a filter: 5 gives the same as 0 with the
// scaler, and 7 the same as 1 without.
TEST(GetViewerResampleFilter, FromTheSettingOfTheScalerInUse) {
    const struct {
        bool scaler;
        int32_t setting;
        TResampleFilter expected;
    } cases[] = {
        {true, 0, rfIEWic},     {true, 1, rfLanczos5},  {true, 2, rfLanczos1},
        {true, 3, rfLanczos4},  {true, 4, rfBilinear},  {true, 5, rfIEWic},
        {false, 0, rfLanczos5}, {false, 1, rfLanczos1}, {false, 2, rfLanczos4},
        {false, 3, rfBilinear}, {false, 7, rfLanczos1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scaler << " " << c.setting);
        TProgramSettings s{TSettingsEnvironment()};
        // The other setting must not matter.
        s.SetViewer3ZoomFilter(c.scaler ? c.setting : 1);
        // Row {false, 2} runs with 1 in the viewer 3 setting, so reading the wrong setting could
        // not give the expected rfLanczos4.
        s.SetViewer2ZoomFilter(c.scaler ? 0 : c.setting);
        EXPECT_EQ(GetViewerResampleFilter(s, c.scaler), c.expected);
    }
}

// A viewer frame that records what the main window asks of it.
class RecordingViewer : public TMainViewer, public TViewerSettingsSource {
public:
    // The log is held by reference, so the list passed in must outlive the viewer. The frame
    // starts without a parent and is not deleted by this class; once it sits under the form's
    // client panel, Qt deletes it with that panel.
    explicit RecordingViewer(QStringList& log) : log_(log), frame_(new QWidget) {}
    QWidget* Frame() override { return frame_; }
    void ApplyStartupMenuState() override { log_ << QStringLiteral("menus"); }
    bool IsImageViewVisible() const override { return true; }
    void FocusImageView() override { log_ << QStringLiteral("focus"); }
    // Knows the extensions only in upper case and with their dot, so a caller holding ".jpg" has
    // to convert it before asking.
    bool IsSupportedExtension(const QString& ext) const override {
        return ext == QStringLiteral(".JPG") || ext == QStringLiteral(".PNG");
    }
    void OpenImageFile(const QString& path) override { log_ << QStringLiteral("image ") + path; }
    void OpenArchive(const QString& path) override { log_ << QStringLiteral("archive ") + path; }
    bool IsArchiveMode() const override { return true; }
    void OpenFolder(const QString& folder) override { log_ << QStringLiteral("folder ") + folder; }
    // The tag is filled in before the path, so a path that itself contains %1 or %2 is logged
    // unchanged.
    void OpenHandedOverFile(const QString& path, int tag) override {
        log_ << QStringLiteral("handed %1 %2").arg(tag).arg(path);
    }
    void ReportMissingPath(const QString& path) override {
        log_ << QStringLiteral("missing ") + path;
    }
    // Logs before answering, so a declined close leaves a "confirm" entry as well.
    bool ConfirmLeaveImage() override {
        log_ << QStringLiteral("confirm");
        return AllowLeave;
    }
    void PrepareClose() override { log_ << QStringLiteral("prepare close"); }
    // The viewer is its own settings source. The fixed values below are recognisable numbers that
    // the close test looks for in the saved file.
    TViewerSettingsSource* SettingsSource() override { return this; }
    QString CurrentFolder() const override { return QString(); }
    int32_t MagnifierSize() const override { return 222; }
    double MagnifierMagnification() const override { return 2.0; }
    double ZoomPercent() const override { return 150; }
    void SaveArchiveHistory() override { log_ << QStringLiteral("history"); }

    bool AllowLeave = true;

private:
    QStringList& log_;
    QWidget* frame_;
};

// A main window on scratch folders, with or without a recording viewer.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        for (const char* f : {"program", "config", "locks", "data"})
            QDir(root_.path()).mkpath(QString::fromUtf8(f));
        start_.ProgramFolder = Path("program");
        start_.SpecialFolders = TSpecialFolders{Path("config"), Path("config")};
        start_.LockFolder = Path("locks");
    }
    // The factory is set through a free function and captures this fixture, so it must be cleared
    // before the fixture dies. Clearing it also lets a test that installs no factory run with a
    // null viewer.
    void TearDown() override { SetMainViewerFactory({}); }

    QString Path(const char* relative) const { return root_.filePath(QString::fromUtf8(relative)); }
    QString SettingsFile() const {
        return Path("config") + QStringLiteral("/Quarnlite/QNOX/") + SettingsFileName();
    }
    // The raw pointer is taken before ownership moves to the caller. It points at the viewer of
    // the latest form and is valid only while that viewer lives.
    void UseRecordingViewer() {
        SetMainViewerFactory([this](TViewerHost&) {
            auto viewer = std::make_unique<RecordingViewer>(log_);
            viewer_ = viewer.get();
            return viewer;
        });
    }
    // The spy is connected before the form is shown so that the signal cannot be missed. Its wait
    // runs the event loop, which lets the deferred part of the start happen, for at most five
    // seconds. A timeout is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value.
    std::unique_ptr<TMForm> StartedForm() {
        auto form = std::make_unique<TMForm>(start_);
        QSignalSpy started(form.get(), &TMForm::DeferredStartDone);
        form->ShowAtStart();
        EXPECT_TRUE(started.wait(5000));
        return form;
    }

    QTemporaryDir root_;
    TMFormStart start_;
    QStringList log_;
    RecordingViewer* viewer_ = nullptr;
};

TEST_F(MainWindowTest, ARestartRestoresThePlaceAndSavesAtomicallyUnderTheLock) {
    {
        // The size chosen here is above the 400 x 400 minimum, so the next start can restore it
        // unchanged. The inner scope destroys this form before the next one reads the file.
        auto form = StartedForm();
        EXPECT_EQ(form->Viewer(), nullptr);
        EXPECT_TRUE(form->IsReady);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Quarnlite Orbipix 3.5"));
        form->setGeometry(90, 70, 520, 430);
        EXPECT_TRUE(form->close());
        EXPECT_FALSE(form->IsReady);
    }
    ASSERT_TRUE(QFile::exists(SettingsFile()));
    // The save renames a finished file into place: no temporary is left beside it.
    EXPECT_EQ(QDir(QFileInfo(SettingsFile()).path()).entryList(QDir::Files),
              QStringList{SettingsFileName()});
    {
        auto form = StartedForm();
        EXPECT_EQ(form->geometry(), QRect(90, 70, 520, 430));
        EXPECT_FALSE(form->isMaximized());
        // Closing while maximized must save the state without overwriting the normal rectangle;
        // the third start checks both.
        form->showMaximized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(form->isMaximized()); }, 5000));
        form->close();
    }
    // The maximized state may arrive through window events after the start is done, so it is
    // waited for.
    auto form = StartedForm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(form->isMaximized()); }, 5000));
    EXPECT_EQ(form->normalGeometry(), QRect(90, 70, 520, 430));
}

TEST_F(MainWindowTest, DeferredStartCreatesTheViewerAndOpensTheCommandLinePath) {
    QDir(root_.path()).mkpath(QStringLiteral("pictures/sub"));
    for (const char* f : {"pictures/a.jpg", "pictures/b.cbz"}) {
        QFile file(Path(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString pictures = Path("pictures");
    // Each start first logs "menus" and "focus"; the path then decides the third entry. A folder
    // reaches the viewer with a trailing slash, a path that does not exist is reported, and an
    // empty one adds nothing. The files can be empty because the viewer only logs their paths.
    const struct {
        QString path;
        QStringList expected;
    } cases[] = {
        {QString(), {QStringLiteral("menus"), QStringLiteral("focus")}},
        {pictures + QStringLiteral("/a.jpg"),
         {QStringLiteral("menus"), QStringLiteral("focus"),
          QStringLiteral("image ") + pictures + QStringLiteral("/a.jpg")}},
        {pictures + QStringLiteral("/b.cbz"),
         {QStringLiteral("menus"), QStringLiteral("focus"),
          QStringLiteral("archive ") + pictures + QStringLiteral("/b.cbz")}},
        {pictures + QStringLiteral("/sub"),
         {QStringLiteral("menus"), QStringLiteral("focus"),
          QStringLiteral("folder ") + pictures + QStringLiteral("/sub/")}},
        {pictures + QStringLiteral("/missing.jpg"),
         {QStringLiteral("menus"), QStringLiteral("focus"),
          QStringLiteral("missing ") + pictures + QStringLiteral("/missing.jpg")}},
    };
    UseRecordingViewer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        log_.clear();
        start_.CommandLinePath = c.path;
        auto form = StartedForm();
        ASSERT_NE(form->Viewer(), nullptr);
        EXPECT_EQ(form->Viewer()->Frame()->parentWidget(), form->ClientPanel());
        EXPECT_EQ(log_, c.expected);
        EXPECT_FALSE(form->IsStartupOpening);
        // A command installed at start is offered on the toolbar with no picture shown.
        form->resize(2000, form->height());
        // Handles the events caused by the resize before the action's state is read.
        QCoreApplication::processEvents();
        const QAction* scan = form->findChild<QAction*>(QStringLiteral("BntScan"));
        ASSERT_NE(scan, nullptr);
        ASSERT_TRUE(scan->isVisible());
        EXPECT_TRUE(scan->isEnabled());
    }
}

TEST_F(MainWindowTest, HandedOverPathsGoToTheViewerAndNoneIsDroppedUnsaid) {
    QDir(root_.path()).mkpath(QStringLiteral("pictures"));
    for (const char* f : {"pictures/a.PNG", "pictures/notes.txt"}) {
        QFile file(Path(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString pictures = Path("pictures");
    UseRecordingViewer();
    {
        // Handed over before the deferred start made the viewer: opened once it exists.
        TMForm form(start_);
        form.WMCopyData(pictures + QStringLiteral("/a.PNG"));
        form.WMCopyData(pictures + QStringLiteral("/gone.jpg"));
        QSignalSpy started(&form, &TMForm::DeferredStartDone);
        form.ShowAtStart();
        ASSERT_TRUE(started.wait(5000));
        // Five entries are two from the start, one for the picture and two for the missing path.
        // The start's two are then skipped, which leaves the paths in the order they were handed
        // over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (log_.size()) == (5); }, 5000));
        EXPECT_EQ(
            log_.mid(2),
            (QStringList{QStringLiteral("handed 123 ") + pictures + QStringLiteral("/a.PNG"),
                         QStringLiteral("focus"),
                         QStringLiteral("missing ") + pictures + QStringLiteral("/gone.jpg")}));
    }
    log_.clear();
    auto form = StartedForm();
    // The place of "focus" differs by kind: a picture logs none, a folder opens first and focuses
    // afterwards, and another file or a missing path focuses first. A supported picture carries
    // the tag 123, another file 0. A path of blanks leaves no trace.
    const struct {
        const char* name;
        QString path;
        QStringList expected;
    } cases[] = {
        {"image",
         pictures + QStringLiteral("/a.PNG"),
         {QStringLiteral("handed 123 ") + pictures + QStringLiteral("/a.PNG")}},
        {"other file",
         pictures + QStringLiteral("/notes.txt"),
         {QStringLiteral("focus"),
          QStringLiteral("handed 0 ") + pictures + QStringLiteral("/notes.txt")}},
        {"folder",
         pictures,
         {QStringLiteral("folder ") + pictures + QStringLiteral("/"), QStringLiteral("focus")}},
        {"nothing there",
         pictures + QStringLiteral("/gone.jpg"),
         {QStringLiteral("focus"),
          QStringLiteral("missing ") + pictures + QStringLiteral("/gone.jpg")}},
        {"blank", QStringLiteral("   "), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        form->WMCopyData(c.path);
        QCoreApplication::processEvents();
        EXPECT_EQ(log_, c.expected);
        EXPECT_FALSE(form->IsHandOverBusy);
    }
    // While an archive is being opened the window comes forward; the path follows afterwards.
    log_.clear();
    // Set by hand to hold the window in its busy state, since the recording viewer opens nothing.
    form->IsArchiveOpening = true;
    form->WMCopyData(pictures + QStringLiteral("/a.PNG"));
    EXPECT_EQ(log_, QStringList{QStringLiteral("focus")});
    // Two retries that found the window still busy handed nothing over.
    const int retries = form->HandOverRetries();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->HandOverRetries() >= retries + 2; }, 5000));
    EXPECT_EQ(log_, QStringList{QStringLiteral("focus")});
    // The waiting path goes out on a later retry and adds one entry, with no second "focus".
    form->IsArchiveOpening = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (log_.size()) == (2); }, 5000));
    EXPECT_EQ(log_[1], QStringLiteral("handed 123 ") + pictures + QStringLiteral("/a.PNG"));

    form->close();
    // Closing logs entries of its own, so the list is emptied after it. The form object still
    // exists here, but a closed window must ignore a path.
    log_.clear();
    form->WMCopyData(pictures + QStringLiteral("/a.PNG"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log_.isEmpty());
}

TEST_F(MainWindowTest, ADeclinedCloseKeepsTheWindowAndSavesNothing) {
    UseRecordingViewer();
    auto form = StartedForm();
    // viewer_ is set only once the started form has called the factory, so this has to come after
    // StartedForm.
    viewer_->AllowLeave = false;
    log_.clear();
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->IsReady);
    EXPECT_FALSE(QFile::exists(SettingsFile()));
    viewer_->AllowLeave = true;
    EXPECT_TRUE(form->close());
    // The first "confirm" is from the declined close, which stopped there; the accepted one goes
    // on to the other steps in this order.
    EXPECT_EQ(log_, (QStringList{QStringLiteral("confirm"), QStringLiteral("confirm"),
                                 QStringLiteral("prepare close"), QStringLiteral("history")}));
    auto saved = LoadSettingsFile(SettingsFile(), TSettingsEnvironment());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->MagnifierSize(), 222);
    EXPECT_EQ(saved->LastZoomValue(), 150);
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST_F(MainWindowTest, ToolWindowsArePlacedOnTheMainWindowsMonitor) {
    // Fixes the scale first, so that the pixel numbers expected below do not depend on the
    // machine.
    SetScreenDPI(96);
    auto form = StartedForm();
    const QRect monitor = form->screen()->geometry();
    QWidget tool(nullptr, Qt::Window);
    tool.resize(300, 401);
    // The odd height of 401 makes the vertical centre fall on a half when the monitor's height is
    // even, which tests the rounding. With 1080 it is 649 / 2.0 = 324.5, and nearbyint takes the
    // even 324; with 1082 it is 325.5, which gives 326. The 30 is kept free at the bottom.
    const QPoint centred(monitor.left() + (monitor.width() - 300) / 2,
                         monitor.top() +
                             static_cast<int>(std::nearbyint((monitor.height() - 30 - 401) / 2.0)));
    form->CenterOnMainFormMonitor(&tool);
    EXPECT_EQ(tool.pos(), centred);
    // Moves the window away so that the next call has to place it again. The index 5 is expected
    // to end on the main window's monitor.
    tool.move(0, 0);
    form->CenterOnMonitor(&tool, 5);
    EXPECT_EQ(tool.pos(), centred);
    // Heights beyond either end are clamped: on a monitor 1080 high the largest offset is 1080 -
    // 30 - 401 = 649, and a negative one becomes 0.
    form->PlaceAtHeight(&tool, 100000);
    EXPECT_EQ(tool.y(), monitor.top() + std::max(0, monitor.height() - 30 - 401));
    form->PlaceAtHeight(&tool, -5);
    EXPECT_EQ(tool.y(), monitor.top());

    form->Settings()->SetTopMost(true);
    form->ApplyTopMost();
    EXPECT_TRUE(form->IsTopMostActive);
    form->SuspendTopMost();
    EXPECT_FALSE(form->IsTopMostActive);
    // Restoring does nothing in full screen, although the setting is still on; the same call works
    // once full screen ends. The last check reads the real window flag, not just the form's own
    // field.
    form->IsFullScreen = true;
    form->RestoreTopMost();
    EXPECT_FALSE(form->IsTopMostActive);
    form->IsFullScreen = false;
    form->RestoreTopMost();
    EXPECT_TRUE(form->IsTopMostActive);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
}

} // namespace
} // namespace orbipix
