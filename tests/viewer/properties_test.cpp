// The Image Properties window opened with its key on a photo: every caption of the grid whole,
// the window and its Close button inside the screen's free area (also run at a scale of 2, where
// the screen has half the room).
#include <algorithm>

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "imaging/view/imagoview.h"
#include "support/testsupport.h"
#include "viewer/imageviewer.h"
#include "viewer/infopanel.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

class Properties : public test::ViewerFrameTest {};

TEST_F(Properties, CaptionsWholeAndTheWindowOnTheScreen) {
    ORBIPIX_REQUIRE_CORPUS();
    ASSERT_TRUE(QFile::copy(test::CorpusDir() + QStringLiteral("/jpeg-exif/exiftool/GPS.jpg"),
                            Pic("photo.jpg")));
    Start(Pic("photo.jpg"));
    QTest::keyClick(viewer_->Imago(), Qt::Key_I);
    TMyImageProperties* window = viewer_->PropertiesWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Image Properties"));

    const QRect area = window->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window->frameGeometry())) << area.width() << "x" << area.height();
    auto* close = window->findChild<QPushButton*>(QStringLiteral("BntClose"));
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(close->isVisible());
    EXPECT_TRUE(area.contains(QRect(close->mapToGlobal(QPoint(0, 0)), close->size())));

    QTableWidget* grid = window->Panel()->Grid();
    const QFontMetrics metrics(grid->font());
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QString caption = grid->item(row, 0)->text();
        SCOPED_TRACE(caption.toStdString());
        EXPECT_LE(metrics.horizontalAdvance(caption), grid->columnWidth(0) - 4);
    }
    // The photo's facts are in the grid: its GPS row among them.
    const int gps = grid->rowCount() - 1;
    EXPECT_FALSE(grid->item(gps, 1)->text().isEmpty());
    // The GPS buttons lie whole in the grid and over no caption.
    grid->scrollToItem(grid->item(gps, 1));
    QApplication::processEvents();
    QWidget* bar = window->Panel()->GEPanel();
    ASSERT_TRUE(bar->isVisible());
    const QRect barRect = bar->geometry();
    EXPECT_TRUE(grid->viewport()->rect().contains(barRect));
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QRect caption(grid->columnViewportPosition(0), grid->rowViewportPosition(row),
                            grid->columnWidth(0), grid->rowHeight(row));
        EXPECT_FALSE(caption.intersects(barRect)) << row;
    }

    // A picture of the window for people to look at, when asked for.
    if (const QString shots = qEnvironmentVariable("ORBIPIX_SHOTS"); !shots.isEmpty())
        window->grab().save(shots +
                            QStringLiteral("/fileops-image-properties-scale%1.png")
                                .arg(qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"))));

    // I again closes the window.
    QTest::keyClick(viewer_->Imago(), Qt::Key_I);
    EXPECT_FALSE(window->isVisible());
}

// The first time, and when the remembered place is off the monitor, the window stands beside
// the picture; a remembered place on the monitor is kept.
TEST_F(Properties, PlacedBesideThePictureUnlessARememberedPlaceIsOnTheMonitor) {
    ASSERT_TRUE(test::WriteSolidBmp(Pic("a.bmp"), 200, 100, Qt::red));
    struct Case {
        QPoint remembered;
        bool kept;
    };
    for (const Case& c : {Case{{TProgramSettings::kNoPlaceRemembered, 0}, false},
                          Case{{5000, 100}, false}, Case{{40, 30}, true}}) {
        SCOPED_TRACE(testing::Message() << c.remembered.x() << "," << c.remembered.y());
        Start(Pic("a.bmp"), [&](TProgramSettings& s) {
            s.SetProWX(c.remembered.x());
            s.SetProWY(c.remembered.y());
        });
        form_->setGeometry(0, 0, 420, 360);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        QWidget* view = viewer_->Imago();
        const QRect shown(view->mapToGlobal(QPoint(0, 0)), view->size());
        QTest::keyClick(view, Qt::Key_I);
        TMyImageProperties* window = viewer_->PropertiesWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QRect area = window->screen()->availableGeometry();
        const QRect placed = window->frameGeometry();
        if (c.kept) {
            EXPECT_EQ(placed.topLeft(), c.remembered);
        } else {
            EXPECT_TRUE(area.contains(placed.topLeft()));
            EXPECT_LE(placed.right(), area.right());
            // Right of the picture where the screen has room, else against the screen's edge.
            const int beside = shown.x() + shown.width() + ScaleByDPI(3);
            EXPECT_EQ(placed.x(), std::min(beside, area.x() + area.width() - placed.width()));
            EXPECT_GE(placed.y(), area.y());
        }
        QTest::keyClick(view, Qt::Key_I);
        EXPECT_FALSE(window->isVisible());
        form_.reset();
    }
}

} // namespace
} // namespace orbipix
