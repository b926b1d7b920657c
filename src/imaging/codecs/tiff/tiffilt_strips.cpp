#include "imaging/codecs/tiff/tiffilt_strips.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <zlib.h>

#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/lzw/tiflzw.h"
#include "imaging/codecs/tiff/tifccitt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_rowcolor.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/processing/ieworkerpool.h"

namespace orbipix {

namespace {

// A default-initialising allocator: the bytes of a strip or tile are read over as soon as they
// are made, and zeroing tens of megabytes first would cost as much as reading them.
template <class T>
struct TNoZeroAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TNoZeroAllocator<U>;
    };
    TNoZeroAllocator() = default;
    template <class U>
    TNoZeroAllocator(const TNoZeroAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using TBlockBytes = std::vector<uint8_t, TNoZeroAllocator<uint8_t>>;

bool IsCcitt(int compression) {
    return compression >= 2 && compression <= 4;
}

// One YCbCr pixel as blue, green, red: the samples to the page's reference range, then its
// luma equations.
void YCbCrToBgr(const TTIFFVars& v, uint8_t y, uint8_t cb, uint8_t cr, uint8_t* bgr) {
    const double* rbw = v.ReferenceBlackWhite;
    const auto scale = [](double c, double black, double white, double range) {
        const double span = white - black != 0 ? white - black : 1;
        return (c - black) * range / span;
    };
    const double lr = v.Luma[0], lg = v.Luma[1], lb = v.Luma[2];
    const auto clamp8 = [](double c) { return uint8_t(std::clamp(std::nearbyint(c), 0.0, 255.0)); };
    const double lumaY = scale(y, rbw[0], rbw[1], 255);
    const double blue = scale(cb, rbw[2], rbw[3], 127);
    const double red = scale(cr, rbw[4], rbw[5], 127);
    const double r = lumaY + red * (2 - 2 * lr);
    const double b = lumaY + blue * (2 - 2 * lb);
    const double g = (lumaY - lb * b - lr * r) / lg;
    bgr[0] = clamp8(b);
    bgr[1] = clamp8(g);
    bgr[2] = clamp8(r);
}

// Decompresses one strip or tile of one plane row by row. Every read stays inside the data:
// what the data lacks reads as 0.
class TRowSource {
public:
    TRowSource(const TTIFFVars& vars, const TBlockBytes& data, int64_t rowBytes, int32_t rows,
               int32_t width)
        : vars_(vars), data_(data), rowBytes_(rowBytes), rows_(rows), width_(width),
          row_(size_t(rowBytes), 0) {
        if (IsCcitt(vars.Compression))
            fax_ = std::make_unique<TCCITTDecoder>(data_.data(), int64_t(data_.size()),
                                                   vars.FillOrder, width);
    }
    ~TRowSource() {
        if (lzwState_ != nullptr && vars_.LzwDecoder != nullptr)
            vars_.LzwDecoder(nullptr, 0, 0, lzwState_);
    }
    TRowSource(const TRowSource&) = delete;
    TRowSource& operator=(const TRowSource&) = delete;

    // The next row; ok turns false when the data could not give it whole.
    const uint8_t* Next(bool& ok) {
        const int64_t size = int64_t(data_.size());
        switch (vars_.Compression) {
        case 1: {
            const int64_t at = pos_;
            pos_ += rowBytes_;
            if (at + rowBytes_ <= size)
                return data_.data() + at;
            Fill(at, size);
            ok = false;
            return row_.data();
        }
        case 2:
            fax_->DecodeMHRow(row_.data());
            return row_.data();
        case 3:
            if (vars_.T4Options & 1)
                fax_->Decode2DRow(row_.data(), true);
            else
                fax_->Decode1DRow(row_.data());
            return row_.data();
        case 4:
            fax_->Decode2DRow(row_.data(), (vars_.T4Options & 4) != 0);
            return row_.data();
        case 5: {
            if (vars_.LzwDecoder == nullptr || lzwFailed_ || rowBytes_ > INT32_MAX) {
                ok = false;
                std::fill(row_.begin(), row_.end(), 0);
                return row_.data();
            }
            const uint8_t* got =
                vars_.LzwDecoder(data_.data(), size, int32_t(rowBytes_), lzwState_);
            if (got == nullptr) {
                lzwFailed_ = true;
                ok = false;
                std::fill(row_.begin(), row_.end(), 0);
                return row_.data();
            }
            return got;
        }
        case 8:
        case 32946:
            return NextInflated(ok);
        case 32773:
            return NextPackBits(ok);
        case 6:
        case 7:
            return NextJpeg(ok);
        default:
            ok = false;
            return row_.data();
        }
    }

private:
    void Fill(int64_t at, int64_t size) {
        const int64_t have = std::clamp<int64_t>(size - at, 0, rowBytes_);
        if (have > 0)
            std::memcpy(row_.data(), data_.data() + at, size_t(have));
        std::fill(row_.begin() + have, row_.end(), 0);
    }

    const uint8_t* NextInflated(bool& ok) {
        if (!inflated_) {
            inflated_ = true;
            int64_t total = 0;
            if (!limits::Mul(rowBytes_, rows_, total) || total > limits::MaxAllocation.load()) {
                produced_ = 0;
            } else {
                // Not zero-filled first: inflate writes it, and only what it leaves is cleared.
                plain_.reset(new uint8_t[size_t(total)]);
                plainSize_ = total;
                z_stream z{};
                if (inflateInit(&z) == Z_OK) {
                    z.next_in = const_cast<Bytef*>(data_.data()); // zlib does not write it
                    z.avail_in = uInt(std::min<size_t>(data_.size(), UINT32_MAX));
                    z.next_out = plain_.get();
                    z.avail_out = uInt(std::min<int64_t>(total, UINT32_MAX));
                    inflate(&z, Z_FINISH);
                    produced_ = int64_t(z.total_out);
                    inflateEnd(&z);
                }
                std::memset(plain_.get() + produced_, 0, size_t(total - produced_));
            }
        }
        const int64_t at = int64_t(next_++) * rowBytes_;
        if (at + rowBytes_ > produced_)
            ok = false;
        if (at + rowBytes_ <= plainSize_)
            return plain_.get() + at;
        std::fill(row_.begin(), row_.end(), 0);
        return row_.data();
    }

    const uint8_t* NextPackBits(bool& ok) {
        const int64_t size = int64_t(data_.size());
        int64_t out = 0;
        while (out < rowBytes_) {
            if (pos_ >= size) {
                std::fill(row_.begin() + out, row_.end(), 0);
                ok = false;
                break;
            }
            const auto n = int8_t(data_[size_t(pos_++)]);
            if (n >= 0) {
                const int64_t count = int64_t(n) + 1;
                const int64_t avail = std::min(count, size - pos_);
                const int64_t take = std::min(avail, rowBytes_ - out);
                std::memcpy(row_.data() + out, data_.data() + pos_, size_t(take));
                out += take;
                pos_ += avail;
            } else if (n != -128) {
                const int64_t count = 1 - int64_t(n);
                if (pos_ >= size)
                    continue;
                const uint8_t v = data_[size_t(pos_++)];
                const int64_t take = std::min(count, rowBytes_ - out);
                std::memset(row_.data() + out, v, size_t(take));
                out += take;
            }
        }
        return row_.data();
    }

    // The whole strip or tile through the JPEG codec, then its rows as the page's samples:
    // grey, red-green-blue (the codec has turned YCbCr into it) or CMYK as stored.
    const uint8_t* NextJpeg(bool& ok) {
        if (!inflated_) {
            inflated_ = true;
            bool decoded = false;
            if (vars_.Compression == 6) {
                // YCbCr comes back as stored, with each block's chroma, and is converted by
                // the page's own tags below.
                const std::vector<uint8_t> block = OldJpegBlock();
                ycbcr_ = vars_.JpegPhotometric == 6;
                decoded =
                    DecodeJpegTiffBlock(block.data(), int64_t(block.size()), nullptr, 0,
                                        vars_.JpegPhotometric, ycbcr_, jpeg_, nullptr, ycbcr_);
            } else {
                const auto* tables = reinterpret_cast<const uint8_t*>(vars_.JpegTables.constData());
                decoded = DecodeJpegTiffBlock(data_.data(), int64_t(data_.size()), tables,
                                              vars_.JpegTables.size(), vars_.JpegPhotometric, false,
                                              jpeg_);
            }
            if (!decoded)
                jpeg_.FreeImage(true);
        }
        const int32_t r = next_++;
        std::fill(row_.begin(), row_.end(), 0);
        if (jpeg_.IsEmpty() || r >= jpeg_.Height()) {
            ok = false;
            return row_.data();
        }
        const TIEPixelFormat pf = jpeg_.PixelFormat();
        const int spp = pf == ie8g ? 1 : pf == ieCMYK ? 4 : 3;
        const int64_t pixels = std::min<int64_t>(jpeg_.Width(), rowBytes_ / spp);
        const uint8_t* in = jpeg_.Scanline(r);
        if (pf == ie24RGB && ycbcr_) {
            uint8_t bgr[3];
            for (int64_t x = 0; x < pixels; ++x) {
                YCbCrToBgr(vars_, in[x * 3], in[x * 3 + 1], in[x * 3 + 2], bgr);
                row_[size_t(x * 3)] = bgr[2];
                row_[size_t(x * 3 + 1)] = bgr[1];
                row_[size_t(x * 3 + 2)] = bgr[0];
            }
        } else if (pf == ie24RGB) {
            for (int64_t x = 0; x < pixels; ++x) {
                row_[size_t(x * 3)] = in[x * 3 + 2];
                row_[size_t(x * 3 + 1)] = in[x * 3 + 1];
                row_[size_t(x * 3 + 2)] = in[x * 3];
            }
        } else {
            std::memcpy(row_.data(), in, size_t(pixels * spp));
        }
        if (pixels * spp != rowBytes_ && jpeg_.Width() * int64_t(spp) < rowBytes_)
            ok = false; // the data holds fewer samples than the page declares
        return row_.data();
    }

    // An old-style JPEG block as a JPEG stream: a whole stream stays as it is; entropy-coded
    // data gets the page's header, with this block's size in the frame header, and the scan
    // header unless it begins with its own.
    std::vector<uint8_t> OldJpegBlock() const {
        const size_t size = data_.size();
        const bool whole = size >= 2 && data_[0] == 0xFF && data_[1] == 0xD8;
        if (whole || vars_.OldJpegHeader.isEmpty())
            return {data_.begin(), data_.end()};
        const auto* header = reinterpret_cast<const uint8_t*>(vars_.OldJpegHeader.constData());
        std::vector<uint8_t> out(header, header + vars_.OldJpegHeader.size());
        const size_t frame = size_t(vars_.OldJpegFrameAt);
        if (vars_.OldJpegFrameAt >= 0 && frame + 9 <= out.size()) {
            const auto rows = uint16_t(std::clamp(rows_, 0, 0xFFFF));
            const auto width = uint16_t(std::clamp(width_, 0, 0xFFFF));
            out[frame + 5] = uint8_t(rows >> 8);
            out[frame + 6] = uint8_t(rows);
            out[frame + 7] = uint8_t(width >> 8);
            out[frame + 8] = uint8_t(width);
        }
        const bool ownScan = size >= 2 && data_[0] == 0xFF && data_[1] == 0xDA;
        if (!ownScan)
            out.insert(out.end(), vars_.OldJpegScan.begin(), vars_.OldJpegScan.end());
        out.insert(out.end(), data_.begin(), data_.end());
        if (size < 2 || data_[size - 2] != 0xFF || data_[size - 1] != 0xD9) {
            out.push_back(0xFF);
            out.push_back(0xD9);
        }
        return out;
    }

    const TTIFFVars& vars_;
    const TBlockBytes& data_; // the caller's, kept for the next block
    int64_t rowBytes_;
    int32_t rows_;
    int32_t width_;
    std::vector<uint8_t> row_;
    int64_t pos_ = 0;
    std::unique_ptr<TCCITTDecoder> fax_;
    void* lzwState_ = nullptr;
    bool lzwFailed_ = false;
    bool inflated_ = false;
    std::unique_ptr<uint8_t[]> plain_;
    int64_t plainSize_ = 0;
    int64_t produced_ = 0;
    int32_t next_ = 0;
    TIEBitmap jpeg_;
    bool ycbcr_ = false; // jpeg_ holds Y, Cb, Cr
};

// Unpacks count samples of bits each from a row (whole bytes in the file's byte order, other
// widths as a most-significant-bit-first bit stream).
void Unpack(const uint8_t* src, int bits, int64_t count, bool little, uint64_t* out) {
    switch (bits) {
    case 8:
        for (int64_t i = 0; i < count; ++i)
            out[i] = src[i];
        return;
    case 16:
    case 32:
    case 64: {
        const int n = bits / 8;
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* p = src + i * n;
            uint64_t v = 0;
            for (int k = 0; k < n; ++k)
                v = little ? v | uint64_t(p[k]) << (8 * k) : v << 8 | p[k];
            out[i] = v;
        }
        return;
    }
    default: {
        int64_t bit = 0;
        for (int64_t i = 0; i < count; ++i) {
            uint64_t v = 0;
            for (int k = 0; k < bits; ++k, ++bit)
                v = v << 1 | ((src[bit >> 3] >> (7 - (bit & 7))) & 1);
            out[i] = v;
        }
    }
    }
}

// Fill order 2: the first pixel of each byte is its least significant bit.
void ReverseBits(TBlockBytes& bytes) {
    static const auto table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= 0x80 >> b;
            t[size_t(i)] = uint8_t(r);
        }
        return t;
    }();
    for (uint8_t& b : bytes)
        b = table[b];
}

