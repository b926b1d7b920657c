// The animated-GIF picture's reader: its tolerances, its LZW decoding, and bad files that must
// fail with a message (or read what they hold) without reading or allocating out of proportion.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/codecs/lzw/giflzw.h"
#include "imaging/gifanim/gifimage.h"
#include "imaging/io/core/ielimits.h"

namespace orbipix {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, int v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t(v >> 8));
}

// Header with a 4-colour global table (black, red, green, blue).
Bytes Header(int width, int height, const char* signature = "GIF89a") {
    Bytes b(signature, signature + 6);
    Put16(b, width);
    Put16(b, height);
    b.insert(b.end(), {0x81, 0, 0});
    b.insert(b.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    return b;
}

void Gce(Bytes& b, int disposal, int delay, int transparent = -1) {
    b.insert(b.end(), {'!', 0xF9, 4, uint8_t(disposal << 2 | (transparent >= 0 ? 1 : 0))});
    Put16(b, delay);
    b.insert(b.end(), {uint8_t(transparent >= 0 ? transparent : 0), 0});
}

void Descriptor(Bytes& b, int left, int top, int width, int height, uint8_t packed = 0) {
    b.push_back(',');
    Put16(b, left);
    Put16(b, top);
    Put16(b, width);
    Put16(b, height);
    b.push_back(packed);
}

// An image descriptor and its data, coded by the IO component's encoder.
void Image(Bytes& b, int left, int top, int width, int height, const Bytes& pixels) {
    Descriptor(b, left, top, width, height);
    TMemoryStream data;
    GifLzwEncode(data, height, width, 2, pixels.data(), false);
    b.insert(b.end(), data.Bytes().begin(), data.Bytes().end());
}

// Codes of `bits` bits each, least significant bit first, as data sub-blocks after the root.
Bytes Codes(int root, const std::vector<std::pair<int, int>>& codes) {
    Bytes packed;
    uint32_t acc = 0;
    int n = 0;
    for (auto [code, bits] : codes) {
        acc |= uint32_t(code) << n;
        n += bits;
        while (n >= 8) {
            packed.push_back(uint8_t(acc & 0xFF));
            acc >>= 8;
            n -= 8;
        }
    }
    if (n > 0)
        packed.push_back(uint8_t(acc));
    Bytes b{uint8_t(root), uint8_t(packed.size())};
    // Appended one by one: GCC 12 at -O2 misreads a range insert into this vector as an overflow.
    for (uint8_t c : packed)
        b.push_back(c);
    b.push_back(0);
    return b;
}

void Load(TGIFImage& picture, const Bytes& bytes) {
    TMemoryStream stream(bytes);
    picture.LoadFromStream(stream);
}

QString LoadError(const Bytes& bytes) {
    TGIFImage picture;
    TMemoryStream stream(bytes);
    try {
        picture.LoadFromStream(stream);
    } catch (const GIFException& e) {
        EXPECT_EQ(stream.Position(), 0) << "the stream goes back to where loading began";
        return e.Message();
    }
    return QString();
}

Bytes TwoFrames() {
    Bytes b = Header(4, 2);
    Gce(b, 1, 7);
    Image(b, 0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0});
    Gce(b, 2, 0, 0);
    Image(b, 1, 1, 2, 1, {0, 2});
    b.push_back(';');
    return b;
}

