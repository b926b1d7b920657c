/*
 * Loads plug-in libraries into the running program and checks how their formats are registered,
 * refused, read, written and used by the decode tool. The tests build a file's bytes with
 * TestFile, put them in a temporary folder with Write and pass the path to TImagoIO or the tool.
 * The loaded plug-ins and the table of file formats outlive a single test, so the fixture unloads
 * them after each one; otherwise the codes counted up from ioPlugins would shift. A test that
 * reads or writes a picture has to load the library first.
 */
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/exif/exifblock.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/plugins/ieplugins.h"
#include "toolframe.h"

namespace orbipix {
namespace {

// A bare name is looked up in the plug-in folder; the full path inside that folder is accepted
// too, but a "./" or "../plugins/" prefix is refused.
const QString kGood = QStringLiteral("liborbipix-testformat.so");

// A file of the test format: "OTP1", width, height, pixel format, packed rows.
QByteArray TestFile(int32_t width, int32_t height, int32_t format, const QByteArray& rows) {
    // The header is 16 bytes: four of magic and three 4-byte numbers. The rows follow without
    // padding, so a 3 x 2 RGB picture has 16 + 18 = 34 bytes.
    QByteArray b("OTP1");
    for (int32_t v : {width, height, format})
        b.append(reinterpret_cast<const char*>(&v), 4);
    return b + rows;
}

// Returns void because ASSERT_TRUE needs that; a failed open ends only this helper, not the
// calling test. The file is closed on return, so the bytes are there for the load that follows.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class Plugins : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early, so the next test starts with no plug-in
    // rows.
    void TearDown() override { UnloadIEXPlugins(); }
    QTemporaryDir dir_;
};

TEST_F(Plugins, EachFormatOfALibraryBecomesARowWithItsOwnCode) {
    QString problem;
    const int rowsBefore = int(FileFormatEntries().size());
    // The result is the code of the library's last format: two formats take ioPlugins and
    // ioPlugins + 1.
    EXPECT_EQ(LoadIEXPlugin(kGood, &problem), ioPlugins + 1) << problem.toStdString();
    EXPECT_EQ(IEXPluginCount(), 2);
    const auto picture = FindFileFormatEntry(ioPlugins);
    const auto grey = FindFileFormatEntry(ioPlugins + 1);
    ASSERT_TRUE(picture && grey);
    EXPECT_EQ(picture->FullName, QStringLiteral("Test picture"));
    // The plug-in reports "otp"; the lookup takes a leading dot and capitals as well.
    EXPECT_EQ(FindFileFormatByExt(QStringLiteral(".OTP"))->FileType, ioPlugins);
    EXPECT_TRUE(picture->CanRead() && picture->CanWrite());
    EXPECT_TRUE(grey->CanRead());
    EXPECT_FALSE(grey->CanWrite()); // no write flag: the save dialog does not offer it
    EXPECT_FALSE(picture->InternalFormat);
    // A second library continues the codes; unloading removes every row.
    EXPECT_EQ(LoadIEXPlugin(PluginFolder() + QLatin1Char('/') + kGood), ioPlugins + 3);
    // Four rows are registered by now, two for each load, and one call has to remove them all.
    UnloadIEXPlugins();
    EXPECT_EQ(IEXPluginCount(), 0);
    EXPECT_FALSE(FindFileFormatEntry(ioPlugins));
    EXPECT_EQ(int(FileFormatEntries().size()), rowsBefore);
}

TEST_F(Plugins, LibrariesOutsideTheFolderOrUnfitAreRefused) {
    const QString outside = dir_.filePath(kGood);
    ASSERT_TRUE(QFile::copy(PluginFolder() + QLatin1Char('/') + kGood, outside));
    // The link lies in the folder but leads out of it, so checking only where the name lies would
    // let it through.
    const QString link = PluginFolder() + QStringLiteral("/outside.link");
    // A link left by a run that was cut short would make QFile::link fail.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(outside, link));
    struct Case {
        QString name;
        const char* problem;
    };
    const Case cases[] = {
        {outside, "is not in the plug-in folder"},
        {QStringLiteral("../plugins/") + kGood, "is not in the plug-in folder"},
        {QStringLiteral("./") + kGood, "is not in the plug-in folder"},
        {QStringLiteral("outside.link"), "is not in the plug-in folder"},
        {QStringLiteral("missing.so"), "is not in the plug-in folder"},
        {QStringLiteral("liborbipix-testformat-nocall.so"), "lacks IEX_AddParameter"},
        {QStringLiteral("liborbipix-testformat-v2.so"), "is made for interface version 2, not 1"},
    };
    for (const Case& c : cases) {
        QString problem;
        // 0 means refused; it can't be mistaken for a format code, since those start at ioPlugins.
        EXPECT_EQ(LoadIEXPlugin(c.name, &problem), 0) << c.name.toStdString();
        EXPECT_TRUE(problem.contains(QString::fromLatin1(c.problem)))
            << c.name.toStdString() << ": " << problem.toStdString();
    }
    // The plug-in folder stays after the test while the link's target goes with dir_, so the link
    // is removed by hand.
    QFile::remove(link);
    EXPECT_EQ(IEXPluginCount(), 0);
}

TEST_F(Plugins, PicturesGoThroughThePluginBothWays) {
    ASSERT_NE(LoadIEXPlugin(kGood), 0);
    // 3 x 2, RGB in the file: red, green, blue / white, black, grey.
    const QByteArray rgb = QByteArray::fromHex("ff000000ff000000ffffffff000000808080");
    const QString path = dir_.filePath(QStringLiteral("a.otp"));
    Write(path, TestFile(3, 2, ie24RGB, rgb));
    TImagoIO io;
    io.LoadFromFile(path);
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    TIEBitmap& image = *io.TargetBitmap();
    ASSERT_EQ(image.Width(), 3);
    ASSERT_EQ(image.Height(), 2);
    ASSERT_EQ(image.PixelFormat(), ie24RGB);
    const uint8_t* top = image.Scanline(0);
    // Nine bytes are the top row's three pixels. The file's ff0000 for red has become 0000ff, so
    // the load swapped the first and third byte of each pixel.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(top), 9).toHex(),
              "0000ff00ff00ff0000"); // blue, green, red in memory
    EXPECT_EQ(io.IOParams().FileType, ioPlugins);
    EXPECT_EQ(io.IOParams().BitsPerSample, 8);
    EXPECT_EQ(io.IOParams().SamplesPerPixel, 3);
    // The plug-in asked for the file's name and set a parameter by name.
    EXPECT_EQ(io.IOParams().TIFF_DocumentName, path.toLatin1());

