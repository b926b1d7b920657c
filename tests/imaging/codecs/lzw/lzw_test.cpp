/*
 * Checks the GIF and TIFF LZW codecs in three ways: by round trips of generated data, by code
 * streams packed by hand, and by files that ImageMagick and tiffcp write. The GIF codec works on a
 * stream from its current position, so a test rewinds after encoding and can check where decoding
 * stops. The TIFF codec works in pieces, with a state pointer that starts null, is passed to each
 * call and is null again after a closing call with null data. TiffEncode and TiffDecode wrap that
 * sequence. Small readers of both file formats take out the compressed data and compare the
 * decoded pixels with ImageMagick's raw output.
 */
#include <cstring>
#include <random>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/codecs/lzw/giflzw.h"
#include "imaging/codecs/lzw/tiflzw.h"
#include "iotestsupport.h"

namespace orbipix {
namespace {

using test::ImageMagick;
using test::ReadWholeFile;
using test::RunTool;

// Values run from 0 to levels - 1. The generator's sequence is fixed by the C++ standard, so a
// seed gives the same data on every platform.
std::vector<uint8_t> Noise(size_t count, int levels, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(count);
    for (auto& v : out)
        v = static_cast<uint8_t>(random() % static_cast<uint32_t>(levels));
    return out;
}

// Runs of a few values: long strings, so that the table grows to 12 bits and fills.
std::vector<uint8_t> Runs(size_t count, int levels, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(count);
    size_t i = 0;
    while (i < count) {
        const uint8_t v = static_cast<uint8_t>(random() % static_cast<uint32_t>(levels));
        // A run has 1 to 40 values and is cut at count. Neighbouring runs may draw the same value
        // and join into a longer one.
        for (size_t n = 1 + random() % 40; n > 0 && i < count; --n)
            out[i++] = v;
    }
    return out;
}

std::vector<uint8_t> GifDecode(TMemoryStream& s, int32_t w, int32_t h, bool interlaced) {
    // The 0xEE filling marks pixels the decoder never wrote; tests of refused or short data look
    // for it.
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h), 0xEE);
    // The codec takes the height before the width, the reverse of this helper's own order.
    GifLzwDecode(s, h, w, out.data(), interlaced);
    return out;
}

struct TGifCase {
    const char* name;
    int32_t width, height, bits;
    bool interlaced;
    bool noisy;
};