TEST(GifImageReader, ReadsFramesAndToleratesWhatTheReaderAllows) {
    TGIFImage picture;
    Load(picture, TwoFrames());
    ASSERT_EQ(picture.FrameCount(), 2);
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.Frame(0).Pixels()[5], 2);
    EXPECT_EQ(picture.Frame(1).GraphicControlExtension()->Disposal(), 2);
    EXPECT_TRUE(picture.Frame(1).Transparent());
    EXPECT_EQ(picture.Frame(1).BoundsRect(), QRect(1, 1, 2, 1));

    // Four bytes of anything before the signature, and a lower-case signature.
    Bytes junk{'x', 'y', 'z', 'w'};
    Bytes lower = TwoFrames();
    std::memcpy(lower.data(), "gif", 3);
    junk.insert(junk.end(), lower.begin(), lower.end());
    Load(picture, junk);
    EXPECT_EQ(picture.FrameCount(), 2);

    // Extensions after the last image: one more, empty frame.
    Bytes trailing = TwoFrames();
    trailing.pop_back();
    Gce(trailing, 0, 5);
    trailing.push_back(';');
    Load(picture, trailing);
    ASSERT_EQ(picture.FrameCount(), 3);
    EXPECT_TRUE(picture.Frame(2).Empty());

    // A frame of width 0 takes the screen's size (with a warning); one beyond the screen grows it.
    Bytes sizes = Header(4, 2);
    Descriptor(sizes, 0, 0, 0, 2);
    const Bytes eight = Codes(2, {{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {5, 4}});
    sizes.insert(sizes.end(), eight.begin(), eight.end());
    Image(sizes, 3, 1, 3, 3, Bytes(9, 2));
    sizes.push_back(';');
    QStringList warnings;
    picture.OnWarning = [&](int32_t, const QString& text) { warnings << text; };
    Load(picture, sizes);
    EXPECT_EQ(picture.Frame(0).Width(), 4);
    EXPECT_EQ(picture.Width(), 6);
    EXPECT_EQ(picture.Height(), 4);
    EXPECT_TRUE(warnings.contains(QStringLiteral("Frame of zero size")));
}

TEST(GifImageReader, ApplicationExtensions) {
    auto withApp = [](uint8_t size, const char* id) {
        Bytes b = Header(1, 1);
        b.insert(b.end(), {'!', 0xFF, size});
        b.insert(b.end(), id, id + size);
        b.insert(b.end(), {3, 1, 3, 0, 0});
        Image(b, 0, 0, 1, 1, {1});
        b.push_back(';');
        return b;
    };
    TGIFImage picture;
    Load(picture, withApp(11, "ANIMEXTS1.0"));
    const auto* loop =
        dynamic_cast<const TGIFAppExtNSLoop*>(picture.Frame(0).Extensions()[0].get());
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->Loops, 3);
    EXPECT_FALSE(LoadError(withApp(12, "NETSCAPE2.0x")).isEmpty());
}

