// The archive side panel in the real main window: the members as thumbnails made off the
// window's thread (each picture the right way round and fitted to its cell), the panel following
// the position the keys move to, clicks on thumbnails and list rows showing members, the folder
// tree, and the thumbnail work stopped at once when the archive closes or another replaces it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/fullscreen.h"
#include "app/mainshell.h"
#include "app/mform.h"
#include "archivemaker.h"
#include "imaging/view/imagoview.h"
#include "modalanswerer.h"
#include "support/dngfixture.h"
#include "support/workergate.h"
#include "ui/thumbgrid/imagomview.h"
#include "viewer/archive/memberpath.h"
#include "viewer/archivepanel/archivepanel.h"
#include "viewer/gifhost.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

using test::TModalAnswerer;

QPointingDevice* TouchScreen() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

QByteArray Jpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPG", 95));
    return bytes;
}

bool Near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class ArchivePanelTest : public test::ViewerFrameTest {
public:
    // Block pictures of the sizes given (landscape and portrait), the shift telling them apart.
    struct TMember {
        const char* path;
        int width, height, shift;
    };

protected:
    void TearDown() override {
        TArchivePanel::WorkerTestHook = {};
        test::ViewerFrameTest::TearDown();
    }
    QString WriteCbz(const char* name, const std::vector<TMember>& members) {
        std::vector<test::TArchiveEntry> entries;
        for (const TMember& m : members)
            entries.push_back({QString::fromLatin1(m.path),
                               Jpeg(test::BlockPicture(m.width, m.height, m.shift))});
        const QString path = pics_ + QString::fromLatin1(name);
        EXPECT_TRUE(test::WriteBytes(path, test::MakeArchive("zip", entries)));
        return path;
    }
    TArchivePanel* Panel() const { return form_->findChild<TArchivePanel*>(); }
    bool WaitForThumbnails() {
        return QTest::qWaitFor([this] { return !Panel()->ThumbnailsBusy(); }, 20000);
    }
    // Clicks the centre of a thumbnail of the grid.
    void ClickThumb(int index) {
        TImagoMView* grid = Panel()->Grid();
        const QPoint at(grid->GetImageX(index) - grid->ViewX() + grid->ThumbWidth() / 2,
                        grid->GetImageY(index) - grid->ViewY() + grid->ThumbHeight() / 2);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(Settle());
    }
    // The shown picture compared with the block picture it was made from.
    QString ShownDiffers(const TMember& m) {
        QImage grab;
        viewer_->Imago()->GrabViewImage(grab);
        return test::CompareShownBlocks(grab, QSize(m.width, m.height), 1, m.shift);
    }
};

const std::vector<ArchivePanelTest::TMember> kTop = {
    {"p01.jpg", 480, 320, 0}, {"p02.jpg", 300, 450, 1}, {"p03.jpg", 640, 240, 2},
    {"p04.jpg", 10, 8, 3},    {"p05.jpg", 400, 400, 4},
};

