// The JPEG reader and writer on files made here: options written and read back, the scale
// chosen for a requested size, densities, markers and ICC chunks, CMYK, the faster decode path,
// stream headers, damaged input, and the HEIF reader's clean failure.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/codecs/heif/iewic.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/jpeg/libjpegturbo.h"
#include "imaging/container/ieutils.h"
#include "imaging/exif/exifblock.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/ieprocstate.h"
#include "iotestsupport.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// A smooth colour picture, which a JPEG keeps well.
std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h) {
    // Red ramps across and green ramps down in integer arithmetic, so the last column falls short
    // of 255: with w = 97, 96 * 255 / 97 gives 252. Blue depends on x - y and fits a byte while
    // that difference lies between -512 and 511; beyond that the cast wraps it round.
    auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
        TRGB* row = b->Row<TRGB>(y);
        for (int32_t x = 0; x < w; ++x)
            row[x] = TRGB{uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t(128 + (x - y) / 4)};
    }
    return b;
}

// The parameters go both ways: the writer may change what it was asked for, as the CMYK test
// relies on, so p describes the file after the call. A stopped write is reported as a test failure
// here, but the bytes are still returned and the calling test goes on.
std::vector<uint8_t> Write(TIEBitmap& b, TIOParamsVals& p) {
    TMemoryStream s;
    std::atomic<bool> abort{false};
    TIOProgressRecord r;
    // The progress record holds a pointer to this flag, so the flag has to outlive the call that
    // is given the record. It is also how the codec reports failure, which is why it is checked
    // after the call.
    r.Aborting = &abort;
    WriteJpegStream(s, b, p, r);
    EXPECT_FALSE(abort);
    return s.Bytes();
}

// For tests that need some JPEG and don't care about its options. Whatever the writer changes in
// the parameters is lost with the local p.
std::vector<uint8_t> Write(TIEBitmap& b) {
    TIOParamsVals p;
    return Write(b, p);
}

// The result of one read, kept in two separate answers: ok is what the reader returned, aborted is
// the flag it raised through the progress record. A test can therefore tell a refused file from a
// damaged one that still gave a picture. The reason for a refusal is in info.Error.
struct TRead {
    bool ok = false;
    bool aborted = false;
    TJpegReadInfo info;
};

// Reads from byte skip of a memory stream. p is input and output: a wanted size, a scale or a
// pixel format set beforehand steers the decode, and the reader overwrites the fields with what it
// found. Use a fresh p for a read that should start from the defaults.
TRead Read(const std::vector<uint8_t>& bytes, TIEBitmap& b, TIOParamsVals& p,
           bool paramsOnly = false, int64_t skip = 0) {
    TMemoryStream s(bytes);
    s.SetPosition(skip);
    std::atomic<bool> abort{false};
    TIOProgressRecord r;
    r.Aborting = &abort;
    TRead out;
    // Apart from paramsOnly the flags are fixed, so reads made through this helper differ by their
    // bytes, their parameters and the global state a test sets around them (installed hooks,
    // plugin, worker count).
    out.ok =
        ReadJpegStream(s, nullptr, b, p, r, paramsOnly, false, true, false, true, false, &out.info);
    out.aborted = abort;
    return out;
}

// Peak signal-to-noise ratio in decibels over the three bytes of each pixel. Both bitmaps must be
// 24-bit, and b at least as large as a, because a's size drives the loops. A mean squared error of
// 1 gives about 48 dB, and an error of 10 in every sample about 28 dB.
double Psnr(TIEBitmap& a, TIEBitmap& b) {
    double se = 0;
    int64_t n = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width() * 3; ++x, ++n) {
            const double d = double(a.Scanline(y)[x]) - double(b.Scanline(y)[x]);
            se += d * d;
        }
    // Equal pictures would divide by zero, so 99 stands for "no difference" and passes any lower
    // limit used here.
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// The markers of a JPEG file up to its first scan: (code, payload).
std::vector<std::pair<int, std::vector<uint8_t>>> Markers(const std::vector<uint8_t>& f) {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    // Starts behind the two bytes of the start-of-image marker, which has no length field.
    size_t i = 2;
    // Stops at the start of scan (0xDA), because entropy-coded data follows it and can't be
    // stepped over by lengths. Tables and the frame header come before it and are in the result
    // too, so callers pick out the codes they want.
    while (i + 4 <= f.size() && f[i] == 0xFF && f[i + 1] != 0xDA) {
        // The big-endian length counts its own two bytes but not the marker. A 7-byte comment has
        // length 9: its payload runs from i + 4 to i + 11, and the next marker is at i + 11.
        // Segments must have a length of at least 2 and end inside the file.
        const size_t len = size_t(f[i + 2]) << 8 | f[i + 3];
        out.push_back({f[i + 1], std::vector<uint8_t>(f.begin() + long(i) + 4,
                                                      f.begin() + long(i) + 2 + long(len))});
        i += 2 + len;
    }
    return out;
}

TEST(JpegWriteRead, OptionsComeBack) {
    struct Case {
        const char* name;
        uint8_t colorSpace;
        uint8_t subsampling;
        bool progressive;
        int samplingH, samplingV;
        int samples;
    };
    // The subsampling option 2, 1 or 0 should come back as luminance factors 2x2, 2x1 or 1x1.
    // Files without a YCbCr transform report 0x0 whatever was asked, which is why the RGB and grey
    // rows set option 2 and still expect zeros.
    const Case cases[] = {
        {"YCbCr 4:2:0", jcYCbCr, 2, false, 2, 2, 3},
        {"YCbCr 4:2:2 progressive", jcYCbCr, 1, true, 2, 1, 3},
        {"YCbCr 4:4:4", jcYCbCr, 0, false, 1, 1, 3},
        {"RGB without transform", jcRGB, 2, false, 0, 0, 3},
        {"grey", jcGrayLevel, 2, true, 0, 0, 1},
    };
    auto source = Picture(97, 61); // sides that are not multiples of a block
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIOParamsVals w;
        w.JPEG_ColorSpace = c.colorSpace;
        w.JPEG_CromaSubsampling = c.subsampling;
        w.JPEG_Progressive = c.progressive;
        w.JPEG_Quality = 95;
        const auto file = Write(*source, w);
        TIEBitmap back;
        TIOParamsVals r;
        const TRead got = Read(file, back, r);
        ASSERT_TRUE(got.ok);
        ASSERT_FALSE(got.aborted) << got.info.Error.toStdString();
        EXPECT_EQ(back.Width(), 97);
        EXPECT_EQ(back.Height(), 61);
        EXPECT_EQ(r.JPEG_ColorSpace, c.colorSpace);
        EXPECT_EQ(r.JPEG_Progressive, c.progressive);
        EXPECT_EQ(r.JPEG_SamplingH, c.samplingH);
        EXPECT_EQ(r.JPEG_SamplingV, c.samplingV);
        EXPECT_EQ(r.SamplesPerPixel, c.samples);
        // The grey file has lost the source's colours, so a comparison would say nothing. For the
        // others 35 dB means a root mean square error of about 4.5 levels; swapped red and blue
        // would miss that by far.
        if (c.colorSpace != jcGrayLevel) {
            EXPECT_GT(Psnr(*source, back), 35) << "colours in the wrong order?";
        }
        // Independent decoder: the file is a valid JPEG.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("w.jpg"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
        // Closed before the tool runs, so that buffered bytes are on disk when the other process
        // opens the file.
        f.close();
        // The decoded picture is thrown away: what counts is whether djpeg accepts the file.
        EXPECT_TRUE(test::RunTool(QStandardPaths::findExecutable(QStringLiteral("djpeg")),
                                  {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), path}))
            << "djpeg refuses the file";
    }
}

