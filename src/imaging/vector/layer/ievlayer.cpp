/*
 * Paints a store's vector objects onto a view's back buffer or a bitmap, in store order, and keeps
 * finished renderings so that an unchanged object can be blended again without being redrawn.
 * DrawObjectsOnBackBuffer picks the scale and hands over to DrawObjectLayer, which either blends
 * an object's kept rendering through BlendCached or has Render make a new one. Render draws into
 * an image of its own through the DrawObject callback, adds region effect, coverage and shadow,
 * then composes the result onto the target. entries_ holds pixels and placement by object id while
 * the store holds their validity, and both must agree before a rendering is reused. DrawObject
 * must be set first, since no object is drawn without it.
 */
#include "imaging/vector/layer/ievlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <QPainter>

#include "imaging/container/ieutils.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

namespace {

// Rounds toward zero, not down: -3 at zoom 0.5 gives -1, where a floor would give -2.
int64_t TruncMul(int64_t v, double zoom) {
    return int64_t(std::trunc(double(v) * zoom));
}

// Saturates instead of wrapping, so a sum that leaves the 32-bit range stays at its end and keeps
// its sign.
int32_t Clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A rectangle of the layer, right and bottom exclusive, in 64 bits: coordinates come from files
// and their differences need not fit QRect.
struct Span {
    int64_t L = 0, T = 0, R = 0, B = 0;
    // Inverted spans count as empty too, which lets Meet return its raw result for spans that do
    // not touch.
    bool Empty() const { return R <= L || B <= T; }
    // Saturating: a line with far handles spans billions of pixels each way.
    int64_t Area() const {
        if (Empty())
            return 0;
        const int64_t w = R - L, h = B - T;
        // Dividing the limit by h tests for overflow before the product is formed; h is above zero
        // here because empty spans have already returned.
        return w > std::numeric_limits<int64_t>::max() / h ? std::numeric_limits<int64_t>::max()
                                                           : w * h;
    }
    Span Meet(const Span& o) const {
        return {std::max(L, o.L), std::max(T, o.T), std::min(R, o.R), std::min(B, o.B)};
    }
    // Only for spans known to be small.
    QRect ToRect() const { return QRect(int(L), int(T), int(R - L), int(B - T)); }
};

double Zoom(const TIEVLayerView& view, bool inView) {
    return inView ? view.ZoomFactor : 1.0;
}

QPoint Origin(const TIEVLayerView& view, bool inView) {
    return inView ? view.BitmapOrigin : QPoint();
}

// The part `source` of a rendering as it is blended at `dest`: where it lies outside the image's
// area (both in target pixels) its alpha, and with it its premultiplied colour, is divided.
QImage Faded(const QImage& rendering, const QRect& source, QPoint dest, const QRect& image,
             int32_t divisor) {
    QImage part = rendering.copy(source);
    // A divisor of 0 or 1 means no fading, and so does an empty image area. A part wholly inside
    // the image skips the pixel loop.
    if (divisor <= 1 || image.isEmpty() || image.contains(QRect(dest, source.size())))
        return part;
    for (int y = 0; y < part.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x)
            if (!image.contains(dest + QPoint(x, y)))
                row[x] = qRgba(qRed(row[x]) / divisor, qGreen(row[x]) / divisor,
                               qBlue(row[x]) / divisor, qAlpha(row[x]) / divisor);
    }
    return part;
}

// What lies under a rendering of the given layer area: the target's pixels (enlarged by f),
// opaque; outside the target transparent.
QImage UnderObject(const QImage& target, const QRect& area, int32_t f) {
    QImage under(area.size(), QImage::Format_ARGB32_Premultiplied);
    under.fill(Qt::transparent);
    QPainter p(&under);
    p.scale(f, f);
    // The offset is divided by f because the painter's scale multiplies it again. With area at
    // (20, 10) and f = 2 the target is drawn at (-10, -5), so its pixel (10, 5) lands on the
    // copy's corner.
    p.drawImage(QPointF(-QPointF(area.topLeft()) / f), target);
    return under;
}

// Pixels of a block x block grid averaged (per square, within rect).
void Pixelate(QImage& image, const QRect& rect, int32_t block) {
    // A block of 0 would keep both loops from advancing.
    block = std::max(1, block);
    for (int by = rect.top(); by <= rect.bottom(); by += block)
        for (int bx = rect.left(); bx <= rect.right(); bx += block) {
            // Cells at the right and bottom edge are cut to rect, and n counts the pixels really
            // summed, so a partial cell is averaged correctly.
            const QRect cell = QRect(bx, by, block, block).intersected(rect);
            int64_t sum[4] = {0, 0, 0, 0};
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    sum[0] += qRed(row[x]);
                    sum[1] += qGreen(row[x]);
                    sum[2] += qBlue(row[x]);
                    sum[3] += qAlpha(row[x]);
                }
            }
            const int64_t n = int64_t(cell.width()) * cell.height();
            // Dividing the four sums by the same n keeps colour at or below alpha, so
            // premultiplied pixels stay valid.
            const QRgb mean =
                qRgba(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n), int(sum[3] / n));
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                std::fill(row + cell.left(), row + cell.right() + 1, mean);
            }
        }
}

