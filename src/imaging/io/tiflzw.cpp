/*
 * Decodes TIFF LZW strips into rows of bytes and encodes rows into strips, one call at a time.
 * Each direction keeps its progress behind the caller's void pointer: the first call with data
 * creates the state, and a call with null data deletes it and sets the pointer back to null. Codes
 * may span row ends, so the decoder keeps surplus bytes for the next call and the encoder keeps an
 * unfinished match and leftover bits. An encoded strip is therefore complete only after the
 * closing call. Both sides must change the code width after the same code, or the rest is misread.
 */
#include "imaging/io/tiflzw.h"

#include <array>
#include <cstring>
#include <vector>

#include "common/classes.h"
#include "imaging/io/lzwhash.h"

namespace orbipix {

namespace {

constexpr int kClear = 256;
constexpr int kEndOfInformation = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4096; // 12-bit codes can name no more entries

// An entry is the code it extends plus one byte; its first byte and length are cached so that
// neither needs a walk down the chain.
struct TTiffLzwDecodeState {
    const uint8_t* data = nullptr;
    uint64_t totalBits = 0;
    uint64_t bitPos = 0;
    int width = 9;
    int count = kFirstFree;
    int previous = -1;
    bool error = false;
    bool ended = false;
    // The bytes decoded but not yet handed out; the row handed out last sits at the front.
    std::vector<uint8_t> output;
    // Of the fill valid bytes in output, the first delivered ones belong to the row last returned.
    size_t fill = 0;
    size_t delivered = 0;
    std::array<int16_t, kTableSize> prefix{};
    std::array<uint8_t, kTableSize> suffix{};
    std::array<uint8_t, kTableSize> first{};
    std::array<uint16_t, kTableSize> length{};

    // Old entries stay in the arrays but cannot be reached, because Decode refuses codes above
    // count.
    void ClearTable() {
        count = kFirstFree;
        width = 9;
    }

    // -1 when the strip holds no further whole code.
    int ReadCode() {
        if (bitPos + static_cast<uint64_t>(width) > totalBits)
            return -1;
        // Three bytes always cover a code: at most 7 bits of offset plus 12 of width. Bytes past
        // the strip's end count as zero. With bitPos 9 and width 9, byte is 1 and shift is 24 - 1
        // - 9 = 14.
        const size_t byte = static_cast<size_t>(bitPos >> 3);
        uint32_t v = 0;
        for (size_t k = 0; k < 3; ++k) {
            v <<= 8;
            if ((byte + k) * 8 < totalBits)
                v |= data[byte + k];
        }
        const int shift = 24 - static_cast<int>(bitPos & 7) - width;
        bitPos += static_cast<uint64_t>(width);
        return static_cast<int>((v >> shift) & ((1u << width) - 1));
    }

    size_t Length(int code) const { return code < 256 ? 1 : length[static_cast<size_t>(code)]; }
    uint8_t First(int code) const {
        return code < 256 ? static_cast<uint8_t>(code) : first[static_cast<size_t>(code)];
    }

    void Output(int code) {
        const size_t n = Length(code);
        if (output.size() < fill + n)
            output.resize(fill + n + 4096);
        // The chain yields the string's last byte first, so it is written backwards from the end
        // of its n bytes.
        uint8_t* at = output.data() + fill + n;
        while (code >= 256) {
            *--at = suffix[static_cast<size_t>(code)];
            code = prefix[static_cast<size_t>(code)];
        }
        *--at = static_cast<uint8_t>(code);
        fill += n;
    }

    void AddEntry(int from, uint8_t next) {
        if (count >= kTableSize)
            return; // full: only a clear code can make room, the codes go on unchanged
        const size_t i = static_cast<size_t>(count);
        prefix[i] = static_cast<int16_t>(from);
        suffix[i] = next;
        first[i] = First(from);
        length[i] = static_cast<uint16_t>(Length(from) + 1);
        ++count;
        // The width grows one code early, as every TIFF writer does.
        if (count >= 2047)
            width = 12;
        else if (count >= 1023)
            width = 11;
        else if (count >= 511)
            width = 10;
    }

