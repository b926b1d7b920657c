// Drawing a selection mask onto canvases, apart from the mask itself so that programs without
// Qt GUI (the command-line tool) link the mask alone.
#include <algorithm>

#include <QImage>
#include <QPainter>

#include "imaging/container/iemask.h"

namespace orbipix {

// The selection border is found on the zoomed copy, so it stays one screen pixel thick at any
// zoom. StretchRows must run first, since it sets the zoom size the loops use.
void TIEMask::DrawOutline(QPainter& canvas, QPoint offset, const QRect& visible, QSize zoomed,
                          QColor colour1, QColor colour2, int32_t phase) {
    if (zoomed.width() < 1 || zoomed.height() < 1 || IsEmpty() || !bits_ || visible.isEmpty())
        return;
    StretchRows(visible, zoomed);
    std::vector<QPoint> dots[2];
    for (int32_t r = 0; r < zoomHeight_; ++r) {
        for (int32_t c = 0; c < zoomWidth_; ++c) {
            if (!ZoomedSelected(c, r))
                continue;
            // Pixels on the rim of the zoomed copy count as border at once, which also keeps the
            // neighbour lookups below inside the buffer.
            bool border = r == 0 || c == 0 || r == zoomHeight_ - 1 || c == zoomWidth_ - 1;
            for (int32_t ny = -1; ny <= 1 && !border; ++ny)
                for (int32_t nx = -1; nx <= 1 && !border; ++nx)
                    border = !ZoomedSelected(c + nx, r + ny);
            // The sum picks the colour: c 2, r 1 and phase 0 give 3, the first colour; phase 1
            // gives 4, the second. Raising the phase thus moves the dashes towards the top left.
            if (border)
                dots[((c + r + phase) & 7) < 4 ? 0 : 1].push_back(offset + QPoint(c, r));
        }
    }
    canvas.save();
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    canvas.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < 2; ++i) {
        // Width 0 is a cosmetic pen in Qt: one pixel wide whatever the canvas scale.
        canvas.setPen(QPen(i == 0 ? colour1 : colour2, 0));
        canvas.drawPoints(dots[i].data(), int(dots[i].size()));
    }
    canvas.restore();
}

// An empty selection is not refused here, unlike in DrawOutline: every visible pixel is then
// shaded.
void TIEMask::DrawOutside(QImage& bitmap, QPoint offset, const QRect& visible, QSize zoomed,
                          int32_t firstRow) {
    if (zoomed.width() < 1 || zoomed.height() < 1 || !bits_ || visible.isEmpty() ||
        bitmap.isNull() || bitmap.depth() < 24)
        return;
    StretchRows(visible, zoomed);
    // Only the three colour bytes of a pixel change; shading is the same for every channel.
    const int bytesPerPixel = bitmap.depth() / 8;
    const int32_t rows = std::min(zoomHeight_, bitmap.height() - offset.y());
    const int32_t cols = std::min(zoomWidth_, bitmap.width() - offset.x());
    // Rows start at the first one that lies in the bitmap and not above firstRow: offset 20 with
    // firstRow 50 starts at r 30, offset -10 with firstRow 0 at r 10.
    const int32_t firstR = std::max({0, -offset.y(), firstRow - offset.y()});
    // Positions past the zoomed copy do not count as unselected, so looking one pixel right or
    // down at its last column or row neither reads outside nor draws a border.
    const auto unselected = [this](int32_t c, int32_t r) {
        return c < zoomWidth_ && r < zoomHeight_ && !ZoomedSelected(c, r);
    };
    for (int32_t r = firstR; r < rows; ++r) {
        uint8_t* line = bitmap.scanLine(offset.y() + r);
        for (int32_t c = std::max(0, -offset.x()); c < cols; ++c) {
            uint8_t* px = line + (offset.x() + c) * bytesPerPixel;
            if (outsideShade_ < 0) {
                if (((c + r) & 1) == 0 && unselected(c, r))
                    px[0] = px[1] = px[2] = 97;
            } else if (unselected(c, r) || unselected(c + 1, r) || unselected(c, r + 1)) {
                // Unselected, or the thin border just inside the selection.
                for (int k = 0; k < 3; ++k)
                    px[k] = uint8_t(std::nearbyint(px[k] * outsideShade_ / 100.0));
            }
        }
    }
}

void TIEMask::DrawXor(QPainter& canvas, const QRect& dest, const QRect& source) const {
    if (bitsPerPixel_ != 1 || IsEmpty() || !bits_)
        return;
    const QRect src = source.intersected(QRect(0, 0, width_, height_));
    if (src.isEmpty() || dest.isEmpty())
        return;
    QImage mono(src.width(), src.height(), QImage::Format_Mono);
    // XOR with white inverts the canvas and XOR with black leaves it alone, so selected bits map
    // to white.
    mono.setColorTable({qRgba(0, 0, 0, 0), qRgba(255, 255, 255, 0)});
    for (int32_t y = 0; y < src.height(); ++y) {
        uint8_t* out = mono.scanLine(y);
        // A new QImage has undefined contents, and the loop below only sets bits.
        std::memset(out, 0, size_t(mono.bytesPerLine()));
        const uint8_t* row = Row(src.y() + y);
        for (int32_t x = 0; x < src.width(); ++x)
            if (Selected(row, src.x() + x))
                out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    canvas.save();
    canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    canvas.drawImage(dest, mono.convertToFormat(QImage::Format_RGB32));
    canvas.restore();
}

} // namespace orbipix
