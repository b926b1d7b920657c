// Drawing a rectangle of an image of any pixel format, scaled by nearest neighbour (or first
// resampled with a filter), into a rectangle of a 24-bit image, with transparency, the source's
// alpha channel, display adjustments and the blend operations.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <QImage>
#include <QRect>

#include "imaging/container/ieconvert.h"
#include "imaging/container/iedibbitmap.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/iepixelreader.h"
#include "imaging/container/ierenderops.h"
#include "imaging/container/ieresamplehooks.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

namespace {

// Per-channel display adjustment of 24-bit (and, by its high byte, 48-bit) sources.
struct Adjust {
    int32_t offset[3]; // red, green, blue
    int64_t factor;    // contrast, 16.16 fixed point
    // The same contrast as factor, unrounded, for the 16-bit channels.
    double realFactor;
    bool identity; // an operation without offsets or contrast

    explicit Adjust(TIEBitmap& source) {
        for (int k = 0; k < 3; ++k)
            offset[k] = source.ChannelOffset[size_t(k)];
        // Contrast 0 gives 1.0, 5 gives 1.5 and -25 gives 0.5. At -100 the factor is 0 and every
        // channel becomes the middle value 128.
        realFactor = source.Contrast < 0 ? 1 - std::sqrt(double(-source.Contrast)) / 10
                                         : double(source.Contrast) / 10 + 1;
        factor = int64_t(realFactor * 65536);
        identity = factor == 65536 && offset[0] == 0 && offset[1] == 0 && offset[2] == 0;
    }
    uint8_t Channel8(int32_t v, int k) const {
        // The offset is added before the contrast stretches the distance from 128. With factor 1.5
        // and no offset, 200 becomes 72 * 1.5 + 128 = 236, while 228 reaches 278 and is clamped to
        // 255.
        return ClampToByte(int32_t(factor * (v + offset[k] - 128) / 65536 + 128));
    }
    TRGB Apply(const TRGB& c) const {
        // The members are filled blue first, while the offsets are indexed red 0, green 1, blue 2.
        return {Channel8(c.b, 2), Channel8(c.g, 1), Channel8(c.r, 0)};
    }
    uint8_t Channel16(int32_t v, int k) const {
        // The stretch is done at 16-bit precision around 32768 and reduced to a byte at the end:
        // with factor 1.5, 40000 becomes 43616 and shows as 170. Clamping comes before the integer
        // conversion, which could not hold arbitrary doubles.
        const double s = std::trunc((v + offset[k] - 32768) * realFactor + 32768);
        return uint8_t(int32_t(std::clamp(s, 0.0, 65535.0)) >> 8);
    }
    TRGB Apply(const TRGB48& p) const {
        return {Channel16(p.b, 2), Channel16(p.g, 1), Channel16(p.r, 0)};
    }
};

// The colour a source pixel shows: grey formats through the display range.
template <TIEPixelFormat F>
struct Source {
    pixel::Reader<F> in;
    double rangeMin, rangeMax;

