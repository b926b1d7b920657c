// Geometry of the image view: zoom, view origin, fitting, scroll bars and the conversions
// between client and image coordinates.
//
//   client area (VW x VH)
//   +-------------------------------------------+
//   |      OffsetX                              |
//   |      +-------------------------+          |   the image rectangle (SX, SY, SW, SH)
//   |      | DW x DH: image pixels   |          |   drawn into (OffsetX, OffsetY, DW, DH);
//   |      | SX.. shown from ViewX   |          |   ViewX, ViewY: the zoomed coordinate at
//   |      +-------------------------+          |   its left and top edge
//   +-------------------------------------------+
#include <algorithm>
#include <cmath>

#include <QScrollBar>

#include "imaging/container/ieutils.h"
#include "imaging/view/imagoview.h"
#include "imaging/view/imagoview_round.h"

namespace orbipix {

namespace {

using viewround::Ceil;
using viewround::Round;
using viewround::Trunc;

// Keeps the zoom, the view origin, the drawn rectangle and the scroll bars of the view in step.
// The order is fixed: CalcDisplayExtent derives the zoomed size, CalcVisibleSourceRect derives the
// snapped origin and source rectangle from it, and BuildCoordinateTables then aligns the lookup
// tables with that rectangle for the client/image conversions. SetZoom and the SetView methods
// change zoom or origin, abort the running job and repaint. Scroll bar actions end in SetViewX or
// SetViewY, and settingBars_ keeps the view's own bar updates from coming back as actions.
double Round4(double v) {
    IERoundTo4Decimals(v);
    return v;
}

// The largest zoomed image side that SetZoom accepts.
constexpr double kMaxZoomedSide = 1 << 30;

// Tables longer than this are not built; the conversions then use their formulas.
constexpr int64_t kMaxTableEntries = 64 * 1024 * 1024;

} // namespace

// Without a parent or a created window the viewport has no meaningful size yet, so a fixed 50
// stands in and the geometry can still be computed.
int32_t TImagoView::GetViewWidth() {
    return HasParentWindow() ? viewport()->width() : 50;
}

int32_t TImagoView::GetViewHeight() {
    return HasParentWindow() ? viewport()->height() : 50;
}

bool TImagoView::HasParentWindow() {
    return parentWidget() != nullptr || testAttribute(Qt::WA_WState_Created);
}

// ---- display extent and visible rectangle -----------------------------------------------

void TImagoView::CalcDisplayExtent() {
    // Round takes halves to even, so 5 pixels at 50 % (2.5) become 2. KeyAtOrigin repeats this
    // arithmetic and has to change along with it.
    zw_ = Round(imageWidth_ * zf_);
    zh_ = Round(zf_ * imageHeight_);
    offsetX_ = offsetY_ = 0;
    const int32_t vw = GetViewWidth(), vh = GetViewHeight();
    // The extent is the part of the client area the image can fill. A 200 pixel wide image at 50 %
    // in a 300 pixel view gives zw_ 100, extentX_ 100 and, when centred, offsetX_ 100.
    extentX_ = std::min(zw_, vw);
    extentY_ = std::min(zh_, vh);
    if (center_) {
        if (extentX_ < vw)
            offsetX_ = (vw - extentX_) / 2;
        if (extentY_ < vh)
            offsetY_ = (vh - extentY_) / 2;
    }
}

void TImagoView::CalcVisibleSourceRect() {
    try {
        // SnapOrigin below reads the tables, so they must fit the current zoom and image size
        // first. This call still sees the previous rectangle; callers build once more afterwards
        // to refresh the windows.
        BuildCoordinateTables();
        if (zw_ != 0) {
            // Example at 200 %, image 1000 wide, view 301 wide, viewX_ 101: the origin snaps to
            // 100, e is 0.5, sx_ is 50 and sw_ is Round(150.5) = 150.
            snappedX_ = SnapOrigin(tablesX_, viewX_);
            const double e = double(imageWidth_) / zw_;
            sx_ = Round(snappedX_ * e);
            sw_ = Round(e * extentX_);
            // Origin and width are rounded separately and can both go up. With 9 columns zoomed to
            // 6, origin 1 and extent 5, 1.5 becomes 2 and 7.5 becomes 8, one column past the end,
            // so the width drops to 7.
            if (sx_ + sw_ > imageWidth_)
                sw_ -= 1;
        }
        if (zh_ != 0) {
            snappedY_ = SnapOrigin(tablesY_, viewY_);
            const double e = double(imageHeight_) / zh_;
            sy_ = Round(snappedY_ * e);
            sh_ = Round(e * extentY_);
            if (sy_ + sh_ > imageHeight_)
                sh_ -= 1;
        }
        // Above 100 % whole image pixels are drawn, so the target size follows from the source
        // size. In the example above 150 columns cover only 300 of 301 client pixels; one more
        // column, if the image has it, makes sw_ 151 and dw_ 302, which may exceed the extent.
        if (zoom_ > 100) {
            dw_ = Trunc(sw_ * zf_);
            if (dw_ < extentX_ && sx_ + sw_ + 1 <= imageWidth_) {
                ++sw_;
                dw_ = Trunc(sw_ * zf_);
            }
            dh_ = Trunc(sh_ * zf_);
            if (dh_ < extentY_ && sy_ + sh_ + 1 <= imageHeight_) {
                ++sh_;
                dh_ = Trunc(sh_ * zf_);
            }
        } else {
            // At 100 % and below the target is just the extent, and the source rectangle is scaled
            // into it.
            dw_ = extentX_;
            dh_ = extentY_;
        }
    } catch (...) {
        // An arithmetic failure stops the computation where it is.
    }
}

std::optional<TImagoView::TDisplayKey> TImagoView::KeyAtOrigin(int32_t width, int32_t height,
                                                               double zoom, int32_t viewWidth,
                                                               int32_t viewHeight, bool center,
                                                               TResampleFilter filter) {
    // CalcDisplayExtent and CalcVisibleSourceRect with the origin at 0, 0, where the snapped
    // origin is 0 too.
    if (width < 1 || height < 1 || viewWidth < 1 || viewHeight < 1 || !std::isfinite(zoom) ||
        zoom <= 0 || zoom >= 100 || filter == rfNone)
        return std::nullopt;
    // The guard above admits only reductions with a filter, so the enlarging branch of
    // CalcVisibleSourceRect has no counterpart here.
    const double zf = zoom / 100;
    const int32_t zw = Round(width * zf), zh = Round(zf * height);
    if (zw < 1 || zh < 1)
        return std::nullopt;
    // Members not assigned below, such as OffsetX when center is false, keep what TDisplayKey's
    // own initialisation gives them.
    TDisplayKey key;
    key.Filter = filter;
    key.DW = std::min(zw, viewWidth);
    key.DH = std::min(zh, viewHeight);
    if (center) {
        if (key.DW < viewWidth)
            key.OffsetX = (viewWidth - key.DW) / 2;
        if (key.DH < viewHeight)
            key.OffsetY = (viewHeight - key.DH) / 2;
    }
    // A width of 1000 at 50 % in a 200 pixel view gives zw 500, DW 200 and SW 2 * 200 = 400. The
    // step back by one guards the image edge as in CalcVisibleSourceRect.
    key.SW = Round(double(width) / zw * key.DW);
    if (key.SW > width)
        key.SW -= 1;
    key.SH = Round(double(height) / zh * key.DH);
    if (key.SH > height)
        key.SH -= 1;
    return key;
}

// ---- coordinate tables ------------------------------------------------------------------

// The tables of one axis hold, for every zoomed coordinate, the image column under it and, for
// every image column, its first zoomed coordinate. Their entries depend only on the zoom and the
// image size, so a longer build holds the shorter one's entries unchanged.
void TImagoView::BuildAxis(TAxisTables& t, int32_t imageSize, int32_t zoomedSize,
                           int32_t displaySize, int32_t minimumK) {
    // K is the highest zoomed coordinate served and reaches a view's length past the image; J is
    // the image index belonging to K + 1. Both are worked out in 64 bits so that the size check
    // comes before any narrowing.
    const int64_t k64 = std::max<int64_t>(int64_t(zoomedSize) + displaySize, minimumK);
    const int64_t j64 = int64_t(std::trunc((k64 + 1) * zi_));
    if (k64 + 2 > kMaxTableEntries || j64 + 2 > kMaxTableEntries) {
        // Empty tables are the signal for "use the formulas": they make tablesValid_ false in
        // BuildCoordinateTables.
        t.ZoomedToImage.clear();
        t.ImageToZoomed.clear();
        return;
    }
    const int32_t K = int32_t(k64), J = int32_t(j64);
    const int32_t last = std::max(imageSize - 1, 0);
    t.ZoomedToImage.assign(size_t(K) + 2, 0);
    t.ImageToZoomed.assign(size_t(J) + 2, 0);
    if (zoom_ > 100) {
        // Running downwards lets the smallest k write last, so ImageToZoomed ends up with the
        // first coordinate of each column. At 250 % k = 4 and k = 3 both give column 1, and 3
        // remains.
        for (int32_t k = K; k >= 0; --k) {
            const int32_t s = Trunc(k * zi_);
            t.ImageToZoomed[size_t(s)] = k;
            // Coordinates past the image are held at its last column, so a lookup there never
            // yields an index outside the image.
            t.ZoomedToImage[size_t(k)] = std::min(s, last);
        }
    } else {
        // Here several columns share one zoomed coordinate, and running downwards leaves the first
        // of them. At 50 % j = 5 and j = 4 both give k = 2, and entry 2 ends as 4.
        for (int32_t j = J; j >= 0; --j) {
            const int32_t k = Trunc(j * zf_);
            t.ImageToZoomed[size_t(j)] = k;
            // The table has K + 2 entries, so this test keeps the write inside it whatever the
            // floating-point product of zi_ and zf_ comes to.
            if (k <= K + 1)
                t.ZoomedToImage[size_t(k)] = std::min(j, last);
        }
    }
}

void TImagoView::BuildCoordinateTables() {
    const int32_t vw = GetViewWidth(), vh = GetViewHeight();
    // Scrolling alone does not make the tables stale, since their entries do not depend on the
    // origin. Tables longer than needed are kept too, so a shrinking view costs no rebuild.
    const bool stale = tablesZoom_ != zoom_ || tablesIW_ != imageWidth_ ||
                       tablesIH_ != imageHeight_ ||
                       int64_t(tablesX_.ZoomedToImage.size()) < int64_t(zw_) + vw + 2 ||
                       int64_t(tablesY_.ZoomedToImage.size()) < int64_t(zh_) + vh + 2;
    if (imageWidth_ < 1 || imageHeight_ < 1) {
        tablesX_ = {};
        tablesY_ = {};
        // Neither SetZoom nor ApplyAutomaticZoom stores a negative zoom, so -1 forces a rebuild
        // once there is an image again.
        tablesZoom_ = -1;
        tablesValid_ = false;
        return;
    }
    if (stale) {
        // The last argument leads to zw_ + vw + 4 entries, enough to pass the length test above on
        // the next call.
        BuildAxis(tablesX_, imageWidth_, zw_, std::max(dw_, vw), zw_ + vw + 2);
        BuildAxis(tablesY_, imageHeight_, zh_, std::max(dh_, vh), zh_ + vh + 2);
        tablesZoom_ = zoom_;
        tablesIW_ = imageWidth_;
        tablesIH_ = imageHeight_;
    }
    tablesDW_ = dw_;
    tablesDH_ = dh_;
    // One flag covers both axes: if either table is missing or nothing is drawn, both directions
    // fall back to the formulas.
    tablesValid_ =
        dw_ != 0 && dh_ != 0 && !tablesX_.ZoomedToImage.empty() && !tablesY_.ZoomedToImage.empty();
    // The windows are set on every call, rebuilt tables or not, because they follow the origin and
    // the drawn size. They tie index 0 of the drawn rectangle to its place in the long tables.
    const auto windows = [](TAxisTables& t, int32_t snapped, int32_t source, int32_t display,
                            double inverse) {
        t.Visible = Trunc(display * inverse);
        if (t.ZoomedToImage.empty())
            return;
        // The clamp keeps the start a valid index even when the snapped origin lies outside the
        // table.
        const int32_t u = std::clamp(snapped, 0, int32_t(t.ZoomedToImage.size()) - 1);
        t.ScreenToImageStart = u;
        t.ImageToScreenStart = std::max(0, t.ZoomedToImage[size_t(u)] - source);
    };
    windows(tablesX_, snappedX_, sx_, dw_, zi_);
    windows(tablesY_, snappedY_, sy_, dh_, zi_);
}

// Moves an origin back to the first zoomed coordinate of the column under it, so that an enlarged
// image starts with a whole pixel. At 250 % origin 4 lies in column 1 and becomes 3; at 40 %
// origin 1 maps to column 3 and back to 1. An origin outside the table is returned as it is.
int32_t TImagoView::SnapOrigin(const TAxisTables& t, int32_t origin) const {
    if (origin < 0 || size_t(origin) >= t.ZoomedToImage.size())
        return origin;
    const int32_t column = t.ZoomedToImage[size_t(origin)];
    return size_t(column) < t.ImageToZoomed.size() ? t.ImageToZoomed[size_t(column)] : origin;
}

void TImagoView::RecalcViewRect() {
    try {
        // The rectangle comes first, because the second call derives the table windows from the
        // snapped origin, source and drawn size it has just stored.
        CalcVisibleSourceRect();
        BuildCoordinateTables();
    } catch (...) {
        // The tables keep the last view's rectangle; the next update builds them again.
    }
}

// ---- conversions ------------------------------------------------------------------------

int32_t TImagoView::ScreenToBitmap(const TAxisTables& t, int32_t x, int32_t offset, int32_t display,
                                   int32_t source, int32_t sourceSize, int32_t imageSize) const {
    // r counts from the left or top edge of the drawn image. Outside it the result is not limited
    // to the image: at 200 % with source 0, r = -6 gives -3. Callers that need a valid index use
    // the clamped variants.
    const int32_t r = x - offset;
    if (r < 0 || r >= display || !tablesValid_)
        return Trunc(r * zi_ + source);
    const auto entry = [&](int32_t i) {
        const int64_t index = int64_t(t.ScreenToImageStart) + i;
        return index < int64_t(t.ZoomedToImage.size()) ? t.ZoomedToImage[size_t(index)]
                                                       : Trunc(i * zi_ + source);
    };
    // The first client pixel gives the first visible column, also below 100 %, so the left and top
    // edges of the image stay reachable.
    if (r == 0)
        return entry(0);
    // At 50 % with start 0, r = 3 reads entry 4, which is 8, and gives 7: the pixel covers columns
    // 6 and 7.
    if (r < display - 1)
        // Below 100 % a client pixel covers several columns: the last of them.
        return zoom_ < 100 ? entry(r + 1) - 1 : entry(r);
    // On the last drawn pixel a fully visible image gives its last column exactly, whatever
    // rounding left in the table.
    return sourceSize == imageSize ? std::max(imageSize - 1, 0) : entry(r);
}

int32_t TImagoView::BitmapToScreen(const TAxisTables& t, int32_t x, int32_t offset, int32_t source,
                                   int32_t imageSize, int32_t snapped) const {
    const int32_t d = x - source;
    const int32_t formula = Round(d * zf_) + offset;
    if (FormulaConversion || !tablesValid_)
        return formula;
    // Inside the visible part the table serves zooms up to 100 %. It truncates where the formula
    // rounds: at 50 % with start 0, d = 7 gives 3, the same client pixel as d = 6, while the
    // formula would give Round(3.5) = 4.
    if (d >= 0 && d < t.Visible) {
        if (zoom_ > 100 || (zoom_ < 100 && x >= imageSize - 1))
            return formula;
        const int64_t index = int64_t(t.ImageToScreenStart) + d;
        return index < int64_t(t.ImageToZoomed.size()) ? t.ImageToZoomed[size_t(index)] + offset
                                                       : formula;
    }
    // Positions before the visible part are measured from the snapped origin instead of the source
    // start. At 200 % with snapped 100 and offset 0, x = 40 gives (-50 + 40) * 2 = -20.
    if (d < 0)
        return Round((Round(-snapped * zi_) + x) * zf_ + offset);
    return formula;
}

int32_t TImagoView::ScreenToBitmapX(int32_t x) {
    return ScreenToBitmap(tablesX_, x, offsetX_, dw_, sx_, sw_, imageWidth_);
}

int32_t TImagoView::ScreenToBitmapY(int32_t y) {
    return ScreenToBitmap(tablesY_, y, offsetY_, dh_, sy_, sh_, imageHeight_);
}

int32_t TImagoView::BitmapToScreenX(int32_t x) {
    return BitmapToScreen(tablesX_, x, offsetX_, sx_, imageWidth_, snappedX_);
}

int32_t TImagoView::BitmapToScreenY(int32_t y) {
    return BitmapToScreen(tablesY_, y, offsetY_, sy_, imageHeight_, snappedY_);
}

int32_t TImagoView::ScreenToBitmapClampedX(int32_t x) {
    const int32_t r = x - offsetX_;
    int32_t v = 0;
    // Anything before the image stays at 0. The last drawn pixel of a fully visible image gives
    // the last column even without valid tables, where ScreenToBitmap would use its formula.
    if (r >= 0)
        v = r == dw_ - 1 && sw_ == imageWidth_ ? imageWidth_ - 1 : ScreenToBitmapX(x);
    // The inner max keeps the bounds in order for an image of width 0, as std::clamp requires.
    return std::clamp(v, 0, std::max(imageWidth_ - 1, 0));
}

int32_t TImagoView::ScreenToBitmapClampedY(int32_t y) {
    const int32_t r = y - offsetY_;
    int32_t v = 0;
    if (r >= 0)
        v = r == dh_ - 1 && sh_ == imageHeight_ ? imageHeight_ - 1 : ScreenToBitmapY(y);
    return std::clamp(v, 0, std::max(imageHeight_ - 1, 0));
}

// ---- view limits ------------------------------------------------------------------------

void TImagoView::GetViewLimits(int32_t& maxX, int32_t& maxY) {
    const int32_t vw = GetViewWidth(), vh = GetViewHeight();
    int32_t w = Round(imageWidth_ * zf_), h = Round(zf_ * imageHeight_);
    // Either axis overflowing by more than 10 pixels extends both. An image of 100 pixels at 400 %
    // in a view of 300 then counts as 404 instead of 400, and its limit is 104.
    if (zoom_ > 100 && (vw + 10 < w || vh + 10 < h)) {
        // One pixel more, so that the last, partly drawn image pixel can come fully into view.
        w = Round((imageWidth_ + 1) * zf_);
        h = Round(zf_ * (imageHeight_ + 1));
    }
    maxX = maxY = 0;
    if (w <= 0 || h <= 0)
        return;
    maxX = w - vw;
    maxY = h - vh;
    // This goes through the conversion, so the limits depend on the current rectangle and tables
    // as well as on the zoom. That is why SetViewXY recalculates before asking for them.
    if (maxX < 0 || ScreenToBitmapX(maxX) == 0)
        maxX = 0;
    if (maxY < 0 || ScreenToBitmapY(maxY) == 0)
        maxY = 0;
    if (vw >= w && vh >= h)
        maxX = maxY = 0;
    // width() and height() include the space the bars take. If the image fits once the bars are
    // gone, there is nothing to scroll; otherwise each bar could be needed only because of the
    // other.
    if (!keepScrollBarsVisible_ && width() >= w && height() >= h)
        maxX = maxY = 0;
}

QPoint TImagoView::GetViewLimitPoint() {
    int32_t x = 0, y = 0;
    GetViewLimits(x, y);
    return QPoint(x, y);
}

bool TImagoView::IsScrollable() {
    const QPoint p = GetViewLimitPoint();
    return p.x() > 0 || p.y() > 0;
}

// ---- zoom -------------------------------------------------------------------------------

void TImagoView::ApplyZoomValue(double zoom) {
    const double nf = zoom / 100;
    const int32_t cx = GetViewWidth() / 2, cy = GetViewHeight() / 2;
    // The image point at the view's centre has to be read with the old zi_, before the members
    // change. With a view of 200 and origin 100, going from 100 % to 200 % gives ix = 200 and nx =
    // 400 - 100 = 300 before limiting.
    const int32_t ix = Round((cx + viewX_ - offsetX_) * zi_);
    const int32_t iy = Round((cy + viewY_ - offsetY_) * zi_);
    const int32_t nx = Trunc(ix * nf - cx), ny = Trunc(iy * nf - cy);
    int32_t maxX = 0, maxY = 0;
    GetViewLimits(maxX, maxY);
    viewX_ = nx > maxX ? maxX : nx < 0 ? 0 : nx;
    viewY_ = ny > maxY ? maxY : ny < 0 ? 0 : ny;
    // These three describe one value and must change together: 50 gives factor 0.5 and inverse 2.
    zoom_ = zoom;
    zf_ = zoom / 100;
    zi_ = 100 / zoom;
}

void TImagoView::SetZoom(double zoom) {
    // A zoom whose zoomed image would not fit the integer geometry is refused like one of 0.
    if (!std::isfinite(zoom) || zoom <= 0 || zoom == zoom_ ||
        std::max(imageWidth_, imageHeight_) * zoom / 100 > kMaxZoomedSide)
        return;
    // Only a reduction with a filter has a delayed quality pass, so only then is its countdown
    // restarted.
    if (delayZoomFilter_ && zoomFilter_ != rfNone && zoom < 100)
        qualityCountdown_ = qualityTicks_;
    hidingCountdown_ = hidingTicks_;
    // A running job renders for the old zoom.
    job_.Abort.store(true);
    LockUpdate();
    ApplyZoomValue(zoom);
    Update();
    Update();
    CalcVisibleSourceRect();
    // Needed after CalcVisibleSourceRect to move the table windows to the new rectangle before
    // Paint and ViewChange run.
    BuildCoordinateTables();
    UnlockUpdateNoPaint();
    Paint();
    ViewChange(1);
}

void TImagoView::ZoomAt(int32_t x, int32_t y, double zoom, bool centre) {
    LockUpdate();
    const int32_t vw = GetViewWidth(), vh = GetViewHeight();
    // This branch keeps the centre of the view and ignores x and y. Very small images go the other
    // way, where a position as a fraction of the size would be too coarse.
    if (centre && zw_ >= 10 && zh_ >= 10 && imageWidth_ >= 10 && imageHeight_ >= 10) {
        // The fractions and offsets must be taken before SetZoom changes them. Origin 100, view
        // 200 and zoomed width 1000 give u = 0.2; at width 2000 the new origin is 400 - 100 = 300.
        // An axis that had a margin is centred on the image instead.
        const double u = double(viewX_ + vw / 2) / zw_, v = double(viewY_ + vh / 2) / zh_;
        const int32_t oldOffsetX = offsetX_, oldOffsetY = offsetY_;
        SetZoom(zoom);
        const int32_t nx = oldOffsetX < 1 ? Round(zw_ * u) - vw / 2 : zw_ / 2 - vw / 2;
        const int32_t ny = oldOffsetY < 1 ? Round(zh_ * v) - vh / 2 : zh_ / 2 - vh / 2;
        SetViewXY(nx, ny);
    } else {
        // The image pixel under the given point is looked up while the old geometry still holds.
        const int32_t ix = ScreenToBitmapX(x), iy = ScreenToBitmapY(y);
        SetZoom(zoom);
        // Read back from zf_ because SetZoom may refuse the value; the origin then still fits the
        // zoom in force.
        const double nf = zf_;
        if (centre)
            SetViewXY(Ceil(ix * nf - vw / 2) + Round(nf / 2),
                      Ceil(iy * nf - vh / 2) + Round(nf / 2));
        else
            SetViewXY(Trunc(ix * nf - x + nf), Trunc(iy * nf - y + nf));
    }
    UnlockUpdate();
    CalcVisibleSourceRect();
    BuildCoordinateTables();
    ViewChange(1);
}

// The margin is per side, so callers subtract it twice. The background style is asked before the
// border style and wins over it.
void TImagoView::GetBorderMargins(int32_t& mx, int32_t& my) {
    if (backgroundStyle_ == iebsCropped) {
        mx = SM_CXEDGE;
        my = SM_CYEDGE;
    } else if (backgroundStyle_ == iebsCropShadow) {
        mx = my = 5;
    } else if (BorderStyle() == bsSingle) {
        mx = Ctl3D() ? SM_CXEDGE : SM_CXBORDER;
        my = Ctl3D() ? SM_CYEDGE : SM_CYBORDER;
    } else {
        mx = my = 0;
    }
}

double TImagoView::GetFitZoom() {
    if (imageWidth_ < 1 || imageHeight_ < 1)
        return 100;
    // The smaller of the two ratios lets both sides fit. An image of 2000 x 1000 in a control of
    // 500 x 400 gives min(40, 25) = 25; with margins of 5 the client variant gives 24.5.
    return Round4(std::min(height() / (imageHeight_ / 100.0), width() / (imageWidth_ / 100.0)));
}

double TImagoView::GetFitZoomForClient() {
    if (imageWidth_ < 1 || imageHeight_ < 1)
        return 100;
    int32_t mx = 0, my = 0;
    GetBorderMargins(mx, my);
    return Round4(std::min((height() - 2 * my) / (imageHeight_ / 100.0),
                           (width() - 2 * mx) / (imageWidth_ / 100.0)));
}

double TImagoView::GetAutoFitZoom(int32_t width, int32_t height, bool shrink, bool stretch,
                                  int32_t areaWidth, int32_t areaHeight) {
    if (width == 0 || height == 0 || areaWidth == 0 || areaHeight == 0)
        return 100;
    // The tighter axis decides: 800 x 300 in 400 x 200 gives ratios 2 and 1.5, so width counts and
    // the image is larger. The arguments only choose between fitting and 100; the fitting zoom
    // itself is computed from the view's own image and size.
    const double rw = double(width) / areaWidth, rh = double(height) / areaHeight;
    const bool larger = rw > rh ? width > areaWidth : height > areaHeight;
    if ((larger && shrink) || (!larger && stretch))
        return GetFitZoomForClient();
    return 100;
}

void TImagoView::ApplyAutomaticZoom() {
    const int32_t vw = GetViewWidth(), vh = GetViewHeight();
    int32_t mx = 0, my = 0;
    if (backgroundStyle_ == iebsCropped || backgroundStyle_ == iebsCropShadow) {
        GetBorderMargins(mx, my);
    } else {
        mx = (width() - vw) / 2;
        my = (height() - vh) / 2;
    }
    double z = 100;
    if (imageWidth_ > 1 || imageHeight_ > 1)
        z = GetAutoFitZoom(imageWidth_, imageHeight_, AutoShrink || AutoFit, AutoStretch || AutoFit,
                           vw - 2 * mx, vh - 2 * my);
    // The floor of 1 % also keeps zi_ finite for very large images or a tiny control.
    z = std::max(z, 1.0);
    const bool changed = z != zoom_;
    zoom_ = z;
    zf_ = z / 100;
    zi_ = 100 / z;
    CalcDisplayExtent();
    CalcVisibleSourceRect();
    BuildCoordinateTables();
    if (changed)
        job_.Abort.store(true);
    ViewChange(1);
    // Unlike SetZoom, which restarts them, an automatic zoom clears both countdowns.
    qualityCountdown_ = 0;
    hidingCountdown_ = 0;
}

void TImagoView::Fit() {
    if (imageWidth_ < 1 || imageHeight_ < 1)
        return;
    // The fit is computed from the control's outer size, so the bars have to give up their space
    // first.
    if (hShown_)
        SetBarVisible(Qt::Horizontal, false);
    if (vShown_)
        SetBarVisible(Qt::Vertical, false);
    SetZoom(GetFitZoomForClient());
}

void TImagoView::SetCenter(bool value) {
    if (value == center_)
        return;
    center_ = value;
    Update();
}

// ---- view origin ------------------------------------------------------------------------

void TImagoView::MoveViewOrigin(int32_t x, int32_t y, bool restartQuality) {
    // Callers limit x and y beforehand; they are stored here unchecked. A pending delayed pass
    // belongs to the old origin, so it is cancelled before the countdown starts again.
    if (delayZoomFilter_ && zoomFilter_ != rfNone && restartQuality) {
        CancelDelayedZoom(false);
        qualityCountdown_ = qualityTicks_;
    }
    hidingCountdown_ = hidingTicks_;
    job_.Abort.store(true);
    viewX_ = x;
    viewY_ = y;
    RecalcViewRect();
    backBufferDirty_ = true;
    wholeViewDirty_ = true;
    Paint();
    ViewChange(0);
    SetScrollBarPositions();
}

void TImagoView::SetViewXY(int32_t x, int32_t y) {
    RecalcViewRect();
    if (x == viewX_ && y == viewY_)
        return;
    int32_t maxX = 0, maxY = 0;
    GetViewLimits(maxX, maxY);
    x = std::clamp(x, 0, std::max(maxX, 0));
    y = std::clamp(y, 0, std::max(maxY, 0));
    // Asked again after limiting, so that pushing against an edge causes neither a repaint nor an
    // aborted job.
    if (x == viewX_ && y == viewY_)
        return;
    MoveViewOrigin(x, y, zoom_ < 100);
}

void TImagoView::SetViewX(int32_t x) {
    int32_t maxX = 0, maxY = 0;
    GetViewLimits(maxX, maxY);
    x = std::clamp(x, 0, std::max(maxX, 0));
    if (x == viewX_)
        return;
    MoveViewOrigin(x, viewY_, zoom_ != 100);
}

void TImagoView::SetViewY(int32_t y) {
    int32_t maxX = 0, maxY = 0;
    GetViewLimits(maxX, maxY);
    y = std::clamp(y, 0, std::max(maxY, 0));
    if (y == viewY_)
        return;
    MoveViewOrigin(viewX_, y, zoom_ != 100);
}

void TImagoView::CenterScroll() {
    SetViewXY((imageWidth_ - width()) / 2, (imageHeight_ - height()) / 2);
}

// ---- scroll bars ------------------------------------------------------------------------

bool TImagoView::ScrollBarAllowed(Qt::Orientation orientation) const {
    return scrollBars_ == ssBoth ||
           scrollBars_ == (orientation == Qt::Horizontal ? ssHorizontal : ssVertical);
}

void TImagoView::SetBarVisible(Qt::Orientation orientation, bool visible) {
    const Qt::ScrollBarPolicy policy = visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (orientation == Qt::Horizontal) {
        // Showing a bar never sets the flag, it only keeps it; UpdateScrollBar therefore sets it
        // before calling here. Hiding clears it.
        hShown_ = visible && hShown_;
        if (horizontalScrollBarPolicy() != policy)
            setHorizontalScrollBarPolicy(policy);
    } else {
        vShown_ = visible && vShown_;
        if (verticalScrollBarPolicy() != policy)
            setVerticalScrollBarPolicy(policy);
    }
}

void TImagoView::UpdateScrollBar(Qt::Orientation orientation, int32_t maximum) {
    const bool horizontal = orientation == Qt::Horizontal;
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    bool& shown = horizontal ? hShown_ : vShown_;
    double& scale = horizontal ? hScale_ : vScale_;
    const int32_t size = horizontal ? GetViewWidth() : GetViewHeight();
    const int32_t origin = horizontal ? viewX_ : viewY_;
    if (maximum < 1) {
        if (keepScrollBarsVisible_) {
            shown = true;
            bar->setEnabled(false);
            SetBarVisible(orientation, true);
            bar->setRange(0, 0);
            bar->setValue(0);
        } else if (shown) {
            SetBarVisible(orientation, false);
            shown = false;
        }
        return;
    }
    shown = true;
    // The bar always runs 0 .. 65535 with a page of the view's share.
    scale = (size + maximum) / 65536.0;
    const int32_t page = Trunc(size / scale);
    bar->setPageStep(page);
    bar->setSingleStep(std::max(1, Trunc(1 / scale)));
    // The top is 45876 in that example, and times scale it truncates to 700, the full limit; 45875
    // would stop at 699.
    bar->setRange(0, std::max(0, 65535 - page + 1));
    bar->setEnabled(true);
    SetBarVisible(orientation, true);
    bar->setValue(Trunc(origin / scale));
}

void TImagoView::UpdateScrollBars() {
    int32_t maxX = 0, maxY = 0;
    GetViewLimits(maxX, maxY);
    // Setting range and value can trigger slider actions; the flag makes ScrollBarAction ignore
    // them.
    settingBars_ = true;
    if (ScrollBarAllowed(Qt::Horizontal))
        UpdateScrollBar(Qt::Horizontal, maxX);
    if (ScrollBarAllowed(Qt::Vertical))
        UpdateScrollBar(Qt::Vertical, maxY);
    settingBars_ = false;
}

void TImagoView::SetScrollBarPositions() {
    settingBars_ = true;
    if (ScrollBarAllowed(Qt::Horizontal) && hShown_)
        horizontalScrollBar()->setValue(Trunc(viewX_ / hScale_));
    if (ScrollBarAllowed(Qt::Vertical) && vShown_)
        verticalScrollBar()->setValue(Trunc(viewY_ / vScale_));
    settingBars_ = false;
}

void TImagoView::SetScrollBars(TScrollStyle value) {
    scrollBars_ = value;
    if (!ScrollBarAllowed(Qt::Vertical)) {
        SetBarVisible(Qt::Vertical, false);
        vShown_ = false;
    }
    if (!ScrollBarAllowed(Qt::Horizontal)) {
        SetBarVisible(Qt::Horizontal, false);
        hShown_ = false;
    }
    Update();
}

void TImagoView::SetKeepScrollBarsVisible(bool value) {
    keepScrollBarsVisible_ = value;
    Update();
}

void TImagoView::scrollContentsBy(int, int) {
    // The view follows its bars through their actions, not through their values.
}

void TImagoView::ScrollBarAction(Qt::Orientation orientation, int action) {
    if (settingBars_)
        return;
    const bool horizontal = orientation == Qt::Horizontal;
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    const TIEScrollBarParams& params = horizontal ? HScrollBarParams : VScrollBarParams;
    const double scale = horizontal ? hScale_ : vScale_;
    const int32_t origin = horizontal ? viewX_ : viewY_;
    const int32_t size = horizontal ? GetViewWidth() : GetViewHeight();
    const auto set = [&](int32_t v) { horizontal ? SetViewX(v) : SetViewY(v); };
    // A unit is one image pixel on screen, at least 1: 2 at 250 % and 1 at 50 %. A step of -1
    // selects the default, one unit per line and one view size per page; LineStep 3 at 250 % moves
    // by 6.
    const int32_t unit = std::max(Trunc(zf_), 1);
    const int32_t line = params.LineStep == -1 ? unit : unit * params.LineStep;
    const int32_t page = params.PageStep == -1 ? size : unit * params.PageStep;
    bool keepThumb = true;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        set(origin + line);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        set(origin - line);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        set(origin + page);
        break;
    case QAbstractSlider::SliderPageStepSub:
        set(origin - page);
        break;
    case QAbstractSlider::SliderToMinimum:
        set(0);
        break;
    case QAbstractSlider::SliderToMaximum: {
        const QPoint limit = GetViewLimitPoint();
        set(horizontal ? limit.x() : limit.y());
        break;
    }
    case QAbstractSlider::SliderMove:
        // During a drag the thumb belongs to the mouse and is not written back, even when the view
        // does not track it.
        keepThumb = false;
        if (params.Tracking)
            set(Trunc(bar->sliderPosition() * scale));
        break;
    // This extra code lies outside Qt's own actions and applies the slider position regardless of
    // Tracking.
    case QAbstractSlider::SliderMove + 1000:
        set(Trunc(bar->sliderPosition() * scale));
        break;
    default:
        break;
    }
    // SetViewX and SetViewY limit the origin, so the thumb is placed from the origin actually
    // reached and not from the one requested.
    if (keepThumb) {
        settingBars_ = true;
        bar->setSliderPosition(Trunc((horizontal ? viewX_ : viewY_) / scale));
        settingBars_ = false;
    }
}

} // namespace orbipix
