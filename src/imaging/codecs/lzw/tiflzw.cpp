#include "imaging/codecs/lzw/tiflzw.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/classes.h"
#include "imaging/codecs/lzw/lzwhash.h"

namespace orbipix {

namespace {

constexpr int kClear = 256;
constexpr int kEndOfInformation = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4096; // 12-bit codes can name no more entries

// Every entry of the string table is a run of bytes already decoded: the decoded bytes of a
// strip stay in one buffer (from the last clear code on), and an entry is its offset and length
// there, so that a code is written with one copy.
struct TTiffLzwDecodeState {
    const uint8_t* data = nullptr;
    size_t dataLength = 0;
    size_t bytePos = 0;
    uint64_t bitBuffer = 0;
    int bitCount = 0;
    int width = 9;
    int count = kFirstFree;
    int previous = -1;
    size_t previousAt = 0; // where the previous code's bytes begin in output
    bool error = false;
    bool ended = false;
    std::vector<uint8_t> output;
    size_t fill = 0;   // decoded bytes in output
    size_t start = 0;  // the first byte not yet handed out
    size_t handed = 0; // the length of the row handed out last, from start
    std::array<uint32_t, kTableSize> offset{};
    std::array<uint16_t, kTableSize> length = [] {
        std::array<uint16_t, kTableSize> l{};
        l.fill(1); // the single bytes; the others are set as they are made
        return l;
    }();

    void ClearTable() {
        count = kFirstFree;
        width = 9;
        // No entry refers to the bytes before this point any more: drop those handed out.
        if (start > 0) {
            std::memmove(output.data(), output.data() + start, fill - start);
            fill -= start;
            start = 0;
        }
    }

    // Decodes codes until a row is complete or the strip ends; false on a corrupt code. The
    // state lives in locals while it runs: the byte stores into output could otherwise alias it.
    bool Decode(size_t rowLength) {
        const uint8_t* in = data;
        size_t pos = bytePos;
        uint64_t bits = bitBuffer;
        int have = bitCount;
        int w = width;
        int n = count;
        int prev = previous;
        size_t prevAt = previousAt;
        size_t end = fill;
        bool ok = true;
        const auto readCode = [&]() -> int {
            if (have < w) {
                if (pos + 8 <= dataLength) {
                    // Whole bytes up to 56 bits in one load, most significant first.
                    uint64_t word;
                    std::memcpy(&word, in + pos, 8);
                    word = __builtin_bswap64(word);
                    const int take = (63 - have) >> 3;
                    bits = (bits << (take * 8)) | (word >> (64 - take * 8));
                    have += take * 8;
                    pos += size_t(take);
                } else {
                    while (have <= 56 && pos < dataLength) {
                        bits = bits << 8 | in[pos++];
                        have += 8;
                    }
                    if (have < w)
                        return -1;
                }
            }
            have -= w;
            return static_cast<int>((bits >> have) & ((1u << w) - 1));
        };
        const auto addEntry = [&]() {
            if (n >= kTableSize)
                return; // full: only a clear code can make room, the codes go on unchanged
            offset[static_cast<size_t>(n)] = static_cast<uint32_t>(prevAt);
            length[static_cast<size_t>(n)] =
                static_cast<uint16_t>(length[static_cast<size_t>(prev)] + 1);
            ++n;
            // The width grows one code early, as every TIFF writer does: at 511, 1023 and 2047.
            if (n == (1 << w) - 1 && w < 12)
                ++w;
        };
        // Appends the bytes of a code in the table; 16 bytes of slack let short copies run in
        // whole words.
        // A row's bytes and one code beyond it fit without a check per code.
        if (output.size() < start + rowLength + kTableSize + 16)
            output.resize(std::max(output.size() * 2, start + rowLength + kTableSize + 16));
        uint8_t* const out = output.data();
        const auto put = [&](int code) {
            if (code < 256) {
                out[end++] = static_cast<uint8_t>(code);
                return;
            }
            const size_t from = offset[static_cast<size_t>(code)];
            const size_t len = length[static_cast<size_t>(code)];
            if (from + len > end) {
                // The entry made from the previous code and its own first byte: its last byte
                // is the first one written here.
                std::memcpy(out + end, out + from, len - 1);
                out[end + len - 1] = out[from];
            } else if (len <= 16) {
                uint64_t chunk[2];
                std::memcpy(chunk, out + from, 16);
                std::memcpy(out + end, chunk, 16);
            } else {
                std::memcpy(out + end, out + from, len);
            }
            end += len;
        };
        while (end - start < rowLength && !ended) {
            int code = readCode();
            if (code == kClear) {
                fill = end;
                count = n;
                ClearTable();
                end = fill;
                n = count;
                w = width;
                do
                    code = readCode();
                while (code == kClear);
                if (code < 0 || code == kEndOfInformation) {
                    ended = true;
                    break;
                }
                if (code >= 256) {
                    ok = false;
                    break;
                }
                prevAt = end;
                put(code);
                prev = code;
                continue;
            }
            if (code < 0 || code == kEndOfInformation) {
                ended = true;
                break;
            }
            if (prev < 0) {
                // A strip that does not begin with a clear code starts from the empty table.
                if (code >= 256) {
                    ok = false;
                    break;
                }
                prevAt = end;
                put(code);
                prev = code;
            } else if (code < n) {
                const size_t at = end;
                put(code);
                addEntry();
                prevAt = at;
                prev = code;
            } else if (code == n && n < kTableSize) {
                addEntry();
                prevAt = end;
                put(code);
                prev = code;
            } else {
                ok = false;
                break;
            }
            if (end > UINT32_MAX - kTableSize) {
                ok = false; // offsets must stay within 32 bits
                break;
            }
        }
        bytePos = pos;
        bitBuffer = bits;
        bitCount = have;
        width = w;
        count = n;
        previous = prev;
        previousAt = prevAt;
        fill = end;
        return ok;
    }
};

} // namespace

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
        own->dataLength = dataLength > 0 ? static_cast<size_t>(dataLength) : 0;
        state = own;
    }
    TTiffLzwDecodeState& s = *own;
    if (s.error || rowLength <= 0)
        return nullptr;
    const size_t row = static_cast<size_t>(rowLength);
    s.start += s.handed;
    s.handed = 0;
    if (!s.Decode(row)) {
        s.error = true;
        return nullptr;
    }
    if (s.fill == s.start)
        return nullptr;
    if (s.fill - s.start < row) {
        if (s.output.size() < s.start + row)
            s.output.resize(s.start + row);
        std::memset(s.output.data() + s.fill, 0, s.start + row - s.fill);
        s.fill = s.start + row;
    }
    s.handed = row;
    return s.output.data() + s.start;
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

    void WriteCode(TStream& out, int code) {
        accumulator = (accumulator << width) | static_cast<uint64_t>(code);
        bitCount += width;
        while (bitCount >= 8) {
            bitCount -= 8;
            PutByte(out, static_cast<uint8_t>(accumulator >> bitCount));
        }
        accumulator &= (uint64_t{1} << bitCount) - 1;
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
            s.table.Store(s.next++);
        } else {
            s.table.Clear();
            s.next = kFirstFree;
            s.clearFlag = true;
            s.WriteCode(output, kClear);
        }
    }
}

} // namespace orbipix
