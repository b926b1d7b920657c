// Writing a new resolution into the shown file: JPEG with EXIF and with a JFIF header in place,
// BMP written again, a two-page TIFF refused with the message; the file's time moves forward.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "support/testsupport.h"
#include "viewer/filewrites.h"
#include "viewer/imageviewer.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

int32_t StoredDpiX(const QString& file) {
    TIEBitmap picture;
    auto io = TImagoIO::CreateForBitmap(&picture);
    io->LoadFromFileAuto(file);
    return io->IOParams().DpiX;
}

QString ExifToolResolution(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("exiftool"),
            {QStringLiteral("-s3"), QStringLiteral("-IFD0:XResolution"), file});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class FileDpi : public test::ViewerFrameTest {};

TEST_F(FileDpi, WritesTheResolutionIntoTheFileOrSaysWhyNot) {
    ORBIPIX_REQUIRE_CORPUS();
    ASSERT_TRUE(QFile::copy(test::CorpusDir() + QStringLiteral("/jpeg-exif/exiftool/Canon.jpg"),
                            Pic("a_exif.jpg")));
    ASSERT_TRUE(test::BlockPicture(60, 40).save(Pic("b_jfif.jpg"), "JPEG"));
    ASSERT_TRUE(test::BlockPicture(60, 40).save(Pic("c.bmp"), "BMP"));
    ASSERT_TRUE(test::WriteMultiPageTiff(Pic("d_pages.tif"), 30, 20, {Qt::red, Qt::blue}));
    Start(Pic("a_exif.jpg"));

    struct TCase {
        const char* name;
        int dpi;
        bool written;
        bool exif = false;
    } cases[] = {{"a_exif.jpg", 200, true, true},
                 {"b_jfif.jpg", 150, true},
                 {"c.bmp", 150, true},
                 {"d_pages.tif", 150, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Pic(c.name);
        const QDateTime before = QFileInfo(file).lastModified();
        const QByteArray bytesBefore = [&] {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        QStringList told;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                for (QLabel* l : box->findChildren<QLabel*>())
                    if (!l->text().isEmpty())
                        told << l->text();
                box->close();
            }
        });
        answerer.start(10);
        viewer_->WriteFileDpi(file, c.dpi, c.dpi);
        viewer_->FileWrites().WaitForAll();
        // The write's answer comes back as a posted call; a message it opens is answered above.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        answerer.stop();

        const QDateTime after = QFileInfo(file).lastModified();
        if (!c.written) {
            EXPECT_TRUE(told.contains(QStringLiteral("Cannot set new DPI for this file: ") + file))
                << told.join(u'|').toStdString();
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), bytesBefore);
            continue;
        }
        EXPECT_TRUE(told.isEmpty()) << told.join(u'|').toStdString();
        // The EXIF resolution is checked by exiftool below (the reader takes the JFIF one).
        if (!c.exif) {
            EXPECT_EQ(StoredDpiX(file), c.dpi);
        }
        EXPECT_GE(before.msecsTo(after), 2000) << "the time moves about 2.6 s forward";
        EXPECT_LE(before.msecsTo(after), 3500);
    }
    // Another reader sees the value rewritten in the EXIF block.
    EXPECT_EQ(ExifToolResolution(Pic("a_exif.jpg")), QStringLiteral("200"));
}

} // namespace
} // namespace orbipix