TEST(JpegWriteRead, CmykIsNeverWritten) {
    auto source = Picture(16, 16);
    for (uint8_t asked : {uint8_t(jcCMYK), uint8_t(jcYCbCrK)}) {
        TIOParamsVals w;
        w.JPEG_ColorSpace = asked;
        const auto file = Write(*source, w);
        // The writer replaces the colour space in the caller's parameters by its counterpart
        // without K: CMYK becomes RGB, and YCbCrK becomes YCbCr. The read below then has to find
        // the same value in the file itself.
        EXPECT_EQ(w.JPEG_ColorSpace, asked == jcCMYK ? jcRGB : jcYCbCr);
        TIEBitmap back;
        TIOParamsVals r;
        Read(file, back, r);
        EXPECT_EQ(r.JPEG_ColorSpace, w.JPEG_ColorSpace);
    }
}

TEST(JpegReader, FindsTheStartWithin150Bytes) {
    auto source = Picture(20, 20);
    const auto file = Write(*source);
    struct Case {
        size_t garbage;
        bool found;
    };
    // 149 and 150 are the two sides of the limit: the start marker may lie at offset 149 at the
    // latest. A change to the search length has to move both cases.
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{149, true}, Case{150, false}}) {
        SCOPED_TRACE(c.garbage);
        // The filler is 0x20, so no byte of it can be taken for the 0xFF that begins a marker.
        std::vector<uint8_t> bytes(c.garbage, 0x20);
        bytes.insert(bytes.end(), file.begin(), file.end());
        TIEBitmap b;
        TIOParamsVals p;
        const TRead got = Read(bytes, b, p);
        EXPECT_EQ(got.ok, c.found);
        EXPECT_EQ(got.aborted, !c.found);
        if (c.found)
            EXPECT_EQ(b.Width(), 20);
        else
            EXPECT_EQ(got.info.Error.toStdString(), "Not a JPEG file");
    }
    TIEBitmap b;
    TIOParamsVals p;
    // An empty stream is refused in the same way: it returns false and raises the abort flag.
    const TRead empty = Read({}, b, p);
    EXPECT_FALSE(empty.ok);
    EXPECT_TRUE(empty.aborted);
}

TEST(JpegReader, ChoosesTheScaleForARequestedSize) {
    auto source = Picture(400, 300);
    const auto file = Write(*source);
    struct Case {
        int32_t wantW, wantH;
        uint8_t scale;
        int32_t denominator, w, h;
    };
    // With scale 0 the reader takes the largest reduction whose sides still cover the wanted size:
    // for 80 x 60 a quarter gives 100 x 75, enough on both sides. Scales 3 and 4 ask for 1/4 and
    // 1/8 directly. A size that no reduction covers, no request at all, and the scale 9 end at
    // full size.
    const Case cases[] = {
        {80, 60, 0, 4, 100, 75},   // 1/8 would be 50 x 37, too small
        {101, 60, 0, 2, 200, 150}, // a quarter is 100 wide, one short
        // The codec rounds scaled sides up: 300 / 8 gives 38 rows.
        {50, 37, 0, 8, 50, 38},
        {500, 500, 0, 1, 400, 300},
        {0, 0, 0, 1, 400, 300},
        {0, 0, 3, 4, 100, 75},
        {0, 0, 4, 8, 50, 38},
        {0, 0, 9, 1, 400, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wantW) + "x" + std::to_string(c.wantH) + " scale " +
                     std::to_string(c.scale));
        // A read of the parameters alone must announce the same size that a full decode then
        // delivers, so that a caller can plan for the picture before decoding it.
        for (bool paramsOnly : {true, false}) {
            TIEBitmap b;
            TIOParamsVals p;
            // Width and Height are the request on the way in and the scaled size on the way out.
            // That is why p is made anew for each pass: a reused one would ask for the previous
            // result.
            p.Width = c.wantW;
            p.Height = c.wantH;
            p.JPEG_Scale = c.scale;
            ASSERT_TRUE(Read(file, b, p, paramsOnly).ok);
            EXPECT_EQ(p.JPEG_ScaleUsed, c.denominator);
            EXPECT_EQ(p.Width, c.w);
            EXPECT_EQ(p.Height, c.h);
            EXPECT_EQ(p.JPEG_OriginalWidth, 400);
            if (!paramsOnly) {
                EXPECT_EQ(b.Width(), c.w);
            }
        }
    }
}

TEST(JpegReader, DensityOfTheJfifMarker) {
    auto source = Picture(8, 8);
    const auto file = Write(*source);
    // The patches below use fixed offsets that hold only if the JFIF segment comes directly behind
    // the start marker: unit at 13, horizontal density at 14 and 15, vertical density at 16 and
    // 17, high byte first.
    ASSERT_EQ(std::memcmp(file.data() + 6, "JFIF", 4), 0);
    struct Case {
        uint8_t unit;
        int density, dpi;
    };
    // Unit 2 is dots per centimetre: 118 * 2.54 = 299.72, which the reader cuts to 299. Unit 1 is
    // already dots per inch. Unit 0 gives just a ratio, and the 1 comes through as it is.
    for (const Case& c : {Case{2, 118, 299}, Case{1, 300, 300}, Case{0, 1, 1}}) {
        auto bytes = file;
        bytes[13] = c.unit;
        // A density of 300 is stored as the bytes 1 and 44, the same for both axes.
        bytes[14] = bytes[16] = uint8_t(c.density >> 8);
        bytes[15] = bytes[17] = uint8_t(c.density);
        TIEBitmap b;
        TIOParamsVals p;
        ASSERT_TRUE(Read(bytes, b, p, true).ok);
        EXPECT_EQ(p.DpiX, c.dpi);
        EXPECT_EQ(p.DpiY, c.dpi);
    }
}

