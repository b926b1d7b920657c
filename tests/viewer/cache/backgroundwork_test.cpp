// The viewer's work off the user-interface thread: the folder read after the picture is shown,
// and a decode that takes long while the window answers keys, keeps the old picture and caption,
// and is stopped by the next step.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/mform.h"
#include "common/programsettings.h"
#include "common/tntfilestream.h"
#include "common/widefiles.h"
#include "common/workerkeeper.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/view/imagoview.h"
#include "platform/shell/shelloperations.h"
#include "slideshow/slideshowwindow.h"
#include "support/workergate.h"
#include "viewer/backgroundload.h"
#include "viewer/filelist.h"
#include "viewer/imageviewer.h"
#include "viewer/viewercaches.h"
#include "viewer/viewerslidesource.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

using std::chrono::milliseconds;

// The fixture's hold on workers: set true, it lets the held workers go and those that come
// later; set false, it holds them again.
class TRelease {
public:
    TRelease& operator=(bool open) {
        open ? gate_.Open() : gate_.Close();
        return *this;
    }
    test::TWorkerGate& Gate() { return gate_; }

private:
    test::TWorkerGate gate_;
};

// Holds a worker until released (or told to stop); false when it gave up after `limit`, which
// only a window that waits for the held work lets happen.
bool HoldUntil(TRelease& release, milliseconds limit, const std::function<bool()>& stop = {}) {
    return release.Gate().Hold(stop, int(limit.count()));
}

class BackgroundWork : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ViewerFrameTest::SetUp());
        ASSERT_TRUE(test::WriteSolidBmp(Pic("1red.bmp"), 300, 200, Qt::red));
        ASSERT_TRUE(test::WriteSolidBmp(Pic("2slow.bmp"), 300, 200, Qt::green));
        ASSERT_TRUE(test::WriteSolidBmp(Pic("3blue.bmp"), 300, 200, Qt::blue));
    }
    void TearDown() override {
        release_ = true;
        TFImageViewer::QuickStepMs = savedQuickStep_;
        ViewerFrameTest::TearDown();
    }
    // Holds the calling worker until released or told to stop; counts a hold that gave up.
    void Hold(const std::function<bool()>& stop = {}) {
        if (!HoldUntil(release_, kHoldLimit, stop))
            ++gaveUp_;
    }
    // Decodes of 2slow.bmp take until released, or until told to stop.
    void SlowDecodes() {
        TBackgroundDecode::WorkerTestHook = [this] {
            if (!TBackgroundDecode::CurrentJobPath().endsWith(QStringLiteral("2slow.bmp")))
                return;
            ++slowStarted_;
            Hold([] { return TBackgroundDecode::CurrentJobAborted(); });
            if (TBackgroundDecode::CurrentJobAborted())
                ++slowAborted_;
        };
    }
    QColor Shown() {
        QImage grab;
        viewer_->Imago()->GrabViewImage(grab);
        return grab.isNull() ? QColor() : grab.pixelColor(grab.width() / 2, grab.height() / 2);
    }
    QString Title() const { return form_->windowTitle(); }
    // A key press; true when it was handled without waiting out a held worker.
    bool Press(Qt::Key key) {
        const int before = gaveUp_;
        QTest::keyClick(viewer_->Imago(), key);
        return gaveUp_ == before;
    }

    const int32_t savedQuickStep_ = TFImageViewer::QuickStepMs;
    TRelease release_;
    std::atomic<int> slowStarted_{0};
    std::atomic<int> slowAborted_{0};
    std::atomic<int> gaveUp_{0};
    static constexpr milliseconds kHoldLimit{60000};
};

TEST_F(BackgroundWork, TheFolderIsListedAfterThePictureIsPainted) {
    TBackgroundFolderScan::WorkerTestHook = [this] { Hold(); };
    Start(Pic("2slow.bmp"), {}, false);
    // The window paints the picture while the folder is still being read.
    QSignalSpy painted(viewer_->Imago(), &TImagoView::BackBufferDrawn);
    viewer_->Imago()->Update();
    ASSERT_TRUE(painted.wait(3000));
    EXPECT_TRUE(viewer_->IsFolderListPending());
    EXPECT_EQ(viewer_->FileList().Count(), 0);
    EXPECT_EQ(Name(), QStringLiteral("2slow.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::green));
    EXPECT_EQ(Title(), QStringLiteral("2slow.bmp - Quarnlite Orbipix 3.5"));
    // Then the list, the file number and the pre-load of the next entry.
    release_ = true;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer_->FileList().Count(), 3);
    EXPECT_EQ(viewer_->CurrentIndex(), 1);
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("2 / 3"));
    ASSERT_TRUE(WaitForPreload());
    EXPECT_EQ(viewer_->CachedFile(), Pic("3blue.bmp"));
}