// Colours stored multiplied by their alpha (associated alpha) are divided back at the samples'
// own precision, since the bitmap's alpha channel is a separate opacity.
void Unassociate(uint64_t* s, int64_t pixels, int spp, int colours, int bits) {
    const uint64_t max = bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
    for (int64_t i = 0; i < pixels; ++i) {
        uint64_t* p = s + i * spp;
        const uint64_t a = p[colours];
        if (a >= max)
            continue;
        for (int c = 0; c < colours; ++c) {
            const unsigned __int128 v = p[c];
            p[c] = a == 0 ? (v ? max : 0) : uint64_t(std::min<unsigned __int128>(max, v * max / a));
        }
    }
}

// Undoes horizontal differencing on unpacked samples (stride = samples per pixel).
void UndoPredictor(uint64_t* s, int64_t pixels, int stride, int bits) {
    const uint64_t mask = bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
    for (int64_t i = stride; i < pixels * stride; ++i)
        s[i] = (s[i] + s[i - stride]) & mask;
}

// Converts unpacked samples of a page to the bitmap's pixel format.
class TConverter {
public:
    TConverter(const TTIFFVars& v, TIEBitmap& bitmap)
        : v_(v), bitmap_(bitmap), format_(bitmap.PixelFormat()),
          max_(v.BitsPerSample >= 64 ? ~uint64_t(0) : (uint64_t(1) << v.BitsPerSample) - 1) {
        molli_ = v.Software.startsWith("Look@Molli v1.1");
        isFloat_ = v.SampleFormat == 3 && (v.BitsPerSample == 32 || v.BitsPerSample == 64);
        bgr_.resize(size_t(std::max(v.ImageWidth, v.TileWidth)) * 4 + 16);
    }

