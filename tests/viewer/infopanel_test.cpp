/*
 * Drives the viewer's image properties panel through a real viewer frame, and checks the file
 * properties dialog on its own. Pictures are copied into the scratch folder before Start opens the
 * first of them, and ShowNextImage(false) then steps to the next. The grid is filled later,
 * announced by the Filled signal, or at once by FillExifTable; the tests read its cells only after
 * one of the two. Expected values are literals in the first two tests and the output of the
 * exiftool program in the third.
 */
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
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
    // QFile::copy does not overwrite, so a name can be used once per test. The leading digit in
    // the names gives the order in which the tests expect to step through the folder.
    void Copy(const char* source, const char* name) {
        ASSERT_TRUE(QFile::copy(test::CorpusDir() + u'/' + QString::fromUtf8(source),
                                Path("pics") + u'/' + QString::fromUtf8(name)));
    }
    // Column 1 holds the values. The item is dereferenced unchecked, so even a row without a value
    // must have an item with empty text.
    QString Value(int row) const { return viewer_->InfoPanel()->Grid()->item(row, 1)->text(); }
};

TEST_F(InfoPanelFrame, ShowsTheTableFollowsNextAndCopiesIt) {
    ORBIPIX_REQUIRE_CORPUS();
    Copy("jpeg-exif/exiftool/Canon.jpg", "1canon.jpg");
    Copy("jpeg-exif/exiftool/GPS.jpg", "2gps.jpg");
    Start(Path("pics") + QStringLiteral("/1canon.jpg"));
    TInfoPanel* panel = viewer_->InfoPanel();
    // Connected before the window opens, so that a fill inside ToggleImageProperties is recorded.
    // QSignalSpy::wait answers only to a signal that arrives while it waits; calling it after such
    // a fill would run into the timeout, hence the isEmpty check below.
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
    // Row 14 is the GPS text. This photograph has no position, so the cell is empty and the
    // GEPanel widget stays hidden.
    EXPECT_EQ(Value(14), QString());
    // isVisibleTo asks whether the widget would show if the grid did, so the answer does not
    // depend on the window being open.
    EXPECT_FALSE(panel->GEPanel()->isVisibleTo(panel->Grid()));
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("Info_FileName"))->text(),
              QStringLiteral("1canon.jpg"));

    filled.clear();
    viewer_->ShowNextImage(false);
    // This needs the fill to come from the event loop after ShowNextImage has returned; a fill
    // inside that call would not end the wait.
    ASSERT_TRUE(filled.wait(5000));
    EXPECT_EQ(Value(0), QStringLiteral("FUJIFILM"));
    EXPECT_EQ(Value(7), QStringLiteral("Shutter priority"));
    EXPECT_FALSE(Value(14).isEmpty());
    EXPECT_TRUE(panel->GEPanel()->isVisibleTo(panel->Grid()));
    // Signed decimal degrees: west is negative. The tolerance of 1e-5 degrees is about one metre
    // of latitude.
    EXPECT_NEAR(panel->GpsLatitude(), 54.98967, 1e-5);
    EXPECT_NEAR(panel->GpsLongitude(), -1.91417, 1e-5);
    // 120 x 80 at the reader's 96 DPI (the file has no JFIF density), in inches by default.
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("Info_PrintSize"))->text(),
              QStringLiteral("1.25 x 0.83 inches ,   DPI: 96 x 96"));

    panel->CopyEXIFtoClipboard1Click();
    const QString copied = QApplication::clipboard()->text();
    const QStringList lines = copied.split(QStringLiteral("\r\n"));
    // One file name line and 15 grid rows, so row r is line r + 1: row 0 is lines[1] and row 14 is
    // lines[15]. A line break after the last row would make a 17th, empty entry.
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], QStringLiteral("File Name: ") + viewer_->CurrentFile());
    EXPECT_EQ(lines[1], QStringLiteral("Make: FUJIFILM"));
    EXPECT_EQ(lines[15], QStringLiteral("GPS: ") + Value(14));

    // Exactly Ctrl+C on the grid copies the current cell.
    panel->Grid()->setCurrentCell(1, 1);
    QTest::keyClick(panel->Grid(), Qt::Key_C, Qt::ControlModifier);
    // The clipboard held the whole table until now, so this also shows that the key press replaced
    // it.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("FinePixS1Pro"));

    viewer_->ToggleImageProperties();
    // Closing hides the window but keeps it: the pointer must still be valid here.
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
    // The properties window is never opened in this test, so the load leaves the hidden panel
    // marked stale instead of filling it. The mark may come after Start returns, hence the
    // polling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(panel->ExifStale()); }, 5000));
    viewer_->FillExifTable();
    EXPECT_FALSE(panel->ExifStale());
    EXPECT_EQ(Value(0), QStringLiteral("FUJIFILM"));
    viewer_->ShowNextImage(false);
    // The grid still holds the GPS picture's values at this point, so a row that the fill failed
    // to clear would show below.
    viewer_->FillExifTable();
    for (int row = 0; row < 15; ++row)
        EXPECT_EQ(Value(row), QString()) << row;
    EXPECT_EQ(panel->GpsLatitude(), 0.0);
    EXPECT_FALSE(panel->GEPanel()->isVisibleTo(panel->Grid()));
}

