#include <algorithm>
#include <memory>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/fullscreen.h"
#include "app/mform.h"
#include "common/programsettings.h"
#include "common/widefiles.h"
#include "imaging/cms/iecms.h"
#include "imaging/cms/iedisplayprofile.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "modalanswerer.h"
#include "support/childprocess.h"
#include "support/hostilefiles.h"
#include "support/testsupport.h"
#include "support/workergate.h"
#include "ui/thumbgrid/imagomview.h"
#include "ui/thumbgrid/thumbgridfiller.h"
#include "viewer/filewrites.h"
#include "viewer/imageviewer.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

// A main window on scratch folders with the real viewer frame, opened on a path.
class ViewerFrame : public test::ViewerFrameTest {
protected:
    // Three images larger than the window, in the colours of their names.
    void WriteColours() {
        ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("1red.bmp"), 3000, 2000, Qt::red));
        ASSERT_TRUE(
            test::WriteSolidBmp(pics_ + QStringLiteral("2green.bmp"), 3000, 2000, Qt::green));
        ASSERT_TRUE(
            test::WriteSolidBmp(pics_ + QStringLiteral("10blue.bmp"), 3000, 2000, Qt::blue));
    }
    // The colour at the middle of what the view shows.
    QColor Shown() {
        QImage grab;
        viewer_->Imago()->GrabViewImage(grab);
        if (grab.isNull())
            return {};
        return grab.pixelColor(grab.width() / 2, grab.height() / 2);
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(viewer_->Imago(), Qt::Key(key), mods);
    }
};

TEST_F(ViewerFrame, OpeningAFileShowsItFittedAndListsItsFolder) {
    WriteColours();
    Start(pics_ + QStringLiteral("2green.bmp"));
    EXPECT_EQ(Name(), QStringLiteral("2green.bmp"));
    EXPECT_EQ(viewer_->FileList().Count(), 3);
    EXPECT_EQ(viewer_->CurrentIndex(), 1);
    EXPECT_EQ(viewer_->CurrentFolder(), pics_);
    // Fitted: the whole 3000 x 2000 picture within the view.
    EXPECT_LT(viewer_->Imago()->Zoom(), 100);
    EXPECT_NEAR(viewer_->Imago()->Zoom(), viewer_->BestFitZoom(), 0.01);
    EXPECT_EQ(Shown(), QColor(Qt::green));
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("2green.bmp - Quarnlite Orbipix 3.5"));
    const TStatusTexts& t = viewer_->StatusTexts();
    EXPECT_TRUE(t.Caption.startsWith(QStringLiteral(" 2green.bmp  ( 3000 x 2000 = ")));
    EXPECT_TRUE(t.Caption.endsWith(QStringLiteral("KB )  [ 2 / 3 ]")));
    EXPECT_EQ(t.FileId, QStringLiteral("2 / 3"));
    EXPECT_EQ(viewer_->CurrentImageInfo().Width, 3000);
    EXPECT_EQ(viewer_->CurrentImageInfo().FileType, 5);
}

// A format of an image-format plug-in (the test plug-in of the plug-in folder, which the
// program loads when its window is made) opens in the viewer, is listed with its folder, and
// shows in the thumbnail grid: a picture red on the left, blue on the right, green at the top
// right corner.
TEST_F(ViewerFrame, APluginsFormatOpensInTheViewerAndTheThumbnailGrid) {
    constexpr int32_t kWidth = 400, kHeight = 300;
    QByteArray file("OTP1");
    for (const int32_t v : {kWidth, kHeight, int32_t(ie24RGB)})
        file.append(reinterpret_cast<const char*>(&v), 4);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool corner = x >= kWidth * 3 / 4 && y < kHeight / 4;
            const QColor c = corner           ? QColor(Qt::green)
                             : x < kWidth / 2 ? QColor(Qt::red)
                                              : QColor(Qt::blue);
            file.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
        }
    const QString path = Pic("plugin.otp");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    ASSERT_TRUE(test::WriteSolidBmp(Pic("other.bmp"), 40, 30, Qt::yellow));
    Start(path);
    EXPECT_EQ(Name(), QStringLiteral("plugin.otp"));
    EXPECT_EQ(viewer_->CurrentImageInfo().FileType, ioPlugins);
    EXPECT_EQ(viewer_->CurrentImageInfo().Width, kWidth);
    EXPECT_EQ(viewer_->FileList().Count(), 2);
    QImage grab;
    viewer_->Imago()->GrabViewImage(grab);
    ASSERT_FALSE(grab.isNull());
    const auto at = [](const QImage& image, QRect r, double fx, double fy) {
        return image.pixelColor(r.x() + int(r.width() * fx), r.y() + int(r.height() * fy));
    };
    // The picture fitted: found by its own colours around the view's centre.
    const QRect shown = [&] {
        int left = grab.width(), right = -1, top = grab.height(), bottom = -1;
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x) {
                const QColor c = grab.pixelColor(x, y);
                if (c == QColor(Qt::red) || c == QColor(Qt::blue) || c == QColor(Qt::green)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        return QRect(QPoint(left, top), QPoint(right, bottom));
    }();
    ASSERT_TRUE(shown.isValid());
    EXPECT_NEAR(double(shown.width()) / shown.height(), double(kWidth) / kHeight, 0.05);
    EXPECT_EQ(at(grab, shown, 0.25, 0.6), QColor(Qt::red));
    EXPECT_EQ(at(grab, shown, 0.75, 0.6), QColor(Qt::blue));
    EXPECT_EQ(at(grab, shown, 0.9, 0.1), QColor(Qt::green));

    TImagoMView grid;
    grid.SetBorderStyle(bsNone);
    grid.SetScrollBars(ssNone);
    grid.SetSelectionWidth(0);
    grid.SetVisibleSelection(false);
    grid.resize(400, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    TThumbGridFiller filler(&grid);
    filler.LoadFiles({path}, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return filler.Pending() == 0; }, 60000));
    ASSERT_EQ(grid.ImageCount(), 1);
    EXPECT_EQ(grid.GetImageUserState(0), 1);
    EXPECT_EQ(grid.GetImageOriginalWidth(0), kWidth);
    const QImage shot = grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The thumbnail fills the width of its 100 x 100 cell, centred in its height.
    const QRect cell(grid.GetImageX(0) - grid.ViewX(), grid.GetImageY(0) - grid.ViewY() + 12, 100,
                     75);
    EXPECT_EQ(at(shot, cell, 0.25, 0.6), QColor(Qt::red));
    EXPECT_EQ(at(shot, cell, 0.75, 0.6), QColor(Qt::blue));
    EXPECT_EQ(at(shot, cell, 0.9, 0.1), QColor(Qt::green));
}