// Three box passes each way: close to a Gaussian of the radius, within rect.
void Blur(QImage& image, const QRect& rect, double radius) {
    // Half the width of one box, from 1 to 64: a radius of 3.75 gives 2, so a window of 5 pixels.
    // The rect must not be empty and must lie within the image, as neither is checked below.
    const int r = std::clamp(int(std::lround(radius / 1.7)), 1, 64);
    std::vector<QRgb> line;
    for (int pass = 0; pass < 6; ++pass) {
        // Even passes run along rows and odd ones along columns, which makes three each way.
        const bool across = pass % 2 == 0;
        const int lines = across ? rect.height() : rect.width();
        const int len = across ? rect.width() : rect.height();
        line.resize(size_t(len));
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> QRgb& {
                return across ? reinterpret_cast<QRgb*>(
                                    image.scanLine(rect.top() + l))[rect.left() + i]
                              : reinterpret_cast<QRgb*>(
                                    image.scanLine(rect.top() + i))[rect.left() + l];
            };
            // The window still needs the old values of pixels already overwritten, so it reads
            // from this copy of the line.
            for (int i = 0; i < len; ++i)
                line[size_t(i)] = at(i);
            int64_t sum[4] = {0, 0, 0, 0};
            const auto add = [&](int i, int sign) {
                // Positions beyond the ends repeat the edge pixel. The window therefore holds n
                // samples everywhere, and the edges do not darken.
                const QRgb c = line[size_t(std::clamp(i, 0, len - 1))];
                sum[0] += sign * qRed(c);
                sum[1] += sign * qGreen(c);
                sum[2] += sign * qBlue(c);
                sum[3] += sign * qAlpha(c);
            };
            for (int i = -r; i <= r; ++i)
                add(i, 1);
            const int64_t n = 2 * r + 1;
            for (int i = 0; i < len; ++i) {
                at(i) = qRgba(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n), int(sum[3] / n));
                // Slides the window on by one: for i = 4 and r = 2 it covers 2 to 6, then pixel 7
                // comes in and pixel 2 goes out. The cost per pixel does not depend on the radius.
                add(i + r + 1, 1);
                add(i - r, -1);
            }
        }
    }
}

// Picks the entry of the highest step that dpi reaches: 200 reaches 192 and gives table[2]. Below
// 144 the factor is 1, whatever the table holds.
double DpiStep(int32_t dpi, const double (&table)[5]) {
    const int32_t steps[5] = {240, 216, 192, 168, 144};
    for (int i = 0; i < 5; ++i)
        if (dpi >= steps[i])
            return table[i];
    return 1.0;
}

// alpha := the coverage pass's red; the premultiplied colours follow it.
void TakeAlpha(QImage& image, const QImage& coverage) {
    // The drawing may have changed either picture's format in place: both are read as 32-bit.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const QImage cov32 =
        coverage.depth() == 32 ? coverage : coverage.convertToFormat(QImage::Format_RGB32);
    // The loops cover the overlap of both pictures, so a difference in size cannot lead to reads
    // or writes past a row.
    const int height = std::min(image.height(), cov32.height());
    const int width = std::min(image.width(), cov32.width());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* cov = reinterpret_cast<const QRgb*>(cov32.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // Coverage is drawn in greys, so one channel is enough. A pixel of alpha 200 under
            // coverage 128 ends with alpha 100, its colours scaled alike so that they stay
            // premultiplied.
            const int a = qRed(cov[x]);
            const QRgb c = row[x];
            row[x] = qRgba(qRed(c) * a / 255, qGreen(c) * a / 255, qBlue(c) * a / 255,
                           qAlpha(c) * a / 255);
        }
    }
}

// The object drawn over a grey shadow: its alpha blurred by the radius and shifted; op is the
// alpha of a fully covered pixel (the opacity when the rendering holds it, else 255). Returns
// the margin by which the drawn area grows.
int64_t AddObjectShadow(QImage& image, int32_t dx, int32_t dy, double radius, int32_t grey,
                        int32_t op, bool faded) {
    // Twice the larger offset plus five radii, at least 1: offsets 3 and -4 with radius 5 give 8 +
    // 25 = 33.
    const int64_t margin =
        std::max<int64_t>(2 * std::max(std::abs(dx), std::abs(dy)) + int64_t(5 * radius), 1);
    // An op of 0 would divide by zero below, and a fully transparent object has no shadow to show.
    if (op < 1 || image.isNull())
        return margin;
    // The shadow's shape is taken into a separate image first, since the loop below overwrites the
    // alphas it comes from.
    QImage blurred(image.size(), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(blurred.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(src[x]);
            dst[x] = qRgba(a, a, a, a);
        }
    }
    Blur(blurred, blurred.rect(), radius > 0 ? radius : 2.0);
    const double o255 = 1.0 / op;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Reading at y - dy and x - dx moves the shadow down and right for positive offsets.
        // Positions that fall outside the blurred picture give no shadow.
        const int sy = y - dy;
        for (int x = 0; x < image.width(); ++x) {
            const int sx = x - dx;
            const int as =
                (sx >= 0 && sy >= 0 && sx < image.width() && sy < image.height())
                    ? qAlpha(reinterpret_cast<const QRgb*>(blurred.constScanLine(sy))[sx])
                    : 0;
            const int a0 = qAlpha(row[x]);
            // A fully opaque pixel hides the shadow beneath it, and where the shadow has no alpha
            // nothing changes.
            if (a0 >= 255 || as == 0)
                continue;
            // o is the object's coverage and t the shadow's, both relative to op, so that a pixel
            // at full opacity counts as 1.
            const double o = std::min(1.0, a0 * o255);
            double t = std::min(1.0, as * o255);
            if (faded) {
                // Weakens the shadow most where shadow and object are dense: as = 255 over a0 = 0
                // gives m = 0.5, and with op = 255 t falls from 1 to 0.25.
                const double m = 1 - (as + a0) / 510.0;
                t = std::min(1.0, m * m * as * o255);
            }
            // The shadow shows through just the part the object leaves free. With op = 255, a0 =
            // 0, as = 128 and grey = 0, u is about 0.5 and the pixel becomes black with alpha 128.
            const double u = o + (1 - o) * t;
            const double add = op / 255.0 * (1 - o) * t * grey;
            const auto channel = [add](int p) {
                return std::clamp(int(std::lround(p + add)), 0, 255);
            };
            const int alpha = std::clamp(int(std::lround(op * u)), 0, 255);
            // Colours are held at or below alpha because rounding could otherwise lift them above
            // it, which a premultiplied format does not allow.
            row[x] = qRgba(std::min(channel(qRed(row[x])), alpha),
                           std::min(channel(qGreen(row[x])), alpha),
                           std::min(channel(qBlue(row[x])), alpha), alpha);
        }
    }
    return margin;
}

} // namespace

// The origin is in target pixels, so zoom does not touch it, but f enlarges both parts: origin 10,
// x = 7, zoom 1.5 and f = 2 give (10 + 10) * 2 = 40. When drawing to a bitmap, origin is 0 and
// zoom is 1.
int64_t TIEVLayerPainter::ToLayerX(const TIEVLayerView& view, int32_t x, bool inView, int32_t f) {
    return (Origin(view, inView).x() + TruncMul(x, Zoom(view, inView))) * f;
}

