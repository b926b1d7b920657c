/*
 * Paints backgrounds directly into an image, and wallpaper through a painter the caller supplies.
 * IEDrawBackground first narrows the clip to the area, then branches on the style: plain fills and
 * the solid chessboard write bytes when the image has 24 bits, and the other patterns go through a
 * QPainter held to the same clip. Patterns are measured from the area's corner, not the clip's, so
 * a partial repaint lines up with what is already there. Nothing is kept between calls.
 */
#include "imaging/view/iebackground.h"

#include <algorithm>
#include <cstring>

#include <qdrawutil.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

#include "common/graphicstypes.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/view/ieview.h"

namespace orbipix {

namespace {

TRGB Triple(TColor colour) {
    return ColorToRGBTriple(IEColorToRGB(colour));
}

// Any style without a hatch of its own comes out as a solid brush, which fills the whole area with
// the background colour.
Qt::BrushStyle HatchOf(TIEBackgroundStyle style) {
    switch (style) {
    case iebsHorizontal:
        return Qt::HorPattern;
    case iebsVertical:
        return Qt::VerPattern;
    case iebsFDiagonal:
        return Qt::FDiagPattern;
    case iebsBDiagonal:
        return Qt::BDiagPattern;
    case iebsCross:
        return Qt::CrossPattern;
    case iebsDiagCross:
        return Qt::DiagCrossPattern;
    default:
        return Qt::SolidPattern;
    }
}

// A 24-bit image is filled byte by byte; any other format through a painter.
void Fill(QImage& target, const QRect& clip, TColor colour) {
    if (target.depth() == 24) {
        IEFillRect24(target, clip, Triple(colour));
    } else {
        QPainter p(&target);
        p.fillRect(clip & target.rect(), IEToQColor(colour));
    }
}

} // namespace

// The three bytes of the colour are copied as they lie in memory, so TRGB must have the byte order
// of the image's pixels.
void IEFillRect24(QImage& target, const QRect& clip, const TRGB& c) {
    const QRect r = clip & target.rect();
    // Leaves before scanLine could be asked for a row outside the image.
    if (r.isEmpty())
        return;
    // The first row is built pixel by pixel and then copied to the rows below. With left 2 and
    // width 3, bytes 6 to 14 of each row are written and the rest stay untouched.
    uint8_t* first = target.scanLine(r.top()) + size_t(r.left()) * 3;
    for (int32_t x = 0; x < r.width(); ++x)
        std::memcpy(first + size_t(x) * 3, &c, 3);
    for (int32_t y = r.top() + 1; y <= r.bottom(); ++y)
        std::memcpy(target.scanLine(y) + size_t(r.left()) * 3, first, size_t(r.width()) * 3);
}

void IEDrawBackground(QImage& target, const QRect& area, const QRect& clipIn,
                      const QRect& imageRect, const TIEBackgroundPaint& paint) {
    const QRect clip = clipIn & area;
    if (clip.isEmpty())
        return;
    const QColor backColour = IEToQColor(paint.Background);
    switch (paint.Style) {
    case iebsSolid:
        Fill(target, clip, paint.Background);
        break;
    case iebsChessboard: {
        // A size of zero or less becomes 1; otherwise the divisions would fail and the painter
        // loops would not advance.
        const int32_t s = std::max(1, paint.ChessboardSize);
        const bool solid =
            paint.ChessboardBrush == Qt::SolidPattern || paint.ChessboardBrush == Qt::NoBrush;
        if (solid && target.depth() == 24) {
            const TRGB back = Triple(paint.Background), white{255, 255, 255};
            const QRect r = clip & target.rect();
            for (int32_t y = r.top(); y <= r.bottom(); ++y) {
                TRGB* row = reinterpret_cast<TRGB*>(target.scanLine(y));
                // The clip lies inside the area, so these differences are never negative and the
                // division rounds evenly. With size 8 and the area's left at 10, in the top row x
                // = 18 is in cell 1 and white, x = 27 in cell 2 and in the background colour.
                const int32_t ys = (y - area.top()) / s;
                for (int32_t x = r.left(); x <= r.right(); ++x)
                    row[x] = (((x - area.left()) / s + ys) & 1) == 0 ? back : white;
            }
        } else {
            QPainter p(&target);
            p.setClipRect(clip);
            // White goes down first because a patterned brush leaves its gaps unpainted. The cells
            // in the last column and row may reach past the area; the clip cuts them.
            p.fillRect(area, Qt::white);
            for (int32_t y = 0; y < area.height(); y += s)
                for (int32_t x = 0; x < area.width(); x += s)
                    p.fillRect(QRect(area.left() + x, area.top() + y, s, s),
                               QBrush(((x / s + y / s) & 1) == 0 ? backColour : QColor(Qt::white),
                                      solid ? Qt::SolidPattern : paint.ChessboardBrush));
        }
        break;
    }
    case iebsDiagonals: {
        // Fill may open a painter of its own on this image, and an image takes one active painter
        // at a time, so it has to finish before the next one is made.
        Fill(target, clip, paint.Background);
        QPainter p(&target);
        p.setClipRect(clip);
        // The mask keeps the inverted value within the three colour bytes: 0x00FF0000 becomes
        // 0x0000FFFF.
        const TColor inverse = ~IEColorToRGB(paint.Background) & 0xFFFFFFu;
        p.setPen(IEToQColor(inverse));
        const int32_t x = area.left(), y = area.top();
        p.drawLine(x, y, x + area.width(), y + area.height());
        p.drawLine(x, y + area.height(), x + area.width(), y);
        break;
    }
    case iebsCropped: {
        // This style takes the button face colour and ignores paint.Background.
        Fill(target, clip, clBtnFace);
        if (imageRect.width() >= 2 && imageRect.height() >= 2) {
            QPainter p(&target);
            p.setClipRect(clip);
            QPalette palette;
            palette.setColor(QPalette::Light, IEToQColor(0x80000014u));
            palette.setColor(QPalette::Midlight, IEToQColor(0x80000016u));
            palette.setColor(QPalette::Dark, IEToQColor(0x80000010u));
            palette.setColor(QPalette::Shadow, IEToQColor(0x80000015u));
            palette.setColor(QPalette::Button, IEToQColor(clBtnFace));
            // The sunken frame lies around the picture, not over it, and the null brush leaves the
            // inside unfilled.
            qDrawWinPanel(&p, imageRect.adjusted(-SM_CXEDGE, -SM_CYEDGE, SM_CXEDGE, SM_CYEDGE),
                          palette, true, nullptr);
        }
        break;
    }
    case iebsCropShadow: {
        Fill(target, clip, paint.Background);
        // One side longer than a pixel is enough here, while the cropped frame needs both: a 1 by
        // 5 picture gets a shadow but no frame.
        if (imageRect.width() > 1 || imageRect.height() > 1) {
            QPainter p(&target);
            p.setClipRect(clip);
            // Right edge: columns right .. right + 5, rows from the top down past the bottom;
            // bottom edge: rows bottom .. bottom + 5, columns from the left past the right.
            const int32_t right = imageRect.left() + imageRect.width();
            const int32_t bottom = imageRect.top() + imageRect.height();
            const TColor colour = IEColorToRGB(paint.Background);
            IEDrawSoftShadowRight(p, right, imageRect.top(), colour, 2, bottom, right + 5);
            IEDrawSoftShadowBottom(p, imageRect.left(), bottom, colour, 2, bottom + 5, right + 4);
        }
        break;
    }
    case iebsGradient: {
        QPainter p(&target);
        p.setClipRect(clip);
        // The gradient runs over the full height of the area, so a small clip shows its own slice
        // of it rather than a whole gradient.
        QLinearGradient g(0, area.top(), 0, area.top() + area.height());
        g.setColorAt(0, backColour);
        g.setColorAt(1, IEToQColor(paint.GradientEndColor));
        p.fillRect(area, g);
        break;
    }
    default: {
        // Hatched: the lines in the background colour over white gaps.
        Fill(target, clip, RGBColor(255, 255, 255));
        QPainter p(&target);
        p.setClipRect(clip);
        // Without this the hatch would start at the image's corner and its lines would shift
        // against an area placed elsewhere.
        p.setBrushOrigin(area.topLeft());
        p.fillRect(area, QBrush(backColour, HatchOf(paint.Style)));
        break;
    }
    }
}

// Sets no clip of its own: an unscaled picture or the last tiles can reach past the area, so the
// caller has to clip if that matters.
void IEDrawWallPaper(QPainter& painter, const QImage& wallPaper, TIEWallPaperStyle style,
                     const QRect& area) {
    // A null image has no width or height, so the tile loops would never advance.
    if (wallPaper.isNull())
        return;
    switch (style) {
    case iewoNormal:
        painter.drawImage(area.topLeft(), wallPaper);
        break;
    case iewoStretch:
        painter.drawImage(area, wallPaper);
        break;
    // For an area 100 wide and tiles of 40, tiles start at 0, 40 and 80, and the last ends 20
    // pixels beyond the area.
    case iewoTile:
        for (int32_t y = 0; y < area.height(); y += wallPaper.height())
            for (int32_t x = 0; x < area.width(); x += wallPaper.width())
                painter.drawImage(area.left() + x, area.top() + y, wallPaper);
        break;
    }
}

} // namespace orbipix