// Steps asked for while the folder is still read wait for its list without holding the window:
// the picture shown stays and the status line says the folder is read. Once the list is in they
// are carried out in the list's order: relative steps add up (two presses of Right go two
// entries on), a step to the first or the last replaces the ones before it, and the later
// relative steps go on from there; Esc gives the recorded steps up.
TEST_F(BackgroundWork, StepsWhileTheFolderIsReadAreCarriedOutWhenItsListIsIn) {
    // At the program's own waits: opening a folder waits for none of its list.
    TFImageViewer::LoadWaitMs = 0;
    TFImageViewer::DecodeWaitMs = 0;
    ASSERT_TRUE(test::WriteSolidBmp(Pic("4yellow.bmp"), 320, 200, Qt::yellow));
    struct TCase {
        const char* start;
        std::vector<Qt::Key> keys;
        const char* shown;
        int index;
        Qt::GlobalColor colour;
    };
    const TCase cases[] = {
        {"1red.bmp", {Qt::Key_Right}, "2slow.bmp", 1, Qt::green},
        {"1red.bmp", {Qt::Key_Right, Qt::Key_Right}, "3blue.bmp", 2, Qt::blue},
        {"1red.bmp", {Qt::Key_End}, "4yellow.bmp", 3, Qt::yellow},
        {"1red.bmp", {Qt::Key_Right, Qt::Key_End, Qt::Key_Left}, "3blue.bmp", 2, Qt::blue},
        {"3blue.bmp", {Qt::Key_Home, Qt::Key_Right}, "2slow.bmp", 1, Qt::green},
        // Without Loop the ends hold, as for steps one at a time.
        {"3blue.bmp", {Qt::Key_Left, Qt::Key_Left, Qt::Key_Left}, "1red.bmp", 0, Qt::red},
        {"2slow.bmp", {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, "4yellow.bmp", 3, Qt::yellow},
        {"2slow.bmp", {Qt::Key_Left, Qt::Key_Right}, "2slow.bmp", 1, Qt::green},
        {"3blue.bmp", {Qt::Key_Right, Qt::Key_Escape}, "3blue.bmp", 2, Qt::blue},
        // The folder opened: its first picture comes with the list, and the steps go on from it.
        {"", {Qt::Key_Right, Qt::Key_Right}, "3blue.bmp", 2, Qt::blue},
        {"", {Qt::Key_End}, "4yellow.bmp", 3, Qt::yellow},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " then " + std::to_string(c.keys.size()) + " keys to " +
                     c.shown);
        release_ = false;
        TBackgroundFolderScan::WorkerTestHook = [this] { Hold(); };
        ASSERT_NO_FATAL_FAILURE(Start(*c.start ? Pic(c.start) : pics_, {}, false));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !viewer_->IsLoadPending(); }, 10000));
        const QColor before = Shown();
        ASSERT_TRUE(viewer_->IsFolderListPending());
        for (const Qt::Key key : c.keys)
            ASSERT_TRUE(Press(key)) << "the key waited for the folder";
        // Every key was answered while the scan is still held.
        EXPECT_TRUE(viewer_->IsFolderListPending());
        EXPECT_EQ(Name(), QString::fromUtf8(c.start));
        EXPECT_EQ(Shown(), before);
        QLabel* status = form_->findChild<QLabel*>(QStringLiteral("StatusPanel3"));
        ASSERT_NE(status, nullptr);
        if (c.keys.back() == Qt::Key_Escape) {
            EXPECT_FALSE(viewer_->IsStepDeferred());
        } else {
            EXPECT_TRUE(viewer_->IsStepDeferred());
            EXPECT_TRUE(status->text().startsWith(QStringLiteral(" Reading folder ")))
                << status->text().toStdString();
        }
        release_ = true;
        ASSERT_TRUE(Settle());
        EXPECT_FALSE(viewer_->IsStepDeferred());
        EXPECT_EQ(Name(), QString::fromUtf8(c.shown));
        EXPECT_EQ(viewer_->CurrentIndex(), c.index);
        EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("%1 / 4").arg(c.index + 1));
        EXPECT_FALSE(status->text().startsWith(QStringLiteral(" Reading folder ")));
        EXPECT_EQ(Shown(), QColor(c.colour));
        // Steps after the list is in go at once, as they always did.
        ASSERT_TRUE(Press(c.index == 3 ? Qt::Key_Left : Qt::Key_Right));
        EXPECT_EQ(viewer_->CurrentIndex(), c.index == 3 ? 2 : c.index + 1);
    }
}

// The shown file deleted while its folder is read: once the list is in, the entry that took its
// place is shown, and a step asked for after the delete goes on from there. A file of the folder
// dropped meanwhile is shown from the list once it is in; one of another folder opens at once.
TEST_F(BackgroundWork, ADeleteAndADropWhileTheFolderIsReadWaitForItsList) {
    ASSERT_TRUE(test::WriteSolidBmp(Pic("4yellow.bmp"), 320, 200, Qt::yellow));
    TShellQuestions questions;
    questions.ConfirmDelete = [](QWidget*, const QString&, bool) { return true; };
    const TShellQuestions old = SetShellQuestions(questions);
    TBackgroundFolderScan::WorkerTestHook = [this] { Hold(); };
    ASSERT_NO_FATAL_FAILURE(Start(
        Pic("2slow.bmp"), [](TProgramSettings& s) { s.SetSingleFileDeletion(2); }, false));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !viewer_->IsLoadPending(); }, 10000));
    EXPECT_TRUE(Press(Qt::Key_Delete));
    EXPECT_FALSE(QFileInfo::exists(Pic("2slow.bmp")));
    EXPECT_TRUE(viewer_->IsStepDeferred());
    release_ = true;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("3blue.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::blue));
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("2 / 3"));
    // Again, with Right pressed after the delete.
    release_ = false;
    ASSERT_NO_FATAL_FAILURE(Start(
        Pic("1red.bmp"), [](TProgramSettings& s) { s.SetSingleFileDeletion(2); }, false));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !viewer_->IsLoadPending(); }, 10000));
    EXPECT_TRUE(Press(Qt::Key_Delete));
    EXPECT_TRUE(Press(Qt::Key_Right));
    release_ = true;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("4yellow.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::yellow));
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("2 / 2"));
    SetShellQuestions(old);
    ASSERT_TRUE(test::WriteSolidBmp(Pic("1red.bmp"), 300, 200, Qt::red));
    QDir(root_.path()).mkpath(QStringLiteral("other"));
    const QString other = Path("other") + QStringLiteral("/5white.bmp");
    ASSERT_TRUE(test::WriteSolidBmp(other, 300, 200, Qt::white));
    release_ = false;
    ASSERT_NO_FATAL_FAILURE(Start(Pic("1red.bmp"), {}, false));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !viewer_->IsLoadPending(); }, 10000));
    viewer_->ShowFolderFile(Pic("4yellow.bmp"));
    EXPECT_TRUE(viewer_->IsStepDeferred());
    EXPECT_EQ(Name(), QStringLiteral("1red.bmp"));
    release_ = true;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("4yellow.bmp"));
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("3 / 3"));
    EXPECT_EQ(Shown(), QColor(Qt::yellow));
    release_ = false;
    viewer_->ShowFolderFile(other);
    EXPECT_FALSE(viewer_->IsStepDeferred());
    release_ = true;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer_->CurrentFile(), other);
    EXPECT_EQ(Shown(), QColor(Qt::white));
}

