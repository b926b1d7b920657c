// The GPS commands on a real photo: Ctrl+Shift+M opens the web map at the photo's position and
// Ctrl+Alt+M the globe (here the web globe: no program takes placemark files in the test); the
// placemark file is valid KML whose coordinates are exiftool's, whatever the photo's name.
#include <iterator>

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include "app/mform.h"
#include "imaging/view/imagoview.h"
#include "platform/desktop/gpslinks.h"
#include "support/testsupport.h"
#include "viewer/imageviewer.h"
#include "viewer/infopanel.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

// Stands in for the desktop's browser: records every address it is asked to open.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    // In the order they were asked for; the tests compare entries 0 and 1 by position.
    QList<QUrl> Opened;
public slots:
    // QDesktopServices finds this by the name given to setUrlHandler, so it has to stay a slot of
    // a Q_OBJECT class. That is also why the file includes its own moc output at the end.
    void Open(const QUrl& url) { Opened << url; }
};

// exiftool's decimal latitude and longitude of a file.
bool ExifToolPosition(const QString& path, double& lat, double& lon) {
    QProcess p;
    p.start(QStringLiteral("exiftool"),
            {QStringLiteral("-n"), QStringLiteral("-s3"), QStringLiteral("-GPSLatitude"),
             QStringLiteral("-GPSLongitude"), path});
    // Also false when the program could not be started, so the caller needs no separate check for
    // that.
    if (!p.waitForFinished(30000))
        return false;
    const QStringList lines =
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    bool ok1 = false, ok2 = false;
    lat = lines.value(0).toDouble(&ok1);
    lon = lines.value(1).toDouble(&ok2);
    return ok1 && ok2;
}

class Gps : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        // A fatal failure in the base only returns from the base's own SetUp; the wrapper stops
        // this one too, before it changes anything that belongs to the whole process.
        ASSERT_NO_FATAL_FAILURE(ViewerFrameTest::SetUp());
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder_, "Open");
        // With file addresses recorded too, a placemark file handed to the desktop would appear in
        // Opened instead of starting a program.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder_, "Open");
        // No program takes placemark files in a home of the test's own.
        for (const char* name : kXdgVariables) {
            saved_ << qgetenv(name);
            qputenv(name, Path("config").toUtf8());
        }
    }
    // gtest runs this even after SetUp failed half way, when saved_ may be short, hence value(i)
    // and not an index. The handlers are process-wide and point at recorder_, so they have to go
    // before the fixture is destroyed.
    void TearDown() override {
        for (int i = 0; i < int(std::size(kXdgVariables)); ++i)
            qputenv(kXdgVariables[i], saved_.value(i));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        ViewerFrameTest::TearDown();
    }
    void Key(int key, Qt::KeyboardModifiers mods) {
        QTest::keyClick(viewer_->Imago(), Qt::Key(key), mods);
    }
    // saved_ is filled and read back in this order, one entry for each name.
    static constexpr const char* kXdgVariables[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                                    "XDG_DATA_DIRS"};
    QList<QByteArray> saved_;
    TUrlRecorder recorder_;
};

TEST_F(Gps, MapAndGlobeOpenAtThePhotosPosition) {
    ORBIPIX_REQUIRE_CORPUS();
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        << "exiftool (libimage-exiftool-perl) is needed";
    const QString source = test::CorpusDir() + QStringLiteral("/jpeg-exif/exiftool/GPS.jpg");
    double lat = 0, lon = 0;
    ASSERT_TRUE(ExifToolPosition(source, lat, lon));
    // The names set the order of the list: the photo comes first and the picture without a
    // position is the next one.
    ASSERT_TRUE(QFile::copy(source, Pic("a photo.jpg")));
    ASSERT_TRUE(test::WriteSolidBmp(Pic("no gps.bmp"), 20, 10, Qt::red));
    Start(Pic("a photo.jpg"));
    Key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    Key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    // The globe asks the desktop for a placemark program first, without waiting for it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return recorder_.Opened.size() >= 2; }, 20000));
    // Both addresses take latitude first with six decimals. The placemark file has the opposite
    // order, longitude first, with seven.
    const QString at = FormatCoordinate(lat, 6) + QLatin1Char(',') + FormatCoordinate(lon, 6);
    ASSERT_EQ(recorder_.Opened.size(), 2);
    EXPECT_EQ(recorder_.Opened[0].toString(),
              QStringLiteral("https://maps.google.com/maps?z=15&t=h&q=") + at);
    EXPECT_EQ(recorder_.Opened[1].toString(),
              QStringLiteral("https://earth.google.com/web/@") + at + QStringLiteral(",15000d"));
    // 1e-7 degrees of latitude is about a centimetre, so the panel has to keep more digits than
    // the six in the addresses.
    EXPECT_NEAR(viewer_->InfoPanel()->GpsLatitude(), lat, 1e-7);
    EXPECT_NEAR(viewer_->InfoPanel()->GpsLongitude(), lon, 1e-7);

    // A picture without a position: the keys do nothing.
    viewer_->ShowNextImage(false);
    // The keys must not be pressed before the next picture is in place, or they could still act on
    // the photo's position.
    ASSERT_TRUE(Settle());
    Key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    Key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(recorder_.Opened.size(), 2);
}

