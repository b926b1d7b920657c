// DNG files written by tests and benchmarks: uncompressed 16-bit RGGB sensor data whose values
// make no symmetry, with an optional embedded JPEG preview and an orientation. Header only, so
// that benchmarks can use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orbipix::test {

// A little-endian TIFF writer for a chain of directories, each with one strip.
class TDngWriter {
public:
    struct TEntry {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint8_t> data;
    };
    void Short(uint16_t tag, std::vector<uint16_t> v) {
        std::vector<uint8_t> d;
        for (uint16_t x : v)
            d.insert(d.end(), {uint8_t(x), uint8_t(x >> 8)});
        Add(tag, 3, uint32_t(v.size()), d);
    }
    void Long(uint16_t tag, uint32_t v) { Add(tag, 4, 1, Le32(v)); }
    void Bytes(uint16_t tag, std::vector<uint8_t> v) { Add(tag, 1, uint32_t(v.size()), v); }
    void Ascii(uint16_t tag, const char* s) {
        std::vector<uint8_t> d(s, s + std::strlen(s) + 1);
        Add(tag, 2, uint32_t(d.size()), d);
    }
    void SRational(uint16_t tag, std::vector<int32_t> num, uint16_t type = 10) {
        std::vector<uint8_t> d;
        for (int32_t n : num) {
            for (uint8_t b : Le32(uint32_t(n)))
                d.push_back(b);
            for (uint8_t b : Le32(1000))
                d.push_back(b);
        }
        Add(tag, type, uint32_t(num.size()), d);
    }
    // Ends the directory written so far; the next entries go into the next one of the chain.
    void EndDirectory(std::vector<uint8_t> strip) {
        dirs_.push_back({std::move(entries_), std::move(strip)});
        entries_.clear();
    }
    // StripOffsets and StripByteCounts are filled in here.
    std::vector<uint8_t> Build() {
        if (!entries_.empty())
            EndDirectory({});
        for (TDir& d : dirs_) {
            d.entries.push_back({273, 4, 1, Le32(0)});
            d.entries.push_back({279, 4, 1, Le32(uint32_t(d.strip.size()))});
            std::sort(d.entries.begin(), d.entries.end(),
                      [](const TEntry& a, const TEntry& b) { return a.tag < b.tag; });
        }
        // Directories with their values first, then the strips.
        std::vector<uint32_t> dirAt, stripAt;
        uint32_t at = 8;
        for (const TDir& d : dirs_) {
            dirAt.push_back(at);
            at += 2 + 12 * uint32_t(d.entries.size()) + 4;
            for (const TEntry& e : d.entries)
                if (e.data.size() > 4)
                    at += uint32_t((e.data.size() + 1) & ~size_t(1));
        }
        for (const TDir& d : dirs_) {
            stripAt.push_back(at);
            at += uint32_t((d.strip.size() + 1) & ~size_t(1));
        }
        std::vector<uint8_t> out = {'I', 'I', 42, 0};
        Put32(out, dirAt[0]);
        for (size_t i = 0; i < dirs_.size(); ++i) {
            TDir& d = dirs_[i];
            uint32_t blobAt = dirAt[i] + 2 + 12 * uint32_t(d.entries.size()) + 4;
            std::vector<uint8_t> blobs;
            out.insert(out.end(), {uint8_t(d.entries.size()), uint8_t(d.entries.size() >> 8)});
            for (TEntry& e : d.entries) {
                if (e.tag == 273)
                    e.data = Le32(stripAt[i]);
                out.insert(out.end(), {uint8_t(e.tag), uint8_t(e.tag >> 8), uint8_t(e.type), 0});
                Put32(out, e.count);
                if (e.data.size() <= 4) {
                    std::vector<uint8_t> v = e.data;
                    v.resize(4, 0);
                    out.insert(out.end(), v.begin(), v.end());
                } else {
                    Put32(out, blobAt + uint32_t(blobs.size()));
                    blobs.insert(blobs.end(), e.data.begin(), e.data.end());
                    if (blobs.size() & 1)
                        blobs.push_back(0);
                }
            }
            Put32(out, i + 1 < dirs_.size() ? dirAt[i + 1] : 0);
            out.insert(out.end(), blobs.begin(), blobs.end());
        }
        for (const TDir& d : dirs_) {
            out.insert(out.end(), d.strip.begin(), d.strip.end());
            if (d.strip.size() & 1)
                out.push_back(0);
        }
        return out;
    }

private:
    struct TDir {
        std::vector<TEntry> entries;
        std::vector<uint8_t> strip;
    };
    static std::vector<uint8_t> Le32(uint32_t v) {
        return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }
    static void Put32(std::vector<uint8_t>& out, uint32_t v) {
        for (uint8_t b : Le32(v))
            out.push_back(b);
    }
    void Add(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> data) {
        entries_.push_back({tag, type, count, std::move(data)});
    }
    std::vector<TEntry> entries_;
    std::vector<TDir> dirs_;
};