// A step while the folder is still read takes the names, in their order, and goes on at once;
// the files' sizes and times join the list when the scan ends, the step's place kept. Stepping
// on (the pre-load included) works on the names meanwhile, and a picture taken from them shows
// its own facts.
TEST_F(BackgroundWork, AStepTakesTheFolderNamesWhileTheFilesFactsAreRead) {
    ASSERT_TRUE(test::WriteSolidBmp(Pic("4yellow.bmp"), 320, 200, Qt::yellow));
    std::atomic<bool> named{false};
    TBackgroundFolderScan::NamesTestHook = [&] {
        named = true;
        HoldUntil(release_, milliseconds(10000));
    };
    Start(Pic("1red.bmp"), {}, false);
    ASSERT_FALSE(viewer_->IsLoadPending());
    ASSERT_TRUE(viewer_->IsFolderListPending());
    // The names are in; the files' facts are still being read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(named); }, 10000));
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    EXPECT_EQ(Name(), QStringLiteral("2slow.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::green));
    EXPECT_TRUE(viewer_->IsFolderListPending());
    EXPECT_EQ(viewer_->FileList().Count(), 4);
    EXPECT_EQ(viewer_->CurrentIndex(), 1);
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("2 / 4"));
    QTest::keyClick(viewer_->Imago(), Qt::Key_End);
    EXPECT_EQ(Name(), QStringLiteral("4yellow.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::yellow));
    EXPECT_EQ(viewer_->CurrentImageInfo().FileSize, QFileInfo(Pic("4yellow.bmp")).size());
    QTest::keyClick(viewer_->Imago(), Qt::Key_Left);
    EXPECT_EQ(Name(), QStringLiteral("3blue.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::blue));
    EXPECT_TRUE(viewer_->IsFolderListPending());
    EXPECT_EQ(viewer_->FileList().Get(2)->Size, 0);

    release_ = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return !viewer_->IsFolderListPending(); }, 10000));
    EXPECT_EQ(viewer_->CurrentIndex(), 2);
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("3 / 4"));
    EXPECT_EQ(viewer_->FileList().Get(2)->Size, QFileInfo(Pic("3blue.bmp")).size());
    EXPECT_TRUE(viewer_->FileList().Get(2)->LastWrite.isValid());
    TBackgroundFolderScan::NamesTestHook = {};
}

// A folder opened shows its first picture as soon as the names are read, and a folder read
// again keeps the list it replaces: neither waits for the scan, and a step asked for meanwhile
// goes on in the new list once it is in.
TEST_F(BackgroundWork, AFolderOpenedOrReadAgainHandsItsListBack) {
    TFImageViewer::LoadWaitMs = 0;
    TBackgroundFolderScan::NamesTestHook = [this] { Hold(); };
    Start(pics_, {}, false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Name() == QStringLiteral("1red.bmp"); }, 10000));
    EXPECT_TRUE(viewer_->IsFolderListPending());
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("1 / 3"));
    EXPECT_EQ(Shown(), QColor(Qt::red));
    release_ = true;
    ASSERT_TRUE(Settle());
    TBackgroundFolderScan::NamesTestHook = {};

    // Written beside the shown file: it sorts right after it.
    ASSERT_TRUE(test::WriteSolidBmp(Pic("1yellow.bmp"), 320, 200, Qt::yellow));
    release_ = false;
    TBackgroundFolderScan::WorkerTestHook = [this] { Hold(); };
    viewer_->RefreshFolderList();
    EXPECT_TRUE(viewer_->IsFolderListPending());
    EXPECT_EQ(viewer_->FileList().Count(), 3);
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("1 / 3"));
    EXPECT_TRUE(Press(Qt::Key_Right)) << "the key waited for the folder";
    EXPECT_TRUE(viewer_->IsStepDeferred());
    EXPECT_EQ(Name(), QStringLiteral("1red.bmp"));
    release_ = true;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("1yellow.bmp"));
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("2 / 4"));
    EXPECT_EQ(Shown(), QColor(Qt::yellow));
}