// The EXIF block reader is a hook the IO component installs: a read without it still gives the
// picture and keeps the block for a save, only its EXIF values are not read.
TEST(JpegReader, ExifOnlyThroughTheInstalledReader) {
    QFile f(test::CorpusDir() + QStringLiteral("/jpeg-exif/orientation/Landscape_6.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the corpus is missing";
    const QByteArray data = f.readAll();
    const std::vector<uint8_t> bytes(data.begin(), data.end());
    TIEBitmap with;
    TIOParamsVals withParams;
    ASSERT_TRUE(Read(bytes, with, withParams).ok);
    EXPECT_TRUE(withParams.EXIF_HasEXIFData);
    EXPECT_EQ(withParams.EXIF_Orientation, 6);

    // The hook is shared by the whole process, so it is taken out for a single read and put back
    // before the next assertion. An ASSERT that fails returns from the test, and a hook still
    // missing then would break the EXIF tests that follow.
    SetJpegExifReader(nullptr);
    TIEBitmap without;
    TIOParamsVals withoutParams;
    const TRead read = Read(bytes, without, withoutParams);
    SetJpegExifReader(IELoadExifFromAPP1);
    ASSERT_TRUE(read.ok);
    EXPECT_FALSE(read.aborted);
    EXPECT_FALSE(withoutParams.EXIF_HasEXIFData);
    // The raw APP1 block must survive although nobody parsed it; a save needs it to write the EXIF
    // data back.
    EXPECT_GE(withoutParams.JPEG_MarkerList.IndexOf(kJpegAPP1), 0);
    ASSERT_EQ(without.Width(), with.Width());
    ASSERT_EQ(without.Height(), with.Height());
    EXPECT_EQ(test::ToRGBA(without), test::ToRGBA(with));
}

TEST(JpegMarkers, KeptOnReadAndWrittenInOrder) {
    auto source = Picture(8, 8);
    TIOParamsVals w;
    w.JPEG_ColorSpace = jcRGB; // the codec adds an Adobe marker for RGB files
    // Both payloads contain zero bytes, so their lengths are given by hand: 33 for the XMP packet
    // and 16 for the EXIF block. The differing sizes later tell the two APP1 segments apart.
    const QByteArray xmp("http://ns.adobe.com/xap/1.0/\0<x/>", 33);
    const QByteArray exif("Exif\0\0MM\0*\0\0\0\x08\0\0", 16);
    // The markers are added out of order, comment first and XMP ahead of EXIF, so that the order
    // found in the file has to be the writer's work.
    w.JPEG_MarkerList.AddMarker(0xFE, "comment", 7);
    w.JPEG_MarkerList.AddMarker(0xE1, xmp.constData(), int(xmp.size()));
    w.JPEG_MarkerList.AddMarker(0xE0, "JFXX\0\x10", 6); // a second APP0 behind the codec's JFIF
    w.JPEG_MarkerList.AddMarker(0xE1, exif.constData(), int(exif.size()));
    const auto file = Write(*source, w);
    const auto written = Markers(file);
    // Codes below 0xE0 are the tables and the frame header, which the codec places itself and
    // which this test isn't about.
    std::vector<int> codes;
    for (const auto& m : written)
        if (m.first >= 0xE0)
            codes.push_back(m.first);
    // The codec writes its own Adobe marker first (no JFIF marker for RGB files), then the list
    // by code.
    EXPECT_EQ(codes, (std::vector<int>{0xEE, 0xE0, 0xE1, 0xE1, 0xFE}));
    // This index counts in the unfiltered list. It works because the application segments are
    // written ahead of the tables: Adobe at 0, APP0 at 1, the first APP1 at 2.
    ASSERT_GE(written.size(), 3u);
    EXPECT_EQ(written[2].second.size(), size_t(exif.size())) << "the EXIF block first of APP1";

    TIEBitmap b;
    TIOParamsVals r;
    ASSERT_TRUE(Read(file, b, r).ok);
    // Only the first APP0 is dropped; the Adobe marker is kept when read.
    const TIEMarkerList& list = r.JPEG_MarkerList;
    // Five segments were written and the APP0 is gone, which leaves Adobe, two APP1 and the
    // comment.
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.GetMarkerType(0), 0xEE);
    EXPECT_EQ(list.GetMarkerType(1), 0xE1);
    EXPECT_EQ(list.GetMarkerType(3), 0xFE);

    // Written again, the Adobe marker read from the file is not doubled.
    const auto again = Write(b, r);
    // Counts the Adobe segments. The list now holds one from the file, and the codec adds its own
    // for an RGB file, so one of the two has to give way.
    int adobe = 0;
    for (const auto& m : Markers(again))
        adobe += m.first == 0xEE;
    EXPECT_EQ(adobe, 1);
}

TEST(JpegMarkers, ABlockTooLongForOneSegmentIsLeftOut) {
    auto source = Picture(8, 8);
    TIOParamsVals w;
    // A segment's 16-bit length includes its own two bytes, so a payload can have at most 65533
    // bytes. This one is a single byte too long: 65534 + 2 = 65536 no longer fits.
    std::vector<uint8_t> big(65534, 'x');
    std::memcpy(big.data(), "Exif\0\0", 6);
    w.JPEG_MarkerList.AddMarker(0xE1, big.data(), int(big.size()));
    w.JPEG_MarkerList.AddMarker(0xFE, "kept", 4);
    const auto file = Write(*source, w);
    const auto written = Markers(file);
    ASSERT_EQ(written.size() >= 2, true);
    for (const auto& m : written)
        EXPECT_NE(m.first, 0xE1);
    TIEBitmap b;
    TIOParamsVals r;
    const TRead got = Read(file, b, r);
    EXPECT_TRUE(got.ok && !got.aborted);
    // The comment is at index 0: the oversized block was not written, and the codec's own JFIF
    // segment isn't kept in the list.
    EXPECT_EQ(r.JPEG_MarkerList.IndexOf(0xFE), 0);
}

TEST(JpegIcc, ALargeProfileIsWrittenInChunksAndReadBack) {
    std::vector<uint8_t> profile(70000);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = uint8_t(i * 7 + i / 251);
    // A profile header that states its size, as validators check.
    profile[0] = 0;
    // The size is stored with the high byte first: 70000 is 0x011170, so the bytes from offset 0
    // are 0x00, 0x01, 0x11 and 0x70. If the test's profile size changes, these follow, but the tag
    // table below has to be adapted by hand.
    profile[1] = uint8_t(profile.size() >> 16);
    profile[2] = uint8_t(profile.size() >> 8);
    profile[3] = uint8_t(profile.size());
    std::memcpy(profile.data() + 36, "acsp", 4);
    // One private tag whose data fills the rest.
    const uint8_t table[16] = {0, 0, 0, 1, 'z', 'z', 'z', 'z', 0, 0, 0, 144, 0, 1, 0x10, 0xE0};
    // The tag table belongs directly behind the 128-byte profile header; with its 16 bytes it ends
    // at offset 144.
    std::memcpy(profile.data() + 128, table, sizeof table);
    auto source = Picture(8, 8);
    TIOParamsVals w;
    w.GetInputICC().LoadFromBuffer(profile.data(), int(profile.size()));
    const auto file = Write(*source, w);
    std::vector<size_t> chunks;
    for (const auto& m : Markers(file))
        if (m.first == 0xE2) {
            // Each chunk begins with 14 bytes of its own: the signature with its closing zero
            // (12), the chunk's number counted from 1, and the number of chunks. They are taken
            // off the size so that chunks holds profile bytes alone.
            ASSERT_EQ(std::memcmp(m.second.data(), "ICC_PROFILE\0", 12), 0);
            EXPECT_EQ(m.second[12], chunks.size() + 1);
            EXPECT_EQ(m.second[13], 3);
            chunks.push_back(m.second.size() - 14);
        }
    // 70000 bytes split at 32000 leave 6000 for the third chunk.
    EXPECT_EQ(chunks, (std::vector<size_t>{32000, 32000, 6000}));

    TIEBitmap b;
    TIOParamsVals r;
    ASSERT_TRUE(Read(file, b, r).ok);
    ASSERT_TRUE(r.InputICC && r.InputICC->IsValid());
    EXPECT_TRUE(std::equal(profile.begin(), profile.end(), r.InputICC->RawData()));

    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    ASSERT_FALSE(exiftool.isEmpty()) << "exiftool (libimage-exiftool-perl) is needed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("icc.jpg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    f.close();
    QByteArray extracted;
    // An independent tool joins the chunks, so an error that our writer and reader share would
    // still show here.
    ASSERT_TRUE(test::RunTool(
        exiftool, {QStringLiteral("-icc_profile"), QStringLiteral("-b"), path}, &extracted));
    EXPECT_TRUE(extracted == QByteArray(reinterpret_cast<const char*>(profile.data()),
                                        qsizetype(profile.size())));
    QByteArray report;
    test::RunTool(
        exiftool,
        {QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-a"), path},
        &report);
    // The text is matched together with the column spacing of exiftool's report, so any warning it
    // puts in place of OK fails the test.
    EXPECT_TRUE(report.contains("Validate                        : OK")) << report.toStdString();
}

// Stands for colour management that is installed but can't convert: it reports failure and leaves
// the pixels as they were.
bool FailingConverter(TIEBitmap&, const TIEICC&, TIOProgressRecord*) {
    return false;
}

// A "conversion" that plainly changes every pixel.
bool InvertingConverter(TIEBitmap& bitmap, const TIEICC&, TIOProgressRecord*) {
    // Works on three bytes a pixel, so the bitmap must be 24-bit. No byte equals its own inverse
    // (127 becomes 128), so any single sample shows whether the conversion ran. Running it twice
    // would restore the pixels and look like no conversion.
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width() * 3; ++x)
            bitmap.Scanline(y)[x] = uint8_t(255 - bitmap.Scanline(y)[x]);
    return true;
}

// The profile of the APP2 chunks of a file, joined in order; empty when it has none.
std::vector<uint8_t> ProfileOf(const std::vector<uint8_t>& file) {
    // Joins the chunks as they stand in the file and ignores their numbers, which suits files from
    // our writer. The size test comes before the comparison, so that a short foreign APP2 segment
    // is passed over.
    std::vector<uint8_t> profile;
    for (const auto& m : Markers(file))
        if (m.first == 0xE2 && m.second.size() >= 14 &&
            std::memcmp(m.second.data(), "ICC_PROFILE\0", 12) == 0)
            profile.insert(profile.end(), m.second.begin() + 14, m.second.end());
    return profile;
}

// A save writes the profile back exactly when the pixels it saves are still in that profile's
// colours: a conversion that failed or was not done must not lose the colours of the file.
TEST(JpegIcc, ASaveKeepsTheProfileUnlessThePixelsWereConverted) {
    // Small enough for one chunk. The signature at offset 36 is the one header field filled in on
    // purpose; the rest is a pattern that makes a lost or moved byte visible.
    std::vector<uint8_t> profile(300);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = uint8_t(i * 13 + 5);
    std::memcpy(profile.data() + 36, "acsp", 4);
    auto source = Picture(16, 16);
    TIOParamsVals w;
    w.GetInputICC().LoadFromBuffer(profile.data(), int(profile.size()));
    const auto original = Write(*source, w);
    ASSERT_EQ(ProfileOf(original), profile);
    // The reference for "not converted": it has to be read while no converter is installed, as the
    // comparison of samples below depends on it.
    TIEBitmap plain;
    TIOParamsVals plainParams;
    ASSERT_TRUE(Read(original, plain, plainParams).ok);

    struct TCase {
        const char* name;
        TConvertToSRGBProc converter;
        bool convertInReader;
        bool converted;
    };
    // The third case separates a converter being there from its being used: the inverting
    // converter is installed, but the reader is told to leave the conversion to the caller, so
    // pixels and profile must stay as they are.
    const TCase cases[] = {
        {"no colour management", nullptr, true, false},
        {"the conversion fails", &FailingConverter, true, false},
        {"the conversion is left to the caller", &InvertingConverter, false, false},
        {"the pixels are converted", &InvertingConverter, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap b;
        TIOParamsVals p;
        std::vector<uint8_t> saved;
        {
            // The guard covers the read and the save and ends with this block, so the read-back
            // below runs without the case's converter and shows what is really in the file.
            test::TConverterGuard guard(c.converter);
            p.ConvertProfileInReader = c.convertInReader;
            ASSERT_TRUE(Read(original, b, p).ok);
            ASSERT_TRUE(p.InputICC && p.InputICC->IsValid());
            // The Applied flag ties the two halves together: the reader keeps the profile object
            // in either case, and the flag tells the writer whether the pixels still need it.
            EXPECT_EQ(p.InputICC->Applied, c.converted);
            EXPECT_EQ(b.Scanline(3)[5] != plain.Scanline(3)[5], c.converted);
            saved = Write(b, p);
        }
        // Writing the old profile along with converted pixels would make the next program convert
        // them a second time.
        EXPECT_EQ(ProfileOf(saved), c.converted ? std::vector<uint8_t>{} : profile);
        // Read back without colour management, the colours stay what the first file meant.
        TIEBitmap again;
        TIOParamsVals q;
        ASSERT_TRUE(Read(saved, again, q).ok);
        EXPECT_EQ(q.InputICC && q.InputICC->IsValid(), !c.converted);
    }
}

// A JPEG head with the given APP2 segments (raw bytes after FF E2) before a frame header.
std::vector<uint8_t> HeadWith(const std::vector<std::vector<uint8_t>>& segments) {
    // Each segment brings its own length bytes, so that a test can state a false length. The frame
    // header at the end consists of marker and length alone, so the result suits a scan of the
    // segments but not a decode.
    std::vector<uint8_t> f = {0xFF, 0xD8};
    for (const auto& s : segments) {
        f.insert(f.end(), {0xFF, 0xE2});
        f.insert(f.end(), s.begin(), s.end());
    }
    f.insert(f.end(), {0xFF, 0xC0, 0x00, 0x0B});
    return f;
}

std::vector<uint8_t> Chunk(int seq, int count, std::vector<uint8_t> data) {
    // The length covers itself (2), the signature with the two counters (14) and the data. Two
    // data bytes give 18, stored as 0 and 18.
    const size_t len = 2 + 14 + data.size();
    std::vector<uint8_t> s = {uint8_t(len >> 8), uint8_t(len)};
    // Eleven letters; the loop below copies twelve bytes, because the closing zero is part of the
    // signature.
    const char* sig = "ICC_PROFILE";
    // Byte by byte: GCC 12 at -O2 misreads a range insert into this vector as an overflow.
    for (int i = 0; i < 12; ++i)
        s.push_back(uint8_t(sig[i]));
    s.push_back(uint8_t(seq));
    s.push_back(uint8_t(count));
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

TEST(JpegIcc, DamagedChunkSequencesAndLengthsEndTheScan) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> segments;
        std::vector<uint8_t> profile; // empty: none taken
    };
    // Chunks are joined by their numbers and not by their place in the file: number 2 with 3, 4
    // comes first here, and the profile is still 1, 2, 3, 4. A length of 0 or 1 can't even cover
    // the length field, so the scan has to end there and must not reach the good chunk behind it.
    const Case cases[] = {
        {"two chunks out of order", {Chunk(2, 2, {3, 4}), Chunk(1, 2, {1, 2})}, {1, 2, 3, 4}},
        {"number 0", {Chunk(0, 1, {1})}, {}},
        {"number above the count", {Chunk(3, 2, {1})}, {}},
        {"counts disagree", {Chunk(1, 2, {1}), Chunk(2, 3, {2})}, {}},
        {"a chunk missing", {Chunk(1, 2, {1})}, {}},
        {"length 0", {{0x00, 0x00}, Chunk(1, 1, {9})}, {}},
        {"length 1", {{0x00, 0x01}, Chunk(1, 1, {9})}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream s(HeadWith(c.segments));
        TIOParamsVals p;
        ReadJpegICCProfile(s, p);
        // The search has to put the stream back where it found it, because the decoder reads from
        // there afterwards.
        EXPECT_EQ(s.Position(), 0);
        if (c.profile.empty()) {
            EXPECT_FALSE(p.InputICC && p.InputICC->IsValid());
        } else {
            ASSERT_TRUE(p.InputICC && p.InputICC->IsValid());
            EXPECT_EQ(std::vector<uint8_t>(p.InputICC->RawData(),
                                           p.InputICC->RawData() + p.InputICC->RawSize()),
                      c.profile);
        }
    }
}

TEST(JpegStreamLength, EndsAtTheEoiAndOnBadLengths) {
    auto source = Picture(24, 24);
    auto file = Write(*source);
    // Taken before the four extra bytes are added: the function has to stop at the end-of-image
    // marker and leave out whatever follows it.
    const size_t length = file.size();
    file.insert(file.end(), {1, 2, 3, 4});
    TMemoryStream s(file);
    EXPECT_EQ(GetJpegStreamLength(s), int32_t(length));
    EXPECT_EQ(s.Position(), 0);
    // A segment length of 0 cannot be stepped over: the scan stops at once.
    TMemoryStream bad(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0x55, 0x55});
    // Eight is the size of the whole stream. The test sets an upper limit and no exact value; what
    // matters is that the call returns and claims no bytes beyond the end.
    EXPECT_LE(GetJpegStreamLength(bad), 8);
}

// A CMYK JPEG as Adobe's programs write it (inverted samples), made with the codec directly.
std::vector<uint8_t> CmykJpeg(const uint8_t cmyk[4], int w, int h) {
    // Uses libjpeg's standard error handler, which ends the whole process on a fatal error. The
    // arguments therefore have to be ones the codec accepts.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Starting from a null pointer and size 0 makes the codec allocate the output itself. It may
    // move the buffer as it grows, so out and size are final after jpeg_finish_compress, and the
    // caller has to free the memory.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    // Quality 100 keeps the flat colour close enough for the tolerance of 2 in the test that uses
    // this file.
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int x = 0; x < w; ++x)
        std::memcpy(&row[size_t(x) * 4], cmyk, 4);
    for (int y = 0; y < h; ++y) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    free(out);
    return bytes;
}