    // Sample value to 8 bits: 16-bit samples by their high byte, other widths scaled.
    uint8_t To8(uint64_t s) const {
        if (isFloat_) {
            double d;
            if (v_.BitsPerSample == 32) {
                float f;
                const auto bits = uint32_t(s);
                std::memcpy(&f, &bits, 4);
                d = f;
            } else {
                std::memcpy(&d, &s, 8);
            }
            if (!(d > 0))
                return 0;
            if (d >= 1)
                return 255;
            return uint8_t(std::nearbyint(d * 255.0));
        }
        switch (v_.BitsPerSample) {
        case 8:
            return uint8_t(s);
        case 16:
            return uint8_t(s >> 8);
        case 1:
            return s ? 255 : 0;
        default: {
            const auto q16 = uint64_t(std::floor(65535.0 * double(s) / double(max_) + 0.5));
            return uint8_t((q16 * 255 + 32767) / 65535);
        }
        }
    }

    // Writes width pixels at x of row y from samples (samples per pixel each).
    void Row(const uint64_t* s, int32_t x, int32_t y, int32_t width) {
        uint8_t* dst = bitmap_.Scanline(y);
        uint8_t* alpha = v_.Alpha ? v_.Alpha->Scanline(y) + x : nullptr;
        const int spp = v_.SamplesPerPixel;
        const int photometric = v_.Photometric;
        switch (format_) {
        case ie8p:
            for (int32_t i = 0; i < width; ++i)
                dst[x + i] = uint8_t(std::min<uint64_t>(s[i * spp], 255));
            return;
        case ie8g:
            for (int32_t i = 0; i < width; ++i)
                dst[x + i] = To8(s[i * spp]);
            return;
        case ie16g: {
            auto* d = reinterpret_cast<uint16_t*>(dst) + x;
            for (int32_t i = 0; i < width; ++i) {
                const auto g = uint16_t(s[i * spp]);
                d[i] = photometric == 0 ? uint16_t(~g) : g;
            }
            return;
        }
        case ieRGB48: {
            auto* d = reinterpret_cast<uint16_t*>(dst) + 3 * int64_t(x);
            for (int32_t i = 0; i < width; ++i)
                for (int c = 0; c < 3; ++c)
                    d[3 * i + c] = uint16_t(s[i * spp + c]);
            WriteAlpha(s, alpha, width, 3);
            return;
        }
        case ieCMYK: {
            uint8_t* d = dst + 4 * int64_t(x);
            for (int32_t i = 0; i < width; ++i)
                for (int c = 0; c < 4; ++c)
                    d[4 * i + c] = uint8_t(255 - To8(s[i * spp + c]));
            if (spp >= 5 && v_.ExtraSamples >= 1)
                WriteAlpha(s, alpha, width, 4);
            return;
        }
        case ie1g: {
            uint8_t* d = dst;
            // The fax decoder gives white as 1 already.
            const bool invert = IsCcitt(v_.Compression) ? photometric == 1 : photometric == 0;
            for (int32_t i = 0; i < width; ++i) {
                const int32_t px = x + i;
                const bool white = (s[i * spp] != 0) != invert;
                if (white)
                    d[px >> 3] |= uint8_t(0x80 >> (px & 7));
                else
                    d[px >> 3] &= uint8_t(~(0x80 >> (px & 7)));
            }
            return;
        }
        default:
            break;
        }
        // ie24RGB
        uint8_t* d = dst + 3 * int64_t(x);
        switch (photometric) {
        case 0:
        case 1: {
            for (int32_t i = 0; i < width; ++i) {
                const uint64_t raw = s[i * spp];
                uint8_t g;
                if (v_.BitsPerSample == 16 && molli_)
                    g = uint8_t(
                        std::min<uint64_t>((photometric == 0 ? 65535 - raw : raw) >> 4, 255));
                else
                    g = photometric == 0 ? uint8_t(255 - To8(raw)) : To8(raw);
                d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = g;
            }
            if (spp >= 2)
                WriteAlpha(s, alpha, width, 1);
            return;
        }
        case 2:
            if (spp == 1 && v_.BitsPerSample == 16) {
                // 5-5-5 colour in one 16-bit sample.
                for (int32_t i = 0; i < width; ++i) {
                    const auto c = uint16_t(s[i]);
                    d[3 * i + 2] = uint8_t(((c >> 10) & 31) * 8);
                    d[3 * i + 1] = uint8_t(((c >> 5) & 31) * 8);
                    d[3 * i] = uint8_t((c & 31) * 8);
                }
                return;
            }
            if (spp < 3)
                return;
            for (int32_t i = 0; i < width; ++i) {
                const uint64_t* p = s + int64_t(i) * spp;
                d[3 * i + 2] = To8(p[0]);
                d[3 * i + 1] = To8(p[1]);
                d[3 * i] = To8(p[2]);
            }
            if (spp >= 4)
                WriteAlpha(s, alpha, width, 3);
            return;
        case 3: {
            const auto& pal = v_.Palette;
            if (pal.empty())
                return;
            for (int32_t i = 0; i < width; ++i) {
                const uint64_t index = s[i * spp];
                const TRGB c = index < pal.size() ? pal[size_t(index)] : pal[0];
                d[3 * i] = c.b;
                d[3 * i + 1] = c.g;
                d[3 * i + 2] = c.r;
            }
            // The second sample is the opacity, as for every other layout.
            if (spp == 2)
                WriteAlpha(s, alpha, width, 1);
            return;
        }
        case 5: {
            if (spp < 4)
                return;
            uint8_t* cmyk = bgr_.data();
            for (int32_t i = 0; i < width; ++i)
                for (int c = 0; c < 4; ++c)
                    cmyk[4 * i + c] = uint8_t(255 - To8(s[int64_t(i) * spp + c]));
            RowColorConverter(cmyk, rlCMYKInv, d, v_.Params, width, rlBGR);
            if (spp >= 5 && v_.ExtraSamples >= 1)
                WriteAlpha(s, alpha, width, 4);
            return;
        }
        case 8: {
            if (spp < 3 || v_.BitsPerSample != 8)
                return;
            uint8_t* lab = bgr_.data();
            for (int32_t i = 0; i < width; ++i)
                for (int c = 0; c < 3; ++c)
                    lab[3 * i + c] = uint8_t(s[int64_t(i) * spp + c]);
            RowColorConverter(lab, rlLab, d, v_.Params, width, rlBGR);
            if (spp >= 4)
                WriteAlpha(s, alpha, width, 3);
            return;
        }
        default:
            return;
        }
    }

private:
    void WriteAlpha(const uint64_t* s, uint8_t* alpha, int32_t width, int sample) {
        if (!alpha || v_.SamplesPerPixel <= sample)
            return;
        for (int32_t i = 0; i < width; ++i)
            alpha[i] = To8(s[int64_t(i) * v_.SamplesPerPixel + sample]);
    }

