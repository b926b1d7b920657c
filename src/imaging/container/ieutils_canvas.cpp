// Images from QImages and DIB bitmaps, and drawing images onto canvases. Kept apart from the
// plain copies so that programs without Qt GUI (the command-line tool) link those alone.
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

namespace {

// ColorToRGBTriple unpacks the TColor into channels; the QColor built from them is fully opaque,
// which IEDraw3DFrame relies on where its two colours overlap at corners.
QColor ToQColor(TColor c) {
    const TRGB p = ColorToRGBTriple(c);
    return QColor(p.r, p.g, p.b);
}

} // namespace

// ---- Images from QImages and DIB bitmaps ----

void TIEBitmap::AssignFromVclBitmap(const QImage& bitmap) {
    // A null image leaves the current pixels and format as they were.
    if (bitmap.isNull())
        return;
    // This is a shared handle, so the conversions below replace the local image and the caller's
    // QImage keeps its format.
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
    // MonoLSB keeps the first pixel in the lowest bit. The code below copies or tests bits with
    // the first pixel in the highest bit, so the order is switched here.
    case QImage::Format_MonoLSB:
        image = image.convertToFormat(QImage::Format_Mono);
        break;
    default:
        // Any other layout is taken as 24-bit colour.
        image = image.convertToFormat(QImage::Format_BGR888);
        break;
    }
    const int32_t width = image.width(), height = image.height();
    // Read after the conversion above, so that the table belongs to the indices that are copied.
    const QList<QRgb> table = image.colorTable();

    // With QImage storage the pixels go into the owned QImage itself and no Allocate is done. Mono
    // and indexed images keep their format and table; copy() makes the pixels independent of the
    // caller's image. The sync must follow the assignment, because the QImage was replaced
    // directly.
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

    // One-bit images become ie1g just when bit 0 is black and bit 1 is white, the meaning ie1g has
    // here. With another table, for example white first, they become ie8p with indices 0 and 1, so
    // that the table's colours survive.
    const bool mono = image.format() == QImage::Format_Mono;
    const bool blackWhite =
        mono && table.size() == 2 && table[0] == qRgb(0, 0, 0) && table[1] == qRgb(255, 255, 255);
    const TIEPixelFormat format = blackWhite                                          ? ie1g
                                  : mono || image.format() == QImage::Format_Indexed8 ? ie8p
                                                                                      : ie24RGB;
    if (!Allocate(width, height, format))
        return;
    // The full palette is written even when the table is shorter: with 16 colours, entries 16 to
    // 255 become black. TRGB is filled in the order blue, green, red.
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
                // The two row lengths may be padded differently, so the shorter one bounds the
                // copy.
                std::memcpy(dst, src, size_t(std::min<int64_t>(RowLen(), image.bytesPerLine())));
            } else {
                for (int32_t x = 0; x < width; ++x)
                    dst[x] = TestRowBit(src, x) ? 1 : 0;
            }
            break;
        case QImage::Format_Indexed8:
            std::memcpy(dst, src, size_t(width));
            break;
        // Channels are moved to the top of their byte and the low bits stay zero, so full
        // intensity does not reach 255: in RGB16 the value 0xFFFF becomes red 248, green 252, blue
        // 248.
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
        // The source already has the blue, green, red byte order of TRGB. Copying width * 3 bytes
        // leaves out any row padding.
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

// Accepts depths of 1, 8 and 24 bits. With another depth, a null pointer or an empty bitmap, this
// image is left unchanged. 8-bit values are taken as grey levels, without a palette.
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
    // Row padding may differ between the two storages, so the copy stops at the shorter row.
    const int32_t bytes = std::min(RowLen(), dib->RowLen());
    for (int32_t y = 0; y < dib->Height(); ++y)
        std::memcpy(Scanline(y), dib->Scanline(y), size_t(bytes));
}

// ---- Canvases ----