int64_t TIEVLayerPainter::ToLayerY(const TIEVLayerView& view, int32_t y, bool inView, int32_t f) {
    return (Origin(view, inView).y() + TruncMul(y, Zoom(view, inView))) * f;
}

// Gives 2 for shapes to be drawn at double size and scaled down, else 1. The order of the tests
// matters: a text box is settled first, so its highlight flag plays no part, while a line without
// highlight passes them all and gets 2.
int32_t TIEVLayerPainter::SupersamplingFactor(const TIEVObjectRecord& r, bool antialias) {
    if (!antialias)
        return 1;
    if (r.Kind == ovkMEMO)
        return r.BrushStyle == bsSolid && r.StyleText == "Round" ? 2 : 1;
    if ((r.Kind == ovkPOLYLINE || r.Kind == ovkBOX) && r.OptionFlagF != 0)
        return 1;
    if (r.Highlight != 0 || r.Kind == ovkBITMAP)
        return 1;
    if (r.Kind == ovkBOX && (r.StyleText != "Round" || r.PenWidth == 1))
        return 1;
    return 2;
}

// DrawObjectLayer hands the answer to Render as blend. A true result rules out both reusing a kept
// rendering and keeping the new one.
bool TIEVLayerPainter::IsBlendObject(const TIEVObjectRecord& r, bool strokeInProgress) {
    if (r.Kind == ovkMEMO && r.BrushStyle == bsClear)
        return true;
    if (r.Kind == ovkPOLYLINE && (r.BrushStyle == 7 || strokeInProgress))
        return true;
    return (r.Kind == ovkPOLYLINE || r.Kind == ovkBOX) && r.Highlight != 0;
}

// Tests the plain corner box first and asks the store for wider bounds just for kinds whose
// drawing can reach beyond it.
bool TIEVLayerPainter::IsObjectVisibleInView(const TIEVObjectStore& store,
                                             const TIEVObjectRecord& r, const TIEVLayerView& view,
                                             bool inView, int32_t f) const {
    if (!r.IsVisible())
        return false;
    // Without an image area there is nothing to test against, so a visible object counts as shown;
    // the same holds when drawing to a bitmap.
    if (!inView || view.ImageArea.isEmpty())
        return true;
    // QRect's right and bottom are inclusive, hence the 1 added before scaling to get exclusive
    // ends.
    const Span image{int64_t(view.ImageArea.left()) * f, int64_t(view.ImageArea.top()) * f,
                     (int64_t(view.ImageArea.right()) + 1) * f,
                     (int64_t(view.ImageArea.bottom()) + 1) * f};
    const auto meets = [&](const TIEVRect& b) {
        const int32_t l = std::min(b.Left, b.Right), rt = std::max(b.Left, b.Right);
        const int32_t t = std::min(b.Top, b.Bottom), bt = std::max(b.Top, b.Bottom);
        // The extra pixel at the far ends makes up for truncation. At zoom 0.1 a box from 5 to 5
        // maps to 0 and 0, and the added 1 keeps it from counting as empty.
        const Span s{ToLayerX(view, l, inView, f), ToLayerY(view, t, inView, f),
                     ToLayerX(view, Clamp32(int64_t(rt) + 1), inView, f) + 1,
                     ToLayerY(view, Clamp32(int64_t(bt) + 1), inView, f) + 1};
        return !s.Meet(image).Empty();
    };
    if (meets({r.X1, r.Y1, r.X2, r.Y2}))
        return true;
    // 1829800 is the group id that DrawObjectLayer gives the balloon figure it splits off a text
    // box, so that figure is treated like the text box itself.
    if ((r.Kind == ovkMEMO || r.GroupId == 1829800) && r.BrushStyle == bsSolid &&
        meets(store.GetBalloonBounds(r)))
        return true;
    if (r.Kind == ovkLINE && (r.Curve1 != 0 || r.Curve2 != 0 || r.LineMode == 100) &&
        meets(store.GetLineBounds(r)))
        return true;
    return r.Kind == ovkELLIPSE && r.Magnifier != 0 && meets(store.GetMagnifierBounds(r));
}