    uint8_t Range(double v, bool integer) const {
        // Values outside the range stick to its ends. With a range of 50 to 150, a value of 100
        // gives 127, anything below 50 gives 0 and anything above 150 gives 255.
        double lo = rangeMin, hi = rangeMax;
        if (integer) {
            lo = std::trunc(lo);
            hi = std::trunc(hi);
        }
        const double s = (std::min(std::max(v, lo), hi) - lo) / (rangeMax - rangeMin) * 255;
        return uint8_t(std::clamp(std::trunc(s), 0.0, 255.0));
    }
    TRGB Colour(int32_t x) const {
        if constexpr (F == ie8g || F == ie16g || F == ie32f) {
            // Equal ends mean that no display range is set. The test also keeps Range from
            // dividing by zero; such pixels go through the reader's plain conversion below.
            if (rangeMax - rangeMin != 0) {
                double v;
                if constexpr (F == ie8g)
                    v = in.row[x];
                else if constexpr (F == ie16g)
                    v = in.template At<uint16_t>(x);
                else
                    v = in.template At<float>(x);
                const uint8_t g = Range(v, F != ie32f);
                return {g, g, g};
            }
        }
        return in.RGB8(x);
    }
};

struct Geometry {
    // Destination limits are inclusive and already clipped. xdst and ydst stay the origin of the
    // drawn rectangle, since the lookup tables count from there.
    int32_t firstRow, lastRow, firstCol, lastCol, xdst, ydst, xsrc, ysrc;
    bool unscaled; // both steps exactly 1
    // Not owned: the tables must outlive the rendering. Both are empty when rows can be copied
    // straight.
    const std::vector<int32_t>* xlut;
    const std::vector<int32_t>* ylut;
    // Clipping moves firstRow but not ydst, so with ydst 10 row 13 uses entry 3 whatever the
    // update rectangle is.
    int32_t SourceRow(int32_t r) const { return (*ylut)[size_t(r - ydst)]; }
    int32_t SourceCol(int32_t c) const { return (*xlut)[size_t(c - xdst)]; }
};

// Dividing by 256 makes weight 255 fall slightly short: from 100 towards 200 it gives 100 + (25500
// >> 8) = 199. Callers that need the exact source colour store it instead of blending.
inline void Blend(uint8_t& d, int32_t s, int32_t a) {
    d = uint8_t(d + ((a * (s - d)) >> 8));
}
inline void BlendPixel(uint8_t* d, const TRGB& s, int32_t a) {
    Blend(d[0], s.b, a);
    Blend(d[1], s.g, a);
    Blend(d[2], s.r, a);
}

// What a renderer does with each pixel.
enum Mode {
    kPlain, // store the colour
    kAlpha, // blend by min(transparency, alpha)
    kMerge, // composite onto the destination and its own alpha channel
};

// Format, mode and operation are template arguments, so the pixel loop holds no run-time choice
// between them. A negative Op means no operation and no display adjustment.
template <TIEPixelFormat F, Mode M, int Op>
void RenderRows(TIEBitmap& source, TIEBitmap& dest, const std::vector<uint8_t*>& rows,
                const Geometry& g, bool useAlpha, int32_t transparency, bool solidBackground) {
    const std::array<TRGB, 256> palette = pixel::PaletteOf(source);
    const Adjust adjust(source);
    TIEBitmap* alpha = useAlpha ? source.GetAlphaChannel() : nullptr;
    // The destination's alpha is touched in merge mode only, and only if the destination already
    // has one.
    TIEBitmap* destAlpha = M == kMerge && dest.HasAlphaChannel() ? dest.GetAlphaChannel() : nullptr;
    // Rows mapping to the same source row look the same on a uniform background.
    const bool reuseRows = solidBackground && destAlpha == nullptr && (F == ie1g || F == ie24RGB);
    const size_t spanBytes = size_t(g.lastCol - g.firstCol + 1) * 3;
    int32_t previousSourceRow = -1;
    uint8_t* previousRow = nullptr;
    for (int32_t r = g.firstRow; r <= g.lastRow; ++r) {
        uint8_t* out = rows[size_t(r)] + size_t(g.firstCol) * 3;
        // Without tables the source row follows from the offset alone; otherwise it comes from
        // ylut.
        const int32_t sy = g.unscaled && g.ylut->empty() ? r - g.ydst + g.ysrc : g.SourceRow(r);
        // At double size, rows 0 and 1 both map to source row 0, and the second is a copy of the
        // finished first. This holds only if both had the same background, which is what
        // solidBackground promises.
        if (reuseRows && sy == previousSourceRow) {
            std::memcpy(out, previousRow, spanBytes);
            continue;
        }
        const Source<F> in{{source.Scanline(sy), palette.data()}, source.RangeMin, source.RangeMax};
        const uint8_t* a = alpha ? alpha->Scanline(sy) : nullptr;
        uint8_t* da = destAlpha ? destAlpha->Scanline(r) : nullptr;
        if constexpr (F == ie24RGB && M == kPlain && Op < 0) {
            // The one case that runs without tables: opaque 24-bit pixels at scale 1 are copied as
            // a block. With xdst 10, xsrc 4 and firstCol 12, reading starts at source column 6,
            // byte 18.
            if (g.unscaled && g.xlut->empty()) {
                std::memcpy(out, in.in.row + size_t(g.firstCol - g.xdst + g.xsrc) * 3, spanBytes);
                previousSourceRow = sy;
                previousRow = out;
                continue;
            }
        }
        // Held in locals: stores through `out` may alias anything the compiler cannot see.
        const int32_t* cols = g.xlut->data() - g.xdst;
        const int32_t lastCol = g.lastCol;
        for (int32_t c = g.firstCol; c <= lastCol; ++c, out += 3) {
            const int32_t sx = cols[c];
            TRGB s;
            // 48-bit pixels are adjusted from their 16-bit values; going through Colour first
            // would drop the low bytes before the contrast stretch.
            if constexpr (Op >= 0 && F == ieRGB48)
                s = adjust.Apply(in.in.template At<TRGB48>(sx));
            else if constexpr (Op >= 0)
                s = adjust.Apply(in.Colour(sx));
            else
                s = in.Colour(sx);
            if constexpr (Op >= 0) {
                // Combine with the destination by the operation first.
                TRGB combined{out[0], out[1], out[2]};
                // The combined colour replaces s, so storing or blending below works the same with
                // and without an operation.
                blend::Pixel<Op>(&s.b, &combined.b);
                s = combined;
            }
            if constexpr (M == kPlain) {
                out[0] = s.b;
                out[1] = s.g;
                out[2] = s.r;
            } else {
                // The smaller of the two weights wins: transparency 128 with alpha 200 gives 128,
                // with alpha 50 it gives 50.
                const int32_t av = a ? std::min<int32_t>(transparency, a[sx]) : transparency;
                if constexpr (M == kMerge && Op < 0) {
                    if (da) {
                        // C is the source's share, D what the destination still contributes, E the
                        // resulting alpha. With av 51 over an opaque pixel, C is 0.2, D 0.8 and E
                        // 1, so 100 under 200 becomes 120. Over a fully transparent pixel D is 0
                        // and the source colour is taken unmixed.
                        const double C = av / 255.0, D = (1 - C) * da[c] / 255.0, E = C + D;
                        da[c] = uint8_t(std::nearbyint(E * 255));
                        // When both sides are fully transparent there is no colour to compute, and
                        // dividing by E would fail.
                        if (E > 0) {
                            out[0] = uint8_t(std::nearbyint((D * out[0] + C * s.b) / E));
                            out[1] = uint8_t(std::nearbyint((D * out[1] + C * s.g) / E));
                            out[2] = uint8_t(std::nearbyint((D * out[2] + C * s.r) / E));
                        }
                        continue;
                    }
                    // When merging onto a destination without alpha, weights from 250 up count as
                    // opaque and store the exact colour.
                    if (av >= 250) {
                        out[0] = s.b;
                        out[1] = s.g;
                        out[2] = s.r;
                        continue;
                    }
                } else if constexpr (Op < 0 && F == ie24RGB) {
                    // Stored directly because Blend at 255 can end one short of the source value.
                    if (av == 255) {
                        out[0] = s.b;
                        out[1] = s.g;
                        out[2] = s.r;
                        continue;
                    }
                }
                BlendPixel(out, s, av);
            }
        }
        previousSourceRow = sy;
        // The loop has advanced out to the end of the span, so the start address is worked out
        // again.
        previousRow = rows[size_t(r)] + size_t(g.firstCol) * 3;
    }
}

// Bundles references for one rendering call; it owns nothing and must not outlive
// RenderToTIEBitmap's locals.
struct RenderCall {
    TIEBitmap& source;
    TIEBitmap& dest;
    const std::vector<uint8_t*>& rows;
    const Geometry& g;
    bool useAlpha;
    int32_t transparency;
    bool solidBackground;
    bool adjusted;
    int32_t operation;
    bool mergeAlpha;
};

template <TIEPixelFormat F>
void RenderFormat(const RenderCall& k) {
    // Fully opaque drawing needs no weights, so pixels are stored instead of blended.
    const bool plain = k.transparency == 255 && !k.useAlpha;
    // For the other formats, channel offsets, contrast and the operation have no effect; they are
    // drawn by the branches further down.
    constexpr bool takesOperation = F == ie24RGB || F == ieRGB48;
    const auto run = [&]<Mode M, int Op>() {
        RenderRows<F, M, Op>(k.source, k.dest, k.rows, k.g, k.useAlpha, k.transparency,
                             k.solidBackground);
    };
    if (takesOperation && k.adjusted) {
        // Turns the run-time operation number into a compile-time constant for RenderRows.
        // mergeAlpha is not consulted on this path: the result is stored or blended.
        DispatchRenderOperation(k.operation, [&](auto op) {
            constexpr int Op = decltype(op)::value;
            // An unknown operation leaves the destination unchanged.
            if constexpr (Op >= 0) {
                if (plain)
                    run.template operator()<kPlain, Op>();
                else
                    run.template operator()<kAlpha, Op>();
            }
        });
    } else if (plain) {
        run.template operator()<kPlain, -1>();
    } else if (F == ie24RGB && k.mergeAlpha) {
        run.template operator()<kMerge, -1>();
    } else {
        run.template operator()<kAlpha, -1>();
    }
}

// 1-bit sources keep their 1-bit format when resampled with these two filters, instead of turning
// into 24-bit colour.
bool IsProjection(TResampleFilter f) {
    return f == rfProjectBW || f == rfProjectWB;
}

} // namespace