TEST_F(ArchivePanelTest, ThumbnailsFollowThePositionAndAClickShowsTheMember) {
    std::vector<TMember> members = kTop;
    members.push_back({"Vol/v1.jpg", 360, 240, 5});
    const QString cbz = WriteCbz("photos.cbz", members);
    TModalAnswerer answerer;
    Start(cbz);
    ASSERT_TRUE(viewer_->IsArchiveMode());
    TArchivePanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    // The panel lies left of the picture.
    EXPECT_LT(panel->mapTo(form_.get(), QPoint(0, 0)).x(),
              viewer_->mapTo(form_.get(), QPoint(0, 0)).x());
    EXPECT_EQ(panel->NameLabel()->text(), QStringLiteral(" Total: 6 images"));
    EXPECT_EQ(panel->StatusLabel()->text(), QStringLiteral(" 5 images"));
    // The tree: the archive with its one folder below.
    QTreeWidget* tree = panel->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("photos.cbz"));
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("Vol"));
    // The tree keeps the remembered height; the thumbnails have the rest.
    EXPECT_EQ(tree->height(), form_->Settings()->ZipHeight());
    EXPECT_GT(panel->Grid()->height(), tree->height() / 2);

    TImagoMView* grid = panel->Grid();
    ASSERT_EQ(grid->ImageCount(), int(kTop.size()));
    ASSERT_TRUE(WaitForThumbnails());
    EXPECT_FALSE(panel->Progress()->isVisible());
    EXPECT_EQ(panel->Progress()->value(), 100);
    // Each thumbnail: its picture fitted into the 148 x 114 cell, the right way round (the
    // colour of every block where it belongs); the 10 x 8 one is not enlarged.
    for (int i = 0; i < int(kTop.size()); ++i) {
        SCOPED_TRACE(kTop[size_t(i)].path);
        EXPECT_EQ(grid->GetImageName(i), QString::fromLatin1(kTop[size_t(i)].path));
        TIEBitmap* thumb = grid->GetImageBitmap(i);
        ASSERT_NE(thumb, nullptr);
        const TMember& m = kTop[size_t(i)];
        int w = m.width, h = m.height;
        if (w > 148 || h > 114) {
            const double scale = std::min(148.0 / w, 114.0 / h);
            w = int(std::lround(w * scale));
            h = int(std::lround(h * scale));
        }
        EXPECT_NEAR(thumb->Width(), w, 1);
        EXPECT_NEAR(thumb->Height(), h, 1);
        std::vector<std::pair<QPointF, QColor>> seen;
        for (const QPointF f :
             {QPointF(1 / 6.0, 0.25), QPointF(0.5, 0.25), QPointF(5 / 6.0, 0.25),
              QPointF(1 / 6.0, 0.75), QPointF(0.5, 0.75), QPointF(5 / 6.0, 0.75)}) {
            const TRGB p =
                thumb->Row<TRGB>(int(f.y() * thumb->Height()))[int(f.x() * thumb->Width())];
            seen.push_back({f, QColor(p.r, p.g, p.b)});
        }
        grid->ReleaseImageBitmap(thumb, false);
        if (m.width < 50)
            continue;
        for (const auto& [f, got] : seen)
            EXPECT_TRUE(Near(got, test::BlockColourAt(f, m.shift), 24))
                << f.x() << "," << f.y() << " " << got.name().toStdString();
    }

    // The keys move the position; the grid and the list follow it.
    const struct {
        int key;
        int index;
    } steps[] = {
        {0, 0}, {Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_End, 4}, {Qt::Key_Home, 0}};
    for (const auto& s : steps) {
        if (s.key) {
            QTest::keyClick(viewer_->Imago(), Qt::Key(s.key));
            ASSERT_TRUE(Settle());
        }
        EXPECT_EQ(viewer_->CurrentIndex(), s.index);
        EXPECT_EQ(grid->SelectedImage(), s.index) << "key " << s.key;
        EXPECT_EQ(panel->List()->currentRow(), s.index);
    }

    // A click on a thumbnail shows that member, as the viewer shows it anywhere else.
    for (const int i : {2, 1}) {
        ClickThumb(i);
        EXPECT_EQ(Name(), QString::fromLatin1(kTop[size_t(i)].path));
        EXPECT_EQ(ShownDiffers(kTop[size_t(i)]), QString());
        EXPECT_EQ(grid->SelectedImage(), i);
    }
    // Keys that reach the grid and are not its own go to the viewer.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("p03.jpg"));

    // The list: a click on a row shows it.
    QTest::mouseClick(panel->ListButton(), Qt::LeftButton);
    EXPECT_FALSE(form_->Settings()->ThumbnailView());
    ASSERT_TRUE(panel->List()->isVisible());
    EXPECT_FALSE(grid->isVisible());
    QListWidget* list = panel->List();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(4)).center());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("p05.jpg"));
    QTest::mouseClick(panel->ThumbnailButton(), Qt::LeftButton);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->SelectedImage(), 4);

    // Choosing the folder in the tree shows its members, first of them in the view.
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("v1.jpg"));
    EXPECT_EQ(ShownDiffers(members.back()), QString());
    ASSERT_EQ(grid->ImageCount(), 1);
    EXPECT_EQ(grid->GetImageName(0), QStringLiteral("v1.jpg"));
    ASSERT_TRUE(WaitForThumbnails());
    EXPECT_EQ(grid->SelectedImage(), 0);

    // The close button hides the panel, remembers that, and says once how to get it back.
    QTest::mouseClick(panel->CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(form_->Settings()->ShowZipList());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.texts.isEmpty(); }, 5000));
    EXPECT_TRUE(answerer.texts.front().contains(
        QStringLiteral("\"View\" ---> \"Show Archive (zip, rar, 7z) File List\".")));
    panel->ToggleShown();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(form_->Settings()->ShowZipList());
}

