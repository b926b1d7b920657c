// The GIF writer's options read back through ImageMagick and our reader; the reader's frame
// choice, black-and-white frames, and the files it must refuse or read in part: frames off the
// screen, screens too large for the file, image data that runs past the end, and every cut.
#include <functional>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/codecs/gif/giffilter.h"
#include "imaging/codecs/lzw/giflzw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "iotestsupport.h"
#include "support/hostilefiles.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// 23 x 9 is 207 pixels, so even a picture with a different colour in each pixel fits a 256-entry
// table without loss, with room for a transparent entry.
constexpr int32_t kW = 23, kH = 9;

std::unique_ptr<TIEBitmap> Image24(const std::function<TRGB(int32_t, int32_t)>& colour) {
    return test::Image24(kW, kH, colour);
}
using test::SetAlpha;

// Alpha below 128 becomes transparent (its colour is not compared), the rest opaque.
void Binarise(std::vector<uint8_t>& rgba) {
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i + 3] = rgba[i + 3] >= 128 ? 255 : 0;
        if (rgba[i + 3] == 0)
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
    }
}

// Unlike Binarise this leaves alpha as it is, so a half-transparent pixel from a decoder still
// shows up as a difference.
void ClearTransparentColours(std::vector<uint8_t>& rgba) {
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i + 3] == 0)
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
}

// The members are in the order blue, green, red.
const TRGB kRed{0, 0, 255}, kBlue{255, 0, 0}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

// One picture with the writer options to save it with. The test runs options after setting its own
// comments and delay, so a case could override them.
struct TWriteCase {
    const char* name;
    std::function<std::unique_ptr<TIEBitmap>()> make;
    std::function<void(TIOParamsVals&)> options;
    bool transparency; // the file holds transparent pixels
};

const TWriteCase kWriteCases[] = {
    {"up to 256 colours",
     [] { return Image24([](int x, int y) {
              return TRGB{uint8_t(x * 11), uint8_t(y * 28), 5};
          }); },
     [](TIOParamsVals&) {}, false},
    {"interlaced",
     [] { return Image24([](int x, int y) {
              return TRGB{uint8_t(x * 11), 0, uint8_t(y * 28)};
          }); },
     [](TIOParamsVals& p) { p.GIF_Interlaced = true; }, false},
    {"4 bits",
     [] {
         // Four levels of red times four of green give 16 colours, exactly what 4 bits can index.
         return Image24([](int x, int y) {
             return TRGB{uint8_t((x % 4) * 60), uint8_t((y % 4) * 60), 0};
         });
     },
     [](TIOParamsVals& p) { p.BitsPerSample = 4; }, false},
    {"alpha reserves the last index",
     [] {
         auto b = Image24([](int x, int y) { return TRGB{uint8_t(x * 11), uint8_t(y * 28), 5}; });
         // The product wraps at 256, which gives diagonal bands: x + y of 0 to 10 is transparent
         // (10 gives 120), 11 to 21 opaque (11 gives 132), and from 22 transparent again (264
         // becomes 8).
         SetAlpha(*b, [](int x, int y) { return uint8_t((x + y) * 12); });
         return b;
     },
     [](TIOParamsVals&) {}, true},
    {"black and white in 1 bit",
     [] { return Image24([](int x, int y) { return (x + y) % 3 ? kWhite : kBlack; }); },
     [](TIOParamsVals& p) { p.BitsPerSample = 1; }, false},
    {"two colours in 1 bit with alpha",
     [] {
         auto b = Image24([](int x, int) { return x % 2 ? kRed : kBlue; });
         // Rows 0 to 2 are transparent and both colours remain below them, so the picture needs
         // three table entries although one bit is asked for.
         SetAlpha(*b, [](int, int y) { return y < 3 ? uint8_t(0) : uint8_t(255); });
         return b;
     },
     [](TIOParamsVals& p) { p.BitsPerSample = 1; }, true},
    {"a transparent colour without alpha",
     [] { return Image24([](int x, int) { return x < 5 ? kRed : kBlue; }); },
     [](TIOParamsVals& p) {
         p.GIF_FlagTranspColor = true;
         p.GIF_TranspColor = kRed;
         // GIF87a has no graphic control extension, which transparency needs; the test still
         // expects the transparent pixels, the delay and the disposal method to come back.
         p.GIF_Version = "GIF87a";
     },
     true},
};