void TIEBitmap::RenderToTIEBitmap(TIEBitmap& dest, TIERenderTables& tables, const QRect* updateRect,
                                  int32_t xdst, int32_t ydst, int32_t dxdst, int32_t dydst,
                                  int32_t xsrc, int32_t ysrc, int32_t dxsrc, int32_t dysrc,
                                  bool enableAlpha, bool solidBackground, int32_t transparency,
                                  TResampleFilter filter, bool freeTables, int32_t operation,
                                  bool mergeAlpha) {
    const TIEDataAccess access = Access;
    Access = iedRead;
    // Undoes the switch to read access on every way out, early returns and exceptions included,
    // and empties the caller's tables if asked to.
    struct Restore {
        TIEBitmap* image;
        TIEDataAccess access;
        TIERenderTables* tables;
        bool free;
        ~Restore() {
            image->Access = access;
            if (free)
                tables->Clear();
        }
    } restore{this, access, &tables, freeTables};

    const int32_t destWidth = dest.Width(), destHeight = dest.Height();
    const int32_t srcWidth = Width(), srcHeight = Height();
    // Zero extents are rejected before the divisions below. A target that is not 24-bit is
    // silently left alone.
    if (dest.PixelFormat() != ie24RGB || PixelFormat() == ieNull || dxdst == 0 || dydst == 0 ||
        dxsrc == 0 || dysrc == 0 || xdst >= destWidth || ydst >= destHeight)
        return;

    // Taken before clipping, so that cutting the rectangle at an edge does not change the scale.
    const double ry = double(dysrc) / dydst, rx = double(dxsrc) / dxdst;
    // Cuts off what lies above the target and skips the matching source rows. With ydst -10, dydst
    // 100 and dysrc 50, ry is 0.5: ysrc moves on by 5, dysrc becomes 45 and dydst 90.
    if (ydst < 0) {
        const int32_t k = int32_t(-ydst * ry);
        ysrc += k;
        dysrc -= k;
        dydst += ydst;
        ydst = 0;
    }
    if (xdst < 0) {
        const int32_t k = int32_t(-xdst * rx);
        xsrc += k;
        dxsrc -= k;
        dxdst += xdst;
        xdst = 0;
    }
    // The sum is formed in 64 bits, as position plus size may exceed the 32-bit range. A height of
    // 90 from row 0 on an 80-row target loses 10 rows, and 5 source rows at ratio 0.5.
    if (int64_t(ydst) + dydst > destHeight) {
        dysrc -= int32_t((int64_t(ydst) + dydst - destHeight) * ry);
        dydst = destHeight - ydst;
    }
    if (int64_t(xdst) + dxdst > destWidth) {
        dxsrc -= int32_t((int64_t(xdst) + dxdst - destWidth) * rx);
        dxdst = destWidth - xdst;
    }
    xdst = std::clamp(xdst, 0, destWidth - 1);
    ydst = std::clamp(ydst, 0, destHeight - 1);
    xsrc = std::clamp(xsrc, 0, srcWidth - 1);
    ysrc = std::clamp(ysrc, 0, srcHeight - 1);
    dxdst = std::clamp(dxdst, 0, destWidth);
    dydst = std::clamp(dydst, 0, destHeight);
    dxsrc = std::clamp(dxsrc, 0, srcWidth);
    dysrc = std::clamp(dysrc, 0, srcHeight);
    if (dxdst == 0 || dydst == 0 || dxsrc == 0 || dysrc == 0)
        return;

    // An alpha channel flagged as full changes nothing, so it is ignored and the faster opaque
    // paths stay open.
    const bool useAlpha = enableAlpha && HasAlphaChannel() && !GetAlphaChannel()->Full();
    const TIEPixelFormat format = PixelFormat();
    // A filter applies only if the size changes, the source is 1-bit or 24-bit and resampling
    // hooks are installed. Otherwise the nearest-neighbour code below draws the image.
    if (filter != rfNone && (dxsrc != dxdst || dysrc != dydst) &&
        (format == ie1g || format == ie24RGB) && IEResampleHooks().Installed()) {
        try {
            // Resample the source rectangle to the target size, then draw it 1:1.
            TIEBitmap scaled;
            bool averaged = false;
            // A 1-bit source that is not widened, has no alpha in use and no projection filter is
            // averaged into 24-bit greys.
            if (format == ie1g && dxsrc >= dxdst && !useAlpha && !IsProjection(filter)) {
                scaled.Allocate(dxdst, dydst, ie24RGB);
                // The hook is given inclusive corners, hence the -1 on the far side.
                IEResampleHooks().ResampleBWToGray(*this, xsrc, ysrc, xsrc + dxsrc - 1,
                                                   ysrc + dysrc - 1, scaled);
                averaged = true;
            } else {
                const QRect rect(xsrc, ysrc, dxsrc, dysrc);
                scaled.Allocate(dxdst, dydst,
                                format == ie1g && IsProjection(filter) ? ie1g : ie24RGB);
                if (format == ie24RGB) {
                    TIEVirtualClippedBitmap part(this, rect);
                    IEResampleHooks().ResampleWithFilter(part, scaled, filter);
                } else {
                    // The 1-bit rectangle is copied out first, so that its first pixel becomes
                    // column 0 of the bitmap handed to the filter.
                    TIEBitmap part(dxsrc, dysrc, ie1g);
                    CopyRectTo(part, xsrc, ysrc, 0, 0, dxsrc, dysrc);
                    IEResampleHooks().ResampleBWBitmap(part, scaled, filter);
                }
                if (enableAlpha && HasAlphaChannel()) {
                    TIEBitmap* alpha = GetAlphaChannel();
                    TIEVirtualClippedBitmap alphaPart(alpha, rect);
                    TIEBitmap* scaledAlpha = scaled.GetAlphaChannel();
                    IEResampleHooks().ResampleGrayChannel(alphaPart, *scaledAlpha, filter);
                    // Carries the flag over, so the nested call decides about using alpha just as
                    // it would for the original image.
                    scaledAlpha->SetFull(alpha->Full());
                }
            }
            // The nested call reads adjustments from the image it draws, so they have to move to
            // the scaled copy.
            scaled.ChannelOffset = ChannelOffset;
            scaled.HasChannelOffset = HasChannelOffset;
            scaled.Contrast = Contrast;
            // The row addresses still fit the same destination and are copied. The lookup tables
            // start empty, because the caller's refer to this image's coordinates and not to the
            // scaled one.
            TIERenderTables own{tables.rows, {}, {}};
            // Source and target sizes are now equal and the filter is rfNone, so the nested call
            // cannot resample again.
            scaled.RenderToTIEBitmap(dest, own, updateRect, xdst, ydst, dxdst, dydst, 0, 0, dxdst,
                                     dydst, enableAlpha, solidBackground, transparency, rfNone,
                                     true, operation, averaged ? false : mergeAlpha);
        } catch (...) {
            // A paint never fails.
        }
        return;
    }

    try {
        // Destination rows: the caller's, else mapped here. File-stored rows are held mapped for
        // the call and not handed back.
        const bool destInFile = dest.Location() == ieFile;
        std::vector<uint8_t*> mapped;
        const std::vector<uint8_t*>* rows = &tables.rows;
        if (destInFile) {
            // Entries stay null except for the rows that remain after clipping; those are mapped
            // just before drawing.
            mapped.resize(size_t(destHeight), nullptr);
            rows = &mapped;
        } else if (tables.rows.size() != size_t(destHeight)) {
            // Cached row addresses are reused if their number matches the target height. Nothing
            // else is compared, so tables kept between calls must belong to the same destination.
            tables.rows.resize(size_t(destHeight));
            for (int32_t r = 0; r < destHeight; ++r)
                tables.rows[size_t(r)] = dest.Scanline(r);
        }

        Geometry g{};
        g.xdst = xdst;
        g.ydst = ydst;
        g.xsrc = xsrc;
        g.ysrc = ysrc;
        const int32_t ystep = int32_t(double(dysrc) / dydst * 16384);
        const int32_t xstep = int32_t(double(dxsrc) / dxdst * 16384);
        // Steps are in units of 1/16384 and truncated, so a source larger than its target by less
        // than one part in 16384 also counts as unscaled.
        g.unscaled = xstep == 16384 && ystep == 16384;
        QRect update(0, 0, destWidth, destHeight);
        if (updateRect)
            update = QRect(QPoint(updateRect->left(), updateRect->top()),
                           QPoint(updateRect->right(), updateRect->bottom()));
        // Intersects the update rectangle, the drawn rectangle and the target. QRect's right and
        // bottom are inclusive, like the limits kept here.
        g.firstCol = std::max({update.left(), xdst, 0});
        g.lastCol = std::min({update.right(), xdst + dxdst - 1, destWidth - 1});
        g.firstRow = std::max({update.top(), ydst, 0});
        g.lastRow = std::min({update.bottom(), ydst + dydst - 1, destHeight - 1});

        const bool adjusted = HasChannelOffset || Contrast != 0 || operation != ieroCopy;
        // False exactly for the block copy in RenderRows. Everything else reads its source columns
        // through the tables, at scale 1 too.
        const bool needTables =
            !(format == ie24RGB && g.unscaled && transparency == 255 && !useAlpha && !adjusted);
        if (needTables) {
            // One filled table is enough to count as supplied. Supplied tables are used as they
            // are and must have been built for the same rectangles.
            const bool supplied = !tables.xlut.empty() || !tables.ylut.empty();
            if (!supplied) {
                tables.xlut.resize(size_t(dxdst));
                // At double size rx is 0.5, so from xsrc 0 the entries run 0, 0, 1, 1. The limit
                // to srcWidth - 1 covers a source rectangle that reaches beyond the image.
                for (int32_t k = 0; k < dxdst; ++k)
                    tables.xlut[size_t(k)] = std::min(int32_t(k * rx + xsrc), srcWidth - 1);
                tables.ylut.resize(size_t(dydst));
                for (int32_t k = 0; k < dydst; ++k)
                    tables.ylut[size_t(k)] = std::min(int32_t(k * ry + ysrc), srcHeight - 1);
            }
            // Never read past the tables nor outside the source.
            g.lastRow = std::min<int64_t>(g.lastRow, ydst + int64_t(tables.ylut.size()) - 1);
            g.lastCol = std::min<int64_t>(g.lastCol, xdst + int64_t(tables.xlut.size()) - 1);
            // Trims from the end and stops at the first entry inside the source, so it relies on
            // out-of-range entries standing last.
            while (g.lastRow >= g.firstRow && (tables.ylut[size_t(g.lastRow - ydst)] >= srcHeight ||
                                               tables.ylut[size_t(g.lastRow - ydst)] < 0))
                --g.lastRow;
            while (g.lastCol >= g.firstCol && (tables.xlut[size_t(g.lastCol - xdst)] >= srcWidth ||
                                               tables.xlut[size_t(g.lastCol - xdst)] < 0))
                --g.lastCol;
            g.xlut = &tables.xlut;
            g.ylut = &tables.ylut;
        } else {
            // A shared empty vector gives both pointers something valid to refer to, and
            // RenderRows recognises the block copy by its being empty.
            static const std::vector<int32_t> none;
            g.xlut = &none;
            g.ylut = &none;
            // No table limits the source positions here, so the span is cut to the pixels between
            // xsrc and the image edge.
            g.lastCol = std::min(g.lastCol, xdst + (srcWidth - xsrc) - 1);
            g.lastRow = std::min(g.lastRow, ydst + (srcHeight - ysrc) - 1);
        }
        if (g.firstRow > g.lastRow || g.firstCol > g.lastCol)
            return;

        // Done once the limits are final, so only rows that get drawn are mapped; the same range
        // is unmapped afterwards.
        if (destInFile)
            for (int32_t r = g.firstRow; r <= g.lastRow; ++r)
                mapped[size_t(r)] = dest.MapRow(r);
        const RenderCall call{*this,     dest,         *rows,           g,
                              useAlpha,  transparency, solidBackground, adjusted,
                              operation, mergeAlpha};
        // Picks the RenderFormat instance for the source's pixel format.
        IEDispatchFormat(format, [&](auto f) {
            constexpr TIEPixelFormat F = decltype(f)::Format;
            if constexpr (F != ieNull)
                RenderFormat<F>(call);
        });
        if (destInFile) {
            for (int32_t r = g.firstRow; r <= g.lastRow; ++r)
                dest.UnmapRow(r);
            tables.rows.clear();
        }
    } catch (...) {
        // A paint never fails.
    }
}

