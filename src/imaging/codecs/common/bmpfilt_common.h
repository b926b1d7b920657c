// Helpers shared by the sources of the bmpfilt unit: little-endian fields, the failed-read
// outcome, palettes as lookup tables, DPI from pixels per metre.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix::bmpfilt {

inline uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(U32(p));
}
inline void PutU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    PutU16(p, v);
    PutU16(p + 2, v >> 16);
}

// Reads up to count bytes; the part the stream cannot give is zero-filled. Returns the bytes read.
inline int64_t ReadZeroFilled(TStream& stream, uint8_t* buffer, int64_t count) {
    int64_t got = count > 0 ? stream.Read(buffer, count) : 0;
    if (got < 0)
        got = 0;
    for (int64_t i = got; i < count; ++i)
        buffer[i] = 0;
    return got;
}

// Allocates an image whose reader writes every pixel of every row: memory recycled from an earlier
// image is not cleared first, only the padding past each row's pixels. A reader that stops early
// clears the rows it leaves with ClearRows, so that no image shows what another left behind.
bool AllocateWholeRows(TIEBitmap& bitmap, int32_t width, int32_t height, TIEPixelFormat format);
// Clears rows first..last - 1 of the bitmap.
void ClearRows(TIEBitmap& bitmap, int32_t first, int32_t last);
// The distance in bytes from each row to the next when the rows lie in one block of memory at
// even steps (negative when bottom-up, as usual), so that a library can read or write them all
// in one call; 0 when they do not, or the step does not fit an int.
int64_t EvenRowStep(TIEBitmap& bitmap);

// At most `length` bytes of a stream from its position, read a block at a time into a buffer the
// thread keeps for the next reader, so that an image's data costs no fresh memory; pieces of a
// block or more go straight from the stream to their target.
class TBlockReader {
public:
    TBlockReader(TStream& stream, int64_t length);
    ~TBlockReader();
    TBlockReader(const TBlockReader&) = delete;
    TBlockReader& operator=(const TBlockReader&) = delete;

    // The bytes read and not yet taken.
    const uint8_t* Data() const { return block_ + at_; }
    size_t Available() const { return have_ - at_; }
    void Skip(size_t n) { at_ += n; }
    // True once every byte has been taken.
    bool Ended() const { return at_ == have_ && left_ == 0; }
    // Reads the next block once every byte has been taken; false at the end of the data (or of
    // the file, when it ends early).
    bool Refill();
    // Copies up to n bytes to out; returns how many there were.
    size_t Take(uint8_t* out, size_t n);

    static constexpr size_t kBlockBytes = 256 * 1024;

private:
    TStream& stream_;
    int64_t left_;
    uint8_t* block_ = nullptr;
    std::vector<uint8_t> own_; // when the thread's buffer is taken by another reader
    bool sharedBuffer_ = false;
    size_t at_ = 0, have_ = 0;
};

// Bytes left from the position to the end of the stream.
inline int64_t Remaining(TStream& stream) {
    const int64_t left = stream.Size() - stream.Position();
    return left > 0 ? left : 0;
}

// A failed read: unless previewing the bitmap becomes 1 x 1 ie24RGB; the parameters are reset
// with width, height and file type 0; the abort flag reports it.
void ResetOutcome(TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                  TIOProgressRecord& progress);
// A file that must be refused before anything is allocated for it: the failed-read outcome, then
// the reason raised for the front end to report.
[[noreturn]] void Refuse(TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                         TIOProgressRecord& progress, const QString& why);

// DPI from pixels per metre, rounded; 0 or less gives the shared default.
inline int32_t DpiFromPpm(int32_t ppm, int32_t fallback) {
    if (ppm <= 0)
        return fallback;
    const double dpi = std::nearbyint(static_cast<double>(ppm) / 100.0 * 2.54);
    return dpi >= 1 ? static_cast<int32_t>(dpi) : fallback;
}
inline int32_t PpmFromDpi(int32_t dpi) {
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(dpi) / 2.54 * 100.0));
}

// A colour map as a 256-entry table, so that a lookup never leaves it: indexes beyond the map
// read as entry 0, the colour an index image shows there too.
inline std::array<TRGB, 256> PaletteTable(const std::vector<TRGB>& map) {
    std::array<TRGB, 256> table{};
    if (!map.empty())
        table.fill(map[0]);
    for (size_t i = 0; i < map.size() && i < table.size(); ++i)
        table[i] = map[i];
    return table;
}

// Index of the highest set bit, plus one when more bits are set; -1 for 0.
inline int32_t IEBitMaskHighBit(uint32_t value) {
    if (value == 0)
        return -1;
    int32_t high = 31;
    while ((value & (1u << high)) == 0)
        --high;
    return (value & (value - 1)) != 0 ? high + 1 : high;
}

// A row of an image of any pixel format as blue, green, red triples.
void RowToBGR(TIEBitmap& bitmap, int32_t y, TRGB* out);

// Writes and sets the abort flag on a short write; false when aborted.
bool WriteChecked(TStream& stream, const void* data, int64_t count, TIOProgressRecord& progress);

} // namespace orbipix::bmpfilt