// The bar over the GPS row of Image Properties: its buttons open what their keys open.
TEST_F(Gps, TheBarsButtonsOpenTheMapAndTheGlobe) {
    ORBIPIX_REQUIRE_CORPUS();
    ASSERT_TRUE(QFile::copy(test::CorpusDir() + QStringLiteral("/jpeg-exif/exiftool/GPS.jpg"),
                            Pic("a photo.jpg")));
    Start(Pic("a photo.jpg"));
    viewer_->ToggleImageProperties();
    ASSERT_NE(viewer_->PropertiesWindow(), nullptr);
    TInfoPanel* panel = viewer_->InfoPanel();
    // The position is read from the panel only once the bar is visible, since showing the
    // properties does not mean that the row is already there.
    ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->GEPanel()->isVisible(); }, 10000));
    const double lat = panel->GpsLatitude();
    const double lon = panel->GpsLongitude();
    const QString at = FormatCoordinate(lat, 6) + QLatin1Char(',') + FormatCoordinate(lon, 6);
    auto* maps = panel->GEPanel()->findChild<QToolButton*>(QStringLiteral("BntGM"));
    auto* globe = panel->GEPanel()->findChild<QToolButton*>(QStringLiteral("BntGE"));
    ASSERT_NE(maps, nullptr);
    ASSERT_NE(globe, nullptr);
    ASSERT_TRUE(maps->isVisible());
    QTest::mouseClick(maps, Qt::LeftButton);
    // The map has to be opened within the click itself, so there is no wait here; the globe below
    // gets one because it asks for a placemark program first.
    ASSERT_EQ(recorder_.Opened.size(), 1);
    EXPECT_EQ(recorder_.Opened[0].toString(),
              QStringLiteral("https://maps.google.com/maps?z=15&t=h&q=") + at);
    QTest::mouseClick(globe, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return recorder_.Opened.size() >= 2; }, 20000));
    EXPECT_EQ(recorder_.Opened[1].toString(),
              QStringLiteral("https://earth.google.com/web/@") + at + QStringLiteral(",15000d"));
}

TEST(Placemark, IsValidKmlWithTheCoordinatesWhateverTheName) {
    struct Case {
        const char* path;
        double lat, lon;
    };
    const Case cases[] = {
        {"/pics/holiday.jpg", -33.8568, 151.2153},
        // Markup in a name stays text: it ends no section and opens no element.
        {"/pics/a]]>b<c>&'d\".jpg", 54.9896666666667, -1.91416666666667},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromUtf8(c.path);
        const QString file = WritePlacemarkFile(path, c.lat, c.lon);
        ASSERT_FALSE(file.isEmpty());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        // Removed before the checks on its content, so that a failing assertion leaves no file
        // behind. The bytes are already in memory.
        QFile::remove(file);
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("QNLU_")));
        // FF FE is the byte order mark of little-endian UTF-16. The conversion below skips these
        // two bytes and halves the rest, as each code unit takes two.
        ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
        const QString text = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        // The last line ends with a line break as well, so 18 breaks mean 18 lines.
        EXPECT_EQ(text.count(QStringLiteral("\r\n")), 18);
        EXPECT_TRUE(text.endsWith(QStringLiteral("</kml>\r\n")));

        QXmlStreamReader xml(text);
        QStringList elements;
        QString name, description, coordinates, longitude, latitude;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString element = xml.name().toString();
            elements << element;
            if (element == QLatin1String("Placemark") || element == QLatin1String("LookAt") ||
                element == QLatin1String("Point") || element == QLatin1String("kml"))
                continue;
            // readElementText reads up to the end tag and raises an error on a child element. The
            // containers are skipped above for that reason, and a name whose markup became an
            // element would fail at hasError.
            const QString value = xml.readElementText();
            if (element == QLatin1String("name"))
                name = value;
            else if (element == QLatin1String("description"))
                description = value;
            else if (element == QLatin1String("coordinates"))
                coordinates = value;
            else if (element == QLatin1String("longitude"))
                longitude = value;
            else if (element == QLatin1String("latitude"))
                latitude = value;
        }
        ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_EQ(elements.join(QLatin1Char(' ')),
                  QStringLiteral("kml Placemark name description LookAt longitude latitude heading "
                                 "range tilt Point coordinates"));
        // Seven decimals, rounded: 54.9896666666667 becomes 54.9896667 and -1.91416666666667
        // becomes -1.9141667. The coordinates element joins them as -1.9141667,54.9896667,0.
        const QString lat = QString::number(c.lat, 'f', 7);
        const QString lon = QString::number(c.lon, 'f', 7);
        EXPECT_EQ(coordinates, lon + QLatin1Char(',') + lat + QStringLiteral(",0"));
        EXPECT_EQ(longitude, lon);
        EXPECT_EQ(latitude, lat);
        // Compared after parsing, so whatever escaping the file uses has to give back the exact
        // name, including ]]> and the quote.
        EXPECT_EQ(name, QFileInfo(path).fileName());
        // The description's HTML shows the whole path as text.
        EXPECT_TRUE(description.contains(QStringLiteral("<code>") + path.toHtmlEscaped() +
                                         QStringLiteral("</code><hr/>")));
    }
}

} // namespace
} // namespace orbipix

#include "gps_test.moc"