// Camera RAW members get their embedded previews, upright, a tiny one enlarged to the cell; a
// folder shown again takes the thumbnails made before without reading its members.
TEST_F(ArchivePanelTest, RawMembersShowTheirPreviewsAndAFolderShownAgainIsNotReadAgain) {
    // Stored on its side (orientation 6): a landscape preview, yellow at its top left, that is
    // seen portrait with the yellow corner top right.
    QImage stored(600, 400, QImage::Format_RGB888);
    stored.fill(QColor(20, 40, 200));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 150; ++x)
            stored.setPixelColor(x, y, QColor(230, 220, 10));
    const QByteArray preview = Jpeg(stored);
    QImage tinyImage(10, 8, QImage::Format_RGB888);
    tinyImage.fill(QColor(200, 30, 30));
    const QByteArray tiny = Jpeg(tinyImage);
    const auto dng = [](const QByteArray& jpeg, int w, int h, uint16_t orientation) {
        const std::vector<uint8_t> bytes = test::MakeDng(
            240, 160, orientation, {std::vector<uint8_t>(jpeg.begin(), jpeg.end()), w, h});
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    };
    const QString cbz = pics_ + QStringLiteral("raw.cbz");
    ASSERT_TRUE(test::WriteBytes(
        cbz, test::MakeArchive(
                 "zip", {{QStringLiteral("a.dng"), dng(preview, 600, 400, 6)},
                         {QStringLiteral("b.dng"), dng(tiny, 10, 8, 1)},
                         {QStringLiteral("c.jpg"), Jpeg(test::BlockPicture(300, 200, 0))},
                         {QStringLiteral("Sub/d.jpg"), Jpeg(test::BlockPicture(200, 300, 1))}})));
    std::atomic<int> made{0};
    TArchivePanel::WorkerTestHook = [&made](int32_t) { ++made; };
    Start(cbz);
    ASSERT_TRUE(viewer_->IsArchiveMode());
    TArchivePanel* panel = Panel();
    TImagoMView* grid = panel->Grid();
    ASSERT_EQ(grid->ImageCount(), 3);
    ASSERT_TRUE(WaitForThumbnails());
    EXPECT_EQ(made, 3);
    const auto sizes = [grid] {
        std::vector<QSize> out;
        for (int i = 0; i < grid->ImageCount(); ++i) {
            TIEBitmap* thumb = grid->GetImageBitmap(i);
            out.push_back(thumb ? QSize(thumb->Width(), thumb->Height()) : QSize());
            if (thumb)
                grid->ReleaseImageBitmap(thumb, false);
        }
        return out;
    };
    const std::vector<QSize> first = sizes();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NEAR(first[0].width(), 76, 1);
    EXPECT_EQ(first[0].height(), 114);
    EXPECT_NEAR(first[1].width(), 143, 1);
    EXPECT_EQ(first[1].height(), 114);
    {
        TIEBitmap* thumb = grid->GetImageBitmap(0);
        ASSERT_NE(thumb, nullptr);
        const auto at = [thumb](double fx, double fy) {
            const TRGB p = thumb->Row<TRGB>(int(fy * thumb->Height()))[int(fx * thumb->Width())];
            return QColor(p.r, p.g, p.b);
        };
        EXPECT_TRUE(Near(at(0.9, 0.1), QColor(230, 220, 10), 30)) << "top right";
        EXPECT_TRUE(Near(at(0.1, 0.1), QColor(20, 40, 200), 30)) << "top left";
        EXPECT_TRUE(Near(at(0.9, 0.9), QColor(20, 40, 200), 30)) << "bottom right";
        grid->ReleaseImageBitmap(thumb, false);
    }

    QTreeWidget* tree = panel->Tree();
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(WaitForThumbnails());
    EXPECT_EQ(made, 4);
    tree->setCurrentItem(tree->topLevelItem(0));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(grid->ImageCount(), 3);
    ASSERT_TRUE(WaitForThumbnails());
    EXPECT_EQ(made, 4) << "members read again";
    EXPECT_EQ(sizes(), first);
    EXPECT_EQ(panel->KeptThumbnails(), 4);

    // Another archive starts afresh.
    const QString other = WriteCbz("other.cbz", {{"x.jpg", 200, 100, 2}});
    viewer_->OpenArchive(other);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(WaitForThumbnails());
    EXPECT_EQ(made, 5);
    EXPECT_EQ(panel->KeptThumbnails(), 1);
}