// At the program's own waits: the step waits for no part of the decode.
TEST_F(BackgroundWork, AKeyIsAnsweredWhileASlowDecodeRunsAndTheCaptionWaitsForThePicture) {
    TFImageViewer::LoadWaitMs = 0;
    TFImageViewer::DecodeWaitMs = 0;
    SlowDecodes();
    Start(Pic("1red.bmp"));
    // Right onto the slow file answers at once (the pre-load of it may be running: either way).
    EXPECT_TRUE(Press(Qt::Key_Right));
    EXPECT_TRUE(viewer_->IsLoadPending());
    EXPECT_EQ(viewer_->PendingFile(), Pic("2slow.bmp"));
    // The old picture and its caption stay until the new picture is there.
    EXPECT_EQ(Name(), QStringLiteral("1red.bmp"));
    EXPECT_EQ(Title(), QStringLiteral("1red.bmp - Quarnlite Orbipix 3.5"));
    EXPECT_EQ(Shown(), QColor(Qt::red));
    // The user sees that it loads.
    QLabel* path = form_->findChild<QLabel*>(QStringLiteral("StatusPanel3"));
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return path->text().contains(QStringLiteral("Loading 2slow.bmp")); }, 2000))
        << path->text().toStdString();
    // Other keys act meanwhile.
    const double zoom = viewer_->Imago()->Zoom();
    EXPECT_TRUE(Press(Qt::Key_Plus));
    EXPECT_GT(viewer_->Imago()->Zoom(), zoom);
    EXPECT_TRUE(viewer_->IsLoadPending());

    // Once decoded, the picture and its caption change together.
    QSignalSpy shown(viewer_, &TFImageViewer::ImageShown);
    release_ = true;
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(Name(), QStringLiteral("2slow.bmp"));
    EXPECT_EQ(Title(), QStringLiteral("2slow.bmp - Quarnlite Orbipix 3.5"));
    EXPECT_EQ(Shown(), QColor(Qt::green));
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("2 / 3"));
    EXPECT_EQ(path->text(), viewer_->StatusTexts().Panels[3]);
}

TEST_F(BackgroundWork, AStepWhileLoadingStopsTheLoad) {
    TFImageViewer::LoadWaitMs = 0;
    TFImageViewer::DecodeWaitMs = 0;
    SlowDecodes();
    Start(Pic("1red.bmp"));
    EXPECT_TRUE(Press(Qt::Key_Right));
    ASSERT_TRUE(viewer_->IsLoadPending());
    ASSERT_TRUE(QTest::qWaitFor([this] { return slowStarted_ > 0; }, 5000));
    // The next step moves on from the file being loaded, and that decode is told to stop.
    EXPECT_TRUE(Press(Qt::Key_Right));
    EXPECT_TRUE(QTest::qWaitFor([this] { return slowAborted_ > 0; }, 5000));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("3blue.bmp"));
    EXPECT_EQ(Title(), QStringLiteral("3blue.bmp - Quarnlite Orbipix 3.5"));
    EXPECT_EQ(Shown(), QColor(Qt::blue));
    EXPECT_EQ(viewer_->CurrentIndex(), 2);
    // Back onto it: decoded afresh, not the stopped job's leftovers.
    release_ = true;
    EXPECT_TRUE(Press(Qt::Key_Left));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("2slow.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::green));
}

// A user stepping quickly: the next entry's pre-load starts beside the decode of the picture
// asked for, not after it is shown, and the step after takes it.
TEST_F(BackgroundWork, SteppingQuicklyDecodesTheNextPictureBesideTheShownOne) {
    TFImageViewer::LoadWaitMs = 0;
    TFImageViewer::DecodeWaitMs = 0;
    TFImageViewer::QuickStepMs = 600000;
    SlowDecodes();
    Start(Pic("1red.bmp"));
    // Onto the slow picture; the pre-load of the picture after it runs meanwhile.
    EXPECT_TRUE(Press(Qt::Key_Right));
    ASSERT_TRUE(viewer_->IsLoadPending());
    EXPECT_EQ(viewer_->PendingFile(), Pic("2slow.bmp"));
    EXPECT_EQ(viewer_->CachedFile(), Pic("3blue.bmp"));
    release_ = true;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("2slow.bmp"));
    EXPECT_EQ(viewer_->CachedFile(), Pic("3blue.bmp"));
    const TViewerLoadStats before = viewer_->LoadStats();
    EXPECT_TRUE(Press(Qt::Key_Right));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("3blue.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::blue));
    EXPECT_EQ(viewer_->LoadStats().NextCacheHits, before.NextCacheHits + 1);
    EXPECT_EQ(viewer_->LoadStats().UiDecodes, before.UiDecodes);
}

// The command-line JPEG's decode, begun before the window existed, is still running when the
// viewer asks for it: the viewer waits for it as for its own decode, the window answering.
TEST_F(BackgroundWork, TheStartupDecodeStillRunningLeavesTheWindowAnswering) {
    TFImageViewer::LoadWaitMs = 0;
    TFImageViewer::DecodeWaitMs = 0;
    QImage green(300, 200, QImage::Format_RGB888);
    green.fill(Qt::green);
    const QString path = Pic("0slow.jpg");
    ASSERT_TRUE(green.save(path, "JPG", 95));
    TBackgroundDecode::WorkerTestHook = [this] {
        if (TBackgroundDecode::CurrentJobPath().endsWith(QStringLiteral("0slow.jpg")))
            Hold();
    };
    PrefetchStartupImage(path, QSize(800, 600));
    Start(path, {}, false);
    EXPECT_EQ(gaveUp_, 0) << "the window waited for the start-up decode";
    EXPECT_TRUE(viewer_->IsLoadPending());
    EXPECT_EQ(viewer_->PendingFile(), path);
    EXPECT_TRUE(Press(Qt::Key_Plus));
    release_ = true;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("0slow.jpg"));
    const QColor shown = Shown();
    EXPECT_TRUE(shown.green() > 200 && shown.red() < 60 && shown.blue() < 60)
        << shown.name().toStdString();
    EXPECT_EQ(viewer_->LoadStats().UiDecodes, 0) << "the start-up decode was not taken";
}