TEST(JpegReader, CmykNativeOrConverted) {
    const uint8_t stored[4] = {255, 128, 0, 200}; // inverted: no cyan, half magenta, full yellow
    const auto file = CmykJpeg(stored, 16, 8);
    TIEBitmap native;
    TIOParamsVals n;
    // The native format hands over the four channels as stored, inverted samples included; without
    // it the reader converts to 24-bit RGB, which the second half checks.
    n.NativePixelFormat = true;
    ASSERT_TRUE(Read(file, native, n).ok);
    EXPECT_EQ(n.JPEG_ColorSpace, jcCMYK);
    EXPECT_EQ(n.SamplesPerPixel, 4);
    ASSERT_EQ(native.PixelFormat(), ieCMYK);
    const TCMYK px = native.GetPixelCMYK(3, 3);
    EXPECT_NEAR(px.c, 255, 2);
    EXPECT_NEAR(px.m, 128, 2);
    EXPECT_NEAR(px.y, 0, 2);
    EXPECT_NEAR(px.k, 200, 2);

    TIEBitmap rgb;
    TIOParamsVals p;
    ASSERT_TRUE(Read(file, rgb, p).ok);
    ASSERT_EQ(rgb.PixelFormat(), ie24RGB);
    const TRGB c = *rgb.GetPixel24Address(3, 3);
    // With inverted samples each colour is the stored ink times the stored black over 255: red 255
    // * 200 / 255 = 200, green 128 * 200 / 255 = 100, blue 0.
    EXPECT_NEAR(c.r, 255 * 200 / 255, 2); // C' x K' / 255
    EXPECT_NEAR(c.g, 128 * 200 / 255, 2);
    EXPECT_NEAR(c.b, 0, 2);
}

