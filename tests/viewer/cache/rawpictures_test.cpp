// Camera RAW files in the viewer: the embedded preview shown first and the picture the settings
// ask for swapped in, on every road a picture takes (start-up, a step from the pre-load, the
// resample cache, a reload), on a DNG turned by its orientation tag so that a picture shown the
// wrong way round or the wrong picture is seen.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTransform>

#include <gtest/gtest.h>

#include "common/widgets/messager.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/iotestsupport.h"
#include "imaging/view/imagoview.h"
#include "platform/archive/archivemaker.h"
#include "support/dngfixture.h"
#include "viewer/viewercaches.h"
#include "viewerframetest.h"

namespace orbipix {
namespace {

// The sensor is 1200 x 800, stored on its side (orientation 6: turned a quarter clockwise to be
// seen), so every picture of it is shown 800 wide and 1200 high, its marked corner top right.
constexpr int32_t kSensorWidth = 1200, kSensorHeight = 800;

// The preview as the camera stores it: blue with a yellow top-left quarter.
std::vector<uint8_t> PreviewJpeg(int32_t width, int32_t height) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(20, 40, 200));
    for (int32_t y = 0; y < height / 4; ++y)
        for (int32_t x = 0; x < width / 4; ++x)
            image.setPixelColor(x, y, QColor(230, 220, 10));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 92);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool WriteBytes(const QString& path, const std::vector<uint8_t>& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char*>(bytes.data()),
                                                   qint64(bytes.size())) == qint64(bytes.size());
}

QColor At(const TIEBitmap& b, double fx, double fy) {
    const int32_t x = std::clamp(int32_t(fx * b.Width()), 0, b.Width() - 1);
    const int32_t y = std::clamp(int32_t(fy * b.Height()), 0, b.Height() - 1);
    const uint8_t* p = const_cast<TIEBitmap&>(b).Scanline(y) + 3 * x;
    return QColor(p[2], p[1], p[0]);
}

