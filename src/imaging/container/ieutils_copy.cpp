// Copies between images without converting the pixel format, scaled copies with alpha, and
// drawing images onto canvases.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <QFontMetrics>
#include <QPainter>

#include "imaging/container/iedibbitmap.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/iepixelreader.h"
#include "imaging/container/ieresamplehooks.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

TIEResampleHooks& IEResampleHooks() {
    static TIEResampleHooks hooks;
    return hooks;
}

namespace {

int32_t BytesPerPixel(TIEPixelFormat f) {
    return IEBitsPerPixel(f) / 8;
}

// The part of a w x h rectangle at (srcx, srcy) of a source of sw x sh that lands inside a
// destination of dw x dh at (dstx, dsty); false when nothing does.
bool ClipCopy(int32_t& srcx, int32_t& srcy, int32_t& dstx, int32_t& dsty, int32_t& w, int32_t& h,
              int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
    const auto axis = [](int32_t& s, int32_t& d, int32_t& n, int32_t sLimit, int32_t dLimit) {
        if (d < 0) {
            s -= d;
            n += d;
            d = 0;
        }
        if (s < 0) {
            d -= s;
            n += s;
            s = 0;
        }
        n = std::min({n, sLimit - s, dLimit - d});
        return n > 0;
    };
    return axis(srcx, dstx, w, sw, dw) && axis(srcy, dsty, h, sh, dh);
}

QColor ToQColor(TColor c) {
    const TRGB p = ColorToRGBTriple(c);
    return QColor(p.r, p.g, p.b);
}

} // namespace

// ---- Rectangle copies ----

void TIEBitmap::CopyRectTo(TIEBitmap& dest, int32_t srcx, int32_t srcy, int32_t dstx, int32_t dsty,
                           int32_t width, int32_t height) {
    if (!ClipCopy(srcx, srcy, dstx, dsty, width, height, Width(), Height(), dest.Width(),
                  dest.Height()))
        return;
    const TIEPixelFormat s = PixelFormat(), d = dest.PixelFormat();
    const bool bits = s == ie1g && d == ie1g, expand = s == ie1g && d == ie24RGB;
    if (!bits && !expand && (s != d || s == ieNull))
        return;
    const int32_t pixelBytes = BytesPerPixel(s);
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* src = Scanline(srcy + i);
        uint8_t* dst = dest.Scanline(dsty + i);
        if (bits) {
            CopyBitRun(dst, src, dstx, RowLen() - srcx / 8, width, srcx);
        } else if (expand) {
            auto* out = reinterpret_cast<TRGB*>(dst) + dstx;
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t v = TestRowBit(src, srcx + x) ? 255 : 0;
                out[x] = TRGB{v, v, v};
            }
        } else {
            std::memmove(dst + size_t(dstx) * pixelBytes, src + size_t(srcx) * pixelBytes,
                         size_t(width) * pixelBytes);
        }
    }
}

void TIEBitmap::MergeAlphaRect(TIEBitmap& dest, int32_t srcx, int32_t srcy, int32_t dstx,
                               int32_t dsty, int32_t width, int32_t height) {
    TIEBitmap* from = GetAlphaChannel();
    TIEBitmap* to = dest.GetAlphaChannel();
    if (!from || !to ||
        !ClipCopy(srcx, srcy, dstx, dsty, width, height, Width(), Height(), dest.Width(),
                  dest.Height()))
        return;
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* src = from->Scanline(srcy + i) + srcx;
        uint8_t* dst = to->Scanline(dsty + i) + dstx;
        for (int32_t x = 0; x < width; ++x)
            dst[x] = std::max(dst[x], src[x]);
    }
    to->SetFull(false);
}

// ---- Scaled copy with alpha ----