    const TTIFFVars& v_;
    TIEBitmap& bitmap_;
    TIEPixelFormat format_;
    uint64_t max_;
    bool molli_ = false;
    bool isFloat_ = false;
    std::vector<uint8_t> bgr_;
};

// Reads the bytes of a strip or tile: its byte count, or to the end of the stream when that is
// 0 or beyond it. False when the data is not all there.
bool ReadBlock(const TTIFFDirectory& dir, uint32_t offset, const std::vector<uint32_t>& counts,
               size_t index, TBlockBytes& out) {
    TStream& s = *dir.Stream;
    const int64_t size = s.Size();
    const int64_t at = dir.Base + int64_t(offset);
    out.clear();
    if (at >= size || at < 0)
        return false;
    int64_t count = index < counts.size() ? int64_t(counts[index]) : 0;
    bool whole = true;
    if (count == 0 || count > size - at) {
        whole = count == 0;
        count = size - at;
    }
    out.resize(size_t(count));
    s.SetPosition(at);
    const int64_t got = s.Read(out.data(), count);
    out.resize(size_t(std::max<int64_t>(got, 0)));
    return whole && got == count;
}

// Decodes one block (a strip or a tile) of every plane at (x0, y0) into the bitmap, rows and
// columns clipped to the image.
class TBlockDecoder {
public:
    TBlockDecoder(TTIFFVars& v, TIEBitmap& bitmap, TIOProgressRecord& progress)
        : v_(v), bitmap_(bitmap), progress_(progress), convert_(v, bitmap) {
        planes_ = v.PlanarConfig == 2 ? std::min(v.SamplesPerPixel, 10) : 1;
        const int ph = v.Photometric;
        colours_ = ph == 2 ? 3 : 1;
        associated_ = v.Alpha != nullptr && v.ExtraSamples == 1 && v.SampleFormat != 3 &&
                      (ph <= 2 && ph != 3) && v.SamplesPerPixel > colours_;
    }

    int Planes() const { return planes_; }
    // The planes whose samples reach the image: the colours and the alpha that is kept. A plane
    // of unspecified extra samples may be missing from the file.
    int UsedPlanes() const {
        if (planes_ == 1)
            return 1;
        const int ph = v_.Photometric;
        const int colours = ph == 2 || ph == 8 ? 3 : ph == 5 ? 4 : 1;
        return std::min(planes_, colours + (v_.Alpha != nullptr ? 1 : 0));
    }

    // data: one block per plane. Returns false once the page must stop.
    bool Decode(std::vector<TBlockBytes>& data, int32_t x0, int32_t y0, int32_t bw, int32_t rows,
                bool& complete) {
        written_ = 0;
        good_ = 0;
        if (v_.Photometric == 6)
            return DecodeYCbCr(data, x0, y0, bw, rows, complete);
        const int spp = v_.SamplesPerPixel;
        const int bits = v_.BitsPerSample;
        const int64_t planeSamples = planes_ > 1 ? 1 : spp;
        const int64_t rowBytes = limits::RowBytes(int64_t(bw) * planeSamples, bits, 8);
        if (rowBytes <= 0)
            return false;
        std::vector<std::unique_ptr<TRowSource>> sources;
        if (v_.FillOrder == 2 && !IsCcitt(v_.Compression))
            for (auto& block : data)
                ReverseBits(block); // the fax decoder reads either order itself
        for (int p = 0; p < planes_; ++p)
            sources.push_back(
                std::make_unique<TRowSource>(v_, data[size_t(p)], rowBytes, rows, bw));
        const int32_t width = std::min(bw, v_.ImageWidth - x0);
        const bool predict = v_.Predictor == 2 && (v_.Compression == 5 || v_.Compression == 8 ||
                                                   v_.Compression == 32946);
        const bool fastBilevel =
            bitmap_.PixelFormat() == ie1g && planes_ == 1 && spp == 1 && bits == 1 && (x0 & 7) == 0;
        const bool fast8 = planes_ == 1 && bits == 8 && bitmap_.PixelFormat() == ie24RGB &&
                           v_.Photometric == 2 && spp >= 3 && v_.Alpha == nullptr;
        samples_.resize(size_t(int64_t(bw) * spp));
        planeRow_.resize(size_t(bw));
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t y = y0 + r;
            bool ok = true;
            if (y >= v_.ImageLength) {
                break; // rows of an edge tile below the image
            }
            if (fastBilevel) {
                const uint8_t* src = sources[0]->Next(ok);
                BilevelRow(src, x0, y, width);
            } else if (fast8) {
                const uint8_t* src = sources[0]->Next(ok);
                Rgb8Row(src, x0, y, width, bw, predict);
            } else if (planes_ == 1) {
                const uint8_t* src = sources[0]->Next(ok);
                Unpack(src, bits, int64_t(bw) * spp, v_.LittleEndian, samples_.data());
                if (predict)
                    UndoPredictor(samples_.data(), bw, spp, bits);
                if (associated_)
                    Unassociate(samples_.data(), bw, spp, colours_, bits);
                convert_.Row(samples_.data(), x0, y, width);
            } else {
                for (int p = 0; p < planes_; ++p) {
                    bool planeOk = true;
                    const uint8_t* src = sources[size_t(p)]->Next(planeOk);
                    ok = ok && (planeOk || p >= UsedPlanes());
                    Unpack(src, bits, bw, v_.LittleEndian, planeRow_.data());
                    if (predict)
                        UndoPredictor(planeRow_.data(), bw, 1, bits);
                    for (int32_t i = 0; i < bw; ++i)
                        samples_[size_t(int64_t(i) * spp + p)] = planeRow_[size_t(i)];
                }
                if (associated_)
                    Unassociate(samples_.data(), bw, spp, colours_, bits);
                convert_.Row(samples_.data(), x0, y, width);
            }
            if (!ok)
                complete = false;
            else
                ++good_;
            written_ = r + 1;
            ++progress_.val;
            progress_.ReportRow(progress_.val);
            if (progress_.Aborted())
                return false;
        }
        return true;
    }

    // The rows from the block's top that the last Decode wrote.
    int32_t RowsWritten() const { return written_; }
    // The rows (or rows of subsampled units) of the last Decode that the block's data gave.
    int32_t GoodRows() const { return good_; }