// The dark and gray themes recolour the panel: its tree, list and grid, the thumbnails' cells
// and the names under them; the bright theme gives the light look back.
TEST_F(ArchivePanelTest, TheThemesRecolourThePanel) {
    Start(WriteCbz("look.cbz", {{"a.jpg", 200, 100, 0}, {"b.jpg", 100, 200, 1}}));
    ASSERT_TRUE(WaitForThumbnails());
    TArchivePanel* panel = Panel();
    TImagoMView* grid = panel->Grid();
    const auto pixel = [grid](QPoint at) {
        grid->repaint();
        return grid->viewport()->grab().toImage().pixelColor(at);
    };
    // A point of the second (unselected) cell, off its picture, and one below the grid's cells.
    const QPoint cell(grid->GetImageX(1) - grid->ViewX() + 8,
                      grid->GetImageY(1) - grid->ViewY() + 8);
    const QPoint below(4, grid->viewport()->height() - 4);
    // The buttons' pictures: the grey of their strokes, light on the dark face, dark on the others.
    const auto ink = [panel] {
        int darkest = 255, lightest = 0;
        for (QAbstractButton* b :
             {panel->ThumbnailButton(), panel->ListButton(), panel->CloseButton()}) {
            EXPECT_FALSE(b->icon().isNull());
            const QImage picture = b->icon().pixmap(QSize(16, 16)).toImage();
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (qAlpha(picture.pixel(x, y)) == 255) {
                        darkest = std::min(darkest, qGray(picture.pixel(x, y)));
                        lightest = std::max(lightest, qGray(picture.pixel(x, y)));
                    }
        }
        return std::pair(darkest, lightest);
    };
    EXPECT_EQ(panel->ThumbnailButton()->text(), QStringLiteral("Thumbnails"));
    EXPECT_LT(ink().second, 64);
    const QColor brightTree = panel->Tree()->palette().color(QPalette::Base);
    const QColor brightCell = pixel(cell);
    const QColor brightBelow = pixel(below);
    const struct {
        int32_t theme;
        QColor tree, cell;
        TIEMStyle style;
    } looks[] = {{2, QColor(0x18, 0x18, 0x18), QColor(0x54, 0x54, 0x54), iemsFlat},
                 {3, QColor(0x41, 0x41, 0x41), QColor(0xD3, 0xD5, 0xD6), iemsACD}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.theme);
        form_->Shell()->SwitchTheme(look.theme);
        EXPECT_EQ(panel->Tree()->palette().color(QPalette::Base), look.tree);
        EXPECT_EQ(panel->List()->palette().color(QPalette::Base), look.tree);
        EXPECT_EQ(grid->Style(), look.style);
        EXPECT_EQ(pixel(cell), look.cell);
        EXPECT_EQ(pixel(below), look.tree);
        if (look.theme == 2)
            EXPECT_GT(ink().first, 192);
        else
            EXPECT_LT(ink().second, 64);
    }
    form_->Shell()->SwitchTheme(1);
    EXPECT_LT(ink().second, 64);
    EXPECT_EQ(panel->Tree()->palette().color(QPalette::Base), brightTree);
    EXPECT_EQ(pixel(cell), brightCell);
    EXPECT_EQ(pixel(below), brightBelow);
}