void TIEBitmap::StretchRectWithAlpha(TIEBitmap& dest, int32_t dstx, int32_t dsty, int32_t dstwidth,
                                     int32_t dstheight, int32_t srcx, int32_t srcy,
                                     int32_t srcwidth, int32_t srcheight, TResampleFilter filter,
                                     int32_t opacity) {
    try {
        const TIEPixelFormat format = PixelFormat();
        if ((format != ie1g && format != ie24RGB) || dest.PixelFormat() != ie24RGB ||
            dstwidth < 1 || dstheight < 1 || srcwidth < 1 || srcheight < 1)
            return;
        if (filter != rfNone && (dstwidth != srcwidth || dstheight != srcheight) &&
            IEResampleHooks().Installed()) {
            TIEBitmap scaled;
            if (dstwidth <= srcwidth && format == ie1g && !HasAlphaChannel()) {
                scaled.Allocate(dstwidth, dstheight, ie24RGB);
                IEResampleHooks().ResampleBWToGray(*this, srcx, srcy, srcx + srcwidth - 1,
                                                   srcy + srcheight - 1, scaled);
            } else {
                TIEBitmap part(srcwidth, srcheight, format);
                CopyRectTo(part, srcx, srcy, 0, 0, srcwidth, srcheight);
                const bool projection = filter == rfProjectBW || filter == rfProjectWB;
                scaled.Allocate(dstwidth, dstheight, format == ie1g && projection ? ie1g : ie24RGB);
                if (format == ie24RGB)
                    IEResampleHooks().ResampleWithFilter(part, scaled, filter);
                else
                    IEResampleHooks().ResampleBWBitmap(part, scaled, filter);
                if (HasAlphaChannel()) {
                    TIEBitmap alphaPart(srcwidth, srcheight, ie8g);
                    GetAlphaChannel()->CopyRectTo(alphaPart, srcx, srcy, 0, 0, srcwidth, srcheight);
                    IEResampleHooks().ResampleGrayChannel(alphaPart, *scaled.GetAlphaChannel(),
                                                          filter);
                    scaled.GetAlphaChannel()->SetFull(GetAlphaChannel()->Full());
                }
            }
            scaled.StretchRectWithAlpha(dest, dstx, dsty, dstwidth, dstheight, 0, 0, dstwidth,
                                        dstheight, rfNone, opacity);
            return;
        }

        const int64_t ystep = int64_t(double(srcheight) / dstheight * 16384);
        const int64_t xstep = int64_t(double(srcwidth) / dstwidth * 16384);
        const int32_t c0 = std::max(dstx, 0), c1 = std::min(dstx + dstwidth, dest.Width()) - 1;
        const int32_t r0 = std::max(dsty, 0), r1 = std::min(dsty + dstheight, dest.Height()) - 1;
        if (c0 > c1 || r0 > r1)
            return;
        // Source columns and rows of the destination's; those outside the source draw nothing.
        std::vector<int32_t> cols(size_t(c1 - c0 + 1));
        for (int32_t c = c0; c <= c1; ++c)
            cols[size_t(c - c0)] = srcx + int32_t(((c - dstx) * xstep) >> 14);
        const auto inside = [this](int32_t x, int32_t y) {
            return x >= 0 && y >= 0 && x < Width() && y < Height();
        };
        const bool sourceAlpha = HasAlphaChannel() && !GetAlphaChannel()->Full();
        TIEBitmap* destAlpha = dest.GetAlphaChannel();
        const bool whole = xstep == 16384 && ystep == 16384;
        for (int32_t r = r0; r <= r1; ++r) {
            const int32_t sy = srcy + int32_t(((r - dsty) * ystep) >> 14);
            uint8_t* da = destAlpha->Scanline(r);
            if (sy < 0 || sy >= Height())
                continue;
            if (sourceAlpha) {
                const uint8_t* sa = GetAlphaChannel()->Scanline(sy);
                for (int32_t c = c0; c <= c1; ++c) {
                    const int32_t sx = cols[size_t(c - c0)];
                    if (!inside(sx, sy))
                        continue;
                    const int32_t v = sa[sx];
                    da[c] = uint8_t(opacity == 255 ? v : std::min(opacity, opacity * v / 256));
                }
            } else {
                std::memset(da + c0, uint8_t(opacity), size_t(c1 - c0 + 1));
            }
            const uint8_t* src = Scanline(sy);
            auto* out = reinterpret_cast<TRGB*>(dest.Scanline(r));
            if (format == ie24RGB && whole && inside(cols[0], sy) &&
                inside(cols[size_t(c1 - c0)], sy)) {
                std::memcpy(out + c0, src + size_t(cols[0]) * 3, size_t(c1 - c0 + 1) * 3);
                continue;
            }
            const auto copyRow = [&](auto colour) {
                for (int32_t c = c0; c <= c1; ++c) {
                    const int32_t sx = cols[size_t(c - c0)];
                    if (inside(sx, sy))
                        out[c] = colour(sx);
                }
            };
            if (format == ie24RGB)
                copyRow([src](int32_t sx) { return reinterpret_cast<const TRGB*>(src)[sx]; });
            else
                copyRow([src](int32_t sx) {
                    const uint8_t v = TestRowBit(src, sx) ? 255 : 0;
                    return TRGB{v, v, v};
                });
        }
        destAlpha->SetFull(false);
    } catch (...) {
        // Drawing never fails.
    }
}