TEST(GifLzw, RoundTripsEveryDepthSizeAndInterlace) {
    // The interlaced picture of 5 rows is the smallest height with a row in each of the four
    // passes: 0, then 4, then 2, then 1 and 3.
    const TGifCase cases[] = {
        {"one pixel", 1, 1, 1, false, true},       {"bilevel", 33, 17, 1, false, true},
        {"4 bits", 40, 30, 4, true, true},         {"8 bits noise", 300, 200, 8, false, true},
        {"8 bits runs", 512, 384, 8, true, false}, {"interlaced 5 rows", 7, 5, 3, true, true},
        {"single column", 1, 100, 2, true, false}, {"table fills often", 1000, 300, 7, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
        // A depth of c.bits allows values below 1 << c.bits, so 3 bits give 0 to 7.
        const auto pixels = c.noisy ? Noise(n, 1 << c.bits, 7) : Runs(n, 1 << c.bits, 11);
        TMemoryStream s;
        GifLzwEncode(s, c.height, c.width, c.bits, pixels.data(), c.interlaced);
        // The data blocks hold at most 254 bytes and the data ends with the terminator.
        EXPECT_EQ(s.Bytes().back(), 0);
        // Byte 0 is the root code size, so the length of the first data block is byte 1.
        const uint8_t firstBlock = s.Bytes()[1];
        EXPECT_LE(firstBlock, 254);
        // Encoding leaves the position behind the data, and the decoder starts at the current one.
        s.SetPosition(0);
        EXPECT_EQ(GifDecode(s, c.width, c.height, c.interlaced), pixels);
        // The decoder must also consume the terminator, because in a GIF file the next block
        // begins right after it.
        EXPECT_EQ(s.Position(), s.Size());
    }
}

TEST(GifLzw, InterlacedRowsAreStoredInPassOrder) {
    // Height 3: pass 1 holds row 0, pass 2 none, pass 3 row 2, pass 4 row 1.
    const std::vector<uint8_t> rows = {0, 1, 2};
    TMemoryStream s;
    GifLzwEncode(s, 3, 1, 2, rows.data(), true);
    s.SetPosition(0);
    // Decoding as if not interlaced leaves the rows in the order they were stored, which a round
    // trip with the same flag on both sides would hide.
    EXPECT_EQ(GifDecode(s, 1, 3, false), (std::vector<uint8_t>{0, 2, 1}));
}

TEST(GifLzw, UnusableRootCodeSizeDecodesNothingAndKeepsThePosition) {
    // The values just outside the range: roots 2 and 11 are decoded in other tests here.
    for (uint8_t root : {uint8_t{1}, uint8_t{12}}) {
        // The spare byte in front makes the starting position 1, so a decoder that went back to 0
        // instead of to where it began would fail.
        TMemoryStream s(std::vector<uint8_t>{0xAA, root, 2, 0x44, 0x01, 0});
        s.SetPosition(1);
        const auto out = GifDecode(s, 2, 2, false);
        EXPECT_EQ(out, std::vector<uint8_t>(4, 0xEE));
        EXPECT_EQ(s.Position(), 1);
    }
}

TEST(GifLzw, DataWithoutALeadingClearCodeDecodesAsIfItHadOne) {
    // Root 2, 3-bit codes 1, 1, 6 ("1 1"), end: packed lowest bit first.
    TMemoryStream s(std::vector<uint8_t>{2, 2, 0x89, 0x0B, 0});
    // Read as the number 0x0B89 from its low end, the two data bytes give 1, 1, 6 and 5. With root
    // 2, clear is 4 and end is 5, so 6 is the first entry, made when the second 1 is read. The
    // output is 1, 1 and then "1 1".
    EXPECT_EQ(GifDecode(s, 2, 2, false), std::vector<uint8_t>(4, 1));
}

// Packs codes lowest bit first with the width a GIF decoder uses at each point.
class TGifCodeWriter {
public:
    // Two codes after the literals are clear and end, so root 8 starts with 9-bit codes and 258 as
    // the first free entry. Put does not reset these counters on a clear code, so a stream may
    // have one only at its start.
    explicit TGifCodeWriter(int root) : root_(root), width_(root + 1), next_((1 << root) + 2) {}
    // added: whether the decoder adds a table entry when it reads this code.
    void Put(int code, bool added) {
        // At most 7 bits wait from the previous call and a code adds at most 12, so the
        // accumulator cannot overflow.
        acc_ |= static_cast<uint64_t>(code) << bits_;
        bits_ += width_;
        while (bits_ >= 8) {
            data_.push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
        // The width grows once the next free entry no longer fits: with root 8, adding entry 511
        // makes next_ 512 and the following code has 10 bits. At 12 bits it stays, however full
        // the table is.
        if (added && ++next_ == (1 << width_) && width_ < 12)
            ++width_;
    }
    // Pads the last byte with zero bits and wraps the data: root size, blocks of at most 255 bytes
    // each after its length, and a zero. It adds the pending bits to data_, so call it once, after
    // the last Put.
    std::vector<uint8_t> Blocks() {
        if (bits_ > 0)
            data_.push_back(static_cast<uint8_t>(acc_));
        std::vector<uint8_t> out{static_cast<uint8_t>(root_)};
        for (size_t at = 0; at < data_.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data_.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), data_.begin() + static_cast<long>(at),
                       data_.begin() + static_cast<long>(at + n));
        }
        out.push_back(0);
        return out;
    }

private:
    int root_;
    int width_;
    int next_;
    uint64_t acc_ = 0;
    int bits_ = 0;
    std::vector<uint8_t> data_;
};

