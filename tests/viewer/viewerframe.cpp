/*
 * Builds the real main window on a temporary folder tree and hands a test its viewer frame. SetUp
 * makes the folders and registers the frame factory; Start then builds the form from start_ and
 * fills viewer_. Name reads viewer_, so it needs a Start that succeeded.
 */
#include "viewerframe.h"

#include <QDir>
#include <QSignalSpy>

#include "common/widefiles.h"

namespace orbipix::test {

void ViewerFrameTest::SetUp() {
    ASSERT_TRUE(root_.isValid());
    for (const char* f : {"program", "config", "locks", "pics"})
        QDir(root_.path()).mkpath(QString::fromUtf8(f));
    start_.ProgramFolder = Path("program");
    start_.SpecialFolders = TSpecialFolders{Path("config"), Path("config")};
    start_.LockFolder = Path("locks");
    pics_ = Path("pics") + QLatin1Char('/');
    RegisterViewerFrame();
}

void ViewerFrameTest::TearDown() {
    form_.reset();
    SetMainViewerFactory({});
}

QString ViewerFrameTest::Path(const char* relative) const {
    return root_.filePath(QString::fromUtf8(relative));
}

void ViewerFrameTest::Start(const QString& path,
                            const std::function<void(TProgramSettings&)>& settings) {
    start_.CommandLinePath = path;
    form_ = std::make_unique<TMForm>(start_);
    if (settings)
        settings(*form_->Settings());
    QSignalSpy started(form_.get(), &TMForm::DeferredStartDone);
    form_->ShowAtStart();
    ASSERT_TRUE(started.wait(10000));
    // viewer_ is a plain pointer taken from the form, so it must not be used once form_ is reset
    // or replaced by another Start.
    viewer_ = dynamic_cast<TFImageViewer*>(form_->Viewer());
    ASSERT_NE(viewer_, nullptr);
}

QString ViewerFrameTest::Name() const {
    return ExtractNameW(viewer_->CurrentFile());
}

} // namespace orbipix::test