// ---- Images from QImages and DIB bitmaps ----

void TIEBitmap::AssignFromVclBitmap(const QImage& bitmap) {
    if (bitmap.isNull())
        return;
    QImage image = bitmap;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8:
    case QImage::Format_RGB555:
    case QImage::Format_RGB16:
    case QImage::Format_BGR888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        break;
    case QImage::Format_MonoLSB:
        image = image.convertToFormat(QImage::Format_Mono);
        break;
    default:
        // Any other layout is taken as 24-bit colour.
        image = image.convertToFormat(QImage::Format_BGR888);
        break;
    }
    const int32_t width = image.width(), height = image.height();
    const QList<QRgb> table = image.colorTable();

    if (Location() == ieTBitmap) {
        QImage* own = GetVclBitmap();
        if (!own)
            return;
        *own = image.format() == QImage::Format_Mono || image.format() == QImage::Format_Indexed8
                   ? image.copy()
                   : image.convertToFormat(QImage::Format_BGR888);
        SyncWithVclBitmap();
        return;
    }

    const bool mono = image.format() == QImage::Format_Mono;
    const bool blackWhite =
        mono && table.size() == 2 && table[0] == qRgb(0, 0, 0) && table[1] == qRgb(255, 255, 255);
    const TIEPixelFormat format = blackWhite                                          ? ie1g
                                  : mono || image.format() == QImage::Format_Indexed8 ? ie8p
                                                                                      : ie24RGB;
    if (!Allocate(width, height, format))
        return;
    if (format == ie8p) {
        for (int32_t i = 0; i < 256; ++i) {
            const QRgb c = i < table.size() ? table[i] : 0;
            SetPaletteColor(i, TRGB{uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c))});
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = image.constScanLine(y);
        uint8_t* dst = Scanline(y);
        switch (image.format()) {
        case QImage::Format_Mono:
            if (blackWhite) {
                std::memcpy(dst, src, size_t(std::min<int64_t>(RowLen(), image.bytesPerLine())));
            } else {
                for (int32_t x = 0; x < width; ++x)
                    dst[x] = TestRowBit(src, x) ? 1 : 0;
            }
            break;
        case QImage::Format_Indexed8:
            std::memcpy(dst, src, size_t(width));
            break;
        case QImage::Format_RGB555:
        case QImage::Format_RGB16: {
            const auto* w = reinterpret_cast<const uint16_t*>(src);
            auto* out = reinterpret_cast<TRGB*>(dst);
            const bool is555 = image.format() == QImage::Format_RGB555;
            for (int32_t x = 0; x < width; ++x) {
                const uint16_t v = w[x];
                out[x] = is555 ? TRGB{uint8_t((v & 31) << 3), uint8_t(((v >> 5) & 31) << 3),
                                      uint8_t(((v >> 10) & 31) << 3)}
                               : TRGB{uint8_t((v & 31) << 3), uint8_t(((v >> 5) & 63) << 2),
                                      uint8_t((v >> 11) << 3)};
            }
            break;
        }
        case QImage::Format_BGR888:
            std::memcpy(dst, src, size_t(width) * 3);
            break;
        default: { // 32-bit: the first three bytes of every pixel
            auto* out = reinterpret_cast<TRGB*>(dst);
            for (int32_t x = 0; x < width; ++x)
                out[x] = TRGB{src[4 * x], src[4 * x + 1], src[4 * x + 2]};
            break;
        }
        }
    }
    SetFull(false);
}

void TIEBitmap::CopyFromTIEDibbitmap(TIEDibbitmap* dib) {
    if (!dib || dib->Width() < 1 || dib->Height() < 1)
        return;
    const int32_t bits = dib->BitCount();
    const TIEPixelFormat format = bits == 1    ? ie1g
                                  : bits == 8  ? ie8g
                                  : bits == 24 ? ie24RGB
                                               : ieNull;
    if (format == ieNull || !Allocate(dib->Width(), dib->Height(), format))
        return;
    const int32_t bytes = std::min(RowLen(), dib->RowLen());
    for (int32_t y = 0; y < dib->Height(); ++y)
        std::memcpy(Scanline(y), dib->Scanline(y), size_t(bytes));
}

// ---- Canvases ----