struct TDngPreview {
    std::vector<uint8_t> Jpeg; // a baseline JPEG; none when empty
    int32_t Width = 0;
    int32_t Height = 0;
};

// A width x height RGGB DNG whose sensor values make no symmetry: a red ramp across, a blue one
// down, green between, and a bright mark in the top-left corner. orientation is the TIFF tag's
// value; a preview is stored in a second directory, as cameras store it (not turned).
inline std::vector<uint8_t> MakeDng(int32_t width, int32_t height, uint16_t orientation = 1,
                                    const TDngPreview& preview = {}) {
    std::vector<uint8_t> strip;
    strip.reserve(size_t(width) * size_t(height) * 2);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v;
            const int colour = (y & 1) * 2 + (x & 1); // 0 R, 1 and 2 G, 3 B
            if (colour == 0)
                v = 4000 + uint32_t(x) * 60000 / uint32_t(width);
            else if (colour == 3)
                v = 4000 + uint32_t(y) * 60000 / uint32_t(height);
            else
                v = 8000 + uint32_t((x * 7 + y * 13) % 97) * 300;
            if (x < width / 4 && y < height / 4)
                v = 60000;
            strip.push_back(uint8_t(v));
            strip.push_back(uint8_t(v >> 8));
        }
    TDngWriter w;
    w.Long(254, 0);
    w.Long(256, uint32_t(width));
    w.Long(257, uint32_t(height));
    w.Short(258, {16});
    w.Short(259, {1});
    w.Short(262, {32803});
    w.Ascii(271, "Testmaker");
    w.Ascii(272, "Bench One");
    w.Short(274, {orientation});
    w.Short(277, {1});
    w.Long(278, uint32_t(height));
    w.Short(284, {1});
    w.Short(33421, {2, 2});
    w.Bytes(33422, {0, 1, 1, 2});
    w.Bytes(50706, {1, 4, 0, 0});
    w.Ascii(50708, "Testmaker Bench One");
    w.Long(50717, 65535);
    w.SRational(50721, {1000, 0, 0, 0, 1000, 0, 0, 0, 1000});
    w.SRational(50728, {500, 1000, 800}, 5);
    w.Short(50778, {21});
    w.EndDirectory(std::move(strip));
    if (!preview.Jpeg.empty()) {
        // A reduced-resolution picture, JPEG-compressed (old style, so that it is never taken
        // for the sensor data).
        w.Long(254, 1);
        w.Long(256, uint32_t(preview.Width));
        w.Long(257, uint32_t(preview.Height));
        w.Short(258, {8, 8, 8});
        w.Short(259, {6});
        w.Short(262, {6});
        w.Short(277, {3});
        w.Long(278, uint32_t(preview.Height));
        w.Short(284, {1});
        w.EndDirectory(preview.Jpeg);
    }
    return w.Build();
}

} // namespace orbipix::test