bool Near(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The message boxes up now, and whether one was shown inside a wait of its own: the first pass
// over the events after a box is shown runs in a deeper event loop only when the box runs one.
class TBoxWatch : public QObject {
public:
    TBoxWatch() { qApp->installEventFilter(this); }
    ~TBoxWatch() override { qApp->removeEventFilter(this); }
    static std::vector<TMyMessageForm*> Shown() {
        std::vector<TMyMessageForm*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<TMyMessageForm*>(w); box && box->isVisible())
                boxes.push_back(box);
        return boxes;
    }
    bool nested = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<TMyMessageForm*>(watched)) {
            QPointer<QWidget> box = static_cast<QWidget*>(watched);
            const int level = QThread::currentThread()->loopLevel();
            QMetaObject::invokeMethod(
                this,
                [this, box, level] {
                    if (box && QThread::currentThread()->loopLevel() > level) {
                        nested = true;
                        box->close();
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

class RawPictures : public test::ViewerFrameTest {
protected:
    void WriteDng(const char* name, int32_t previewWidth, int32_t previewHeight) {
        test::TDngPreview preview;
        if (previewWidth > 0)
            preview = {PreviewJpeg(previewWidth, previewHeight), previewWidth, previewHeight};
        ASSERT_TRUE(WriteBytes(Pic(name), test::MakeDng(kSensorWidth, kSensorHeight, 6, preview)));
    }
    TIEBitmap& Shown() { return *viewer_->Imago()->IEBitmap(); }
    // The preview, upright: its yellow corner top right, blue below it, and portrait.
    void ExpectPreviewShown() {
        EXPECT_EQ(viewer_->Imago()->GetIO()->IOParams().FileType, ioRAW);
        EXPECT_LT(Shown().Width(), Shown().Height());
        EXPECT_TRUE(Near(At(Shown(), 0.9, 0.1), QColor(230, 220, 10))) << "top right";
        EXPECT_TRUE(Near(At(Shown(), 0.1, 0.1), QColor(20, 40, 200))) << "top left";
        EXPECT_TRUE(Near(At(Shown(), 0.9, 0.9), QColor(20, 40, 200))) << "bottom right";
    }
    // LibRaw's own developer on the file with the viewer's default settings at half size.
    std::vector<uint8_t> Developed(const char* name) {
        const QString emu = QStandardPaths::findExecutable(QStringLiteral("dcraw_emu"));
        const QString copy = Path(name);
        QFile::remove(copy);
        if (!QFile::copy(Pic(name), copy) ||
            !test::RunTool(emu, {QStringLiteral("-w"), QStringLiteral("-q"), QStringLiteral("0"),
                                 QStringLiteral("-h"), copy}))
            return {};
        return test::ImageMagickRGBA(copy + QStringLiteral(".ppm"));
    }
    // After the swap: exactly LibRaw's development, upright.
    void ExpectDevelopedAfterSwap(const std::vector<uint8_t>& developed) {
        if (viewer_->IsReloadPending()) {
            QSignalSpy swapped(viewer_, &TFImageViewer::FullResolutionSwapped);
            ASSERT_TRUE(swapped.wait(20000));
        }
        EXPECT_FALSE(viewer_->IsReloadPending());
        EXPECT_EQ(viewer_->ReducedOrigWidth(), 0);
        EXPECT_EQ(Shown().Width(), kSensorHeight / 2);
        EXPECT_EQ(Shown().Height(), kSensorWidth / 2);
        EXPECT_EQ(test::MaxDifference(test::ToRGBA(Shown()), developed), 0);
        EXPECT_EQ(viewer_->CurrentImageInfo().Width, kSensorHeight / 2);
        EXPECT_EQ(viewer_->CurrentImageInfo().Height, kSensorWidth / 2);
    }
    static void HalfSize(TProgramSettings& s) { s.SetCanonRawViewSize(1); }
};

// With the half-size development asked for: the preview first, the development after it, on
// every road.
TEST_F(RawPictures, ThePreviewIsShownFirstAndTheDevelopmentReplacesItOnEveryRoad) {
    WriteDng("2photo.dng", 600, 400);
    QImage first(400, 300, QImage::Format_RGB888);
    first.fill(Qt::gray);
    ASSERT_TRUE(first.save(Pic("1first.jpg"), "JPG"));
    const std::vector<uint8_t> developed = Developed("2photo.dng");
    ASSERT_EQ(developed.size(), size_t(kSensorWidth / 2) * (kSensorHeight / 2) * 4);

    // Start-up with the file.
    Start(Pic("2photo.dng"), HalfSize);
    ASSERT_EQ(Name(), QStringLiteral("2photo.dng"));
    EXPECT_TRUE(viewer_->IsReloadPending());
    ExpectPreviewShown();
    EXPECT_EQ(viewer_->CurrentImageInfo().Width, kSensorHeight / 2);
    ExpectDevelopedAfterSwap(developed);

    // A reload shows the preview again, then the development.
    viewer_->ReloadCurrentImage();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(viewer_->IsReloadPending());
    ExpectPreviewShown();
    ExpectDevelopedAfterSwap(developed);

    // A step onto it from the pre-load: decoded beside the picture before, nothing here.
    form_.reset();
    Start(Pic("1first.jpg"), HalfSize);
    ASSERT_TRUE(WaitForPreload());
    EXPECT_EQ(viewer_->CachedFile(), Pic("2photo.dng"));
    const TFImageViewer::TLoadStats before = viewer_->LoadStats();
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("2photo.dng"));
    EXPECT_EQ(viewer_->LoadStats().NextCacheHits, before.NextCacheHits + 1);
    EXPECT_EQ(viewer_->LoadStats().UiDecodes, before.UiDecodes);
    EXPECT_TRUE(viewer_->IsReloadPending());
    ExpectPreviewShown();
    ExpectDevelopedAfterSwap(developed);

    // Back and forth again: the preview from the resample cache, replaced once more.
    QTest::keyClick(viewer_->Imago(), Qt::Key_Left);
    ASSERT_TRUE(Settle());
    const int32_t resampleHits = viewer_->LoadStats().ResampleCacheHits;
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("2photo.dng"));
    EXPECT_EQ(viewer_->LoadStats().ResampleCacheHits, resampleHits + 1);
    EXPECT_TRUE(viewer_->IsReloadPending());
    ExpectPreviewShown();
    ExpectDevelopedAfterSwap(developed);
}

// A camera RAW member of an archive is shown as a file is: its preview first, then the
// development, from the start and again when stepped back onto from the caches.
TEST_F(RawPictures, AnArchiveMemberShowsItsPreviewFirstAndThenItsDevelopment) {
    WriteDng("1photo.dng", 600, 400);
    const std::vector<uint8_t> developed = Developed("1photo.dng");
    ASSERT_FALSE(developed.empty());
    QFile dng(Pic("1photo.dng"));
    ASSERT_TRUE(dng.open(QIODevice::ReadOnly));
    QImage other(400, 300, QImage::Format_RGB888);
    other.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && other.save(&buffer, "JPG"));
    QFile archive(Pic("shots.cbz"));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.write(test::MakeArchive("zip", {{QStringLiteral("1photo.dng"), dng.readAll()},
                                            {QStringLiteral("2other.jpg"), jpeg},
                                            {QStringLiteral("3jpeg.nef"), jpeg}}));
    archive.close();

    Start(Pic("shots.cbz"), HalfSize);
    ASSERT_TRUE(viewer_->IsArchiveMode());
    ASSERT_EQ(Name(), QStringLiteral("1photo.dng"));
    EXPECT_TRUE(viewer_->IsReloadPending());
    ExpectPreviewShown();
    ExpectDevelopedAfterSwap(developed);

    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("2other.jpg"));
    // A JPEG under a camera RAW name is shown for what it is.
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("3jpeg.nef"));
    EXPECT_FALSE(viewer_->Imago()->IsEmpty());
    EXPECT_EQ(viewer_->CurrentImageInfo().Width, 400);
    EXPECT_EQ(viewer_->CurrentImageInfo().Height, 300);
    QTest::keyClick(viewer_->Imago(), Qt::Key_Home);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("1photo.dng"));
    EXPECT_TRUE(viewer_->IsReloadPending());
    ExpectPreviewShown();
    ExpectDevelopedAfterSwap(developed);
}