QImage IEBitmapToQImage(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x2 == 0)
        x2 = bitmap.Width();
    if (y2 == 0)
        y2 = bitmap.Height();
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bitmap.Width());
    y2 = std::min(y2, bitmap.Height());
    if (x2 <= x1 || y2 <= y1 || bitmap.IsEmpty())
        return QImage();
    const TIEPixelFormat format = bitmap.PixelFormat();
    const int32_t w = x2 - x1, h = y2 - y1;
    const QImage::Format qf = format == ie1g   ? QImage::Format_Mono
                              : format == ie8p ? QImage::Format_Indexed8
                              : format == ie8g ? QImage::Format_Grayscale8
                                               : QImage::Format_BGR888;
    QImage image(w, h, qf);
    if (image.isNull())
        return image;
    if (format == ie1g)
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const std::array<TRGB, 256> palette = pixel::PaletteOf(bitmap);
    if (format == ie8p) {
        QList<QRgb> table(256);
        for (int32_t i = 0; i < 256; ++i)
            table[i] = qRgb(palette[size_t(i)].r, palette[size_t(i)].g, palette[size_t(i)].b);
        image.setColorTable(table);
    }
    const TIEDataAccess access = bitmap.Access;
    bitmap.Access = iedRead;
    IEDispatchFormat(format, [&](auto f) {
        constexpr TIEPixelFormat F = decltype(f)::Format;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = bitmap.Scanline(y1 + y);
            uint8_t* dst = image.scanLine(y);
            std::memset(dst, 0, size_t(image.bytesPerLine()));
            if constexpr (F == ie1g) {
                CopyBitRun(dst, src, 0, bitmap.RowLen() - x1 / 8, w, x1);
            } else if constexpr (F == ie8p || F == ie8g) {
                std::memcpy(dst, src + x1, size_t(w));
            } else if constexpr (F != ieNull) {
                // Other formats show their 24-bit colour.
                const pixel::Reader<F> in{src, palette.data()};
                auto* out = reinterpret_cast<TRGB*>(dst);
                for (int32_t x = 0; x < w; ++x)
                    out[x] = in.RGB8(x1 + x);
            }
        }
    });
    bitmap.Access = access;
    return image;
}

void IEStretchDIB(QPainter& canvas, const QImage& image, int32_t x, int32_t y, int32_t width,
                  int32_t height, int32_t srcx, int32_t srcy, int32_t srcwidth, int32_t srcheight) {
    if (image.isNull())
        return;
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.setCompositionMode(QPainter::CompositionMode_Source);
    canvas.drawImage(QRect(x, y, width, height), image, QRect(srcx, srcy, srcwidth, srcheight));
    canvas.restore();
}

void IEDrawBitmapRect(QPainter& canvas, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t srcx, int32_t srcy, TIEBitmap& bitmap) {
    const QImage image = IEBitmapToQImage(bitmap, srcx, srcy, srcx + width, srcy + height);
    IEStretchDIB(canvas, image, x, y, image.width(), image.height(), 0, 0, image.width(),
                 image.height());
}

void TIEBitmap::StretchDrawToCanvas(QPainter& canvas, int32_t x, int32_t y, int32_t width,
                                    int32_t height, TResampleFilter filter, double gamma) {
    try {
        if (IsEmpty() || width < 1 || height < 1)
            return;
        const bool unitGamma = gamma == 1.0 || gamma <= 0;
        if (filter == rfNone && unitGamma) {
            const QImage image = IEBitmapToQImage(*this);
            IEStretchDIB(canvas, image, x, y, width, height, 0, 0, image.width(), image.height());
            return;
        }
        TIEBitmap scaled;
        const TIEPixelFormat format = PixelFormat();
        const bool projection = filter == rfProjectBW || filter == rfProjectWB;
        if (filter == rfNone || (format != ie1g && format != ie24RGB) ||
            !IEResampleHooks().Installed()) {
            scaled.Allocate(width, height, format);
            StretchNearest(this, &scaled);
        } else if (format == ie1g) {
            scaled.Allocate(width, height, projection ? ie1g : ie24RGB);
            IEResampleHooks().ResampleBWBitmap(*this, scaled, filter);
        } else {
            scaled.Allocate(width, height, ie24RGB);
            IEResampleHooks().ResampleWithFilter(*this, scaled, filter);
        }
        if (scaled.PixelFormat() == ie24RGB && gamma > 0 && gamma != 1.0) {
            uint8_t table[256];
            for (int i = 0; i < 256; ++i)
                table[i] = uint8_t(
                    std::clamp(std::nearbyint(255 * std::pow(i / 255.0, 1 / gamma)), 0.0, 255.0));
            for (int32_t r = 0; r < height; ++r) {
                uint8_t* row = scaled.Scanline(r);
                for (int32_t i = 0; i < width * 3; ++i)
                    row[i] = table[row[i]];
            }
        }
        // Bands keep each drawn picture below the memory threshold.
        const int64_t rowBytes = IERowLength(width, 24);
        const int32_t band = int32_t(std::clamp<int64_t>(
            scaled.MemoryThreshold() / std::max<int64_t>(rowBytes, 1), 1, height));
        for (int32_t top = 0; top < height; top += band)
            IEDrawBitmapRect(canvas, x, y + top, width, std::min(band, height - top), 0, top,
                             scaled);
    } catch (...) {
        // Drawing never fails.
    }
}