    const QString copy = dir_.filePath(QStringLiteral("b.otp"));
    io.SaveToFile(copy);
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing the whole file checks the header too, and that saving swaps the colours back to
    // the file's order.
    EXPECT_EQ(f.readAll().toHex(), TestFile(3, 2, ie24RGB, rgb).toHex());
}

TEST_F(Plugins, OtherPixelFormatsAndBadFilesAreHandled) {
    ASSERT_NE(LoadIEXPlugin(kGood), 0);
    const QString grey = dir_.filePath(QStringLiteral("g.otg"));
    // Two grey pixels, 0x10 and 0xF0, one byte each.
    Write(grey, TestFile(2, 1, ie8g, QByteArray::fromHex("10f0")));
    TImagoIO io;
    io.LoadFromFile(grey);
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    EXPECT_EQ(io.TargetBitmap()->PixelFormat(), ie24RGB); // converted, as the viewer shows it
    // After the conversion a pixel takes three bytes, so index 3 is the first byte of the second
    // pixel.
    EXPECT_EQ(io.TargetBitmap()->Scanline(0)[3], 0xF0);
    // Describes the file, which has one grey channel, not the converted bitmap with its three.
    EXPECT_EQ(io.IOParams().SamplesPerPixel, 1);

    // The plug-in's parameter buffer has a fixed size: a longer file name reaches it cut.
    const QString deep = dir_.filePath(QString(120, QLatin1Char('d')) + QLatin1Char('/') +
                                       QString(120, QLatin1Char('e')));
    // Two folders are used because common file systems limit one name to 255 bytes. With the
    // slashes and "/g.otg" they add 1 + 120 + 1 + 120 + 6 = 248 characters to the temporary
    // folder's own path, which takes the name past 255.
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString longName = deep + QStringLiteral("/g.otg");
    ASSERT_TRUE(QFile::copy(grey, longName));
    TImagoIO longIo;
    longIo.LoadFromFile(longName);
    ASSERT_FALSE(longIo.AbortFlag());
    EXPECT_EQ(longIo.IOParams().TIFF_DocumentName, longName.toLatin1().left(255));

    // Refused by the plug-in (wrong magic, short rows, RGB in the grey format): a failed load
    // with a 1 x 1 picture.
    const std::pair<const char*, QByteArray> bad[] = {
        {"x.otp", QByteArray("JUNKJUNKJUNKJUNK")},
        {"y.otp", TestFile(4, 4, ie24RGB, QByteArray(5, 'x'))},
        {"z.otg", TestFile(1, 1, ie24RGB, QByteArray(3, 'x'))},
    };
    // Each file fails at another check: the first has a full 16 bytes but the wrong magic, the
    // second holds 5 of the 48 bytes its rows need, the third has a format the grey reader doesn't
    // take.
    for (const auto& [name, bytes] : bad) {
        const QString path = dir_.filePath(QString::fromLatin1(name));
        Write(path, bytes);
        TImagoIO failing;
        failing.LoadFromFile(path);
        EXPECT_TRUE(failing.AbortFlag()) << name;
        EXPECT_EQ(failing.TargetBitmap()->Width(), 1) << name;
    }
}