// A page step decodes on a worker: the page shown stays up and keys are answered meanwhile; a
// second step counts from the page asked for and replaces the first; stepping back onto the file
// opens its last page, also when its pre-load read the first; closing the window while a page
// decodes tells it to stop. Every page differs from its turns and from the other pages.
TEST_F(BackgroundWork, APageStepDecodesOnAWorkerWhileTheWindowAnswers) {
    TFImageViewer::LoadWaitMs = 0;
    TFImageViewer::DecodeWaitMs = 0;
    const QSize size(600, 400);
    const QString tiff = Pic("4pages.tif");
    ASSERT_TRUE(test::WriteTiffPages(tiff,
                                     {test::BlockPicture(size.width(), size.height()),
                                      test::BlockPicture(size.width(), size.height(), 1),
                                      test::BlockPicture(size.width(), size.height(), 2)},
                                     1));
    ASSERT_TRUE(test::WriteSolidBmp(Pic("5after.bmp"), 300, 200, Qt::yellow));
    ASSERT_TRUE(test::WriteSolidBmp(Pic("6end.bmp"), 300, 200, Qt::cyan));
    std::atomic<bool> holdPages{false};
    TBackgroundDecode::WorkerTestHook = [&] {
        if (!holdPages || !TBackgroundDecode::CurrentJobPath().endsWith(QStringLiteral(".tif")))
            return;
        ++slowStarted_;
        HoldUntil(release_, milliseconds(10000),
                  [] { return TBackgroundDecode::CurrentJobAborted(); });
        if (TBackgroundDecode::CurrentJobAborted())
            ++slowAborted_;
    };
    const auto page = [this] { return viewer_->Imago()->GetIO()->IOParams().TIFF_ImageIndex; };
    const auto shows = [&](int shift) {
        QImage grab;
        viewer_->Imago()->GrabViewImage(grab);
        return test::CompareShownBlocks(grab, size, 1, shift).toStdString();
    };
    Start(tiff);
    ASSERT_EQ(page(), 0);
    EXPECT_EQ(shows(0), "");

    holdPages = true;
    QTest::keyClick(viewer_->Imago(), Qt::Key_PageDown);
    ASSERT_TRUE(viewer_->IsPageLoadPending());
    ASSERT_TRUE(QTest::qWaitFor([this] { return slowStarted_ == 1; }, 5000));
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(shows(0), "");
    const double zoom = viewer_->Imago()->Zoom();
    QTest::keyClick(viewer_->Imago(), Qt::Key_Plus);
    EXPECT_GT(viewer_->Imago()->Zoom(), zoom);
    // The next step asks for the third page; the second's decode is told to stop.
    QTest::keyClick(viewer_->Imago(), Qt::Key_PageDown);
    ASSERT_TRUE(QTest::qWaitFor([this] { return slowAborted_ == 1; }, 5000));
    EXPECT_TRUE(viewer_->IsPageLoadPending());
    release_ = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return !viewer_->IsPageLoadPending(); }, 10000));
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(shows(2), "");
    EXPECT_NEAR(viewer_->Imago()->Zoom(), viewer_->BestFitZoom(), 0.01);
    EXPECT_EQ(viewer_->StatusTexts().FileId, QStringLiteral("4 / 6"));
    holdPages = false;

    // Back onto the file from the next one, whose step pre-loaded the first page.
    TFImageViewer::LoadWaitMs = 60000;
    QTest::keyClick(viewer_->Imago(), Qt::Key_End);
    ASSERT_TRUE(Settle());
    QTest::keyClick(viewer_->Imago(), Qt::Key_Left);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("5after.bmp"));
    ASSERT_TRUE(WaitForPreload());
    ASSERT_EQ(viewer_->CachedFile(), tiff);
    QTest::keyClick(viewer_->Imago(), Qt::Key_Left);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(viewer_->CurrentFile(), tiff);
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(shows(2), "");
    // A whole-image step onto it opens its first page.
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    QTest::keyClick(viewer_->Imago(), Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(viewer_->CurrentFile(), tiff);
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(shows(0), "");

    // Closed while a page decodes.
    release_ = false;
    holdPages = true;
    TFImageViewer::LoadWaitMs = 0;
    TFImageViewer::DecodeWaitMs = 0;
    QTest::keyClick(viewer_->Imago(), Qt::Key_PageDown);
    ASSERT_TRUE(viewer_->IsPageLoadPending());
    form_.reset();
    // Told to stop, it ends on its own.
    EXPECT_TRUE(TBackgroundDecode::WaitForAllJobs(60000));
}

