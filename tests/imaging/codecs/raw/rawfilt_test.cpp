// The camera RAW reader against LibRaw's own developer and the previews that exiftool extracts:
// DNGs written here with known sensor data, and the camera files of the corpus.
#include <algorithm>

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/codecs/raw/crwpreview.h"
#include "imaging/codecs/raw/rawfilt.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "iotestsupport.h"
#include "support/dngfixture.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

using test::MakeDng;

QString DcrawEmu() {
    return QStandardPaths::findExecutable(QStringLiteral("dcraw_emu"));
}

// LibRaw's developer run with the options (without "-T": it writes a PPM), as 8-bit RGBA.
std::vector<uint8_t> DcrawEmuRGBA(const QString& file, const QString& options) {
    QStringList args = options.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    args.removeAll(QStringLiteral("-T"));
    args << file;
    if (!test::RunTool(DcrawEmu(), args))
        return {};
    return test::ImageMagickRGBA(file + QStringLiteral(".ppm"));
}

bool WriteFile(const QString& path, const std::vector<uint8_t>& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char*>(bytes.data()),
                                                   qint64(bytes.size())) == qint64(bytes.size());
}

TEST(RawDevelop, OptionsFollowTheSettingsInTheirOrder) {
    TRawDevelop d;
    d.CameraWhite = d.AutoWhite = true;
    d.Brightness = 1.25;
    EXPECT_EQ(RawDevelopOptions(d), QStringLiteral("-T -w -a -b 1.25 -q 3"));
    d.HalfSize = true;
    EXPECT_EQ(RawDevelopOptions(d), QStringLiteral("-T -w -a -b 1.25 -q 3 -h"));
    TRawDevelop plain;
    plain.Quick = true;
    EXPECT_EQ(RawDevelopOptions(plain), QStringLiteral("-T -q 0")) << "no -b at brightness 1";

    TIOParamsVals params;
    params.RAW_HalfSize = true;
    params.RAW_UseCameraWB = true;
    params.RAW_Bright = 0.8;
    params.RAW_QuickInterpolate = false;
    EXPECT_EQ(RawDevelopOptions(RawDevelopOf(params)), QStringLiteral("-T -w -b 0.80 -q 3 -h"));
}

TEST(RawRead, DevelopsLikeLibRawsOwnDeveloper) {
    ASSERT_FALSE(DcrawEmu().isEmpty()) << "dcraw_emu (libraw-bin) is needed";
    ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick (imagemagick) is needed";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sensor.dng"));
    const std::vector<uint8_t> dng = MakeDng(64, 48);
    ASSERT_TRUE(WriteFile(file, dng));
    struct {
        bool half, cameraWhite, autoWhite;
        double bright;
        bool quick;
        int32_t width, height;
    } cases[] = {
        {false, false, false, 1.0, false, 64, 48}, {true, false, false, 1.0, false, 32, 24},
        {false, true, false, 1.25, true, 64, 48},  {true, true, true, 0.8, false, 32, 24},
        {false, false, true, 1.0, true, 64, 48},
    };
    for (const auto& c : cases) {
        TRawDevelop d{c.half, c.cameraWhite, c.autoWhite, c.bright, c.quick};
        const QString options = RawDevelopOptions(d);
        TIEBitmap bitmap;
        TIOParamsVals params;
        QString error;
        ASSERT_TRUE(DecodeRawBuffer(dng.data(), int64_t(dng.size()), d, bitmap, params, error))
            << qPrintable(error);
        EXPECT_EQ(bitmap.Width(), c.width) << qPrintable(options);
        EXPECT_EQ(bitmap.Height(), c.height) << qPrintable(options);
        EXPECT_EQ(params.RAW_Camera, QByteArray("Testmaker Bench One"));
        EXPECT_EQ(test::MaxDifference(test::ToRGBA(bitmap), DcrawEmuRGBA(file, options)), 0)
            << qPrintable(options);
    }
}

