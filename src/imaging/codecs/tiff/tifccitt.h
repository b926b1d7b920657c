// The fax codings of bilevel rows: ITU-T T.4 one-dimensional (modified Huffman) and
// two-dimensional, and T.6 (Group 4), as TIFF compressions 2, 3 and 4 use them. Decoded rows
// are ie1g rows: one bit per pixel, most significant bit first, 1 = white. A decoder reads one
// strip; it belongs to one thread. Corrupt code data never raises and never makes a read outside
// the strip or the row: unknown codes are skipped, runs are clipped to the row, and decoding
// stops at the end of the strip with the rest of the row white.
#pragma once

#include <cstdint>
#include <vector>

#include "common/classes.h"

namespace orbipix {

class TCCITTDecoder {
public:
    // data[0 .. size) is the strip, which must outlive the decoder. fillOrder 2: the first pixel
    // of a byte is its least significant bit. width in pixels.
    TCCITTDecoder(const uint8_t* data, int64_t size, int fillOrder, int32_t width);

    // One row of one-dimensional codes from the current bit position (TIFF compression 3
    // without the 2-D option).
    void Decode1DRow(uint8_t* row);
    // One row of TIFF compression 2: from the next byte boundary, ending on one.
    void DecodeMHRow(uint8_t* row);
    // One row of two-dimensional coding against the previous row of the strip (all white for
    // the first). fillAllowed: zero bits may pad out an EOL.
    void Decode2DRow(uint8_t* row, bool fillAllowed);

    int64_t BitPosition() const { return bit_; }
    // Bytes used so far, the last one counted when only partly used.
    int64_t BytesUsed() const { return (bit_ + 7) / 8; }

private:
    uint32_t Peek32() const;
    // The next run-length code of a colour: its run (-1 ignored code, -3 EOL) and length in bits;
    // length 0 when nothing matches.
    void NextRunCode(bool black, int32_t& run, int& length) const;
    // A whole run: make-up codes and the terminating code; negative for an EOL or ignored code.
    int32_t ReadRun(bool black);
    void Decode1DChanges(int32_t start, bool black);
    void Paint(uint8_t* row);

    const uint8_t* data_;
    std::vector<uint8_t> reversed_; // the strip with its bits reversed, for fill order 2
    int64_t size_;
    int64_t bits_;
    int64_t bit_ = 0;
    int32_t width_;
    // Changing elements of the row being decoded and of the reference row: positions where the
    // colour switches, the first switch from white to black.
    std::vector<int32_t> current_;
    std::vector<int32_t> reference_;
};

// Encoders, one row per call. Rows to encode hold 1 for black and 0 for white (ie1g rows
// inverted), most significant bit first. Every call writes whole bytes only; the bits of an
// unfinished byte stay with the caller in carry (0 to 7 bits) and carryByte for the next row of
// the strip. failed is set when the stream takes fewer bytes than given. fillOrder 2 puts each
// byte's first bit in its least significant bit.

// One row of TIFF compression 2: its runs, padded with 0 bits to a byte.
void CCITTEncodeMHRow(const uint8_t* row, int32_t width, TStream& stream, int fillOrder,
                      bool& failed);
// One row of one-dimensional codes continuing at the carried bits, without EOL.
void CCITTEncode1DRow(const uint8_t* row, int32_t width, TStream& stream, int fillOrder,
                      bool& failed, int& carry, uint8_t& carryByte);
// Group 3 two-dimensional: an EOL and a tag bit before each row, the first row of a strip (an
// empty reference) one-dimensional, the others against the previous row. A null row ends the
// strip with one EOL and empties the reference.
void CCITTEncodeG3Row(const uint8_t* row, int32_t width, TStream& stream, int fillOrder,
                      bool& failed, std::vector<uint8_t>& reference, int& carry,
                      uint8_t& carryByte);
// Group 4: every row two-dimensional against the previous one (all white for the first). A null
// row ends the strip with two EOLs and 0 bits to the byte boundary.
void CCITTEncodeG4Row(const uint8_t* row, int32_t width, TStream& stream, int fillOrder,
                      bool& failed, std::vector<uint8_t>& reference, int& carry,
                      uint8_t& carryByte);

} // namespace orbipix
