#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include "imaging/codecs/bmp/bmpfilt.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

QString S(const char* text) {
    return QString::fromLatin1(text);
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values, size_t padTo = 0) {
    std::vector<uint8_t> b;
    for (int v : values)
        b.push_back(uint8_t(v));
    if (b.size() < padTo)
        b.resize(padTo, 0);
    return b;
}

std::vector<uint8_t> Text(const char* text, size_t padTo) {
    std::vector<uint8_t> b(text, text + std::strlen(text));
    b.resize(std::max(b.size(), padTo), 0);
    return b;
}

std::vector<uint8_t> Avi() {
    return Bytes({'R', 'I', 'F', 'F', 1, 0, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'});
}

// Detects the bytes behind a prefix, so that every probe must work from the position it is
// given, and checks the position comes back unchanged.
int32_t Detect(const std::vector<uint8_t>& bytes, const char* hint = "") {
    std::vector<uint8_t> shifted(3, 0xEE);
    shifted.insert(shifted.end(), bytes.begin(), bytes.end());
    TMemoryStream s(shifted);
    s.SetPosition(3);
    const int32_t code = DetectStreamFormat(s, S(hint));
    EXPECT_EQ(s.Position(), 3);
    return code;
}

int32_t DetectAtZero(const std::vector<uint8_t>& bytes, const char* hint = "") {
    TMemoryStream s(bytes);
    const int32_t code = DetectStreamFormat(s, S(hint));
    EXPECT_EQ(s.Position(), 0);
    return code;
}

TEST(DetectStreamFormat, Signatures) {
    EXPECT_EQ(DetectAtZero(Text("JFIF", 13)), ioJPEG);
    EXPECT_EQ(DetectAtZero(Text("JFIF", 12)), ioUnknown); // the header needs more than 12 bytes
    EXPECT_EQ(DetectAtZero(Text("GIF89a", 14)), ioGIF);
    EXPECT_EQ(DetectAtZero(Text("GIF89a", 13)), ioUnknown);
    EXPECT_EQ(DetectAtZero(Text("PCX2", 13)), ioPCX);
    EXPECT_EQ(DetectAtZero(Bytes({'P', 'C', 'X', 0, 0xFF, 0xD8, 0xFF})), ioPCX);
    EXPECT_EQ(DetectAtZero(Text("BM", 15)), ioBMP);
    EXPECT_EQ(DetectAtZero(Bytes({0x0A, 5}, 129)), ioPCX);
    EXPECT_EQ(DetectAtZero(Bytes({0x0A, 6}, 129)), ioUnknown);
    EXPECT_EQ(DetectAtZero(Text("TIFF", 13)), ioTIFF);
    EXPECT_EQ(DetectAtZero(Bytes({'I', 'I', 42, 0, 8, 0, 0, 0}, 20)), ioTIFF);
    EXPECT_EQ(DetectAtZero(Bytes({'M', 'M', 0, 42, 0, 0, 0, 8, 0xBA}, 20)), ioUnknown);
    EXPECT_EQ(DetectAtZero(Bytes({'M', 'M', 0, 42, 0, 0, 0, 8, 0x00}, 20)), ioTIFF);
    // A TIFF whose first directory carries the DNG version is a camera RAW file, not a TIFF.
    const auto dng = Bytes(
        {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0xC6, 1, 0, 4, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(DetectAtZero(dng), ioRAW);
    EXPECT_EQ(DetectAtZero(Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0})), ioPNG);
    EXPECT_EQ(DetectAtZero(Bytes({0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10})), ioJP2);
    EXPECT_EQ(DetectAtZero(Bytes({0xFF, 0x4F, 0xFF, 0x51, 0})), ioJ2K);
    EXPECT_EQ(DetectAtZero(Avi()), ioAVI);
    // A RIFF file of another form is not a video; the WebP form is the WebP row's.
    std::vector<uint8_t> webp = Avi();
    std::memcpy(&webp[8], "WEBP", 4);
    EXPECT_EQ(DetectAtZero(webp), ioWEBP);
    std::vector<uint8_t> wave = Avi();
    std::memcpy(&wave[8], "WAVE", 4);
    EXPECT_EQ(DetectAtZero(wave), ioUnknown);
    // The HEIF and AVIF rows tell their files by the brands of the first box.
    const auto ftyp = [](const char* brand) {
        std::vector<uint8_t> b = Bytes({0, 0, 0, 24, 'f', 't', 'y', 'p'});
        b.insert(b.end(), brand, brand + 4);
        for (const char* more : {"\0\0\0\0", "mif1", brand})
            b.insert(b.end(), more, more + 4);
        b.resize(40, 0);
        return b;
    };
    EXPECT_EQ(DetectAtZero(ftyp("heic")), ioHEIF);
    EXPECT_EQ(DetectAtZero(ftyp("avif")), ioAVIF);
    EXPECT_EQ(DetectAtZero(ftyp("qt  ")), ioUnknown);
}

TEST(DetectStreamFormat, ProbesWorkFromThePositionTheyAreGiven) {
    EXPECT_EQ(Detect(Text("GIF89a", 14)), ioGIF);
    EXPECT_EQ(Detect(Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0})), ioPNG);
    EXPECT_EQ(Detect(Bytes({0xFF, 0xD8, 0xFF, 0xE0}, 20)), ioJPEG);
    EXPECT_EQ(Detect(Avi()), ioAVI);
    // Each of these reads an offset or a byte beyond the first eight.
    EXPECT_EQ(Detect(Bytes({'M', 'M', 0, 42, 0, 0, 0, 8, 0x00}, 20)), ioTIFF);
    EXPECT_EQ(Detect(Bytes({'M', 'M', 0, 42, 0, 0, 0, 8, 0xBA}, 20)), ioUnknown);
    EXPECT_EQ(Detect(Bytes({'I', 'I', 42, 0, 8, 0, 0, 0}, 9)), ioTIFF);
    EXPECT_EQ(Detect(Bytes({'I', 'I', 42, 0, 10, 0, 0, 0}, 10)), ioUnknown);
    EXPECT_EQ(Detect(Bytes({0xB1, 0x68, 0xDE, 0x3A, 12, 0, 0, 0, 0, 0, 0, 0}, 13)), ioDCX);
    EXPECT_EQ(Detect(Bytes({0xB1, 0x68, 0xDE, 0x3A, 13, 0, 0, 0, 0, 0, 0, 0}, 13)), ioUnknown);
    EXPECT_EQ(Detect(Text("BM", 14)), ioUnknown); // the BMP header needs more than 14 bytes
}