TEST(RawRead, TheFormatEntryReadsByTheParametersAndByName) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Sensor.DNG"));
    const std::vector<uint8_t> dng = MakeDng(64, 48);
    ASSERT_TRUE(WriteFile(file, dng));
    EXPECT_EQ(FindFileFormat(file, false), ioRAW);
    const std::optional<TIOFormatEntry> entry = FindFileFormatEntry(ioRAW);
    ASSERT_TRUE(entry && entry->CanRead());
    const std::vector<QString> readable = ReadableExtensions();
    for (const QString& ext : CameraRawExtensions())
        EXPECT_NE(std::find(readable.begin(), readable.end(), ext), readable.end())
            << qPrintable(ext);

    TMemoryStream s(dng);
    TIEBitmap bitmap;
    TIOParamsVals params;
    params.RAW_HalfSize = true;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    entry->ReadProc(s, bitmap, params, true, progress);
    EXPECT_EQ(params.Width, 32) << "the size alone, at half size";
    EXPECT_EQ(bitmap.Width(), 0) << "and no pixels";
    s.SetPosition(0);
    entry->ReadProc(s, bitmap, params, false, progress);
    EXPECT_FALSE(abort);
    EXPECT_EQ(bitmap.Width(), 32);
    EXPECT_EQ(params.FileType, ioRAW);

    // A file without a preview asked for one fails with the reason.
    s.SetPosition(0);
    params.GetThumbnail = true;
    EXPECT_THROW(entry->ReadProc(s, bitmap, params, false, progress), std::exception);
    EXPECT_TRUE(abort);
    EXPECT_EQ(bitmap.Width(), 1);
}

TEST(RawRead, ACutOrDamagedFileFailsWithAReason) {
    const std::vector<uint8_t> dng = MakeDng(64, 48);
    for (size_t cut : {size_t(0), size_t(7), size_t(60), size_t(200)}) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        QString error;
        EXPECT_FALSE(DecodeRawBuffer(dng.data(), int64_t(cut), {}, bitmap, params, error)) << cut;
        EXPECT_FALSE(error.isEmpty()) << cut;
        EXPECT_EQ(bitmap.Width(), 1) << cut;
    }
    // Cut inside the sensor data: a picture of the declared size or a reason, never a crash.
    for (size_t cut = dng.size() / 2; cut < dng.size(); cut += dng.size() / 7) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        QString error;
        if (DecodeRawBuffer(dng.data(), int64_t(cut), {}, bitmap, params, error)) {
            EXPECT_EQ(bitmap.Width(), 64) << cut;
        } else {
            EXPECT_FALSE(error.isEmpty()) << cut;
        }
    }
    // A sensor far larger than the file could carry is refused before it is allocated.
    std::vector<uint8_t> big = MakeDng(64, 48);
    big[8 + 2 + 12 * 1 + 8] = 0x00; // ImageWidth (the second entry) := 0x10000 + 64
    big[8 + 2 + 12 * 1 + 10] = 0x01;
    TIEBitmap bitmap;
    TIOParamsVals params;
    QString error;
    EXPECT_FALSE(DecodeRawBuffer(big.data(), int64_t(big.size()), {}, bitmap, params, error));
    EXPECT_FALSE(error.isEmpty());
}