TEST_F(ViewerFrame, OpeningAFolderShowsItsFirstImage) {
    WriteColours();
    Start(Path("pics"));
    EXPECT_EQ(Name(), QStringLiteral("1red.bmp"));
    EXPECT_EQ(viewer_->CurrentIndex(), 0);
    EXPECT_EQ(Shown(), QColor(Qt::red));
}

TEST_F(ViewerFrame, StepsWithTheKeysAndStopsOrWrapsAtTheEnds) {
    WriteColours();
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "repeat" : "stop");
        Start(Path("pics"), [&](TProgramSettings& s) { s.SetRepeatMode(repeat); });
        const struct {
            int key;
            Qt::KeyboardModifiers mods;
            const char* expected;
            const char* expectedWithRepeat;
        } steps[] = {
            {Qt::Key_Left, Qt::NoModifier, "1red.bmp", "10blue.bmp"},
            {Qt::Key_Home, Qt::NoModifier, "1red.bmp", "1red.bmp"},
            {Qt::Key_Right, Qt::NoModifier, "2green.bmp", "2green.bmp"},
            {Qt::Key_PageDown, Qt::NoModifier, "10blue.bmp", "10blue.bmp"},
            {Qt::Key_Space, Qt::NoModifier, "10blue.bmp", "1red.bmp"},
            {Qt::Key_End, Qt::NoModifier, "10blue.bmp", "10blue.bmp"},
            {Qt::Key_Backspace, Qt::NoModifier, "2green.bmp", "2green.bmp"},
            {Qt::Key_PageUp, Qt::NoModifier, "1red.bmp", "1red.bmp"},
            {Qt::Key_Right, Qt::AltModifier, "2green.bmp", "2green.bmp"},
            // Keys with other meanings leave the position alone.
            {Qt::Key_Home, Qt::ControlModifier, "2green.bmp", "2green.bmp"},
        };
        for (const auto& s : steps) {
            Key(s.key, s.mods);
            const QString expected = QString::fromUtf8(repeat ? s.expectedWithRepeat : s.expected);
            EXPECT_EQ(Name(), expected) << "key " << s.key;
        }
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        viewer_->ShowFirstImage();
        for (const QColor& c : colours) {
            EXPECT_EQ(Shown(), c);
            viewer_->ShowNextImage(false);
        }
        form_.reset();
    }
}

// A file that gives no picture says so in words, in the view and in the status line, with no
// size of a stand-in picture; stepping goes on past it, and the next picture shows no words.
TEST_F(ViewerFrame, AnUndecodableFileShowsUnknownFormatAndSaysWhatIsWrong) {
    WriteColours();
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(test::BlockPicture(64, 48).save(&buffer, "JPG"));
    }
    ASSERT_TRUE(test::WriteBytes(pics_ + QStringLiteral("0bad.jpg"), QByteArray(3000, 'z')));
    // Cut inside its tables, long before the picture data.
    ASSERT_TRUE(test::WriteBytes(pics_ + QStringLiteral("0cut.jpg"), jpeg.left(120)));
    ASSERT_TRUE(test::WriteBytes(pics_ + QStringLiteral("0empty.png"), QByteArray()));
    ASSERT_TRUE(test::WriteBytes(pics_ + QStringLiteral("0trunc.bmp"), QByteArray("BM\x10\0", 4)));
    // Reached by a step from a picture, so through the pre-load.
    ASSERT_TRUE(test::WriteBytes(pics_ + QStringLiteral("3notes.jpg"), QByteArray("Not a photo")));
    const auto redPixels = [this] {
        QImage grab;
        viewer_->Imago()->GrabViewImage(grab);
        int n = 0;
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x)
                n += grab.pixel(x, y) == qRgb(255, 0, 0);
        return n;
    };
    Start(pics_ + QStringLiteral("0bad.jpg"));
    EXPECT_EQ(viewer_->FileList().Count(), 8);
    const struct {
        const char* name;
        TLoadProblem problem;
        bool step; // reached by a step from the entry before it
    } files[] = {
        {"0bad.jpg", TLoadProblem::NotAPicture, false},
        {"0cut.jpg", TLoadProblem::Damaged, true},
        {"0empty.png", TLoadProblem::Empty, true},
        {"0trunc.bmp", TLoadProblem::NotAPicture, true},
        {"3notes.jpg", TLoadProblem::NotAPicture, false},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString name = QString::fromUtf8(f.name);
        if (f.step) {
            viewer_->ShowNextImage(false);
        } else if (Name() != name) {
            // From the picture before it.
            viewer_->JumpToIndex(viewer_->FileList().IndexOf(pics_ + name) - 1);
            QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
            ASSERT_TRUE(Settle());
        }
        ASSERT_EQ(Name(), name);
        EXPECT_TRUE(viewer_->Imago()->IsEmpty());
        EXPECT_EQ(viewer_->CurrentImageInfo().FileType, 0);
        EXPECT_EQ(viewer_->LoadProblem(), f.problem);
        const TStatusTexts& t = viewer_->StatusTexts();
        EXPECT_TRUE(
            t.Caption.startsWith(QLatin1Char(' ') + name + QStringLiteral(" ( Unknown Format, ")));
        // No "1 x 1 = 0.00 MP" of the empty stand-in; the name and the problem instead.
        EXPECT_EQ(t.Panels[0], QString());
        EXPECT_TRUE(t.Panels[3].endsWith(name + QStringLiteral(": ") + LoadProblemText(f.problem)))
            << t.Panels[3].toStdString();
        const auto* panel = form_->findChild<QLabel*>(QStringLiteral("StatusPanel3"));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->text(), t.Panels[3]);
        // The words are drawn where the picture would be.
        EXPECT_GT(redPixels(), 20);
    }
    viewer_->ShowFirstImage();
    for (int i = 0; i < 4; ++i)
        viewer_->ShowNextImage(false);
    EXPECT_EQ(Name(), QStringLiteral("1red.bmp"));
    EXPECT_EQ(viewer_->LoadProblem(), TLoadProblem::None);
    EXPECT_EQ(Shown(), QColor(Qt::red));
    EXPECT_EQ(viewer_->StatusTexts().Panels[0], QStringLiteral("3000 x 2000 = 6.00 MP"));
    viewer_->JumpToIndex(viewer_->FileList().IndexOf(pics_ + QStringLiteral("10blue.bmp")));
    EXPECT_EQ(Shown(), QColor(Qt::blue));
    EXPECT_EQ(redPixels(), 0);
}

