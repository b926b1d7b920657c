/*
 * Decodes and encodes the run-length compressed rows of BMP files, with one template flag choosing
 * between one index a byte and two. The decoder walks byte pairs, hands each pixel to a callback
 * and keeps its own row and column, so it needs no bitmap. The encoder handles one row at a time,
 * collecting unequal neighbours as a literal stretch and flushing it whenever a run begins. It
 * ends a row with an end-of-line mark but writes no end-of-bitmap mark, which is left to its
 * caller.
 */
#include "imaging/codecs/bmp/bmpfilt_rle.h"

#include <algorithm>

namespace orbipix {

namespace {

// Pixels of one command: a run repeats `value`, a literal takes them from data; RLE4 holds
// two pixels a byte, high nibble first.
template <bool Four>
uint8_t Nibble(uint8_t byte, int32_t i) {
    if constexpr (Four)
        return (i & 1) != 0 ? (byte & 0x0F) : (byte >> 4);
    else
        return byte;
}

// A pair with a first byte above zero is a run. After a zero, the second byte means end of line
// (0), end of bitmap (1), a move (2) or that many literal pixels (3 and more). rowDone is called
// only for an end-of-line mark, not for rows passed by a move or closed by the end of the bitmap.
template <bool Four>
int64_t DecodeRle(const uint8_t* data, int64_t length, int32_t width, int32_t height,
                  const TRlePixelSink& put, const TRleRowDone& rowDone, bool* cut) {
    int64_t pos = 0;
    bool finished = false; // the end-of-bitmap mark, or a stop asked for
    bool shortCommand = false;
    int32_t row = 0;
    int64_t column = 0;
    // column may run past the width, so each pixel is tested here; RLE4 drops the surplus.
    auto emit = [&](uint8_t index) {
        if (column < width)
            put(row, static_cast<int32_t>(column), index);
        else if (!Four && width > 0)
            put(row, width - 1, index); // RLE8 keeps writing into the last column
        ++column;
    };
    while (pos + 2 <= length && row < height) {
        const uint8_t n = data[pos];
        const uint8_t b = data[pos + 1];
        pos += 2;
        if (n > 0) {
            for (int32_t i = 0; i < n; ++i)
                emit(Nibble<Four>(b, i));
        } else if (b == 0) {
            if (!rowDone(row)) {
                finished = true;
                break;
            }
            ++row;
            column = 0;
        } else if (b == 1) {
            finished = true;
            break;
        } else if (b == 2) {
            if (pos + 2 > length) {
                shortCommand = true;
                break;
            }
            // The move is relative and only goes right and down: 00 02 05 01 skips five columns
            // and one row. Skipped pixels never reach put, so the target must hold their
            // background already. A row past the height ends the loop before anything is put
            // there.
            column += data[pos];
            row += data[pos + 1];
            pos += 2;
        } else {
            const int64_t bytes = Four ? (b + 1) / 2 : b;
            const int64_t available = std::min(bytes, length - pos);
            const int32_t pixels =
                static_cast<int32_t>(Four ? std::min<int64_t>(b, available * 2) : available);
            // With RLE4 two pixels share a byte: five literals take three bytes, and if only one
            // of them is present, two pixels are emitted.
            for (int32_t i = 0; i < pixels; ++i)
                emit(Nibble<Four>(data[pos + (Four ? i / 2 : i)], i));
            // Literals are padded to an even number of bytes. This can move pos past the end,
            // which the final min corrects.
            pos += bytes + (bytes & 1);
            if (available < bytes) {
                shortCommand = true;
                break;
            }
        }
    }
    if (cut != nullptr)
        *cut = !finished && (row < height || shortCommand);
    return std::min(pos, length);
}

// Holds the output position of one row, so a new encoder is needed for each. RLE8 indexes 7 7 7 1
// 2 3 become 03 07, then 00 03 01 02 03 00, then 00 00.
template <bool Four>
class TRleRowEncoder {
public:
    explicit TRleRowEncoder(uint8_t* out) : out_(out) {}

    int32_t Encode(const uint8_t* indexes, int32_t count) {
        int32_t literal = 0;
        int32_t i = 0;
        while (i < count) {
            if (i - literal > 255) {
                Flush(indexes, literal, i);
                literal = i;
            }
            if (i + 1 < count && indexes[i] == indexes[i + 1]) {
                // The pending literals come before the run in the row, so they must be written
                // first.
                Flush(indexes, literal, i);
                int32_t n = 1;
                // A run count is one byte, so 300 equal pixels become runs of 255 and 45.
                while (i + n < count && indexes[i + n] == indexes[i] && n < 255)
                    ++n;
                Put(static_cast<uint8_t>(n));
                Put(Four ? static_cast<uint8_t>(indexes[i] * 16 + indexes[i]) : indexes[i]);
                i += n;
                literal = i;
            } else {
                ++i;
            }
        }
        Flush(indexes, literal, count);
        Put(0);
        Put(0);
        return size_;
    }

private:
    void Put(uint8_t b) { out_[size_++] = b; }

    // A literal stretch, in pieces of at most 255 pixels; one or two pixels cost less as runs.
    void Flush(const uint8_t* indexes, int32_t from, int32_t to) {
        while (from < to) {
            const int32_t n = std::min(255, to - from);
            const uint8_t* p = indexes + from;
            // One or two pixels must not be written as literals, since 00 01 and 00 02 are the
            // end-of-bitmap and move commands. RLE4 fits two different pixels into one run, as its
            // two nibbles alternate.
            if (n == 1) {
                Put(1);
                Put(Four ? static_cast<uint8_t>(p[0] * 16) : p[0]);
            } else if (n == 2 && Four) {
                Put(2);
                Put(static_cast<uint8_t>(p[0] * 16 + p[1]));
            } else if (n == 2) {
                Put(1);
                Put(p[0]);
                Put(1);
                Put(p[1]);
            } else {
                Put(0);
                Put(static_cast<uint8_t>(n));
                int32_t bytes = 0;
                if constexpr (Four) {
                    for (int32_t k = 0; k < n; k += 2, ++bytes)
                        Put(static_cast<uint8_t>(p[k] * 16 + (k + 1 < n ? p[k + 1] : 0)));
                } else {
                    for (int32_t k = 0; k < n; ++k, ++bytes)
                        Put(p[k]);
                }
                // Keeps the next command on an even offset, as the decoder expects: RLE4 indexes 1
                // 2 3 4 5 become 00 05 12 34 50 00.
                if (bytes & 1)
                    Put(0);
            }
            from += n;
        }
    }

    uint8_t* out_;
    int32_t size_ = 0;
};

} // namespace

int64_t DecodeRle8(const uint8_t* data, int64_t length, int32_t width, int32_t height,
                   const TRlePixelSink& put, const TRleRowDone& rowDone, bool* cut) {
    return DecodeRle<false>(data, length, width, height, put, rowDone, cut);
}

int64_t DecodeRle4(const uint8_t* data, int64_t length, int32_t width, int32_t height,
                   const TRlePixelSink& put, const TRleRowDone& rowDone, bool* cut) {
    return DecodeRle<true>(data, length, width, height, put, rowDone, cut);
}

int32_t EncodeRle8Row(const uint8_t* indexes, int32_t count, uint8_t* output) {
    return TRleRowEncoder<false>(output).Encode(indexes, count);
}

int32_t EncodeRle4Row(const uint8_t* indexes, int32_t count, uint8_t* output) {
    return TRleRowEncoder<true>(output).Encode(indexes, count);
}

} // namespace orbipix
