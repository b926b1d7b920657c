/*
 * Turns GIF image data into palette pixels and back. Decoding first gathers the sub-blocks into
 * one buffer, then reads codes of growing width from it, rebuilds their strings from a prefix
 * table and stores them pixel by pixel. Encoding looks up ever longer pixel strings in a hash
 * table, writes the code of the longest known one and packs the bits into blocks. Both directions
 * take their row order from one walker. They must also widen codes at the same moment and restart
 * from the same empty table, or the rest of a picture is misread.
 */
#include "imaging/codecs/lzw/giflzw.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "common/classes.h"
#include "imaging/codecs/lzw/lzwhash.h"

namespace orbipix {

namespace {

constexpr int kMaxCodes = 4096;

// The order in which GIF rows are stored: top to bottom, or the four interlace passes
// (0, 8, 16, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...), passes without rows skipped.
class TGifRowWalker {
public:
    TGifRowWalker(int32_t height, bool interlaced)
        : height_(height), interlaced_(interlaced), step_(interlaced ? 8 : 1) {}

    // May be at or past the height once the image is full, so callers compare it before they touch
    // a row.
    int32_t Row() const { return row_; }

    void Next() {
        row_ += step_;
        if (!interlaced_)
            return;
        static constexpr int32_t kStart[] = {0, 4, 2, 1};
        static constexpr int32_t kStep[] = {8, 8, 4, 2};
        // A loop, because a low image can skip several passes at once. With height 5 the rows are
        // 0, 4, 2, 1, 3; with height 1 row 0 leads through all the passes straight to the restart.
        while (row_ >= height_ && pass_ < 4) {
            ++pass_;
            if (pass_ < 4) {
                row_ = kStart[pass_];
                step_ = kStep[pass_];
            } else {
                // Data beyond the fourth pass starts again at the top.
                row_ = 0;
                step_ = 1;
            }
        }
    }

private:
    int32_t height_;
    bool interlaced_;
    int32_t row_ = 0;
    int32_t step_;
    int pass_ = 0;
};

// Reads the data sub-blocks up to the terminator (or the end of the stream) into one buffer.
std::vector<uint8_t> ReadSubBlocks(TStream& stream) {
    // The blocks' lengths are added up first, so that the data is read into one buffer of its
    // size rather than one that grows and is copied some twenty times for a large picture.
    const int64_t start = stream.Position();
    const int64_t size = stream.Size();
    int64_t total = 0;
    for (;;) {
        uint8_t length = 0;
        if (stream.Read(&length, 1) != 1 || length == 0)
            break;
        total += std::min<int64_t>(length, size - stream.Position());
        // A block that reaches the end of the stream is the last one; its missing bytes were
        // already left out of the total.
        if (stream.Position() + length >= size)
            break;
        stream.SetPosition(stream.Position() + length);
    }
    stream.SetPosition(start);
    std::vector<uint8_t> data;
    data.reserve(static_cast<size_t>(total));
    for (;;) {
        uint8_t length = 0;
        if (stream.Read(&length, 1) != 1 || length == 0)
            break;
        const size_t at = data.size();
        data.resize(at + length);
        const int64_t got = stream.Read(data.data() + at, length);
        // A short read keeps just the bytes that came, so the decoder never sees the filler of the
        // resize.
        data.resize(at + static_cast<size_t>(got > 0 ? got : 0));
        if (got != length)
            break;
    }
    return data;
}

class TGifDecoder {
public:
    TGifDecoder(const std::vector<uint8_t>& data, int root, int32_t height, int32_t width,
                uint8_t* pixels, bool interlaced)
        : data_(data), totalBits_(static_cast<uint64_t>(data.size()) * 8), clear_(1 << root),
          end_(clear_ + 1), root_(root), height_(height), width_(width), pixels_(pixels),
          rows_(height, interlaced) {
        // Data that does not begin with a clear code therefore meets a ready, empty table.
        Reset();
    }

    // Decodes; false when decoding stopped on bad data (the caller restores the stream).
    bool Run() {
        int code = ReadCode();
        int previous = -1;
        for (;;) {
            if (code == end_)
                return true;
            if (code == clear_ || previous < 0) {
                if (code == clear_) {
                    Reset();
                    do {
                        if (DataUsedUp())
                            return true;
                        code = ReadCode();
                    } while (code == clear_);
                    if (code == end_)
                        return DataUsedUp();
                }
                // Just after a reset only the single pixel values exist, so a higher code cannot
                // name a string and is drawn as 0.
                if (code >= next_)
                    code = 0;
                Put(static_cast<uint8_t>(code));
                // The first code adds no entry, as there is no earlier string to extend. The
                // decoder's table thus runs one entry behind the encoder's.
                previous = code;
            } else if (code < next_) {
                OutputString(code);
                AddEntry(previous, First(code));
                previous = code;
            } else if (code == next_) {
                // The code names the entry about to be made, which happens when a string repeats
                // at once. With root 2, the pixels 1 1 1 arrive as 4 (clear), 1, 6: code 6 is the
                // previous string plus its own first pixel. The entry must be added before it is
                // written out.
                const uint8_t first = First(previous);
                AddEntry(previous, first);
                OutputString(code);
                previous = code;
            } else {
                return false;
            }
            // Data that stops without an end code still counts as decoded.
            if (DataUsedUp())
                return true;
            // A full table may go on without a clear code (a deferred clear): the codes then
            // name existing entries and no new ones are added.
            code = ReadCode();
        }
    }

private:
    void Reset() {
        codeSize_ = root_ + 1;
        next_ = clear_ + 2;
        limit_ = 1 << codeSize_;
    }

