#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mform.h"
#include "common/programsettings.h"
#include "imaging/io/core/imagoio_params.h"
#include "support/testsupport.h"
#include "viewer/imageviewer.h"
#include "viewer/infopanel.h"
#include "viewerframetest.h"

namespace orbipix {
namespace {

// The real viewer frame in a main window on scratch folders, over two corpus photographs.
class InfoPanelFrame : public test::ViewerFrameTest {
protected:
    void Copy(const char* source, const char* name) {
        ASSERT_TRUE(QFile::copy(test::CorpusDir() + u'/' + QString::fromUtf8(source),
                                Path("pics") + u'/' + QString::fromUtf8(name)));
    }
    QString Value(int row) const { return viewer_->InfoPanel()->Grid()->item(row, 1)->text(); }
};

TEST_F(InfoPanelFrame, ShowsTheTableFollowsNextAndCopiesIt) {
    ORBIPIX_REQUIRE_CORPUS();
    Copy("jpeg-exif/exiftool/Canon.jpg", "1canon.jpg");
    Copy("jpeg-exif/exiftool/GPS.jpg", "2gps.jpg");
    Start(Path("pics") + QStringLiteral("/1canon.jpg"));
    TInfoPanel* panel = viewer_->InfoPanel();
    QSignalSpy filled(panel, &TInfoPanel::Filled);

    viewer_->ToggleImageProperties();
    ASSERT_NE(viewer_->PropertiesWindow(), nullptr);
    ASSERT_TRUE(viewer_->PropertiesWindow()->isVisible());
    // Filled when the window shows it (the panel was hidden and its table stale), or by the
    // load's timer when that had not fired yet.
    if (filled.isEmpty()) {
        ASSERT_TRUE(filled.wait(5000));
    }
    EXPECT_EQ(Value(0), QStringLiteral("Canon"));
    EXPECT_EQ(Value(3), QStringLiteral("2003-12-04 06:46:52"));
    EXPECT_EQ(Value(4), QStringLiteral("4 sec"));
    EXPECT_EQ(Value(5), QStringLiteral("f/14"));
    EXPECT_EQ(Value(14), QString());
    EXPECT_FALSE(panel->GEPanel()->isVisibleTo(panel->Grid()));
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("Info_FileName"))->text(),
              QStringLiteral("1canon.jpg"));

    filled.clear();
    viewer_->ShowNextImage(false);
    ASSERT_TRUE(filled.wait(5000));
    EXPECT_EQ(Value(0), QStringLiteral("FUJIFILM"));
    EXPECT_EQ(Value(7), QStringLiteral("Shutter priority"));
    EXPECT_FALSE(Value(14).isEmpty());
    EXPECT_TRUE(panel->GEPanel()->isVisibleTo(panel->Grid()));
    EXPECT_NEAR(panel->GpsLatitude(), 54.98967, 1e-5);
    EXPECT_NEAR(panel->GpsLongitude(), -1.91417, 1e-5);
    // 120 x 80 at the reader's 96 DPI (the file has no JFIF density), in inches by default.
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("Info_PrintSize"))->text(),
              QStringLiteral("1.25 x 0.83 inches ,   DPI: 96 x 96"));

    panel->CopyEXIFtoClipboard1Click();
    const QString copied = QApplication::clipboard()->text();
    const QStringList lines = copied.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], QStringLiteral("File Name: ") + viewer_->CurrentFile());
    EXPECT_EQ(lines[1], QStringLiteral("Make: FUJIFILM"));
    EXPECT_EQ(lines[15], QStringLiteral("GPS: ") + Value(14));

    // Exactly Ctrl+C on the grid copies the current cell.
    panel->Grid()->setCurrentCell(1, 1);
    QTest::keyClick(panel->Grid(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("FinePixS1Pro"));

    viewer_->ToggleImageProperties();
    EXPECT_FALSE(viewer_->PropertiesWindow()->isVisible());

    panel->SetDarkGrid(true);
    EXPECT_EQ(panel->Grid()->property("Tag").toInt(), 555);
    EXPECT_TRUE(panel->Grid()->styleSheet().contains(QStringLiteral("120, 120, 120")));
}

TEST_F(InfoPanelFrame, HiddenPanelIsMarkedStaleAndAnImageWithoutExifEmptiesTheGrid) {
    ORBIPIX_REQUIRE_CORPUS();
    Copy("jpeg-exif/exiftool/GPS.jpg", "1gps.jpg");
    Copy("png/pngsuite/basn2c08.png", "2plain.png");
    Start(Path("pics") + QStringLiteral("/1gps.jpg"));
    TInfoPanel* panel = viewer_->InfoPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(panel->ExifStale()); }, 5000));
    viewer_->FillExifTable();
    EXPECT_FALSE(panel->ExifStale());
    EXPECT_EQ(Value(0), QStringLiteral("FUJIFILM"));
    viewer_->ShowNextImage(false);
    viewer_->FillExifTable();
    for (int row = 0; row < 15; ++row)
        EXPECT_EQ(Value(row), QString()) << row;
    EXPECT_EQ(panel->GpsLatitude(), 0.0);
    EXPECT_FALSE(panel->GEPanel()->isVisibleTo(panel->Grid()));
}

TEST(FileProperties, ShowsTheFilesFacts) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("photo.jpg"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'x'));
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    TFilePropertiesDialog dialog(name);
    const auto rows = dialog.Rows();
    auto value = [&](const char* caption) {
        for (const auto& [c, v] : rows)
            if (c == QString::fromUtf8(caption))
                return v;
        return QStringLiteral("<none>");
    };
    EXPECT_EQ(value("Name:"), QStringLiteral("photo.jpg"));
    EXPECT_EQ(value("Type:"), QStringLiteral("JPG File"));
    EXPECT_TRUE(value("Size:").startsWith(QStringLiteral("2")));
    EXPECT_EQ(value("Permissions:"), QStringLiteral("rw-r-----"));
    EXPECT_FALSE(value("Modified:").isEmpty());
}

} // namespace
} // namespace orbipix