TEST(GifLzw, AFullTableGoesOnWithoutAClearCode) {
    TGifCodeWriter w(8);
    w.Put(256, false);
    // The first literal after a clear has no predecessor to extend, so it adds no entry.
    w.Put(0, false);
    // Every further literal adds one entry: 4096 - 258 of them fill the table.
    const int fill = 4096 - 258;
    for (int i = 1; i <= fill; ++i)
        w.Put(i % 200, true);
    // A deferred clear: codes go on naming literals and existing entries, adding none.
    w.Put(5, false);
    w.Put(258, false); // the entry "0 1"
    w.Put(257, false);
    // One foreign byte comes first and the data is appended behind it, so decoding has to start at
    // position 1.
    TMemoryStream s(std::vector<uint8_t>{0x11});
    s.Seek(0, soEnd);
    const auto blocks = w.Blocks();
    s.WriteBuffer(blocks.data(), static_cast<int64_t>(blocks.size()));
    s.SetPosition(1);
    // Ten pixels more than the 3839 literals so far, of which the deferred codes fill only three:
    // 5, 0 and 1. The remaining seven must keep the 0xEE filling.
    const int32_t width = fill + 1 + 10;
    const auto out = GifDecode(s, width, 1, false);
    EXPECT_EQ(s.Position(), s.Size());
    for (int i = 0; i <= fill; ++i)
        ASSERT_EQ(out[static_cast<size_t>(i)], i % 200) << i;
    EXPECT_EQ(out[static_cast<size_t>(fill) + 1], 5);
    EXPECT_EQ(out[static_cast<size_t>(fill) + 2], 0);
    EXPECT_EQ(out[static_cast<size_t>(fill) + 3], 1);
    EXPECT_EQ(out[static_cast<size_t>(fill) + 4], 0xEE);
}

TEST(GifLzw, RootCodeSizeElevenStartsWithTwelveBitCodes) {
    // Clear is 2048 and end 2049, so codes need 12 bits from the beginning. As the width is
    // already at its limit, passing false for every code does not disturb the packing.
    TGifCodeWriter w(11);
    w.Put(2048, false);
    for (int v : {7, 200, 7})
        w.Put(v, false);
    w.Put(2049, false);
    TMemoryStream s(w.Blocks());
    EXPECT_EQ(GifDecode(s, 3, 1, false), (std::vector<uint8_t>{7, 200, 7}));
}

std::vector<uint8_t> TiffEncode(const std::vector<uint8_t>& data, size_t chunk) {
    TMemoryStream out;
    void* state = nullptr;
    // The state carries the unfinished string and bits over the chunk borders; the last chunk may
    // be shorter.
    for (size_t at = 0; at < data.size(); at += chunk)
        TiffLzwEncode(data.data() + at, static_cast<int32_t>(std::min(chunk, data.size() - at)),
                      out, state);
    // Null data of length 0 ends the strip. Only after it are the bytes complete, and the state
    // must be null again.
    TiffLzwEncode(nullptr, 0, out, state);
    EXPECT_EQ(state, nullptr);
    return out.Bytes();
}

// Decodes a whole strip row by row; rows after the last one the strip yields are not added.
std::vector<uint8_t> TiffDecode(const std::vector<uint8_t>& strip, int32_t rowLength, size_t rows) {
    // An exact-size copy, so that a read past the strip's end is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[strip.size()]);
    std::memcpy(exact.get(), strip.data(), strip.size());
    std::vector<uint8_t> out;
    void* state = nullptr;
    for (size_t r = 0; r < rows; ++r) {
        // Each call yields the next row of the same strip; the position lives in the state, so the
        // same pointer and size are passed again. Null means that no further row can be had.
        const uint8_t* row =
            TiffLzwDecode(exact.get(), static_cast<int64_t>(strip.size()), rowLength, state);
        if (row == nullptr)
            break;
        out.insert(out.end(), row, row + rowLength);
    }
    // Made after an early stop too, since the state must be given up whether or not all rows were
    // read.
    EXPECT_EQ(TiffLzwDecode(nullptr, 0, rowLength, state), nullptr);
    EXPECT_EQ(state, nullptr);
    return out;
}

