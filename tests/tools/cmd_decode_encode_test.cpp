/*
 * Takes a bitmap through a round trip: it is written as PAM, encoded to a file type, decoded back
 * to PAM and compared byte for byte with the start. Further tests check the exit codes of failed
 * and misused commands, and a decode whose input comes from a local HTTP server. All files live in
 * a temporary folder that goes with the test.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "pam.h"
#include "support/loopbackhttp.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

ToolRun Tool(const QStringList& arguments) {
    return RunWith(arguments);
}

// Gives an empty array when the file cannot be opened, which is why callers check that the file
// was written before they compare contents.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(EncodeAndDecodeCommands, EncodedFilesDecodeToThePamWritten) {
    QTemporaryDir dir;
    TIEBitmap image;
    image.Allocate(19, 7, ie24RGB);
    // Only black and white, so that the one-bit types lose nothing: in row 0 the pixels 0, 3 and 6
    // are white and those between are black. A width of 19 fills neither whole bytes at one bit
    // per pixel nor a multiple of four bytes at 24 bits, so row padding is exercised too.
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 19; ++x)
            image.Row<TRGB>(y)[x] = (x + y) % 3 ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
    const QString in = dir.filePath(QStringLiteral("in.pam"));
    QString error;
    ASSERT_TRUE(WritePam(in, image, error));
    const QByteArray pam = ReadAll(in);

    // The settings are passed on as NAME=VALUE arguments after the output path. The decoded text
    // is only the start of the line, as the image count follows it.
    struct {
        const char* out;
        QStringList settings;
        const char* printed; // FILETYPE, then WIDTH HEIGHT FORMAT FILETYPE of the decode
        const char* decoded;
    } cases[] = {
        {"a.bmp", {}, "5\n", "19 7 ie24RGB 5"},
        {"b.bmp",
         {QStringLiteral("BITSPERSAMPLE=8"), QStringLiteral("SAMPLESPERPIXEL=1"),
          QStringLiteral("BMP_COMPRESSION=1")},
         "5\n",
         "19 7 ie24RGB 5"},
        {"c.bmp", {QStringLiteral("BITSPERSAMPLE=1")}, "5\n", "19 7 ie1g 5"},
        {"d.ico", {}, "6\n", "64 64 ie24RGB 6"},
        {"e.pbm",
         {QStringLiteral("BITSPERSAMPLE=1"), QStringLiteral("SAMPLESPERPIXEL=1")},
         "12\n",
         "19 7 ie1g 12"},
        {"f.wbmp", {}, "16\n", "19 7 ie1g 16"},
        {"g.tif", {QStringLiteral("TIFF_COMPRESSION=5")}, "1\n", "19 7 ie24RGB 1"},
        {"h.tiff", {QStringLiteral("TIFF_COMPRESSION=4")}, "1\n", "19 7 ie1g 1"},
        {"i.fax",
         {QStringLiteral("TIFF_COMPRESSION=8"), QStringLiteral("BITSPERSAMPLE=8"),
          QStringLiteral("SAMPLESPERPIXEL=1")},
         "1\n",
         "19 7 ie24RGB 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const QString out = dir.filePath(QLatin1String(c.out));
        const ToolRun encoded = Tool(QStringList{QStringLiteral("encode"), in, out} + c.settings);
        ASSERT_EQ(encoded.code, 0) << encoded.err.toStdString();
        EXPECT_EQ(encoded.out, QLatin1String(c.printed));
        // Written again for every case, so the exit code must be checked before its bytes are
        // compared.
        const QString back = dir.filePath(QStringLiteral("back.pam"));
        const ToolRun decoded = Tool({QStringLiteral("decode"), out, back});
        ASSERT_EQ(decoded.code, 0) << decoded.err.toStdString();
        EXPECT_TRUE(decoded.out.startsWith(QLatin1String(c.decoded))) << decoded.out.toStdString();
        // The icon is resampled to its 64 x 64 size; every other file holds the pixels as given.
        if (QByteArray(c.out) != "d.ico") {
            // The comparison takes in the PAM header, so a picture decoded as ie1g must give the
            // same file as the ie24RGB one it came from.
            EXPECT_EQ(ReadAll(back), pam);
        }
    }
}

TEST(EncodeAndDecodeCommands, FailuresAndUsage) {
    QTemporaryDir dir;
    TIEBitmap image;
    image.Allocate(2, 2, ie24RGB);
    const QString in = dir.filePath(QStringLiteral("in.pam"));
    QString error;
    ASSERT_TRUE(WritePam(in, image, error));

    // The arguments are well formed here and for the unknown extension below, so both give 1, not
    // the 2 of a usage error.
    const ToolRun unwritable =
        Tool({QStringLiteral("encode"), in, dir.filePath(QStringLiteral("a.wmf"))});
    EXPECT_EQ(unwritable.code, 1);
    EXPECT_TRUE(unwritable.err.contains(QStringLiteral("not supported")));
    EXPECT_EQ(Tool({QStringLiteral("encode"), in, dir.filePath(QStringLiteral("a.xyz"))}).code, 1);
    // An extra argument that is not of the form NAME=VALUE is a usage error.
    EXPECT_EQ(Tool({QStringLiteral("encode"), in, dir.filePath(QStringLiteral("a.bmp")),
                    QStringLiteral("x")})
                  .code,
              2);
    EXPECT_EQ(Tool({QStringLiteral("encode"), in}).code, 2);

    // The input is a sound PAM file, but decode does not read PAM as a picture type, so it must
    // fail and say something.
    const ToolRun notAnImage =
        Tool({QStringLiteral("decode"), in, dir.filePath(QStringLiteral("o.pam"))});
    EXPECT_EQ(notAnImage.code, 1);
    EXPECT_FALSE(notAnImage.err.isEmpty());
    EXPECT_EQ(Tool({QStringLiteral("decode"), dir.filePath(QStringLiteral("none.bmp")),
                    dir.filePath(QStringLiteral("o.pam"))})
                  .code,
              1);
    EXPECT_EQ(Tool({QStringLiteral("decode"), in}).code, 2);
}

// The IO component loads "http://" addresses, and so does the command that stands for it.
TEST(EncodeAndDecodeCommands, DecodesAnHttpAddress) {
    QTemporaryDir dir;
    TIEBitmap image;
    image.Allocate(5, 3, ie24RGB);
    // The largest values are 4 x 40 and 2 x 80, both 160, so nothing wraps in a byte and all 15
    // pixels differ.
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x)
            image.Row<TRGB>(y)[x] = TRGB{uint8_t(x * 40), uint8_t(y * 80), 30};
    }
    const QString pam = dir.filePath(QStringLiteral("in.pam"));
    const QString bmp = dir.filePath(QStringLiteral("in.bmp"));
    QString error;
    ASSERT_TRUE(WritePam(pam, image, error));
    ASSERT_EQ(Tool({QStringLiteral("encode"), pam, bmp}).code, 0);

    test::LoopbackHttpServer server;
    // Serves the bytes of the encoded BMP, so the decode can be held against the PAM it was made
    // from.
    server.Serve("/pics/in.bmp", {test::LoopbackHttpServer::Fixed, 200, ReadAll(bmp), true});
    const QString out = dir.filePath(QStringLiteral("out.pam"));
    const ToolRun got =
        Tool({QStringLiteral("decode"), QString::fromLatin1(server.Url("/pics/in.bmp")), out});
    ASSERT_EQ(got.code, 0) << got.err.toStdString();
    // 5 by 3 pixels, then file type 5, the same number the encode test expects for .bmp files, and
    // an image count of 0.
    EXPECT_EQ(got.out, QStringLiteral("5 3 ie24RGB 5 0\n"));
    EXPECT_EQ(ReadAll(out), ReadAll(pam));

    // Nothing is served under this path. The output file still exists from the decode above, so
    // only the exit code and the message are checked.
    const ToolRun missing =
        Tool({QStringLiteral("decode"), QString::fromLatin1(server.Url("/none.bmp")), out});
    EXPECT_EQ(missing.code, 1);
    EXPECT_FALSE(missing.err.isEmpty());
}

} // namespace
} // namespace orbipix::tool