TEST(DetectStreamFormat, BigEndianTiffAtAnyOffset) {
    // The same bytes behind prefixes of several lengths, among them one whose byte 8 from the
    // start of the stream is the 0xBA that rules a big-endian TIFF out.
    const auto tiff = Bytes({'M', 'M', 0, 42, 0, 0, 0, 8, 0x00}, 20);
    for (size_t prefix : {0, 1, 5, 9}) {
        std::vector<uint8_t> bytes(prefix, 0xBA);
        bytes.insert(bytes.end(), tiff.begin(), tiff.end());
        TMemoryStream s(bytes);
        s.SetPosition(int64_t(prefix));
        EXPECT_EQ(DetectStreamFormat(s, {}), ioTIFF) << "at offset " << prefix;
        EXPECT_EQ(s.Position(), int64_t(prefix));
    }
}

TEST(DetectStreamFormat, JpegStartWithinTheFirst150Bytes) {
    const auto behind = [](size_t junk) {
        std::vector<uint8_t> bytes(junk + 6, 0x20);
        const uint8_t start[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0};
        std::copy(std::begin(start), std::end(start), bytes.begin() + ptrdiff_t(junk));
        return bytes;
    };
    EXPECT_EQ(DetectAtZero(behind(149)), ioJPEG);
    EXPECT_EQ(DetectAtZero(behind(150)), ioUnknown);
}

