/*
 * Tests the tool's PAM layer, from single pixels up to files. RowToRGBA is checked for each listed
 * pixel format, then EncodePam and DecodePam are run against each other and against handwritten
 * headers, and WritePam and ReadPam against full disks and paths that are not regular files.
 * Refused input must return false and also fill the error text. The last test repeats its check
 * through the convert command.
 */
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "pam.h"
#include "support/filesizelimit.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

// RowToRGBA converts a whole row, so the buffer spans the full width even though four bytes are
// returned.
std::vector<uint8_t> FirstPixelRGBA(TIEBitmap& image) {
    std::vector<uint8_t> rgba(size_t(image.Width()) * 4);
    RowToRGBA(image, 0, rgba.data());
    return std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4);
}

template <class T>
void SetFirstPixel(TIEBitmap& image, const T& value) {
    std::memcpy(image.Scanline(0), &value, sizeof(T));
}

TEST(PamWriter, ConvertsEveryFormatByTheToolsRules) {
    struct Case {
        // The pixel field holds raw bytes as they lie in the scanline; rgba is the expected result
        // in red, green, blue, alpha order.
        const char* name;
        TIEPixelFormat format;
        std::vector<uint8_t> pixel;
        std::vector<uint8_t> rgba;
    };
    // Copies a value's bytes in the machine's own order, as 16-bit and float samples lie in a
    // scanline.
    auto bytes = [](auto v) {
        std::vector<uint8_t> out(sizeof v);
        std::memcpy(out.data(), &v, sizeof v);
        return out;
    };
    // A 16-bit sample is divided by 257 and rounded: 32896 gives 128, 128 gives 0.498 and so 0,
    // 129 gives 0.502 and so 1. The float 0.5 * 255 = 127.5 goes to the even 128. In CMYK each
    // colour is scaled by the fourth sample: 255 * 128 / 255 = 128 and 128 * 128 / 255 = 64.25, so
    // 64. The 24-bit format and the palette store blue first, which reverses their expected
    // triples.
    const Case cases[] = {
        {"1 bit white", ie1g, {0x80}, {255, 255, 255, 255}},
        {"1 bit black", ie1g, {0x00}, {0, 0, 0, 255}},
        {"palette", ie8p, {7}, {30, 20, 10, 255}},
        {"grey", ie8g, {99}, {99, 99, 99, 255}},
        {"grey 16 rounds", ie16g, bytes(uint16_t(32896)), {128, 128, 128, 255}},
        {"grey 16 just below half a step", ie16g, bytes(uint16_t(128)), {0, 0, 0, 255}},
        {"grey 16 half a step", ie16g, bytes(uint16_t(129)), {1, 1, 1, 255}},
        {"colour", ie24RGB, {1, 2, 3}, {3, 2, 1, 255}},
        {"float rounds half to even", ie32f, bytes(0.5f), {128, 128, 128, 255}},
        {"float clamps", ie32f, bytes(-0.3f), {0, 0, 0, 255}},
        {"float clamps high", ie32f, bytes(7.0f), {255, 255, 255, 255}},
        {"cmyk", ieCMYK, {255, 128, 0, 128}, {128, 64, 0, 255}},
        {"rgb48", ieRGB48, bytes(TRGB48{65535, 32896, 0}), {255, 128, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap image(2, 1, c.format);
        std::memcpy(image.Scanline(0), c.pixel.data(), c.pixel.size());
        if (c.format == ie8p)
            image.SetPaletteColor(7, TRGB{10, 20, 30});
        EXPECT_EQ(FirstPixelRGBA(image), c.rgba);
    }
    // Without an alpha channel the cases above yield 255; here the stored value must come through
    // unchanged.
    TIEBitmap withAlpha(1, 1, ie8g);
    withAlpha.SetAlpha(0, 0, 17);
    EXPECT_EQ(FirstPixelRGBA(withAlpha)[3], 17);
}

TEST(PamFiles, RoundTripKeepsPixelsAndAlpha) {
    TIEBitmap image(5, 3, ie24RGB);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            *image.GetPixel24Address(x, y) = TRGB{uint8_t(x), uint8_t(y), uint8_t(x * y + 100)};
    // The last pixel is made transparent, so an alpha row or column that is out of step shows up;
    // its left neighbour must stay at 255.
    image.SetAlpha(4, 2, 0);
    const QByteArray pam = EncodePam(image);
    EXPECT_TRUE(pam.startsWith("P7\nWIDTH 5\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\n"
                               "TUPLTYPE RGB_ALPHA\nENDHDR\n"));
    TIEBitmap read;
    QString error;
    ASSERT_TRUE(DecodePam(pam, read, error)) << error.toStdString();
    EXPECT_EQ(read.PixelFormat(), ie24RGB);
    ASSERT_TRUE(read.HasAlphaChannel());
    EXPECT_EQ(read.GetAlpha(4, 2), 0);
    EXPECT_EQ(read.GetAlpha(3, 2), 255);
    // Encoding the decoded picture again must give the same bytes, which covers the pixels not
    // checked one by one.
    EXPECT_EQ(EncodePam(read), pam);

    image.RemoveAlphaChannel();
    TIEBitmap opaque;
    ASSERT_TRUE(DecodePam(EncodePam(image), opaque, error));
    EXPECT_FALSE(opaque.HasAlphaChannel()) << "all samples 255: no alpha channel";
}

// A PAM written over an existing file on a disk that fills up: an error, and the old file whole.
TEST(PamFiles, AWriteOnAFullDiskKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.pam"));
    const QByteArray old(5000, 'o');
    // 40 * 40 * 4 = 6,400 bytes exceed the 4,096 of the second round, so that write starts and
    // then fails part way.
    TIEBitmap image(40, 40, ie24RGB); // 6,400 bytes of samples
    for (const rlim_t room : {rlim_t{0}, rlim_t{4096}}) {
        SCOPED_TRACE(room);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
        f.close();
        QString error;
        bool written = true;
        {
            // The limit object lives only in this block. The next round writes 5,000 bytes of old
            // content again, which a limit still in force would cut short.
            const test::TFileSizeLimit full(room);
            written = WritePam(path, image, error);
        }
        EXPECT_FALSE(written);
        EXPECT_FALSE(error.isEmpty());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), old);
        // A failed write must leave no temporary file beside the old one, hidden or not.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(PamFiles, ReadsOtherTupleTypesAndDepths) {
    TIEBitmap image;
    QString error;
    // Two pixels of two 16-bit samples, high byte first, make 8 bytes. The first is 0x8080 =
    // 32896, grey 128, with full alpha; the second is 0x00FF = 255, which rounds to 1, with alpha
    // 0.
    static const char kGreyAlpha16[] = "P7\n# comment\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\n"
                                       "TUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"
                                       "\x80\x80\xff\xff\x00\xff\x00\x00";
    // The explicit length keeps the zero bytes among the samples, where a plain C string would
    // end, and leaves out the literal's terminator.
    ASSERT_TRUE(DecodePam(QByteArray(kGreyAlpha16, sizeof kGreyAlpha16 - 1), image, error))
        << error.toStdString();
    EXPECT_EQ(image.GetPixelRGB(0, 0), (TRGB{128, 128, 128}));
    EXPECT_EQ(image.GetPixelRGB(1, 0), (TRGB{1, 1, 1})); // 255 of 65535, rounded
    EXPECT_EQ(image.GetAlpha(1, 0), 0);
}

TEST(PamFiles, RejectsBrokenHeadersAndTruncatedPixels) {
    // Each text breaks one rule: magic, missing ENDHDR, zero or negative width, too few samples (4
    // bytes where 2 * 2 * 4 = 16 are due), a size whose byte count overflows 64 bits, zero MAXVAL,
    // a depth of 5, BLACKANDWHITE with MAXVAL 255, and a width that is no number.
    const char* const broken[] = {
        "P6\n1 1\n255\n\0\0\0",
        "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n",
        "P7\nWIDTH 0\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
        "P7\nWIDTH -3\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n1234",
        "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n1234",
        "P7\nWIDTH 2147483647\nHEIGHT 2147483647\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\n"
        "ENDHDR\n1234",
        "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 0\nTUPLTYPE RGB_ALPHA\nENDHDR\n1234",
        "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n12345",
        "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n1",
        "P7\nWIDTH x\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n1234",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        TIEBitmap image;
        QString error;
        EXPECT_FALSE(DecodePam(QByteArray(text), image, error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// Only regular files are read: a link to an endless device or a pipe nobody writes to fails at
// once, through the reader and through the commands that read PAM.
TEST(PamFiles, RefusesWhatIsNotARegularFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zero = dir.filePath(QStringLiteral("zero.pam"));
    // The link is refused for what it leads to: reading /dev/zero never reaches an end.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(zero).constData()), 0);
    const QString fifo = dir.filePath(QStringLiteral("fifo.pam"));
    // An ordinary blocking open of a pipe for reading waits until a writer appears, so a reader
    // that opened it that way would hang this test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.pam"));
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const QString& path : {zero, fifo, folder}) {
        TIEBitmap image;
        QString error;
        EXPECT_FALSE(ReadPam(path, image, error)) << path.toStdString();
        // The message must name the path, so that a user can tell which file was refused.
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        const ToolRun run =
            RunWith({QStringLiteral("convert"), path, dir.filePath(QStringLiteral("out.pam")),
                     QStringLiteral("ie8g")});
        // Code 1 and not 2: the command line is well formed, and only the input file is at fault.
        EXPECT_EQ(run.code, 1) << path.toStdString();
    }
}

} // namespace
} // namespace orbipix::tool