private:
    // YCbCr: each row of the data holds YCbCrSubV image rows as units of h x v luma samples and
    // their two chroma samples.
    bool DecodeYCbCr(std::vector<TBlockBytes>& data, int32_t x0, int32_t y0, int32_t bw,
                     int32_t rows, bool& complete) {
        const int h = v_.YCbCrSubH, vv = v_.YCbCrSubV;
        const int unit = h * vv + 2;
        const int64_t units = (int64_t(bw) + h - 1) / h;
        const int32_t blockRows = (rows + vv - 1) / vv;
        TRowSource source(v_, data[0], units * unit, blockRows, bw);
        const int32_t width = std::min(bw, v_.ImageWidth - x0);
        for (int32_t b = 0; b < blockRows; ++b) {
            bool ok = true;
            const uint8_t* src = source.Next(ok);
            if (!ok)
                complete = false;
            else
                ++good_;
            for (int k = 0; k < vv; ++k) {
                const int32_t y = y0 + b * vv + k;
                if (b * vv + k >= rows || y >= v_.ImageLength)
                    break;
                uint8_t* d = bitmap_.Scanline(y) + 3 * int64_t(x0);
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t* u = src + int64_t(x / h) * unit;
                    YCbCrToBgr(v_, u[k * h + x % h], u[h * vv], u[h * vv + 1], d + 3 * x);
                }
                written_ = b * vv + k + 1;
                ++progress_.val;
                progress_.ReportRow(progress_.val);
            }
            if (progress_.Aborted())
                return false;
        }
        return true;
    }

    void BilevelRow(const uint8_t* src, int32_t x0, int32_t y, int32_t width) {
        uint8_t* dst = bitmap_.Scanline(y) + (x0 >> 3);
        const int32_t bytes = (width + 7) / 8;
        // ie1g keeps 1 for white: WhiteIsZero data is inverted, except that the fax decoder
        // already gives white as 1.
        const bool fax = IsCcitt(v_.Compression);
        const bool invert = fax ? v_.Photometric == 1 : v_.Photometric == 0;
        if (invert)
            for (int32_t i = 0; i < bytes; ++i)
                dst[i] = uint8_t(~src[i]);
        else
            std::memcpy(dst, src, size_t(bytes));
        if (width & 7) { // keep the bits right of the image (a tile's padding) clear
            const uint8_t keep = uint8_t(0xFF << (8 - (width & 7)));
            dst[bytes - 1] &= keep;
        }
    }

    void Rgb8Row(const uint8_t* src, int32_t x0, int32_t y, int32_t width, int32_t bw,
                 bool predict) {
        const int spp = v_.SamplesPerPixel;
        const uint8_t* s = src;
        if (predict) {
            const size_t n = size_t(bw) * size_t(spp);
            predicted_.assign(src, src + n);
            for (size_t i = size_t(spp); i < n; ++i)
                predicted_[i] = uint8_t(predicted_[i] + predicted_[i - size_t(spp)]);
            s = predicted_.data();
        }
        uint8_t* d = bitmap_.Scanline(y) + 3 * int64_t(x0);
        for (int32_t i = 0; i < width; ++i, s += spp, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }

    TTIFFVars& v_;
    TIEBitmap& bitmap_;
    TIOProgressRecord& progress_;
    TConverter convert_;
    int planes_ = 1;
    bool associated_ = false; // colours to divide by their alpha
    int colours_ = 3;
    std::vector<uint64_t> samples_;
    std::vector<uint64_t> planeRow_;
    std::vector<uint8_t> predicted_;
    int32_t written_ = 0;
    int32_t good_ = 0;
};

// The workers that decode a page's strips or tiles side by side: one unless there are several
// blocks, the image's rows stay in memory (file-backed rows are mapped one at a time) and the
// LZW coding is our own routine (a caller's may keep state between calls).
int32_t BlockWorkers(const TTIFFVars& v, TIEBitmap& bitmap, size_t blocks) {
    if (blocks < 2 || bitmap.Location() != ieMemory ||
        (v.Alpha != nullptr && v.Alpha->Location() != ieMemory) ||
        (v.Compression == 5 && v.LzwDecoder != TiffLzwDecode))
        return 1;
    return std::clamp<int32_t>(IEWorkerCount, 1, int32_t(std::min<size_t>(blocks, 16)));
}

void PrepareProgress(TIOProgressRecord& progress, int32_t length) {
    progress.val = 0;
    progress.per1 = length > 0 ? 100.0 / double(length) : 0;
}

// A page whose data fell short: shown as far as it was read when its data gave rows, else
// refused. A stop asked for stays a stop.
void EndIncomplete(TTIFFVars& v, TIOProgressRecord& progress, bool produced) {
    if (progress.Aborted())
        return;
    if (produced)
        v.Incomplete = true;
    else
        progress.SetAborting();
}

} // namespace

