/*
 * Checks how a set of image file parameters behaves when it is read and written as text by
 * property name, assigned, cleared and stored as bytes. The tests run from the defaults through
 * lenient text parsing to setters that keep linked fields equal and tell an owner. The stream
 * tests lean on small helpers that fill a set, compare two sets field by field, or turn a set into
 * bytes for exact comparison. Older stream versions, truncated streams and a damaged count are
 * covered too. A stream has to be rewound to 0 between writing it and reading it back.
 */
#include <cstring>

#include <QFile>

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {
namespace {

// Latin-1 turns each byte into one character, so the control bytes in the cases below (0x01 and
// 0x7F) reach the property code as they are.
QString S(const char* text) {
    return QString::fromLatin1(text);
}

// Records what the parameters tell their owner.
struct RecordingOwner : TIOParamsOwner {
    // -1 stands for "not told yet": no test here sends such a resolution.
    int dpiX = -1;
    int dpiY = -1;
    void ParamsDpiXChanged(int32_t v) override { dpiX = v; }
    void ParamsDpiYChanged(int32_t v) override { dpiY = v; }
};

TEST(TIOParamsVals, DefaultsAfterCreate) {
    // The owner is passed by address, so it is declared first and outlives the parameters.
    RecordingOwner owner;
    TIOParamsVals p(&owner);
    // Values are compared in the text form GetProperty returns: flags read as 1 or 0 and colours
    // as three numbers with commas. Some names are in mixed case because the lookup ignores case.
    // The EXIF numbers listed start below zero, so a stored 0 differs from the default.
    const std::pair<const char*, const char*> expected[] = {
        {"BITSPERSAMPLE", "8"},
        {"SAMPLESPERPIXEL", "3"},
        {"DPIX", "96"},
        {"FILETYPE", "0"},
        {"FILETYPESTR", ""},
        {"TIFF_COMPRESSION", "5"},
        {"TIFF_FILLORDER", "1"},
        {"GIF_VERSION", "GIF89a"},
        {"JPEG_QUALITY", "90"},
        {"JPEG_SCALE", "1"},
        {"JPEG_OPTIMALHUFFMAN", "1"},
        {"J2000_RATE", "1"},
        {"PCX_VERSION", "5"},
        {"ICO_BACKGROUND", "255,255,255"},
        {"PNG_COMPRESSION", "9"},
        {"WEBP_SHARPYUV", "1"},
        {"TGA_GAMMA", "2.2"},
        {"PS_TITLE", "No Title"},
        {"PDF_TOLVEX_PAGESIZE", "2"},
        {"PDF_Tolvex_Landscape", "1"},
        {"RAW_GAMMA", "0.6"},
        {"EXIF_FLASH", "-1"},
        {"EXIF_BRIGHTNESSVALUE", "-123456"},
        {"EXIF_FocalLengthIn35mmFilm", "-1"},
        {"COLORMAPCOUNT", "0"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(p.GetProperty(S(name)), S(value)) << name;
    // Checked on the fields themselves, without the conversion to text in between.
    EXPECT_TRUE(p.LoadExif);
    EXPECT_TRUE(p.DecodeFullSize);
    EXPECT_EQ(p.TIFF_Orientation, 1);
    EXPECT_EQ(p.ICO_Sizes[0].Width, 64);
    EXPECT_EQ(p.ICO_BitCounts[0], 8);
    EXPECT_EQ(p.ReservedInts[0], 8);
    EXPECT_GT(p.TGA_Date, 40000); // today
}

TEST(TIOParamsVals, UnknownNamesReadInvalidAndAreIgnoredOnWrite) {
    TIOParamsVals p;
    // An unknown name is no error: a read gives this fixed text and a write does nothing, so a
    // mistyped name raises no exception.
    EXPECT_EQ(p.GetProperty(S("NO_SUCH_THING")), S("INVALID PROPERTY"));
    EXPECT_EQ(p.GetProperty(S("COLORMAPITEM0")), S("INVALID PROPERTY")); // no palette
    p.SetProperty(S("NO_SUCH_THING"), S("1"));
    // A palette item can be written once it exists. Index 3 of an empty palette is dropped and
    // does not make the palette grow.
    p.SetProperty(S("COLORMAPITEM3"), S("1,2,3"));
    EXPECT_EQ(p.ColorMapCount(), 0);
    p.ColorMap.assign(2, TRGB{}); // resize() trips a false overflow warning of GCC 12 at -O2
    // Item 1 now lies within the two entries, so the write lands. Blanks round the numbers are
    // accepted and do not come back on reading.
    p.SetProperty(S("colormapitem1"), S("10, 20 ,30"));
    EXPECT_EQ(p.GetProperty(S("COLORMAPITEM1")), S("10,20,30"));
    EXPECT_EQ(p.ColorMap[1], MakeRGB(10, 20, 30));
}

TEST(TIOParamsVals, WritingByName) {
    struct Case {
        const char* name;
        const char* value;
        const char* readName;
        const char* expected;
    };
    // Each row writes one name and reads the same or a linked one. EXIF_XRESOLUTION takes the
    // comma of "72,5" as a decimal point, cuts the value to 72 and shares it with DPIX. Text that
    // is no number gives a fallback that need not be the default: SAMPLESPERPIXEL starts at 3, but
    // "?" makes it 8. JPEG_COLORSPACE keeps the low byte, 259 - 256 = 3. FILETYPE and
    // TIFF_IMAGECOUNT ignore the write, and control characters are dropped from names and values.
    const Case cases[] = {
        {"DPIX", "300", "EXIF_XRESOLUTION", "300"},
        {"EXIF_XRESOLUTION", "72,5", "DPIX", "72"},
        {"EXIF_XRESOLUTION", "72,5", "EXIF_XRESOLUTION", "72"},
        {"EXIF_YRESOLUTION", "299.9", "DPIY", "299"},
        {"jpeg_samplingh", "4", "JPEG_SamplingH", "4"},
        {"GIF_BACKGROUND", " 10 , 20 , 30 ", "GIF_BACKGROUND", "10,20,30"},
        {"GIF_TRANSPCOLOR", "256,x", "GIF_TRANSPCOLOR", "0,0,0"},
        {"TIFF_IMAGEINDEX", "3", "CUR_IMAGEINDEX", "3"},
        {"IMAGECOUNT", "7", "GIF_IMAGECOUNT", "7"},
        {"GETTHUMBNAIL", "true", "RAW_GETEXIFTHUMBNAIL", "1"},
        {"EXIF_ORIENTATION", "6", "EXIF_ORIENTATION", "6"},
        {"BITSPERSAMPLE", "many", "BITSPERSAMPLE", "8"},
        {"SAMPLESPERPIXEL", "?", "SAMPLESPERPIXEL", "8"},
        {"WEBP_QUALITY", "", "WEBP_QUALITY", "100"},
        {"EXIF_FILESOURCE", "n/a", "EXIF_FILESOURCE", "-1"},
        {"PDF_TOLVEX_LEFT", "-", "PDF_TOLVEX_LEFT", "300"},
        {"RAW_HALFSIZE", "t", "RAW_HALFSIZE", "1"},
        {"WEBP_LOSSLESS", "2", "WEBP_LOSSLESS", "0"},
        {"J2000_RATE", "0,25", "J2000_RATE", "0.25"},
        {"FILETYPE", "3", "FILETYPE", "0"},
        {"TIFF_IMAGECOUNT", "3", "TIFF_IMAGECOUNT", "0"},
        {"TIFF_\x01PAGENAME", "page\x7f one", "TIFF_PAGENAME", "page one"},
        {"JPEG_COLORSPACE", "259", "JPEG_COLORSPACE", "3"},
    };
    // A fresh object for each row keeps a linked field set by one row from changing the result of
    // the next.
    for (const Case& c : cases) {
        TIOParamsVals p;
        p.SetProperty(S(c.name), S(c.value));
        EXPECT_EQ(p.GetProperty(S(c.readName)), S(c.expected)) << c.name << "=" << c.value;
    }
}

TEST(TIOParamsVals, NumericBooleansChangeOnlyOnZeroOrOne) {
    TIOParamsVals p;
    p.SetProperty(S("GIF_INTERLACED"), S("1"));
    EXPECT_TRUE(p.GIF_Interlaced);
    // Tried while the flag is true, so that both a reset to false and a toggle would show.
    p.SetProperty(S("GIF_INTERLACED"), S("2"));
    EXPECT_TRUE(p.GIF_Interlaced);
    p.SetProperty(S("GIF_INTERLACED"), S("0"));
    EXPECT_FALSE(p.GIF_Interlaced);
    p.SetProperty(S("GIF_INTERLACED"), S("true")); // not a number: 0
    EXPECT_FALSE(p.GIF_Interlaced);
}

TEST(TIOParamsVals, JointSettersAndTheOwner) {
    RecordingOwner owner;
    TIOParamsVals p(&owner);
    // 299.9 is cut, not rounded, and the EXIF field takes the cut value, so the two resolutions
    // cannot disagree.
    p.SetDpiXFloat(299.9);
    EXPECT_EQ(p.DpiX, 299);
    EXPECT_EQ(p.EXIF_XResolution, 299.0);
    EXPECT_EQ(owner.dpiX, 299);
    // One call sets the general index and the five kept per format.
    p.SetImageIndex(3);
    for (int32_t v : {p.ImageIndex, p.TIFF_ImageIndex, p.DCX_ImageIndex, p.GIF_ImageIndex,
                      p.ICO_ImageIndex, p.CUR_ImageIndex})
        EXPECT_EQ(v, 3);

    // The indexes are set directly and disagree: 3 for the cursor, 9 for TIFF. After Assign the
    // copy holds 3 in all six, so the cursor index decides and the 9 is lost. DpiY is also set
    // directly, past its setter, yet the copy's EXIF_YResolution becomes 150 and its owner hears
    // of it, so Assign brings the linked fields into line.
    TIOParamsVals source;
    source.CUR_ImageIndex = 3;
    source.TIFF_ImageIndex = 9;
    source.DpiY = 150;
    TIOParamsVals copy(&owner);
    copy.Assign(source);
    for (int32_t v : {copy.ImageIndex, copy.TIFF_ImageIndex, copy.DCX_ImageIndex,
                      copy.GIF_ImageIndex, copy.ICO_ImageIndex, copy.CUR_ImageIndex})
        EXPECT_EQ(v, 3);
    // The link to the owner is not part of the copied values: the source has none and the copy
    // keeps its own.
    EXPECT_EQ(copy.Owner(), &owner);
    EXPECT_EQ(copy.EXIF_Bitmap, nullptr);

    // A null bitmap stays null on Assign, as checked above. One that is set is duplicated, so
    // drawing on one image cannot alter the other.
    source.EXIF_Bitmap = std::make_shared<TIEBitmap>(4, 3, ie24RGB);
    copy.Assign(source);
    ASSERT_NE(copy.EXIF_Bitmap, nullptr);
    EXPECT_NE(copy.EXIF_Bitmap, source.EXIF_Bitmap); // a copy, not the same image
    EXPECT_EQ(copy.EXIF_Bitmap->Width(), 4);
    EXPECT_EQ(owner.dpiY, 150);
    EXPECT_EQ(copy.EXIF_YResolution, 150.0);
}

TEST(TIOParamsVals, ClearMetadataKeepsSizeAndResolution) {
    TIOParamsVals p;
    p.Width = 640;
    p.Height = 480;
    // No owner is attached here, so the setter has to cope with having nobody to tell.
    p.SetDpi(300);
    // The sampling factors count as metadata: they drop to 0 while the size and resolution stay.
    p.JPEG_SamplingH = 2;
    p.JPEG_SamplingV = 2;
    p.EXIF_Make = "camera";
    p.PNG_TextKeys << "Title";
    p.JPEG_MarkerList.AddMarker(0xFE, "c", 1);
    p.GetInputICC().LoadFromBuffer("icc", 3);
    p.ClearMetadata();
    EXPECT_EQ(p.Width, 640);
    EXPECT_EQ(p.Height, 480);
    EXPECT_EQ(p.DpiX, 300);
    EXPECT_EQ(p.DpiY, 300);
    EXPECT_EQ(p.JPEG_SamplingH, 0);
    EXPECT_EQ(p.JPEG_SamplingV, 0);
    EXPECT_TRUE(p.EXIF_Make.isEmpty());
    EXPECT_TRUE(p.PNG_TextKeys.isEmpty());
    EXPECT_EQ(p.JPEG_MarkerList.Count(), 0);
    // The profile itself is gone. That differs from the state after a stream read, where an unset
    // profile is present with 0 bytes.
    EXPECT_FALSE(p.InputICC.has_value());
}

// Gives every field reachable by name a value other than its default.
void ChangeEverything(TIOParamsVals& p) {
    // The new value is worked out from the current text, so a property added to the name list is
    // visited without a change here.
    for (const QString& name : TIOParamsVals::PropertyNames()) {
        // Set below as a plain number instead.
        if (name == QLatin1String("TGA_DATE"))
            continue;
        const QString now = p.GetProperty(name);
        // The whole number has to be tried before the double when choosing below, since a text
        // such as "8" parses as both.
        bool isInt = false;
        const int n = now.toInt(&isInt);
        bool isDouble = false;
        const double d = now.toDouble(&isDouble);
        QString next;
        // The text tells the kind of field: two commas mean a colour. A 1 becomes 0, which a
        // numeric flag accepts. For other whole numbers the hash of the name picks the step, so 8
        // becomes a value from 9 to 58 and fields with equal defaults tend to end up different.
        // Two fields swapped in the byte form can then be noticed.
        if (now.count(QLatin1Char(',')) == 2)
            next = QStringLiteral("1,2,3");
        else if (isInt)
            next = QString::number(n == 1 ? 0 : n + 1 + qHash(name) % 50);
        else if (isDouble)
            next = QString::number(d + 0.5);
        else
            next = QStringLiteral("text of ") + name;
        p.SetProperty(name, next);
    }
    // The fields from here on are assigned directly, because a write by name may be ignored, as it
    // is for the file type. The accented file name would show a conversion that keeps ASCII alone.
    p.FileName = QStringLiteral("/pictures/\u00e9t\u00e9.qnt");
    p.FileType = ioQNT;
    p.TGA_Date = 40000;
    p.ColorMap = {MakeRGB(1, 2, 3), MakeRGB(4, 5, 6)};
    p.TIFF_Orientation = 6;
    p.GIF_Comments = {"one", "two"};
    p.GIF_DisposalMethod = 2;
    // The length is given because the data ends in two zero bytes, which a search for the end of
    // the text would lose: 4 + 2 = 6.
    p.JPEG_MarkerList.AddMarker(0xE1, "Exif\0\0", 6);
    p.JPEG_OriginalWidth = 1000;
    p.JPEG_OriginalHeight = 800;
    p.ICO_Sizes[1] = {32, 32};
    p.ICO_BitCounts[1] = 32;
    p.PNG_TextKeys = {"Title"};
    p.PNG_TextValues = {"A title"};
    p.IPTC_Info.AddItem(2, 120, 5, "hello");
    p.PXM_Comments = {"made here"};
    p.AVI_FrameCount = 12;
    p.AVI_FrameDelayTime = 40;
    // The 13 bytes are what ExpectSameStreamFields looks for in the set read back.
    p.GetInputICC().LoadFromBuffer("input profile", 13);
    p.ReservedFlags = {true, true};
    p.ReservedInts = {3, 4};
}

// The order of arguments matters: b is the set that was read, and the profile checks look at b
// alone.
void ExpectSameStreamFields(const TIOParamsVals& a, const TIOParamsVals& b) {
    for (const QString& name : TIOParamsVals::PropertyNames()) {
        // The EXIF and XMP properties are left out of the comparison, although ChangeEverything
        // visits them in the written set.
        if (name.startsWith(QLatin1String("EXIF_")) || name == QLatin1String("XMP_INFO"))
            continue;
        EXPECT_EQ(a.GetProperty(name), b.GetProperty(name)) << name.toStdString();
    }
    EXPECT_EQ(a.FileName, b.FileName);
    EXPECT_EQ(a.TGA_Date, b.TGA_Date);
    EXPECT_EQ(a.ColorMap, b.ColorMap);
    EXPECT_EQ(a.TIFF_Orientation, b.TIFF_Orientation);
    EXPECT_EQ(a.GIF_Comments, b.GIF_Comments);
    EXPECT_EQ(a.GIF_DisposalMethod, b.GIF_DisposalMethod);
    EXPECT_EQ(a.JPEG_MarkerList, b.JPEG_MarkerList);
    EXPECT_EQ(a.JPEG_OriginalWidth, b.JPEG_OriginalWidth);
    EXPECT_EQ(a.JPEG_OriginalHeight, b.JPEG_OriginalHeight);
    EXPECT_EQ(a.ICO_Sizes, b.ICO_Sizes);
    EXPECT_EQ(a.ICO_BitCounts, b.ICO_BitCounts);
    EXPECT_EQ(a.PNG_TextKeys, b.PNG_TextKeys);
    EXPECT_EQ(a.PNG_TextValues, b.PNG_TextValues);
    EXPECT_EQ(a.IPTC_Info, b.IPTC_Info);
    EXPECT_EQ(a.PXM_Comments, b.PXM_Comments);
    EXPECT_EQ(a.AVI_FrameCount, b.AVI_FrameCount);
    EXPECT_EQ(a.AVI_FrameDelayTime, b.AVI_FrameDelayTime);
    // ASSERT leaves this function at once, so the dereference below is not reached without a
    // value.
    ASSERT_TRUE(b.InputICC.has_value());
    EXPECT_EQ(b.InputICC->RawSize(), 13);
    // ChangeEverything sets no output profile, yet the set read back has one of 0 bytes: a missing
    // profile returns from the stream as an empty one.
    ASSERT_TRUE(b.OutputICC.has_value());
    EXPECT_EQ(b.OutputICC->RawSize(), 0);
    EXPECT_EQ(a.ReservedFlags, b.ReservedFlags);
    EXPECT_EQ(a.ReservedInts, b.ReservedInts);
}

TEST(TIOParamsVals, StreamFormRestoresEveryField) {
    TIOParamsVals written;
    ChangeEverything(written);
    // Makes sure the fields really were changed. Two sets left at their defaults would also
    // compare equal.
    EXPECT_EQ(written.GetProperty(S("GIF_VERSION")), S("text of GIF_VERSION"));

    TMemoryStream s;
    written.WriteToStream(s);
    s.SetPosition(0);
    TIOParamsVals read;
    read.ReadFromStream(s);
    // Ending at the last byte shows that the reader takes exactly what the writer put out.
    EXPECT_EQ(s.Position(), s.Size());
    ExpectSameStreamFields(written, read);
}

TEST(TIOParamsVals, Version24StreamHasNoImageIndexNorFillOrder) {
    TIOParamsVals written; // empty name and palette, so the offsets below hold
    written.SetImageIndex(5);
    written.TIFF_FillOrder = 2;
    // This field lies behind both cuts made below, so it reads as 3 only if the reader leaves out
    // exactly the removed bytes.
    written.PCX_Version = 3;
    TMemoryStream s;
    written.WriteToStream(s);
    // With an empty name and palette the nine bytes start at 4 (version) + 4 (name length) + 4
    // (file type) + 24 (six sizes) + 4 (palette count) = 40.
    std::vector<uint8_t> bytes = s.Bytes();
    // Version 26 adds the fill order (4 bytes after the TIFF ZIP level) and version 25 the image
    // index, count and thumbnail switch (9 bytes after the palette).
    bytes.erase(bytes.begin() + 104, bytes.begin() + 108);
    // Cut second because it lies in front: cutting it first would move the fill order from 104 to
    // 95.
    bytes.erase(bytes.begin() + 40, bytes.begin() + 49);
    // The version is stored low byte first, so changing this one byte is enough.
    bytes[0] = 24;

    TIOParamsVals read;
    // Recognisable values for the fields version 24 lacks: the read must leave them as they are.
    read.ImageIndex = 77;
    read.ImageCount = 78;
    read.SetGetThumbnail(true);
    read.TIFF_FillOrder = 9;
    TMemoryStream old(bytes);
    read.ReadFromStream(old);
    EXPECT_EQ(old.Position(), old.Size());
    EXPECT_EQ(read.ImageIndex, 77);
    EXPECT_EQ(read.ImageCount, 78);
    EXPECT_TRUE(read.GetThumbnail);
    EXPECT_EQ(read.TIFF_FillOrder, 9);
    // The TIFF index has its own place in the stream. Reading it does not spread it to the general
    // index, which stays 77.
    EXPECT_EQ(read.TIFF_ImageIndex, 5);
    EXPECT_EQ(read.PCX_Version, 3);
}

// The oldest form: one byte of file type, and two unused values where the icon and cursor
// fields came later.
TEST(TIOParamsVals, Version0StreamReadsItsFewFields) {
    TMemoryStream s;
    const auto i32 = [&s](int32_t v) { s.WriteBuffer(&v, 4); };
    const auto u8 = [&s](uint8_t v) { s.WriteBuffer(&v, 1); };
    // Writes the length in bytes, then the bytes without a closing zero.
    const auto narrow = [&](const char* text) {
        i32(int32_t(std::strlen(text)));
        s.WriteBuffer(text, int64_t(std::strlen(text)));
    };
    i32(0); // version
    // The length counts characters, but each takes two bytes, so a length of 1 is followed by 2
    // bytes.
    i32(1); // file name of one character
    s.WriteBuffer("a\0", 2);
    u8(ioPNG); // file type, one byte
    for (int32_t v : {8, 3, 320, 200, 72, 72})
        i32(v);
    i32(1); // one palette entry
    // The entry is stored in reverse order: the bytes 1, 2, 3 read back as MakeRGB(3, 2, 1).
    u8(1), u8(2), u8(3);
    u8(1), i32(0), u8(2), i32(1), i32(0), i32(0); // TIFF
    narrow("doc"), narrow(""), narrow("");
    i32(0), i32(0);
    narrow("GIF87a");
    // The last of these four is the delay time checked below.
    i32(0), i32(0), i32(0), i32(10);
    u8(0), u8(0), u8(0), u8(0), u8(0);
    i32(0), i32(0), u8(0), u8(0), u8(0), i32(0);
    u8(2), i32(75), u8(0), u8(2), i32(0), i32(0), u8(1), i32(0), u8(0); // JPEG
    i32(5), u8(1), u8(1), u8(0);                                        // PCX and BMP
    i32(9), i32(9);                            // where the icon fields came later
    i32(9), i32(9);                            // and the cursor fields
    u8(1), u8(0), u8(0), u8(0), u8(6), i32(6); // PNG
    u8(0), i32(80), u8(1);                     // WebP
    s.SetPosition(0);

    TIOParamsVals p;
    // The 4 tells three outcomes apart: 4 would mean the fields were left alone, 9 that they took
    // the unused values, and the expected 0 that they were reset.
    p.ICO_ImageIndex = p.CUR_ImageIndex = p.CUR_XHotSpot = 4;
    p.TGA_GrayLevel = true; // not in this version: kept
    p.ReadFromStream(s);
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(p.FileName, QStringLiteral("a"));
    EXPECT_EQ(p.FileType, ioPNG);
    EXPECT_EQ(p.Width, 320);
    EXPECT_EQ(p.ColorMap, std::vector<TRGB>{MakeRGB(3, 2, 1)});
    EXPECT_EQ(p.TIFF_DocumentName, QByteArray("doc"));
    EXPECT_EQ(p.GIF_Version, QByteArray("GIF87a"));
    EXPECT_EQ(p.GIF_DelayTime, 10);
    EXPECT_EQ(p.JPEG_Quality, 75);
    EXPECT_EQ(p.ICO_ImageIndex, 0);
    EXPECT_EQ(p.CUR_ImageIndex, 0);
    EXPECT_EQ(p.CUR_XHotSpot, 0);
    EXPECT_TRUE(p.PNG_Interlaced);
    EXPECT_EQ(p.PNG_Compression, 6);
    EXPECT_EQ(p.WEBP_Quality, 80);
    EXPECT_TRUE(p.TGA_GrayLevel);
}

// Allows two sets to be compared as a whole, though just in the fields the stream carries.
std::vector<uint8_t> ByteForm(TIOParamsVals& p) {
    TMemoryStream s;
    p.WriteToStream(s);
    return s.Bytes();
}

// A read that fails part way leaves the parameters as they were, whatever it had read by then.
TEST(TIOParamsVals, FailedReadChangesNothing) {
    TIOParamsVals written;
    ChangeEverything(written);
    const std::vector<uint8_t> full = ByteForm(written);
    TIOParamsVals read;
    // Fields of several kinds hold values of their own, so a partial change shows whichever kind
    // it touches.
    read.FileName = QStringLiteral("kept");
    read.JPEG_Quality = 33;
    read.ColorMap = {MakeRGB(9, 9, 9)};
    read.IPTC_Info.AddItem(2, 5, 1, "k");
    read.GetOutputICC().LoadFromBuffer("kept profile", 12);
    const std::vector<uint8_t> before = ByteForm(read);
    // Tries each length from an empty stream to one byte short of the full one. To pass, the
    // reader must not change the object before its last read has succeeded.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        TMemoryStream truncated(std::vector<uint8_t>(full.begin(), full.begin() + cut));
        ASSERT_THROW(read.ReadFromStream(truncated), EReadError) << cut;
        ASSERT_EQ(ByteForm(read), before) << "cut at " << cut;
    }
    TMemoryStream whole(full);
    // The same object is still usable after the failures. Equality with the full bytes also shows
    // that nothing of its old values remains, the output profile included.
    read.ReadFromStream(whole);
    EXPECT_EQ(ByteForm(read), full);
}

// A stored parameter block with a value in every field reads and writes back byte for byte: a
// change of the field table that moved or dropped a field of the byte form shows here.
TEST(TIOParamsVals, StoredBlockReadsAndWritesBackUnchanged) {
    // The macro has to be a string literal, since it is joined to the file name at compile time.
    QFile f(QStringLiteral(ORBIPIX_IO_TEST_DATA "/params-v26-filled.bin"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray stored = f.readAll();
    TMemoryStream in(std::vector<uint8_t>(stored.begin(), stored.end()));
    TIOParamsVals p;
    p.ReadFromStream(in);
    EXPECT_EQ(in.Position(), in.Size());
    EXPECT_EQ(p.FileName, QStringLiteral("/pictures/\u00e9t\u00e9.qnt"));
    EXPECT_EQ(p.FileType, ioQNT);
    EXPECT_EQ(p.GetProperty(S("GIF_VERSION")), S("text of GIF_VERSION"));
    EXPECT_EQ(p.TGA_Date, 40000);
    EXPECT_EQ(p.ReservedInts, (std::array<int32_t, 2>{3, 4}));
    // Writing and reading with the same field table cannot reveal a field moved on both sides at
    // once. Bytes stored beforehand can.
    const std::vector<uint8_t> written = ByteForm(p);
    EXPECT_EQ(written, std::vector<uint8_t>(stored.begin(), stored.end()));
}

TEST(TIOParamsVals, DamagedStreamRaisesInsteadOfAllocating) {
    TIOParamsVals written;
    TMemoryStream s;
    written.WriteToStream(s);
    std::vector<uint8_t> bytes = s.Bytes();
    // The palette count (after version, name, type and six sizes) claims 500 million colours.
    bytes[36] = 0x00;
    // Low byte first, 00 65 CD 1D is 0x1DCD6500, or 500,000,000. At three bytes a colour that asks
    // for 1.5 billion bytes from a short stream.
    bytes[37] = 0x65;
    bytes[38] = 0xCD;
    bytes[39] = 0x1D;
    TMemoryStream damaged(bytes);
    TIOParamsVals read;
    EXPECT_THROW(read.ReadFromStream(damaged), EReadError);

    // Cut from the undamaged bytes: 60 of them reach past the empty palette and the nine bytes
    // behind it, and end among the TIFF fields.
    TMemoryStream truncated(std::vector<uint8_t>(s.Bytes().begin(), s.Bytes().begin() + 60));
    EXPECT_THROW(read.ReadFromStream(truncated), EReadError);
}

} // namespace
} // namespace orbipix