// exiftool's values (-n: plain numbers) by tag name.
QMap<QString, QString> ExifTool(const QString& file, const QStringList& tags) {
    QProcess p;
    // With -s twice exiftool prints bare "Tag: value" lines, with tag names instead of
    // descriptions and no padding.
    QStringList args{QStringLiteral("-n"), QStringLiteral("-s"), QStringLiteral("-s")};
    for (const QString& t : tags)
        args << QLatin1Char('-') + t;
    p.start(QStringLiteral("exiftool"), args << file);
    // If the program cannot be started or prints nothing, the map stays empty, and the caller's
    // check of ImageSize then fails.
    p.waitForFinished(60000);
    QMap<QString, QString> values;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        // Splits at the first colon, so later colons stay in the value: "Make: Canon" has it at 4
        // and gives Make and Canon. Blank lines give -1 and are skipped.
        const int colon = line.indexOf(u':');
        if (colon > 0)
            values[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed();
    }
    return values;
}

// The first number in a text ("f/2.8" gives 2.8); NaN when there is none.
double FirstNumber(const QString& text) {
    // Takes no sign and stops at the first other character, so "1/60" gives 1. The NaN for no
    // match makes EXPECT_NEAR fail, as it is near nothing.
    const auto m = QRegularExpression(QStringLiteral("[0-9]+(\\.[0-9]+)?")).match(text);
    return m.hasMatch() ? m.captured(0).toDouble() : std::nan("");
}

TEST_F(InfoPanelFrame, ShowsWhatExifToolReadsForJpegTiffHeicAndPng) {
    ORBIPIX_REQUIRE_CORPUS();
    const struct {
        const char* source;
        const char* name;
        bool exif;
    } files[] = {{"jpeg-exif/exiftool/Canon.jpg", "1.jpg", true},
                 {"tiff/libtiffpic/dscf0013.tif", "2.tif", true},
                 {"heic/oiio/sewing-threads.heic", "3.heic", true},
                 {"png/pngsuite/basn2c08.png", "4.png", false}};
    for (const auto& f : files)
        Copy(f.source, f.name);
    Start(Path("pics") + QStringLiteral("/1.jpg"));
    TInfoPanel* panel = viewer_->InfoPanel();
    const auto label = [&](const char* name) {
        return panel->findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString file = Path("pics") + u'/' + QString::fromLatin1(f.name);
        // Start has already opened the first file, so only the later ones need a step.
        if (viewer_->CurrentFile() != file) {
            viewer_->ShowNextImage(false);
            ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->CurrentFile() == file; }, 20000));
        }
        viewer_->FillExifTable();
        const auto tool =
            ExifTool(file, {QStringLiteral("Make"), QStringLiteral("Model"),
                            QStringLiteral("FNumber"), QStringLiteral("ISO"),
                            QStringLiteral("FocalLength"), QStringLiteral("ImageSize")});
        if (f.exif) {
            EXPECT_EQ(Value(0), tool.value(QStringLiteral("Make")).trimmed());
            EXPECT_EQ(Value(1), tool.value(QStringLiteral("Model")).trimmed());
            // The first element spells out std::pair to fix the list's type; the others can then
            // be plain braces. The numbers are grid rows.
            for (const auto& [row, tag] :
                 {std::pair{5, "FNumber"}, {6, "ISO"}, {11, "FocalLength"}}) {
                const QString expected = tool.value(QString::fromLatin1(tag));
                // Text that is not a number also converts to 0, so a tag is compared only when
                // exiftool gives a usable value.
                if (expected.isEmpty() || expected.toDouble() == 0)
                    continue;
                EXPECT_NEAR(FirstNumber(Value(row)), expected.toDouble(), 0.01) << tag;
            }
        } else {
            for (int row = 0; row < 15; ++row)
                EXPECT_EQ(Value(row), QString()) << row;
        }
        // The file's own facts: size in KB rounded up, its time, the picture's size either way
        // round (the viewer shows it upright).
        const QFileInfo info(file);
        // Adding 1023 before dividing rounds up: 2049 bytes give 3072 / 1024 = 3, while 2048 give
        // 2. The locale adds its digit grouping.
        EXPECT_EQ(label("Info_Size"), QLocale().toString(qlonglong((info.size() + 1023) / 1024)) +
                                          QStringLiteral("KB"));
        EXPECT_EQ(label("Info_DateTime"),
                  info.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        // With -n the size is printed with a space, as in "120 80", otherwise with an x; the
        // pattern takes both.
        const QStringList size = tool.value(QStringLiteral("ImageSize"))
                                     .split(QRegularExpression(QStringLiteral("[x ]")));
        ASSERT_EQ(size.size(), 2) << tool.value(QStringLiteral("ImageSize")).toStdString();
        const QString a = size[0] + QStringLiteral(" x ") + size[1];
        const QString b = size[1] + QStringLiteral(" x ") + size[0];
        EXPECT_TRUE(label("Info_Attributes").startsWith(a) ||
                    label("Info_Attributes").startsWith(b))
            << label("Info_Attributes").toStdString() << " vs " << a.toStdString();
    }
}

TEST(FileProperties, ShowsTheFilesFacts) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("photo.jpg"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content is no JPEG, so the type expected below can only follow from the file's name.
    f.write(QByteArray(2048, 'x'));
    f.close();
    // Set explicitly so that the result does not depend on the process's umask: read and write for
    // the owner, read for the group and nothing for others give rw-r-----.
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