// A picture cut inside its data shows the part that could be read, at its full size, and says
// that it is cut: from the command line, on a reload, through the pre-load and on a step back.
// Run-length BMP, an icon holding a PNG, a PSD document and JPEG 2000 among them.
TEST_F(ViewerFrame, ACutPictureShowsWhatCouldBeReadAndSaysSo) {
    const QImage source = test::BlockPicture(600, 400);
    // Each format as its writer makes it, cut at 60 % of its bytes.
    const auto encoded = [&](const char* kind, const char* extension) {
        const QString name = Path("whole.") + QString::fromLatin1(extension);
        if (qstrcmp(kind, "psd") == 0) {
            // Raw channels one after another, red first: a cut keeps red whole, green in part.
            QByteArray psd("8BPS\0\1\0\0\0\0\0\0\0\3", 14);
            for (uint32_t v : {uint32_t(source.height()), uint32_t(source.width())})
                for (int shift = 24; shift >= 0; shift -= 8)
                    psd.append(char(v >> shift));
            psd.append("\0\x08\0\x03", 4);
            psd.append(QByteArray(3 * 4, '\0')); // no colour data, resources or layers
            psd.append(QByteArray(2, '\0'));     // raw
            for (int c = 0; c < 3; ++c)
                for (int y = 0; y < source.height(); ++y)
                    for (int x = 0; x < source.width(); ++x)
                        psd.append(char(source.constScanLine(y)[3 * x + c]));
            return psd;
        }
        if (qstrcmp(kind, "ico") == 0) {
            // An icon whose one image is a PNG, of a size beyond the directory's bytes (0).
            TIEBitmap bitmap;
            bitmap.AssignFromVclBitmap(source);
            auto io = TImagoIO::CreateForBitmap(&bitmap);
            io->SaveToFile(Path("icon.png"));
            EXPECT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
            QFile file(Path("icon.png"));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray png = file.readAll();
            QByteArray ico("\0\0\1\0\1\0\0\0\0\0\1\0\x20\0", 14);
            for (uint32_t v : {uint32_t(png.size()), uint32_t(22)})
                for (int shift = 0; shift < 32; shift += 8)
                    ico.append(char(v >> shift));
            return ico + png;
        }
        if (qstrcmp(kind, "jpg") == 0) {
            EXPECT_TRUE(source.save(name, "JPG", 95));
        } else if (qstrcmp(extension, "tif") == 0) {
            // Our writer puts the directory last, where a cut takes it.
            EXPECT_TRUE(test::WriteBytes(name, test::DirectoryFirstTiff(source, 40)));
        } else {
            // A lossy WebP of flat blocks is mostly its header: a little noise spreads its data
            // over the rows.
            QImage picture = source;
            uint32_t noise = 7;
            const bool noisy = qstrcmp(extension, "webp") == 0 || qstrcmp(kind, "heic") == 0 ||
                               qstrcmp(kind, "avif") == 0;
            for (int y = 0; noisy && y < picture.height(); ++y)
                for (uchar *p = picture.scanLine(y), *end = p + 3 * picture.width(); p < end; ++p) {
                    noise = noise * 1103515245u + 12345u;
                    *p = uchar(std::clamp(int(*p) + int(noise >> 28) - 8, 0, 255));
                }
            if (qstrcmp(kind, "heic") == 0 || qstrcmp(kind, "avif") == 0) {
                // Read only here: ImageMagick makes them.
                const QString png = Path("noisy.png");
                EXPECT_TRUE(picture.save(png, "PNG"));
                const QString magick = QStandardPaths::findExecutable(QStringLiteral("convert"));
                EXPECT_FALSE(magick.isEmpty());
                // Lossless AVIF: at lower qualities the noise goes and the file is mostly its
                // header.
                const QString quality = QLatin1String(qstrcmp(kind, "avif") == 0 ? "100" : "90");
                EXPECT_EQ(test::RunChild(magick, {png, QStringLiteral("-quality"), quality, name}),
                          0);
            } else {
                TIEBitmap bitmap;
                bitmap.AssignFromVclBitmap(picture);
                auto io = TImagoIO::CreateForBitmap(&bitmap);
                if (qstrcmp(kind, "bmp-rle") == 0) {
                    io->IOParams().BitsPerSample = 8;
                    io->IOParams().SamplesPerPixel = 1;
                    io->IOParams().BMP_Compression = 1;
                }
                io->SaveToFile(name);
                EXPECT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
            }
        }
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    ASSERT_TRUE(test::WriteSolidBmp(Pic("1whole.bmp"), 300, 200, Qt::blue));
    const struct {
        const char* kind;
        const char* extension;
    } kinds[] = {{"jpg", "jpg"}, {"png", "png"},   {"gif", "gif"},     {"bmp", "bmp"},
                 {"tif", "tif"}, {"webp", "webp"}, {"bmp-rle", "bmp"}, {"ico", "ico"},
                 {"psd", "psd"}, {"jp2", "jp2"},   {"heic", "heic"},   {"avif", "avif"}};
    for (const auto& [kind, extension] : kinds) {
        SCOPED_TRACE(kind);
        const QByteArray whole = encoded(kind, extension);
        ASSERT_GT(whole.size(), 500);
        if (qstrcmp(kind, "bmp-rle") == 0) {
            ASSERT_EQ(whole[30], 1); // RLE8
        }
        const QString cutName = QStringLiteral("2cut.") + QString::fromLatin1(extension);
        ASSERT_TRUE(test::WriteBytes(pics_ + cutName, whole.left(whole.size() * 6 / 10)));
        const QString said =
            cutName + QStringLiteral(": ") + LoadProblemText(TLoadProblem::Damaged);
        const auto checkCut = [&](const char* road) {
            SCOPED_TRACE(road);
            ASSERT_EQ(Name(), cutName);
            EXPECT_FALSE(viewer_->Imago()->IsEmpty());
            EXPECT_EQ(viewer_->LoadProblem(), TLoadProblem::Damaged);
            const TStatusTexts& t = viewer_->StatusTexts();
            EXPECT_EQ(t.Panels[0], QStringLiteral("600 x 400 = 0.24 MP"));
            EXPECT_TRUE(t.Panels[3].endsWith(said)) << t.Panels[3].toStdString();
            // The rows first in the file are the file's, its blocks in their places: the top,
            // or the bottom of a BMP.
            TIEBitmap* shown = viewer_->Imago()->IEBitmap();
            ASSERT_NE(shown, nullptr);
            const QImage picture = IEBitmapToQImage(*shown);
            ASSERT_EQ(picture.size(), QSize(600, 400));
            const double row = qstrcmp(extension, "bmp") == 0 ? 7.0 / 8 : 1.0 / 8;
            // A cut codestream's finer detail is made up from nothing: its colours hold only on
            // average, over a square around the point.
            const int spread = qstrcmp(kind, "jp2") == 0 ? 20 : 0;
            const auto colourAt = [&](int cx, int cy) {
                int r = 0, g = 0, b = 0, n = 0;
                for (int y = cy - spread; y <= cy + spread; ++y)
                    for (int x = cx - spread; x <= cx + spread; ++x, ++n) {
                        const QColor c = picture.pixelColor(x, y);
                        r += c.red();
                        g += c.green();
                        b += c.blue();
                    }
                return QColor((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
            };
            for (const QPointF at : {QPointF(1.0 / 12, row), QPointF(11.0 / 12, row)}) {
                const QColor top = colourAt(int(at.x() * 600), int(at.y() * 400));
                const QColor expected = test::BlockColourAt(at);
                EXPECT_NEAR(top.red(), expected.red(), 24);
                EXPECT_NEAR(top.green(), expected.green(), 24);
                // The document's blue channel comes after the cut.
                EXPECT_NEAR(top.blue(), qstrcmp(kind, "psd") == 0 ? 0 : expected.blue(), 24);
            }
        };
        Start(pics_ + cutName);
        checkCut("command line");
        viewer_->ReloadCurrentImage();
        ASSERT_TRUE(Settle());
        checkCut("reload");
        form_.reset();
        Start(Pic("1whole.bmp"));
        ASSERT_EQ(Name(), QStringLiteral("1whole.bmp"));
        EXPECT_EQ(viewer_->LoadProblem(), TLoadProblem::None);
        EXPECT_FALSE(
            viewer_->StatusTexts().Panels[3].contains(LoadProblemText(TLoadProblem::Damaged)));
        // PSD documents are never pre-loaded: a step decodes them.
        if (qstrcmp(kind, "psd") != 0) {
            ASSERT_TRUE(WaitForPreload());
            EXPECT_EQ(viewer_->CachedFile(), pics_ + cutName);
        }
        Key(Qt::Key_Right);
        ASSERT_TRUE(Settle());
        checkCut("pre-load");
        Key(Qt::Key_Left);
        ASSERT_TRUE(Settle());
        ASSERT_EQ(Name(), QStringLiteral("1whole.bmp"));
        Key(Qt::Key_Right);
        ASSERT_TRUE(Settle());
        checkCut("step");
        form_.reset();
        ASSERT_TRUE(QFile::remove(pics_ + cutName));
    }
}

// A genuine picture of one pixel, read whole, is a picture: shown with its size and no word of
// damage, from the command line, on a reload, through the pre-load and on a step.
TEST_F(ViewerFrame, AOnePixelPictureIsShownAsAPicture) {
    WriteColours();
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(QColor(200, 30, 90));
    ASSERT_TRUE(pixel.save(pics_ + QStringLiteral("3one.png"), "PNG"));
    const auto check = [&](const char* road) {
        SCOPED_TRACE(road);
        ASSERT_EQ(Name(), QStringLiteral("3one.png"));
        EXPECT_EQ(viewer_->LoadProblem(), TLoadProblem::None);
        EXPECT_EQ(viewer_->CurrentImageInfo().FileType, ioPNG);
        const TStatusTexts& t = viewer_->StatusTexts();
        EXPECT_EQ(t.Panels[0], QStringLiteral("1 x 1 = 0.00 MP"));
        EXPECT_FALSE(t.Panels[3].contains(LoadProblemText(TLoadProblem::Damaged)));
        EXPECT_FALSE(t.Panels[3].contains(LoadProblemText(TLoadProblem::NotAPicture)));
        TIEBitmap* shown = viewer_->Imago()->IEBitmap();
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->Width(), 1);
        ASSERT_EQ(shown->Height(), 1);
        EXPECT_EQ(IEBitmapToQImage(*shown).pixelColor(0, 0), QColor(200, 30, 90));
    };
    Start(pics_ + QStringLiteral("3one.png"));
    check("command line");
    viewer_->ReloadCurrentImage();
    ASSERT_TRUE(Settle());
    check("reload");
    form_.reset();
    Start(pics_ + QStringLiteral("2green.bmp"));
    ASSERT_TRUE(WaitForPreload());
    EXPECT_EQ(viewer_->CachedFile(), pics_ + QStringLiteral("3one.png"));
    Key(Qt::Key_Right);
    ASSERT_TRUE(Settle());
    check("pre-load");
    Key(Qt::Key_Left);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("2green.bmp"));
    Key(Qt::Key_Right);
    ASSERT_TRUE(Settle());
    check("step");
}

// A camera file the RAW codec cannot read shows the small picture its EXIF block carries, and
// says that the file could not be read whole.
TEST_F(ViewerFrame, ACameraFileThatCannotBeDevelopedShowsItsExifThumbnail) {
    QByteArray thumbnail;
    {
        QBuffer buffer(&thumbnail);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(test::BlockPicture(160, 120).save(&buffer, "JPG", 95));
    }
    // A TIFF structure as camera files have, with the camera's name in its first directory and
    // the JPEG thumbnail in the second, and no sensor data at all.
    QByteArray stub;
    const auto u16 = [&stub](int v) { stub.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
    const auto u32 = [&](uint32_t v) {
        u16(int(v & 0xFFFF));
        u16(int(v >> 16));
    };
    const auto entry = [&](int tag, int type, uint32_t count, uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    };
    stub.append("II*\0", 4);
    u32(8);
    const uint32_t ifd1 = 8 + 2 + 12 + 4, make = ifd1 + 2 + 3 * 12 + 4, jpegAt = make + 8;
    u16(1);
    entry(0x10F, 2, 6, make); // Make
    u32(ifd1);
    u16(3);
    entry(0x103, 3, 1, 6);
    entry(0x201, 4, 1, jpegAt);
    entry(0x202, 4, 1, uint32_t(thumbnail.size()));
    u32(0);
    stub.append("Canon\0\0\0", 8);
    stub.append(thumbnail);
    ASSERT_TRUE(test::WriteBytes(Pic("stub.cr2"), stub));
    Start(Pic("stub.cr2"));
    ASSERT_EQ(Name(), QStringLiteral("stub.cr2"));
    ASSERT_FALSE(viewer_->Imago()->IsEmpty());
    EXPECT_EQ(viewer_->LoadProblem(), TLoadProblem::Damaged);
    EXPECT_EQ(viewer_->CurrentImageInfo().Width, 160);
    EXPECT_EQ(viewer_->CurrentImageInfo().Height, 120);
    const QImage picture = IEBitmapToQImage(*viewer_->Imago()->IEBitmap());
    const QColor corner = picture.pixelColor(10, 10);
    const QColor expected = test::BlockColourAt(QPointF(10.0 / 160, 10.0 / 120));
    EXPECT_NEAR(corner.red(), expected.red(), 24);
    EXPECT_NEAR(corner.green(), expected.green(), 24);
    EXPECT_NEAR(corner.blue(), expected.blue(), 24);
}

// WebP, HEIF and AVIF files named as JPEGs are shown by what they hold, on the start-up decode
// and on a step through the pre-load.
TEST_F(ViewerFrame, FormatsNamedOtherwiseAreShownByTheirContent) {
    ORBIPIX_REQUIRE_CORPUS();
    const struct {
        const char* source;
        const char* name;
        int32_t type;
        int32_t width, height;
    } files[] = {
        {"webp/image-rs/simple-rgb.webp", "1webp.jpg", ioWEBP, 100, 100},
        {"heic/libheif/example.heic", "2heic.jpg", ioHEIF, 1280, 854},
        {"avif/libheif/example.avif", "3avif.jpg", ioAVIF, 800, 533},
    };
    for (const auto& f : files)
        ASSERT_TRUE(QFile::copy(test::CorpusDir() + QLatin1Char('/') + QLatin1String(f.source),
                                Pic(f.name)));
    Start(Pic(files[0].name));
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        if (Name() != QLatin1String(f.name)) {
            ASSERT_TRUE(WaitForPreload());
            Key(Qt::Key_Right);
            ASSERT_TRUE(Settle());
        }
        ASSERT_EQ(Name(), QLatin1String(f.name));
        EXPECT_FALSE(viewer_->Imago()->IsEmpty());
        EXPECT_EQ(viewer_->LoadProblem(), TLoadProblem::None);
        EXPECT_EQ(viewer_->CurrentImageInfo().FileType, f.type);
        EXPECT_EQ(viewer_->CurrentImageInfo().Width, f.width);
        EXPECT_EQ(viewer_->CurrentImageInfo().Height, f.height);
    }
}

// A picture's transparency shows the view's background through it, on every road to the
// screen: the start-up decode, a step onto a pre-loaded picture, a step back, a reload and the
// full-screen view.
TEST_F(ViewerFrame, TransparentPicturesShowTheBackgroundThroughThem) {
    const auto writePng = [this](const char* name, QColor colour) {
        QImage image(400, 300, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(Pic(name), "PNG"));
    };
    writePng("1red60.png", QColor(255, 0, 0, 153));
    writePng("2green30.png", QColor(0, 200, 0, 77));
    ASSERT_TRUE(test::WriteSolidBmp(Pic("3blue.bmp"), 400, 300, Qt::blue));
    const QColor red60(153, 0, 0), green30(0, 60, 0);
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
               std::abs(a.blue() - b.blue()) <= 1;
    };
    Start(Pic("1red60.png"));
    EXPECT_PRED2(near, Shown(), red60) << "start-up";
    ASSERT_TRUE(WaitForPreload());
    Key(Qt::Key_Right);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("2green30.png"));
    EXPECT_PRED2(near, Shown(), green30) << "pre-loaded step";
    Key(Qt::Key_Left);
    ASSERT_TRUE(Settle());
    EXPECT_PRED2(near, Shown(), red60) << "step back";
    viewer_->ReloadCurrentImage();
    ASSERT_TRUE(Settle());
    EXPECT_PRED2(near, Shown(), red60) << "reload";
    // On another background the same picture shows that background through it.
    viewer_->Imago()->SetBackground(0xFFFFFF);
    viewer_->Imago()->Update();
    EXPECT_PRED2(near, Shown(), QColor(255, 102, 102)) << "white background";
    viewer_->Imago()->SetBackground(0);
    TFullScreenMode* mode = FullScreenModeOf(*form_);
    ASSERT_NE(mode, nullptr);
    form_->Settings()->SetFirstTimeInFullScreen(false);
    mode->ToggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->IsFullScreen; }, 5000));
    Key(Qt::Key_Right);
    ASSERT_TRUE(Settle());
    EXPECT_PRED2(near, Shown(), green30) << "full screen";
    mode->ToggleFullScreen();
}

