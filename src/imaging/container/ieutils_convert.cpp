// Conversion between the nine pixel formats, the colour-space helpers and the reduction to
// black and white.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/container/ieconvert.h"
#include "imaging/container/iepixelreader.h"
#include "imaging/container/iequantizer.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

// Thresholds 0 to 63, each occurring once, for an 8 by 8 dither cell. ConvertRows indexes it as (x
// % 8) * 8 + y % 8, so a line of eight numbers here belongs to one image column, not to one image
// row.
const std::array<uint8_t, 64> IEBayerMatrix = {0,  32, 8,  40, 2,  34, 10, 42, //
                                               48, 16, 56, 24, 50, 18, 58, 26, //
                                               12, 44, 4,  36, 14, 46, 6,  38, //
                                               60, 28, 52, 20, 62, 30, 54, 22, //
                                               3,  35, 11, 43, 1,  33, 9,  41, //
                                               51, 19, 59, 27, 49, 17, 57, 25, //
                                               15, 47, 7,  39, 13, 45, 5,  37, //
                                               63, 31, 55, 23, 61, 29, 53, 21};

namespace {

using pixel::Reader;

// Pairs that are not converted directly: the source is first turned into ie24RGB in place.
bool GoesThrough24(TIEPixelFormat s, TIEPixelFormat d, bool threshold) {
    // CMYK is converted directly to and from ie24RGB alone; a pair of CMYK with another format
    // needs the detour.
    if (s == ieCMYK)
        return d != ie24RGB;
    if (d == ieCMYK)
        return s != ie24RGB;
    // Palettes are built by a quantizer that ConvertPixels sets up for ie24RGB sources, hence the
    // detour to ie8p. For black and white, 48-bit colour takes it when thresholding, while
    // dithering reads the 48-bit pixels directly.
    return s == ieRGB48 && (d == ie8p || (d == ie1g && threshold));
}

// Compile-time partner of GoesThrough24: it keeps ConvertRows from being instantiated for pairs
// that never reach it. A change to one of the two must be matched in the other, or a pair would
// silently convert no pixels.
template <TIEPixelFormat S, TIEPixelFormat D>
constexpr bool Direct() {
    // This branch takes in empty formats, equal formats and CMYK sources; of these, CMYK to
    // ie24RGB alone yields true.
    if constexpr (S == ieNull || D == ieNull || S == D || S == ieCMYK)
        return D == ie24RGB && S == ieCMYK;
    else if constexpr (D == ieCMYK)
        return S == ie24RGB;
    else if constexpr (D == ie8p)
        return S != ieRGB48;
    else
        return true;
}

// Takes its size from dest, so source must be at least as large. The quantizer is used, and must
// not be null, just for ie24RGB to ie8p. Palette destinations need their palette set beforehand,
// as ConvertPixels does.
template <TIEPixelFormat S, TIEPixelFormat D>
void ConvertRows(TIEBitmap& dest, TIEBitmap& source, const TIEQuantizer* quantizer) {
    const int32_t width = dest.Width(), height = dest.Height();
    const std::array<TRGB, 256> palette = pixel::PaletteOf(source);
    for (int32_t y = 0; y < height; ++y) {
        const Reader<S> in{source.Scanline(y), palette.data()};
        uint8_t* out = dest.Scanline(y);
        if constexpr (D == ie1g) {
            // Ordered dither on the pixel's grey level, 0..63.
            std::memset(out, 0, size_t(dest.RowLen()));
            // The row fixes the offset and x steps through the matrix by 8. At x = 2, y = 1 the
            // threshold is entry 17, which is 44; a grey of 180 gives 180 >> 2 = 45 and sets the
            // bit.
            const uint8_t* column = &IEBayerMatrix[size_t(y % 8)];
            for (int32_t x = 0; x < width; ++x)
                if (column[(x % 8) * 8] < (in.Grey8(x) >> 2))
                    out[x >> 3] |= uint8_t(0x80 >> (x & 7));
        } else if constexpr (D == ie8p && S == ie1g) {
            for (int32_t x = 0; x < width; ++x)
                out[x] = in.Bit(x) ? 1 : 0;
        } else if constexpr (D == ie8p && S == ie24RGB) {
            for (int32_t x = 0; x < width; ++x)
                out[x] = uint8_t(quantizer->RGBToIndex(in.RGB8(x)));
        } else if constexpr (D == ie8p || D == ie8g) {
            // For ie8p the grey value serves as the palette index, which holds because
            // ConvertPixels has loaded a ramp where entry i is grey i.
            for (int32_t x = 0; x < width; ++x)
                out[x] = in.Grey8(x);
        } else if constexpr (D == ie16g) {
            auto* o = reinterpret_cast<uint16_t*>(out);
            for (int32_t x = 0; x < width; ++x)
                o[x] = in.Grey16(x);
        } else if constexpr (D == ie24RGB) {
            auto* o = reinterpret_cast<TRGB*>(out);
            for (int32_t x = 0; x < width; ++x)
                o[x] = in.RGB8(x);
        } else if constexpr (D == ie32f) {
            auto* o = reinterpret_cast<float*>(out);
            for (int32_t x = 0; x < width; ++x)
                o[x] = in.GreyF(x);
        } else if constexpr (D == ieCMYK) {
            auto* o = reinterpret_cast<TCMYK*>(out);
            for (int32_t x = 0; x < width; ++x)
                o[x] = RGBToCMYK(in.RGB8(x));
        } else if constexpr (D == ieRGB48) {
            auto* o = reinterpret_cast<TRGB48*>(out);
            for (int32_t x = 0; x < width; ++x)
                o[x] = in.RGB16(x);
        }
    }
}

// Converts the pixels of source into dest (same size, dest allocated in its format) and hands
// the source's alpha channel over. Storage of either image does not matter here.
void ConvertPixels(TIEBitmap& dest, TIEBitmap& source) {
    const TIEPixelFormat s = source.PixelFormat(), d = dest.PixelFormat();
    // A nonzero BWConversion on the destination selects thresholding for black and white; zero
    // selects the ordered dither.
    const bool threshold = dest.BWConversion != 0;
    // With equal or empty formats no pixels are converted, but the alpha channel and palette steps
    // at the end still run.
    if (s != ieNull && s != d && d != ieNull) {
        // The source itself is changed to ie24RGB, so its former pixels are gone afterwards. The
        // recursion goes one level deep, because no pair starting from ie24RGB asks for the
        // detour.
        if (GoesThrough24(s, d, threshold)) {
            source.ConvertToPixelFormat(ie24RGB);
            ConvertPixels(dest, source);
            return;
        }
        const TIEDataAccess sourceAccess = source.Access, destAccess = dest.Access;
        source.Access = iedRead;
        dest.Access = iedWrite;
        // -1 asks ThresholdToBW for the average-based threshold.
        if (d == ie1g && threshold) {
            ThresholdToBW(source, dest, -1, TIOProgressRecord{});
        } else if (d == ie8p && s == ie1g) {
            // The one-bit rows become indices 0 and 1, so just these two entries matter.
            dest.SetPaletteColor(0, TRGB{0, 0, 0});
            dest.SetPaletteColor(1, TRGB{255, 255, 255});
        } else if (d == ie8p && s != ie24RGB) {
            for (int32_t i = 0; i < 256; ++i)
                dest.SetPaletteColor(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
        }
        std::unique_ptr<TIEQuantizer> quantizer;
        // The quantizer's palette is copied to dest before the rows are converted, since the
        // indices from RGBToIndex refer to it. PaletteUsed is clamped, so 0 still yields one
        // colour and 1000 yields 256.
        if (d == ie8p && s == ie24RGB) {
            std::array<TRGB, 256> palette{};
            quantizer = std::make_unique<TIEQuantizer>(source, palette.data(), 255,
                                                       std::clamp(dest.PaletteUsed, 1, 256), -1, 0);
            for (int32_t i = 0; i < 256; ++i)
                dest.SetPaletteColor(i, palette[size_t(i)]);
        }
        // ThresholdToBW has already written the pixels; running ConvertRows as well would replace
        // them with the dithered version.
        if (!(d == ie1g && threshold)) {
            IEDispatchFormat(s, [&](auto sf) {
                // Two nested dispatches turn the run-time pair into template arguments, and Direct
                // filters out the pairs without a row loop.
                IEDispatchFormat(d, [&](auto df) {
                    constexpr TIEPixelFormat S = decltype(sf)::Format, D = decltype(df)::Format;
                    if constexpr (Direct<S, D>())
                        ConvertRows<S, D>(dest, source, quantizer.get());
                });
            });
        }
        source.Access = sourceAccess;
        dest.Access = destAccess;
    }
    // The old alpha channel of dest goes first, so none survives when the source has none. The
    // source's channel is copied and then removed, which leaves the source without alpha even if
    // the formats were equal.
    dest.RemoveAlphaChannel();
    if (source.HasAlphaChannel()) {
        dest.GetAlphaChannel()->Assign(source.GetAlphaChannel());
        source.RemoveAlphaChannel();
    }
    dest.UpdateVclPalette();
}

} // namespace

// Does nothing unless the sizes match, nor when this image uses QImage storage. Although source
// looks like an input, it loses its alpha channel and may end up as ie24RGB, so pass an image that
// can be altered.
void TIEBitmap::CopyAndConvertFormat(TIEBitmap& source) {
    if (source.Width() != Width() || source.Height() != Height() || Location() == ieTBitmap)
        return;
    ConvertPixels(*this, source);
}

void TIEBitmap::ConvertToPixelFormat(TIEPixelFormat format) {
    // Every storage converts the same way, QImage storage included, so that the pixels always
    // match the format (formats QImage cannot hold leave the image empty).
    const int32_t width = Width(), height = Height();
    // Size and format have to be read before MoveDataTo takes the pixels away. If Allocate then
    // fails, the pixels go with previous when it leaves scope.
    const TIEPixelFormat old = PixelFormat();
    TIEBitmap previous;
    MoveDataTo(previous);
    if (!Allocate(width, height, format))
        return;
    if (old != ieNull && PixelFormat() == old) {
        // The storage cannot hold the format asked for (16-bit grey in a QImage stays 8-bit):
        // the pixels stay as they were.
        const size_t bytes = size_t(std::min(RowLen(), previous.RowLen()));
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(Scanline(y), previous.Scanline(y), bytes);
        // The kept bytes may be palette indices, which need their old palette to show the same
        // colours.
        previous.CopyPaletteTo(this);
    }
    // When the format did not change, this call just carries the alpha channel across and updates
    // the palette.
    if (old != ieNull)
        ConvertPixels(*this, previous);
}

// The check avoids moving, reallocating and copying the pixels when the format is already right.
void TIEBitmap::SetPixelFormat(TIEPixelFormat format) {
    if (format != PixelFormat())
        ConvertToPixelFormat(format);
}

// ---- Averages, histogram and threshold ----

void GetAverageRGB(TIEBitmap& bitmap, int32_t& red, int32_t& green, int32_t& blue) {
    // Set first, so that an empty image reports 0 for each channel.
    red = green = blue = 0;
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    if (width < 1 || height < 1)
        return;
    const std::array<TRGB, 256> palette = pixel::PaletteOf(bitmap);
    int64_t total[3] = {0, 0, 0};
    IEDispatchFormat(bitmap.PixelFormat(), [&](auto f) {
        constexpr TIEPixelFormat F = decltype(f)::Format;
        if constexpr (F != ieNull) {
            for (int32_t y = 0; y < height; ++y) {
                const Reader<F> in{bitmap.Scanline(y), palette.data()};
                int64_t sum[3] = {0, 0, 0};
                for (int32_t x = 0; x < width; ++x) {
                    const TRGB c = in.RGB8(x);
                    sum[0] += c.r;
                    sum[1] += c.g;
                    sum[2] += c.b;
                }
                // Each row is averaged and truncated before the rows are averaged, so the result
                // can fall below the true mean. Two rows of width 4 with sums 3 and 5 give 0 and
                // 1, and then 1 / 2 = 0, though the true mean is 1.
                for (int k = 0; k < 3; ++k)
                    total[k] += sum[k] / width;
            }
        }
    });
    red = int32_t(total[0] / height);
    green = int32_t(total[1] / height);
    blue = int32_t(total[2] / height);
}

void GrayHistogram(TIEBitmap& bitmap, std::array<uint32_t, 256>& histogram) {
    histogram.fill(0);
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    const std::array<TRGB, 256> palette = pixel::PaletteOf(bitmap);
    IEDispatchFormat(bitmap.PixelFormat(), [&](auto f) {
        constexpr TIEPixelFormat F = decltype(f)::Format;
        if constexpr (F != ieNull) {
            for (int32_t y = 0; y < height; ++y) {
                const Reader<F> in{bitmap.Scanline(y), palette.data()};
                for (int32_t x = 0; x < width; ++x) {
                    // One-bit pixels are counted in bins 0 and 1, not 0 and 255; other formats use
                    // their 8-bit grey value.
                    if constexpr (F == ie1g)
                        ++histogram[in.Bit(x) ? 1 : 0];
                    else
                        ++histogram[in.Grey8(x)];
                }
            }
        }
    });
}

namespace {

// Kapur's maximum entropy threshold; -2 when no level separates the histogram.
int32_t EntropyThreshold(TIEBitmap& bitmap) {
    std::array<uint32_t, 256> histogram;
    GrayHistogram(bitmap, histogram);
    const double pixels = double(bitmap.PixelCount());
    if (pixels <= 0)
        return -2;
    double p[256];
    double hn = 0;
    for (int i = 0; i < 256; ++i) {
        // Turns counts into shares and sums the entropy of the whole histogram in hn. Empty levels
        // are skipped because log(0) would spoil the sum.
        p[i] = histogram[size_t(i)] / pixels;
        if (p[i] != 0)
            hn -= p[i] * std::log(p[i]);
    }
    int32_t threshold = -2;
    double best = 0, phi = 0, pt = 0, ht = 0;
    bool any = false;
    for (int t = 1; t < 256; ++t) {
        // pt is the share of pixels darker than t and ht their part of the entropy sum. Level t
        // itself counts as bright, matching the >= test in ThresholdToBW.
        pt += p[t - 1];
        if (p[t - 1] > 0)
            ht -= p[t - 1] * std::log(p[t - 1]);
        // phi is the entropy of the dark part plus that of the bright part. The guard avoids
        // dividing by zero or taking log(0) when one part is empty; phi then keeps its last value,
        // which cannot beat best.
        if (pt > 0 && pt < 1)
            phi = std::log(pt - pt * pt) + ht / pt + (hn - ht) / (1 - pt);
        // The strict comparison keeps the lowest of equal scores. With four equally common levels
        // 0, 50, 100 and 150, the levels 51 to 100 tie at about 1.386 and 51 is returned.
        if (phi > 0 && (!any || phi > best)) {
            best = phi;
            threshold = t;
            any = true;
        }
    }
    return threshold;
}

// Weighs the channel averages by 21, 71 and 8 percent, as ThresholdToBW does for single pixels:
// red 200, green 100, blue 50 give 117. The upper limit means that a bright image averaging 230 is
// split at 175.
int32_t AverageThreshold(TIEBitmap& bitmap) {
    int32_t r, g, b;
    GetAverageRGB(bitmap, r, g, b);
    // At least 1, so that black never turns white (an all-black image averages 0).
    return std::clamp((r * 21 + g * 71 + b * 8) / 100, 1, 175);
}

} // namespace

// A threshold of 0 or more is used as given, -2 selects the entropy method and other negative
// values the average. Unless the source is already ie1g, dest must be allocated as ie1g
// beforehand, since its rows are written as bits.
void ThresholdToBW(TIEBitmap& source, TIEBitmap& dest, int32_t threshold,
                   const TIOProgressRecord& progress) {
    if (source.PixelFormat() == ie1g) {
        dest.AssignImage(source);
        return;
    }
    if (threshold == -2)
        threshold = EntropyThreshold(source);
    // A histogram without a usable split (one grey level) falls back to the average.
    if (threshold < 0)
        threshold = AverageThreshold(source);
    const int32_t width = std::min(source.Width(), dest.Width());
    const int32_t height = std::min(source.Height(), dest.Height());
    const std::array<TRGB, 256> palette = pixel::PaletteOf(source);
    IEDispatchFormat(source.PixelFormat(), [&](auto f) {
        constexpr TIEPixelFormat F = decltype(f)::Format;
        if constexpr (F != ieNull) {
            for (int32_t y = 0; y < height; ++y) {
                const Reader<F> in{source.Scanline(y), palette.data()};
                uint8_t* out = dest.Scanline(y);
                // Clearing the row makes it black, padding included, so the loop needs to set just
                // the white bits.
                std::memset(out, 0, size_t(dest.RowLen()));
                for (int32_t x = 0; x < width; ++x) {
                    const TRGB c = in.RGB8(x);
                    // A pixel exactly on the threshold turns white: at 117, grey 117 is white and
                    // grey 116 black.
                    if ((c.r * 21 + c.g * 71 + c.b * 8) / 100 >= threshold)
                        out[x >> 3] |= uint8_t(0x80 >> (x & 7));
                }
                // The added 0.5 keeps the percentage below 100 even on the last row: with 100 rows
                // it ends at 99.
                if (progress.fOnProgress)
                    progress.fOnProgress(progress.Sender,
                                         int32_t((y + 1) * 100.0 / (source.Height() + 0.5)));
            }
        }
    });
}

// ---- CIE L*a*b* ----

std::array<uint8_t, 3> IERGBToLab(const TRGB& colour) {
    // Undoes the sRGB transfer curve, because the matrix below applies to linear light.
    const auto linear = [](uint8_t c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double r = linear(colour.r), g = linear(colour.g), b = linear(colour.b);
    // Dividing by the white point makes x, y and z about 1 for white, so that a and b come out
    // near 0 for greys.
    const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
    const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
    const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    const double l = y > 0.008856 ? 116 * f(y) - 16 : 903.3 * y;
    // Lightness 0..100 is stretched to a byte and truncated, so 50 is stored as 127. The other two
    // are signed values kept in unsigned bytes: -20 is stored as 236.
    return {uint8_t(int32_t(l * 2.55)), uint8_t(int8_t(int32_t(500 * (f(x) - f(y))))),
            uint8_t(int8_t(int32_t(200 * (f(y) - f(z)))))};
}

TRGB IELabToRGB(const std::array<uint8_t, 3>& lab) {
    // The factor is 100 / 255, the reverse of the scaling in IERGBToLab; 127 comes back as about
    // 49.8. The casts to int8_t recover the sign, so 236 reads as -20 again.
    const double l = lab[0] * 0.39215686275;
    const double a = int8_t(lab[1]), b = int8_t(lab[2]);
    const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    // Reverses the cube root, or the straight segment that replaces it near zero; the subtracted
    // constant is 16 / 116.
    const auto inverse = [](double t) {
        const double t3 = t * t * t;
        return t3 > 0.008856 ? t3 : (t - 0.13793103448) / 7.787;
    };
    const double x = inverse(fx) * 0.95047, y = inverse(fy), z = inverse(fz) * 1.08883;
    // Applies the sRGB curve and rounds. Lab can describe colours outside the RGB range, so the
    // clamp is needed before the value is narrowed to a byte.
    const auto channel = [](double v) {
        v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        return uint8_t(std::clamp(std::nearbyint(v * 255), 0.0, 255.0));
    };
    // TRGB is filled blue first, so the matrix rows stand in the order blue, green, red.
    return TRGB{channel(0.0557 * x - 0.204 * y + 1.057 * z),
                channel(-0.9689 * x + 1.8758 * y + 0.0415 * z),
                channel(3.2406 * x - 1.5372 * y - 0.4986 * z)};
}

} // namespace orbipix
