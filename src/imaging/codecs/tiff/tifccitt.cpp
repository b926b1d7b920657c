/*
 * Converts bi-level rows to and from the CCITT fax codings: one-dimensional runs, and
 * two-dimensional codes relative to the row above. The decoder moves one bit position through the
 * data, gathers a row's colour changes in current_, paints them, and then keeps them as
 * reference_, so rows have to be decoded in order. The encoders hold no state of their own: the
 * caller passes the unfinished byte and, for the two-dimensional forms, the previous row from call
 * to call. Polarity differs between the two sides: decoded rows have 1 for white, while the
 * encoders read 1 as black. Both sides build their lookup tables from the same code lists, so a
 * change there affects reading and writing alike.
 */
#include "imaging/codecs/tiff/tifccitt.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "imaging/container/iestreams.h"

namespace orbipix {

namespace {

// The code is kept as text because its leading zeros count: "0011" and "11" are different codes
// with the same numeric value.
struct TCode {
    int32_t run;
    const char* bits;
};

// ITU-T T.4 terminating codes (runs 0 to 63) and make-up codes, per colour.
const TCode kWhite[] = {
    {0, "00110101"},     {1, "000111"},       {2, "0111"},         {3, "1000"},
    {4, "1011"},         {5, "1100"},         {6, "1110"},         {7, "1111"},
    {8, "10011"},        {9, "10100"},        {10, "00111"},       {11, "01000"},
    {12, "001000"},      {13, "000011"},      {14, "110100"},      {15, "110101"},
    {16, "101010"},      {17, "101011"},      {18, "0100111"},     {19, "0001100"},
    {20, "0001000"},     {21, "0010111"},     {22, "0000011"},     {23, "0000100"},
    {24, "0101000"},     {25, "0101011"},     {26, "0010011"},     {27, "0100100"},
    {28, "0011000"},     {29, "00000010"},    {30, "00000011"},    {31, "00011010"},
    {32, "00011011"},    {33, "00010010"},    {34, "00010011"},    {35, "00010100"},
    {36, "00010101"},    {37, "00010110"},    {38, "00010111"},    {39, "00101000"},
    {40, "00101001"},    {41, "00101010"},    {42, "00101011"},    {43, "00101100"},
    {44, "00101101"},    {45, "00000100"},    {46, "00000101"},    {47, "00001010"},
    {48, "00001011"},    {49, "01010010"},    {50, "01010011"},    {51, "01010100"},
    {52, "01010101"},    {53, "00100100"},    {54, "00100101"},    {55, "01011000"},
    {56, "01011001"},    {57, "01011010"},    {58, "01011011"},    {59, "01001010"},
    {60, "01001011"},    {61, "00110010"},    {62, "00110011"},    {63, "00110100"},
    {64, "11011"},       {128, "10010"},      {192, "010111"},     {256, "0110111"},
    {320, "00110110"},   {384, "00110111"},   {448, "01100100"},   {512, "01100101"},
    {576, "01101000"},   {640, "01100111"},   {704, "011001100"},  {768, "011001101"},
    {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
    {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"},
    {1600, "010011010"}, {1664, "011000"},    {1728, "010011011"},
};

const TCode kBlack[] = {
    {0, "0000110111"},
    {1, "010"},
    {2, "11"},
    {3, "10"},
    {4, "011"},
    {5, "0011"},
    {6, "0010"},
    {7, "00011"},
    {8, "000101"},
    {9, "000100"},
    {10, "0000100"},
    {11, "0000101"},
    {12, "0000111"},
    {13, "00000100"},
    {14, "00000111"},
    {15, "000011000"},
    {16, "0000010111"},
    {17, "0000011000"},
    {18, "0000001000"},
    {19, "00001100111"},
    {20, "00001101000"},
    {21, "00001101100"},
    {22, "00000110111"},
    {23, "00000101000"},
    {24, "00000010111"},
    {25, "00000011000"},
    {26, "000011001010"},
    {27, "000011001011"},
    {28, "000011001100"},
    {29, "000011001101"},
    {30, "000001101000"},
    {31, "000001101001"},
    {32, "000001101010"},
    {33, "000001101011"},
    {34, "000011010010"},
    {35, "000011010011"},
    {36, "000011010100"},
    {37, "000011010101"},
    {38, "000011010110"},
    {39, "000011010111"},
    {40, "000001101100"},
    {41, "000001101101"},
    {42, "000011011010"},
    {43, "000011011011"},
    {44, "000001010100"},
    {45, "000001010101"},
    {46, "000001010110"},
    {47, "000001010111"},
    {48, "000001100100"},
    {49, "000001100101"},
    {50, "000001010010"},
    {51, "000001010011"},
    {52, "000000100100"},
    {53, "000000110111"},
    {54, "000000111000"},
    {55, "000000100111"},
    {56, "000000101000"},
    {57, "000001011000"},
    {58, "000001011001"},
    {59, "000000101011"},
    {60, "000000101100"},
    {61, "000001011010"},
    {62, "000001100110"},
    {63, "000001100111"},
    {64, "0000001111"},
    {128, "000011001000"},
    {192, "000011001001"},
    {256, "000001011011"},
    {320, "000000110011"},
    {384, "000000110100"},
    {448, "000000110101"},
    {512, "0000001101100"},
    {576, "0000001101101"},
    {640, "0000001001010"},
    {704, "0000001001011"},
    {768, "0000001001100"},
    {832, "0000001001101"},
    {896, "0000001110010"},
    {960, "0000001110011"},
    {1024, "0000001110100"},
    {1088, "0000001110101"},
    {1152, "0000001110110"},
    {1216, "0000001110111"},
    {1280, "0000001010010"},
    {1344, "0000001010011"},
    {1408, "0000001010100"},
    {1472, "0000001010101"},
    {1536, "0000001011010"},
    {1600, "0000001011011"},
    {1664, "0000001100100"},
    {1728, "0000001100101"},
};

// The extended make-up codes, the same for both colours.
const TCode kExtended[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// Length of the longest run code, such as black 512 "0000001101100". A longer code would make the
// shift in Add negative.
constexpr int kLookupBits = 13;

// A lookup entry: run, and code length in bits (0: no code starts with these bits).
struct TEntry {
    int16_t run = 0;
    uint8_t length = 0;
};

// Decoding tables indexed by the next 13 bits of data, so one access gives both the run and the
// number of bits to consume.
struct TTables {
    std::array<TEntry, 1 << kLookupBits> white{}, black{};
    uint8_t reverse[256]{};

    // Stores the code under each 13-bit index that starts with it. White 2 is "0111": value 7,
    // length 4, shift 9, so entries 3584 to 4095 all say run 2, length 4. This works because no
    // code is the beginning of another code of the same colour.
    static void Add(std::array<TEntry, 1 << kLookupBits>& table, const TCode& code) {
        const int n = int(std::strlen(code.bits));
        int value = 0;
        for (int i = 0; i < n; ++i)
            value = value << 1 | (code.bits[i] == '1');
        const int shift = kLookupBits - n;
        for (int fill = 0; fill < (1 << shift); ++fill)
            table[size_t(value << shift | fill)] = {int16_t(code.run), uint8_t(n)};
    }

    TTables() {
        for (const TCode& c : kWhite)
            Add(white, c);
        for (const TCode& c : kBlack)
            Add(black, c);
        for (const TCode& c : kExtended) {
            Add(white, c);
            Add(black, c);
        }
        // Mirrors the bits of each byte value, so 0x01 becomes 0x80 and 0x06 becomes 0x60. It
        // serves fill order 2 in both directions.
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= 0x80 >> b;
            reverse[i] = uint8_t(r);
        }
    }
};

// Built on the first call and shared from then on; the language makes the initialisation of a
// local static thread-safe.
const TTables& Tables() {
    static const TTables tables;
    return tables;
}

// Clears the bits of pixels [from, to) of a row (black runs).
void ClearBits(uint8_t* row, int32_t from, int32_t to) {
    // An empty run must leave here: with to at 0, the to - 1 below would be negative.
    if (from >= to)
        return;
    int32_t first = from >> 3, last = (to - 1) >> 3;
    // For pixels 3 to 5 (from 3, to 6) headMask is 0xE0 and tailMask 0x03, so the byte keeps 0xE3
    // and loses the three bits between. When from is on a byte boundary the shift by 8 leaves 0:
    // nothing is kept before it.
    const uint8_t headMask = uint8_t(0xFF << (8 - (from & 7)));     // bits kept before from
    const uint8_t tailMask = uint8_t(0xFF >> (((to - 1) & 7) + 1)); // bits kept after to
    // With both ends in one byte the masks have to be joined; applying them one after the other
    // would clear the whole byte.
    if (first == last) {
        row[first] &= uint8_t(headMask | tailMask);
        return;
    }
    row[first] &= headMask;
    if (last > first + 1)
        std::memset(row + first + 1, 0, size_t(last - first - 1));
    row[last] &= tailMask;
}

// Both markers are negative so that they can't be mistaken for a run length; callers of ReadRun
// test for a result below 0.
constexpr int32_t kEol = -3;
constexpr int32_t kIgnored = -1;

} // namespace

// The data is copied only for fill order 2, with each byte mirrored; otherwise the caller's buffer
// has to outlive the decoder. Negative sizes and widths become 0. bits_ is computed from size_, so
// size_ must stay declared before it in the class.
TCCITTDecoder::TCCITTDecoder(const uint8_t* data, int64_t size, int fillOrder, int32_t width)
    : data_(data), size_(size > 0 ? size : 0), bits_(size_ * 8), width_(width > 0 ? width : 0) {
    if (fillOrder == 2 && size_ > 0) {
        const TTables& t = Tables();
        reversed_.resize(size_t(size_));
        for (int64_t i = 0; i < size_; ++i)
            reversed_[size_t(i)] = t.reverse[data[i]];
        data_ = reversed_.data();
    }
    // The row above the first one is all white: it has no change before the width. The three
    // entries are the same end markers that Paint appends.
    reference_.assign({width_, width_, width_});
    current_.reserve(64);
}

// Returns the next 32 bits, first bit on top, without moving bit_. Eight bytes are loaded because
// 32 bits that start inside a byte can span five. Bytes past the end read as 0, so callers must
// compare bit_ with bits_ to tell the end from real zeros.
uint32_t TCCITTDecoder::Peek32() const {
    const int64_t byte = bit_ >> 3;
    uint64_t w = 0;
    if (byte + 8 <= size_) {
        uint64_t raw;
        std::memcpy(&raw, data_ + byte, 8);
        // The swap puts the first byte on top, which assumes a little-endian machine.
        w = __builtin_bswap64(raw);
    } else {
        for (int i = 0; i < 8; ++i)
            w = w << 8 | (byte + i < size_ && byte + i >= 0 ? data_[byte + i] : 0);
    }
    return uint32_t((w << (bit_ & 7)) >> 32);
}

// Looks at the next code without consuming it; the caller adds length to bit_. Length 0 means that
// no code was recognised or that the data has ended, and the caller tells these apart by testing
// bit_ against bits_.
void TCCITTDecoder::NextRunCode(bool black, int32_t& run, int& length) const {
    if (bit_ >= bits_) { // past the data: an EOL ends the row
        run = kEol;
        length = 0;
        return;
    }
    const uint32_t w = Peek32();
    const int zeros = w == 0 ? 32 : __builtin_clz(w);
    // No run code starts with more than seven zeros, so eight or more can't be a run. Eleven or
    // more followed by a 1 are an EOL, with any fill before it included: "000000000001" gives
    // zeros 11 and length 12.
    if (zeros >= 8) {
        // The caller then skips one bit at a time until the closing 1 comes within the 32 bits, so
        // even long fill ends up as an EOL.
        if (zeros >= 32) { // nothing within 32 bits
            run = 0;
            length = 0;
        } else {
            run = zeros >= 11 ? kEol : kIgnored;
            length = zeros + 1;
        }
        return;
    }
    const TEntry& e = (black ? Tables().black : Tables().white)[w >> (32 - kLookupBits)];
    run = e.run;
    length = e.length;
}

// Adds make-up codes until a terminating code below 64 closes the run: white "010111" (192) and
// "10011" (8) give 200. On an EOL or an ignored code the partial sum is dropped and the negative
// marker returned, with that code already consumed.
int32_t TCCITTDecoder::ReadRun(bool black) {
    int32_t total = 0;
    for (;;) {
        int32_t run = 0;
        int length = 0;
        NextRunCode(black, run, length);
        if (length == 0) {
            if (bit_ >= bits_)
                return kEol;
            ++bit_; // an unknown code is skipped bit by bit
            continue;
        }
        bit_ += length;
        if (run < 0)
            return run;
        total += run;
        if (run < 64)
            return total;
        // Also keeps the sum far from int32_t overflow, since one code adds at most 2560.
        if (total > (1 << 24)) // corrupt data: no row is that wide
            return total;
    }
}

// Appends the end of each run to current_, so with width 8 the runs white 3 and black 5 give 3 and
// 8. The caller clears current_ first.
void TCCITTDecoder::Decode1DChanges(int32_t start, bool black) {
    int32_t d = start;
    bool first = true;
    bool makeup = false;
    // A make-up code may already reach the width, yet its terminating code still follows. A white
    // row of 1728 is the code for 1728 and then the one for 0; stopping early would leave the
    // latter to be read as part of the next row.
    while (d < width_ || makeup) {
        int32_t run = 0;
        int length = 0;
        NextRunCode(black, run, length);
        if (length == 0) {
            if (bit_ >= bits_)
                break;
            ++bit_;
            continue;
        }
        // Before the first run an EOL belongs to this row and is consumed. After a run it is left
        // in place for the next row. At the end of the data its length is 0, and the test above
        // ends the loop instead.
        if (run == kEol) {
            if (!first)
                break;      // it opens the next row
            bit_ += length; // the EOL that opens this row
            continue;
        }
        bit_ += length;
        if (run == kIgnored)
            continue;
        first = false;
        // The sum is made in 64 bits and cut to the width, so an overlong run ends the row.
        d = std::min<int64_t>(int64_t(d) + run, width_);
        makeup = run >= 64;
        // Only a terminating code ends the run and switches colour; after a make-up code the same
        // colour goes on.
        if (!makeup) {
            current_.push_back(d);
            black = !black;
        }
    }
    // A row that ends black stays black to its end; the changes never pass the width.
    for (int32_t& c : current_)
        c = std::min(c, width_);
}

// Entries at even indices start black and those at odd indices end it: with width 16, the changes
// 3, 8, 12 blacken pixels 3 to 7 and 12 to 15. The row needs (width_ + 7) / 8 bytes, and padding
// bits stay 1.
void TCCITTDecoder::Paint(uint8_t* row) {
    std::memset(row, 0xFF, size_t((width_ + 7) / 8));
    for (size_t i = 0; i < current_.size(); i += 2) {
        const int32_t from = current_[i];
        const int32_t to = i + 1 < current_.size() ? current_[i + 1] : width_;
        ClearBits(row, std::min(from, width_), std::min(to, width_));
    }
    // Even a damaged or short row becomes the reference of the next. The appended widths let
    // Decode2DRow read b1 and b2 past the last real change.
    reference_ = current_;
    reference_.insert(reference_.end(), {width_, width_, width_});
}

// Starts at the current bit and leaves bit_ right after the row, without any byte alignment.
void TCCITTDecoder::Decode1DRow(uint8_t* row) {
    current_.clear();
    Decode1DChanges(0, false);
    Paint(row);
}

// Each row occupies whole bytes: bit position 13 is rounded up to 16, while 16 stays. The rounding
// after the row skips its padding bits.
void TCCITTDecoder::DecodeMHRow(uint8_t* row) {
    bit_ = (bit_ + 7) & ~int64_t(7);
    Decode1DRow(row);
    bit_ = (bit_ + 7) & ~int64_t(7);
}

// Rebuilds a row from codes that place its changes relative to those in reference_. fillAllowed
// decides how twelve zeros or an unknown code are treated: as fill up to an EOL, or as 12 bits to
// skip.
void TCCITTDecoder::Decode2DRow(uint8_t* row, bool fillAllowed) {
    current_.clear();
    // Stands for a white pixel before the row, so that a change at pixel 0 still counts as right
    // of a0.
    int32_t a0 = -1;
    bool black = false;
    bool firstCode = true;
    size_t j = 0; // index into reference_ near b1
    const std::vector<int32_t>& ref = reference_;
    // Keeps the changes within the row and in ascending order, whatever the data says; Paint and
    // the search for b1 in the next row depend on that order.
    const auto changeTo = [this](int32_t at) {
        at = std::clamp(at, 0, width_);
        if (!current_.empty() && at < current_.back())
            at = current_.back();
        current_.push_back(at);
    };
    bool endedByData = false;
    while (a0 < width_) {
        if (bit_ >= bits_) {
            endedByData = true;
            break;
        }
        const uint32_t w = Peek32();
        // Kept so that an EOL that turns out to open the next row can be put back.
        const int64_t codeStart = bit_;
        int mode; // 0 fill/none, 1 pass, 2 horizontal, 3..9 vertical -3..+3, 10/11 ext, 12 EOL
        int length;
        // Prefixes are compared at the top of w. For the vertical modes, mode - 6 is the distance
        // of a1 from b1: "1" is mode 6 (same place), "011" mode 7 (one to the right), "010" mode 5
        // (one to the left).
        if ((w >> 20) == 0) {
            mode = 0;
            length = 12;
        } else if (w >> 31) {
            mode = 6;
            length = 1;
        } else if ((w >> 29) == 3) {
            mode = 7;
            length = 3;
        } else if ((w >> 29) == 2) {
            mode = 5;
            length = 3;
        } else if ((w >> 29) == 1) {
            mode = 2;
            length = 3;
        } else if ((w >> 28) == 1) {
            mode = 1;
            length = 4;
        } else if ((w >> 26) == 3) {
            mode = 8;
            length = 6;
        } else if ((w >> 26) == 2) {
            mode = 4;
            length = 6;
        } else if ((w >> 25) == 3) {
            mode = 9;
            length = 7;
        } else if ((w >> 25) == 2) {
            mode = 3;
            length = 7;
        } else if ((w >> 22) == 0xF) {
            mode = 10;
            length = 10;
        } else if ((w >> 20) == 0xF) {
            mode = 11;
            length = 12;
        } else if ((w >> 20) == 1) {
            mode = 12;
            length = 12;
        } else {
            mode = 0;
            length = 12;
        }
        bit_ += length;
        // Skips the remaining zeros and takes the 1 that ends them, which makes the whole stretch
        // an EOL. The test for z being 0 is needed because __builtin_clz is undefined for 0.
        if (mode == 0 && fillAllowed) {
            while (bit_ < bits_ && (Peek32() >> 31) == 0) {
                const uint32_t z = Peek32();
                bit_ += z == 0 ? 32 : __builtin_clz(z);
            }
            if (bit_ < bits_)
                ++bit_;
            mode = 12;
        }
        if (mode == 12) {
            // The bit after an opening EOL selects the coding of the row: 1 for one-dimensional
            // runs, 0 for the two-dimensional codes handled by this loop. No change has been
            // recorded yet, so current_ is still empty for Decode1DChanges.
            if (firstCode) {
                if (bit_ >= bits_)
                    break;
                const bool oneD = (Peek32() >> 31) != 0;
                ++bit_;
                if (oneD) {
                    Decode1DChanges(0, false);
                    Paint(row);
                    return;
                }
                continue;
            }
            // The EOL begins the next row.
            bit_ = codeStart;
            break;
        }
        // The 12 bits are already consumed; decoding goes on behind them with a0 and the colour
        // unchanged.
        if (mode == 0)
            continue;
        firstCode = false;

        // b1: the first changing element right of a0 whose colour is opposite to a0's.
        while (j > 0 && ref[j - 1] > a0)
            --j;
        // The index is kept between codes, as a0 usually moves on only a little; the loop before
        // steps back when a vertical code has put a0 left of earlier reference changes.
        while (ref[j] <= a0 && ref[j] < width_)
            ++j;
        // Changes to black have even indices and changes to white odd ones. With reference 3, 8
        // and a0 at -1 in white, b1 is 3; once a0 is 3 in black, b1 is 8.
        if ((j & 1) != size_t(black))
            ++j;
        // Leaves room for ref[j + 1]. The last entries all equal the width, so b1 and b2 both
        // become the width here.
        if (j >= ref.size() - 1)
            j = ref.size() - 2;
        const int32_t b1 = ref[j];
        const int32_t b2 = ref[j + 1];
        const int32_t start = std::max(a0, 0);

        // No change is recorded and the colour stays, so the current run simply continues below
        // b2.
        if (mode == 1) { // pass
            a0 = std::max(b2, start);
            continue;
        }
        // Two runs follow, the first in the current colour, so the colour is the same again
        // afterwards. At the row start, runs 3 and 5 give changes 3 and 8 and a0 8. A negative run
        // records nothing and leaves a0 where it was.
        if (mode == 2) { // horizontal
            const int32_t r1 = ReadRun(black);
            if (r1 < 0)
                continue;
            const int32_t r2 = ReadRun(!black);
            if (r2 < 0)
                continue;
            const int32_t a1 = int32_t(std::min<int64_t>(int64_t(start) + r1, width_));
            const int32_t a2 = int32_t(std::min<int64_t>(int64_t(a1) + r2, width_));
            changeTo(a1);
            changeTo(a2);
            a0 = a2;
            continue;
        }
        // With b1 at 8, mode 5 puts the change at 7. The lower limit start prevents the change
        // from falling left of a0.
        if (mode >= 3 && mode <= 9) { // vertical
            const int32_t a1 = std::clamp(b1 + (mode - 6), start, width_);
            changeTo(a1);
            a0 = a1;
            black = !black;
            continue;
        }
        // Uncompressed mode: image patterns advance over pixels left white.
        int32_t at = start;
        if (black) {
            changeTo(at);
            black = false;
        }
        for (;;) {
            if (bit_ >= bits_ || at >= width_)
                break;
            const uint32_t z = Peek32();
            const int h = z == 0 ? 32 : __builtin_clz(z);
            bit_ += h + 1;
            if (h <= 5) {
                at += h;
            } else if (h == 6) {
                at += 5;
            } else {
                at += h - 7;
                const bool nextBlack = bit_ < bits_ && (Peek32() >> 31) != 0;
                ++bit_;
                if (nextBlack) {
                    changeTo(at);
                    black = true;
                }
                break;
            }
        }
        a0 = std::min(at, width_);
    }
    // Without this closing change Paint would extend the open black run to the width.
    if (endedByData && black && a0 < width_) {
        // The row is cut short by the end of the strip: the rest stays white.
        changeTo(std::max(a0, 0));
    }
    Paint(row);
}

// ---- encoders ----------------------------------------------------------------------------

namespace {

// The code sits in the low bits; length restores the leading zeros, so "0011" is bits 3 and length
// 4.
struct TBitCode {
    uint32_t bits = 0;
    int length = 0;
};

TBitCode CodeOf(const char* text) {
    TBitCode c;
    for (const char* p = text; *p; ++p) {
        c.bits = c.bits << 1 | uint32_t(*p == '1');
        ++c.length;
    }
    return c;
}

// Codes by run: terminating 0..63, make-up 64..2560 by run / 64.
struct TEncodeTables {
    // The first index is the colour, 0 for white and 1 for black, which lets a bool select the
    // row.
    TBitCode terminating[2][64];
    // 41 entries because the longest make-up run, 2560, has index 40. Index 0 is never filled, so
    // PutRun must not ask for it.
    TBitCode makeup[2][41];

    TEncodeTables() {
        for (int colour = 0; colour < 2; ++colour) {
            for (const TCode& c :
                 colour ? std::span<const TCode>(kBlack) : std::span<const TCode>(kWhite)) {
                if (c.run < 64)
                    terminating[colour][c.run] = CodeOf(c.bits);
                else
                    makeup[colour][c.run / 64] = CodeOf(c.bits);
            }
            for (const TCode& c : kExtended)
                makeup[colour][c.run / 64] = CodeOf(c.bits);
        }
    }
};

const TEncodeTables& EncodeTables() {
    static const TEncodeTables tables;
    return tables;
}

// Writes codes most significant bit first into whole bytes, keeping the unfinished byte.
class TBitWriter {
public:
    // Continues the byte that an earlier row left unfinished: carry is the number of bits already
    // used, 0 to 7, counted from the top of carryByte.
    TBitWriter(int carry, uint8_t carryByte) : bits_(carry), partial_(carryByte) {}

    // A code may cross a byte boundary: with 6 bits used, "011" puts 0 and 1 in the last two
    // places, stores the byte, and starts the next one as 0x80 with 1 bit used.
    void Put(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) {
            partial_ = uint8_t(partial_ | (((code >> i) & 1) << (7 - bits_)));
            if (++bits_ == 8) {
                bytes_.push_back(partial_);
                partial_ = 0;
                bits_ = 0;
            }
        }
    }
    void Put(const TBitCode& c) { Put(c.bits, c.length); }
    // The unused low bits are already 0, so storing the byte is enough. On a byte boundary nothing
    // is added.
    void PadToByte() {
        if (bits_ > 0) {
            bytes_.push_back(partial_);
            partial_ = 0;
            bits_ = 0;
        }
    }
    // Writes the whole bytes in one stream write and hands back the unfinished one.
    void Flush(TStream& stream, int fillOrder, bool& failed, int& carry, uint8_t& carryByte) {
        // Only finished bytes are mirrored. The carried byte stays in normal order, since later
        // bits are still added from the top, and is mirrored once complete.
        if (fillOrder == 2)
            for (uint8_t& b : bytes_)
                b = Tables().reverse[b];
        if (!bytes_.empty())
            IEStreamWriteChecked(stream, failed, bytes_.data(), int64_t(bytes_.size()));
        bytes_.clear();
        carry = bits_;
        carryByte = partial_;
    }

private:
    int bits_;
    uint8_t partial_;
    std::vector<uint8_t> bytes_;
};

bool Black(const uint8_t* row, int32_t x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// The next changing element right of x: the first pixel whose colour differs from the pixel
// before it (the pixel before the row counts as white); width when there is none. A byte at a
// time: the bits are turned so that the colour sought is 1, and the first 1 is counted.
int32_t NextChange(const uint8_t* row, int32_t width, int32_t x) {
    // With x at -1 the search starts at pixel 0, which is compared with the white before the row.
    const int32_t p = x + 1;
    if (p >= width)
        return width;
    const uint8_t flip = p > 0 && Black(row, p - 1) ? 0xFF : 0x00;
    int32_t byte = p >> 3;
    const int32_t bytes = (width + 7) >> 3;
    // The mask drops pixels before p. For a row byte 0xE0 and x 0, the flip gives 0x1F; its first
    // 1 is at pixel 3, where the black ends.
    uint32_t v = uint32_t((row[byte] ^ flip) & (0xFF >> (p & 7)));
    for (;;) {
        if (v != 0) {
            const int32_t at = byte * 8 + (__builtin_clz(v) - 24);
            // The subtraction of 24 accounts for v holding one byte in 32 bits. A hit in the
            // padding bits is cut back to the width.
            return at < width ? at : width;
        }
        if (++byte >= bytes)
            return width;
        v = uint32_t(row[byte] ^ flip);
    }
}

// A run always ends with a terminating code, even one for 0, as ReadRun expects. Run 200 is
// written as 192 and 8; run 5000 as 2560, 2432 and 8.
void PutRun(TBitWriter& w, int32_t run, bool black) {
    const TEncodeTables& t = EncodeTables();
    while (run >= 64) {
        const int32_t m = run <= 2560 ? run / 64 : 40;
        w.Put(t.makeup[black][m]);
        run -= m * 64;
    }
    w.Put(t.terminating[black][run]);
}

// Runs alternate white, black, white ... from a white one (of 0 pixels when the row starts
// black).
void Put1D(TBitWriter& w, const uint8_t* row, int32_t width) {
    int32_t pos = 0;
    bool black = false;
    while (pos < width) {
        // Only the first white run is searched from -1. When pixel 0 is black this returns 0 and
        // gives the leading empty white run; a search from pos would miss the change at pixel 0.
        const int32_t end =
            pos == 0 && !black ? NextChange(row, width, -1) : NextChange(row, width, pos);
        PutRun(w, end - pos, black);
        pos = end;
        black = !black;
    }
}

constexpr TBitCode kEolCode{1, 12};

// Writes the codes that Decode2DRow reads, with the same starting state. The reference must hold
// at least as many bytes as a row of this width.
void Put2D(TBitWriter& w, const uint8_t* row, const uint8_t* reference, int32_t width) {
    int32_t a0 = -1;
    bool black = false;
    while (a0 < width) {
        const int32_t a1 = NextChange(row, width, a0);
        // b1: the first change on the reference right of a0 to the colour opposite a0's.
        int32_t b1 = NextChange(reference, width, a0);
        // Changes to a0's own colour are passed over, which matches the parity test on the
        // decoding side.
        while (b1 < width && Black(reference, b1) == black)
            b1 = NextChange(reference, width, b1);
        const int32_t b2 = NextChange(reference, width, b1);
        // Must be a strict comparison: after a pass the next search starts right of a0, so a
        // change exactly at b2 would be missed. For a white row of 16 over a reference with black
        // 3 to 7, a pass moves a0 to 8, and then "1" finishes the row.
        if (b2 < a1) {
            w.Put(0b0001, 4); // pass
            a0 = b2;
        } else if (std::abs(a1 - b1) <= 3) {
            static const TBitCode kVertical[7] = {{0b0000010, 7}, {0b000010, 6}, {0b010, 3},
                                                  {0b1, 1},       {0b011, 3},    {0b000011, 6},
                                                  {0b0000011, 7}};
            // The index is the distance plus 3: a1 at 7 with b1 at 8 picks entry 2, "010".
            w.Put(kVertical[a1 - b1 + 3]);
            a0 = a1;
            black = !black;
        } else {
            // Reached when a1 is more than 3 pixels from b1. The first run is counted from pixel 0
            // when a0 is still -1; otherwise it would be one pixel too long.
            const int32_t a2 = NextChange(row, width, a1);
            w.Put(0b001, 3); // horizontal
            PutRun(w, a1 - std::max(a0, 0), black);
            PutRun(w, a2 - a1, !black);
            a0 = a2;
        }
    }
}

} // namespace

// The row starts on a fresh byte and is padded to a whole one, the layout DecodeMHRow relies on.
// After the padding nothing is left to carry.
void CCITTEncodeMHRow(const uint8_t* row, int32_t width, TStream& stream, int fillOrder,
                      bool& failed) {
    TBitWriter w(0, 0);
    Put1D(w, row, width);
    w.PadToByte();
    int carry = 0;
    uint8_t carryByte = 0;
    w.Flush(stream, fillOrder, failed, carry, carryByte);
}

// Rows follow each other without padding. The caller hands carry and carryByte unchanged to the
// next call, and after the last row still holds the bits not yet written.
void CCITTEncode1DRow(const uint8_t* row, int32_t width, TStream& stream, int fillOrder,
                      bool& failed, int& carry, uint8_t& carryByte) {
    TBitWriter w(carry, carryByte);
    Put1D(w, row, width);
    w.Flush(stream, fillOrder, failed, carry, carryByte);
}

// Each row opens with an EOL and one bit for its coding. An empty reference selects
// one-dimensional coding, so clearing it between calls restarts with a row that doesn't depend on
// the one above. A null row writes just an EOL and clears the reference.
void CCITTEncodeG3Row(const uint8_t* row, int32_t width, TStream& stream, int fillOrder,
                      bool& failed, std::vector<uint8_t>& reference, int& carry,
                      uint8_t& carryByte) {
    TBitWriter w(carry, carryByte);
    w.Put(kEolCode);
    if (row == nullptr) {
        reference.clear();
    } else if (reference.empty()) {
        w.Put(1, 1);
        Put1D(w, row, width);
        reference.assign(row, row + (width + 7) / 8);
    } else {
        w.Put(0, 1);
        Put2D(w, row, reference.data(), width);
        reference.assign(row, row + (width + 7) / 8);
    }
    w.Flush(stream, fillOrder, failed, carry, carryByte);
}

// Every row is two-dimensional and has neither an EOL nor a coding bit. A null row ends the data
// with two EOLs and the padding, so that no bits remain in the carry.
void CCITTEncodeG4Row(const uint8_t* row, int32_t width, TStream& stream, int fillOrder,
                      bool& failed, std::vector<uint8_t>& reference, int& carry,
                      uint8_t& carryByte) {
    TBitWriter w(carry, carryByte);
    const size_t bytes = size_t((width + 7) / 8);
    if (row == nullptr) {
        w.Put(kEolCode);
        w.Put(kEolCode);
        w.PadToByte();
        reference.clear();
    } else {
        // Zero bits are white here, so the first row is coded against a white one. A reference of
        // another size is replaced in the same way.
        if (reference.size() != bytes)
            reference.assign(bytes, 0);
        Put2D(w, row, reference.data(), width);
        reference.assign(row, row + bytes);
    }
    w.Flush(stream, fillOrder, failed, carry, carryByte);
}

} // namespace orbipix