void TIEVLayerPainter::DrawObjectsOnBackBuffer(TIEVObjectStore& store, QImage& backBuffer,
                                               const TIEVLayerView& view) {
    drawn_ = 0;
    // Above 100 % the objects are drawn at zoom 1 on a reduced copy, which is then enlarged
    // without smoothing. The small tolerance keeps a zoom that is 1 but for rounding on the direct
    // path.
    if (view.ZoomFactor > 1.0000001 && !view.ToBitmap && !backBuffer.isNull()) {
        const double k = view.ZoomFactor;
        // A buffer 1000 wide at zoom 3 is reduced to 333; at least one pixel stays, so that the
        // reduced image is not null.
        const QSize reducedSize(std::max(1, int(std::nearbyint(backBuffer.width() / k))),
                                std::max(1, int(std::nearbyint(backBuffer.height() / k))));
        QImage reduced =
            backBuffer.scaled(reducedSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // Origin and image area shrink by the same factor as the buffer, otherwise objects would
        // sit beside the image content they belong to.
        TIEVLayerView atHundred = view;
        atHundred.ZoomFactor = 1.0;
        atHundred.BitmapOrigin = QPoint(int(std::nearbyint(view.BitmapOrigin.x() / k)),
                                        int(std::nearbyint(view.BitmapOrigin.y() / k)));
        // An empty area has a meaning of its own, no clipping and no fading, and must not become a
        // 1 x 1 rectangle through the minimum size below.
        if (!view.ImageArea.isEmpty())
            atHundred.ImageArea =
                QRect(QPoint(int(std::nearbyint(view.ImageArea.left() / k)),
                             int(std::nearbyint(view.ImageArea.top() / k))),
                      QSize(std::max(1, int(std::nearbyint(view.ImageArea.width() / k))),
                            std::max(1, int(std::nearbyint(view.ImageArea.height() / k)))));
        DrawObjectLayer(store, reduced, atHundred);
        const int32_t drawn = drawn_;
        // Reducing and enlarging loses detail, so the buffer is replaced just when something was
        // drawn; otherwise its pixels stay as they were.
        if (drawn > 0) {
            // The whole buffer comes back enlarged, as the view shows the image's pixels.
            const QImage enlarged =
                reduced.scaled(backBuffer.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                    .convertToFormat(backBuffer.format());
            backBuffer = enlarged;
        }
        drawn_ = drawn;
    } else {
        DrawObjectLayer(store, backBuffer, view);
    }
    // Comes last, after any enlargement, so the grips are drawn on the buffer at its own
    // resolution and lie over the objects.
    if (DrawGrips)
        DrawGrips(backBuffer);
}

// Walks the store by index, so an object with a higher index paints over a lower one. An hobj of
// -1 draws the whole store; another value draws just that object, without the figure behind it.
void TIEVLayerPainter::DrawObjectLayer(TIEVObjectStore& store, QImage& target,
                                       const TIEVLayerView& view, int32_t hobj) {
    drawn_ = 0;
    if (!DrawObject || target.isNull())
        return;
    for (int32_t index = 0; index < store.ObjectCount(); ++index) {
        const int32_t h = store.GetObjectFromIndex(index);
        if (hobj != -1 && h != hobj)
            continue;
        TIEVObjectRecord* r = store.Record(h);
        if (r == nullptr || !r->IsVisible())
            continue;
        // Renderings are filed by id, so an object without one gets it before its first drawing.
        // If NextObjectId is 7, a magnifier takes 7, its figure will use 8 and the next object
        // gets 9.
        if (r->ObjectId <= 0) {
            r->ObjectId = store.NextObjectId++;
            // Magnifiers and framed pictures draw a preliminary figure under the next id.
            if ((r->Kind == ovkELLIPSE && r->Magnifier != 0) ||
                (r->Kind == ovkBITMAP && r->FramedPicture != 0 && r->FrameOption != 0))
                ++store.NextObjectId;
        }
        if (hobj == -1) {
            // Framed pictures and magnifiers first draw a highlighter figure behind them.
            std::optional<TIEVObjectRecord> figure;
            if (r->Kind == ovkBITMAP && r->FramedPicture != 0 && r->FrameOption != 0 &&
                r->FrameFlag != 0) {
                // A missing picture passes height 0, for which the figure is computed at scale 1.
                const TIEBitmap* picture = store.GetObjectBitmap(h);
                figure = IEVFramedPictureFigure(*r, picture != nullptr ? picture->Height() : 0);
            } else if (r->Kind == ovkELLIPSE && r->Magnifier != 0 && r->OptionFlagC != 0) {
                const double m = LensZoomFactor ? LensZoomFactor(r->MagnifierZoom)
                                                : std::max(1, r->MagnifierZoom);
                figure = IEVMagnifierSourceFigure(*r, m);
            }
            // The blend argument keeps the figure from being cached, and keepLabel is false so
            // that the object's record does not take over the figure's label rectangle.
            if (figure)
                Render(store, h, target, view, *figure, 1, true, false);
        }
        const bool stroke = r->Kind == ovkPOLYLINE && r->BrushStyle == 7 && h == view.StrokeHandle;
        const bool blend = IsBlendObject(*r, stroke);
        const bool edited = r->Kind == ovkMEMO && h == view.EditedHandle;
        if (edited && r->BrushStyle == bsClear)
            continue; // the editor shows it
        const auto found = entries_.find(r->ObjectId);
        // A kept rendering serves when both this class's mark and the store's flag say so.
        // Antialiased, edited and blend objects are drawn anew on each pass, and a bitmap uses the
        // cache just on request.
        const bool cached = !view.Antialias && (!view.ToBitmap || view.UseCacheInBitmap) &&
                            !edited && !blend && found != entries_.end() &&
                            found->second.Mark == kValidMark &&
                            store.IsObjectCacheValid(r->ObjectId);
        if (cached) {
            // With a valid rendering at hand the object is finished either way: outside the view
            // it is skipped, not drawn again.
            if (IsObjectVisibleInView(store, *r, view, !view.ToBitmap, 1) &&
                BlendCached(store, *r, target, view))
                ++drawn_;
            continue;
        }
        const int32_t f = SupersamplingFactor(*r, view.Antialias);
        if (r->Kind == ovkMEMO && r->BrushStyle == bsSolid && f == 2) {
            // A supersampled balloon gets its text drawn apart, at factor 1, so that the glyphs
            // stay as sharp as in any other text box.
            TIEVObjectRecord balloon = *r;
            // Balloon and text share the object's id and so one entry in entries_. Neither is
            // kept, the balloon because its factor is 2 and the text because blend is true, so one
            // cannot later be taken for the other.
            balloon.GroupId = 1829800;
            balloon.Kind = r->Freehand != 0 ? ovkELLIPSE : ovkBOX;
            balloon.PenColor = r->BorderColor;
            Render(store, h, target, view, balloon, 2, false, true);
            // While the text is edited just the balloon is drawn, and the editor supplies the
            // text.
            if (!edited) {
                TIEVObjectRecord text = *r;
                // A clear brush keeps the text pass from painting over the balloon just drawn, and
                // the balloon has already drawn the shadow.
                text.BrushStyle = bsClear;
                text.Shadow.Enabled = 0;
                Render(store, h, target, view, text, 1, true, false);
            }
            continue;
        }
        Render(store, h, target, view, *r, f, blend, true);
    }
}

bool TIEVLayerPainter::BlendCached(TIEVObjectStore& store, const TIEVObjectRecord& r,
                                   QImage& target, const TIEVLayerView& view) {
    (void)store;
    // The caller has to have found the entry already, since at() throws for an unknown id.
    const Entry& e = entries_.at(r.ObjectId);
    const bool inView = !view.ToBitmap;
    // The position follows the object's corner through the view's current scroll.
    const QPoint dest(Clamp32(int64_t(std::nearbyint(std::min(r.X1, r.X2) * Zoom(view, inView))) +
                              e.OffsetX + Origin(view, inView).x()),
                      Clamp32(int64_t(std::nearbyint(std::min(r.Y1, r.Y2) * Zoom(view, inView))) +
                              e.OffsetY + Origin(view, inView).y()));
    const QRect source(e.SourceX, e.SourceY, e.Width, e.Height);
    QRect shown = QRect(dest, source.size()).intersected(target.rect());
    // Returning false keeps an object that lies outside the target out of the count in drawn_.
    if (shown.isEmpty())
        return false;
    QPainter painter(&target);
    painter.setOpacity(std::clamp(r.Opacity, 0, 255) / 255.0);
    const int32_t fade = inView ? view.FadeDivisor : 0;
    // Moves the visible rectangle from target into entry coordinates. With dest.x = -5 and
    // source.x = 3 the visible part starts at target column 0 and reads from entry column 8,
    // skipping the five hidden columns.
    painter.drawImage(shown.topLeft(), Faded(e.Image, shown.translated(source.topLeft() - dest),
                                             shown.topLeft(), view.ImageArea, fade));
    return true;
}

// Update rectangle, opacity and corners come from the stored object hobj, while figure says what
// is drawn and under which id it is filed. The two differ for balloons, their text and the figures
// behind an object. hobj must have a record, as the pointer is used unchecked.
void TIEVLayerPainter::Render(TIEVObjectStore& store, int32_t hobj, QImage& target,
                              const TIEVLayerView& view, const TIEVObjectRecord& figure, int32_t f,
                              bool blend, bool keepLabel) {
    TIEVObjectRecord& r = *store.Record(hobj);
    const bool inView = !view.ToBitmap;
    TIEVHitContext hit;
    hit.Zoom = Zoom(view, inView);
    hit.ScreenDpi = view.ScreenDpi;
    const TIEVRect b = store.GetObjectUpdateRect(hobj, hit);
    const int64_t l = ToLayerX(view, b.Left, inView, f), t = ToLayerY(view, b.Top, inView, f);
    // Gives the rendering at least one pixel each way: at zoom 0.01 the edges 100 and 110 both map
    // to 1, and the right one becomes 2.
    Span span{l, t, std::max(ToLayerX(view, b.Right, inView, f), l + 1),
              std::max(ToLayerY(view, b.Bottom, inView, f), t + 1)};
    // The rendering holds all that the object draws, its shadow included: one that misses the
    // target (a paint of another part of the view) is not made.
    const Span onTarget{0, 0, int64_t(target.width()) * f, int64_t(target.height()) * f};
    if (span.Meet(onTarget).Empty())
        return;
    // Coordinates come from files: a rendering too large for memory is cut to the target.
    bool cut = false;
    if (span.Area() > kIEVMaxLayerEntry) {
        // Leaves 8 target pixels around the target: 100 wide at f = 2 gives -16 to 216. A cut
        // rendering lacks the rest of the object and would be wrong after scrolling, so cut keeps
        // it out of the cache.
        span = span.Meet({-8 * f, -8 * f, (int64_t(target.width()) + 8) * f,
                          (int64_t(target.height()) + 8) * f});
        cut = true;
        if (span.Empty() || span.Area() > kIEVMaxLayerEntry)
            return;
    }
    const QRect area = span.ToRect();
    Entry& e = entries_[figure.ObjectId];
    // An image of the right size is reused and merely cleared, which saves an allocation when the
    // object is redrawn at the same size.
    if (e.Image.size() != area.size())
        e.Image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    // QImage is null when its memory cannot be allocated; the object is then left out.
    if (e.Image.isNull())
        return;
    e.Image.fill(Qt::transparent);
    // Stays 0 until the rendering is complete, so that after an early return the entry is not
    // taken for a finished one.
    e.Mark = 0;
    TIEVObjectRecord drawing = figure; // drawing never changes what is saved
    // An inverted rectangle stands for no label: if the drawing does not set one, the test further
    // down fails and the whole rendering counts as drawn.
    drawing.LabelRect = {0, 0, -1, -1};
    drawing.DrawValue = 0;
    const QPoint origin = area.topLeft();
    // A highlighter (or a marker stroke) paints over what lies under it, maybe blurred or
    // pixelated: its coverage comes from a grey pass, its colours from a pass over that copy.
    const bool stroke = drawing.Kind == ovkPOLYLINE && drawing.BrushStyle == 7;
    // The stroke still being made, named by StrokeHandle, is left out and drawn directly, without
    // a copy of what lies under it.
    const bool region = (drawing.Highlight != 0 || stroke) && hobj != view.StrokeHandle;
    QImage coverage;
    if (region) {
        coverage = QImage(area.size(), QImage::Format_RGB32);
        coverage.fill(Qt::black);
        TIEVObjectRecord grey = drawing;
        // The opacity becomes a grey level, 128 giving 0x808080, so the coverage pass on black
        // already carries it.
        const TColor g = TColor(std::clamp(r.Opacity, 0, 255)) * 0x010101u;
        grey.PenColor = grey.BrushColor = grey.BorderColor = g;
        grey.LabelColor = g;
        DrawObject(grey, hobj, coverage, view, inView, origin, f, true, view.Antialias);
        // The transparent image gives way to a copy of the target. The region effect must change
        // that copy before the object is drawn over it.
        e.Image = UnderObject(target, area, f);
        ApplyRegionEffect(e.Image, drawing, view, inView, origin, f);
    }
    // An unfilled box or oval without an outline is only its frame, which the drawing gives in
    // its mask pass (in the colours it finds there); the frame then takes the pen colour.
    const bool frameOnly = !region && (drawing.Kind == ovkBOX || drawing.Kind == ovkELLIPSE) &&
                           drawing.BrushStyle != bsSolid && drawing.OutlineWidth < 1 &&
                           drawing.Magnifier == 0;
    bool drew = false;
    if (frameOnly) {
        coverage = QImage(area.size(), QImage::Format_RGB32);
        coverage.fill(Qt::black);
        TIEVObjectRecord white = drawing;
        // White on black gives coverage 255 where the frame is solid, so opacity is still to be
        // applied when the result is painted.
        white.PenColor = white.BrushColor = white.BorderColor = white.LabelColor = 0xFFFFFF;
        drew = DrawObject(white, hobj, coverage, view, inView, origin, f, true, view.Antialias);
        // In this branch just the white copy was drawn, so the label data has to be fetched from
        // it.
        drawing.LabelRect = white.LabelRect;
        drawing.DrawValue = white.DrawValue;
        // TColor holds red in its lowest byte, so the channels are taken out one by one. With a
        // pen width of 0 the brush colour is used instead.
        const TColor pen = drawing.PenWidth == 0 ? drawing.BrushColor : drawing.PenColor;
        e.Image.fill(QColor(int(pen & 0xFF), int((pen >> 8) & 0xFF), int((pen >> 16) & 0xFF)));
        TakeAlpha(e.Image, coverage);
    } else {
        drew = DrawObject(drawing, hobj, e.Image, view, inView, origin, f, false, view.Antialias);
    }
    // Has to follow the drawing: the image is opaque wherever it copied the target, and the
    // coverage cuts it down to the object's shape.
    if (region)
        TakeAlpha(e.Image, coverage);
    if (keepLabel) {
        r.LabelRect = drawing.LabelRect;
        r.DrawValue = drawing.DrawValue;
    }
    if (!drew) {
        // Nothing was drawn, so nothing is painted, and the store must not go on calling an older
        // rendering valid.
        store.InvalidateObjectCache(figure.ObjectId);
        return;
    }
    // The drawn area: the label rectangle grown by the margin, within the rendering.
    const Span whole{0, 0, area.width(), area.height()};
    Span drawnSpan = whole;
    const TIEVRect& label = drawing.LabelRect;
    if (label.Right >= label.Left && label.Bottom >= label.Top) {
        // A DrawValue of 3 grows the label by 4 on each side. The further 1 on right and bottom
        // turns inclusive edges into exclusive ones.
        const int64_t m = std::max(0, drawing.DrawValue) + 1;
        drawnSpan = Span{int64_t(label.Left) - m - origin.x(), int64_t(label.Top) - m - origin.y(),
                         int64_t(label.Right) + m + 1 - origin.x(),
                         int64_t(label.Bottom) + m + 1 - origin.y()}
                        .Meet(whole);
    }
    if (figure.Shadow.Enabled != 0) {
        // A soft shadow under the object, its margin grows the drawn area.
        const double scale = (inView ? view.ZoomFactor : 1.0) * f;
        const TIEVSoftShadow& sh = figure.Shadow;
        const double radius = std::nearbyint(std::clamp(sh.Radius, 0.0, 200.0) * scale);
        const int32_t dx = int32_t(std::nearbyint(std::clamp(sh.OffsetX, -4000, 4000) * scale));
        const int32_t dy = int32_t(std::nearbyint(std::clamp(sh.OffsetY, -4000, 4000) * scale));
        // Intensity 100 gives black and 0 gives white; 60 gives 102.
        const int32_t grey =
            int32_t(std::nearbyint((100 - std::clamp(sh.Intensity, 0, 100)) / 100.0 * 255));
        const bool faded = figure.Kind == ovkLINE && figure.OptionFlagB != 0 &&
                           figure.LineMode >= 1 && figure.LineMode <= 10;
        // A region's rendering already holds the opacity, so its fully covered pixels have that
        // alpha and not 255.
        const int64_t margin = AddObjectShadow(e.Image, dx, dy, radius, grey,
                                               region ? std::clamp(r.Opacity, 0, 255) : 255, faded);
        drawnSpan = Span{drawnSpan.L - margin, drawnSpan.T - margin, drawnSpan.R + margin,
                         drawnSpan.B + margin}
                        .Meet(whole);
    }
    if (drawnSpan.Empty())
        return;
    const QRect drawn = drawnSpan.ToRect();
    QPainter painter(&target);
    if (!region) // a region's coverage already holds the opacity
        painter.setOpacity(std::clamp(r.Opacity, 0, 255) / 255.0);
    const int32_t fade = inView ? view.FadeDivisor : 0;
    // The rendering is f times enlarged, and the image area has to be too, or the fade would start
    // at the wrong place.
    const QRect imageArea(view.ImageArea.topLeft() * f, view.ImageArea.size() * f);
    const QImage part = Faded(e.Image, drawn, drawn.topLeft() + origin, imageArea, fade);
    if (f == 1) {
        painter.drawImage(drawn.topLeft() + origin, part);
    } else {
        // Supersampled: scaled down by the factor onto the target, never kept.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Position and size are divided by f in floating point, so an odd offset lands on half a
        // target pixel instead of being rounded.
        const QRectF onTarget(QPointF(drawn.topLeft() + origin) / f, QSizeF(drawn.size()) / f);
        painter.drawImage(onTarget, part);
    }
    ++drawn_;
    // Kept renderings are complete ones at factor 1 that may be blended again later; the
    // conditions match those under which DrawObjectLayer looks for one.
    const bool keep =
        f == 1 && !blend && !cut && !view.Antialias && (!view.ToBitmap || view.UseCacheInBitmap);
    if (!keep) {
        store.InvalidateObjectCache(figure.ObjectId);
        return;
    }
    const double zoom = Zoom(view, inView);
    // Stored relative to the object's corner and without the scroll. Drawn at 110 with the corner
    // at 100 and origin 4, the offset is 6; once the origin is -20, BlendCached paints at 100 + 6
    // - 20 = 86.
    e.OffsetX =
        Clamp32(int64_t(drawn.left()) + origin.x() -
                int64_t(std::nearbyint(std::min(r.X1, r.X2) * zoom)) - Origin(view, inView).x());
    e.OffsetY =
        Clamp32(int64_t(drawn.top()) + origin.y() -
                int64_t(std::nearbyint(std::min(r.Y1, r.Y2) * zoom)) - Origin(view, inView).y());
    e.Width = drawn.width();
    e.Height = drawn.height();
    // The image is kept whole, so the place of its drawn part is noted as well and BlendCached
    // copies just that.
    e.SourceX = drawn.left();
    e.SourceY = drawn.top();
    // Set after offsets and sizes are in place, since from here on the entry may be reused.
    e.Mark = kValidMark;
    // The store keeps the validity (the host marks renderings stale through it); its entry holds
    // no pixels of its own here.
    store.ObjectCacheEntry(figure.ObjectId, 1, 1, 1.0);
    store.MarkObjectCacheValid(figure.ObjectId);
}

namespace {

// What a highlighter (or a marker stroke) does to what lies under it.
enum class TRegionEffect { None, Pixelate, Blur };

// For a box with HighlightMode 100, OptionFlagB chooses between pixelating and blurring. A
// polyline or highlighted box with EndShape 1 is pixelated regardless of that flag, and EndShape 2
// blurs whatever was not pixelated.
TRegionEffect RegionEffectOf(const TIEVObjectRecord& r) {
    const bool box = r.Kind == ovkBOX, poly = r.Kind == ovkPOLYLINE;
    const bool boxMarker = box && r.Highlight != 0 && r.EndShape == 1;
    const bool pixelate = (box && r.HighlightMode == 100) || boxMarker || (poly && r.EndShape == 1);
    const bool pixelOption = r.OptionFlagB != 0 || boxMarker || (poly && r.EndShape == 1);
    if (pixelate && pixelOption)
        return TRegionEffect::Pixelate;
    if ((box && r.HighlightMode == 100) || r.EndShape == 2)
        return TRegionEffect::Blur;
    return TRegionEffect::None;
}

} // namespace

// Block means and blur windows take in neighbouring pixels, so the look of such an object depends
// on more than the pixel directly beneath. A highlighter without effect, or a hidden object, gives
// false.
bool TIEVLayerPainter::ReadsAroundItself(const TIEVObjectRecord& r) {
    const bool region = r.Highlight != 0 || (r.Kind == ovkPOLYLINE && r.BrushStyle == 7);
    return region && r.IsVisible() && RegionEffectOf(r) != TRegionEffect::None;
}

void TIEVLayerPainter::ApplyRegionEffect(QImage& entry, const TIEVObjectRecord& r,
                                         const TIEVLayerView& view, bool inView, QPoint origin,
                                         int32_t f) {
    const bool box = r.Kind == ovkBOX, poly = r.Kind == ovkPOLYLINE;
    const bool boxMarker = box && r.Highlight != 0 && r.EndShape == 1;
    const TRegionEffect effect = RegionEffectOf(r);
    const int32_t dpi = r.CreationDpi;
    const double zoom = Zoom(view, inView);
    // The object's corners (a polyline padded by half its pen), in the entry.
    const int64_t pad = poly ? std::min(60, std::max(0, (r.PenWidth + 10) / 2)) : 0;
    const int32_t x1 = Clamp32(int64_t(std::min(r.X1, r.X2)) - pad),
                  x2 = Clamp32(int64_t(std::max(r.X1, r.X2)) + pad);
    const int32_t y1 = Clamp32(int64_t(std::min(r.Y1, r.Y2)) - pad),
                  y2 = Clamp32(int64_t(std::max(r.Y1, r.Y2)) + pad);
    // Subtracting the origin turns layer positions into entry positions. The cut to the entry is
    // needed because Pixelate and Blur index rows without checking.
    const Span inEntry =
        Span{ToLayerX(view, x1, inView, f) - origin.x(), ToLayerY(view, y1, inView, f) - origin.y(),
             ToLayerX(view, Clamp32(int64_t(x2) + 1), inView, f) - origin.x(),
             ToLayerY(view, Clamp32(int64_t(y2) + 1), inView, f) - origin.y()}
            .Meet({0, 0, entry.width(), entry.height()});
    if (inEntry.Empty())
        return;
    const QRect rect = inEntry.ToRect();
    if (effect == TRegionEffect::Pixelate) {
        static constexpr int32_t kBlocks[4] = {5, 10, 20, 50};
        double block = r.OutlineWidth >= 0 && r.OutlineWidth <= 3 ? kBlocks[r.OutlineWidth] : 7;
        // These two cases use 7 whatever the table gave, including the polyline's own
        // OutlineWidth.
        if ((boxMarker && r.OutlineWidth == 0) || (poly && r.EndShape == 1))
            block = 7;
        static constexpr double kDpi[5] = {2.25, 2.0, 1.75, 1.5, 1.25};
        // A block of 10 at 216 DPI becomes 20; below 144 DPI it stays as it is.
        block = std::nearbyint(block * DpiStep(dpi, kDpi));
        // The block follows the zoom but keeps at least 2 pixels, since a block of 1 would leave
        // the picture unchanged.
        if (inView)
            block = std::max(2.0, std::nearbyint(block * zoom));
        Pixelate(entry, rect, int32_t(block * f));
        return;
    }
    static constexpr double kRadius[5] = {7.0, 6.5, 6.0, 5.25, 4.75};
    // Below 144 DPI, DpiStep would return 1, so the two lower radii are chosen here.
    double radius = dpi >= 144 ? DpiStep(dpi, kRadius) : dpi >= 120 ? 4.25 : 3.75;
    if (effect == TRegionEffect::Blur && box && r.HighlightMode == 100) {
        static constexpr double kScale[3] = {0.75, 1.0, 2.0};
        // OutlineWidth 3 replaces the DPI radius by a fixed one, while 0 to 2 scale it. In a view
        // the result is held between 2 and 20, so 30 at zoom 1 is blurred with 20.
        if (r.OutlineWidth == 3)
            radius = 30.0;
        else if (r.OutlineWidth >= 0 && r.OutlineWidth <= 2)
            radius *= kScale[r.OutlineWidth];
        if (inView)
            radius = std::clamp(radius * zoom, 2.0, 20.0);
        Blur(entry, rect, radius * f);
    } else if (effect == TRegionEffect::Blur) {
        // This blur does not follow the zoom: 3.75 gives 5.625 times f in a view and in a bitmap
        // alike. Without an effect the copy stays as it was.
        Blur(entry, rect, radius * 1.5 * f);
    }
}

namespace {

int32_t DpiLevelOf(int32_t dpi) {
    return dpi >= 192 ? 3 : dpi >= 144 ? 2 : 1;
}

// A highlighter box under the next id, in the yellow the figures use.
TIEVObjectRecord FigureBox(const TIEVObjectRecord& r) {
    TIEVObjectRecord f = r;
    f.Kind = ovkBOX;
    f.Highlight = 1;
    f.HighlightMode = 2;
    f.BrushColor = 0x00FFFF;
    f.Shadow.Enabled = 0;
    // An id of its own gives the figure a separate entry, so that it does not overwrite the
    // rendering of the object it stands behind.
    f.ObjectId = r.ObjectId + 1;
    return f;
}

} // namespace

// Places a square around a point inside the picture: p and q are the fractions of width and height
// where its centre lies, chosen by DPI level, EmojiCode and whether FrameValue is set. The
// square's side is the longer edge times k.
TIEVObjectRecord IEVFramedPictureFigure(const TIEVObjectRecord& r, int32_t pictureHeight) {
    const int32_t level = DpiLevelOf(r.CreationDpi);
    const bool fv = r.FrameValue > 0;
    const int32_t code = r.EmojiCode;
    // Displayed height against the picture's own: corners 0 and 199 with a picture of 100 give 2.
    const double s =
        pictureHeight >= 1 ? (std::fabs(double(r.Y2) - r.Y1) + 1) / pictureHeight : 1.0;
    // A negative base means that q is fixed. Level 3 codes without a branch of their own keep
    // these starting values.
    double p = 0.475, q = 0.475, base = -1, floor = 0;
    if (level == 1 && (code == 0 || code == 1)) {
        p = fv ? 0.30 : 0.32, base = 0.28, floor = 0.20;
    } else if (level == 1 && code == 2) {
        p = fv ? 0.33 : 0.355, base = 0.27, floor = 0.155;
    } else if (level <= 2 && code == 4) {
        p = 0.45, q = 0.475;
    } else if (level == 1 || (level == 2 && (code < 0 || code > 2))) {
        // Also takes the level 2 codes outside 0 to 2, which the next branch could not use as an
        // index into its tables.
        p = 0.425, q = 0.45;
    } else if (level == 2) {
        static constexpr double kP[3][2] = {{0.28, 0.28}, {0.24, 0.245}, {0.305, 0.31}};
        static constexpr double kU[3][2] = {{0.20, 0.12}, {0.20, 0.05}, {0.18, 0.03}};
        p = kP[code][fv ? 0 : 1], base = 0.25, floor = kU[code][fv ? 0 : 1];
    } else if (code == 0) {
        p = 0.35, base = 0.28, floor = 0.235;
    } else if (code == 1) {
        p = 0.27, base = 0.28, floor = fv ? 0.16 : 0.135;
    } else if (code == 2) {
        p = 0.37, base = 0.28, floor = fv ? 0.16 : 0.10;
    } else if (code == 6) {
        p = 0.48, q = 0.475;
    } else if (code == 8 || code == 9) {
        p = 0.45, q = 0.45;
    }
    if (base >= 0)
        q = s > 1 ? std::max(base - (base - floor) * (s - 1), floor) : base;
    // Signed on purpose: with swapped corners the fraction still counts from X1 toward X2, so the
    // centre stays inside the picture.
    const double w = double(r.X2) - r.X1, h = double(r.Y2) - r.Y1;
    const int64_t cx = int64_t(std::nearbyint(w * p + r.X1));
    const int64_t cy = int64_t(std::nearbyint(h * q + r.Y1));
    double k = level == 1 ? 1.85 : 2.0;
    if (level > 1 && r.FrameValue == 0 && code >= 0 && code <= 2)
        k += 0.075;
    const int64_t side = int64_t(std::nearbyint(std::max(std::fabs(w), std::fabs(h)) * k));
    TIEVObjectRecord f = FigureBox(r);
    f.PenColor = 0x00FFFF;
    f.X1 = Clamp32(cx - side / 2);
    f.Y1 = Clamp32(cy - side / 2);
    // The far corner is taken from the near one and not from the centre, so an odd side is not
    // lost to the halving.
    f.X2 = Clamp32(int64_t(f.X1) + side);
    f.Y2 = Clamp32(int64_t(f.Y1) + side);
    return f;
}

// Marks the area the lens shows: the oval's size divided by the zoom, less an inset, centred on
// the tail point.
TIEVObjectRecord IEVMagnifierSourceFigure(const TIEVObjectRecord& r, double lensZoom) {
    // A zoom that is zero, negative or not finite would spoil the divisions below and counts as 1.
    const double m = lensZoom > 0 && std::isfinite(lensZoom) ? lensZoom : 1.0;
    const double scale = r.CreationDpi >= 168 ? 2.0 : 1.0; // the drawing's DPI scale
    const int64_t w =
        int64_t(std::nearbyint(std::max(0.0, std::fabs(double(r.X2) - r.X1) - 1) / m));
    const int64_t h =
        int64_t(std::nearbyint(std::max(0.0, std::fabs(double(r.Y2) - r.Y1) - 1) / m));
    // The inset is scaled down like the size. An inner width of 200 at zoom 2 gives w = 100; a pen
    // of 3 below 168 DPI gives k = 4, which leaves 92.
    const int64_t k = int64_t(std::nearbyint((5 * scale + r.PenWidth) / m));
    // A small oval with a thick pen could go negative here, so at least one pixel remains.
    const int64_t sw = std::max<int64_t>(1, w - 2 * k), sh = std::max<int64_t>(1, h - 2 * k);
    TIEVObjectRecord f = FigureBox(r);
    // Together with FigureBox's HighlightMode of 2 this leaves the figure without a region effect,
    // so the source is tinted but neither blurred nor pixelated.
    f.EndShape = 0;
    f.X1 = Clamp32(int64_t(r.TailX) - sw / 2);
    f.Y1 = Clamp32(int64_t(r.TailY) - sh / 2);
    f.X2 = Clamp32(int64_t(f.X1) + sw);
    f.Y2 = Clamp32(int64_t(f.Y1) + sh);
    return f;
}

// Drops renderings whose id no longer belongs to a record. A figure's entry, filed under its
// object's id plus one, goes too unless a record has that id; Render makes it again when needed.
// Each entry scans the store until its id is found, so the cost grows with entries times objects.
void TIEVLayerPainter::Purge(const TIEVObjectStore& store) {
    std::erase_if(entries_, [&store](const auto& entry) {
        for (int32_t i = 0; i < store.ObjectCount(); ++i) {
            const TIEVObjectRecord* r = store.Record(store.GetObjectFromIndex(i));
            if (r != nullptr && r->ObjectId == entry.first)
                return false;
        }
        return true;
    });
}

} // namespace orbipix