TEST_F(ArchivePanelTest, ThumbnailsMakeWayForThePictureAndStopAtOnceWhenTheArchiveGoes) {
    // Two archives of 20 members each: a01.jpg ... and b01.jpg ...
    std::vector<std::string> names;
    for (const char prefix : {'a', 'b'})
        for (int i = 1; i <= 20; ++i)
            names.push_back(prefix +
                            QStringLiteral("%1.jpg").arg(i, 2, 10, QLatin1Char('0')).toStdString());
    std::vector<TMember> many, others;
    for (int i = 0; i < 20; ++i) {
        many.push_back({names[size_t(i)].c_str(), 96, 64, i % 6});
        others.push_back({names[size_t(20 + i)].c_str(), 64, 96, i % 6});
    }
    const QString first = WriteCbz("first.cbz", many);
    const QString second = WriteCbz("second.cbz", others);
    QImage plain = test::BlockPicture(90, 60);
    ASSERT_TRUE(plain.save(Pic("plain.png")));
    // Each archive's thumbnails are held at a gate of their own, so that the work is still
    // going when the archive goes.
    const auto firstGate = std::make_shared<test::TWorkerGate>();
    const auto secondGate = std::make_shared<test::TWorkerGate>();
    const auto letGo = qScopeGuard([&] {
        firstGate->Open();
        secondGate->Open();
    });
    TArchivePanel::WorkerTestHook = [firstGate](int32_t) { firstGate->Hold(); };
    Start(first);
    TArchivePanel* panel = Panel();
    ASSERT_NE(panel, nullptr);

    // Stepping: the thumbnails make way while the picture to show is decoded.
    bool pausedAtLoad = false;
    QObject::connect(viewer_, &TFImageViewer::LoadStarting, panel,
                     [&] { pausedAtLoad = panel->ThumbnailsPaused(); });
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(pausedAtLoad);
    EXPECT_FALSE(panel->ThumbnailsPaused());
    EXPECT_EQ(panel->Grid()->SelectedImage(), 1);

    // Another archive replaces this one while its thumbnails are being made: the stop waits for
    // none of them, those in hand are still held when the new archive is up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstGate->Holding() > 0; }, 10000));
    ASSERT_TRUE(panel->ThumbnailsBusy());
    TArchivePanel::WorkerTestHook = [secondGate](int32_t) { secondGate->Hold(); };
    viewer_->OpenArchive(second);
    ASSERT_TRUE(Settle());
    EXPECT_GT(firstGate->Holding(), 0);
    EXPECT_EQ(panel->Tree()->topLevelItem(0)->text(0), QStringLiteral("second.cbz"));
    ASSERT_EQ(panel->Grid()->ImageCount(), 20);
    EXPECT_EQ(panel->Grid()->GetImageName(0), QStringLiteral("b01.jpg"));
    firstGate->Open();

    // Leaving the archive for a file stops the work and hides the panel; once the loads in hand
    // are let go and every loading thread has ended, none of those left has begun and nothing
    // of the old work reached the grid.
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondGate->Holding() > 0; }, 10000));
    ASSERT_TRUE(panel->ThumbnailsBusy());
    viewer_->OpenImageFile(Pic("plain.png"));
    ASSERT_TRUE(Settle());
    EXPECT_GT(secondGate->Holding(), 0);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->ThumbnailsBusy());
    const int begun = secondGate->Arrived();
    secondGate->Open();
    ASSERT_TRUE(TWorkerKeeper::WaitForAll(60000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(secondGate->Arrived(), begun);
    EXPECT_LT(begun, 20);
    EXPECT_EQ(panel->Grid()->ImageCount(), 0);
    TArchivePanel::WorkerTestHook = {};
}

// Thumbnails still being made when another archive replaces the shown one, or the window
// closes, are not waited for: the loads held by the hook are still held when the new archive is
// up or the window is gone, and what they make afterwards reaches no grid.
TEST_F(ArchivePanelTest, ThumbnailsInFlightAreNotWaitedForAndDeliverNothing) {
    const QString first = WriteCbz("wide.cbz", {{"w0.jpg", 96, 64, 0}, {"w1.jpg", 96, 64, 1}});
    const QString second = WriteCbz("tall.cbz", {{"t0.jpg", 64, 96, 2}, {"t1.jpg", 64, 96, 3}});
    std::mutex lock;
    std::condition_variable changed;
    int holding = 0;
    bool release = false, holdNew = true;
    TArchivePanel::WorkerTestHook = [&](int32_t) {
        std::unique_lock guard(lock);
        if (!holdNew)
            return;
        ++holding;
        changed.notify_all();
        // The bound only keeps a wait that would never end from hanging the run.
        changed.wait_for(guard, std::chrono::seconds(60), [&] { return release; });
        --holding;
        changed.notify_all();
    };
    const auto held = [&] {
        std::lock_guard guard(lock);
        return holding;
    };
    const auto releaseAll = [&] {
        {
            std::lock_guard guard(lock);
            release = true;
            changed.notify_all();
        }
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return holding == 0; });
    };
    TModalAnswerer answerer;
    Start(first);
    TArchivePanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held() > 0; }, 10000));
    {
        std::lock_guard guard(lock);
        holdNew = false;
    }
    viewer_->OpenArchive(second);
    ASSERT_TRUE(Settle());
    EXPECT_GT(held(), 0);
    TImagoMView* grid = panel->Grid();
    ASSERT_EQ(grid->ImageCount(), 2);
    EXPECT_EQ(grid->GetImageName(0), QStringLiteral("t0.jpg"));
    ASSERT_TRUE(WaitForThumbnails());
    releaseAll();
    ASSERT_TRUE(TWorkerKeeper::WaitForAll(60000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The grid holds the tall archive's thumbnails only.
    for (int i = 0; i < grid->ImageCount(); ++i) {
        SCOPED_TRACE(i);
        TIEBitmap* thumb = grid->GetImageBitmap(i);
        ASSERT_NE(thumb, nullptr);
        EXPECT_GT(thumb->Height(), thumb->Width());
        grid->ReleaseImageBitmap(thumb, false);
    }

    // The window closes while a thumbnail is being made.
    {
        std::lock_guard guard(lock);
        holdNew = true;
        release = false;
    }
    viewer_->OpenArchive(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held() > 0; }, 10000));
    form_.reset();
    EXPECT_GT(held(), 0);
    releaseAll();
    EXPECT_TRUE(TWorkerKeeper::WaitForAll(60000));
    EXPECT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(QLatin1Char('|')).toStdString();
}