// The grey format leaves the EXIF behind its rows to the program: its resolution is read, and
// its thumbnail is what a thumbnail read gives; a file without one gives the whole picture.
TEST_F(Plugins, ExifLeftToTheProgramGivesResolutionAndThumbnail) {
    ASSERT_NE(LoadIEXPlugin(kGood), 0);
    TIOParamsVals exif;
    exif.EXIF_HasEXIFData = true;
    // The two resolutions differ so that a mix-up of X and Y would show; unit 2 is the inch.
    exif.EXIF_XResolution = 300;
    exif.EXIF_YResolution = 150;
    exif.EXIF_ResolutionUnit = 2;
    // Eight pixels wide against the picture's four, so the width alone tells which of them a read
    // returned.
    exif.EXIF_Bitmap = std::make_shared<TIEBitmap>(8, 6, ie24RGB);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x)
            exif.EXIF_Bitmap->Row<TRGB>(y)[x] = TRGB{uint8_t(x * 30), uint8_t(y * 40), 200};
    const QByteArray app1 = IESaveExifToAPP1(exif, true);
    // Makes sure that mid(6) below cuts off exactly this prefix and leaves the EXIF data itself.
    ASSERT_TRUE(app1.startsWith(QByteArray("Exif\0\0", 6)));
    // 4 x 3 grey pixels fill exactly 12 bytes, so the EXIF begins right where the plug-in stops
    // reading.
    const QByteArray rows(12, char(0x80));
    const QString withExif = dir_.filePath(QStringLiteral("e.otg"));
    const QString plain = dir_.filePath(QStringLiteral("p.otg"));
    Write(withExif, TestFile(4, 3, ie8g, rows) + app1.mid(6));
    Write(plain, TestFile(4, 3, ie8g, rows));

    TImagoIO full;
    full.LoadFromFile(withExif);
    ASSERT_FALSE(full.AbortFlag()) << full.ErrorText().toStdString();
    EXPECT_EQ(full.TargetBitmap()->Width(), 4);
    EXPECT_EQ(full.IOParams().DpiX, 300);
    EXPECT_EQ(full.IOParams().DpiY, 150);

    const struct {
        const QString* path;
        int32_t width;
    } thumbnails[] = {{&withExif, 8}, {&plain, 4}};
    for (const auto& t : thumbnails) {
        SCOPED_TRACE(t.path->toStdString());
        TImagoIO io;
        // Has to be set before the load, which decides by it what to return.
        io.IOParams().SetGetThumbnail(true);
        io.LoadFromFile(*t.path);
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        EXPECT_EQ(io.TargetBitmap()->Width(), t.width);
    }
}

TEST_F(Plugins, TheToolDecodesThePluginFormat) {
    const QString path = dir_.filePath(QStringLiteral("t.otp"));
    Write(path, TestFile(1, 2, ie24RGB, QByteArray::fromHex("102030405060")));
    const QString pam = dir_.filePath(QStringLiteral("t.pam"));
    QString out, err;
    QTextStream o(&out), e(&err);
    // The tool runs inside this process, so it sees the library loaded above.
    ASSERT_EQ(tool::RunTool({QStringLiteral("decode"), path, pam}, o, e), 0) << err.toStdString();
    o.flush();
    EXPECT_EQ(out, QStringLiteral("1 2 ie24RGB %1 1\n").arg(ioPlugins));
    QFile f(pam);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each pixel comes out in the file's colour order with an opaque alpha byte added: 102030
    // becomes 102030ff.
    EXPECT_TRUE(f.readAll().endsWith(QByteArray::fromHex("102030ff405060ff")));
}

} // namespace
} // namespace orbipix