// A page larger than the view comes back from its worker with the picture the view draws of it:
// the step does not wait for the decode, the newest of two steps is the page shown, the window
// swaps it in without resampling it, and what it shows is what the view's own filtered drawing
// of the page shows.
TEST_F(BackgroundWork, APageStepHandsBackItsDisplayPicture) {
    // A step that waited for its decode would hold the key until the decode gave up.
    TFImageViewer::LoadWaitMs = 60000;
    const QSize size(2400, 1500);
    const QString tiff = Pic("4pages.tif");
    ASSERT_TRUE(test::WriteTiffPages(tiff,
                                     {test::BlockPicture(size.width(), size.height()),
                                      test::BlockPicture(size.width(), size.height(), 1),
                                      test::BlockPicture(size.width(), size.height(), 2)},
                                     1));
    ASSERT_TRUE(test::WriteSolidBmp(Pic("5after.bmp"), 300, 200, Qt::yellow));
    std::atomic<bool> holdPages{false};
    TBackgroundDecode::WorkerTestHook = [&] {
        if (!holdPages || !TBackgroundDecode::CurrentJobPath().endsWith(QStringLiteral(".tif")))
            return;
        ++slowStarted_;
        Hold([] { return TBackgroundDecode::CurrentJobAborted(); });
        if (TBackgroundDecode::CurrentJobAborted())
            ++slowAborted_;
    };
    Start(tiff);
    TImagoView& view = *viewer_->Imago();
    const auto page = [&] { return view.GetIO()->IOParams().TIFF_ImageIndex; };
    const auto grab = [&] {
        QImage image;
        view.GrabViewImage(image);
        return image;
    };
    ASSERT_EQ(page(), 0);
    ASSERT_LT(view.Zoom(), 100) << "the page must be shrunk to fit";

    holdPages = true;
    QTest::keyClick(&view, Qt::Key_PageDown);
    ASSERT_TRUE(QTest::qWaitFor([this] { return slowStarted_ == 1; }, 5000));
    QTest::keyClick(&view, Qt::Key_PageDown);
    ASSERT_TRUE(QTest::qWaitFor([this] { return slowAborted_ == 1; }, 5000));
    EXPECT_EQ(gaveUp_, 0) << "a step waited for the page's decode";
    EXPECT_EQ(page(), 0);
    const TIEViewPaintStats before = view.Stats;
    release_ = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return !viewer_->IsPageLoadPending(); }, 10000));
    EXPECT_EQ(page(), 2);
    const QImage handedBack = grab();
    EXPECT_EQ(test::CompareShownBlocks(handedBack, size, 1, 2).toStdString(), "");
    EXPECT_EQ(view.Stats.FilteredRenders, before.FilteredRenders) << "resampled on the window";
    EXPECT_GE(view.Stats.PreparedDisplaysUsed, before.PreparedDisplaysUsed + 1);

    // Drawn again by the view itself: the same pixels.
    view.RepaintBuffer();
    const QImage ownDrawing = grab();
    EXPECT_GT(view.Stats.FilteredRenders, before.FilteredRenders);
    ASSERT_EQ(ownDrawing.size(), handedBack.size());
    EXPECT_TRUE(ownDrawing == handedBack) << "the handed-back picture differs from the view's own";

    // Back onto the file from the next one: its last page, drawn by its worker too.
    holdPages = false;
    QTest::keyClick(&view, Qt::Key_Right);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("5after.bmp"));
    const TIEViewPaintStats back = view.Stats;
    QTest::keyClick(&view, Qt::Key_Left);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("4pages.tif"));
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(test::CompareShownBlocks(grab(), size, 1, 2).toStdString(), "");
    EXPECT_EQ(view.Stats.FilteredRenders, back.FilteredRenders) << "resampled on the window";
    EXPECT_GE(view.Stats.PreparedDisplaysUsed, back.PreparedDisplaysUsed + 1);
}

