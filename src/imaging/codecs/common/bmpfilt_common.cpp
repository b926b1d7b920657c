/*
 * Holds the helpers the bitmap codecs share: leaving a defined result after a failure, buffered
 * reading of a bounded stretch of a stream, allocation and layout of rows, conversion of a row to
 * 24-bit colour, and checked writing. The block reader serves bytes from a window that it refills
 * as needed, taken from a per-thread buffer, a buffer of its own or the memory of a stream held in
 * memory. Failures are mostly passed on through the progress record's abort mark.
 */
#include "imaging/codecs/common/bmpfilt_common.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/exceptions.h"

namespace orbipix {

namespace bmpfilt {

// Leaves a 1 x 1 bitmap in place of a half-read one, except for a preview, which keeps the bitmap
// as it is. The zeros are set after ResetToDefaults so that they are not overwritten.
void ResetOutcome(TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                  TIOProgressRecord& progress) {
    if (!previewOnly) {
        bitmap.RemoveAlphaChannel();
        bitmap.Allocate(1, 1, ie24RGB);
    }
    params.ResetToDefaults();
    params.Width = 0;
    params.Height = 0;
    params.FileType = 0;
    progress.SetAborting();
}

namespace {

// One buffer per thread, reused by successive readers. inUse makes a second reader that lives at
// the same time fall back on its own buffer.
struct TThreadBlock {
    std::vector<uint8_t> bytes;
    bool inUse = false;
};
thread_local TThreadBlock threadBlock;

} // namespace

TBlockReader::TBlockReader(TStream& stream, int64_t length)
    : stream_(stream), left_(std::max<int64_t>(0, length)) {
    if (left_ == 0 || dynamic_cast<TMemoryStream*>(&stream_) != nullptr)
        return; // a file in memory is read in place (Refill)
    if (!threadBlock.inUse) {
        threadBlock.inUse = sharedBuffer_ = true;
        threadBlock.bytes.resize(kBlockBytes);
        block_ = threadBlock.bytes.data();
    } else {
        own_.resize(static_cast<size_t>(std::min<int64_t>(left_, kBlockBytes)));
        block_ = own_.data();
    }
}

// Clears the flag of the current thread, so a reader must be destroyed on the thread that created
// it.
TBlockReader::~TBlockReader() {
    if (sharedBuffer_)
        threadBlock.inUse = false;
}

// Replaces the window, so it may be called only when at_ has reached have_. left_ counts the bytes
// not yet fetched from the stream; setting it to 0 on a failed read makes that end final.
bool TBlockReader::Refill() {
    at_ = have_ = 0;
    if (left_ == 0)
        return false;
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream_)) {
        // The whole rest at once, where it lies: no copy, and no packet split by a block's end.
        const int64_t at = memory->Position();
        const int64_t got = std::min(left_, memory->Size() - at);
        if (got <= 0) {
            left_ = 0;
            return false;
        }
        // The window points into the stream's own memory, which must stay in place while the
        // reader is used. The stream position moves on at once, ahead of what Take has handed out.
        block_ = memory->Memory() + at;
        memory->Seek(got, soCurrent);
        left_ -= got;
        have_ = static_cast<size_t>(got);
        return true;
    }
    const size_t room = sharedBuffer_ ? kBlockBytes : own_.size();
    const int64_t got = stream_.Read(block_, std::min<int64_t>(left_, static_cast<int64_t>(room)));
    if (got <= 0) { // the file ends early: what was read is the data
        left_ = 0;
        return false;
    }
    left_ -= got;
    have_ = static_cast<size_t>(got);
    return true;
}

// Returns fewer than n bytes only when the data has ended. With 10 bytes left in the window and 25
// asked for, it copies 10, refills and copies 15.
size_t TBlockReader::Take(uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (at_ == have_) {
            if (left_ == 0)
                break;
            // With the window empty, a large request is read directly into the caller's memory,
            // which saves a copy.
            if (n - done >= kBlockBytes) {
                const int64_t got = stream_.Read(
                    out + done, std::min<int64_t>(left_, static_cast<int64_t>(n - done)));
                if (got <= 0) {
                    left_ = 0;
                    break;
                }
                left_ -= got;
                done += static_cast<size_t>(got);
                continue;
            }
            if (!Refill())
                break;
        }
        const size_t k = std::min(have_ - at_, n - done);
        std::memcpy(out + done, block_ + at_, k);
        at_ += k;
        done += k;
    }
    return done;
}