void TIEBitmap::DrawToTIEBitmap(TIEBitmap& dest, int32_t xdst, int32_t ydst, int32_t dxdst,
                                int32_t dydst, int32_t xsrc, int32_t ysrc, int32_t dxsrc,
                                int32_t dysrc, int32_t transparency, TResampleFilter filter,
                                int32_t operation) {
    // Tables used for one drawing and cleared at its end. Alpha is honoured, the background is not
    // taken as uniform, and nothing is merged into the destination's own alpha.
    TIERenderTables tables;
    RenderToTIEBitmap(dest, tables, nullptr, xdst, ydst, dxdst, dydst, xsrc, ysrc, dxsrc, dysrc,
                      true, false, transparency, filter, true, operation, false);
}

void TIEBitmap::RenderToTBitmap(QImage& dest, TIERenderTables& tables, const QRect* updateRect,
                                int32_t xdst, int32_t ydst, int32_t dxdst, int32_t dydst,
                                int32_t xsrc, int32_t ysrc, int32_t dxsrc, int32_t dysrc,
                                bool enableAlpha, bool solidBackground, int32_t transparency,
                                TResampleFilter filter, bool freeTables, int32_t operation,
                                bool mergeAlpha) {
    TIEBitmap wrapped;
    // Wrapping the QImage lets the one renderer serve both kinds of target. Its format check
    // applies to the wrapper, so an image that does not appear as ie24RGB is left unchanged.
    wrapped.EncapsulateTBitmap(&dest, false);
    RenderToTIEBitmap(wrapped, tables, updateRect, xdst, ydst, dxdst, dydst, xsrc, ysrc, dxsrc,
                      dysrc, enableAlpha, solidBackground, transparency, filter, freeTables,
                      operation, mergeAlpha);
}