// A large JPEG member is first decoded at a reduced scale, on opening the archive and when
// stepping onto one (from the pre-load), and its full resolution is swapped in afterwards: the
// picture the right way round at each stage.
TEST_F(ArchivePanelTest, LargeJpegMembersAreFirstDecodedReducedThenSwapped) {
    const std::vector<TMember> members = {{"big1.jpg", 2400, 1600, 0}, {"big2.jpg", 2400, 1600, 3}};
    const QString cbz = WriteCbz("large.cbz", members);
    Start(cbz);
    ASSERT_TRUE(viewer_->IsArchiveMode());
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        QSignalSpy swapped(viewer_, &TFImageViewer::FullResolutionSwapped);
        if (step == 1) {
            ASSERT_TRUE(WaitForPreload());
            QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
            ASSERT_TRUE(Settle());
        }
        const TMember& m = members[size_t(step)];
        EXPECT_EQ(Name(), QString::fromLatin1(m.path));
        TIEBitmap* shown = viewer_->Imago()->IEBitmap();
        ASSERT_NE(shown, nullptr);
        EXPECT_LE(shown->Width(), m.width / 2);
        EXPECT_EQ(ShownDiffers(m), QString());
        ASSERT_TRUE(swapped.wait(10000));
        EXPECT_EQ(viewer_->Imago()->IEBitmap()->Width(), m.width);
        EXPECT_EQ(viewer_->Imago()->IEBitmap()->Height(), m.height);
        EXPECT_EQ(ShownDiffers(m), QString());
    }
}