// The next picture's pre-load draws a picture larger than the view for it too, whatever its
// format: stepping onto it (from one as large, so that the scroll bars stay as they are) swaps
// both in without a resample on the window's thread, and what it shows is what the view's own
// filtered drawing of the picture shows.
TEST_F(BackgroundWork, AStepOntoAPreloadedLargePictureHandsBackItsDisplayPicture) {
    const QSize size(2400, 1500);
    ASSERT_TRUE(test::BlockPicture(size.width(), size.height(), 1).save(Pic("4large.png"), "PNG"));
    ASSERT_TRUE(test::WriteTiffPages(Pic("5large.tif"),
                                     {test::BlockPicture(size.width(), size.height())}, 1));
    ASSERT_TRUE(test::BlockPicture(size.width(), size.height()).save(Pic("6large.png"), "PNG"));
    Start(Pic("4large.png"));
    TImagoView& view = *viewer_->Imago();
    for (const char* name : {"5large.tif", "6large.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WaitForPreload());
        ASSERT_EQ(viewer_->CachedFile(), Pic(name));
        // Drawn fast while the window was laid out, the view takes its filter back.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.DisplayFilter() != rfNone; }, 10000));
        const TIEViewPaintStats before = view.Stats;
        QTest::keyClick(&view, Qt::Key_Right);
        ASSERT_TRUE(Settle());
        ASSERT_EQ(viewer_->CurrentFile(), Pic(name));
        ASSERT_LT(view.Zoom(), 100) << "the picture must be shrunk to fit";
        QImage handedBack;
        view.GrabViewImage(handedBack);
        EXPECT_EQ(test::CompareShownBlocks(handedBack, size, 1).toStdString(), "");
        EXPECT_EQ(view.Stats.FilteredRenders, before.FilteredRenders) << "resampled on the window";
        EXPECT_GE(view.Stats.PreparedDisplaysUsed, before.PreparedDisplaysUsed + 1);

        view.RepaintBuffer();
        QImage ownDrawing;
        view.GrabViewImage(ownDrawing);
        EXPECT_GT(view.Stats.FilteredRenders, before.FilteredRenders);
        ASSERT_EQ(ownDrawing.size(), handedBack.size());
        EXPECT_TRUE(ownDrawing == handedBack) << "the handed-back picture differs from the view's";
    }
}

// From a small picture onto a large one: the window's layout after the step is no resize of
// the user's, so the view keeps its filter, takes the pre-load's display picture and shows what
// its own filtered drawing shows, with no resample on the window's thread then or later.
TEST_F(BackgroundWork, AStepFromASmallOntoALargePictureHandsBackItsDisplayPicture) {
    const QSize size(2400, 1500);
    ASSERT_TRUE(test::BlockPicture(size.width(), size.height(), 1).save(Pic("4large.png"), "PNG"));
    Start(Pic("3blue.bmp"));
    TImagoView& view = *viewer_->Imago();
    ASSERT_TRUE(WaitForPreload());
    ASSERT_EQ(viewer_->CachedFile(), Pic("4large.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.DisplayFilter() != rfNone; }, 10000));
    const TIEViewPaintStats before = view.Stats;
    QTest::keyClick(&view, Qt::Key_Right);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(viewer_->CurrentFile(), Pic("4large.png"));
    ASSERT_LT(view.Zoom(), 100) << "the picture must be shrunk to fit";
    // The layout of the new picture has run.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QImage handedBack;
    view.GrabViewImage(handedBack);
    EXPECT_EQ(test::CompareShownBlocks(handedBack, size, 1, 1).toStdString(), "");
    EXPECT_NE(view.DisplayFilter(), rfNone) << "the step turned the filter off";
    EXPECT_EQ(view.Stats.FilteredRenders, before.FilteredRenders) << "resampled on the window";
    EXPECT_GE(view.Stats.PreparedDisplaysUsed, before.PreparedDisplaysUsed + 1);

    view.RepaintBuffer();
    QImage ownDrawing;
    view.GrabViewImage(ownDrawing);
    EXPECT_GT(view.Stats.FilteredRenders, before.FilteredRenders);
    ASSERT_EQ(ownDrawing.size(), handedBack.size());
    EXPECT_TRUE(ownDrawing == handedBack) << "the handed-back picture differs from the view's";
}

// A slide show steps through the pages of a multi-page file without waiting for a page's
// decode: the key is answered, the page before stays on the slide, and the next page comes on
// it when its decode is in.
TEST_F(BackgroundWork, ASlideShowsPageStepIsHandedBackByItsDecode) {
    TFImageViewer::LoadWaitMs = 0;
    TFImageViewer::DecodeWaitMs = 0;
    const QString tiff = Pic("0pages.tif");
    ASSERT_TRUE(test::WriteMultiPageTiff(tiff, 200, 150, {Qt::red, Qt::green, Qt::blue}));
    std::atomic<bool> holdPages{false};
    TBackgroundDecode::WorkerTestHook = [&] {
        if (!holdPages || !TBackgroundDecode::CurrentJobPath().endsWith(QStringLiteral(".tif")))
            return;
        ++slowStarted_;
        Hold([] { return TBackgroundDecode::CurrentJobAborted(); });
    };
    Start(tiff);
    TViewerSlideSource source(*viewer_, form_->Settings());
    TSlideShowOptions options;
    options.SlideDelay = 600000;
    options.PlayEffects = false;
    options.LoopShow = true;
    TFSlideShow show(source, options);
    show.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&show));
    const auto slides = [&](int count) {
        return QTest::qWaitFor([&] { return show.SlidesShown() >= count && !show.SlidePending(); },
                               10000);
    };
    const auto centre = [&] {
        const QImage frame = show.View()->viewport()->grab().toImage();
        return QColor(frame.pixel(frame.width() / 2, frame.height() / 2));
    };
    const auto page = [this] { return viewer_->Imago()->GetIO()->IOParams().TIFF_ImageIndex; };
    ASSERT_TRUE(slides(1));
    EXPECT_EQ(centre(), QColor(Qt::red));

    holdPages = true;
    QTest::keyClick(&show, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([this] { return slowStarted_ == 1; }, 5000));
    EXPECT_EQ(gaveUp_, 0) << "the step waited for the page's decode";
    EXPECT_TRUE(viewer_->IsPageLoadPending());
    EXPECT_TRUE(show.SlidePending());
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(centre(), QColor(Qt::red));
    release_ = true;
    ASSERT_TRUE(slides(2));
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(centre(), QColor(Qt::green));
    EXPECT_EQ(Name(), QStringLiteral("0pages.tif"));
    show.close();
}

// Esc gives up a page step still decoding: its decode is told to stop and the page shown stays.
TEST_F(BackgroundWork, EscGivesUpAPageStepStillDecoding) {
    TFImageViewer::LoadWaitMs = 0;
    TFImageViewer::DecodeWaitMs = 0;
    const QString tiff = Pic("0pages.tif");
    ASSERT_TRUE(test::WriteMultiPageTiff(tiff, 200, 150, {Qt::red, Qt::green, Qt::blue}));
    std::atomic<bool> holdPages{false};
    TBackgroundDecode::WorkerTestHook = [&] {
        if (!holdPages || !TBackgroundDecode::CurrentJobPath().endsWith(QStringLiteral(".tif")))
            return;
        ++slowStarted_;
        Hold([] { return TBackgroundDecode::CurrentJobAborted(); });
        if (TBackgroundDecode::CurrentJobAborted())
            ++slowAborted_;
    };
    Start(tiff);
    holdPages = true;
    EXPECT_TRUE(Press(Qt::Key_PageDown));
    ASSERT_TRUE(viewer_->IsPageLoadPending());
    ASSERT_TRUE(QTest::qWaitFor([this] { return slowStarted_ == 1; }, 5000));
    EXPECT_TRUE(Press(Qt::Key_Escape));
    EXPECT_FALSE(viewer_->IsPageLoadPending());
    EXPECT_TRUE(QTest::qWaitFor([this] { return slowAborted_ == 1; }, 5000));
    EXPECT_TRUE(form_->isVisible()) << "Esc closed the window instead";
    EXPECT_EQ(viewer_->Imago()->GetIO()->IOParams().TIFF_ImageIndex, 0);
    EXPECT_EQ(Shown(), QColor(Qt::red));
    // The next step goes on from the page shown.
    holdPages = false;
    EXPECT_TRUE(Press(Qt::Key_PageDown));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !viewer_->IsPageLoadPending(); }, 10000));
    EXPECT_EQ(viewer_->Imago()->GetIO()->IOParams().TIFF_ImageIndex, 1);
    EXPECT_EQ(Shown(), QColor(Qt::green));
}