TEST(DetectStreamFormat, WeakSignaturesNeedAFittingHint) {
    // An 18-byte targa header: true colour, 2 x 2 pixels, 24 bits.
    const std::vector<uint8_t> tga =
        Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0}, 30);
    EXPECT_EQ(DetectAtZero(tga), ioTGA);
    EXPECT_EQ(DetectAtZero(tga, ".TGA"), ioTGA);
    EXPECT_EQ(DetectAtZero(tga, ".PCX"), ioUnknown);
    // Portable maps: any name of the family lets the content be looked at; ".PPM" alone is
    // believed without it.
    const struct {
        const char* content;
        const char* hint;
        int32_t expected;
    } maps[] = {
        {"anything at all", ".PPM", ioPXM},     {"P6\n2 2\n255\n", ".PPM", ioPXM},
        {"P5\n2 2\n255\n", ".PGM", ioPXM},      {"P2\n2 2\n255\n", ".PGM", ioPXM},
        {"P4\n2 2\n", ".PBM", ioPXM},           {"P1\n2 2\n", ".PBM", ioPXM},
        {"P6\n2 2\n255\n", ".PGM", ioPXM},      {"P6\n2 2\n255\n", ".PNM", ioPXM},
        {"P6\n2 2\n255\n", ".PXM", ioPXM},      {"anything at all", ".PGM", ioUnknown},
        {"anything at all", ".PBM", ioUnknown}, {"P6\n2 2\n255\n", "", ioUnknown},
        {"P6\n2 2\n255\n", ".BMP", ioUnknown},
    };
    for (const auto& m : maps)
        EXPECT_EQ(DetectAtZero(Text(m.content, 20), m.hint), m.expected)
            << m.content << " as " << m.hint;

    std::vector<uint8_t> dcx = Bytes({0xB1, 0x68, 0xDE, 0x3A, 12, 0, 0, 0, 0, 0, 0, 0}, 40);
    EXPECT_EQ(DetectAtZero(dcx), ioDCX);
    EXPECT_EQ(DetectAtZero(dcx, ".DCX"), ioDCX);
    EXPECT_EQ(DetectAtZero(dcx, ".TIF"), ioUnknown);
    dcx[4] = 200; // a page beyond the end
    EXPECT_EQ(DetectAtZero(dcx), ioUnknown);

    // Placeable metafile key, then a metafile header of 9 words without parameters.
    std::vector<uint8_t> wmf = Bytes({0xD7, 0xCD, 0xC6, 0x9A}, 22);
    const auto header = Bytes({1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    wmf.insert(wmf.end(), header.begin(), header.end());
    EXPECT_EQ(DetectAtZero(wmf), ioWMF);
    EXPECT_EQ(DetectAtZero(wmf, ".EMF"), ioWMF);
    EXPECT_EQ(DetectAtZero(wmf, ".GIF"), ioUnknown);
    std::vector<uint8_t> emf = Bytes({1, 0, 0, 0}, 100);
    std::memcpy(&emf[40], " EMF", 4);
    EXPECT_EQ(DetectAtZero(emf), ioEMF);
}

TEST(DetectStreamFormat, ShortAndEmptyStreams) {
    EXPECT_EQ(DetectAtZero({}), ioUnknown);
    EXPECT_EQ(DetectAtZero(Bytes({0xFF, 0xD8})), ioUnknown);
    EXPECT_EQ(DetectAtZero(Bytes({0xFF, 0xD8, 0xFF})), ioJPEG);
}

class FindFileFormatTest : public ::testing::Test {
protected:
    QString Write(const char* name, const std::vector<uint8_t>& bytes) {
        const QString path = dir_.filePath(S(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(FindFileFormatTest, ContentFirstTheExtensionWhereTheContentTellsNothing) {
    const auto jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0}, 32);
    // Content first: a JPEG named as a WebP file is a JPEG; the WebP name holds only for bytes
    // that tell nothing, and a capture file (a PNG inside) is known by its name alone.
    EXPECT_EQ(FindFileFormat(Write("photo.webp", jpeg)), ioJPEG);
    EXPECT_EQ(FindFileFormat(Write("photo.webp", jpeg), true), ioUnknown);
    EXPECT_EQ(FindFileFormat(Write("cut.webp", Text("RIFF", 6))), ioWEBP);
    EXPECT_EQ(FindFileFormat(Write("capture.qnt", Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0}))),
              ioQNT);
    const auto webp =
        Bytes({'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'}, 32);
    EXPECT_EQ(FindFileFormat(Write("webp.jpg", webp)), ioWEBP);
    EXPECT_EQ(FindFileFormat(Write("webp.jpg", webp), true), ioUnknown);
    EXPECT_EQ(FindFileFormat(Write("webp.webp", webp), true), ioWEBP);
    EXPECT_EQ(FindFileFormat(dir_.filePath(S("missing.HEIC"))), ioHEIF);
    EXPECT_EQ(FindFileFormat(dir_.filePath(S("missing.avif"))), ioAVIF);
    EXPECT_EQ(FindFileFormat(dir_.filePath(S("missing.qntx"))), ioQNT);
    EXPECT_EQ(FindFileFormat(dir_.filePath(S("missing.jpg"))), ioUnknown);
    EXPECT_EQ(FindFileFormat(QString()), ioUnknown);

    const QString bmpAsJpg = Write("picture.jpg", Text("BM", 40));
    EXPECT_EQ(FindFileFormat(bmpAsJpg), ioBMP);
    EXPECT_EQ(FindFileFormat(bmpAsJpg, true), ioUnknown);
    EXPECT_EQ(FindFileFormat(Write("drawing.jpg", Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0}))),
              ioPNG);
    EXPECT_EQ(FindFileFormat(Write("picture.jpeg", jpeg), true), ioJPEG);
    // A TIFF structure under a camera RAW name is the camera RAW row's.
    EXPECT_EQ(FindFileFormat(Write("picture.crw", Text("II*\0\x08", 40)), true), ioRAW);
    EXPECT_EQ(FindFileFormat(Write("picture.tif", Text("II*\0\x08", 40)), true), ioTIFF);
    ASSERT_TRUE(QDir(dir_.path()).mkdir(S("dir.d")));
    EXPECT_EQ(FindFileFormat(Write("dir.d/noext", jpeg)), ioJPEG);
}