TEST(TiffLzw, RoundTripsRowByRowWhateverTheChunksAndRows) {
    // Each data size is a multiple of its row length, such as 89999 = 7 * 12857; the row count is
    // a whole division, so a remainder would never be decoded. Chunks of 777 bytes do not line up
    // with rows of 7.
    struct {
        const char* name;
        std::vector<uint8_t> data;
        size_t chunk;
        int32_t rowLength;
    } cases[] = {
        {"noise, table clears", Noise(200000, 256, 3), 1000, 1000},
        {"runs, long strings span rows", Runs(89999, 4, 5), 777, 7},
        {"one byte", {42}, 1, 1},
        {"grey ramp", Runs(30000, 256, 9), 30000, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto strip = TiffEncode(c.data, c.chunk);
        // Clear is 256, in 9 bits 100000000; packed highest bit first, its upper eight bits make
        // 0x80.
        EXPECT_EQ(strip[0], 0x80); // the clear code comes first
        const size_t rows = c.data.size() / static_cast<size_t>(c.rowLength);
        EXPECT_EQ(TiffDecode(strip, c.rowLength, rows), c.data);
    }
}

// Reads a TIFF LZW strip's codes with the reader's width rule and answers the largest code
// that named a table entry, and how many clear codes there were.
void ScanTiffCodes(const std::vector<uint8_t>& strip, int& largest, int& clears) {
    uint64_t bit = 0;
    // count is the next free entry: 256 is clear and 257 is end, so the first is 258.
    int width = 9, count = 258;
    bool first = true;
    largest = 0;
    clears = 0;
    while (bit + static_cast<uint64_t>(width) <= strip.size() * 8) {
        int code = 0;
        // TIFF packs codes highest bit first, the opposite of the GIF writer above.
        for (int k = 0; k < width; ++k, ++bit)
            code = (code << 1) | ((strip[bit >> 3] >> (7 - (bit & 7))) & 1);
        if (code == 257)
            break;
        if (code == 256) {
            ++clears;
            width = 9;
            count = 258;
            first = true;
            continue;
        }
        largest = std::max(largest, code);
        // The first code after a clear adds no entry, having no predecessor.
        if (!first)
            ++count;
        first = false;
        // TIFF widens one code earlier than GIF: to 10 bits when the next free entry is 511, not
        // 512, and likewise at 1023 and 2047.
        width = count >= 2047 ? 12 : count >= 1023 ? 11 : count >= 511 ? 10 : 9;
    }
}

TEST(TiffLzw, TheEncoderClearsBeforeAssigningCode4094) {
    int largest = 0, clears = 0;
    ScanTiffCodes(TiffEncode(Noise(100000, 256, 1), 4096), largest, clears);
    // The clear that opens the strip is counted, so more than two means the table was reset at
    // least twice in the data.
    EXPECT_GT(clears, 2);
    EXPECT_LE(largest, 4093);
    // The lower bound rules out an encoder that passes the upper one by clearing much too early.
    EXPECT_GE(largest, 4000);
}

TEST(TiffLzw, AStripThatEndsEarlyGivesItsRowsThenStops) {
    const auto data = Noise(5000, 256, 2);
    auto strip = TiffEncode(data, 5000);
    strip.resize(strip.size() / 2);
    const auto out = TiffDecode(strip, 100, 50);
    // Also keeps the subtraction of one row below from wrapping, as the sizes are unsigned.
    ASSERT_GT(out.size(), 0u);
    ASSERT_LT(out.size(), data.size());
    // Whole rows decoded before the cut match; the cut row is completed with zeros.
    const size_t whole = out.size() - 100;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(whole), data.begin()));
}

TEST(TiffLzw, CorruptCodesStopTheStrip) {
    // Clear, then code 300 although the table holds no entry 300.
    const std::vector<uint8_t> strip = {0x80, 0x4B, 0x00, 0x00};
    // The first 9 bits are 100000000, or 256, and the next 9 are 100101100, or 300, while the
    // first free entry is 258. Not even a partly filled row may come back.
    EXPECT_TRUE(TiffDecode(strip, 4, 3).empty());
}

// A minimal reader of little-endian TIFF files as libtiff's tools write them: the strips of the
// first image and its geometry.
struct TTiffStrips {
    // A sample count of 1 and compression 1, meaning none, are the values TIFF defines for files
    // without those tags.
    uint32_t width = 0, height = 0, samples = 1, rowsPerStrip = 0, compression = 1;
    std::vector<std::vector<uint8_t>> strips;
};

