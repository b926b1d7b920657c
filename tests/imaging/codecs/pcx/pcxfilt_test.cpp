// PCX reading: run-length data longer than the reader's block, with a run whose count byte ends
// one block and whose value byte starts the next, and raw data over the same boundary. The IO
// component's PCX stream members with their stream header, and its DCX file save.
#include <cstring>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/pcx/pcxfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio.h"

namespace orbipix {
namespace {

// An 8-bit, three-plane PCX of w x h whose data bytes are made by `code`, which also gives the
// lines' bytes they decode to.
struct TPcxFile {
    std::vector<uint8_t> file;
    std::vector<uint8_t> lines; // red, green, blue planes of each row, bpl = w
};

TPcxFile MakeFile(int32_t w, int32_t h, bool rle, size_t splitRunAt) {
    TPcxFile f;
    f.file.assign(128, 0);
    f.file[0] = 10;
    f.file[1] = 5;
    f.file[2] = rle ? 1 : 0;
    f.file[3] = 8;
    f.file[8] = static_cast<uint8_t>(w - 1);
    f.file[9] = static_cast<uint8_t>((w - 1) >> 8);
    f.file[10] = static_cast<uint8_t>(h - 1);
    f.file[11] = static_cast<uint8_t>((h - 1) >> 8);
    f.file[65] = 3;
    f.file[66] = static_cast<uint8_t>(w);
    f.file[67] = static_cast<uint8_t>(w >> 8);
    const size_t total = static_cast<size_t>(w) * 3 * h;
    for (size_t k = 0; f.lines.size() < total; ++k) {
        const size_t at = f.file.size() - 128;
        // Runs of 5 (or less at the end), one of them starting on the block's last byte.
        if (rle && (at + 1 == splitRunAt || (k % 5 == 0 && at + 2 != splitRunAt))) {
            const size_t n = std::min<size_t>(5, total - f.lines.size());
            const auto value = static_cast<uint8_t>(200 + k % 50);
            f.file.insert(f.file.end(), {static_cast<uint8_t>(0xC0 | n), value});
            f.lines.insert(f.lines.end(), n, value);
        } else {
            const auto value = static_cast<uint8_t>(k * 7 % 192);
            f.file.push_back(value);
            f.lines.push_back(value);
        }
    }
    return f;
}

TEST(PcxRead, DataLongerThanABlockDecodesWhole) {
    const size_t block = bmpfilt::TBlockReader::kBlockBytes;
    for (const bool rle : {true, false}) {
        SCOPED_TRACE(rle ? "rle" : "raw");
        const int32_t w = 601, h = 300; // 540,900 bytes of lines
        const TPcxFile f = MakeFile(w, h, rle, block);
        ASSERT_GT(f.file.size(), 128 + block);
        if (rle) { // the run's count byte is the block's last, its value the next block's first
            ASSERT_EQ(f.file[128 + block - 1], 0xC5);
        }
        TMemoryStream s(f.file);
        TIEBitmap b;
        TIOParamsVals p;
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        ReadPcxStream(s, b, p, false, progress, static_cast<int64_t>(f.file.size()));
        ASSERT_FALSE(abort.load());
        ASSERT_EQ(b.Width(), w);
        ASSERT_EQ(b.Height(), h);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* line = f.lines.data() + static_cast<size_t>(y) * w * 3;
            const auto* row = reinterpret_cast<const TRGB*>(b.Scanline(y));
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(row[x], (TRGB{line[2 * w + x], line[w + x], line[x]}))
                    << "x " << x << " y " << y;
        }
        EXPECT_FALSE(p.ReadIncomplete);
    }
}

// Data that ends inside the lines gives the lines it holds, the rest zero, and the picture is
// said to be read incomplete.
TEST(PcxRead, DataThatEndsEarlyKeepsItsLinesAndSaysSo) {
    for (const bool rle : {true, false}) {
        SCOPED_TRACE(rle ? "rle" : "raw");
        const int32_t w = 40, h = 30;
        const TPcxFile f = MakeFile(w, h, rle, 0);
        const std::vector<uint8_t> cut(
            f.file.begin(), f.file.begin() + ptrdiff_t(128 + (f.file.size() - 128) * 6 / 10));
        TMemoryStream s(cut);
        TIEBitmap b;
        TIOParamsVals p;
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        ReadPcxStream(s, b, p, false, progress, static_cast<int64_t>(cut.size()));
        ASSERT_FALSE(abort.load());
        EXPECT_TRUE(p.ReadIncomplete);
        ASSERT_EQ(b.Height(), h);
        const auto* first = reinterpret_cast<const TRGB*>(b.Scanline(0));
        EXPECT_EQ(first[1], (TRGB{f.lines[2 * w + 1], f.lines[w + 1], f.lines[1]}));
        const auto* last = reinterpret_cast<const TRGB*>(b.Scanline(h - 1));
        for (int32_t x = 0; x < w; ++x)
            ASSERT_EQ(last[x], TRGB{}) << x;
    }
}

// An image of few colours, different in every row and column, so that a 256-colour PCX keeps it
// exactly.
std::unique_ptr<TIEBitmap> FewColours(int32_t w, int32_t h, uint32_t seed) {
    auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            *b->GetPixel24Address(x, y) =
                TRGB{uint8_t(seed * 3), uint8_t(y * 60), uint8_t(x * 40 + seed)};
    return b;
}

std::vector<TRGB> PixelsOf(TIEBitmap& b) {
    std::vector<TRGB> out;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x)
            out.push_back(b.GetPixelRGB(x, y));
    return out;
}