TEST(JpegReader, FasterPathDecodesLikeTheOwnDecode) {
    auto source = Picture(203, 101);
    TIOParamsVals w;
    w.JPEG_Progressive = true;
    const auto file = Write(*source, w);
    // Scales 1, 2 and 4 decode at 1/1, 1/2 and 1/8. The sides 203 and 101 don't divide evenly, so
    // both paths must also round alike: 102 x 51 at a half, 26 x 13 at an eighth.
    for (uint8_t scale : {uint8_t(1), uint8_t(2), uint8_t(4)}) {
        TIEBitmap fast, own;
        TIOParamsVals pf, po;
        pf.JPEG_Scale = po.JPEG_Scale = scale;
        ASSERT_TRUE(Read(file, fast, pf).ok);
        // Unloading the plugin sends the next read through the own decode; it is loaded again
        // afterwards because the setting holds for the whole process and later tests expect it.
        UnloadJpegTurboPlugin();
        ASSERT_TRUE(Read(file, own, po).ok);
        LoadJpegTurboPlugin();
        ASSERT_EQ(fast.Width(), own.Width());
        EXPECT_EQ(test::ToRGBA(fast), test::ToRGBA(own));
    }
}

TEST(JpegReader, DamagedFilesFailCleanlyOrKeepTheirRows) {
    auto source = Picture(64, 64);
    const auto file = Write(*source);
    {
        // Cut inside the header: no image, the codec's reason.
        const std::vector<uint8_t> head(file.begin(), file.begin() + 30);
        // The JFIF segment ends at byte 20, and the ten bytes left can't hold a frame header. The
        // reader has no dimensions to make a picture from, so the bitmap must keep its initial
        // width of 1 and no file type may be reported.
        TIEBitmap b;
        TIOParamsVals p;
        const TRead got = Read(head, b, p);
        EXPECT_FALSE(got.ok);
        EXPECT_TRUE(got.aborted);
        EXPECT_FALSE(got.info.Error.isEmpty());
        EXPECT_EQ(b.Width(), 1);
        EXPECT_EQ(p.FileType, 0);
    }
    // Cut inside the data: the image is there, the bottom rows blank, and the parameters say
    // the picture is incomplete; on the faster path and the own decode alike, sequential or
    // progressive. A whole file is complete.
    TIOParamsVals progressive;
    progressive.JPEG_Progressive = true;
    const std::vector<uint8_t> files[] = {file, Write(*source, progressive)};
    for (const auto& whole : files) {
        // Compares addresses: whole refers to the array element itself, so this is true for the
        // first, sequential file.
        const bool sequential = &whole == &files[0];
        for (const bool turbo : {true, false}) {
            SCOPED_TRACE(turbo ? "faster path" : "own decode");
            if (!turbo)
                UnloadJpegTurboPlugin();
            const std::vector<uint8_t> half(whole.begin(), whole.begin() + long(whole.size() / 2));
            TIEBitmap b;
            TIOParamsVals p;
            const TRead got = Read(half, b, p);
            EXPECT_TRUE(got.ok);
            EXPECT_EQ(b.Width(), 64);
            // Half a sequential file lacks the lower rows altogether. Half a progressive one may
            // already cover the full height coarsely, so its quality gets no upper limit.
            if (sequential) {
                EXPECT_LT(Psnr(*source, b), 30) << "the rows past the cut are made up";
            }
            EXPECT_TRUE(p.ReadIncomplete);
            TIOParamsVals complete;
            complete.ReadIncomplete = true; // a read starts from the flag cleared
            EXPECT_TRUE(Read(whole, b, complete).ok);
            EXPECT_FALSE(complete.ReadIncomplete);
            if (!turbo)
                LoadJpegTurboPlugin();
        }
    }
}