TEST(GetIcoFileImageCount, CountsTheImagesOfAnIconFile) {
    ORBIPIX_REQUIRE_CORPUS();
    EXPECT_GE(GetIcoFileImageCount(test::CorpusDir() + S("/ico/pillow/python.ico")), 2);
    EXPECT_THROW(GetIcoFileImageCount(test::CorpusDir() + S("/ico/none.ico")), std::exception);
}

// Every readable file of the shared corpus whose format has a signature is found by content.
TEST(FindFileFormat, CorpusFilesByContent) {
    ORBIPIX_REQUIRE_CORPUS();
    const QString corpus = test::CorpusDir();
    QFile ref(corpus + S("/REFERENCE.tsv"));
    ASSERT_TRUE(ref.open(QIODevice::ReadOnly | QIODevice::Text));
    const QHash<QString, int32_t> codes = {
        {S("jpeg"), ioJPEG}, {S("tiff"), ioTIFF}, {S("png"), ioPNG}, {S("bmp"), ioBMP},
        {S("gif"), ioGIF},   {S("jp2"), ioJP2},   {S("j2k"), ioJ2K}, {S("emf"), ioEMF},
        {S("wmf"), ioWMF},   {S("pcx"), ioPCX},   {S("dcx"), ioDCX}, {S("tga"), ioTGA},
    };
    QTextStream in(&ref);
    in.readLine();
    int checked = 0;
    QStringList wrong;
    while (!in.atEnd()) {
        const QStringList cols = in.readLine().split(QLatin1Char('\t'));
        if (cols.size() < 4 || !codes.contains(cols[1]) || cols[0].startsWith(S("bad/")) ||
            cols[3] == S("undecodable"))
            continue;
        // A bitmap array ("BA") has no signature of its own that detection knows.
        if (cols[0] == S("bmp/bmpsuite/x/ba-bm.bmp"))
            continue;
        const int32_t got = FindFileFormat(corpus + QLatin1Char('/') + cols[0]);
        ++checked;
        if (got != codes[cols[1]])
            wrong << cols[0] + S(" -> ") + QString::number(got);
    }
    EXPECT_GT(checked, 900);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

// The WebP, HEIF and AVIF files of the corpus are found by their content under a JPEG name, and
// refused by it in strict mode.
TEST(FindFileFormat, CorpusFilesKnownByNameAreFoundUnderAnotherName) {
    ORBIPIX_REQUIRE_CORPUS();
    const QString corpus = test::CorpusDir();
    QFile ref(corpus + S("/REFERENCE.tsv"));
    ASSERT_TRUE(ref.open(QIODevice::ReadOnly | QIODevice::Text));
    const QHash<QString, int32_t> codes = {
        {S("webp"), ioWEBP}, {S("heif"), ioHEIF}, {S("avif"), ioAVIF}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QTextStream in(&ref);
    in.readLine();
    int n = 0;
    QStringList wrong;
    while (!in.atEnd()) {
        const QStringList cols = in.readLine().split(QLatin1Char('\t'));
        if (cols.size() < 4 || !codes.contains(cols[1]) || cols[0].startsWith(S("bad/")) ||
            cols[3] == S("undecodable"))
            continue;
        const QString link = dir.filePath(QString::number(n++) + S(".jpg"));
        ASSERT_TRUE(QFile::link(corpus + QLatin1Char('/') + cols[0], link));
        const int32_t got = FindFileFormat(link);
        if (got != codes[cols[1]] || FindFileFormat(link, true) != ioUnknown)
            wrong << cols[0] + S(" -> ") + QString::number(got);
    }
    EXPECT_GT(n, 0);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace orbipix