// Two 256-colour pictures (each with its palette at the end of its data) behind "PCX2" stream
// headers in one stream read back in turn: each load ends behind its own data.
TEST(PcxStreamMembers, HeadersLetPicturesFollowEachOther) {
    const std::unique_ptr<TIEBitmap> first = FewColours(5, 3, 1), second = FewColours(4, 6, 2);
    TMemoryStream stream;
    int64_t firstEnd = 0;
    for (TIEBitmap* image : {first.get(), second.get()}) {
        auto io = TImagoIO::CreateForBitmap(image);
        io->StreamHeaders = true;
        io->IOParams().BitsPerSample = 8;
        io->IOParams().SamplesPerPixel = 1;
        io->SaveToStreamPcx(stream);
        ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
        if (firstEnd == 0)
            firstEnd = stream.Position();
    }
    EXPECT_EQ(std::memcmp(stream.Memory(), "PCX2\0\0\0\0", 8), 0);
    const uint8_t* length = stream.Memory() + 8;
    EXPECT_EQ(int64_t(length[0] | length[1] << 8 | length[2] << 16 | uint32_t(length[3]) << 24),
              firstEnd - 12);
    stream.SetPosition(0);
    for (TIEBitmap* image : {first.get(), second.get()}) {
        TIEBitmap back;
        auto io = TImagoIO::CreateForBitmap(&back);
        io->StreamHeaders = true;
        io->LoadFromStreamPcx(stream);
        ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
        EXPECT_EQ(io->IOParams().FileType, ioPCX);
        EXPECT_EQ(PixelsOf(back), PixelsOf(*image));
        EXPECT_EQ(stream.Position(), image == first.get() ? firstEnd : stream.Size());
    }
}

// The older four-byte header ("PCX" and a zero byte) runs to the stream's end; a stream with
// neither is refused in words.
TEST(PcxStreamMembers, TheOlderHeaderReadsAndNoHeaderIsRefused) {
    const std::unique_ptr<TIEBitmap> image = FewColours(3, 2, 7);
    TMemoryStream plain;
    auto writer = TImagoIO::CreateForBitmap(image.get());
    writer->SaveToStreamPcx(plain);
    ASSERT_FALSE(writer->AbortFlag());
    TMemoryStream older;
    older.WriteBuffer("PCX\0", 4);
    older.WriteBuffer(plain.Memory(), plain.Size());
    for (TMemoryStream* s : {&older, &plain}) {
        s->SetPosition(0);
        TIEBitmap back;
        auto io = TImagoIO::CreateForBitmap(&back);
        io->StreamHeaders = true;
        io->LoadFromStreamPcx(*s);
        if (s == &older) {
            ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
            EXPECT_EQ(PixelsOf(back), PixelsOf(*image));
        } else {
            EXPECT_TRUE(io->AbortFlag());
            EXPECT_FALSE(io->ErrorText().isEmpty());
        }
    }
}

// A DCX file saved over one of several pages holds the one page.
TEST(DcxFileMembers, ASaveMakesAFileOfOnePage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pages.dcx"));
    const std::unique_ptr<TIEBitmap> a = FewColours(3, 3, 1), b = FewColours(2, 4, 2);
    for (int32_t page = 0; page < 2; ++page) {
        auto io = TImagoIO::CreateForBitmap(a.get());
        io->IOParams().DCX_ImageIndex = page;
        io->InsertPageToFileDcx(path);
        ASSERT_FALSE(io->AbortFlag());
    }
    auto io = TImagoIO::CreateForBitmap(b.get());
    io->SaveToFileDcx(path);
    ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    TMemoryStream saved(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(GetDcxPageCount(saved), 1);
    TIEBitmap back;
    auto reader = TImagoIO::CreateForBitmap(&back);
    reader->LoadFromFileDcx(path);
    ASSERT_FALSE(reader->AbortFlag());
    EXPECT_EQ(reader->IOParams().FileType, ioDCX);
    EXPECT_EQ(PixelsOf(back), PixelsOf(*b));
}

} // namespace
} // namespace orbipix
