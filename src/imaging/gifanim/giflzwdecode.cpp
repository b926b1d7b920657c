// The picture's LZW decoder. Unlike the IO component's decoder, which gathers a frame's data
// first and sets the stream back on bad codes, this one reads sub-blocks as it needs them and
// leaves the stream where the frame's codes ended, so that reading the file carries on there;
// bad code chains fail the frame.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "common/classes.h"
#include "imaging/gifanim/gifimage.h"

namespace orbipix {

namespace {

// Codes are at most 12 bits wide, so 4096 entries cover every code that can be read.
constexpr int kTable = 4096;
constexpr int kStack = 8192;

// Decodes one frame's codes, fetching a sub-block whenever the bits run low. ReadCode cuts codes
// out of the buffer, Decode turns a code into a string of indexes on the stack, and NextPixel or
// ReadPixels take them off. The stack and code table carry over between calls, so one reader must
// serve the whole frame.
class TGifLzwReader {
public:
    TGifLzwReader(TStream& stream, int minimum, TGIFImage* image)
        : stream_(stream), image_(image), minimum_(minimum), clear_(1 << minimum),
          end_(clear_ + 1) {
        // A minimum of 2 gives clear code 4, end code 5, first free entry 6, 3-bit codes and a
        // limit of 8, the entry count at which codes grow to 4 bits.
        codeSize_ = minimum + 1;
        limit_ = 2 * clear_;
        next_ = clear_ + 2;
        // Bytes the stream still holds behind the minimum code size, used to cut a sub-block that
        // claims more than that.
        left_ = stream.Size() - stream.Position();
    }

    // A colour index, or a negative value when the data ended.
    int NextPixel() {
        if (sp_ > 0)
            return stack_[--sp_];
        return Decode();
    }

    // Up to `count` colour indices into `out`, the same as as many NextPixel calls; fewer when
    // the data ended. A code's string is copied out of the stack in one go.
    size_t ReadPixels(uint8_t* out, size_t count) {
        size_t n = 0;
        while (n < count) {
            // Decode hands back the string's first index and leaves the rest on the stack. For the
            // string 1, 2, 3 it returns 1, and the copy below takes 2 and 3 from the top down.
            if (sp_ == 0) {
                const int v = Decode();
                if (v < 0)
                    break;
                out[n++] = uint8_t(v);
                continue;
            }
            // A string may be longer than the room left; the remainder stays stacked and opens the
            // next call, as happens between the rows of an interlaced frame.
            const size_t k = std::min(size_t(sp_), count - n);
            const uint8_t* top = stack_.data() + sp_;
            for (size_t i = 0; i < k; ++i)
                out[n + i] = *--top;
            sp_ -= int(k);
            n += k;
        }
        return n;
    }

private:
    void Warn(const char* text) {
        if (image_ != nullptr)
            image_->ReportWarning(1, QString::fromLatin1(text));
    }

    int ReadCode(int n) {
        // The first call answers a clear code without reading anything, so the tables are set up
        // even when the data does not begin with one. A real clear code that follows is skipped by
        // the loop in Decode.
        if (firstCall_) {
            firstCall_ = false;
            return clear_;
        }
        if (currentBit_ + n >= lastBit_) {
            if (endOfBits_) {
                if (currentBit_ >= lastBit_)
                    Warn("GIF image data ended early");
                return -1;
            }
            // The last two bytes move to the front because a code may straddle two sub-blocks; at
            // 12 bits at most, its unread part fits in them. The bit position moves along: at bit
            // 87 of 96 with a 9-bit code, it becomes 87 - 96 + 16 = 7.
            buffer_[0] = buffer_[lastByte_ - 2];
            buffer_[1] = buffer_[lastByte_ - 1];
            uint8_t size = 0;
            if (stream_.Read(&size, 1) != 1)
                return -1;
            --left_;
            if (size == 0) {
                // The empty block closes the data. Bits carried over can still yield codes, but no
                // further block is read, and the end code must not skip blocks that belong to
                // whatever follows the frame.
                dataEnded_ = endOfBits_ = true;
            } else if (size > left_) {
                Warn("GIF data block longer than the file");
                size = uint8_t(left_ > 0 ? left_ : 0);
            }
            const int64_t got = size > 0 ? stream_.Read(buffer_.data() + 2, size) : 0;
            left_ -= got;
            lastByte_ = 2 + int(got);
            currentBit_ = currentBit_ - lastBit_ + 16;
            lastBit_ = lastByte_ * 8;
        }
        const int byte = currentBit_ >> 3;
        // Three bytes hold any code: up to 7 bits of offset plus 12 bits of code make 19.
        const uint32_t v = buffer_[size_t(byte)] | uint32_t(buffer_[size_t(byte) + 1]) << 8 |
                           uint32_t(buffer_[size_t(byte) + 2]) << 16;
        const int code = int((v >> (currentBit_ & 7)) & ((1u << n) - 1));
        currentBit_ += n;
        return code;
    }

    void Push(int value) {
        // Also stops a chain of prefixes that runs in a circle, which would otherwise push for
        // ever.
        if (sp_ >= kStack)
            throw GIFException(QStringLiteral("GIF code chain too long."));
        stack_[size_t(sp_++)] = uint8_t(value);
    }

