// The program's main window with the viewer frame, on scratch folders (program, settings, locks
// and a folder of pictures), for the viewer's widget tests.
#pragma once

#include <functional>
#include <memory>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mform.h"
#include "common/programsettings.h"
#include "common/widefiles.h"
#include "common/workerkeeper.h"
#include "viewer/backgroundarchive.h"
#include "viewer/backgroundload.h"
#include "viewer/filewrites.h"
#include "viewer/imageviewer.h"
#include "viewer/mainviewer.h"

namespace orbipix::test {

class ViewerFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        for (const char* f : {"program", "config", "locks", "pics"})
            QDir(root_.path()).mkpath(QString::fromUtf8(f));
        start_.ProgramFolder = Path("program");
        start_.SpecialFolders = TSpecialFolders{Path("config"), Path("config")};
        start_.LockFolder = Path("locks");
        pics_ = Path("pics") + QLatin1Char('/');
        RegisterViewerFrame();
        // Most tests check each step's picture at once: their loads are waited for to the end,
        // as a short one always is. The tests of long loads set a short wait.
        TFImageViewer::LoadWaitMs = 60000;
        TFImageViewer::DecodeWaitMs = 60000;
        // Steps one after the other show their pictures, not the previews of a held key.
        TFImageViewer::RapidStepMs = 0;
    }
    void TearDown() override {
        form_.reset();
        // The window waits for no worker: those still running end (told to stop, or released)
        // before their hooks go.
        EXPECT_TRUE(TBackgroundDecode::WaitForAllJobs(60000));
        EXPECT_TRUE(TWorkerKeeper::WaitForAll(60000));
        SetMainViewerFactory({});
        TFImageViewer::LoadWaitMs = savedLoadWait_;
        TFImageViewer::DecodeWaitMs = savedDecodeWait_;
        TFImageViewer::RapidStepMs = savedRapidStep_;
        TBackgroundDecode::WorkerTestHook = {};
        TBackgroundFolderScan::WorkerTestHook = {};
        TBackgroundFolderScan::NamesTestHook = {};
        TFileWriteQueue::WorkerTestHook = {};
        TBackgroundArchiveList::WorkerTestHook = {};
        TBackgroundArchiveList::Limits = {};
    }
    QString Path(const char* relative) const { return root_.filePath(QString::fromUtf8(relative)); }
    QString Pic(const char* name) const { return pics_ + QString::fromUtf8(name); }
    // Opens the path as the command line would, with the settings changed first when asked;
    // settled: until the picture is shown and its folder listed.
    void Start(const QString& path, const std::function<void(TProgramSettings&)>& settings = {},
               bool settled = true) {
        start_.CommandLinePath = path;
        form_ = std::make_unique<TMForm>(start_);
        // The one-time RAW tip would stand over every RAW test: only its own test sees it.
        if (!RawTips)
            form_->Settings()->SetRawShowRawTips(false);
        if (settings)
            settings(*form_->Settings());
        // The viewer's tests look at the windowed view unless they ask for a full-screen start.
        form_->WantsFullScreenStart = form_->WantsFullScreenStart && FullScreenStart;
        QSignalSpy started(form_.get(), &TMForm::DeferredStartDone);
        form_->ShowAtStart();
        ASSERT_TRUE(started.wait(10000));
        viewer_ = dynamic_cast<TFImageViewer*>(form_->Viewer());
        ASSERT_NE(viewer_, nullptr);
        if (settled) {
            ASSERT_TRUE(Settle());
        }
    }
    // Waits until no load, archive listing or folder read of the viewer is pending.
    bool Settle() {
        return QTest::qWaitFor(
            [this] {
                return !viewer_->IsLoadPending() && !viewer_->IsFolderListPending() &&
                       !viewer_->IsArchiveOpenPending() && !viewer_->IsPageLoadPending();
            },
            20000);
    }
    QString Name() const { return ExtractNameW(viewer_->CurrentFile()); }
    // Waits until the viewer's file writes (Save As, the lossless turn) have ended and been
    // taken in.
    bool WaitForFileWrites() {
        return QTest::qWaitFor([this] { return !viewer_->IsFileWritePending(); }, 60000);
    }
    // Waits until a pre-load was started and its worker has ended.
    bool WaitForPreload() {
        if (viewer_->CachedFile().isEmpty()) {
            QSignalSpy queued(viewer_, &TFImageViewer::NextImageQueued);
            if (!queued.wait(5000))
                return false;
        }
        return QTest::qWaitFor([] { return TBackgroundDecode::LiveJobs() == 0; }, 10000);
    }

    // A start with a path opens in full screen when the settings say so (they do by default).
    bool FullScreenStart = false;
    // Leave the settings' one-time RAW tip as they have it.
    bool RawTips = false;
    const int32_t savedLoadWait_ = TFImageViewer::LoadWaitMs;
    const int32_t savedDecodeWait_ = TFImageViewer::DecodeWaitMs;
    const int32_t savedRapidStep_ = TFImageViewer::RapidStepMs;
    QTemporaryDir root_;
    TMFormStart start_;
    QString pics_;
    std::unique_ptr<TMForm> form_;
    TFImageViewer* viewer_ = nullptr;
};

} // namespace orbipix::test