TEST_F(ViewerFrame, SmallFilesDeclaringHugePicturesAreRefusedWithoutHoldingTheWindow) {
    ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("0first.bmp"), 300, 200, Qt::red));
    const std::vector<test::THostileFile> files = test::HostileFiles();
    for (const test::THostileFile& f : files)
        ASSERT_TRUE(test::WriteBytes(Pic(f.name), f.bytes));
    Start(pics_ + QStringLiteral("0first.bmp"));
    ASSERT_EQ(viewer_->FileList().Count(), int(files.size()) + 1);
    QStringList seen;
    for (size_t i = 0; i < files.size(); ++i) {
        // Every other file is stepped onto after its pre-load has ended, the others at once.
        if (i % 2 == 0) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer_->IsPreloadQueued(); }, 10000));
            ASSERT_TRUE(QTest::qWaitFor([] { return TBackgroundDecode::LiveJobs() == 0; }, 10000));
        }
        // The refusal is there when the key press returns: the header is judged before any
        // picture is made (how long that takes is the hostile-input benchmark's to measure).
        Key(Qt::Key_Right);
        SCOPED_TRACE(Name().toStdString());
        seen << Name();
        EXPECT_TRUE(viewer_->Imago()->IsEmpty());
        EXPECT_EQ(viewer_->CurrentImageInfo().FileType, 0);
        EXPECT_TRUE(viewer_->StatusTexts().Caption.contains(QStringLiteral(" ( Unknown Format, ")));
    }
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), int(files.size()));
    Key(Qt::Key_Home);
    EXPECT_EQ(Shown(), QColor(Qt::red));
}