// The corpus DNG with its colour filter pattern entry (four bytes, in the entry itself) made
// SHORT: the library then read the pattern from an offset past the end into memory it never
// cleared, and the file read or failed at random. It is refused, every time, with the reason.
TEST(RawRead, AColourFilterPatternOfAnotherTypeIsRefusedBeforeTheLibrarySeesIt) {
    ORBIPIX_REQUIRE_CORPUS();
    std::vector<uint8_t> dng =
        test::ReadWholeFile(test::CorpusDir() + QStringLiteral("/raw/exiftool/DNG.dng"));
    // (The sample is stripped of most of its sensor data: whatever the library says of it, it is
    // not the pattern.)
    TIEBitmap sound;
    TIOParamsVals soundParams;
    QString error;
    DecodeRawBuffer(dng.data(), int64_t(dng.size()), {}, sound, soundParams, error);
    EXPECT_FALSE(error.contains(QLatin1String("colour filter"))) << error.toStdString();
    // The entry: tag 33422, type 1 (BYTE), count 4, in the file's big-endian order.
    ASSERT_EQ(dng[0], 'M');
    const uint8_t entry[] = {0x82, 0x8E, 0, 1, 0, 0, 0, 4};
    const auto at = std::search(dng.begin(), dng.end(), std::begin(entry), std::end(entry));
    ASSERT_NE(at, dng.end());
    at[3] = 3; // SHORT
    TIEBitmap bitmap;
    TIOParamsVals params;
    EXPECT_FALSE(DecodeRawBuffer(dng.data(), int64_t(dng.size()), {}, bitmap, params, error));
    const QString refused =
        QStringLiteral("The camera RAW file's colour filter pattern has type 3, not bytes");
    EXPECT_EQ(error, refused);
    EXPECT_EQ(bitmap.Width(), 1);
    // The same file read by its name: its directories are read from the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.dng"));
    ASSERT_TRUE(WriteFile(path, dng));
    TRawFacts facts;
    error.clear();
    EXPECT_FALSE(ReadRawFactsFile(path, facts, error));
    EXPECT_EQ(error, refused);
    error.clear();
    EXPECT_FALSE(DecodeRawPreviewScaledFile(path, 1, bitmap, params, error));
    EXPECT_EQ(error, refused);
}

// The corpus's camera files with a real embedded JPEG: the preview is the largest such JPEG
// (the RAF's "PreviewImage" is an 8 x 8 stand-in in this stripped file, its EXIF thumbnail
// 160 x 120), decoded.
TEST(RawPreview, IsTheEmbeddedJpegThatExiftoolExtracts) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    ASSERT_FALSE(exiftool.isEmpty()) << "exiftool (libimage-exiftool-perl) is needed";
    ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick (imagemagick) is needed";
    QTemporaryDir dir;
    const struct {
        const char* file;
        const char* tag;
    } cases[] = {{"raw/exiftool/FujiFilm.raf", "-ThumbnailImage"},
                 {"raw/exiftool/Panasonic.rw2", "-JpgFromRaw"}};
    for (const auto& c : cases) {
        const QString path = test::CorpusDir() + QLatin1Char('/') + QString::fromLatin1(c.file);
        const std::vector<uint8_t> bytes = test::ReadWholeFile(path);
        ASSERT_FALSE(bytes.empty()) << "the corpus is missing " << c.file;
        QByteArray extracted;
        ASSERT_TRUE(test::RunTool(
            exiftool, {QStringLiteral("-b"), QString::fromLatin1(c.tag), path}, &extracted));
        const QString jpegFile = dir.filePath(QFileInfo(path).fileName() + QStringLiteral(".jpg"));
        ASSERT_TRUE(WriteFile(jpegFile, std::vector<uint8_t>(extracted.begin(), extracted.end())));

        TIEBitmap bitmap;
        TIOParamsVals params;
        QString error;
        QByteArray jpeg;
        ASSERT_TRUE(
            DecodeRawPreview(bytes.data(), int64_t(bytes.size()), bitmap, params, error, &jpeg))
            << c.file << ": " << qPrintable(error);
        EXPECT_EQ(jpeg, extracted) << c.file;
        EXPECT_LE(test::MaxDifference(test::ToRGBA(bitmap), test::ImageMagickRGBA(jpegFile)), 1)
            << c.file;
    }
}