QImage IEBitmapToQImage(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // A right or bottom edge of 0 stands for the full width or height. Both edges are exclusive.
    if (x2 == 0)
        x2 = bitmap.Width();
    if (y2 == 0)
        y2 = bitmap.Height();
    // The region is clipped to the image, so the result can be smaller than asked for: columns 100
    // to 300 of an image 250 wide give 150 columns. Callers have to take the size from the
    // returned image.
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
    // QImage reports a failed allocation as a null image; IEStretchDIB ignores such an image.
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
    // The rows are only read here, so the access mode is switched for the loop and the caller's
    // mode is put back afterwards.
    const TIEDataAccess access = bitmap.Access;
    bitmap.Access = iedRead;
    // The dispatcher turns the run-time format into a compile-time constant, so each format gets
    // its own row loop without a test per pixel.
    IEDispatchFormat(format, [&](auto f) {
        constexpr TIEPixelFormat F = decltype(f)::Format;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = bitmap.Scanline(y1 + y);
            uint8_t* dst = image.scanLine(y);
            std::memset(dst, 0, size_t(image.bytesPerLine()));
            if constexpr (F == ie1g) {
                // The region may start inside a byte, so whole bytes cannot simply be copied. With
                // x1 = 10 the run starts at bit 2 of byte 1, and RowLen() - 1 bytes remain from
                // there.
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

// Source mode overwrites the canvas pixels instead of blending, and switching off smoothing makes
// scaling pick the nearest pixel. Save and restore keep both settings from leaking into the
// caller's painter.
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

// Draws unscaled. Width and height of the target come from the clipped image, so a region reaching
// past the right or bottom edge is cut off rather than stretched.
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
        // A gamma of zero or less means no correction, which also keeps 1 / gamma below from
        // dividing by zero.
        const bool unitGamma = gamma == 1.0 || gamma <= 0;
        // Without a filter or gamma no scaled copy is needed; the painter stretches the picture
        // itself.
        if (filter == rfNone && unitGamma) {
            const QImage image = IEBitmapToQImage(*this);
            IEStretchDIB(canvas, image, x, y, width, height, 0, 0, image.width(), image.height());
            return;
        }
        TIEBitmap scaled;
        const TIEPixelFormat format = PixelFormat();
        const bool projection = filter == rfProjectBW || filter == rfProjectWB;
        // The resampling hooks are used for ie1g and ie24RGB sources. Other formats, or a program
        // without installed hooks, get nearest-neighbour scaling in the source's own format.
        if (filter == rfNone || (format != ie1g && format != ie24RGB) ||
            !IEResampleHooks().Installed()) {
            scaled.Allocate(width, height, format);
            StretchNearest(this, &scaled);
        } else if (format == ie1g) {
            // The projection filters keep a one-bit result; the other filters produce intermediate
            // shades and need 24-bit colour.
            scaled.Allocate(width, height, projection ? ie1g : ie24RGB);
            IEResampleHooks().ResampleBWBitmap(*this, scaled, filter);
        } else {
            scaled.Allocate(width, height, ie24RGB);
            IEResampleHooks().ResampleWithFilter(*this, scaled, filter);
        }
        if (scaled.PixelFormat() == ie24RGB && gamma > 0 && gamma != 1.0) {
            // One table serves the three channels, since the curve is the same for each. With
            // gamma 2 the value 64 becomes 255 * sqrt(64 / 255), rounded to 128, while 0 and 255
            // stay put.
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
        // Rows per band are the threshold divided by the row size: 300000 bytes at 3000 bytes a
        // row give 100 rows. The lower limit of 1 keeps the loop below advancing when a single row
        // exceeds the threshold.
        const int32_t band = int32_t(std::clamp<int64_t>(
            scaled.MemoryThreshold() / std::max<int64_t>(rowBytes, 1), 1, height));
        for (int32_t top = 0; top < height; top += band)
            IEDrawBitmapRect(canvas, x, y + top, width, std::min(band, height - top), 0, top,
                             scaled);
    } catch (...) {
        // Drawing never fails.
    }
}

// The bottom and right lines are drawn last, so the bottom-left and top-right corners take the
// bottomRight colour. A pen width of 0 is cosmetic: one pixel wide whatever the painter's scale.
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
    // The position is changed in the caller's variables, so the caller learns where the box really
    // went. With width 200 and text 50 wide, x is at most 137 and the fill ends at column 199. The
    // inner max keeps the clamp range valid when the text is larger than the canvas; the box then
    // starts at 0.
    x = std::clamp(x, 0, std::max(0, width - w - 13));
    y = std::clamp(y, 0, std::max(0, height - h - 13));
    // Keep what is under the box so the caller can restore it.
    backup = QImage(w + 12, h + 12, QImage::Format_BGR888);
    backup.fill(Qt::black);
    // Must run before the box is painted. Pixels can be read back just when the painter works on a
    // QImage; for another device the backup stays black.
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