TEST_F(ViewerFrame, AHugeJpegHeaderInASmallFileIsRefusedAtStartUp) {
    ASSERT_TRUE(test::WriteBytes(Pic("huge.jpg"), test::HugeJpeg(true)));
    // Believing the header took about half a minute; the start-up waits 10 s at most.
    Start(Pic("huge.jpg"));
    EXPECT_EQ(Name(), QStringLiteral("huge.jpg"));
    EXPECT_TRUE(viewer_->Imago()->IsEmpty());
    EXPECT_TRUE(viewer_->StatusTexts().Caption.contains(QStringLiteral(" ( Unknown Format, ")));
}

TEST_F(ViewerFrame, FilesDeletedOrReplacedAfterListing) {
    WriteColours();
    Start(Path("pics"));
    ASSERT_TRUE(QFile::remove(pics_ + QStringLiteral("2green.bmp")));
    ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("10blue.bmp"), 300, 200, Qt::yellow));
    // Gone: an empty view at 100 %, no facts, the caption of no file; the position moved on.
    viewer_->ShowNextImage(false);
    EXPECT_EQ(viewer_->CurrentIndex(), 1);
    EXPECT_TRUE(viewer_->CurrentFile().isEmpty());
    EXPECT_TRUE(viewer_->Imago()->IsEmpty());
    EXPECT_EQ(viewer_->Imago()->Zoom(), 100);
    EXPECT_EQ(viewer_->CurrentImageInfo().FileName, QString());
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("Quarnlite Orbipix 3.5"));
    EXPECT_EQ(viewer_->StatusTexts().Caption, QString());
    // Replaced: the new content is shown.
    viewer_->ShowNextImage(false);
    EXPECT_EQ(Name(), QStringLiteral("10blue.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::yellow));
    EXPECT_EQ(viewer_->CurrentImageInfo().Width, 300);
    // The whole folder gone: the list stays, the view is empty, nothing raises.
    ASSERT_TRUE(QDir(pics_).removeRecursively());
    viewer_->ShowFirstImage();
    EXPECT_TRUE(viewer_->Imago()->IsEmpty());
    viewer_->BuildFolderList(pics_);
    EXPECT_EQ(viewer_->FileList().Count(), 0);
    EXPECT_EQ(viewer_->FolderReadError(), ENOENT);
    viewer_->ShowFirstImage();
    EXPECT_EQ(viewer_->CurrentIndex(), -1);
}

TEST_F(ViewerFrame, NamesDifferingInCaseAndNamesThatAreNotUtf8) {
    ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("Pic.bmp"), 40, 30, Qt::red));
    ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("pic.bmp"), 40, 30, Qt::green));
    ASSERT_TRUE(
        test::WriteSolidBmpAtBytes(QFile::encodeName(pics_) + "x\xe9.bmp", 40, 30, Qt::blue));
    Start(pics_ + QStringLiteral("pic.bmp"));
    ASSERT_EQ(viewer_->FileList().Count(), 3);
    EXPECT_EQ(Shown(), QColor(Qt::green));
    viewer_->ShowFirstImage();
    EXPECT_EQ(Name(), QStringLiteral("Pic.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::red));
    viewer_->ShowLastImage();
    EXPECT_EQ(EncodeFileName(Name()), QByteArray("x\xe9.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::blue));
    // Shown to people with the replacement character where the byte was.
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("x\uFFFD.bmp - Quarnlite Orbipix 3.5"));
    EXPECT_EQ(viewer_->StatusTexts().Panels[3],
              QStringLiteral(" ") + pics_ + QStringLiteral("x\uFFFD.bmp"));
}

TEST_F(ViewerFrame, HiddenFilesAreListedOnlyWhenTheSettingsSaySo) {
    WriteColours();
    ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral(".0hidden.bmp"), 40, 30, Qt::white));
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        Start(pics_ + QStringLiteral(".0hidden.bmp"),
              [&](TProgramSettings& s) { s.SetShowHiddenFiles(hidden); });
        EXPECT_EQ(Shown(), QColor(Qt::white));
        EXPECT_EQ(viewer_->FileList().Count(), hidden ? 4 : 3);
        EXPECT_EQ(viewer_->CurrentIndex(), hidden ? 0 : -1);
        form_.reset();
    }
}