// A CRW heap of records (tag, data); the table follows the data and its offset ends the heap. A
// record whose tag says so keeps its 8 bytes of data in the entry itself.
std::vector<uint8_t> Heap(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& records,
                          uint16_t selfTag = 0, bool big = false) {
    std::vector<uint8_t> out;
    std::vector<uint32_t> offsets;
    for (const auto& r : records) {
        offsets.push_back(uint32_t(out.size()));
        if ((r.first & 0xC000) != 0x4000)
            out.insert(out.end(), r.second.begin(), r.second.end());
    }
    const uint32_t table = uint32_t(out.size());
    const size_t count = records.size() + (selfTag ? 1 : 0);
    const uint32_t total = table + 2 + 10 * uint32_t(count) + 4;
    const auto u16 = [&](uint32_t v) {
        if (big)
            out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
        else
            out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    const auto u32 = [&](uint32_t v) {
        u16(big ? v >> 16 : v & 0xFFFF);
        u16(big ? v & 0xFFFF : v >> 16);
    };
    u16(uint32_t(count));
    for (size_t i = 0; i < records.size(); ++i) {
        u16(records[i].first);
        if ((records[i].first & 0xC000) == 0x4000) {
            out.insert(out.end(), records[i].second.begin(), records[i].second.end());
            continue;
        }
        u32(uint32_t(records[i].second.size()));
        u32(offsets[i]);
    }
    if (selfTag) { // a sub-heap record that is the heap itself
        u16(selfTag);
        u32(total);
        u32(0);
    }
    u32(table);
    return out;
}

std::vector<uint8_t> CrwFile(const std::vector<uint8_t>& root, bool big = false) {
    std::vector<uint8_t> file = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'};
    if (big) // an "MM" file needs no signature
        file = {'M', 'M', 0, 0, 0, 26, 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'};
    file.resize(26, 0);
    file.insert(file.end(), root.begin(), root.end());
    return file;
}

// Values in the file's byte order, of 2 or 4 bytes each.
std::vector<uint8_t> Values(std::initializer_list<uint32_t> values, int bytes, bool big) {
    std::vector<uint8_t> out;
    for (const uint32_t v : values)
        for (int i = 0; i < bytes; ++i)
            out.push_back(uint8_t(v >> (8 * (big ? bytes - 1 - i : i))));
    return out;
}

std::vector<uint8_t> MagickJpeg(const char* size, const char* gradient) {
    QByteArray out;
    test::RunTool(test::ImageMagick(),
                  {QStringLiteral("-size"), QString::fromLatin1(size),
                   QStringLiteral("gradient:") + QString::fromLatin1(gradient),
                   QStringLiteral("jpg:-")},
                  &out);
    return std::vector<uint8_t>(out.begin(), out.end());
}

TEST(CrwPreview, TheLargestJpegOfTheHeapsIsShown) {
    ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick (imagemagick) is needed";
    const std::vector<uint8_t> thumb = MagickJpeg("16x12", "red-blue");
    const std::vector<uint8_t> preview = MagickJpeg("40x30", "green-yellow");
    const std::vector<uint8_t> wide = MagickJpeg("60x10", "black-white"); // not larger both ways
    ASSERT_FALSE(thumb.empty() || preview.empty() || wide.empty());
    const std::vector<uint8_t> inner = Heap({{0x2008, preview}}, 0x300B);
    const std::vector<uint8_t> root =
        Heap({{0x2007, thumb}, {0x300A, inner}, {0x2007, wide}, {0x0805, {'h', 'i', 0}}}, 0x300A);
    std::vector<uint8_t> file = CrwFile(root);

    TMemoryStream s(file);
    TIEBitmap bitmap;
    EXPECT_TRUE(LoadCRWEmbeddedJpeg(bitmap, s));
    EXPECT_EQ(bitmap.Width(), 40);
    EXPECT_EQ(bitmap.Height(), 30);

    TIOParamsVals params;
    QString error;
    QByteArray jpeg;
    ASSERT_TRUE(DecodeRawPreview(file.data(), int64_t(file.size()), bitmap, params, error, &jpeg));
    EXPECT_EQ(jpeg,
              QByteArray(reinterpret_cast<const char*>(preview.data()), qsizetype(preview.size())));

    // Every cut fails or shows a picture; none loops or reads outside the file.
    for (size_t cut = 0; cut < file.size(); cut += 7) {
        TMemoryStream part(std::vector<uint8_t>(file.begin(), file.begin() + ptrdiff_t(cut)));
        TIEBitmap b(3, 2, ie24RGB);
        if (!LoadCRWEmbeddedJpeg(b, part)) {
            EXPECT_EQ(b.Width(), 3) << "left as it was at " << cut;
        }
    }
    // No signature and no byte order: nothing.
    file[0] = 'X';
    file[6] = 'X';
    TMemoryStream other(file);
    TIEBitmap untouched(3, 2, ie24RGB);
    EXPECT_FALSE(LoadCRWEmbeddedJpeg(untouched, other));
    EXPECT_EQ(untouched.Width(), 3);
}

// The heap's descriptive records become EXIF fields, its smallest JPEG the EXIF thumbnail and its
// camera settings and shot information the maker note, in either byte order.
TEST(CrwMetadata, RecordsBecomeExifFieldsThumbnailAndMakerNote) {
    ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick (imagemagick) is needed";
    const std::vector<uint8_t> thumb = MagickJpeg("16x12", "red-blue");
    const std::vector<uint8_t> preview = MagickJpeg("40x30", "green-yellow");
    const std::vector<uint8_t> narrow = MagickJpeg("8x20", "black-white"); // not smaller both ways
    ASSERT_FALSE(thumb.empty() || preview.empty() || narrow.empty());
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        const std::vector<uint8_t> inner =
            Heap({{0x2008, preview},
                  {0x102D, Values({92, 0, 0, 4, 2, 1}, 2, big)},
                  {0x080A, {'C', 'a', 'n', 'o', 'n', 0, 'E', 'O', 'S', ' ', '3', 0, 0}},
                  // shot information held in the entry itself
                  {0x502A, Values({66, 0, 160, 0xFF60}, 2, big)}},
                 0, big);
        const std::vector<uint8_t> root =
            Heap({{0x0032, std::vector<uint8_t>(200, 0)}, // a record of no interest, first
                  {0x2007, thumb},
                  {0x300A, inner},
                  {0x2007, narrow},
                  {0x0805, {'n', 'o', 't', 'e', 's', 0, 'x'}},
                  {0x080B, {'F', 'w', ' ', '1'}}, // no terminating zero: ends with the record
                  {0x1810, Values({3072, 2048}, 4, big)}},
                 0, big);
        TMemoryStream s(CrwFile(root, big));
        TIOParamsVals params;
        ASSERT_TRUE(ReadCRWMetadata(s, params));
        EXPECT_EQ(params.EXIF_ImageDescription, QByteArray("notes"));
        EXPECT_EQ(params.EXIF_Make, QByteArray("Canon"));
        EXPECT_EQ(params.EXIF_Model, QByteArray("EOS 3"));
        EXPECT_EQ(params.EXIF_Software, QByteArray("Fw 1"));
        EXPECT_EQ(params.EXIF_ExifImageWidth, 3072);
        EXPECT_EQ(params.EXIF_ExifImageHeight, 2048);
        ASSERT_TRUE(params.EXIF_Bitmap);
        EXPECT_EQ(params.EXIF_Bitmap->Width(), 16);
        EXPECT_EQ(params.EXIF_Bitmap->Height(), 12);
        const TIETagsHandler& note = params.EXIF_MakerNote;
        EXPECT_EQ(note.GetTagCount(1), 6);
        EXPECT_EQ(note.GetIntegerTag(1, 0), 92);
        EXPECT_EQ(note.GetIntegerTag(1, 3), 4);
        EXPECT_EQ(note.GetTagCount(4), 4);
        EXPECT_EQ(note.GetIntegerTag(4, 2), 160);
        EXPECT_EQ(note.GetIntegerTag(4, 3), 0xFF60);

        // The format's reader shows the preview and fills the same fields (of a file with the
        // heap signature: without it the file is not taken for a heap file).
        if (big)
            continue;
        TMemoryStream whole(CrwFile(root, big));
        TIEBitmap shown;
        TIOParamsVals read;
        read.GetThumbnail = true;
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        RawFormatCodec().ReadProc(whole, shown, read, false, progress);
        EXPECT_EQ(shown.Width(), 40);
        EXPECT_EQ(read.EXIF_Model, QByteArray("EOS 3"));
        EXPECT_EQ(read.EXIF_MakerNote.GetTagCount(1), 6);
    }

    // A heap without JPEG records empties a thumbnail left from before; a value of two 16-bit
    // numbers sits in its entry and reads back; junk changes nothing.
    TIOParamsVals params;
    params.EXIF_Bitmap = std::make_shared<TIEBitmap>(4, 4, ie24RGB);
    TMemoryStream bare(
        CrwFile(Heap({{0x080B, {'v', '2', 0}}, {0x102D, Values({7, 9}, 2, false)}})));
    ReadCRWMetadata(bare, params);
    EXPECT_TRUE(params.EXIF_Bitmap->IsEmpty());
    EXPECT_EQ(params.EXIF_Software, QByteArray("v2"));
    EXPECT_EQ(params.EXIF_MakerNote.GetIntegerTag(1, 1), 9);
    TMemoryStream junk(std::vector<uint8_t>(40, 'x'));
    EXPECT_FALSE(ReadCRWMetadata(junk, params));
    EXPECT_EQ(params.EXIF_Software, QByteArray("v2"));
}

// A camera's own heap file gives what exiftool reads from it.
TEST(CrwMetadata, ACameraFileGivesWhatExiftoolReads) {
    const QString path = test::CorpusDir() + QStringLiteral("/raw/exiftool/CanonRaw.crw");
    const std::vector<uint8_t> bytes = test::ReadWholeFile(path);
    ASSERT_FALSE(bytes.empty()) << "the corpus is missing " << path.toStdString();
    TIOParamsVals params;
    ASSERT_TRUE(ReadCRWMetadata(bytes.data(), int64_t(bytes.size()), params));
    EXPECT_EQ(params.EXIF_Make, QByteArray("Canon"));
    EXPECT_EQ(params.EXIF_Model, QByteArray("Canon EOS DIGITAL REBEL"));
    EXPECT_EQ(params.EXIF_Software, QByteArray("Firmware Version 1.1.1"));
    EXPECT_TRUE(params.EXIF_ImageDescription.isEmpty()); // its user comment, left blank
    EXPECT_EQ(params.EXIF_ExifImageWidth, 3072);
    EXPECT_EQ(params.EXIF_ExifImageHeight, 2048);
    // exiftool -v3: camera settings int16u[46] beginning 5c 00 00 00 00 00 04 00, shot
    // information int16u[33] with a0 00 third.
    EXPECT_EQ(params.EXIF_MakerNote.GetTagCount(1), 46);
    EXPECT_EQ(params.EXIF_MakerNote.GetIntegerTag(1, 0), 92);
    EXPECT_EQ(params.EXIF_MakerNote.GetIntegerTag(1, 3), 4);
    EXPECT_EQ(params.EXIF_MakerNote.GetTagCount(4), 33);
    EXPECT_EQ(params.EXIF_MakerNote.GetIntegerTag(4, 2), 160);
}

// A DNG's preview directory is found, and the sizes are told upright for every orientation; the
// preview is decoded reduced on request, as stored (the viewer turns it).
TEST(RawFacts, SizesPreviewAndOrientationBeforeAnyPixelIsDecoded) {
    const std::vector<uint8_t> jpeg = MagickJpeg("32x24", "red-blue");
    ASSERT_FALSE(jpeg.empty());
    for (const uint16_t orientation : {1, 3, 6, 8}) {
        SCOPED_TRACE(orientation);
        const std::vector<uint8_t> dng = MakeDng(64, 48, orientation, {jpeg, 32, 24});
        TRawFacts facts;
        QString error;
        ASSERT_TRUE(ReadRawFacts(dng.data(), int64_t(dng.size()), facts, error))
            << error.toStdString();
        const bool turned = orientation >= 5;
        EXPECT_EQ(facts.Orientation, orientation);
        EXPECT_EQ(facts.Width, turned ? 48 : 64);
        EXPECT_EQ(facts.Height, turned ? 64 : 48);
        EXPECT_EQ(facts.HalfWidth, turned ? 24 : 32);
        EXPECT_EQ(facts.HalfHeight, turned ? 32 : 24);
        EXPECT_EQ(facts.PreviewWidth, 32);
        EXPECT_EQ(facts.PreviewHeight, 24);
        TIEBitmap half;
        TIOParamsVals params;
        ASSERT_TRUE(
            DecodeRawPreviewScaled(dng.data(), int64_t(dng.size()), 2, half, params, error));
        EXPECT_EQ(half.Width(), 16);
        EXPECT_EQ(half.Height(), 12);
        // Red on top, blue at the bottom, as ImageMagick drew it.
        EXPECT_GT(half.Scanline(0)[2], 200);
        EXPECT_GT(half.Scanline(11)[0], 200);
        // The same read by the file's name, where the library reads the file itself.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.dng"));
        ASSERT_TRUE(WriteFile(path, dng));
        TRawFacts fromFile;
        ASSERT_TRUE(ReadRawFactsFile(path, fromFile, error)) << error.toStdString();
        EXPECT_EQ(fromFile.Orientation, facts.Orientation);
        EXPECT_EQ(fromFile.Width, facts.Width);
        EXPECT_EQ(fromFile.Height, facts.Height);
        EXPECT_EQ(fromFile.HalfWidth, facts.HalfWidth);
        EXPECT_EQ(fromFile.HalfHeight, facts.HalfHeight);
        EXPECT_EQ(fromFile.PreviewWidth, facts.PreviewWidth);
        EXPECT_EQ(fromFile.PreviewHeight, facts.PreviewHeight);
        TIEBitmap halfFromFile;
        TIOParamsVals fileParams;
        ASSERT_TRUE(DecodeRawPreviewScaledFile(path, 2, halfFromFile, fileParams, error));
        EXPECT_EQ(test::ToRGBA(halfFromFile), test::ToRGBA(half));
    }
    // A missing file, a folder and a pipe fail with a reason (the pipe without waiting for a
    // writer).
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.dng"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& path : {dir.filePath(QStringLiteral("missing.dng")), dir.path(), pipe}) {
        TRawFacts facts;
        QString error;
        EXPECT_FALSE(ReadRawFactsFile(path, facts, error));
        EXPECT_FALSE(error.isEmpty());
        TIEBitmap bitmap;
        TIOParamsVals params;
        EXPECT_FALSE(DecodeRawPreviewScaledFile(path, 1, bitmap, params, error));
        EXPECT_EQ(bitmap.Width(), 1);
    }
    // Without a preview directory: no preview, the sizes still known.
    const std::vector<uint8_t> bare = MakeDng(64, 48);
    TRawFacts facts;
    QString error;
    ASSERT_TRUE(ReadRawFacts(bare.data(), int64_t(bare.size()), facts, error));
    EXPECT_EQ(facts.PreviewWidth, 0);
    EXPECT_EQ(facts.Width, 64);
}

} // namespace
} // namespace orbipix