// AllocKind is changed only for the call and put back on every way out, exceptions included. The
// caller must then write all pixels, since only the bytes after them are cleared here.
bool AllocateWholeRows(TIEBitmap& bitmap, int32_t width, int32_t height, TIEPixelFormat format) {
    const uint8_t kind = bitmap.AllocKind;
    if (kind == 1)
        bitmap.AllocKind = 0; // undefined content: every byte is written below or by the reader
    bool ok = false;
    try {
        ok = bitmap.Allocate(width, height, format);
    } catch (...) {
        bitmap.AllocKind = kind;
        throw;
    }
    bitmap.AllocKind = kind;
    if (!ok)
        return false;
    // Three pixels of 24 bits use 9 bytes; with a row length of 12, the last 3 are cleared.
    const size_t used = static_cast<size_t>((int64_t{width} * IEBitsPerPixel(format) + 7) / 8);
    const size_t rowLen = static_cast<size_t>(bitmap.RowLen());
    if (rowLen > used)
        for (int32_t y = 0; y < height; ++y)
            std::memset(bitmap.Scanline(y) + used, 0, rowLen - used);
    return true;
}

// Returns the distance in bytes from one row to the next, negative when rows lie upwards in
// memory, or 0 when it cannot be relied on. A step of -12 over 100 rows must place the last row
// 1188 bytes before the first.
int64_t EvenRowStep(TIEBitmap& bitmap) {
    const int32_t h = bitmap.Height();
    if (bitmap.Location() != ieMemory || bitmap.SegmentCount() > 1 || h < 1 ||
        bitmap.Scanline(0) == nullptr)
        return 0;
    const int64_t step = h > 1 ? bitmap.Scanline(1) - bitmap.Scanline(0) : bitmap.RowLen();
    if (std::abs(step) < bitmap.RowLen() || std::abs(step) > INT32_MAX ||
        bitmap.Scanline(h - 1) != bitmap.Scanline(0) + step * (h - 1))
        return 0;
    return step;
}

// Clears from first up to, but not including, last, cut to the bitmap: -2 and 3 clear rows 0 to 2.
void ClearRows(TIEBitmap& bitmap, int32_t first, int32_t last) {
    const size_t rowLen = static_cast<size_t>(bitmap.RowLen());
    for (int32_t y = std::max(first, 0); y < std::min(last, bitmap.Height()); ++y)
        std::memset(bitmap.Scanline(y), 0, rowLen);
}

// Does not return. The outcome is reset before the throw, so whoever catches it finds params and
// bitmap in a defined state.
void Refuse(TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly, TIOProgressRecord& progress,
            const QString& why) {
    ResetOutcome(bitmap, params, previewOnly, progress);
    throw Exception(why);
}

// The output must have room for a full row of pixels. The ie24RGB copy relies on TRGB having the
// same three-byte layout as the bitmap's pixels.
void RowToBGR(TIEBitmap& bitmap, int32_t y, TRGB* out) {
    const uint8_t* row = bitmap.Scanline(y);
    const int32_t w = bitmap.Width();
    switch (bitmap.PixelFormat()) {
    case ie24RGB:
        std::memcpy(out, row, static_cast<size_t>(w) * 3);
        break;
    case ie1g:
        for (int32_t x = 0; x < w; ++x)
            out[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? TRGB{255, 255, 255} : TRGB{};
        break;
    case ie8p:
        for (int32_t x = 0; x < w; ++x)
            out[x] = bitmap.GetPaletteColor(row[x]);
        break;
    case ie8g:
        for (int32_t x = 0; x < w; ++x)
            out[x] = TRGB{row[x], row[x], row[x]};
        break;
    default: // the formats the writers meet seldom: the container's reading of a colour
        for (int32_t x = 0; x < w; ++x)
            out[x] = bitmap.GetPixelRGB(x, y);
    }
}

// A short write counts as a failure and sets the abort mark, so callers need only return on false.
// An empty write succeeds without touching the stream.
bool WriteChecked(TStream& stream, const void* data, int64_t count, TIOProgressRecord& progress) {
    if (count <= 0)
        return true;
    if (stream.Write(data, count) != count) {
        progress.SetAborting();
        return false;
    }
    return true;
}

} // namespace bmpfilt

} // namespace orbipix
