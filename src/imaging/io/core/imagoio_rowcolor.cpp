/*
 * Converts rows of pixels between colour layouts, judges the quality a JPEG was saved with from
 * its quantisation tables, and fills in the JPEG save parameters. BGR is the hub of the
 * conversions: a pair needs rlBGR on one side, so going from CMYK to Lab takes two calls through a
 * BGR row. The estimate goes from file to stream to the tables of one segment, and the figures per
 * table are averaged on the way back. The save choices use that estimate when the original's
 * quality is to be kept, and fall back on the given quality when it fails.
 */
#include "imaging/io/core/imagoio_rowcolor.h"

#include <algorithm>
#include <cmath>

#include "common/exceptions.h"
#include "common/tntfilestream.h"
#include "imaging/container/ieconvert.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

namespace {

// A row loop per pair of layouts: src and dst advance by the pixel sizes of the pair.
template <int SrcBytes, int DstBytes, class Pixel>
void Rows(const uint8_t* src, uint8_t* dst, int32_t count, Pixel pixel) {
    for (int32_t i = 0; i < count; ++i, src += SrcBytes, dst += DstBytes)
        pixel(src, dst);
}

} // namespace

void ConvertRowColors(const void* source, int32_t sourceLayout, void* dest, TIOParamsVals*,
                      int32_t count, int32_t destLayout) {
    const auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(dest);
    // Bit 7 and above are dropped, so layout 0x81 is handled as 1, rlBGR.
    sourceLayout &= 0x7F;
    destLayout &= 0x7F;
    if (count <= 0)
        return;
    if (destLayout == rlBGR) {
        switch (sourceLayout) {
        case rlRGB:
            return Rows<3, 3>(s, d, count, [](const uint8_t* p, uint8_t* q) {
                // Written before p[0] is read for q[2], so source and dest must not be the same
                // row: in place, red would be lost and blue stored twice.
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
            });
        case rlBGR:
            // The 64-bit product holds for large counts, where 3 * count in 32 bits would overflow
            // above 715,827,882.
            std::copy(s, s + 3 * int64_t(count), d);
            return;
        case rlCMYKInv:
            return Rows<4, 3>(s, d, count, [](const uint8_t* p, uint8_t* q) {
                *reinterpret_cast<TRGB*>(q) = CMYKToRGB(*reinterpret_cast<const TCMYK*>(p));
            });
        case rlLab:
            return Rows<3, 3>(s, d, count, [](const uint8_t* p, uint8_t* q) {
                *reinterpret_cast<TRGB*>(q) = IELabToRGB({p[0], p[1], p[2]});
            });
        case rlRGB16LE:
            return Rows<6, 3>(s, d, count, [](const uint8_t* p, uint8_t* q) {
                // The high byte of a little-endian sample is its second one; the low byte is
                // dropped without rounding.
                q[0] = p[5];
                q[1] = p[3];
                q[2] = p[1];
            });
        case rlRGB16BE:
            return Rows<6, 3>(s, d, count, [](const uint8_t* p, uint8_t* q) {
                q[0] = p[4];
                q[1] = p[2];
                q[2] = p[0];
            });
        default:
            return;
        }
    }
    if (sourceLayout != rlBGR)
        return;
    switch (destLayout) {
    case rlCMYKInv:
        return Rows<3, 4>(s, d, count, [](const uint8_t* p, uint8_t* q) {
            *reinterpret_cast<TCMYK*>(q) = RGBToCMYK(*reinterpret_cast<const TRGB*>(p));
        });
    case rlLab:
        return Rows<3, 3>(s, d, count, [](const uint8_t* p, uint8_t* q) {
            const std::array<uint8_t, 3> lab = IERGBToLab(*reinterpret_cast<const TRGB*>(p));
            std::copy(lab.begin(), lab.end(), q);
        });
    case rlGray:
        return Rows<3, 1>(s, d, count, [](const uint8_t* p, uint8_t* q) {
            // The row is BGR, so red is p[2]. The weights count as hundredths, and the division
            // cuts the fraction off.
            q[0] = uint8_t((p[2] * GreyWeightRed + p[1] * GreyWeightGreen + p[0] * GreyWeightBlue) /
                           100);
        });
    default:
        return;
    }
}