TIEBitmap* StretchNearest(TIEBitmap* source, TIEBitmap* target, void* sender,
                          const TIEProgressEvent& onProgress) {
    const int32_t w = source->Width(), h = source->Height();
    const int32_t tw = target->Width(), th = target->Height();
    const TIEPixelFormat format = source->PixelFormat();
    if (w < 1 || h < 1 || tw < 1 || th < 1 || format == ieNull)
        return target;
    if (target->PixelFormat() != format && !target->Allocate(tw, th, format))
        return target;
    source->CopyPaletteTo(target);
    const TIEDataAccess sourceAccess = source->Access, targetAccess = target->Access;
    source->Access = iedRead;
    target->Access = iedWrite;
    std::vector<int32_t> cols(static_cast<size_t>(tw));
    for (int32_t j = 0; j < tw; ++j)
        cols[size_t(j)] = std::min(int32_t(double(w) / tw * j), w - 1);
    const int32_t pixelBytes = BytesPerPixel(format);
    for (int32_t l = 0; l < th; ++l) {
        const int32_t sy = std::min(int32_t(double(h) / th * l), h - 1);
        const uint8_t* src = source->Scanline(sy);
        uint8_t* dst = target->Scanline(l);
        if (format == ie1g) {
            std::memset(dst, 0, size_t(target->RowLen()));
            for (int32_t j = 0; j < tw; ++j)
                if (TestRowBit(src, cols[size_t(j)]))
                    SetRowBit(dst, j, true);
        } else {
            for (int32_t j = 0; j < tw; ++j)
                std::memcpy(dst + size_t(j) * pixelBytes,
                            src + size_t(cols[size_t(j)]) * pixelBytes, size_t(pixelBytes));
        }
        if (onProgress)
            onProgress(sender, int32_t(l * 100 / (th + 0.5)));
    }
    source->Access = sourceAccess;
    target->Access = targetAccess;
    return target;
}

void IEDraw3DFrame(QPainter& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   TColor bottomRight, TColor topLeft) {
    canvas.save();
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setPen(QPen(ToQColor(topLeft), 0));
    canvas.drawLine(x1, y2, x1, y1);
    canvas.drawLine(x1, y1, x2, y1);
    canvas.setPen(QPen(ToQColor(bottomRight), 0));
    canvas.drawLine(x1, y2, x2, y2);
    canvas.drawLine(x2, y2, x2, y1);
    canvas.restore();
}

void IEDrawTextBox(QPainter& canvas, int32_t& x, int32_t& y, TColor bottomRight, TColor topLeft,
                   int32_t height, int32_t width, QImage& backup, const QBrush& brush,
                   const QFont& font, const QString& text) {
    canvas.save();
    canvas.setFont(font);
    const QFontMetrics metrics(font);
    const int32_t w = metrics.horizontalAdvance(text), h = metrics.height();
    x = std::clamp(x, 0, std::max(0, width - w - 13));
    y = std::clamp(y, 0, std::max(0, height - h - 13));
    // Keep what is under the box so the caller can restore it.
    backup = QImage(w + 12, h + 12, QImage::Format_BGR888);
    backup.fill(Qt::black);
    if (auto* device = dynamic_cast<QImage*>(canvas.device())) {
        QPainter save(&backup);
        save.drawImage(QPoint(0, 0), *device, QRect(x, y, w + 12, h + 12));
    }
    canvas.fillRect(QRect(QPoint(x + 6, y + 6), QPoint(x + w + 12, y + h + 12)), brush);
    IEDraw3DFrame(canvas, x + 6, y + 6, x + w + 11, y + h + 11, bottomRight, topLeft);
    canvas.setPen(Qt::black);
    canvas.drawText(QRect(x + 9, y + 9, w, h), Qt::AlignLeft | Qt::AlignTop, text);
    canvas.restore();
}

} // namespace orbipix