TEST(ThumbName, LongNamesAreCutWithoutSplittingACharacter) {
    QFont font;
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    const struct {
        QString name;
        bool cut;
    } cases[] = {
        {QStringLiteral("p1.jpg"), false},
        {QString(40, QLatin1Char('w')) + QStringLiteral(".jpg"), true},
        {smile.repeated(30) + QStringLiteral(".jpg"), true},
        {QStringLiteral("ab") + smile.left(1) + QStringLiteral("cd") +
             QString(40, QLatin1Char('w')),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString text = ShortenThumbName(c.name, metrics, 130, 125);
        if (!c.cut) {
            EXPECT_EQ(text, c.name);
            continue;
        }
        ASSERT_TRUE(text.endsWith(QStringLiteral("...")));
        EXPECT_LE(metrics.horizontalAdvance(text), 125);
        const QString kept = text.chopped(3);
        EXPECT_GT(kept.size(), 0);
        for (qsizetype i = 0; i < kept.size(); ++i) {
            if (kept[i].isHighSurrogate()) {
                ASSERT_LT(i + 1, kept.size());
                EXPECT_TRUE(kept[i + 1].isLowSurrogate());
                ++i;
            } else {
                EXPECT_FALSE(kept[i].isLowSurrogate());
            }
        }
        // The prefix is the name's own, less a stray half of a pair.
        QString source = c.name;
        source.remove(smile.left(1) + QStringLiteral("cd"));
        EXPECT_TRUE(c.name.startsWith(kept) || kept.startsWith(QStringLiteral("abcd")));
    }
}

// In full screen the panel leaves the window's splitter and floats at the left edge: the pointer
// at the edge shows it, its own splitter widens it, the pointer well right of it hides it, and
// back in the window it is where it was, as wide as it was left.
// Double clicks on the list and the grid and middle clicks on the tree and the grid ask for
// full screen; the tree keeps its folder marked when the window is not active; a finger drags
// the list and the tree, and a tap chooses as a click does.
TEST_F(ArchivePanelTest, ClicksAndTouchOnThePanel) {
    std::vector<TMember> members;
    std::vector<std::string> names;
    for (int i = 1; i <= 30; ++i)
        names.push_back(QStringLiteral("p%1.jpg").arg(100 + i).toStdString());
    for (int i = 1; i <= 20; ++i)
        names.push_back(QStringLiteral("F%1/x.jpg").arg(100 + i).toStdString());
    for (const std::string& n : names)
        members.push_back({n.c_str(), 60, 40, int(members.size() % 5)});
    const QString cbz = WriteCbz("many.cbz", members);
    // A desktop whose inactive selection is gray, as many themes have it.
    struct TPaletteGuard {
        QPalette saved = QApplication::palette();
        ~TPaletteGuard() { QApplication::setPalette(saved); }
    } guard;
    QPalette desktop = guard.saved;
    desktop.setColor(QPalette::Active, QPalette::Highlight, QColor(30, 90, 200));
    desktop.setColor(QPalette::Inactive, QPalette::Highlight, QColor(200, 200, 200));
    QApplication::setPalette(desktop);
    Start(cbz, [](TProgramSettings& s) {
        s.SetMouseClick2Function(0);
        s.SetThumbnailView(true);
    });
    std::vector<TViewerCommand> asked;
    QObject::connect(viewer_, &TFImageViewer::CommandRequested,
                     [&](TViewerCommand c) { asked.push_back(c); });
    form_->Commands().SetHandler(TViewerCommand::ToggleFullScreen, {});
    const auto toggles = [&] {
        return std::count(asked.begin(), asked.end(), TViewerCommand::ToggleFullScreen);
    };
    TArchivePanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(WaitForThumbnails());
    TImagoMView* grid = panel->Grid();
    QTreeWidget* tree = panel->Tree();
    QListWidget* list = panel->List();

    const QPoint thumb(grid->GetImageX(1) - grid->ViewX() + grid->ThumbWidth() / 2,
                       grid->GetImageY(1) - grid->ViewY() + grid->ThumbHeight() / 2);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, thumb);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(toggles(), 1);
    QTest::mouseClick(tree->viewport(), Qt::MiddleButton, {},
                      tree->visualItemRect(tree->topLevelItem(0)).center());
    EXPECT_EQ(toggles(), 2);
    // A second middle click at once is a repeat.
    QTest::mouseClick(grid->viewport(), Qt::MiddleButton, {}, thumb);
    EXPECT_EQ(toggles(), 2);
    QTest::mouseClick(panel->ListButton(), Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       list->visualItemRect(list->item(2)).center());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(toggles(), 3);

    // The tree's folder stays marked in the highlight colour while another window is active.
    QTreeWidgetItem* top = tree->topLevelItem(0);
    ASSERT_EQ(tree->currentItem(), top);
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(form_->isActiveWindow());
    const QRect row = tree->visualItemRect(top);
    const QImage shot = tree->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(row.right() - 3, row.center().y()), QColor(30, 90, 200));
    other.close();

    // A finger's drag scrolls the list by its travel and shows nothing; a tap shows the row.
    struct TDrag {
        QWidget* port;
        QScrollBar* bar;
    };
    for (const TDrag d : {TDrag{list->viewport(), list->verticalScrollBar()},
                          TDrag{tree->viewport(), tree->verticalScrollBar()}}) {
        SCOPED_TRACE(d.port->parentWidget()->objectName().toStdString());
        ASSERT_GT(d.bar->maximum(), 60);
        d.bar->setValue(0);
        const QString shown = Name();
        const QPoint from(d.port->width() / 2, d.port->height() - 10);
        QTest::touchEvent(d.port, TouchScreen()).press(0, from);
        for (int i = 1; i <= 6; ++i)
            QTest::touchEvent(d.port, TouchScreen()).move(0, from - QPoint(0, 10 * i));
        QTest::touchEvent(d.port, TouchScreen()).release(0, from - QPoint(0, 60));
        EXPECT_EQ(d.bar->value(), 60);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Name(), shown);
    }
    QTest::touchEvent(list->viewport(), TouchScreen())
        .press(0, list->visualItemRect(list->item(5)).center());
    QTest::touchEvent(list->viewport(), TouchScreen())
        .release(0, list->visualItemRect(list->item(5)).center());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("p106.jpg"));
    QTreeWidgetItem* folder = top->child(3);
    ASSERT_NE(folder, nullptr);
    tree->scrollToItem(folder);
    const QPoint at = tree->visualItemRect(folder).center();
    QTest::touchEvent(tree->viewport(), TouchScreen()).press(0, at);
    QTest::touchEvent(tree->viewport(), TouchScreen()).release(0, at);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer_->CurrentFile(), MemberVirtualPath(cbz, QStringLiteral("F104/x.jpg")));
}