namespace {

// TiffReadStrips without its clean-up on a raise.
void ReadStrips(const TTIFFDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap,
                TIOProgressRecord& progress) {
    PrepareProgress(progress, v.ImageLength);
    TBlockDecoder decoder(v, bitmap, progress);
    const int planes = decoder.Planes();
    const size_t perPlane = v.StripOffsets.size() / size_t(planes);
    const int64_t rowsPerStrip =
        v.RowsPerStrip > 0 ? std::min<int64_t>(v.RowsPerStrip, v.ImageLength) : v.ImageLength;
    bool complete = true, produced = false;
    int64_t y = 0;
    // Reads the strip at y (every plane of it) into data; false when a used plane fell short.
    const auto readStrip = [&](size_t i, std::vector<TBlockBytes>& data) {
        bool whole = true;
        for (int p = 0; p < planes; ++p) {
            const size_t k = size_t(p) * perPlane + i;
            if (!ReadBlock(dir, v.StripOffsets[k], v.StripByteCounts, k, data[size_t(p)]) &&
                p < decoder.UsedPlanes())
                whole = false;
        }
        return whole;
    };
    const int32_t workers = BlockWorkers(v, bitmap, perPlane);
    if (workers > 1) {
        // Strips are independent: each task reads its strip (under a lock, the stream being
        // one) and decodes it into its own rows, so the pixels are those of one worker. The
        // tasks are handed out in file order and no worker waits for another between strips.
        const auto strips = size_t(std::min<int64_t>(
            int64_t(perPlane), (int64_t(v.ImageLength) + rowsPerStrip - 1) / rowsPerStrip));
        // A slot per running task, kept from strip to strip: fresh buffers would be new memory
        // each time, whose first touch costs more than the read.
        struct TSlot {
            std::vector<TBlockBytes> data;
            TIOProgressRecord quiet; // progress is told on the calling thread
            std::unique_ptr<TBlockDecoder> decoder;
        };
        std::vector<TSlot> owned(static_cast<size_t>(workers));
        std::vector<TSlot*> idle;
        for (TSlot& slot : owned) {
            slot.data.resize(size_t(planes));
            slot.quiet.Aborting = progress.Aborting;
            slot.decoder = std::make_unique<TBlockDecoder>(v, bitmap, slot.quiet);
            idle.push_back(&slot);
        }
        std::mutex lock; // the stream, the free slots and the figures below
        bool whole = true;
        bool stopped = false;
        // Where the first strip that a stop cut short or skipped begins: every row from there
        // on is cleared, so that a stopped page is its top rows, as on one worker.
        int64_t cut = v.ImageLength;
        // Progress counts the rows of the strips done from the top without a gap, so that a
        // stop asked for at a figure keeps at least the rows that figure told.
        std::vector<uint8_t> finished(strips, 0);
        size_t prefix = 0;
        int32_t rowsDone = 0;
        const std::thread::id caller = std::this_thread::get_id();
        const auto decodeStrip = [&](int32_t k) {
            const int32_t top = int32_t(int64_t(k) * rowsPerStrip);
            const auto rows = int32_t(std::min<int64_t>(rowsPerStrip, v.ImageLength - top));
            TSlot* slot = nullptr;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (stopped) {
                    cut = std::min<int64_t>(cut, top);
                    return;
                }
                slot = idle.back();
                idle.pop_back();
            }
            // The slot goes back however the strip ends; a raise stops the other strips.
            struct TGiveBack {
                std::mutex& lock;
                std::vector<TSlot*>& idle;
                TSlot* slot;
                bool& stopped;
                bool raised = true;
                ~TGiveBack() {
                    std::lock_guard<std::mutex> hold(lock);
                    idle.push_back(slot);
                    stopped = stopped || raised;
                }
            } giveBack{lock, idle, slot, stopped};
            bool stripComplete = true;
            {
                std::lock_guard<std::mutex> hold(lock);
                stripComplete = readStrip(size_t(k), slot->data);
            }
            const bool decoded =
                slot->decoder->Decode(slot->data, 0, top, v.ImageWidth, rows, stripComplete);
            const int32_t written = slot->decoder->RowsWritten();
            const bool gave = slot->decoder->GoodRows() > 0;
            if (written < rows) {
                bmpfilt::ClearRows(bitmap, top + written, top + rows);
                stripComplete = false;
            }
            giveBack.raised = false;
            int32_t done = 0;
            {
                std::lock_guard<std::mutex> hold(lock);
                whole = whole && stripComplete && decoded;
                produced = produced || gave;
                stopped = stopped || !decoded;
                if (!decoded)
                    cut = std::min<int64_t>(cut, top + written);
                finished[size_t(k)] = 1;
                while (prefix < strips && finished[prefix])
                    ++prefix;
                rowsDone =
                    int32_t(std::min<int64_t>(int64_t(prefix) * rowsPerStrip, v.ImageLength));
                done = rowsDone;
            }
            if (std::this_thread::get_id() == caller) {
                progress.val = done;
                progress.ReportRow(progress.val);
                if (progress.Aborted()) {
                    std::lock_guard<std::mutex> hold(lock);
                    stopped = true;
                }
            }
        };
        // The strips go in runs of several per worker: progress is told (and a stop looked for)
        // between runs as well, however few strips the calling thread takes within one.
        const size_t run = size_t(workers) * 8;
        for (size_t first = 0; first < strips; first += run) {
            if (stopped || progress.Aborted()) {
                stopped = true;
                cut = std::min<int64_t>(cut, int64_t(first) * rowsPerStrip);
                break;
            }
            IERunTasks(
                int32_t(std::min(run, strips - first)), workers - 1,
                [&](int32_t k) { decodeStrip(int32_t(first) + k); }, true);
            progress.val = rowsDone;
            progress.ReportRow(progress.val);
        }
        complete = whole && !stopped;
        y = stopped ? cut : int64_t(strips) * rowsPerStrip;
    } else {
        std::vector<TBlockBytes> data(static_cast<size_t>(planes));
        for (size_t i = 0; i < perPlane && y < v.ImageLength; ++i, y += rowsPerStrip) {
            if (!readStrip(i, data))
                complete = false;
            const auto rows = int32_t(std::min<int64_t>(rowsPerStrip, v.ImageLength - y));
            const bool go = decoder.Decode(data, 0, int32_t(y), v.ImageWidth, rows, complete);
            produced = produced || decoder.GoodRows() > 0;
            if (decoder.RowsWritten() < rows) {
                bmpfilt::ClearRows(bitmap, int32_t(y) + decoder.RowsWritten(), int32_t(y) + rows);
                complete = false;
            }
            if (!go) {
                y += rows;
                complete = false;
                break;
            }
        }
    }
    // The page may have been allocated without zeroing (every row is written by its strip):
    // rows no strip gave are cleared.
    if (y < v.ImageLength) {
        bmpfilt::ClearRows(bitmap, int32_t(y), v.ImageLength);
        complete = false; // fewer strips than rows, or a stop
    }
    if (!complete)
        EndIncomplete(v, progress, produced);
}

} // namespace

void TiffReadStrips(const TTIFFDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap,
                    TIOProgressRecord& progress) {
    try {
        ReadStrips(dir, v, bitmap, progress);
    } catch (...) {
        bitmap.Fill(0); // rows may hold what the memory held before
        throw;
    }
}