bool ReadTiffStrips(const std::vector<uint8_t>& f, TTiffStrips& out) {
    // at() throws when an offset leads outside the file, so a damaged file fails the test instead
    // of reading past the buffer.
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(f.at(at) | f.at(at + 1) << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (f.size() < 8 || f[0] != 'I' || f[1] != 'I')
        return false;
    const size_t ifd = u32(4);
    std::vector<uint32_t> offsets, counts;
    auto values = [&](size_t entry) {
        const uint32_t type = u16(entry + 2), n = u32(entry + 4);
        const size_t size = type == 3 ? 2 : 4;
        // Values that fit in four bytes are stored in the entry itself; otherwise the field holds
        // their offset. A single 32-bit strip offset is inline, while four of them take 16 bytes
        // and lie elsewhere.
        const size_t at = n * size <= 4 ? entry + 8 : u32(entry + 8);
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < n; ++i)
            v.push_back(size == 2 ? u16(at + i * 2) : u32(at + i * 4));
        return v;
    };
    for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
        // The directory is a count of two bytes followed by entries of 12 bytes each.
        const size_t e = ifd + 2 + i * 12;
        const auto v = values(e);
        switch (u16(e)) {
        case 256:
            out.width = v[0];
            break;
        case 257:
            out.height = v[0];
            break;
        case 259:
            out.compression = v[0];
            break;
        case 273:
            offsets = v;
            break;
        case 277:
            out.samples = v[0];
            break;
        case 278:
            out.rowsPerStrip = v[0];
            break;
        case 279:
            counts = v;
            break;
        }
    }
    for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i)
        out.strips.emplace_back(f.begin() + offsets[i], f.begin() + offsets[i] + counts[i]);
    return !out.strips.empty();
}

TEST(TiffLzw, DecodesTheStripsThatLibtiffWrites) {
    const QString tiffcp = QStandardPaths::findExecutable(QStringLiteral("tiffcp"));
    ASSERT_FALSE(ImageMagick().isEmpty()) << "ImageMagick (imagemagick) is needed";
    ASSERT_FALSE(tiffcp.isEmpty()) << "tiffcp (libtiff-tools) is needed";
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.tif"));
    const QString lzw = dir.filePath(QStringLiteral("lzw.tif"));
    const QString raw = dir.filePath(QStringLiteral("pixels.rgb"));
    ASSERT_TRUE(RunTool(ImageMagick(),
                        {QStringLiteral("rose:"), QStringLiteral("-resize"),
                         QStringLiteral("311x207!"), QStringLiteral("-depth"), QStringLiteral("8"),
                         QStringLiteral("-compress"), QStringLiteral("none"), plain}));
    // The reference pixels come from the uncompressed file, so the LZW data is not decoded by
    // ImageMagick.
    ASSERT_TRUE(RunTool(ImageMagick(), {plain, QStringLiteral("-depth"), QStringLiteral("8"),
                                        QStringLiteral("rgb:") + raw}));
    // Large strips make the table fill and clear inside a strip; rows split long strings.
    ASSERT_TRUE(RunTool(tiffcp, {QStringLiteral("-c"), QStringLiteral("lzw"), QStringLiteral("-r"),
                                 QStringLiteral("64"), plain, lzw}));
    TTiffStrips tiff;
    ASSERT_TRUE(ReadTiffStrips(ReadWholeFile(lzw), tiff));
    ASSERT_EQ(tiff.compression, 5u);
    ASSERT_EQ(tiff.samples, 3u);
    // Three samples of one byte each: 311 pixels make 933 bytes.
    const int32_t rowLength = static_cast<int32_t>(tiff.width * 3);
    std::vector<uint8_t> decoded;
    for (size_t i = 0; i < tiff.strips.size(); ++i) {
        // The last strip holds only what is left: 207 rows in strips of 64 leave 207 - 192 = 15
        // for the fourth.
        const size_t rows =
            std::min<size_t>(tiff.rowsPerStrip, tiff.height - i * tiff.rowsPerStrip);
        const auto part = TiffDecode(tiff.strips[i], rowLength, rows);
        ASSERT_EQ(part.size(), rows * static_cast<size_t>(rowLength)) << "strip " << i;
        decoded.insert(decoded.end(), part.begin(), part.end());
    }
    EXPECT_EQ(decoded, ReadWholeFile(raw));
}

