// PSD and PSB documents made here byte by byte: every colour mode and depth of the merged image,
// raw and PackBits rows, the resources the reader takes, layers and their masks, and hostile
// headers, sizes and truncations.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/codecs/psd/psdfilt.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/ieprocstate.h"
#include "iotestsupport.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// Big-endian bytes.
struct TBytes {
    std::vector<uint8_t> b;
    TBytes& U8(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    TBytes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    TBytes& U32(uint32_t v) { return U16(v >> 16).U16(v); }
    TBytes& U64(uint64_t v) {
        return U32(static_cast<uint32_t>(v >> 32)).U32(static_cast<uint32_t>(v));
    }
    TBytes& Text(const char* t) {
        b.insert(b.end(), t, t + std::strlen(t));
        return *this;
    }
    TBytes& Add(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    // A block preceded by its 32-bit length (64-bit when wide).
    TBytes& Block(const std::vector<uint8_t>& data, bool wide = false) {
        wide ? U64(data.size()) : U32(static_cast<uint32_t>(data.size()));
        return Add(data);
    }
};

std::vector<uint8_t> PackBits(const std::vector<uint8_t>& row) {
    // Runs of equal bytes as repeats, the rest as literals.
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < row.size()) {
        size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
        } else {
            out.push_back(0);
            out.push_back(row[i++]);
        }
    }
    return out;
}

struct TDocument {
    uint16_t version = 1;
    uint16_t depth = 8;
    uint16_t mode = 3;
    uint32_t width = 3, height = 2;
    // Channel-major samples of the merged image, each row of ceil(width x depth / 8) bytes.
    std::vector<std::vector<uint8_t>> channels;
    bool packBits = false;
    std::vector<uint8_t> colourData;
    std::vector<uint8_t> resources;
    std::vector<uint8_t> layerSection; // without its length
};

std::vector<uint8_t> Build(const TDocument& d) {
    TBytes f;
    f.Text("8BPS").U16(d.version).U32(0).U16(0);
    f.U16(static_cast<uint32_t>(d.channels.size()))
        .U32(d.height)
        .U32(d.width)
        .U16(d.depth)
        .U16(d.mode);
    f.Block(d.colourData).Block(d.resources).Block(d.layerSection, d.version == 2);
    const size_t rowBytes = (size_t(d.width) * d.depth + 7) / 8;
    f.U16(d.packBits ? 1 : 0);
    std::vector<std::vector<uint8_t>> rows;
    for (const auto& c : d.channels)
        for (uint32_t y = 0; y < d.height; ++y) {
            std::vector<uint8_t> row(c.begin() + long(y * rowBytes),
                                     c.begin() + long((y + 1) * rowBytes));
            rows.push_back(d.packBits ? PackBits(row) : row);
        }
    if (d.packBits)
        for (const auto& r : rows)
            d.version == 2 ? f.U32(uint32_t(r.size())) : f.U16(uint32_t(r.size()));
    for (const auto& r : rows)
        f.Add(r);
    return f.b;
}

TBytes Resource(uint16_t id, const std::vector<uint8_t>& data) {
    TBytes r;
    r.Text("8BIM").U16(id).U16(0).Block(data);
    if (data.size() % 2)
        r.U8(0);
    return r;
}

struct TRead {
    TIEBitmap bitmap;
    TIOParamsVals params;
    TIEMyLayerList layers;
    bool merged = false;
    bool aborted = false;
    QString why;
};

std::unique_ptr<TRead> Read(const std::vector<uint8_t>& bytes, bool withList = false,
                            bool loadLayers = false, bool thumbnail = false) {
    auto r = std::make_unique<TRead>();
    r->params.GetThumbnail = thumbnail;
    TMemoryStream s(bytes);
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    ReadPsdStream(s, &r->bitmap, r->params, withList ? &r->layers : nullptr, loadLayers, r->merged,
                  progress, &r->why);
    r->aborted = abort.load();
    return r;
}

std::vector<uint8_t> Words(std::initializer_list<uint16_t> values) {
    TBytes b;
    for (uint16_t v : values)
        b.U16(v);
    return b.b;
}

std::vector<uint8_t> Floats(std::initializer_list<float> values) {
    TBytes b;
    for (float v : values) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        b.U32(bits);
    }
    return b.b;
}

// One colour mode and depth: the merged image's channels and what the first two pixels become
// in the corpus form (8-bit RGBA), and the image format.
struct TModeCase {
    const char* name;
    uint16_t depth, mode;
    std::vector<std::vector<uint8_t>> channels; // 2 x 1 pixels
    TIEPixelFormat format;
    std::vector<uint8_t> rgba;
};

const float kHalfLevel = 0.5f;
const uint16_t kHalfWord =
    static_cast<uint16_t>(std::trunc(std::pow(0.5, 256.0 / 563.0) * 65535.0)); // 47064
uint8_t To8(uint16_t v) {
    return static_cast<uint8_t>((v * 255 + 32767) / 65535);
}

std::vector<TModeCase> ModeCases() {
    return {
        // 1-bit: a set bit is black.
        {"Bitmap", 1, 0, {{0x40}}, ie1g, {255, 255, 255, 255, 0, 0, 0, 255}},
        {"Grey8", 8, 1, {{10, 200}}, ie8g, {10, 10, 10, 255, 200, 200, 200, 255}},
        {"GreyAlpha8", 8, 1, {{10, 200}, {0, 128}}, ie8g, {10, 10, 10, 0, 200, 200, 200, 128}},
        {"Multichannel8", 8, 7, {{7, 9}}, ie8g, {7, 7, 7, 255, 9, 9, 9, 255}},
        {"Duotone8", 8, 8, {{5, 6}}, ie8g, {5, 5, 5, 255, 6, 6, 6, 255}},
        {"RGB8", 8, 3, {{1, 2}, {3, 4}, {5, 6}}, ie24RGB, {1, 3, 5, 255, 2, 4, 6, 255}},
        {"RGBA8", 8, 3, {{1, 2}, {3, 4}, {5, 6}, {255, 7}}, ie24RGB, {1, 3, 5, 255, 2, 4, 6, 7}},
        // An extra channel after the alpha is no colour.
        {"RGBAPlusSpot8",
         8,
         3,
         {{1, 2}, {3, 4}, {5, 6}, {9, 8}, {77, 77}},
         ie24RGB,
         {1, 3, 5, 9, 2, 4, 6, 8}},
        // CMYK stores 255 minus the ink, as the image's format does: no ink is white.
        {"CMYK8",
         8,
         4,
         {{255, 0}, {255, 255}, {255, 255}, {255, 255}},
         ieCMYK,
         {255, 255, 255, 255, 0, 255, 255, 255}},
        {"Grey16",
         16,
         1,
         {Words({0x1234, 0xFFFF})},
         ie16g,
         {To8(0x1234), To8(0x1234), To8(0x1234), 255, 255, 255, 255, 255}},
        {"Duotone16", 16, 8, {Words({0, 0x8000})}, ie16g, {0, 0, 0, 255, 128, 128, 128, 255}},
        {"RGB16",
         16,
         3,
         {Words({0x0101, 0xFFFF}), Words({0x8080, 0}), Words({0, 0x4000})},
         ieRGB48,
         {1, 128, 0, 255, 255, 0, To8(0x4000), 255}},
        // Alpha of 16-bit images takes the high byte.
        {"RGBA16",
         16,
         3,
         {Words({1, 2}), Words({3, 4}), Words({5, 6}), Words({0x12FF, 0xAB00})},
         ieRGB48,
         {0, 0, 0, 0x12, 0, 0, 0, 0xAB}},
        {"CMYK16",
         16,
         4,
         {Words({0xFFFF, 0}), Words({0xFF00, 0xFFFF}), Words({0xFFFF, 0xFFFF}),
          Words({0xFFFF, 0xFFFF})},
         ieCMYK,
         {255, 255, 255, 255, 0, 255, 255, 255}},
        // 32-bit floats: v^(256/563) of the range; 1.0 is the top, outside values are held.
        {"Float32",
         32,
         3,
         {Floats({1.0f, kHalfLevel}), Floats({0.0f, 2.0f}), Floats({-1.0f, 1.0f})},
         ieRGB48,
         {255, 0, 0, 255, To8(kHalfWord), 255, 255, 255}},
        // L*a*b*: white and a dark neutral become sRGB greys.
        {"Lab8",
         8,
         9,
         {{255, 0}, {128, 128}, {128, 128}},
         ie24RGB,
         {255, 255, 255, 255, 0, 0, 0, 255}},
        {"Lab16",
         16,
         9,
         {Words({0xFFFF, 0}), Words({0x8000, 0x8000}), Words({0x8000, 0x8000})},
         ie24RGB,
         {255, 255, 255, 255, 0, 0, 0, 255}},
    };
}