    // Decodes codes until a row is complete or the strip ends; false on a corrupt code.
    bool Decode(size_t rowLength) {
        while (fill < rowLength && !ended) {
            int code = ReadCode();
            if (code == kClear) {
                ClearTable();
                do
                    code = ReadCode();
                while (code == kClear);
                if (code < 0 || code == kEndOfInformation) {
                    ended = true;
                    break;
                }
                // The first code after a clear has no entries to refer to, so it must be a
                // literal; it adds no entry either.
                if (code >= 256)
                    return false;
                Output(code);
                previous = code;
                continue;
            }
            if (code < 0 || code == kEndOfInformation) {
                ended = true;
                break;
            }
            if (previous < 0) {
                // A strip that does not begin with a clear code starts from the empty table.
                if (code >= 256)
                    return false;
                Output(code);
                previous = code;
            } else if (code < count) {
                Output(code);
                AddEntry(previous, First(code));
                previous = code;
            } else if (code == count && count < kTableSize) {
                // The code names the entry about to be made, so the entry must exist before it is
                // output. For three bytes of 97 sent as 97, 258, entry 258 becomes 97, 97 here.
                AddEntry(previous, First(previous));
                Output(code);
                previous = code;
            } else {
                return false;
            }
        }
        return true;
    }
};

} // namespace

// The strip is not copied and must stay in memory: data and dataLength are taken only when the
// state is created. The returned row lies in the state's buffer and holds until the next call.
// Null means no more rows, a row length below 1, or a corrupt code, after which every call gives
// null until the state is released.
uint8_t* TiffLzwDecode(const uint8_t* data, int64_t dataLength, int32_t rowLength, void*& state) {
    auto* own = static_cast<TTiffLzwDecodeState*>(state);
    if (data == nullptr) {
        delete own;
        state = nullptr;
        return nullptr;
    }
    if (own == nullptr) {
        own = new TTiffLzwDecodeState;
        own->data = data;
        own->totalBits = dataLength > 0 ? static_cast<uint64_t>(dataLength) * 8 : 0;
        state = own;
    }
    TTiffLzwDecodeState& s = *own;
    if (s.error || rowLength <= 0)
        return nullptr;
    const size_t row = static_cast<size_t>(rowLength);
    // The last row is dropped only now, since the caller could still be using it until this call.
    if (s.delivered > 0) {
        std::memmove(s.output.data(), s.output.data() + s.delivered, s.fill - s.delivered);
        s.fill -= s.delivered;
        s.delivered = 0;
    }
    if (!s.Decode(row)) {
        s.error = true;
        return nullptr;
    }
    if (s.fill == 0)
        return nullptr;
    // A short last row is padded with zeros and counted as full, so the next call drops it whole
    // and finds nothing left.
    if (s.fill < row) {
        if (s.output.size() < row)
            s.output.resize(row);
        std::memset(s.output.data() + s.fill, 0, row - s.fill);
        s.fill = row;
    }
    s.delivered = row;
    return s.output.data();
}

namespace {

struct TTiffLzwEncodeState {
    int width = 9;
    int maxCode = 511;
    int next = kFirstFree;
    bool clearFlag = false;
    int prefix = -1;
    uint64_t accumulator = 0;
    int bitCount = 0;
    std::array<uint8_t, 254> buffer{};
    size_t bufferLength = 0;
    TLzwHashTable table;

    void PutByte(TStream& out, uint8_t b) {
        buffer[bufferLength++] = b;
        if (bufferLength == buffer.size())
            Flush(out);
    }

    void Flush(TStream& out) {
        out.WriteBuffer(buffer.data(), static_cast<int64_t>(bufferLength));
        bufferLength = 0;
    }

    // Packs codes high bit first; fewer than 8 bits stay in the accumulator between calls.
    void WriteCode(TStream& out, int code) {
        accumulator = (accumulator << width) | static_cast<uint64_t>(code);
        bitCount += width;
        while (bitCount >= 8) {
            bitCount -= 8;
            PutByte(out, static_cast<uint8_t>(accumulator >> bitCount));
        }
        accumulator &= (uint64_t{1} << bitCount) - 1;
        // A clear code still goes out at the old width, and only then does the width fall to 9.
        // Otherwise next, not yet raised for the entry that follows this code, equals the
        // decoder's count after reading it, so both widen at 511, 1023 and 2047.
        if (clearFlag) {
            width = 9;
            maxCode = 511;
            clearFlag = false;
        } else if (next >= maxCode && width < 12) {
            ++width;
            maxCode = (1 << width) - 1;
        }
    }
};

} // namespace

void TiffLzwEncode(const uint8_t* data, int32_t count, TMemoryStream& output, void*& state) {
    auto* own = static_cast<TTiffLzwEncodeState*>(state);
    if (own == nullptr) {
        if (data == nullptr)
            return;
        own = new TTiffLzwEncodeState;
        state = own;
        own->WriteCode(output, kClear);
    }
    TTiffLzwEncodeState& s = *own;
    if (data == nullptr) {
        if (s.prefix >= 0)
            s.WriteCode(output, s.prefix);
        s.WriteCode(output, kEndOfInformation);
        // The leftover bits move to the top of a last byte, zeros below: 101 becomes 10100000.
        if (s.bitCount > 0)
            s.PutByte(output, static_cast<uint8_t>(s.accumulator << (8 - s.bitCount)));
        s.Flush(output);
        delete own;
        state = nullptr;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int p = data[i];
        if (s.prefix < 0) {
            s.prefix = p;
            continue;
        }
        int code = 0;
        if (s.table.Find(s.prefix, p, code)) {
            s.prefix = code;
            continue;
        }
        s.WriteCode(output, s.prefix);
        s.prefix = p;
        // Codes stop at 4093, so that readers that change width early never meet a 13-bit code.
        if (s.next <= 4093) {
            // Store gets only the new code; its pair is the one the failed Find was asked for, so
            // no other lookup may come between.
            s.table.Store(s.next++);
        } else {
            // The pending byte p stays in prefix across the clear, so the next code written is the
            // literal the decoder requires there.
            s.table.Clear();
            s.next = kFirstFree;
            s.clearFlag = true;
            s.WriteCode(output, kClear);
        }
    }
}

} // namespace orbipix