    bool DataUsedUp() const { return bitPos_ >= totalBits_; }

    // Codes are packed least significant bit first; bits beyond the data read as 0.
    int ReadCode() {
        const size_t byte = static_cast<size_t>(bitPos_ >> 3);
        uint32_t v = 0;
        // Three bytes are enough: a code starts at most 7 bits into the first byte and is at most
        // 12 bits long, 19 bits together.
        for (size_t k = 0; k < 3; ++k)
            if (byte + k < data_.size())
                v |= static_cast<uint32_t>(data_[byte + k]) << (8 * k);
        const int code = static_cast<int>((v >> (bitPos_ & 7)) & ((1u << codeSize_) - 1));
        bitPos_ += static_cast<uint64_t>(codeSize_);
        return code;
    }

    uint8_t First(int code) const {
        return code < clear_ ? static_cast<uint8_t>(code) : first_[static_cast<size_t>(code)];
    }

    void AddEntry(int prefix, uint8_t suffix) {
        if (next_ < kMaxCodes) {
            prefix_[static_cast<size_t>(next_)] = static_cast<int16_t>(prefix);
            suffix_[static_cast<size_t>(next_)] = suffix;
            // Storing the first pixel with each entry spares a walk down the chain whenever a new
            // entry needs it.
            first_[static_cast<size_t>(next_)] = First(prefix);
            ++next_;
        }
        // With root 2 the codes start at 3 bits and the limit at 8; once entry 7 is made, the next
        // code is read with 4 bits. At 12 bits the width stays.
        if (next_ >= limit_) {
            if (codeSize_ < 12) {
                ++codeSize_;
                limit_ <<= 1;
            }
        }
    }

    // Walks the prefix chain down to a root; every prefix is an earlier code, so it ends.
    void OutputString(int code) {
        size_t top = 0;
        while (code >= clear_ && top < stack_.size()) {
            // The chain yields the string's last pixel first, so the pixels are stacked and
            // written in reverse.
            stack_[top++] = suffix_[static_cast<size_t>(code)];
            code = prefix_[static_cast<size_t>(code)];
        }
        Put(static_cast<uint8_t>(code));
        while (top > 0)
            Put(stack_[--top]);
    }

    void Put(uint8_t value) {
        const int32_t row = rows_.Row();
        // Pixels beyond the last row are dropped, while decoding goes on to the end of the data.
        if (row < height_)
            pixels_[static_cast<size_t>(row) * static_cast<size_t>(width_) +
                    static_cast<size_t>(column_)] = value;
        if (++column_ >= width_) {
            column_ = 0;
            rows_.Next();
        }
    }

    // Only a reference: the buffer must outlive the decoder.
    const std::vector<uint8_t>& data_;
    uint64_t totalBits_;
    uint64_t bitPos_ = 0;
    int clear_;
    // Must stay declared after clear_, from which the constructor computes it.
    int end_;
    int root_;
    int codeSize_ = 0;
    int next_ = 0;
    int limit_ = 0;
    std::array<int16_t, kMaxCodes> prefix_{};
    std::array<uint8_t, kMaxCodes> suffix_{};
    std::array<uint8_t, kMaxCodes> first_{};
    std::array<uint8_t, kMaxCodes> stack_{};
    int32_t height_;
    int32_t width_;
    uint8_t* pixels_;
    int32_t column_ = 0;
    TGifRowWalker rows_;
};

class TGifEncoder {
public:
    TGifEncoder(TStream& stream, int root) : stream_(stream), root_(root), clear_(1 << root) {}