namespace {

// The example tables of the JPEG standard, in the zigzag order the DQT segment stores.
constexpr int kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Stored row by row, not in zigzag order, so value i of a DQT table is compared with entry
// kZigzagToNatural[i]: value 2 goes with entry 8, which is 12.
constexpr int kLuminance[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

bool ReadByte(TStream& s, uint8_t& b) {
    return s.Read(&b, 1) == 1;
}

} // namespace

// Walks the markers from the current position and returns after the first DQT segment, so a table
// in a later segment is not counted.
std::vector<int32_t> JpegTableQualities(TStream& s) {
    std::vector<int32_t> out;
    uint8_t b = 0;
    while (ReadByte(s, b)) {
        if (b != 0xFF)
            continue;
        uint8_t m = 0;
        if (!ReadByte(s, m))
            break;
        while (m == 0xFF && ReadByte(s, m)) {
        }
        if (m == 0xD9)
            return out;
        // These markers carry a length, so their segment can be jumped over. Others, such as SOI
        // (D8), the restart markers and a stuffed FF 00, have none, and the search just goes on at
        // the next byte. After SOS (DA) this skips the header alone; the scan data is then
        // searched byte by byte.
        const bool skipped = (m >= 0xC0 && m <= 0xCF) || m == 0xDA || (m >= 0xDC && m <= 0xFE);
        if (!skipped && m != 0xDB)
            continue;
        uint8_t len[2];
        if (s.Read(len, 2) != 2)
            break;
        const int length = len[0] << 8 | len[1];
        // The length counts its own two bytes; a smaller value would make length - 2 negative for
        // the seek and the buffer size.
        if (length < 2)
            break;
        if (skipped) {
            s.Seek(length - 2, soCurrent);
            continue;
        }
        std::vector<uint8_t> seg(size_t(length - 2));
        const int64_t got = s.Read(seg.data(), int64_t(seg.size()));
        size_t at = 0;
        while (at < size_t(got) && out.size() < 15) {
            // The low half of the byte is the table number, the high half its precision: 0x01 is
            // table 1 with 64 one-byte values, 0x11 the same table with 128 bytes.
            const int id = seg[at] & 0x0F;
            const bool wide = (seg[at] >> 4) != 0;
            ++at;
            const size_t need = wide ? 128 : 64;
            // Measured against the bytes really read, so a table cut off by the end of the stream
            // is dropped and the earlier estimates are kept.
            if (at + need > size_t(got))
                break;
            if (id <= 1) {
                const int* standard = id == 0 ? kLuminance : kChrominance;
                double sum = 0;
                bool allOne = true;
                for (int i = 0; i < 64; ++i) {
                    const int v = wide ? seg[at + 2 * i] << 8 | seg[at + 2 * i + 1] : seg[at + i];
                    allOne = allOne && v == 1;
                    sum += v * 100.0 / standard[kZigzagToNatural[i]];
                }
                const double mean = sum / 64;
                // Undoes libjpeg's scaling of the standard tables: a mean of 50 percent gives 75,
                // a mean of 200 gives 25, and both branches give 50 at 100. A table of ones is the
                // finest there is, yet its mean is above zero and the formula would stay below
                // 100.
                const double quality = allOne ? 100 : mean <= 100 ? (200 - mean) / 2 : 5000 / mean;
                out.push_back(int32_t(std::nearbyint(quality)));
            }
            // Tables numbered above 1 give no estimate but must still be stepped over to reach the
            // next one.
            at += need;
        }
        return out;
    }
    return out;
}

int32_t EstimateJpegStreamQuality(TStream& stream) {
    const std::vector<int32_t> q = JpegTableQualities(stream);
    if (q.empty())
        throw EConvertError(QStringLiteral("No quantization table found"));
    int64_t sum = 0;
    for (int32_t v : q)
        sum += v;
    // The fraction is cut off: estimates of 90 and 85 give 87.
    return int32_t(sum / int64_t(q.size()));
}

int32_t EstimateJpegFileQuality(const QString& fileName) {
    auto file = TTntFileStream::CreateRetryRead(fileName);
    return EstimateJpegStreamQuality(*file);
}

void ApplyJpegSaveChoices(TIOParamsVals& params, int32_t quality, int32_t subsampling,
                          bool optimalHuffman, bool keepOriginal, const QString& originalFile) {
    params.JPEG_Quality = quality;
    if (keepOriginal && !originalFile.isEmpty()) {
        try {
            const int32_t q = EstimateJpegFileQuality(originalFile);
            // A very coarse 16-bit table can round to 0, which is not taken as a quality.
            if (q >= 1 && q <= 100)
                params.JPEG_Quality = q;
        } catch (...) {
            // No table to estimate from: the settings' quality stands.
        }
    }
    params.JPEG_CromaSubsampling = uint8_t(subsampling == 0 ? 0 : subsampling == 1 ? 1 : 2);
    // Needs no file name, unlike the quality. Sampling factors outside these pairs, such as 4 by
    // 1, leave the settings' choice in place.
    if (keepOriginal) {
        const int32_t h = params.JPEG_SamplingH, v = params.JPEG_SamplingV;
        if (h == 1 && v == 1)
            params.JPEG_CromaSubsampling = 0;
        else if ((h == 1 && v == 2) || (h == 2 && v == 1))
            params.JPEG_CromaSubsampling = 1;
        else if (h == 2 && v == 2)
            params.JPEG_CromaSubsampling = 2;
    }
    params.JPEG_OptimalHuffman = optimalHuffman;
}

} // namespace orbipix