// A JPEG made by the codec directly, with the sampling of the luminance (colour samples one a
// block), a restart interval in MCUs, or grey; noisy, so that the entropy decoder's state
// matters at every row.
std::vector<uint8_t> CodecJpeg(int32_t w, int32_t h, int hSample, int vSample, int restart,
                               bool grey) {
    // The seed is fixed, so every run builds the same file. seed >> 28 adds 0 to 15 of noise to a
    // slow ramp: the third channel at x = 700, y = 10 is 300 + 2 plus noise, which wraps to
    // between 46 and 61.
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    uint32_t seed = 7;
    for (size_t i = 0; i < pixels.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const size_t x = i / 3 % size_t(w), y = i / 3 / size_t(w);
        pixels[i] = uint8_t((x * (i % 3 + 1) / 7 + y / 5 + (seed >> 28)) % 256);
    }
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // Has to come before the sampling factors below, because jpeg_set_colorspace resets the
    // component table. The input rows stay RGB; the codec makes the grey from them.
    if (grey)
        jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    jpeg_set_quality(&c, 90, TRUE);
    // Only the first component, the luminance, is changed. Colour components keep the 1x1 of the
    // defaults, so 2 and 2 here give 4:2:0, and 4 and 1 give 4:1:1.
    c.comp_info[0].h_samp_factor = hSample;
    c.comp_info[0].v_samp_factor = vSample;
    c.restart_interval = JDIMENSION(restart);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &pixels[size_t(c.next_scanline) * size_t(w) * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> file(out, out + size);
    free(out);
    jpeg_destroy_compress(&c);
    return file;
}

// A large picture at full size is decoded in bands on the workers, each band's decoder passing
// over the rows above it: the pixels are those of one decode from the top, for every sampling,
// with restart markers, for a file cut short, read from memory or from a file, and for the
// corpus's large photographs (one of them progressive, which stays one decode).
TEST(JpegReader, BandsGiveTheOneDecodesPixelsOnAnyWorkerCount) {
    ORBIPIX_REQUIRE_CORPUS();
    struct TFile {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    // The restart interval of 7 doesn't fit the row on purpose: 1100 pixels at 4:2:0 are 69 MCUs,
    // nine intervals and six more, so restarts fall at changing places in the rows. The odd size
    // leaves partly filled blocks at the right and the bottom.
    std::vector<TFile> files = {
        {"4:2:0", CodecJpeg(1100, 1000, 2, 2, 0, false)},
        {"4:2:2", CodecJpeg(1100, 1000, 2, 1, 0, false)},
        {"4:4:0", CodecJpeg(1100, 1000, 1, 2, 0, false)},
        {"4:4:4", CodecJpeg(1100, 1000, 1, 1, 0, false)},
        {"4:1:1", CodecJpeg(1100, 1000, 4, 1, 0, false)},
        {"grey", CodecJpeg(1100, 1000, 1, 1, 0, true)},
        {"restarts", CodecJpeg(1100, 1000, 2, 2, 7, false)},
        {"odd size", CodecJpeg(1103, 997, 2, 2, 0, false)},
    };
    std::vector<uint8_t> cut = files[0].bytes;
    cut.resize(cut.size() * 3 / 5);
    files.push_back({"cut short", cut});
    for (const char* name :
         {"jpeg-exif/metadata-extractor/Minolta_DiMAGE_EX.jpg",
          "jpeg-exif/metadata-extractor/Olympus_PEN_E-P3.jpg",
          "jpeg-exif/metadata-extractor/Sony_DSC-P12.jpg", "jpeg/pillow/ultrahdr.jpg"}) {
        QFile f(test::CorpusDir() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        const QByteArray all = f.readAll();
        files.push_back({name, std::vector<uint8_t>(all.begin(), all.end())});
    }
    QTemporaryDir dir;
    const int32_t saved = IEWorkerCount;
    for (const TFile& file : files) {
        SCOPED_TRACE(file.name);
        // One worker gives the reference decode from top to bottom, against which the banded
        // results are compared.
        IEWorkerCount = 1;
        TIEBitmap one;
        TIOParamsVals p;
        ASSERT_TRUE(Read(file.bytes, one, p).ok);
        // Makes sure each file is large enough for bands, since a smaller one could pass without
        // testing them. The limit is 1,048,576 pixels; 1103 x 997 is 1,099,691 and just clears it.
        ASSERT_GE(int64_t(one.Width()) * one.Height(), 1 << 20);
        const std::vector<uint8_t> expected = test::ToRGBA(one);
        for (int32_t workers : {2, 8}) {
            SCOPED_TRACE(workers);
            IEWorkerCount = workers;
            TIEBitmap banded;
            TIOParamsVals q;
            ASSERT_TRUE(Read(file.bytes, banded, q).ok);
            EXPECT_TRUE(test::ToRGBA(banded) == expected) << "from memory";
        }
        const QString path = dir.filePath(QStringLiteral("f.jpg"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char*>(file.bytes.data()), qint64(file.bytes.size()));
        f.close();
        // Through the component, as the viewer opens a file (its own reading of the stream).
        std::vector<uint8_t> fromFile[2];
        for (int32_t workers : {1, 3}) {
            IEWorkerCount = workers;
            TIEBitmap b;
            auto io = TImagoIO::CreateForBitmap(&b);
            io->LoadFromFile(path);
            ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
            // Slot 0 holds the result of one worker, slot 1 that of three.
            fromFile[workers == 3] = test::ToRGBA(b);
        }
        EXPECT_TRUE(fromFile[1] == fromFile[0]) << "from a file";
    }
    // The worker count is global, so the value found at the start is put back for the tests that
    // follow.
    IEWorkerCount = saved;
}

// A read stopped part-way keeps the rows it has; the others are black, whatever an earlier
// picture left in the memory they take (640 x 600: large enough for recycled memory).
TEST(JpegReader, AStoppedReadShowsNothingOfAnEarlierPicture) {
    TIEBitmap white(640, 600, ie24RGB);
    white.Fill(255);
    const auto whiteFile = Write(white);
    auto source = Picture(640, 600);
    const auto file = Write(*source);
    UnloadJpegTurboPlugin(); // the own decode reports its rows, so the stop comes part-way
    {
        // Reads the white picture and drops it at the end of the block, which gives back over a
        // megabyte filled with 255. If the next bitmap gets that memory without clearing it, the
        // white shows in the rows that were not read.
        TIEBitmap b;
        TIOParamsVals p;
        ASSERT_TRUE(Read(whiteFile, b, p).ok);
    }
    TMemoryStream s(file);
    std::atomic<bool> abort{false};
    TIOProgressRecord r;
    r.Aborting = &abort;
    // Raises the abort flag from inside the decode once 30 percent is reported. The reader polls
    // the same flag, so the stop falls between rows and not before the first.
    r.fOnProgress = [&](void*, int32_t percent) {
        if (percent >= 30)
            abort = true;
    };
    TIEBitmap b;
    TIOParamsVals p;
    // Called directly because the Read helper offers no way to set a progress callback.
    ReadJpegStream(s, nullptr, b, p, r, false, false, true, false, true, false, nullptr);
    LoadJpegTurboPlugin();
    ASSERT_TRUE(abort);
    ASSERT_EQ(b.Height(), 600);
    EXPECT_NE(b.Row<TRGB>(10)[320], (TRGB{0, 0, 0})); // the first rows were read
    // Checks from the middle row on. That leaves a margin behind the 30 percent mark for rows
    // finished before the reader notices the flag.
    for (int32_t y = 300; y < 600; ++y)
        for (int32_t x = 0; x < 640; ++x)
            ASSERT_EQ(b.Row<TRGB>(y)[x], (TRGB{0, 0, 0})) << x << ", " << y;
}

TEST(Readers, ParametersAloneNeverTouchTheImage) {
    auto source = Picture(64, 64);
    const auto file = Write(*source);
    struct Case {
        const char* name;
        int32_t type;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"whole JPEG", ioJPEG, file},
        {"JPEG cut in its header", ioJPEG, std::vector<uint8_t>(file.begin(), file.begin() + 30)},
        {"not a HEIF file", ioHEIF, std::vector<uint8_t>(100, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A small grey bitmap with one marked sample: a reader that resizes, converts or clears
        // the image would change at least one of the three things checked below.
        TIEBitmap image(5, 3, ie8g);
        image.Scanline(1)[2] = 77;
        TMemoryStream s(c.bytes);
        TIOParamsVals p;
        std::atomic<bool> abort{false};
        TIOProgressRecord r;
        r.Aborting = &abort;
        // A reader may refuse the damaged input by an exception or by the abort flag, and either
        // is accepted. The test asks only what became of the image.
        try {
            FindFileFormatEntry(c.type)->ReadProc(s, image, p, true, r);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(image.Width(), 5);
        EXPECT_EQ(image.PixelFormat(), ie8g);
        EXPECT_EQ(image.Scanline(1)[2], 77);
    }
}

TEST(JpegTiff, DecodesAStripWithTheTablesApart) {
    // An abbreviated stream for the tables and one without them, as TIFF pages store them.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_mem_dest(&c, &out, &size);
    // Writes a short stream with just the quantisation and Huffman tables and notes them as sent.
    // The jpeg_start_compress call below passes FALSE, so it leaves out the tables already sent
    // and the strip depends on this first stream.
    jpeg_write_tables(&c);
    const std::vector<uint8_t> tables(out, out + size);
    free(out);
    // Both are reset, so that the codec allocates a new buffer; otherwise jpeg_mem_dest would
    // write into the memory just freed.
    out = nullptr;
    size = 0;
    jpeg_mem_dest(&c, &out, &size);
    jpeg_start_compress(&c, FALSE);
    std::vector<uint8_t> row(16 * 3);
    for (int x = 0; x < 16; ++x)
        row[size_t(x) * 3] = 200; // red
    for (int y = 0; y < 16; ++y) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Destroying the compressor doesn't release the output buffer, so it can still be copied here
    // and then has to be freed.
    const std::vector<uint8_t> strip(out, out + size);
    free(out);

    TIEBitmap b;
    QString error;
    ASSERT_TRUE(DecodeJpegTiffBlock(strip.data(), int64_t(strip.size()), tables.data(),
                                    int64_t(tables.size()), 6, false, b, &error))
        << error.toStdString();
    EXPECT_EQ(b.Width(), 16);
    EXPECT_NEAR(b.GetPixel24Address(5, 5)->r, 200, 3);
    EXPECT_NEAR(b.GetPixel24Address(5, 5)->b, 0, 3);
    // Without its tables the strip cannot be decoded: a reason, no crash.
    TIEBitmap none;
    // The same strip without its tables has to be refused with a text in error, which proves that
    // the success above came from the separate tables.
    EXPECT_FALSE(DecodeJpegTiffBlock(strip.data(), int64_t(strip.size()), nullptr, 0, 6, false,
                                     none, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(JpegFrontEnds, SaveNeverChangesTheCallersImage) {
    struct Case {
        const char* name;
        TIEPixelFormat format;
        bool alpha;
    };
    // JPEG output here has neither transparency nor 16-bit channels, so each of these formats
    // needs a conversion before it is coded. That must happen on a copy: the user goes on working
    // with the original after saving.
    for (const Case& c :
         {Case{"grey", ie8g, false}, Case{"24-bit with transparency", ie24RGB, true},
          Case{"48-bit", ieRGB48, false}}) {
        SCOPED_TRACE(c.name);
        auto picture = Picture(33, 17);
        TIEBitmap image;
        image.Assign(picture.get());
        image.ConvertToPixelFormat(c.format);
        if (c.alpha)
            for (int32_t x = 0; x < 33; ++x)
                image.SetAlpha(x, 3, uint8_t(x * 7));
        // Taken after the conversion and the alpha values, so it is the exact state that the save
        // has to leave behind.
        const std::vector<uint8_t> before = test::ToRGBA(image);
        auto io = TImagoIO::CreateForBitmap(&image);
        TMemoryStream s;
        io->SaveToStreamJpeg(s);
        ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
        EXPECT_EQ(image.PixelFormat(), c.format);
        EXPECT_EQ(test::ToRGBA(image), before);
        EXPECT_GT(s.Size(), 100);
    }
}

TEST(JpegFrontEnds, StreamHeaderAnnouncesTheLength) {
    auto picture = Picture(40, 30);
    auto io = TImagoIO::CreateForBitmap(picture.get());
    io->StreamHeaders = true;
    TMemoryStream s;
    io->SaveToStreamJpeg(s);
    ASSERT_FALSE(io->AbortFlag());
    // The position right after the save marks the end of the JPEG data. The four bytes added next
    // stand for whatever a container stores behind the image.
    const int64_t end = s.Position();
    s.WriteBuffer("tail", 4);
    EXPECT_EQ(std::memcmp(s.Memory(), "JFIF\0\0\0\0", 8), 0);

    TIEBitmap back;
    auto reader = TImagoIO::CreateForBitmap(&back);
    s.SetPosition(0);
    // The reader's StreamHeaders is left alone: it has to recognise the header by itself and use
    // the announced length, so that it stops in front of the tail and the caller can read on from
    // there.
    reader->LoadFromStreamJpeg(s);
    ASSERT_FALSE(reader->AbortFlag()) << reader->ErrorText().toStdString();
    EXPECT_EQ(back.Width(), 40);
    EXPECT_EQ(s.Position(), end) << "the stream stands right behind the JPEG data";
    EXPECT_EQ(reader->IOParams().FileType, ioJPEG);
}

TEST(JpegFrontEnds, SavedByExtensionAndReadByTheTool) {
    QTemporaryDir dir;
    auto picture = Picture(30, 20);
    for (const char* name : {"a.jpg", "b.JPEG", "c.jpe", "d.jfif"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        auto io = TImagoIO::CreateForBitmap(picture.get());
        io->SaveToFile(path);
        ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
        TIEBitmap back;
        auto reader = TImagoIO::CreateForBitmap(&back);
        // Loaded through the automatic path, so the type has to come out as JPEG for every one of
        // these extensions, in capitals too.
        reader->LoadFromFileAuto(path);
        ASSERT_FALSE(reader->AbortFlag());
        EXPECT_EQ(reader->IOParams().FileType, ioJPEG);
        EXPECT_EQ(back.Width(), 30);
    }
}

TEST(HeifReader, SavingAsHeifOrAvifFailsWithoutTouchingTheDisk) {
    QTemporaryDir dir;
    auto picture = Picture(8, 8);
    for (const char* name : {"a.heic", "b.avif", "c.HIF"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        auto io = TImagoIO::CreateForBitmap(picture.get());
        io->SaveToFile(path);
        EXPECT_TRUE(io->AbortFlag()) << name;
        EXPECT_FALSE(io->ErrorText().isEmpty());
        // A refused save must not leave an empty or half-written file behind, so the format has to
        // be turned down before a file is created, or the file removed again.
        EXPECT_FALSE(QFile::exists(path)) << name;
    }
}

// A photograph stored as a grid of tiles, which the library decodes on as many threads as there
// are workers: the same pixels on one worker and on several.
TEST(HeifReader, GridPhotoIsTheSameOnAnyWorkerCount) {
    ORBIPIX_REQUIRE_CORPUS();
    const QString path =
        test::CorpusDir() + QStringLiteral("/heic/metadata-extractor/IMG_2927.HEIC");
    const int32_t saved = IEWorkerCount;
    std::vector<uint8_t> pixels[2];
    for (int32_t workers : {1, 4}) {
        IEWorkerCount = workers;
        TIEBitmap b;
        auto io = TImagoIO::CreateForBitmap(&b);
        io->LoadFromFile(path);
        ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
        // Guards the premise of the test: a picture that fits into one tile would give the threads
        // nothing to share.
        ASSERT_GT(b.Width(), 512); // more than one tile across
        pixels[workers == 4] = test::ToRGBA(b);
    }
    IEWorkerCount = saved;
    EXPECT_TRUE(pixels[0] == pixels[1]);
}

TEST(HeifReader, AFileTheCodecCannotReadFailsCleanly) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> ftyp = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c',
                                 0, 0, 0, 0,  'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'};
    // Four kinds of damage follow: no bytes at all, a valid first box with nothing behind it, the
    // same box followed by bytes that form no valid structure, and a text too short to be a box.
    std::vector<uint8_t> garbage = ftyp;
    garbage.insert(garbage.end(), 300, 0x5A);
    for (const Case& c : {Case{"empty", {}}, Case{"ftyp only", ftyp},
                          Case{"ftyp and garbage", garbage}, Case{"text", {'h', 'i'}}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("x.heic"));
        QFile f(path);
        // The same path is used in each round, so the file is truncated; otherwise the short text
        // would leave the end of the longer garbage in place.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char*>(c.bytes.data()), qsizetype(c.bytes.size()));
        f.close();
        TImagoIO io;
        io.LoadFromFile(path);
        EXPECT_TRUE(io.AbortFlag());
        EXPECT_FALSE(io.ErrorText().isEmpty());
        // A failed load must leave no trace of a picture: the bitmap stays at its empty size and
        // the reported width is 0, which is how callers in these tests tell that nothing was
        // loaded.
        EXPECT_LE(io.TargetBitmap()->Width(), 1);
        EXPECT_EQ(io.IOParams().Width, 0);
    }
}

} // namespace
} // namespace orbipix