TEST_F(ViewerFrame, MultiPageFilesStepThroughTheirPages) {
    ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("a.bmp"), 40, 30, Qt::red));
    ASSERT_TRUE(test::WriteMultiPageTiff(pics_ + QStringLiteral("b.tif"), 40, 30,
                                         {Qt::green, Qt::blue, Qt::yellow}));
    ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("c.bmp"), 40, 30, Qt::white));
    Start(Path("pics"));
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        const char* name;
        QColor colour;
    } steps[] = {
        {Qt::Key_PageDown, Qt::NoModifier, "b.tif", Qt::green},
        {Qt::Key_PageDown, Qt::NoModifier, "b.tif", Qt::blue},
        {Qt::Key_Right, Qt::NoModifier, "b.tif", Qt::yellow},
        // At the last page the next step is the next image, not page 1.
        {Qt::Key_PageDown, Qt::NoModifier, "c.bmp", Qt::white},
        // Back onto the file: its last page; with Alt: whole images, its first page.
        {Qt::Key_PageUp, Qt::NoModifier, "b.tif", Qt::yellow},
        {Qt::Key_Left, Qt::NoModifier, "b.tif", Qt::blue},
        {Qt::Key_Right, Qt::AltModifier, "c.bmp", Qt::white},
        {Qt::Key_Left, Qt::AltModifier, "b.tif", Qt::green},
        {Qt::Key_Left, Qt::NoModifier, "a.bmp", Qt::red},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        Key(s.key, s.mods);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Name(), QString::fromUtf8(s.name));
        EXPECT_EQ(Shown(), s.colour);
    }
}

