// Inserting pages into DCX data through the IO component, in a stream and in a file: pages land
// at DCX_IMAGEINDEX, and an insertion that fails leaves the data as it was and says why.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "iotestsupport.h"

namespace orbipix {
namespace {

// The whole page has one grey value, which serves as its mark: a single sample is enough to tell
// which page was loaded.
void Fill(TIEBitmap& b, uint8_t grey) {
    b.Allocate(5, 3, ie24RGB);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            reinterpret_cast<TRGB*>(b.Scanline(y))[x] = TRGB{grey, grey, grey};
}

// The first red sample of page `index`, and the page count; -1 when the page does not load.
std::pair<int, int32_t> Page(const std::vector<uint8_t>& bytes, int32_t index) {
    // Works on its own copy of the bytes with a new component, so looking at a page cannot disturb
    // the data under test.
    TMemoryStream s(bytes);
    TImagoIO io;
    io.IOParams().SetImageIndex(index);
    io.LoadFromStream(s);
    if (io.AbortFlag())
        return {-1, 0};
    return {test::ToRGBA(*io.TargetBitmap())[0], io.IOParams().ImageCount};
}

// The image lives only as long as this call, so it has to be detached before returning; otherwise
// io would keep a pointer to a destroyed bitmap. A refused insertion shows in io's abort flag,
// which the caller checks.
void Insert(TImagoIO& io, TStream& s, uint8_t grey, int32_t index) {
    TIEBitmap image;
    Fill(image, grey);
    io.AttachIEBitmap(&image);
    io.IOParams().DCX_ImageIndex = index;
    io.WriteDcx(s);
    io.AttachIEBitmap(nullptr);
}

// An index equal to the page count appends; a lower one moves the pages from there on back by one.
TEST(DcxInsert, PagesLandAtTheirIndexInAStream) {
    TMemoryStream s;
    TImagoIO io;
    Insert(io, s, 10, 0); // [10]
    Insert(io, s, 30, 1); // [10, 30]
    Insert(io, s, 20, 1); // [10, 20, 30]
    Insert(io, s, 5, 0);  // [5, 10, 20, 30]
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    const std::vector<uint8_t> bytes = s.Bytes();
    const int expected[] = {5, 10, 20, 30};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Page(bytes, i), std::make_pair(expected[i], 4));
    }
    TMemoryStream file(bytes);
    // The empty name gives no extension to go by, so the content has to identify the format.
    EXPECT_EQ(DetectStreamFormat(file, QString()), ioDCX);
}

TEST(DcxInsert, FailedInsertionLeavesTheStreamAndSaysWhy) {
    TMemoryStream pages;
    TImagoIO io;
    Insert(io, pages, 10, 0);
    Insert(io, pages, 20, 1);
    const std::vector<uint8_t> twoPages = pages.Bytes();
    // With two pages, index 2 would still append, so 3 is the first index past the end.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t index;
        const char* why;
    } kCases[] = {
        {"index past the end", twoPages, 3, "cannot be inserted into a DCX file of 2 pages"},
        {"negative index", twoPages, -1, "cannot be inserted"},
        {"not a DCX", std::vector<uint8_t>(300, 0x0A), 0, "only be inserted into a DCX file"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TMemoryStream s(c.bytes);
        // A new component for each case, so the flag and the message can only come from this
        // insertion.
        TImagoIO failing;
        Insert(failing, s, 99, c.index);
        EXPECT_TRUE(failing.AbortFlag());
        EXPECT_TRUE(failing.ErrorText().contains(QLatin1String(c.why)))
            << failing.ErrorText().toStdString();
        EXPECT_EQ(s.Bytes(), c.bytes);
    }
}

// Pages 40 and 80 are written in order, then 60 goes in at index 1 between them. After that, a bad
// index and a file of another format must both leave the file on disk alone.
TEST(DcxInsert, FileInsertionKeepsTheFileWhenItFails) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("fax.dcx"));
    TImagoIO io;
    TIEBitmap first, second, third;
    Fill(first, 40);
    Fill(second, 80);
    Fill(third, 60);
    io.AttachIEBitmap(&first);
    io.IOParams().DCX_ImageIndex = 0;
    io.InsertPageToFileDcx(name); // a missing file is made with the page
    io.AttachIEBitmap(&second);
    io.IOParams().DCX_ImageIndex = 1;
    io.InsertPageToFileDcx(name);
    io.AttachIEBitmap(&third);
    io.IOParams().DCX_ImageIndex = 1;
    io.InsertPageToFileDcx(name);
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    const std::vector<uint8_t> before = test::ReadWholeFile(name);
    EXPECT_EQ(Page(before, 0), std::make_pair(40, 3));
    EXPECT_EQ(Page(before, 1), std::make_pair(60, 3));
    EXPECT_EQ(Page(before, 2), std::make_pair(80, 3));

    io.IOParams().DCX_ImageIndex = 7;
    io.InsertPageToFileDcx(name);
    EXPECT_TRUE(io.AbortFlag());
    EXPECT_FALSE(io.ErrorText().isEmpty());
    EXPECT_EQ(test::ReadWholeFile(name), before);

    // A file of another format is never overwritten with pages.
    const QString other = dir.filePath(QStringLiteral("note.dcx"));
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a fax at all, only some text");
    f.close();
    // Index 0 was accepted for a new file above, so the refusal here comes from the content and
    // not from the index.
    io.IOParams().DCX_ImageIndex = 0;
    io.InsertPageToFileDcx(other);
    EXPECT_TRUE(io.AbortFlag());
    // The text written above is 32 bytes long.
    EXPECT_EQ(test::ReadWholeFile(other).size(), 32u);
    // The bitmaps were declared after io and are destroyed before it, so io must let go of the
    // last one first.
    io.AttachIEBitmap(nullptr);
}

} // namespace
} // namespace orbipix