    // Each pixel must be below clear_, since the values from there on are control codes and
    // strings. A count of 0 leaves just the clear code, the end code and the terminator, and
    // pixels is not read.
    void Run(int32_t height, int32_t width, const uint8_t* pixels, bool interlaced) {
        const uint8_t rootByte = static_cast<uint8_t>(root_);
        stream_.WriteBuffer(&rootByte, 1);
        width_ = root_ + 1;
        maxCode_ = (1 << width_) - 1;
        next_ = clear_ + 2;
        table_.Clear();
        WriteCode(clear_);

        const int64_t count = static_cast<int64_t>(width) * height;
        if (count > 0) {
            TGifRowWalker rows(height, interlaced);
            int32_t column = 0;
            const uint8_t* row = pixels;
            auto nextPixel = [&]() {
                const uint8_t p = row[column];
                if (++column >= width) {
                    column = 0;
                    rows.Next();
                    // After the last pixel the walker may stand past the image; the row pointer
                    // then stays where it is.
                    if (rows.Row() < height)
                        row = pixels + static_cast<size_t>(rows.Row()) * static_cast<size_t>(width);
                }
                return p;
            };
            int prefix = nextPixel();
            for (int64_t left = count - 1; left > 0; --left) {
                const int p = nextPixel();
                int code = 0;
                if (table_.Find(prefix, p, code)) {
                    prefix = code;
                    continue;
                }
                // The string with p is unknown, so the known part goes out and p starts the next
                // string. Store relies on the slot this failed Find left behind, so no other
                // lookup may come between.
                WriteCode(prefix);
                prefix = p;
                if (next_ < kMaxCodes) {
                    table_.Store(next_++);
                } else {
                    table_.Clear();
                    next_ = clear_ + 2;
                    // Set before the clear code is written: that code still goes out at the old
                    // width, and WriteCode returns to the starting width after it.
                    clearFlag_ = true;
                    WriteCode(clear_);
                }
            }
            WriteCode(prefix);
        }
        WriteCode(clear_ + 1);
        while (bitCount_ > 0) {
            PutByte(static_cast<uint8_t>(accumulator_ & 0xFF));
            accumulator_ >>= 8;
            bitCount_ = bitCount_ > 8 ? bitCount_ - 8 : 0;
        }
        FlushBlock();
        const uint8_t terminator = 0;
        stream_.WriteBuffer(&terminator, 1);
    }

private:
    void WriteCode(int code) {
        // Fewer than 8 bits are left over from the call before, so even a 12-bit code fits easily.
        accumulator_ |= static_cast<uint32_t>(code) << bitCount_;
        bitCount_ += width_;
        while (bitCount_ >= 8) {
            PutByte(static_cast<uint8_t>(accumulator_ & 0xFF));
            accumulator_ >>= 8;
            bitCount_ -= 8;
        }
        if (clearFlag_) {
            width_ = root_ + 1;
            maxCode_ = (1 << width_) - 1;
            // The width is checked before the caller stores the new entry, which matches the
            // decoder's lag. With root 2, the third code after the clear finds next_ at 8, above
            // 7, and the fourth is written with 4 bits.
            clearFlag_ = false;
        } else if (next_ > maxCode_) {
            ++width_;
            // At 12 bits the bound is 4096, which next_ never exceeds, so no 13-bit code arises.
            maxCode_ = width_ == 12 ? kMaxCodes : (1 << width_) - 1;
        }
    }

    void PutByte(uint8_t b) {
        block_[blockLength_++] = b;
        // A full block goes out at once, so block_ has room for the next byte.
        if (blockLength_ == 254)
            FlushBlock();
    }

    void FlushBlock() {
        // A block of length 0 would read as the terminator.
        if (blockLength_ == 0)
            return;
        const uint8_t length = static_cast<uint8_t>(blockLength_);
        stream_.WriteBuffer(&length, 1);
        stream_.WriteBuffer(block_.data(), blockLength_);
        blockLength_ = 0;
    }

    TStream& stream_;
    int root_;
    int clear_;
    int width_ = 0;
    int maxCode_ = 0;
    int next_ = 0;
    bool clearFlag_ = false;
    uint32_t accumulator_ = 0;
    int bitCount_ = 0;
    std::array<uint8_t, 254> block_{};
    int blockLength_ = 0;
    TLzwHashTable table_;
};

} // namespace

void GifLzwDecode(TStream& stream, int32_t height, int32_t width, uint8_t* pixels,
                  bool interlaced) {
    const int64_t start = stream.Position();
    uint8_t root = 0;
    // Roots above 8 bits are unusual but valid: the codes then start at up to 12 bits.
    if (stream.Read(&root, 1) != 1 || root < 2 || root > 11) {
        stream.SetPosition(start);
        return;
    }
    const std::vector<uint8_t> data = ReadSubBlocks(stream);
    // Here the stream stays behind the sub-blocks, whereas a bad root size or a bad code sets it
    // back.
    if (data.empty() || width <= 0 || height <= 0 || pixels == nullptr)
        return;
    // Built on the heap, which keeps its tables of some 20 KB off the caller's stack.
    auto decoder = std::make_unique<TGifDecoder>(data, root, height, width, pixels, interlaced);
    if (!decoder->Run())
        stream.SetPosition(start);
}

void GifLzwEncode(TStream& stream, int32_t height, int32_t width, int32_t bitsPerPixel,
                  const uint8_t* pixels, bool interlaced) {
    // One-bit pictures are written with root 2, the smallest the decoder accepts; pixels are
    // bytes, so 8 is enough at the top.
    const int root = bitsPerPixel < 2 ? 2 : (bitsPerPixel > 8 ? 8 : bitsPerPixel);
    auto encoder = std::make_unique<TGifEncoder>(stream, root);
    encoder->Run(pixels != nullptr ? height : 0, pixels != nullptr ? width : 0, pixels, interlaced);
}

} // namespace orbipix