void TiffReadTiles(const TTIFFDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap,
                   TIOProgressRecord& progress) {
    PrepareProgress(progress, v.ImageLength);
    if (v.TileWidth <= 0 || v.TileLength <= 0) {
        progress.SetAborting();
        return;
    }
    TBlockDecoder decoder(v, bitmap, progress);
    const int planes = decoder.Planes();
    const size_t perPlane = v.TileOffsets.size() / size_t(planes);
    const int64_t across = (int64_t(v.ImageWidth) + v.TileWidth - 1) / v.TileWidth;
    const int64_t down = (int64_t(v.ImageLength) + v.TileLength - 1) / v.TileLength;
    progress.per1 = 100.0 / double(std::max<int64_t>(1, across * down * v.TileLength));
    bool complete = int64_t(perPlane) >= across * down, produced = false;
    const int64_t tiles = std::min<int64_t>(int64_t(perPlane), across * down);
    const int32_t workers = BlockWorkers(v, bitmap, size_t((tiles + across - 1) / across));
    if (workers > 1) {
        // A row of tiles per task, so that no two workers write the same image rows (nor the
        // same byte of a bit-packed row); the rows are read in file order on this thread.
        struct TTile {
            std::vector<TBlockBytes> data;
            int32_t x = 0, y = 0;
        };
        struct TTileRow {
            std::vector<TTile> tiles;
            bool complete = true, decoded = true, produced = false;
        };
        std::vector<TTileRow> rows;
        int64_t i = 0;
        bool stopped = false;
        while (!stopped && i < tiles) {
            rows.clear();
            while (rows.size() < size_t(workers) * 2 && i < tiles) {
                TTileRow& row = rows.emplace_back();
                const int64_t rowEnd = std::min(tiles, (i / across + 1) * across);
                for (; i < rowEnd; ++i) {
                    TTile& tile = row.tiles.emplace_back();
                    tile.x = int32_t((i % across) * v.TileWidth);
                    tile.y = int32_t((i / across) * v.TileLength);
                    tile.data.resize(size_t(planes));
                    for (int p = 0; p < planes; ++p) {
                        const size_t k = size_t(p) * perPlane + size_t(i);
                        if (!ReadBlock(dir, v.TileOffsets[k], v.TileByteCounts, k,
                                       tile.data[size_t(p)]) &&
                            p < decoder.UsedPlanes())
                            row.complete = false;
                    }
                }
            }
            IERunTasks(int32_t(rows.size()), workers - 1, [&](int32_t k) {
                TTileRow& row = rows[size_t(k)];
                TIOProgressRecord quiet; // progress is told below, on this thread
                quiet.Aborting = progress.Aborting;
                TBlockDecoder own(v, bitmap, quiet);
                for (TTile& tile : row.tiles) {
                    if (!own.Decode(tile.data, tile.x, tile.y, v.TileWidth, v.TileLength,
                                    row.complete)) {
                        row.decoded = false;
                        break;
                    }
                    row.produced = row.produced || own.GoodRows() > 0;
                    tile.data = {};
                }
            });
            for (const TTileRow& row : rows) {
                complete = complete && row.complete;
                produced = produced || row.produced;
                stopped = stopped || !row.decoded;
                progress.val += int32_t(row.tiles.size()) * v.TileLength;
            }
            progress.ReportRow(progress.val);
            stopped = stopped || progress.Aborted();
        }
        if (!complete)
            EndIncomplete(v, progress, produced);
        return;
    }
    std::vector<TBlockBytes> data(static_cast<size_t>(planes));
    // Tiles left to right, top to bottom; surplus tiles would lie below the image and are left.
    for (size_t i = 0; i < perPlane && int64_t(i) < across * down; ++i) {
        const auto x = int32_t((int64_t(i) % across) * v.TileWidth);
        const auto y = int32_t((int64_t(i) / across) * v.TileLength);
        for (int p = 0; p < planes; ++p) {
            const size_t k = size_t(p) * perPlane + i;
            if (!ReadBlock(dir, v.TileOffsets[k], v.TileByteCounts, k, data[size_t(p)]) &&
                p < decoder.UsedPlanes())
                complete = false;
        }
        if (!decoder.Decode(data, x, y, v.TileWidth, v.TileLength, complete))
            break;
        produced = produced || decoder.GoodRows() > 0;
    }
    if (!complete)
        EndIncomplete(v, progress, produced);
}

namespace {

constexpr int tgJpegRestartInterval = 515;
constexpr int tgJpegQTables = 519;
constexpr int tgJpegDCTables = 520;
constexpr int tgJpegACTables = 521;

// Up to count bytes of the stream at base + offset; fewer at its end.
QByteArray ReadBytesAt(const TTIFFDirectory& dir, int64_t offset, int64_t count) {
    TStream& s = *dir.Stream;
    const int64_t at = dir.Base + offset;
    const int64_t size = s.Size();
    if (offset < 0 || at < 0 || at >= size || count <= 0)
        return {};
    count = std::min(count, size - at);
    QByteArray out(qsizetype(count), '\0');
    s.SetPosition(at);
    const int64_t got = s.Read(out.data(), count);
    out.resize(qsizetype(std::clamp<int64_t>(got, 0, count)));
    return out;
}

uint8_t Byte(const QByteArray& bytes, qsizetype i) {
    return uint8_t(bytes[i]);
}

// What an interchange header (or the JPEG table tags) gives every block.
struct TOldJpegTables {
    QByteArray segments; // DQT, DHT and DRI segments, whole
    QByteArray frame;    // the SOF segment, whole; empty when it is to be made
    bool scan = false;   // the header goes on into a scan: the stream is whole
    int32_t frameWidth = 0, frameHeight = 0;
    uint32_t dcTables = 0, acTables = 0; // bit i: Huffman table i is defined
};

void NoteHuffmanTables(const QByteArray& segment, TOldJpegTables& t) {
    // One DHT segment may define several tables, each class-and-id byte, 16 counts, values.
    qsizetype i = 4;
    while (i + 17 <= segment.size()) {
        const uint8_t classId = Byte(segment, i);
        int values = 0;
        for (int k = 0; k < 16; ++k)
            values += Byte(segment, i + 1 + k);
        (classId >> 4 ? t.acTables : t.dcTables) |= 1u << (classId & 3);
        i += 17 + values;
    }
}

// The markers of the interchange header from its SOI up to its scan or its end.
bool ParseInterchangeHeader(const QByteArray& bytes, TOldJpegTables& t) {
    const qsizetype n = bytes.size();
    if (n < 4 || Byte(bytes, 0) != 0xFF || Byte(bytes, 1) != 0xD8)
        return false;
    qsizetype i = 2;
    while (i + 4 <= n && Byte(bytes, i) == 0xFF) {
        const uint8_t marker = Byte(bytes, i + 1);
        if (marker == 0xFF) { // a fill byte before the marker
            ++i;
            continue;
        }
        if (marker == 0xD9)
            break;
        if (marker == 0xDA) {
            t.scan = true;
            break;
        }
        const qsizetype length = qsizetype(Byte(bytes, i + 2)) << 8 | Byte(bytes, i + 3);
        if (length < 2 || i + 2 + length > n)
            break;
        const QByteArray segment = bytes.mid(i, 2 + length);
        if (marker == 0xDB || marker == 0xDD) {
            t.segments += segment;
        } else if (marker == 0xC4) {
            t.segments += segment;
            NoteHuffmanTables(segment, t);
        } else if ((marker == 0xC0 || marker == 0xC1) && length >= 8) {
            t.frame = segment;
            t.frameHeight = Byte(segment, 5) << 8 | Byte(segment, 6);
            t.frameWidth = Byte(segment, 7) << 8 | Byte(segment, 8);
        }
        i += 2 + length;
    }
    return true;
}

// The tables from the JPEGQTables, JPEGDCTables and JPEGACTables tags: table i for component i.
bool TablesFromTags(const TTIFFDirectory& dir, int components, TOldJpegTables& t) {
    const std::vector<uint32_t> q = TiffGetTagIntegers(dir, tgJpegQTables);
    const std::vector<uint32_t> dc = TiffGetTagIntegers(dir, tgJpegDCTables);
    const std::vector<uint32_t> ac = TiffGetTagIntegers(dir, tgJpegACTables);
    const auto count = size_t(components);
    if (q.size() < count || dc.size() < count || ac.size() < count)
        return false;
    QByteArray out;
    for (int i = 0; i < components; ++i) {
        const QByteArray table = ReadBytesAt(dir, q[size_t(i)], 64);
        if (table.size() != 64)
            return false;
        out += QByteArray("\xFF\xDB\x00\x43", 4);
        out += char(i);
        out += table;
    }
    for (int kind = 0; kind < 2; ++kind) {
        for (int i = 0; i < components; ++i) {
            const uint32_t at = (kind == 0 ? dc : ac)[size_t(i)];
            const QByteArray counts = ReadBytesAt(dir, at, 16);
            if (counts.size() != 16)
                return false;
            int values = 0;
            for (int k = 0; k < 16; ++k)
                values += Byte(counts, k);
            if (values > 256)
                return false;
            const QByteArray symbols = ReadBytesAt(dir, int64_t(at) + 16, values);
            if (symbols.size() != values)
                return false;
            const int length = 2 + 1 + 16 + values;
            out += char(0xFF);
            out += char(0xC4);
            out += char(length >> 8);
            out += char(length);
            out += char(kind << 4 | i);
            out += counts;
            out += symbols;
            (kind == 0 ? t.dcTables : t.acTables) |= 1u << i;
        }
    }
    const int64_t restart = TiffGetTagInteger(dir, tgJpegRestartInterval, 0, 0);
    if (restart > 0 && restart <= 0xFFFF) {
        out += QByteArray("\xFF\xDD\x00\x04", 4);
        out += char(restart >> 8);
        out += char(restart);
    }
    t.segments = out;
    return true;
}

// A baseline frame header for the page's components: luma subsampled as the page says.
QByteArray MakeFrame(const TTIFFVars& v) {
    const int n = v.SamplesPerPixel;
    QByteArray f;
    f += char(0xFF);
    f += char(0xC0);
    f += char(0);
    f += char(8 + 3 * n);
    f += char(8);
    f += QByteArray(4, '\0'); // the size, set per block
    f += char(n);
    for (int i = 0; i < n; ++i) {
        f += char(i + 1);
        f += char(i == 0 && n == 3 ? (v.YCbCrSubH << 4 | v.YCbCrSubV) : 0x11);
        f += char(i);
    }
    return f;
}

// The table of a class for a component: its own when defined, else chroma's (1) or luma's (0).
int TableFor(uint32_t defined, int component) {
    if (defined & (1u << component))
        return component;
    return component > 0 && (defined & 2u) ? 1 : 0;
}

// A scan header over the frame's components.
QByteArray MakeScan(const QByteArray& frame, const TOldJpegTables& t) {
    const int n = frame.size() >= 10 ? Byte(frame, 9) : 0;
    if (n < 1 || frame.size() < 10 + 3 * n)
        return {};
    QByteArray s;
    s += char(0xFF);
    s += char(0xDA);
    s += char(0);
    s += char(6 + 2 * n);
    s += char(n);
    for (int i = 0; i < n; ++i) {
        s += frame[10 + 3 * i];
        s += char(TableFor(t.dcTables, i) << 4 | TableFor(t.acTables, i));
    }
    s += char(0);
    s += char(63);
    s += char(0);
    return s;
}

} // namespace