TEST(GifImageReader, LzwDecoding) {
    struct Case {
        const char* name;
        Bytes data;
        Bytes pixels; // of a 4 x 2 frame
    } cases[] = {
        // Two clear codes in a row; the first code after a clear is output as it is.
        {"two clears",
         Codes(2, {{4, 3}, {4, 3}, {1, 3}, {2, 3}, {5, 3}}),
         {1, 2, 3, 3, 3, 3, 3, 3}},
        // Code 6 is the next free code: the previous string plus its own first value.
        {"KwKwK", Codes(2, {{4, 3}, {1, 3}, {6, 3}, {5, 3}}), {1, 1, 1, 3, 3, 3, 3, 3}},
        // Data that stops after half the pixels leaves the rest at the transparent index.
        {"cut short",
         Codes(2, {{4, 3}, {1, 3}, {2, 3}, {1, 3}, {2, 4}, {5, 4}}),
         {1, 2, 1, 2, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        Bytes b = Header(4, 2);
        Gce(b, 0, 0, 3);
        Descriptor(b, 0, 0, 4, 2);
        b.insert(b.end(), c.data.begin(), c.data.end());
        b.push_back(';');
        TGIFImage picture;
        Load(picture, b);
        ASSERT_EQ(picture.FrameCount(), 1) << c.name;
        EXPECT_EQ(Bytes(picture.Frame(0).Pixels(), picture.Frame(0).Pixels() + 8), c.pixels)
            << c.name;
    }
}

TEST(GifImageReader, BadFilesFailWithAMessage) {
    Bytes hugeScreen = Header(65535, 65535);
    Image(hugeScreen, 0, 0, 1, 1, {1});
    hugeScreen.push_back(';');

    Bytes hugeFrame = Header(4, 4);
    Descriptor(hugeFrame, 0, 0, 65535, 65535);
    const Bytes few = Codes(2, {{4, 3}, {1, 3}, {5, 3}});
    hugeFrame.insert(hugeFrame.end(), few.begin(), few.end());

    // A frame of one pixel far outside its screen: the screen it stretches is what is too large.
    Bytes farFrame = Header(4, 4);
    Descriptor(farFrame, 60000, 50000, 1, 1);
    farFrame.insert(farFrame.end(), few.begin(), few.end());

    Bytes rootTooLarge = Header(4, 2);
    Descriptor(rootTooLarge, 0, 0, 4, 2);
    rootTooLarge.insert(rootTooLarge.end(), {12, 1, 0xFF, 0, ';'});

    Bytes unknownLabel = Header(1, 1);
    unknownLabel.insert(unknownLabel.end(), {'!', 0x77, 0, ';'});

    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"not a GIF", Bytes(20, 'x'), "Not a GIF file."},
        {"huge screen", hugeScreen,
         "The GIF file declares a screen out of proportion to its data."},
        {"huge frame", hugeFrame, "The GIF file declares a frame out of proportion to its data."},
        {"frame far outside", farFrame,
         "A GIF frame lies far outside its screen of 4 x 4 (at 60000, 50000)"},
        {"root code size above 11", rootTooLarge, "ClearCode too large"},
        {"unknown extension", unknownLabel, "Unknown GIF extension."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadError(c.bytes), QLatin1String(c.error)) << c.name;

    // Frames of modest size each, but together far more than the data could carry.
    Bytes many = Header(2000, 2000);
    for (int i = 0; i < 40; ++i) {
        Descriptor(many, 0, 0, 2000, 2000);
        many.insert(many.end(), few.begin(), few.end());
    }
    many.push_back(';');
    EXPECT_EQ(LoadError(many),
              QStringLiteral("The GIF file declares frames out of proportion to its data."));
}

TEST(GifImageReader, HostileDataReadsInBoundedTime) {
    // Codes beyond the table and chains through entries that were never made.
    Bytes wild = Header(64, 64);
    Descriptor(wild, 0, 0, 64, 64);
    std::vector<std::pair<int, int>> codes{{4, 3}};
    for (int i = 0; i < 2000; ++i)
        codes.push_back({(i * 37) % 8, 3});
    const Bytes data = Codes(2, codes);
    Bytes chunk(data.begin(), data.begin() + 200);
    chunk[1] = 198;
    chunk.push_back(0);
    wild.insert(wild.end(), chunk.begin(), chunk.end());
    wild.push_back(';');
    LoadError(wild); // either outcome, inside its buffers

    // Endless extensions end with the data.
    Bytes comments = Header(1, 1);
    for (int i = 0; i < 100000; ++i)
        comments.insert(comments.end(), {'!', 0xFE, 1, 'c', 0});
    const auto start = std::chrono::steady_clock::now();
    TGIFImage picture;
    Load(picture, comments);
    EXPECT_EQ(picture.FrameCount(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // Every cut of a good file: a message or what was read, never a crash.
    const Bytes good = TwoFrames();
    for (size_t n = 0; n < good.size(); ++n)
        LoadError(Bytes(good.begin(), good.begin() + ptrdiff_t(n)));
}

// Frames large enough for the code table to fill and clear many times, with long runs whose
// strings cross rows (and, interlaced, rows that are not neighbours): what the writer coded
// reads back pixel for pixel, and data cut off part way leaves a right first part and the rest
// at index 0.
TEST(GifImageReader, LongStringsAcrossRowsReadBackExactly) {
    constexpr int kWidth = 97, kHeight = 61; // odd sizes: no row is a whole number of strings
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        TGIFImage picture;
        picture.SetWidth(kWidth);
        picture.SetHeight(kHeight);
        std::vector<uint8_t> colours;
        for (int i = 0; i < 256; ++i)
            colours.insert(colours.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
        picture.GlobalColorMap().SetColors(colours);
        auto frame = std::make_unique<TGIFSubImage>(&picture);
        frame->SetBounds(0, 0, kWidth, kHeight);
        frame->SetInterlaced(interlaced);
        uint8_t* px = frame->Pixels();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                // Runs of one value in the top half, noise-like values in the bottom one.
                px[y * kWidth + x] = y < kHeight / 2 ? uint8_t(1 + (y * kWidth + x) / 300)
                                                     : uint8_t((x * 31 + y * 17 + x * y) & 0xFF);
        const Bytes want(px, px + kWidth * kHeight);
        picture.AddFrame(std::move(frame));
        TMemoryStream out;
        picture.SaveToStream(out);

        TGIFImage back;
        Load(back, out.Bytes());
        ASSERT_EQ(back.FrameCount(), 1);
        ASSERT_EQ(back.Frame(0).Interlaced(), interlaced);
        EXPECT_EQ(Bytes(back.Frame(0).Pixels(), back.Frame(0).Pixels() + want.size()), want);

        if (interlaced)
            continue; // rows of a cut interlaced frame come in pass order
        const Bytes cut(out.Bytes().begin(), out.Bytes().begin() + out.Bytes().size() * 2 / 3);
        TGIFImage part;
        Load(part, cut);
        ASSERT_EQ(part.FrameCount(), 1);
        const Bytes got(part.Frame(0).Pixels(), part.Frame(0).Pixels() + want.size());
        size_t same = 0;
        while (same < got.size() && got[same] == want[same])
            ++same;
        EXPECT_GT(same, want.size() / 2);
        EXPECT_LT(same, want.size());
        EXPECT_EQ(std::count(got.begin() + same, got.end(), 0), got.end() - (got.begin() + same));
    }
}

TEST(GifImageWriter, WrittenPictureReadsBack) {
    TGIFImage picture;
    Load(picture, TwoFrames());
    TMemoryStream out;
    picture.SaveToStream(out);
    TGIFImage back;
    Load(back, out.Bytes());
    ASSERT_EQ(back.FrameCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const TGIFSubImage& a = picture.Frame(i);
        const TGIFSubImage& b = back.Frame(i);
        EXPECT_EQ(a.BoundsRect(), b.BoundsRect());
        EXPECT_EQ(Bytes(a.Pixels(), a.Pixels() + a.Width() * a.Height()),
                  Bytes(b.Pixels(), b.Pixels() + b.Width() * b.Height()));
        EXPECT_EQ(a.GraphicControlExtension()->Delay(), b.GraphicControlExtension()->Delay());
    }
    EXPECT_THROW(TGIFImage().SaveToStream(out), GIFException);

    // A local table larger than the global one: the header still gives the global table's own
    // size, so readers take exactly the entries written.
    TGIFSubImage& first = picture.Frame(0);
    std::vector<uint8_t> colours(256 * 3);
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = uint8_t(i);
    first.ColorMap().SetColors(colours);
    first.Pixels()[0] = 200;
    TMemoryStream wide;
    picture.SaveToStream(wide);
    TGIFImage wideBack;
    Load(wideBack, wide.Bytes());
    ASSERT_EQ(wideBack.FrameCount(), 2);
    EXPECT_EQ(wideBack.GlobalColorMap().Count(), 4);
    EXPECT_EQ(wideBack.Frame(0).ColorMap().Count(), 256);
    EXPECT_EQ(wideBack.Frame(0).Pixels()[0], 200);
}

} // namespace
} // namespace orbipix