class GifWrite : public testing::TestWithParam<TWriteCase> {};

// Two independent decoders read the saved file, so a mistake that our writer and reader share
// cannot cancel out. Both are held against the source pixels, adjusted to what GIF can store:
// alpha is either 0 or 255.
TEST_P(GifWrite, ReadsBackThroughImageMagickAndOurReader) {
    const TWriteCase& c = GetParam();
    ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick is needed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.gif"));
    auto source = c.make();
    std::vector<uint8_t> expected = test::ToRGBA(*source);
    if (source->HasAlphaChannel())
        Binarise(expected);
    // Selected by the text of the case's name, which must stay the same in the table. Red pixels
    // (255, 0, 0) become 0, 0, 0, 0 here, because this source has no alpha to mark them.
    if (c.name == std::string("a transparent colour without alpha"))
        for (size_t i = 0; i < expected.size(); i += 4)
            if (expected[i] == 255 && expected[i + 2] == 0)
                expected[i] = expected[i + 3] = 0;
    auto io = TImagoIO::CreateForBitmap(source.get());
    // The second comment is longer than the 255 bytes a sub-block can hold, so it comes back as
    // 255 and 45.
    io->IOParams().GIF_Comments = {"first line", QByteArray(300, 'x')};
    io->IOParams().GIF_DelayTime = 25;
    c.options(io->IOParams());
    io->SaveToFileGif(path);
    ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();

    std::vector<uint8_t> magick = test::ImageMagickRGBA(path);
    // The colour stored under a transparent pixel is up to the decoder, so it is zeroed before
    // comparing.
    ClearTransparentColours(magick);
    EXPECT_TRUE(magick == expected) << "ImageMagick";

    TImagoIO back;
    back.LoadFromFile(path);
    ASSERT_FALSE(back.AbortFlag()) << back.ErrorText().toStdString();
    std::vector<uint8_t> ours = test::ToRGBA(*back.TargetBitmap());
    ClearTransparentColours(ours);
    EXPECT_TRUE(ours == expected) << "our reader";
    EXPECT_EQ(back.IOParams().ImageCount, 1);
    // A line longer than a sub-block goes in several, none cut short.
    EXPECT_EQ(back.IOParams().GIF_Comments,
              (QList<QByteArray>{"first line", QByteArray(255, 'x'), QByteArray(45, 'x')}));
    EXPECT_EQ(back.IOParams().FileType, ioGIF);
    EXPECT_EQ(back.IOParams().GIF_Interlaced, io->IOParams().GIF_Interlaced);
    // The delay is set for each case but checked only where the file has transparent pixels. No
    // case sets the disposal method: the 2 is the writer's own choice.
    if (c.transparency) {
        EXPECT_EQ(back.IOParams().GIF_DelayTime, 25);
        EXPECT_EQ(back.IOParams().GIF_DisposalMethod, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Options, GifWrite, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<TWriteCase>& info) {
                             std::string name;
                             // Test names may not hold spaces, so "4 bits" becomes "4bits". Names
                             // in the table must still differ once reduced to letters and digits.
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// ---- reading ----------------------------------------------------------------------------

// Builds GIF files frame by frame.
class TGifBuilder {
public:
    // Writes the header, the screen size and the global colour table, which must have at most 256
    // entries. A table's length has to be a power of two: three colours give bits = 2, a table
    // padded to four entries and a flag byte of 0x81.
    TGifBuilder(int32_t screenWidth, int32_t screenHeight, std::vector<TRGB> table) {
        Put("GIF89a");
        U16(screenWidth);
        U16(screenHeight);
        int bits = 1;
        while ((1 << bits) < int(table.size()))
            ++bits;
        table.resize(size_t{1} << bits);
        bytes_.insert(bytes_.end(), {uint8_t(0x80 | (bits - 1)), 0, 0});
        // The file wants red first, the reverse of the order in memory, so the members are written
        // one by one.
        for (const TRGB& c : table)
            bytes_.insert(bytes_.end(), {c.r, c.g, c.b});
        bits_ = bits;
    }
    // A frame of indexes (rows top-down); disposal and a transparent index (-1: none).
    TGifBuilder& Frame(int32_t x, int32_t y, int32_t w, int32_t h, const std::vector<uint8_t>& px,
                       int disposal = 0, int transparent = -1) {
        // The shift binds before the or: disposal 2 gives 8 without a transparent index and 9 with
        // one. For -1 the index byte is 0 and the clear flag bit makes readers ignore it.
        bytes_.insert(bytes_.end(), {0x21, 0xF9, 4, uint8_t(disposal << 2 | (transparent >= 0)), 0,
                                     0, uint8_t(std::max(0, transparent)), 0});
        bytes_.push_back(0x2C);
        U16(x);
        U16(y);
        U16(w);
        U16(h);
        // No local colour table and no interlacing, so the indexes refer to the table from the
        // constructor.
        bytes_.push_back(0);
        TMemoryStream data;
        // Height comes before width. The encoder gets a bare pointer, so px must hold w x h
        // indexes. Its output is appended unchanged and has to bring the code size, the sub-blocks
        // and their terminator.
        GifLzwEncode(data, h, w, bits_, px.data(), false);
        bytes_.insert(bytes_.end(), data.Bytes().begin(), data.Bytes().end());
        return *this;
    }
    TGifBuilder& Comment(size_t length) {
        bytes_.insert(bytes_.end(), {0x21, 0xFE});
        // A length of 300 gives sub-blocks of 255 and 45; a length of 0 leaves just the
        // terminator.
        for (size_t at = 0; at < length; at += 255) {
            const auto n = uint8_t(std::min<size_t>(255, length - at));
            bytes_.push_back(n);
            bytes_.insert(bytes_.end(), n, 'c');
        }
        bytes_.push_back(0);
        return *this;
    }
    // The trailer goes on a copy, so Bytes can be called repeatedly and frames can still be added
    // afterwards.
    std::vector<uint8_t> Bytes() const {
        auto out = bytes_;
        out.push_back(0x3B);
        return out;
    }

private:
    // Byte by byte: GCC 12 at -O2 misreads a range insert here as an overflow.
    void Put(const char* s) {
        for (; *s != 0; ++s)
            bytes_.push_back(uint8_t(*s));
    }
    // Low byte first: 60000 (0xEA60) is written as 0x60, 0xEA.
    void U16(int32_t v) {
        bytes_.push_back(uint8_t(v));
        bytes_.push_back(uint8_t(v >> 8));
    }
    std::vector<uint8_t> bytes_;
    int bits_ = 1;
};

struct TLoaded {
    bool ok = false;
    bool incomplete = false;
    int32_t width = 0, height = 0, count = 0;
    TIEPixelFormat format = ieNull;
    std::vector<uint8_t> rgba;
    QString error;
};

// Reads the frame with the given index, counted from 0. The index must be set before loading. The
// fields are filled after a failure too, and the tests rely on that for the 1 x 1 size of a
// refused file.
TLoaded Load(const std::vector<uint8_t>& bytes, int32_t index = 0) {
    TMemoryStream stream(bytes);
    TImagoIO io;
    io.IOParams().SetImageIndex(index);
    io.LoadFromStreamGif(stream);
    TLoaded o;
    o.ok = !io.AbortFlag();
    o.incomplete = io.IOParams().ReadIncomplete;
    o.width = io.TargetBitmap()->Width();
    o.height = io.TargetBitmap()->Height();
    o.count = io.IOParams().ImageCount;
    o.format = io.TargetBitmap()->PixelFormat();
    o.rgba = test::ToRGBA(*io.TargetBitmap());
    o.error = io.ErrorText();
    return o;
}

// Both files have the same indexes and differ only in the order of the two table entries, so each
// pixel's red values add up to 255.
TEST(GifRead, BlackThenWhiteIsOneBitAndWhiteThenBlackIsNot) {
    const std::vector<uint8_t> px = {0, 1, 1, 0, 1, 0};
    const TLoaded bw = Load(TGifBuilder(3, 2, {kBlack, kWhite}).Frame(0, 0, 3, 2, px).Bytes());
    const TLoaded wb = Load(TGifBuilder(3, 2, {kWhite, kBlack}).Frame(0, 0, 3, 2, px).Bytes());
    ASSERT_TRUE(bw.ok && wb.ok);
    EXPECT_EQ(bw.format, ie1g);
    EXPECT_EQ(wb.format, ie24RGB);
    // The same picture, inverted.
    for (size_t i = 0; i < bw.rgba.size(); i += 4)
        EXPECT_EQ(bw.rgba[i], 255 - wb.rgba[i]);
}

TEST(GifRead, FrameTwoOfFiveFramesComposesTheFirstThree) {
    // Each frame paints one more column of a 5 x 1 screen.
    TGifBuilder gif(5, 1, {kBlack, kRed, kBlue});
    // The colours alternate from red: frame 2 shows red, blue, red, and columns 3 and 4, not
    // painted yet, stay transparent.
    for (int i = 0; i < 5; ++i)
        gif.Frame(i, 0, 1, 1, {uint8_t(1 + i % 2)}).Comment(3);
    const TLoaded frame2 = Load(gif.Bytes(), 2);
    ASSERT_TRUE(frame2.ok) << frame2.error.toStdString();
    EXPECT_EQ(frame2.count, 5);
    EXPECT_EQ(frame2.width, 5);
    const std::vector<uint8_t> expected = {255, 0,   0, 255, 0, 0, 255, 255, 255, 0,
                                           0,   255, 0, 0,   0, 0, 0,   0,   0,   0};
    EXPECT_EQ(frame2.rgba, expected);

    TMemoryStream stream(gif.Bytes());
    TImagoIO io;
    io.IOParams().SetImageIndex(2);
    // Reading just the parameters also collects the comments that follow the chosen frame.
    io.ParamsFromStreamFormat(stream, ioGIF);
    EXPECT_EQ(io.IOParams().GIF_Comments.size(), 5) << "the comments of every frame";
}

TEST(GifRead, DisposalToBackgroundClearsTheFramesArea) {
    TGifBuilder gif(2, 1, {kBlack, kRed, kBlue});
    // The first frame paints both columns red and asks to be cleared. That has to happen before
    // the blue pixel is drawn, or column 0 would still be opaque red.
    gif.Frame(0, 0, 2, 1, {1, 1}, 2).Frame(1, 0, 1, 1, {2});
    const TLoaded second = Load(gif.Bytes(), 1);
    ASSERT_TRUE(second.ok);
    // Column 0 went back to the background (entry 0, black) and is transparent.
    EXPECT_EQ(second.rgba, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255}));
}

TEST(GifRead, FilesToRefuseOrToReadInPart) {
    const std::vector<uint8_t> px(25, 1);
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // Whether frame 1 can be read. The canvas grows to 25 for the wide frame at the origin,
        // but not for the one at 60000. The comment of 12000 bytes brings the huge-screen file to
        // only about 12 KB, against 400 million pixels.
        bool loads;
        int32_t width, height;
    } cases[] = {
        {"a frame far outside the screen",
         TGifBuilder(10, 10, {kBlack, kRed})
             .Frame(0, 0, 5, 5, px)
             .Frame(60000, 60000, 5, 5, px)
             .Bytes(),
         true, 10, 10},
        {"a frame wider than the screen widens the canvas",
         TGifBuilder(4, 4, {kBlack, kRed})
             .Frame(0, 0, 2, 2, {1, 1, 1, 1})
             .Frame(0, 0, 25, 1, px)
             .Bytes(),
         true, 25, 4},
        {"a huge screen in a small file",
         TGifBuilder(20000, 20000, {kBlack, kRed})
             .Comment(12000)
             .Frame(0, 0, 5, 5, px)
             .Frame(1, 1, 5, 5, px)
             .Bytes(),
         false, 1, 1},
        {"a frame of width 0",
         TGifBuilder(10, 10, {kBlack, kRed}).Frame(0, 0, 5, 5, px).Frame(0, 0, 0, 5, {}).Bytes(),
         false, 1, 1},
        {"a screen of 65535 x 65535",
         TGifBuilder(65535, 65535, {kBlack, kRed}).Frame(0, 0, 5, 5, px).Bytes(), false, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TLoaded o = Load(c.bytes, 1);
        EXPECT_EQ(o.ok, c.loads) << o.error.toStdString();
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
        if (!c.loads) {
            // A refusal has to come with a message, not just the abort flag.
            EXPECT_FALSE(o.error.isEmpty());
        }
    }
}

TEST(GifRead, ImageDataRunningPastTheEndKeepsWhatWasDecoded) {
    std::vector<uint8_t> px(64 * 64);
    // Each row has seven bands of stepping indexes and starts 7 further on than the last: row 0
    // begins with 0, row 1 with 3.
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t((i * 7 / 64) % 4);
    std::vector<uint8_t> bytes =
        TGifBuilder(64, 64, {kBlack, kRed, kBlue, kWhite}).Frame(0, 0, 64, 64, px).Bytes();
    const TLoaded whole = Load(bytes);
    ASSERT_TRUE(whole.ok);
    EXPECT_FALSE(whole.incomplete);
    // Without the trailer the image data is still whole.
    bytes.pop_back();
    EXPECT_FALSE(Load(bytes).incomplete);
    bytes.resize(bytes.size() * 2 / 3); // inside the image data
    const TLoaded cut = Load(bytes);
    EXPECT_TRUE(cut.ok) << cut.error.toStdString();
    EXPECT_TRUE(cut.incomplete);
    EXPECT_EQ(cut.width, 64);
    // This must stop the test on a mismatch, since the comparison below reads 2048 bytes, the
    // first eight rows, from both buffers.
    ASSERT_EQ(cut.rgba.size(), whole.rgba.size());
    EXPECT_TRUE(std::equal(cut.rgba.begin(), cut.rgba.begin() + 64 * 4 * 8, whole.rgba.begin()));
}

// A memory stream that counts the bytes read from it.
class TCountingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t n = TMemoryStream::Read(buffer, count);
        // Counts what was delivered, not what was asked for, so a short read at the end adds no
        // more than it gave.
        bytesRead += n;
        return n;
    }
    int64_t bytesRead = 0;
};