// Walks a GIF file and decodes every frame with the codec, mapping indexes through the colour
// table in use; the frames' RGB bytes are appended in file order.
bool DecodeGifFrames(const std::vector<uint8_t>& f, std::vector<uint8_t>& rgb, int& frames) {
    TMemoryStream s{std::vector<uint8_t>(f)};
    auto byte = [&]() {
        uint8_t b = 0;
        s.ReadBuffer(&b, 1);
        return b;
    };
    // Six bytes of signature and seven of screen descriptor; byte 10 holds the flags, with the
    // global table's presence in the top bit and its size in the low three.
    uint8_t header[13];
    s.ReadBuffer(header, 13);
    std::vector<uint8_t> global;
    if (header[10] & 0x80) {
        // A size field of 7 means 2 to the power 8 colours: 3 << 8 = 768 bytes.
        global.resize(3u << ((header[10] & 7) + 1));
        s.ReadBuffer(global.data(), static_cast<int64_t>(global.size()));
    }
    frames = 0;
    for (;;) {
        const uint8_t kind = byte();
        if (kind == 0x3B)
            return true;
        if (kind == 0x21) {
            // Skips the extension's label; its sub-blocks follow, each with a length byte, up to a
            // length of 0.
            byte();
            for (uint8_t n = byte(); n != 0; n = byte())
                s.Seek(n, soCurrent);
            continue;
        }
        if (kind != 0x2C)
            return false;
        uint8_t d[9];
        s.ReadBuffer(d, 9);
        // Width and height follow the frame's left and top, which are not used: frames are
        // appended as they are, not placed on a canvas.
        const int32_t w = d[4] | d[5] << 8, h = d[6] | d[7] << 8;
        std::vector<uint8_t> table = global;
        // A local colour table replaces the global one for this frame only.
        if (d[8] & 0x80) {
            table.resize(3u << ((d[8] & 7) + 1));
            s.ReadBuffer(table.data(), static_cast<int64_t>(table.size()));
        }
        // The decoder must stop right behind the terminator, because the loop reads the next
        // block's kind from there.
        const auto indexes = GifDecode(s, w, h, (d[8] & 0x40) != 0);
        // Every index must be below the number of colours in the table, as the lookup does not
        // check it.
        for (uint8_t i : indexes)
            rgb.insert(rgb.end(), table.begin() + i * 3, table.begin() + i * 3 + 3);
        ++frames;
    }
}

TEST(GifLzw, DecodesTheFramesThatImageMagickWrites) {
    ASSERT_FALSE(ImageMagick().isEmpty()) << "ImageMagick (imagemagick) is needed";
    QTemporaryDir dir;
    struct {
        const char* name;
        QStringList make;
    } cases[] = {
        {"still", {QStringLiteral("rose:"), QStringLiteral("-resize"), QStringLiteral("240x160!")}},
        {"interlaced",
         {QStringLiteral("rose:"), QStringLiteral("-interlace"), QStringLiteral("GIF")}},
        {"two colours", {QStringLiteral("rose:"), QStringLiteral("-monochrome")}},
        {"animation",
         {QStringLiteral("rose:"), QStringLiteral("("), QStringLiteral("rose:"),
          QStringLiteral("-negate"), QStringLiteral(")"), QStringLiteral("("),
          QStringLiteral("rose:"), QStringLiteral("-flop"), QStringLiteral(")")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString gif = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".gif"));
        const QString raw = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".rgb"));
        ASSERT_TRUE(RunTool(ImageMagick(), QStringList(c.make) << gif));
        // The raw output holds all frames one after another, the order in which DecodeGifFrames
        // appends them.
        ASSERT_TRUE(RunTool(ImageMagick(), {gif, QStringLiteral("-depth"), QStringLiteral("8"),
                                            QStringLiteral("rgb:") + raw}));
        std::vector<uint8_t> rgb;
        int frames = 0;
        ASSERT_TRUE(DecodeGifFrames(ReadWholeFile(gif), rgb, frames));
        // Only the animation's arguments contain -negate; its two parenthesised pictures join the
        // first to make three frames.
        EXPECT_EQ(frames, c.make.contains(QStringLiteral("-negate")) ? 3 : 1);
        EXPECT_EQ(rgb, ReadWholeFile(raw));
    }
}

} // namespace
} // namespace orbipix