TEST_F(ViewerFrame, TheStoredOrientationTurnsThePictureUprightWhenTheSettingsSaySo) {
    // A 40 x 30 picture stored turned: orientation 6 shows it 30 wide and 40 high.
    ASSERT_TRUE(test::WriteMultiPageTiff(pics_ + QStringLiteral("r6.tif"), 40, 30, {Qt::red}, 6));
    ASSERT_TRUE(test::WriteMultiPageTiff(pics_ + QStringLiteral("r1.tif"), 40, 30, {Qt::red}, 1));
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        Start(pics_ + QStringLiteral("r6.tif"),
              [&](TProgramSettings& s) { s.SetAutoOrientation(automatic); });
        const TIEBitmap* shown = viewer_->Imago()->IEBitmap();
        EXPECT_EQ(shown->Width(), automatic ? 30 : 40);
        EXPECT_EQ(shown->Height(), automatic ? 40 : 30);
        EXPECT_EQ(viewer_->CurrentImageInfo().Width, shown->Width());
        // Upright now: a save writes no turn.
        EXPECT_EQ(viewer_->Imago()->GetIO()->IOParams().EXIF_Orientation, automatic ? 1 : 6);
        EXPECT_EQ(Shown(), QColor(Qt::red));
        viewer_->ShowFirstImage();
        EXPECT_EQ(Name(), QStringLiteral("r1.tif"));
        EXPECT_EQ(viewer_->Imago()->IEBitmap()->Width(), 40);
        form_.reset();
    }
}

TEST_F(ViewerFrame, AFileOrFolderHandedOverIsOpened) {
    WriteColours();
    Start(pics_ + QStringLiteral("1red.bmp"));
    QSignalSpy shown(viewer_, &TFImageViewer::ImageShown);
    form_->WMCopyData(pics_ + QStringLiteral("10blue.bmp"));
    ASSERT_TRUE(shown.wait(5000));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("10blue.bmp"));
    EXPECT_EQ(viewer_->CurrentIndex(), 2);
    form_->WMCopyData(Path("pics"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("1red.bmp"));
    EXPECT_EQ(Shown(), QColor(Qt::red));
}

// Closes each message box as it shows and keeps its texts.
using TMessageBoxCloser = test::TModalAnswerer;

// A portable map of 300 x 200 whose left third is black: PBM (P4) or PGM (P5).
void WriteThirdBlackMap(const QString& path, bool bitmap) {
    QByteArray bytes = bitmap ? QByteArray("P4\n300 200\n") : QByteArray("P5\n300 200\n255\n");
    for (int y = 0; y < 200; ++y) {
        if (bitmap) // 1 is black; 38 bytes a row
            bytes += QByteArray(12, '\xFF') + QByteArray(1, '\xF0') + QByteArray(25, '\0');
        else
            bytes += QByteArray(100, '\0') + QByteArray(200, '\xFF');
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Whatever the command line names, the window opens and shows it or says why not.
TEST_F(ViewerFrame, ACommandLinePathIsShownOrAnsweredInTheWindow) {
    WriteThirdBlackMap(pics_ + QStringLiteral("mono.pbm"), true);
    WriteThirdBlackMap(pics_ + QStringLiteral("gray.PGM"), false);
    QFile notes(pics_ + QStringLiteral("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    notes.close();
    for (const char* name : {"mono.pbm", "gray.PGM"}) {
        SCOPED_TRACE(name);
        TMessageBoxCloser closer;
        Start(pics_ + QString::fromLatin1(name));
        EXPECT_TRUE(closer.texts.isEmpty());
        EXPECT_EQ(Name(), QString::fromLatin1(name));
        EXPECT_EQ(viewer_->CurrentImageInfo().Width, 300);
        EXPECT_EQ(viewer_->CurrentImageInfo().FileType, 12);
        EXPECT_TRUE(viewer_->CurrentImageInfo().FormatName.startsWith(
            QStringLiteral("Portable Pixmap, GrayMap, BitMap (PXM)")));
        EXPECT_EQ(viewer_->FileList().Count(), 2);
        // Shown at 100 %, centred: the middle is white, 100 pixels left of it black.
        QImage grab;
        viewer_->Imago()->GrabViewImage(grab);
        ASSERT_FALSE(grab.isNull());
        const QPoint middle(grab.width() / 2, grab.height() / 2);
        EXPECT_EQ(grab.pixelColor(middle), QColor(Qt::white));
        EXPECT_EQ(grab.pixelColor(middle - QPoint(100, 0)), QColor(Qt::black));
        form_.reset();
    }
    const struct {
        QString path;
        QString message;
    } refused[] = {
        {pics_ + QStringLiteral("notes.txt"), QStringLiteral("File format NOT supported.")},
        {pics_ + QStringLiteral("nothing.jpg"), QStringLiteral("File or folder not found.")},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.path.toStdString());
        TMessageBoxCloser closer;
        Start(r.path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return (closer.texts.size()) == (1); }, 5000));
        EXPECT_TRUE(closer.texts[0].contains(r.message)) << closer.texts[0].toStdString();
        EXPECT_TRUE(viewer_->CurrentFile().isEmpty());
        form_.reset();
    }
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// The pixels of a file as the IO component reads it, with or without colour management.
std::vector<uint8_t> Decoded(const QString& path, bool managed) {
    SetColorManagementActive(managed);
    TImagoIO io;
    io.LoadFromFile(path);
    TIEBitmap& b = *io.TargetBitmap();
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < b.Height(); ++y)
        out.insert(out.end(), b.Scanline(y), b.Scanline(y) + size_t(b.Width()) * 3);
    return out;
}

std::vector<uint8_t> ShownPixels(TImagoView& view) {
    TIEBitmap& b = *view.IEBitmap();
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < b.Height(); ++y)
        out.insert(out.end(), b.Scanline(y), b.Scanline(y) + size_t(b.Width()) * 3);
    return out;
}