TEST(GifRead, ALateFrameOfALongAnimationIsComposedInOnePass) {
    const QByteArray gif = test::ManyFramesGif(1000);
    TCountingStream stream(std::vector<uint8_t>(gif.begin(), gif.end()));
    TImagoIO io;
    // The last of 1000 frames is the worst case. Rereading from the start up to each frame would
    // cost about 500 times the file's size if frames are equally long, far above the limit of 8.
    io.IOParams().SetImageIndex(999);
    io.LoadFromStreamGif(stream);
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    EXPECT_EQ(io.IOParams().ImageCount, 1000);
    EXPECT_EQ(io.TargetBitmap()->Width(), 16);
    // One walk over the file, then each frame's own bytes: not the file once per frame.
    EXPECT_LT(stream.bytesRead, int64_t{gif.size()} * 8);
}

TEST(GifRead, EveryCutOfAnAnimationLoadsOrFailsCleanly) {
    const std::vector<uint8_t> whole =
        test::ReadWholeFile(test::CorpusDir() + QStringLiteral("/gif/pillow/dispose_bgnd.gif"));
    // With no data the loop below would not run and the test would pass without checking anything.
    ASSERT_FALSE(whole.empty()) << "corpus missing";
    // Lengths rise in steps of 5 from 0, the empty file. A cut may load or fail, as frame 4 may
    // lie beyond it, but a failure must carry a message.
    for (size_t cut = 0; cut < whole.size(); cut += 5) {
        const TLoaded o = Load(std::vector<uint8_t>(whole.begin(), whole.begin() + cut), 4);
        if (!o.ok) {
            EXPECT_FALSE(o.error.isEmpty()) << cut;
        }
    }
}

} // namespace
} // namespace orbipix