void TIEBitmap::RenderRectToTBitmap(QImage& bitmap, int32_t xdst, int32_t ydst, int32_t dxdst,
                                    int32_t dydst, int32_t xsrc, int32_t ysrc, int32_t dxsrc,
                                    int32_t dysrc, int32_t transparency, TResampleFilter filter,
                                    int32_t operation) {
    if (dxdst == dxsrc && dydst == dysrc) {
        // 1:1: clip both rectangles against both images, moving them together.
        const auto clip = [](int32_t& pos, int32_t& other, int32_t& size, int32_t limit) {
            // Each cut at the start moves the other rectangle by the same amount: xsrc -3, xdst 10
            // and width 20 become 0, 13 and 17.
            if (pos < 0) {
                other -= pos;
                size += pos;
                pos = 0;
            }
            size = std::min(size, limit - pos);
        };
        clip(xsrc, xdst, dxsrc, Width());
        clip(ysrc, ydst, dysrc, Height());
        // The second pass clips against the target and swaps the roles. It can only raise the
        // source position while shortening the size equally, so the first clip still holds.
        clip(xdst, xsrc, dxsrc, bitmap.width());
        clip(ydst, ysrc, dysrc, bitmap.height());
        if (dxsrc <= 0 || dysrc <= 0)
            return;
        // Both sizes must stay equal after clipping, or the renderer would start to scale.
        dxdst = dxsrc;
        dydst = dysrc;
    }
    TIERenderTables tables;
    RenderToTBitmap(bitmap, tables, nullptr, xdst, ydst, dxdst, dydst, xsrc, ysrc, dxsrc, dysrc,
                    true, false, transparency, filter, true, operation, false);
}