// With the embedded preview as the picture (the default): a large preview is decoded reduced and
// its whole size swapped in; a file without a preview shows its half-size development; a cut
// file shows nothing and leaves the window working.
TEST_F(RawPictures, ThePreviewIsThePictureByDefaultAndFilesWithoutOneAreDeveloped) {
    WriteDng("1large.dng", 2400, 1600);
    Start(Pic("1large.dng"));
    ASSERT_LT(viewer_->Imago()->GetViewHeight(), 1200) << "the test wants a view under half";
    ExpectPreviewShown();
    EXPECT_EQ(viewer_->ReducedOrigWidth(), 1600);
    EXPECT_EQ(viewer_->ReducedOrigHeight(), 2400);
    EXPECT_LE(Shown().Height(), viewer_->Imago()->GetViewHeight());
    EXPECT_TRUE(viewer_->IsReloadPending());
    QSignalSpy swapped(viewer_, &TFImageViewer::FullResolutionSwapped);
    ASSERT_TRUE(swapped.wait(20000));
    EXPECT_EQ(Shown().Width(), 1600);
    EXPECT_EQ(Shown().Height(), 2400);
    ExpectPreviewShown();
    // The whole preview, turned: the stored JPEG turned a quarter clockwise.
    const std::vector<uint8_t> jpeg = PreviewJpeg(2400, 1600);
    const QImage stored = QImage::fromData(jpeg.data(), int(jpeg.size()), "JPG");
    const QImage upright =
        stored.transformed(QTransform().rotate(90)).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(upright.size(), QSize(1600, 2400));
    for (const auto& [fx, fy] : {std::pair{0.7, 0.05}, {0.74, 0.24}, {0.76, 0.26}, {0.2, 0.8}}) {
        const QColor expected = upright.pixelColor(int(fx * 1600), int(fy * 2400));
        EXPECT_TRUE(Near(At(Shown(), fx, fy), expected, 6)) << fx << "," << fy;
    }
    form_.reset();

    WriteDng("2bare.dng", 0, 0);
    const std::vector<uint8_t> developed = Developed("2bare.dng");
    Start(Pic("2bare.dng"));
    EXPECT_EQ(viewer_->Imago()->GetIO()->IOParams().FileType, ioRAW);
    ExpectDevelopedAfterSwap(developed);
    form_.reset();

    std::vector<uint8_t> cut =
        test::MakeDng(kSensorWidth, kSensorHeight, 6, {PreviewJpeg(600, 400), 600, 400});
    cut.resize(cut.size() / 3);
    ASSERT_TRUE(WriteBytes(Pic("3cut.dng"), cut));
    Start(Pic("3cut.dng"));
    EXPECT_TRUE(viewer_->Imago()->IsEmpty());
    EXPECT_FALSE(viewer_->IsReloadPending());
}