QStringList* capturedWarnings = nullptr;
void CaptureWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg && capturedWarnings != nullptr)
        capturedWarnings->append(text);
}

TEST_F(ViewerFrame, AnEmbeddedProfileIsShownConvertedWhenTheSettingsAskForColourManagement) {
    ORBIPIX_REQUIRE_CORPUS();
    const QString photo = pics_ + QStringLiteral("wide.jpg");
    ASSERT_TRUE(QFile::copy(test::CorpusDir() +
                                QStringLiteral("/jpeg-exif/metadata-extractor/Canon_EOS_7D.jpg"),
                            photo));
    UnloadCMSPlugin();
    ASSERT_TRUE(LoadCMSPlugin(QStringLiteral("4")));
    const std::vector<uint8_t> stored = Decoded(photo, false);
    const std::vector<uint8_t> converted = Decoded(photo, true);
    ASSERT_NE(stored, converted);
    UnloadCMSPlugin();

    struct {
        bool useCms, displayProfile;
    } cases[] = {{true, false}, {true, true}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.useCms << c.displayProfile);
        Start(photo, [&](TProgramSettings& s) {
            s.SetAutoOrientation(false);
            s.SetUseCMS2(c.useCms);
            s.SetUseDisPlayICC(c.displayProfile);
        });
        // A large JPEG shows from a reduced decode first: compare the full resolution.
        viewer_->CompletePendingRender();
        EXPECT_EQ(ShownPixels(*viewer_->Imago()), c.useCms ? converted : stored);
        EXPECT_EQ(ColorManagementActive(), c.useCms);
        EXPECT_EQ(UseDisplayProfile(), c.useCms && c.displayProfile);
        form_->close(); // the main window unloads the engine as it closes
        EXPECT_EQ(CMSPluginLoadState(), 0);
        form_.reset();
    }

    // Without the engine the picture shows as stored and the program says why.
    QStringList warnings;
    capturedWarnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(CaptureWarning);
    SetCMSLibraryName(QStringLiteral("liborbipix-no-such-engine.so.2"));
    Start(photo, [](TProgramSettings& s) {
        s.SetAutoOrientation(false);
        s.SetUseCMS2(true);
    });
    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
    SetCMSLibraryName(QStringLiteral("liblcms2.so.2"));
    viewer_->CompletePendingRender();
    EXPECT_EQ(ShownPixels(*viewer_->Imago()), stored);
    EXPECT_TRUE(warnings.filter(QStringLiteral("Color management is off")).size() == 1)
        << warnings.join(QLatin1Char('\n')).toStdString();
    form_.reset();
    UnloadCMSPlugin();
}

// The lossless turn is written back on a worker: while the write is held up the window answers
// and steps on; then the file is turned, and its list entry takes the new size and time, so that
// stepping back shows the file's facts, not those of the old listing.
TEST_F(ViewerFrame, ALosslessTurnIsWrittenOnAWorkerAndTheListTakesTheNewFacts) {
    const QString path = pics_ + QStringLiteral("a.jpg");
    ASSERT_TRUE(test::WriteJpegWithOrientation(path, test::BlockPicture(320, 240), 1));
    ASSERT_TRUE(test::WriteJpegWithOrientation(pics_ + QStringLiteral("b.jpg"),
                                               test::BlockPicture(320, 240, 1), 1));
    Start(path);
    const auto gate = std::make_shared<test::TWorkerGate>();
    const auto letGo = qScopeGuard([gate] { gate->Open(); });
    TFileWriteQueue::WorkerTestHook = [gate] { gate->Hold(); };
    QTest::keyClick(viewer_->Imago(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Holding() == 1; }, 10000));
    EXPECT_TRUE(viewer_->IsFileWritePending());
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 500));
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("b.jpg"));
    EXPECT_EQ(QImage(path).size(), QSize(320, 240));

    gate->Open();
    ASSERT_TRUE(WaitForFileWrites());
    EXPECT_EQ(QImage(path).size(), QSize(240, 320));
    QTest::keyClick(viewer_->Imago(), Qt::Key_Left);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("a.jpg"));
    const QFileInfo written(path);
    EXPECT_EQ(viewer_->CurrentImageInfo().Width, 240);
    EXPECT_EQ(viewer_->CurrentImageInfo().FileSize, written.size());
    EXPECT_EQ(viewer_->CurrentImageInfo().FileTime, written.lastModified());
}

// A lossless turn that cannot write the file says so, naming the file and the way to make it
// writable, and leaves the file and its time as they were; the picture shown stays.
TEST_F(ViewerFrame, ALosslessTurnOfAReadOnlyFileSaysWhyAndChangesNothing) {
    const QString path = pics_ + QStringLiteral("locked.jpg");
    ASSERT_TRUE(test::WriteJpegWithOrientation(path, test::BlockPicture(320, 240), 1));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    const QDateTime time = QFileInfo(path).lastModified();
    Start(path);
    TMessageBoxCloser closer;
    QTest::keyClick(viewer_->Imago(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (closer.texts.size()) == (1); }, 5000));
    EXPECT_TRUE(closer.texts[0].contains(QStringLiteral("Failed to update \"locked.jpg.\"")))
        << closer.texts[0].toStdString();
    EXPECT_TRUE(closer.texts[0].contains(
        QStringLiteral("It may be a Read-Only image that cannot be modified.")));
    EXPECT_TRUE(closer.texts[0].contains(QStringLiteral("   3:Uncheck \"Read Only\" box")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == before);
    EXPECT_EQ(QFileInfo(path).lastModified(), time);
    EXPECT_EQ(viewer_->CurrentImageInfo().Width, 320);
    form_.reset();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace
} // namespace orbipix