void TIEBitmap::StretchToTBitmap(QImage& bitmap, int32_t xdst, int32_t ydst, int32_t dxdst,
                                 int32_t dydst, int32_t xsrc, int32_t ysrc, int32_t dxsrc,
                                 int32_t dysrc, bool enableAlpha, bool solidBackground,
                                 int32_t transparency, TResampleFilter filter, int32_t operation,
                                 bool mergeAlpha) {
    TIEBitmap wrapped;
    wrapped.EncapsulateTBitmap(&bitmap, false);
    // Goes through the variant that catches exceptions, unlike RenderToTBitmap, which calls the
    // renderer directly.
    StretchToTIEBitmap(wrapped, xdst, ydst, dxdst, dydst, xsrc, ysrc, dxsrc, dysrc, enableAlpha,
                       solidBackground, transparency, filter, operation, mergeAlpha);
}

void TIEBitmap::StretchToTIEBitmap(TIEBitmap& dest, int32_t xdst, int32_t ydst, int32_t dxdst,
                                   int32_t dydst, int32_t xsrc, int32_t ysrc, int32_t dxsrc,
                                   int32_t dysrc, bool enableAlpha, bool solidBackground,
                                   int32_t transparency, TResampleFilter filter, int32_t operation,
                                   bool mergeAlpha) {
    try {
        TIERenderTables tables;
        // The tables are local, so they are built anew for each call; code that redraws the same
        // layout can keep its own by calling RenderToTIEBitmap.
        RenderToTIEBitmap(dest, tables, nullptr, xdst, ydst, dxdst, dydst, xsrc, ysrc, dxsrc, dysrc,
                          enableAlpha, solidBackground, transparency, filter, true, operation,
                          mergeAlpha);
    } catch (...) {
        // The target keeps what it held; the caller draws what is there.
    }
}

void TIEBitmap::SetChannelOffset(int32_t index, int32_t value) {
    if (index < 0 || index > 3)
        return;
    ChannelOffset[size_t(index)] = value;
    // Recomputed over all entries, so setting the last nonzero offset back to 0 also clears the
    // flag and the adjustment it triggers in rendering.
    HasChannelOffset =
        std::any_of(ChannelOffset.begin(), ChannelOffset.end(), [](int32_t v) { return v != 0; });
}

int32_t TIEBitmap::GetChannelOffset(int32_t index) const {
    // An index outside 0 to 3 reads as 0, matching SetChannelOffset, which ignores such an index.
    return index < 0 || index > 3 ? 0 : ChannelOffset[size_t(index)];
}

} // namespace orbipix