    int Decode() {
        for (;;) {
            int code = ReadCode(codeSize_);
            if (code < 0)
                return code;
            if (code == clear_) {
                // Entries below the clear code stand for themselves; all others are emptied.
                for (int i = 0; i < kTable; ++i) {
                    prefix_[size_t(i)] = 0;
                    suffix_[size_t(i)] = i < clear_ ? uint8_t(i) : 0;
                }
                codeSize_ = minimum_ + 1;
                limit_ = 2 * clear_;
                next_ = clear_ + 2;
                sp_ = 0;
                do
                    first_ = old_ = ReadCode(codeSize_);
                while (first_ == clear_);
                // The first code after a clear is returned directly and adds no table entry, since
                // there is no earlier string to extend.
                return first_ < 0 ? first_ : (first_ & 0xFF);
            }
            if (code == end_) {
                // Skips the remaining sub-blocks up to and including the empty one, so that the
                // stream stands behind the frame's data.
                if (!dataEnded_) {
                    for (;;) {
                        uint8_t size = 0;
                        if (stream_.Read(&size, 1) != 1 || size == 0)
                            break;
                        stream_.Seek(size, soCurrent);
                    }
                    dataEnded_ = endOfBits_ = true;
                }
                return -2;
            }
            const int incode = code;
            // The code may name the entry about to be made: the previous string plus its own first
            // index. With next_ at 6 and the previous code 1, code 6 pushes 1, goes on with code 1
            // and pushes 1 again, giving the pixels 1, 1.
            if (code >= next_) {
                Push(first_);
                code = old_;
            }
            // Walks the string from its last index to its first, so the stack gives it back in the
            // right order.
            while (code >= clear_) {
                Push(suffix_[size_t(code)]);
                if (code == prefix_[size_t(code)])
                    throw GIFException(QStringLiteral("Bad GIF code."));
                code = prefix_[size_t(code)];
            }
            first_ = suffix_[size_t(code)];
            Push(first_);
            // The new entry is the previous string plus the first index of this one. When the
            // table is full nothing is added until the next clear code.
            if (next_ <= kTable - 1) {
                prefix_[size_t(next_)] = uint16_t(old_ < 0 ? 0 : old_);
                suffix_[size_t(next_)] = uint8_t(first_);
                ++next_;
                // Codes widen once the next free entry no longer fits: with a minimum of 2, next_
                // reaching 8 makes codes 4 bits wide and the limit 16. At a limit of 4096 the
                // width stays at 12.
                if (next_ >= limit_ && limit_ <= kTable - 1) {
                    limit_ *= 2;
                    ++codeSize_;
                }
            }
            old_ = incode;
            if (sp_ > 0)
                return stack_[--sp_];
        }
    }

    TStream& stream_;
    TGIFImage* image_;
    int minimum_, clear_, end_;
    int codeSize_, limit_, next_;
    int first_ = 0, old_ = 0;
    int sp_ = 0;
    bool firstCall_ = true, dataEnded_ = false, endOfBits_ = false;
    int currentBit_ = 0, lastBit_ = 0, lastByte_ = 2;
    int64_t left_;
    std::array<uint8_t, 2 + 255 + 3> buffer_{};
    std::array<uint16_t, kTable> prefix_{};
    std::array<uint8_t, kTable> suffix_{};
    std::array<uint8_t, kStack> stack_{};
};

} // namespace

void GifDecodeFrameData(TGIFSubImage& frame, TStream& stream) {
    frame.AllocatePixels();
    const int32_t width = frame.Width(), height = frame.Height();
    uint8_t* pixels = frame.Pixels();
    // Pixels that short data never reaches then stay transparent instead of showing colour 0.
    if (pixels != nullptr && frame.Transparent() && frame.GraphicControlExtension() != nullptr)
        std::memset(pixels, frame.GraphicControlExtension()->TransparentColorIndex(),
                    size_t(width) * size_t(height));
    uint8_t minimum = 0;
    if (stream.Read(&minimum, 1) != 1)
        return;
    // A minimum of 11 already gives 12-bit codes and clear code 2048; 12 would put the clear code
    // at 4096, outside the table.
    if (minimum > 11)
        throw GIFException(QStringLiteral("ClearCode too large"));
    auto reader = std::make_unique<TGifLzwReader>(stream, minimum, frame.Image());
    if (pixels != nullptr) {
        if (!frame.Interlaced()) {
            reader->ReadPixels(pixels, size_t(width) * size_t(height));
        } else {
            // Interlaced rows come in four passes. For a height of 10 the order is 0, 8, 4, 2, 6,
            // 1, 3, 5, 7, 9.
            static constexpr int32_t kStart[] = {0, 4, 2, 1};
            static constexpr int32_t kStep[] = {8, 8, 4, 2};
            int pass = 0;
            int32_t row = 0;
            bool stopped = false;
            for (int32_t done = 0; done < height && !stopped; ++done) {
                uint8_t* line = pixels + size_t(row) * size_t(width);
                stopped = reader->ReadPixels(line, size_t(width)) < size_t(width);
                row += kStep[pass];
                // A loop, since a low frame can have passes without rows: at height 3, row 0 is
                // followed by 8, then 4, and only row 2 of the third pass fits.
                while (row >= height && pass < 3) {
                    ++pass;
                    row = kStart[pass];
                }
                if (row >= height)
                    row = 0;
            }
        }
    }
    // One more step reads the end code and skips what is left of the data.
    reader->NextPixel();
}

} // namespace orbipix