class PsdModes : public testing::TestWithParam<TModeCase> {};

TEST_P(PsdModes, MergedImageDecodesRawAndPackBits) {
    const TModeCase& c = GetParam();
    for (bool packBits : {false, true}) {
        for (uint16_t version : {1, 2}) {
            SCOPED_TRACE(std::string(packBits ? "PackBits" : "raw") +
                         (version == 2 ? " PSB" : " PSD"));
            TDocument d;
            d.version = version;
            d.depth = c.depth;
            d.mode = c.mode;
            d.width = 2;
            d.height = 1;
            d.channels = c.channels;
            d.packBits = packBits;
            auto r = Read(Build(d));
            ASSERT_FALSE(r->aborted) << r->why.toStdString();
            EXPECT_EQ(r->bitmap.PixelFormat(), c.format);
            EXPECT_EQ(test::ToRGBA(r->bitmap), c.rgba);
            EXPECT_EQ(r->params.Width, 2);
            EXPECT_EQ(r->params.BitsPerSample, c.depth);
            EXPECT_EQ(r->params.SamplesPerPixel, int32_t(c.channels.size()));
            EXPECT_TRUE(r->merged);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, PsdModes, testing::ValuesIn(ModeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PsdRead, Float32WordsAreTheMappedLevels) {
    TDocument d;
    d.depth = 32;
    d.width = 2;
    d.height = 1;
    d.channels = {Floats({1.0f, 0.5f}), Floats({0.0f, 0.0f}), Floats({0.0f, 0.0f})};
    auto r = Read(Build(d));
    const auto* w = reinterpret_cast<const uint16_t*>(r->bitmap.Scanline(0));
    EXPECT_EQ(w[0], 65535);
    EXPECT_EQ(w[3], kHalfWord);
}

TEST(PsdRead, IndexedImageTakesTheColourTableAndTransparentIndex) {
    TDocument d;
    d.mode = 2;
    d.width = 3;
    d.height = 1;
    d.channels = {{0, 1, 2}};
    d.colourData.assign(768, 0);
    for (int i = 0; i < 3; ++i) {
        d.colourData[size_t(i)] = uint8_t(10 + i);       // red
        d.colourData[size_t(256 + i)] = uint8_t(20 + i); // green
        d.colourData[size_t(512 + i)] = uint8_t(30 + i); // blue
    }
    auto plain = Read(Build(d));
    EXPECT_EQ(plain->bitmap.PixelFormat(), ie8p);
    EXPECT_EQ(test::ToRGBA(plain->bitmap),
              (std::vector<uint8_t>{10, 20, 30, 255, 11, 21, 31, 255, 12, 22, 32, 255}));
    d.resources = Resource(1047, Words({1})).b;
    auto transparent = Read(Build(d));
    EXPECT_EQ(test::ToRGBA(transparent->bitmap),
              (std::vector<uint8_t>{10, 20, 30, 255, 11, 21, 31, 0, 12, 22, 32, 255}));
    // A table of another length gives a grey ramp, not colours read outside it.
    d.colourData.assign(12, 0);
    d.resources.clear();
    auto grey = Read(Build(d));
    EXPECT_FALSE(grey->aborted);
    EXPECT_EQ(test::ToRGBA(grey->bitmap),
              (std::vector<uint8_t>{0, 0, 0, 255, 1, 1, 1, 255, 2, 2, 2, 255}));
}

TEST(PsdRead, ResourcesGiveResolutionMetadataAndMergedFlag) {
    TDocument d;
    d.channels = {std::vector<uint8_t>(6, 1), std::vector<uint8_t>(6, 2),
                  std::vector<uint8_t>(6, 3)};
    TBytes res;
    // 300.5 and 72 pixels per inch as 16.16 fixed values, with their unit fields.
    res.Add(
        Resource(1005,
                 TBytes().U32(300 * 65536 + 32768).U16(1).U16(1).U32(72 * 65536).U16(1).U16(1).b)
            .b);
    res.Add(Resource(1060, TBytes().Text("<x:xmpmeta/>").b).b);
    // An odd-sized block is padded to an even length.
    res.Add(Resource(1057, {0, 0, 0, 1, 1}).b);
    res.Add(Resource(1039, std::vector<uint8_t>(132, 7)).b);
    // IPTC: one caption dataset.
    res.Add(Resource(1028, TBytes().U8(0x1C).U8(2).U8(120).U16(5).Text("Hello").b).b);
    // EXIF: a little-endian TIFF structure with the camera maker; its resolution must not
    // replace the document's.
    const std::vector<uint8_t> exif = {'I', 'I', 42, 0, 8, 0,   0,   0,   1, 0, 0x0F, 0x01, 2,
                                       0,   4,   0,  0, 0, 'C', 'a', 'm', 0, 0, 0,    0,    0};
    res.Add(Resource(1058, exif).b);
    d.resources = res.b;
    auto r = Read(Build(d));
    EXPECT_FALSE(r->aborted);
    EXPECT_TRUE(r->params.GetInputICC().IsValid());
    EXPECT_EQ(r->params.IPTC_Info.Count(), 1);
    EXPECT_EQ(r->params.EXIF_Make, QByteArray("Cam"));
    EXPECT_EQ(r->params.DpiX, 300);
    EXPECT_EQ(r->params.DpiY, 72);
    EXPECT_EQ(r->params.XMP_Info, QByteArray("<x:xmpmeta/>"));
    EXPECT_TRUE(r->merged);
    EXPECT_EQ(r->params.ImageCount, 1);
    // A block that is not "8BIM" ends the walk; the merged image still reads.
    TBytes bad;
    bad.Text("XXXX").U16(1005).U16(0).U32(16).Add(std::vector<uint8_t>(16, 0x77));
    d.resources = bad.b;
    auto after = Read(Build(d));
    EXPECT_FALSE(after->aborted);
    EXPECT_EQ(after->params.DpiX, 96);
    EXPECT_EQ(test::ToRGBA(after->bitmap)[0], 1);
}

// A layer record with its channels (8-bit RGB), and their data, raw.
struct TLayerSpec {
    int32_t top, left, bottom, right;
    const char* blend = "norm";
    uint8_t opacity = 255, clipping = 0, flags = 0;
    const char* name = "Layer";
    bool userMask = false;
    int32_t maskTop = 0, maskLeft = 0, maskBottom = 0, maskRight = 0;
    uint8_t fill = 100;
    // Red, green, blue, alpha at a layer position; when unset, fill + channel and alpha 200.
    std::function<std::array<uint8_t, 4>(uint32_t x, uint32_t y)> pixel = nullptr;
};

std::vector<uint8_t> LayerSection(const std::vector<TLayerSpec>& layers, bool wide = false) {
    TBytes records, data;
    records.U16(uint32_t(layers.size()));
    for (const TLayerSpec& l : layers) {
        const uint32_t w = uint32_t(std::max(0, l.right - l.left));
        const uint32_t h = uint32_t(std::max(0, l.bottom - l.top));
        const uint32_t mw = uint32_t(std::max(0, l.maskRight - l.maskLeft));
        const uint32_t mh = uint32_t(std::max(0, l.maskBottom - l.maskTop));
        records.U32(uint32_t(l.top))
            .U32(uint32_t(l.left))
            .U32(uint32_t(l.bottom))
            .U32(uint32_t(l.right));
        std::vector<int16_t> ids = {-1, 0, 1, 2};
        if (l.userMask)
            ids.push_back(-2);
        records.U16(uint32_t(ids.size()));
        for (int16_t id : ids) {
            const uint32_t n = id == -2 ? mw * mh : w * h;
            records.U16(uint16_t(id));
            wide ? records.U64(2 + n) : records.U32(2 + n);
            data.U16(0);
            for (uint32_t i = 0; i < n; ++i) {
                if (l.pixel && id != -2)
                    data.U8(l.pixel(i % w, i / w)[id == -1 ? 3 : size_t(id)]);
                else
                    data.U8(id == -1 ? 200 : id == -2 ? 50 : uint32_t(l.fill + id));
            }
        }
        records.Text("8BIM").Text(l.blend).U8(l.opacity).U8(l.clipping).U8(l.flags).U8(0);
        TBytes extra;
        if (l.userMask)
            extra.U32(20)
                .U32(uint32_t(l.maskTop))
                .U32(uint32_t(l.maskLeft))
                .U32(uint32_t(l.maskBottom))
                .U32(uint32_t(l.maskRight))
                .U8(0)
                .U8(0)
                .U16(0);
        else
            extra.U32(0);
        extra.U32(0); // blending ranges
        const size_t n = std::strlen(l.name);
        extra.U8(uint32_t(n)).Text(l.name);
        for (size_t pad = (4 - (n + 1) % 4) % 4; pad > 0; --pad)
            extra.U8(0);
        records.Block(extra.b);
    }
    TBytes info;
    info.Add(records.b).Add(data.b);
    TBytes section;
    section.Block(info.b, wide).U32(0); // layer info, then no global mask info
    return section.b;
}

TDocument LayeredDocument(const std::vector<TLayerSpec>& layers, uint16_t version = 1) {
    TDocument d;
    d.version = version;
    d.width = 4;
    d.height = 3;
    d.channels = {std::vector<uint8_t>(12, 9), std::vector<uint8_t>(12, 9),
                  std::vector<uint8_t>(12, 9)};
    d.layerSection = LayerSection(layers, version == 2);
    return d;
}

TEST(PsdLayers, OneLayerWithAndWithoutTheLoadFlag) {
    for (uint16_t version : {1, 2}) {
        SCOPED_TRACE(version);
        const auto bytes =
            Build(LayeredDocument({{1, 2, 3, 4, "mul ", 128, 1, 2, "Top"}}, version));
        auto off = Read(bytes, true, false);
        ASSERT_FALSE(off->aborted) << off->why.toStdString();
        ASSERT_EQ(off->layers.size(), 1u);
        EXPECT_EQ(off->bitmap.Width(), 4) << "the merged image is read too";
        const TIEMyLayer& l = *off->layers[0];
        EXPECT_EQ(l.PosX, 2);
        EXPECT_EQ(l.PosY, 1);
        EXPECT_EQ(l.BlendMode, 4);
        EXPECT_DOUBLE_EQ(l.Opacity, 128 / 255.0);
        EXPECT_FALSE(l.Visible);
        EXPECT_FALSE(l.BaseClip);
        EXPECT_EQ(l.Name, QByteArray("Top"));
        ASSERT_EQ(l.Bitmap->Width(), 2);
        ASSERT_EQ(l.Bitmap->Height(), 2);
        EXPECT_EQ(test::ToRGBA(*l.Bitmap),
                  (std::vector<uint8_t>{100, 101, 102, 200, 100, 101, 102, 200, 100, 101, 102, 200,
                                        100, 101, 102, 200}));
        auto on = Read(bytes, true, true);
        EXPECT_EQ(on->layers.size(), 1u);
        EXPECT_EQ(on->bitmap.Width(), 0) << "the layer alone";
    }
}

TEST(PsdLayers, SeveralLayersNeedTheFlagOrAMissingMergedImage) {
    TDocument d = LayeredDocument({{0, 0, 3, 4}, {0, 0, 1, 1, "scrn", 255, 0, 0, "Second"}});
    auto skipped = Read(Build(d), true, false);
    EXPECT_TRUE(skipped->layers.empty());
    EXPECT_EQ(skipped->bitmap.Width(), 4);
    auto loaded = Read(Build(d), true, true);
    ASSERT_EQ(loaded->layers.size(), 2u);
    EXPECT_EQ(loaded->layers[1]->BlendMode, 11);
    EXPECT_TRUE(loaded->layers[0]->BaseClip);
    // The version resource says the merged image is not real: the layers come without asking.
    d.resources = Resource(1057, {0, 0, 0, 1, 0}).b;
    auto noMerged = Read(Build(d), true, false);
    EXPECT_FALSE(noMerged->merged);
    EXPECT_EQ(noMerged->layers.size(), 2u);
    EXPECT_EQ(noMerged->bitmap.Width(), 0);
}

TEST(PsdLayers, UserMaskFollowsItsLayerAndEmptyLayersGo) {
    TLayerSpec masked{0, 0, 2, 2};
    masked.userMask = true;
    masked.maskTop = 1;
    masked.maskLeft = 1;
    masked.maskBottom = 3;
    masked.maskRight = 4;
    TLayerSpec empty{5, 5, 5, 9, "norm", 255, 0, 0, "Empty"};
    empty.userMask = true; // its mask goes with it
    empty.maskBottom = 1;
    empty.maskRight = 1;
    auto r = Read(Build(LayeredDocument({masked, empty, {0, 0, 1, 1}})), true, true);
    ASSERT_FALSE(r->aborted) << r->why.toStdString();
    ASSERT_EQ(r->layers.size(), 3u);
    const TIEMyLayer& mask = *r->layers[1];
    EXPECT_TRUE(mask.IsMask);
    EXPECT_FALSE(mask.Visible);
    EXPECT_EQ(mask.PosX, 1);
    EXPECT_EQ(mask.PosY, 1);
    EXPECT_EQ(mask.Bitmap->PixelFormat(), ie8g);
    EXPECT_EQ(mask.Bitmap->Width(), 3);
    EXPECT_EQ(mask.Bitmap->Height(), 2);
    EXPECT_EQ(mask.Bitmap->Scanline(1)[2], 50);
    EXPECT_FALSE(r->layers[2]->IsMask);
}

TEST(PsdLayers, BlendKeysMapToViewCodes) {
    const struct {
        const char* key;
        uint8_t code;
    } kKeys[] = {{"diff", 2},
                 {"fdiv", 3},
                 {"mul ", 4},
                 {"lite", 8},
                 {"dark", 9},
                 {"scrn", 11},
                 {"smud", 13},
                 {"over", 14},
                 {"hLit", 15},
                 {"sLit", 17},
                 {"div ", 18},
                 {"idiv", 19},
                 {"vLit", 25},
                 {"pLit", 27},
                 {"lLit", 30},
                 {"hue ", 34},
                 {"sat ", 35},
                 {"colr", 36},
                 {"lum ", 37},
                 {"lddg", 1},
                 {"lbrn", 28},
                 {"fsub", kPsdBlendSubtract},
                 {"hMix", kPsdBlendHardMix},
                 {"diss", kPsdBlendDissolve},
                 {"lgCl", kPsdBlendLighterColour},
                 {"dkCl", kPsdBlendDarkerColour},
                 {"norm", 0},
                 {"mul_", 0},
                 {"DIFF", 0}};
    for (const auto& k : kKeys)
        EXPECT_EQ(PsdBlendModeCode(k.key), k.code) << k.key;
}

TEST(PsdRead, ThumbnailResourceFillsTheExifThumbnailOrTheTarget) {
    const std::vector<uint8_t> jpeg =
        test::ReadWholeFile(test::CorpusDir() + QStringLiteral("/jpeg/pillow/hopper.jpg"));
    ASSERT_FALSE(jpeg.empty()) << "the corpus is missing";
    TBytes thumb;
    thumb.Add(std::vector<uint8_t>(28, 0)).Add(jpeg);
    TDocument d = LayeredDocument({{0, 0, 3, 4}, {0, 0, 1, 1}});
    d.resources = Resource(1036, thumb.b).b;
    auto normal = Read(Build(d), true, true);
    ASSERT_TRUE(normal->params.EXIF_Bitmap);
    EXPECT_EQ(normal->params.EXIF_Bitmap->Width(), 128);
    EXPECT_EQ(normal->layers.size(), 2u);
    auto asked = Read(Build(d), true, true, true);
    EXPECT_EQ(asked->bitmap.Width(), 128) << "the target holds the thumbnail";
    EXPECT_TRUE(asked->layers.empty()) << "nor are the layers read";
}

// Headers that fail the checks, sizes beyond the limits and combinations not decoded: a clear
// error, the abort flag, and the merged-data flag true.
TEST(PsdRead, RefusedDocumentsSayWhy) {
    TDocument good;
    good.channels = {std::vector<uint8_t>(6, 1)};
    good.mode = 1;
    const std::vector<uint8_t> built = Build(good);
    const auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = built;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;
    } kCases[] = {
        {"signature", patched(0, {'8', 'B', 'P', 'X'}), "Not a PSD file"},
        {"version 3", patched(4, {0, 3}), "Not a PSD file"},
        {"no channels", patched(12, {0, 0}), "impossible channel count"},
        {"25 channels", patched(12, {0, 25}), "impossible channel count"},
        {"depth 24", patched(22, {0, 24}), "impossible channel count, depth"},
        {"mode 10", patched(24, {0, 10}), "colour mode"},
        {"width 0", patched(18, {0, 0, 0, 0}), "beyond the limits"},
        {"height 2^31", patched(14, {0x80, 0, 0, 0}), "beyond the limits"},
        {"depth 4", patched(22, {0, 4}), "are not supported"},
        {"grey 32-bit", patched(22, {0, 32}), "are not supported"},
        {"compression 3", patched(built.size() - 8, {0, 3}), "unknown compression"},
        {"short header", std::vector<uint8_t>(built.begin(), built.begin() + 20), "too short"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto r = Read(c.bytes);
        EXPECT_TRUE(r->aborted);
        EXPECT_TRUE(r->merged);
        EXPECT_TRUE(r->why.contains(QLatin1String(c.why))) << r->why.toStdString();
    }
}

TEST(PsdRead, LargeDeclaredSizeIsRefusedBeforeAllocating) {
    // 400000 x 400000 pixels declared by a file of a few bytes.
    TDocument d;
    d.mode = 1;
    d.width = 400000;
    d.height = 400000;
    std::vector<uint8_t> b = Build(d);
    b.insert(b.begin() + 12, {0, 1});
    b.erase(b.begin() + 14, b.begin() + 16);
    const int64_t limit = limits::MaxAllocation.load();
    limits::MaxAllocation = int64_t{64} << 20;
    auto r = Read(b);
    limits::MaxAllocation = limit;
    EXPECT_TRUE(r->aborted);
    EXPECT_TRUE(r->why.contains(QLatin1String("too large"))) << r->why.toStdString();
    EXPECT_EQ(r->bitmap.Width(), 0);
}

// Every cut of a layered PackBits document, read with its layers and without: no crash; a cut
// after pixels were read shows the document's size, said to be cut, and so does every longer
// cut; a cut before them fails and says why.
TEST(PsdRead, EveryTruncationIsShownInPartOrFailsCleanly) {
    TLayerSpec masked{0, 0, 2, 2};
    masked.userMask = true;
    masked.maskBottom = 2;
    masked.maskRight = 2;
    TDocument d = LayeredDocument({masked, {0, 1, 3, 4}});
    d.packBits = true;
    d.resources = Resource(1005, std::vector<uint8_t>(16, 1)).b;
    const std::vector<uint8_t> whole = Build(d);
    // A read of the layers ends with the layer section: the merged image after it is not read.
    const size_t layersEnd = 26 + 4 + 4 + d.resources.size() + 4 + d.layerSection.size();
    // The merged rows follow their compression and a table of 3 x 3 row lengths.
    const size_t mergedRows = layersEnd + 2 + 18;
    bool mergedShown = false, layersShown = false;
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
        auto merged = Read(part);
        if (merged->aborted) {
            EXPECT_FALSE(mergedShown);
            EXPECT_FALSE(merged->why.isEmpty());
            EXPECT_FALSE(merged->params.ReadIncomplete);
        } else {
            mergedShown = true;
            EXPECT_GT(cut, mergedRows);
            EXPECT_TRUE(merged->params.ReadIncomplete);
            EXPECT_EQ(merged->bitmap.Width(), 4);
            EXPECT_EQ(merged->bitmap.Height(), 3);
        }
        auto layered = Read(part, true, true);
        if (cut >= layersEnd) {
            EXPECT_FALSE(layered->aborted);
            EXPECT_FALSE(layered->params.ReadIncomplete);
        } else if (layered->aborted) {
            EXPECT_FALSE(layersShown);
            EXPECT_FALSE(layered->params.ReadIncomplete);
        } else {
            layersShown = true;
            EXPECT_TRUE(layered->params.ReadIncomplete);
            ASSERT_FALSE(layered->layers.empty());
            EXPECT_GT(layered->layers[0]->Bitmap->Width(), 0);
        }
    }
    EXPECT_TRUE(mergedShown);
    EXPECT_TRUE(layersShown);
    auto all = Read(whole, true, true);
    EXPECT_FALSE(all->aborted) << all->why.toStdString();
    EXPECT_FALSE(all->params.ReadIncomplete);
}

// A merged image cut in its second channel, read into memory an earlier picture left: the rows
// the data reaches are the file's, every other byte is 0, and the picture is said to be cut.
TEST(PsdRead, ACutMergedImageShowsNothingOfAnEarlierPicture) {
    const uint32_t w = 640, h = 600; // large enough for recycled memory
    TDocument d;
    d.width = w;
    d.height = h;
    d.channels.assign(3, std::vector<uint8_t>(size_t(w) * h, 255));
    ASSERT_FALSE(Read(Build(d))->aborted);
    d.channels = {std::vector<uint8_t>(size_t(w) * h, 200),
                  std::vector<uint8_t>(size_t(w) * h, 100),
                  std::vector<uint8_t>(size_t(w) * h, 50)};
    const std::vector<uint8_t> whole = Build(d);
    const size_t data = 26 + 3 * 4 + 2; // header, three empty sections, compression
    const std::vector<uint8_t> cut(whole.begin(),
                                   whole.begin() + long(data + w * h + w * 300 + 17));
    auto r = Read(cut);
    EXPECT_FALSE(r->aborted);
    EXPECT_TRUE(r->params.ReadIncomplete);
    ASSERT_EQ(r->bitmap.Height(), int32_t(h));
    for (int32_t y = 0; y < int32_t(h); ++y) {
        const TRGB* row = r->bitmap.Row<TRGB>(y);
        const TRGB expected{0, uint8_t(y < 300 ? 100 : 0), 200};
        for (uint32_t x = 0; x < w; ++x)
            ASSERT_EQ(row[x], expected) << x << ", " << y;
    }
}

// An RGB picture with alpha, PackBits-coded, taller than the reader's bands of rows and not
// symmetric: every pixel is the file's whether the file is in memory or read through a stream,
// on one worker or several.
TEST(PsdRead, EveryRowIsTheFilesOnAnyWorkerCountAndStream) {
    const uint32_t w = 37, h = 600;
    TDocument d;
    d.width = w;
    d.height = h;
    d.packBits = true;
    d.channels.assign(4, std::vector<uint8_t>(size_t(w) * h));
    std::vector<uint8_t> expected;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            const uint8_t px[4] = {uint8_t(x * 7 + y), uint8_t(y / 3), // runs across each row
                                   uint8_t(x < 20 ? 9 : x + 2 * y), uint8_t(x + y / 2 + 1)};
            for (int c = 0; c < 4; ++c) {
                d.channels[size_t(c)][i] = px[c];
                expected.push_back(px[c]);
            }
        }
    const std::vector<uint8_t> file = Build(d);
    const int32_t saved = IEWorkerCount;
    for (int32_t workers : {1, 4})
        for (bool inMemory : {true, false}) {
            SCOPED_TRACE(std::to_string(workers) + (inMemory ? " in memory" : " streamed"));
            IEWorkerCount = workers;
            TMemoryStream memory(file);
            TIEMemStream streamed(file.data(), int64_t(file.size()));
            TStream& s = inMemory ? static_cast<TStream&>(memory) : streamed;
            TIEBitmap bitmap;
            TIOParamsVals params;
            bool merged = false;
            std::atomic<bool> abort{false};
            TIOProgressRecord progress;
            progress.Aborting = &abort;
            QString why;
            ReadPsdStream(s, &bitmap, params, nullptr, false, merged, progress, &why);
            ASSERT_FALSE(abort.load()) << why.toStdString();
            EXPECT_EQ(test::ToRGBA(bitmap), expected);
        }
    IEWorkerCount = saved;
}

// Through the IO component and detection: the registry row reads the merged image, the
// parameters alone decode no pixels, and a write is refused.
TEST(PsdRead, LoadsThroughTheComponentByContent) {
    TDocument d = LayeredDocument({{0, 0, 3, 4}, {0, 0, 1, 1}});
    const std::vector<uint8_t> bytes = Build(d);
    TMemoryStream s(bytes);
    EXPECT_EQ(DetectStreamFormat(s, QString()), ioPSD);
    EXPECT_EQ(s.Position(), 0);
    TImagoIO io;
    io.LoadFromStream(s);
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    EXPECT_EQ(io.IOParams().FileType, ioPSD);
    EXPECT_EQ(io.TargetBitmap()->Width(), 4);
    EXPECT_EQ(io.TargetBitmap()->Height(), 3);
    TImagoIO paramsOnly;
    s.SetPosition(0);
    paramsOnly.ParamsFromStream(s);
    EXPECT_EQ(paramsOnly.IOParams().Width, 4);
    EXPECT_EQ(paramsOnly.IOParams().FileType, ioPSD);
    EXPECT_FALSE(FindFileFormatEntry(ioPSD)->CanWrite());
    // Cut inside the layer records, before any pixel: refused.
    TMemoryStream bad(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
    TImagoIO cut;
    cut.LoadFromStreamFormat(bad, ioPSD);
    EXPECT_TRUE(cut.AbortFlag());
    EXPECT_EQ(cut.ErrorText(), QStringLiteral("The PSD file is truncated"));
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// The document with a version-information resource saying that its merged image is not real
// (as applications that skip the merged image write it).
std::vector<uint8_t> MergedNotReal(std::vector<uint8_t> psd) {
    const auto be32 = [&psd](size_t at) {
        return uint32_t(psd[at]) << 24 | uint32_t(psd[at + 1]) << 16 | uint32_t(psd[at + 2]) << 8 |
               uint32_t(psd[at + 3]);
    };
    const size_t resources = 26 + 4 + be32(26);
    const uint32_t length = be32(resources);
    const std::vector<uint8_t> block = {'8', 'B', 'I', 'M', 0x04, 0x21, 0, 0, 0,
                                        0,   0,   6,   0,   0,    0,    1, 0, 0};
    psd.insert(psd.begin() + ptrdiff_t(resources + 4 + length), block.begin(), block.end());
    const uint32_t grown = length + uint32_t(block.size());
    for (int i = 0; i < 4; ++i)
        psd[resources + size_t(i)] = uint8_t(grown >> (24 - 8 * i));
    return psd;
}

std::vector<uint8_t> ComposedByUs(const QString& path, int32_t& width, int32_t& height) {
    TIEBitmap bitmap;
    auto io = TImagoIO::CreateForBitmap(&bitmap);
    io->LoadFromFile(path);
    width = bitmap.Width();
    height = bitmap.Height();
    return test::ToRGBA(bitmap);
}

// A document cut inside its layers' pixels, its merged image real (after the layers, so never
// reached) or not: through the component, the layers read whole are composed, a layer the file
// ends before goes, and the picture is said to be cut. The whole documents are not.
TEST(PsdLayers, ACutDocumentShowsTheLayersItHolds) {
    TLayerSpec first{0, 0, 4, 6};
    TLayerSpec second{1, 3, 3, 6};
    second.fill = 30;
    TDocument d = LayeredDocument({first, second});
    d.width = 6;
    d.height = 4;
    d.channels.assign(3, std::vector<uint8_t>(24, 9));
    const std::vector<uint8_t> real = Build(d);
    // The first layer's data ends with its blue channel: 24 samples of 102.
    const std::vector<uint8_t> blue(24, 102);
    const auto firstEnd = [&blue](const std::vector<uint8_t>& psd) {
        return size_t(std::search(psd.begin(), psd.end(), blue.begin(), blue.end()) - psd.begin()) +
               blue.size();
    };
    for (bool mergedReal : {true, false}) {
        SCOPED_TRACE(mergedReal ? "merged image real" : "merged image not real");
        const std::vector<uint8_t> whole = mergedReal ? real : MergedNotReal(real);
        TImagoIO full;
        TMemoryStream wholeStream(whole);
        full.LoadFromStreamFormat(wholeStream, ioPSD);
        ASSERT_FALSE(full.AbortFlag()) << full.ErrorText().toStdString();
        EXPECT_FALSE(full.IOParams().ReadIncomplete);
        const size_t end = firstEnd(whole);
        for (size_t cut : {end, end + 5}) { // at the second layer, inside its transparency
            SCOPED_TRACE(cut);
            TMemoryStream s(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
            TImagoIO io;
            io.LoadFromStreamFormat(s, ioPSD);
            ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
            EXPECT_TRUE(io.IOParams().ReadIncomplete);
            TIEBitmap& b = *io.TargetBitmap();
            ASSERT_EQ(b.Width(), 6);
            ASSERT_EQ(b.Height(), 4);
            // The first layer alone, at its opacity, everywhere: the second is not drawn.
            const std::vector<uint8_t> rgba = test::ToRGBA(b);
            for (size_t i = 0; i < rgba.size(); i += 4)
                ASSERT_EQ(std::vector<uint8_t>(rgba.begin() + long(i), rgba.begin() + long(i) + 4),
                          (std::vector<uint8_t>{100, 101, 102, 200}))
                    << i / 4;
        }
        // Cut in the first layer's red channel: its transparency and part of one colour.
        TMemoryStream early(std::vector<uint8_t>(whole.begin(), whole.begin() + long(end) - 60));
        TImagoIO io;
        io.LoadFromStreamFormat(early, ioPSD);
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        EXPECT_TRUE(io.IOParams().ReadIncomplete);
        EXPECT_EQ(test::ToRGBA(*io.TargetBitmap())[0], 100);
    }
}

// Composed from the layers to ImageMagick's picture of the same document: documents ImageMagick
// writes (its first picture a stale stand-in), and the corpus's layered documents marked as
// having no real merged image.
TEST(PsdLayers, AMergedImageThatIsNotRealIsComposedFromTheLayers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString magick = test::ImageMagick();
    ASSERT_FALSE(magick.isEmpty());
    struct TCase {
        const char* name;
        QStringList layers; // ImageMagick arguments after the white stand-in
    };
    const auto layer = [](const char* spec, const char* at, const char* compose = "Over") {
        return QStringList{QStringLiteral("("),
                           QStringLiteral("-size"),
                           QString::fromLatin1(spec).section(QLatin1Char(' '), 0, 0),
                           QString::fromLatin1(spec).section(QLatin1Char(' '), 1),
                           QStringLiteral("-compose"),
                           QString::fromLatin1(compose),
                           QStringLiteral("-repage"),
                           QString::fromLatin1(at),
                           QStringLiteral(")")};
    };
    const std::vector<TCase> cases = {
        {"normal.psd",
         layer("60x40 gradient:red-blue", "+0+0") + layer("30x20 xc:rgba(0,200,0,0.6)", "+20+10")},
        {"offcanvas.psd", layer("50x30 gradient:yellow-navy", "-10-5") +
                              layer("40x25 xc:rgba(255,0,255,0.5)", "+30+20")},
        {"blends.psd", layer("60x40 gradient:orange-teal", "+0+0") +
                           layer("30x40 xc:rgb(128,200,60)", "+0+0", "Multiply") +
                           layer("30x40 xc:rgba(90,30,200,0.7)", "+30+0", "Screen") +
                           layer("20x20 xc:rgb(40,220,120)", "+20+10", "Darken") +
                           layer("20x20 xc:rgb(200,20,120)", "+40+20", "Difference")},
    };
    std::vector<QString> files;
    for (const TCase& c : cases) {
        const QString made = dir.filePath(QString::fromLatin1(c.name));
        // The stand-in is in colour with transparency, so that the document is too.
        QStringList args = {QStringLiteral("-size"), QStringLiteral("60x40"),
                            QStringLiteral("xc:rgba(250,250,240,1)")};
        args += c.layers;
        args << QStringLiteral("-depth") << QStringLiteral("8") << QStringLiteral("-type")
             << QStringLiteral("TrueColorAlpha") << made;
        ASSERT_TRUE(test::RunTool(magick, args)) << c.name;
        files.push_back(made);
    }
    ORBIPIX_REQUIRE_CORPUS();
    for (const char* corpus : {"psd/psd-tools/2layers.psd", "psd/psd-tools/hidden-layer.psd",
                               "psd/psd-tools/semi-transparent-layers.psd"})
        files.push_back(test::CorpusDir() + QLatin1Char('/') + QString::fromLatin1(corpus));
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString marked =
            dir.filePath(QFileInfo(file).completeBaseName() + QStringLiteral("-composed.psd"));
        {
            QFile out(marked);
            const std::vector<uint8_t> bytes = MergedNotReal(test::ReadWholeFile(file));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        }
        int32_t w = 0, h = 0;
        const std::vector<uint8_t> ours = ComposedByUs(marked, w, h);
        const std::vector<uint8_t> theirs = test::ImageMagickRGBA(marked);
        ASSERT_EQ(ours.size(), theirs.size());
        // Within one level of rounding; fully transparent pixels by their coverage alone.
        int worst = 0;
        for (size_t i = 0; i < ours.size(); i += 4) {
            const size_t channels = theirs[i + 3] == 0 ? 1 : 4;
            for (size_t k = 4 - channels; k < 4; ++k)
                worst = std::max(worst, std::abs(int(ours[i + k]) - int(theirs[i + k])));
        }
        EXPECT_LE(worst, 1);
        // Not the stand-in: the top-left corner is a layer's (or uncovered).
        if (file.startsWith(dir.path())) {
            EXPECT_FALSE(ours[0] == 250 && ours[1] == 250 && ours[2] == 240 && ours[3] == 255);
        }
    }
}

// A document that really says so (no merged image written) is composed too; one whose merged
// image is real is shown from it, whatever its layers hold.
TEST(PsdLayers, TheCorpusDocumentsAreComposedOnlyWhenTheyMustBe) {
    ORBIPIX_REQUIRE_CORPUS();
    for (const char* corpus : {"psd/psd-tools/pixel-layer.psd", "psd/psd-tools/mask.psd"}) {
        SCOPED_TRACE(corpus);
        const QString file = test::CorpusDir() + QLatin1Char('/') + QString::fromLatin1(corpus);
        int32_t w = 0, h = 0;
        const std::vector<uint8_t> ours = ComposedByUs(file, w, h);
        EXPECT_LE(test::MaxDifference(ours, test::ImageMagickRGBA(file)), 1);
    }
}

// Two layers of gradients with transparency of their own, the upper one also at 80% opacity and
// partly off the canvas's middle, in a document whose merged image is not real.
constexpr uint32_t kCanvasW = 32, kCanvasH = 24;
constexpr int32_t kTopX = 6, kTopY = 5;
constexpr uint32_t kTopW = 24, kTopH = 16;
constexpr uint8_t kTopOpacity = 204;

// Greys on diagonals of each (over each other too), where hue and saturation have nothing to go
// by.
std::array<uint8_t, 4> BasePixel(uint32_t x, uint32_t y) {
    if (x == y + 1 || x == y + 8)
        return {uint8_t(x * 8), uint8_t(x * 8), uint8_t(x * 8), 255};
    return {uint8_t(x * 255 / (kCanvasW - 1)), uint8_t(y * 255 / (kCanvasH - 1)),
            uint8_t((x * 53 + y * 29) % 256), uint8_t(x < kCanvasW / 2 ? 255 : 255 - (x - 16) * 9)};
}

std::array<uint8_t, 4> TopPixel(uint32_t x, uint32_t y) {
    if (x == y)
        return {uint8_t(255 - x * 16), uint8_t(255 - x * 16), uint8_t(255 - x * 16), 255};
    return {uint8_t(255 - y * 255 / (kTopH - 1)), uint8_t(x * 255 / (kTopW - 1)),
            uint8_t((x * 37 + y * 71) % 256), uint8_t(x < 8 ? 255 : 255 - (x - 8) * 12)};
}

std::vector<uint8_t> TwoLayerDocument(const char* key) {
    TLayerSpec base{0, 0, int32_t(kCanvasH), int32_t(kCanvasW)};
    base.pixel = BasePixel;
    TLayerSpec top{kTopY, kTopX, kTopY + int32_t(kTopH), kTopX + int32_t(kTopW), key, kTopOpacity};
    top.pixel = TopPixel;
    TDocument d = LayeredDocument({base, top});
    d.width = kCanvasW;
    d.height = kCanvasH;
    d.channels.assign(3, std::vector<uint8_t>(size_t(kCanvasW) * kCanvasH, 9));
    d.resources = Resource(1057, {0, 0, 0, 1, 0}).b; // the merged image is not real
    return Build(d);
}

std::vector<uint8_t> RawRGBA(uint32_t w, uint32_t h,
                             std::array<uint8_t, 4> (*pixel)(uint32_t, uint32_t)) {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const auto p = pixel(x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}

bool WriteBytes(const QString& path, const std::vector<uint8_t>& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char*>(bytes.data()),
                                                   qint64(bytes.size())) == qint64(bytes.size());
}

// One picture ImageMagick computes with -fx from the pictures before it (u the lower layer, v the
// upper one on the canvas, u[n] picture n): the same expression for red, green and blue, or one
// each (its channel() cannot take expressions).
struct TFxStage {
    QString all;
    std::array<QString, 3> each;
};

// ImageMagick's composition of the two layers: the upper one with its opacity folded into its
// alpha (exactly, at ImageMagick's 16-bit depth), laid by `compose`; or, with stages, the colour
// the mode gives (the last stage) laid by the general compositing rule.
std::vector<uint8_t> ImageMagickComposite(const QString& dir, const QString& compose,
                                          const std::vector<TFxStage>& stages = {}) {
    const QString base = dir + QStringLiteral("/base.rgba"),
                  top = dir + QStringLiteral("/top.rgba");
    if (!WriteBytes(base, RawRGBA(kCanvasW, kCanvasH, BasePixel)) ||
        !WriteBytes(top, RawRGBA(kTopW, kTopH, TopPixel)))
        return {};
    const auto raw = [](uint32_t w, uint32_t h, const QString& file) {
        return QStringList{QStringLiteral("-size"), QStringLiteral("%1x%2").arg(w).arg(h),
                           QStringLiteral("-depth"), QStringLiteral("8"),
                           QStringLiteral("rgba:") + file};
    };
    const QString open = QStringLiteral("("), close = QStringLiteral(")");
    const QString fx = QStringLiteral("-fx"), channel = QStringLiteral("-channel");
    QStringList args = raw(kCanvasW, kCanvasH, base);
    args << open << raw(kTopW, kTopH, top) << channel << QStringLiteral("A")
         << QStringLiteral("-evaluate") << QStringLiteral("multiply")
         << QString::number(kTopOpacity / 255.0, 'g', 17) << QStringLiteral("+channel");
    if (!stages.empty()) // the upper layer where it lies on a transparent canvas
        args << QStringLiteral("-background") << QStringLiteral("none") << QStringLiteral("-extent")
             << QStringLiteral("%1x%2-%3-%4").arg(kCanvasW).arg(kCanvasH).arg(kTopX).arg(kTopY);
    args << close;
    if (stages.empty()) {
        args << QStringLiteral("-geometry") << QStringLiteral("+%1+%2").arg(kTopX).arg(kTopY)
             << QStringLiteral("-compose") << compose << QStringLiteral("-composite");
    } else {
        for (const TFxStage& stage : stages) {
            if (!stage.all.isEmpty()) {
                args << open << QStringLiteral("-clone") << QStringLiteral("0--1") << channel
                     << QStringLiteral("RGB") << fx << stage.all << QStringLiteral("+channel")
                     << close;
                continue;
            }
            const char* names[3] = {"R", "G", "B"};
            for (int k = 0; k < 3; ++k)
                args << open << QStringLiteral("-clone") << QStringLiteral("0--1") << channel
                     << QString::fromLatin1(names[k]) << fx << stage.each[size_t(k)]
                     << QStringLiteral("-separate") << QStringLiteral("+channel") << close;
            // Opaque, or ImageMagick reads the colours of its transparent pixels as black.
            args << open << QStringLiteral("-clone") << QStringLiteral("-3--1")
                 << QStringLiteral("-combine") << QStringLiteral("-alpha") << QStringLiteral("off")
                 << close << QStringLiteral("-delete") << QStringLiteral("-4--2");
        }
        // Per channel (1 - as) ab cb + as ((1 - ab) cs + ab B), B the last stage's picture;
        // then the coverage as + ab (1 - as).
        const QString mixed = QStringLiteral("v.a+u.a*(1-v.a) <= 0 ? 0 : ((1-v.a)*u.a*u + "
                                             "v.a*((1-u.a)*v + u.a*u[%1]))/(v.a+u.a*(1-v.a))")
                                  .arg(stages.size() + 1);
        const char* names[4] = {"R", "G", "B", "R"};
        for (int k = 0; k < 4; ++k)
            args << open << QStringLiteral("-clone") << QStringLiteral("0--1") << channel
                 << QString::fromLatin1(names[k]) << fx
                 << (k < 3 ? mixed : QStringLiteral("v.a+u.a*(1-v.a)"))
                 << QStringLiteral("-separate") << QStringLiteral("+channel") << close;
        args << open << QStringLiteral("-clone") << QStringLiteral("-4--1") << channel
             << QStringLiteral("RGBA") << QStringLiteral("-combine") << close
             << QStringLiteral("-delete") << QStringLiteral("0--2");
    }
    args << QStringLiteral("-depth") << QStringLiteral("8") << QStringLiteral("rgba:-");
    QByteArray out;
    if (!test::RunTool(test::ImageMagick(), args, &out))
        return {};
    return std::vector<uint8_t>(out.begin(), out.end());
}

// The format's non-separable modes as ImageMagick stages: the colour before its luminosity is
// set (T), the luminosity wanted (l), T moved to it (kept as (c + 1) / 3, as it may leave 0..1),
// then brought back inside 0..1 keeping its luminosity, first from below, then from above.
std::vector<TFxStage> NonSeparableStages(const QString& mode) {
    const auto lum = [](const QString& p) {
        return QStringLiteral("(0.3*%1.r+0.59*%1.g+0.11*%1.b)").arg(p);
    };
    const auto most = [](const QString& p, const char* f) {
        return QStringLiteral("%2(%2(%1.r,%1.g),%1.b)").arg(p, QString::fromLatin1(f));
    };
    const auto sat = [&](const QString& p) {
        return QStringLiteral("(%1-%2)").arg(most(p, "max"), most(p, "min"));
    };
    // Channel k of colour p given saturation s.
    const auto setSat = [&](const QString& p, const QString& s) {
        std::array<QString, 3> each;
        const char* names[3] = {"r", "g", "b"};
        for (int k = 0; k < 3; ++k)
            each[size_t(k)] =
                QStringLiteral("%1 > %2 ? (%3.%4-%2)*%5/(%1-%2) : 0")
                    .arg(most(p, "max"), most(p, "min"), p, QString::fromLatin1(names[k]), s);
        return each;
    };
    const QString b = QStringLiteral("u"), s = QStringLiteral("v");
    TFxStage before, wanted;
    if (mode == QStringLiteral("hue")) {
        before.each = setSat(s, sat(b));
    } else if (mode == QStringLiteral("saturation")) {
        before.each = setSat(b, sat(s));
    } else {
        before.all = mode == QStringLiteral("colour") ? s : b;
    }
    wanted.all = mode == QStringLiteral("luminosity") ? lum(s) : lum(b);
    TFxStage moved{QStringLiteral("(u[2] + u[3].r - %1 + 1)/3").arg(lum(QStringLiteral("u[2]"))),
                   {}};
    // ImageMagick's parser takes a condition only as the whole expression.
    const QString l = QStringLiteral("u[3].r");
    const auto low = [](const char* f, int at) {
        return QStringLiteral("%2(%2(3*u[%1].r-1,3*u[%1].g-1),3*u[%1].b-1)")
            .arg(at)
            .arg(QString::fromLatin1(f));
    };
    TFxStage raised{
        QStringLiteral("%1<0 ? (%2+(3*u[4]-1-%2)*%2/(%2-%1)+1)/3 : u[4]").arg(low("min", 4), l),
        {}};
    TFxStage clipped{
        QStringLiteral("%1>1 ? %2+(3*u[5]-1-%2)*(1-%2)/(%1-%2) : 3*u[5]-1").arg(low("max", 4), l),
        {}};
    return {before, wanted, moved, raised, clipped};
}

// Largest difference over the pixels ImageMagick covers (a transparent pixel by its coverage).
int WorstCovered(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
    if (ours.size() != theirs.size() || ours.empty())
        return 256;
    int worst = 0;
    for (size_t i = 0; i < ours.size(); i += 4)
        for (size_t k = theirs[i + 3] == 0 ? 3 : 0; k < 4; ++k)
            worst = std::max(worst, std::abs(int(ours[i + k]) - int(theirs[i + k])));
    return worst;
}

// Each blend mode of the format, composed from the layers, against ImageMagick's composition of
// the same two layers. Within one level: both compute in more than eight bits from the same
// eight-bit samples and round once at the end. Where ImageMagick's operator is not the format's
// (its hue, saturation, colour and luminosity work in another colour model; its linear dodge and
// burn, vivid and linear light, hard mix, subtract and divide lay partly transparent pixels by
// rules of their own, though they agree on opaque ones), ImageMagick evaluates the format's
// formula instead (-fx) under the general compositing rule.
TEST(PsdLayers, EveryBlendModeComposesAsTheFormatDefines) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_FALSE(test::ImageMagick().isEmpty());
    const auto f = [](const char* all) {
        return std::vector<TFxStage>{{QString::fromLatin1(all), {}}};
    };
    const struct {
        const char* key;
        const char* compose;           // ImageMagick's operator, when it is the format's
        std::vector<TFxStage> formula; // else the format's formula
    } kModes[] = {
        {"norm", "Over", {}},
        {"mul ", "Multiply", {}},
        {"scrn", "Screen", {}},
        {"dark", "Darken", {}},
        {"lite", "Lighten", {}},
        {"diff", "Difference", {}},
        {"over", "Overlay", {}},
        {"sLit", "SoftLight", {}},
        {"hLit", "HardLight", {}},
        {"div ", "ColorDodge", {}},
        {"idiv", "ColorBurn", {}},
        {"pLit", "PinLight", {}},
        {"smud", "Exclusion", {}},
        {"lddg", nullptr, f("min(1,u+v)")},
        {"lbrn", nullptr, f("max(0,u+v-1)")},
        {"vLit", nullptr,
         f("v<=0.5 ? (u>=1 ? 1 : (v<=0 ? 0 : 1-min(1,(1-u)/(2*v)))) : "
           "(u<=0 ? 0 : (v>=1 ? 1 : min(1,u/(2*(1-v)))))")},
        {"lLit", nullptr, f("max(0,min(1,u+2*v-1))")},
        {"hMix", nullptr, f("u+v >= 0.99999 ? 1 : 0")},
        {"fsub", nullptr, f("max(0,u-v)")},
        {"fdiv", nullptr, f("v<=0 ? (u<=0 ? 0 : 1) : min(1,u/v)")},
        {"hue ", nullptr, NonSeparableStages(QStringLiteral("hue"))},
        {"sat ", nullptr, NonSeparableStages(QStringLiteral("saturation"))},
        {"colr", nullptr, NonSeparableStages(QStringLiteral("colour"))},
        {"lum ", nullptr, NonSeparableStages(QStringLiteral("luminosity"))},
        // ImageMagick has no whole-colour pick: the colour of the higher (lower) luminosity.
        {"lgCl", nullptr, f("0.3*v.r+0.59*v.g+0.11*v.b > 0.3*u.r+0.59*u.g+0.11*u.b ? v : u")},
        {"dkCl", nullptr, f("0.3*v.r+0.59*v.g+0.11*v.b < 0.3*u.r+0.59*u.g+0.11*u.b ? v : u")},
        // The compositing rule itself, through the same stages.
        {"norm", nullptr, f("v")},
    };
    for (const auto& m : kModes) {
        SCOPED_TRACE(m.key);
        const QString file = dir.filePath(QStringLiteral("blend.psd"));
        ASSERT_TRUE(WriteBytes(file, TwoLayerDocument(m.key)));
        int32_t w = 0, h = 0;
        const std::vector<uint8_t> ours = ComposedByUs(file, w, h);
        ASSERT_EQ(w, int32_t(kCanvasW));
        ASSERT_EQ(h, int32_t(kCanvasH));
        const std::vector<uint8_t> theirs = ImageMagickComposite(
            dir.path(), QString::fromLatin1(m.compose ? m.compose : ""), m.formula);
        EXPECT_LE(WorstCovered(ours, theirs), 1);
    }
}

// Dissolve lays each pixel of the upper layer whole or not at all, about as often as its coverage
// (alpha x opacity) says, by a pattern fixed by the position: the same on every load.
TEST(PsdLayers, DissolveLaysWholePixelsAsOftenAsTheirCoverage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("dissolve.psd"));
    ASSERT_TRUE(WriteBytes(file, TwoLayerDocument("diss")));
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> ours = ComposedByUs(file, w, h);
    ASSERT_EQ(ours.size(), size_t(kCanvasW) * kCanvasH * 4);
    double expected = 0;
    int shown = 0;
    for (uint32_t y = 0; y < kCanvasH; ++y)
        for (uint32_t x = 0; x < kCanvasW; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const uint8_t* p = &ours[(size_t(y) * kCanvasW + x) * 4];
            const std::array<uint8_t, 4> seen = {p[0], p[1], p[2], p[3]}, base = BasePixel(x, y);
            const bool inside = x >= uint32_t(kTopX) && x < kTopX + kTopW && y >= uint32_t(kTopY) &&
                                y < kTopY + kTopH;
            if (!inside) {
                EXPECT_EQ(seen, base);
                continue;
            }
            std::array<uint8_t, 4> top = TopPixel(x - kTopX, y - kTopY);
            expected += top[3] / 255.0 * kTopOpacity / 255.0;
            top[3] = 255;
            EXPECT_TRUE(seen == base || seen == top);
            shown += seen == top && seen != base;
        }
    EXPECT_NEAR(shown, expected, expected * 0.1);
    EXPECT_GT(shown, 0);
    int32_t w2 = 0, h2 = 0;
    EXPECT_EQ(ComposedByUs(file, w2, h2), ours);
}
} // namespace
} // namespace orbipix