// The window goes at once while a decode that cannot stop runs: the process keeps its thread,
// which ends once the decode does, and its result goes nowhere.
TEST_F(BackgroundWork, ClosingTheWindowWaitsForNoDecodeThatCannotStop) {
    ASSERT_TRUE(TWorkerKeeper::WaitForAll(60000));
    std::atomic<int> held{0};
    TBackgroundDecode::WorkerTestHook = [this, &held] {
        if (!TBackgroundDecode::CurrentJobPath().endsWith(QStringLiteral("2slow.bmp")))
            return;
        ++held;
        // Deaf to the stop.
        Hold();
    };
    TFImageViewer::LoadWaitMs = 0;
    TFImageViewer::DecodeWaitMs = 0;
    Start(Pic("1red.bmp"));
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load() >= 1; }, 10000));
    form_.reset();
    EXPECT_GE(TBackgroundDecode::LiveJobs(), 1);
    EXPECT_GE(TWorkerKeeper::Running(), 1);
    release_ = true;
    EXPECT_TRUE(TBackgroundDecode::WaitForAllJobs(60000));
    EXPECT_TRUE(TWorkerKeeper::WaitForAll(60000));
    EXPECT_EQ(gaveUp_, 0);
}

// A file someone else holds (an exclusive lock) is not waited for on the window's thread: the
// window answers while a worker tries it again, and shows it, found by its content, once it is
// free.
TEST_F(BackgroundWork, AFileHeldByAnotherIsWaitedForOnAWorker) {
    TFImageViewer::LoadWaitMs = 0;
    TFImageViewer::DecodeWaitMs = 0;
    // The pause between two tries is held until the file is free.
    static test::TWorkerGate held;
    static std::atomic<int> waits, windowWaits;
    held.Close();
    waits = windowWaits = 0;
    struct TRestore {
        TTntFileStream::TRetrySleep sleep = TTntFileStream::RetrySleep;
        ~TRestore() {
            held.Open();
            TTntFileStream::RetrySleep = sleep;
        }
    } restore;
    TTntFileStream::RetrySleep = [](int) {
        ++waits;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++windowWaits;
        held.Hold({}, 10000);
    };
    Start(Pic("1red.bmp"));
    const int fd = ::open(QFile::encodeName(Pic("3blue.bmp")).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    viewer_->OpenImageFile(Pic("3blue.bmp"));
    EXPECT_TRUE(viewer_->IsLoadPending());
    ASSERT_TRUE(QTest::qWaitFor([] { return waits > 0; }, 5000));
    EXPECT_EQ(Shown(), QColor(Qt::red));
    const double zoom = viewer_->Imago()->Zoom();
    QTest::keyClick(viewer_->Imago(), Qt::Key_Plus);
    EXPECT_GT(viewer_->Imago()->Zoom(), zoom);
    EXPECT_TRUE(viewer_->IsLoadPending());

    ::flock(fd, LOCK_UN);
    ::close(fd);
    held.Open();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("3blue.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::blue));
    EXPECT_EQ(viewer_->CurrentImageInfo().FileType, ioBMP);
    EXPECT_EQ(windowWaits, 0);
}

// A folder change while a decode nobody can stop runs (a library decoder that never looks at
// the abort flag) does not wait for it.
TEST_F(BackgroundWork, ChangingFolderDoesNotWaitForADecodeThatCannotBeStopped) {
    QDir(root_.path()).mkpath(QStringLiteral("other"));
    ASSERT_TRUE(test::WriteSolidBmp(Path("other/x.bmp"), 300, 200, Qt::yellow));
    // This decode ignores the request to stop.
    TBackgroundDecode::WorkerTestHook = [this] {
        if (!TBackgroundDecode::CurrentJobPath().endsWith(QStringLiteral("2slow.bmp")))
            return;
        ++slowStarted_;
        Hold();
    };
    Start(Pic("1red.bmp"));
    // The pre-load of the next entry is in that decode.
    ASSERT_TRUE(QTest::qWaitFor([this] { return slowStarted_ > 0; }, 5000));
    viewer_->OpenImageFile(Path("other/x.bmp"));
    EXPECT_EQ(gaveUp_, 0) << "the folder change waited for the decode";
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("x.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::yellow));
    release_ = true;
}

} // namespace
} // namespace orbipix