// While an animated member plays in place of the view, the keys the panel passes on act on it as
// on the picture itself, and the panel keeps the keys.
TEST_F(ArchivePanelTest, ThePanelsKeysActOnAnAnimatedMember) {
    const QString gifFile = Path("anim.gif");
    ASSERT_TRUE(test::WriteQuadrantGif(gifFile, 200, 100));
    QFile read(gifFile);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const std::vector<test::TArchiveEntry> entries{
        {QStringLiteral("a1.jpg"), Jpeg(test::BlockPicture(60, 40, 0))},
        {QStringLiteral("b2.gif"), read.readAll()},
        {QStringLiteral("c3.jpg"), Jpeg(test::BlockPicture(60, 40, 1))}};
    const QString cbz = pics_ + QStringLiteral("anim.cbz");
    ASSERT_TRUE(test::WriteBytes(cbz, test::MakeArchive("zip", entries)));
    Start(cbz, [](TProgramSettings& s) {
        s.SetThumbnailView(true);
        s.SetBestFitWhenOpen(1);
    });
    TArchivePanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(WaitForThumbnails());
    TImagoMView* grid = panel->Grid();
    TGifPic* gif = viewer_->GifPic();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return viewer_->ShowsAnimation() &&
                   gif->GifFile() == MemberVirtualPath(cbz, QStringLiteral("b2.gif"));
        },
        20000));
    EXPECT_EQ(QApplication::focusWidget(), grid) << "the animation took the panel's keys";
    EXPECT_FALSE(gif->IsStretched());
    QTest::keyClick(grid, Qt::Key_Plus);
    EXPECT_TRUE(gif->IsStretched());
    EXPECT_GT(gif->PictureRect().width(), 200);
    QTest::keyClick(grid, Qt::Key_Minus);
    EXPECT_FALSE(gif->IsStretched());
    EXPECT_EQ(gif->PictureRect().size(), QSize(200, 100));
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("c3.jpg"));
    EXPECT_EQ(QApplication::focusWidget(), grid);
}

TEST_F(ArchivePanelTest, InFullScreenThePanelSlidesInAtTheLeftEdge) {
    Start(WriteCbz("edge.cbz", kTop));
    form_->Settings()->SetFirstTimeInFullScreen(false);
    // In full screen it is no longer the main window's child: held here.
    TArchivePanel* const panel = Panel();
    ASSERT_TRUE(panel->isVisible());
    QWidget* home = panel->parentWidget();
    const int windowed = panel->width();
    TFullScreenMode* mode = FullScreenModeOf(*form_);
    ASSERT_NE(mode, nullptr);
    mode->ToggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->IsFullScreen; }, 5000));
    QWidget* win = mode->FullScreenWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return win->isVisible(); }, 5000));
    EXPECT_FALSE(panel->isVisible());
    QWidget* view = viewer_->Imago()->viewport();
    const auto send = [](QWidget* to, QEvent::Type type, QPoint inWindow, Qt::MouseButton button) {
        const QPoint local = to->mapFrom(to->window(), inWindow);
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        QMouseEvent e(type, local, to->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QApplication::sendEvent(to, &e);
    };
    const int middle = win->height() / 2;
    send(view, QEvent::MouseMove, QPoint(1, middle), Qt::NoButton);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->parentWidget(), win);
    EXPECT_EQ(panel->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(panel->height(), win->height());
    EXPECT_FALSE(panel->CloseButton()->isVisible());
    // Its own splitter, at its right edge, widens it by the drag and the setting follows.
    auto* split = win->findChild<QWidget*>(QStringLiteral("MSplit"));
    ASSERT_NE(split, nullptr);
    ASSERT_TRUE(split->isVisible());
    const int before = panel->width();
    EXPECT_EQ(split->x(), before);
    send(split, QEvent::MouseButtonPress, split->geometry().center(), Qt::LeftButton);
    send(split, QEvent::MouseMove, split->geometry().center() + QPoint(40, 0), Qt::LeftButton);
    send(split, QEvent::MouseButtonRelease, split->geometry().center(), Qt::LeftButton);
    EXPECT_EQ(panel->width(), before + 40);
    EXPECT_EQ(form_->Settings()->ZipWidth(), before + 40);
    // A move over the picture near it keeps it; well right of it, it goes.
    send(view, QEvent::MouseMove, QPoint(panel->width() + 10, middle), Qt::NoButton);
    EXPECT_TRUE(panel->isVisible());
    send(view, QEvent::MouseMove, QPoint(panel->width() + 100, middle), Qt::NoButton);
    EXPECT_FALSE(panel->isVisible());
    mode->ToggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->IsFullScreen; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 5000));
    EXPECT_EQ(panel->parentWidget(), home);
    // As wide as its splitter in full screen left it.
    EXPECT_EQ(panel->width(), windowed + 40);
    EXPECT_TRUE(panel->CloseButton()->isVisible());
}

} // namespace
} // namespace orbipix