void TiffReadOldJpeg(const TTIFFDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap,
                     TIOProgressRecord& progress) {
    if (v.TileWidth > 0 || v.TileLength > 0) {
        if (v.TileOffsets.empty()) {
            v.TileOffsets = v.StripOffsets;
            v.TileByteCounts = v.StripByteCounts;
        }
    }
    const bool tiled = (v.TileWidth > 0 || v.TileLength > 0) && !v.TileOffsets.empty();
    const std::vector<uint32_t>& blocks = tiled ? v.TileOffsets : v.StripOffsets;

    // The interchange header, when there is one: a whole stream, or the tables of every block.
    TOldJpegTables t;
    bool header = false;
    if (v.JpegInterchangeFormat != 0) {
        // Tables and the frame header lie in the first few kilobytes; a megabyte leaves room
        // for the application segments before them.
        const QByteArray bytes = ReadBytesAt(dir, v.JpegInterchangeFormat, int64_t(1) << 20);
        header = ParseInterchangeHeader(bytes, t);
    }
    if (header && t.scan && !t.frame.isEmpty() && t.frameWidth >= v.ImageWidth &&
        t.frameHeight >= v.ImageLength) {
        TStream& s = *dir.Stream;
        s.SetPosition(dir.Base + int64_t(v.JpegInterchangeFormat));
        const int32_t length = GetJpegStreamLength(s);
        v.StripOffsets = {v.JpegInterchangeFormat};
        v.StripByteCounts = {uint32_t(std::max(length, 0))};
        v.RowsPerStrip = v.ImageLength;
        v.OldJpegHeader.clear();
        v.OldJpegFrameAt = -1;
        TiffReadStrips(dir, v, bitmap, progress);
        return;
    }
    if (blocks.empty()) {
        progress.SetAborting();
        return;
    }
    // Tables of the interchange header count only when it holds both kinds.
    if (!header || t.segments.isEmpty() || t.dcTables == 0 || t.acTables == 0) {
        const QByteArray frame = t.frame;
        const int32_t fw = t.frameWidth, fh = t.frameHeight;
        t = {};
        if (TablesFromTags(dir, v.SamplesPerPixel, t)) {
            t.frame = frame;
            t.frameWidth = fw;
            t.frameHeight = fh;
        } else {
            t = {};
        }
    }
    if (t.frame.isEmpty() || Byte(t.frame, 9) != v.SamplesPerPixel)
        t.frame = MakeFrame(v);
    if (!t.segments.isEmpty()) {
        v.OldJpegHeader = QByteArray("\xFF\xD8", 2) + t.segments;
        v.OldJpegFrameAt = int32_t(v.OldJpegHeader.size());
        v.OldJpegHeader += t.frame;
        // The first block may bring the scan header the others go without.
        v.OldJpegScan = MakeScan(t.frame, t);
        const QByteArray first = ReadBytesAt(dir, blocks[0], 4);
        if (first.size() == 4 && Byte(first, 0) == 0xFF && Byte(first, 1) == 0xDA) {
            const int length = Byte(first, 2) << 8 | Byte(first, 3);
            const QByteArray scan = ReadBytesAt(dir, blocks[0], 2 + length);
            if (length >= 8 && scan.size() == 2 + length)
                v.OldJpegScan = scan;
        }
    }
    // Without tables, only blocks that are whole JPEG streams decode.
    if (tiled)
        TiffReadTiles(dir, v, bitmap, progress);
    else
        TiffReadStrips(dir, v, bitmap, progress);
}

} // namespace orbipix