// The first camera RAW file shown tells where the RAW settings are, in a box that waits for
// nothing; the next RAW file, and the next start of the program, tell nothing.
TEST_F(RawPictures, TheFirstRawFileShownTellsOfTheRawSettingsOnce) {
    RawTips = true;
    QImage first(400, 300, QImage::Format_RGB888);
    first.fill(Qt::gray);
    ASSERT_TRUE(first.save(Pic("1first.png"), "PNG"));
    WriteDng("2photo.dng", 600, 400);
    WriteDng("3photo.dng", 0, 0);
    TBoxWatch boxes;
    Start(Pic("1first.png"));
    EXPECT_TRUE(form_->Settings()->RawShowRawTips());
    EXPECT_TRUE(TBoxWatch::Shown().empty());

    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("2photo.dng"));
    ExpectPreviewShown();
    EXPECT_FALSE(boxes.nested);
    const std::vector<TMyMessageForm*> shown = TBoxWatch::Shown();
    ASSERT_EQ(shown.size(), 1u);
    // Paragraphs joined by two carriage returns, each a line break on the box.
    const QString told =
        QStringLiteral("This is the first time that you are viewing a digital camera (Canon, "
                       "Nikon ... etc) RAW image in Quarnlite.\r\rDid you know?\r\r   - The "
                       "settings for RAW images control the way (speed and quality) RAW images "
                       "are displayed.\r\r   - To view / change the settings for RAW images, go "
                       "to \"RAW\" tab in the \"Settings\" (Press F12).\r\r   - To view the "
                       "actual (full) size of the RAW image if the current one is not in full "
                       "size, press A.");
    EXPECT_TRUE(shown[0]->ClipboardText().contains(told));
    const auto* message = shown[0]->findChild<QLabel*>(QStringLiteral("Message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), UnifyLineBreaks(told));
    EXPECT_FALSE(form_->Settings()->RawShowRawTips());
    // The window goes on answering while the box is up: OK closes it.
    ASSERT_NE(shown[0]->DefaultButton(), nullptr);
    QTest::mouseClick(shown[0]->DefaultButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return TBoxWatch::Shown().empty(); }, 5000));

    // Another RAW file, and the first again: nothing.
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("3photo.dng"));
    QTest::keyClick(viewer_->Imago(), Qt::Key_Left);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("2photo.dng"));
    EXPECT_TRUE(TBoxWatch::Shown().empty());

    // Remembered in the settings file: the next start on a RAW file tells nothing either.
    form_->close();
    form_.reset();
    Start(Pic("2photo.dng"));
    EXPECT_EQ(Name(), QStringLiteral("2photo.dng"));
    EXPECT_FALSE(form_->Settings()->RawShowRawTips());
    EXPECT_TRUE(TBoxWatch::Shown().empty());

    // With the setting on again, a start on a RAW file tells it at once.
    form_->close();
    form_.reset();
    Start(
        Pic("3photo.dng"), [](TProgramSettings& s) { s.SetRawShowRawTips(true); }, false);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("3photo.dng"));
    EXPECT_FALSE(boxes.nested);
    EXPECT_EQ(TBoxWatch::Shown().size(), 1u);
    EXPECT_FALSE(form_->Settings()->RawShowRawTips());
}

} // namespace
} // namespace orbipix
