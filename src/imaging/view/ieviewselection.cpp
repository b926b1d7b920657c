/*
 * Builds, moves, resizes, stores and paints the selection of an image view. The selection is held
 * twice: as an outline of points in image coordinates, with breaks between its polygons, and as a
 * mask of the image's size, which copying and hit tests go by. Builders fill the outline, and
 * MaskFromPolygon then adds it to the mask. During a gesture the outline runs ahead, so the edge
 * getters read its box instead of the mask's. Outline boxes end one past the last pixel, mask
 * boxes on it. A change to either form has to be carried into the other before the gesture flags
 * fall.
 */
#include "imaging/view/ieviewselection.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <QPainter>

#include "common/classes.h"
#include "common/exceptions.h"
#include "imaging/container/iegeometry.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/processing/iemagicwand.h"
#include "imaging/view/imagoview.h"
#include "imaging/view/imagoview_round.h"

namespace orbipix {

namespace {

using viewround::Round;
using viewround::Trunc;

// Rounds an image coordinate worked out from the aspect ratio. A ratio from the settings can be
// extreme (1e-9, 1e9), so the result saturates far outside any image instead of overflowing;
// the callers clamp to the image afterwards.
int32_t RoundPixel(double v) {
    // The limit is 2^28, so that sums such as twice one edge minus another still fit 32 bits. NaN
    // is tested first because std::clamp would pass it through, and converting it to an integer is
    // undefined.
    constexpr double kFar = double(1 << 28);
    if (std::isnan(v))
        return 0;
    return int32_t(std::nearbyint(std::clamp(v, -kFar, kFar)));
}

// Truncates a radius worked out from the aspect ratio, saturating like RoundPixel.
int32_t TruncPixel(double v) {
    constexpr double kFar = double(1 << 28);
    if (std::isnan(v))
        return 0;
    return int32_t(std::trunc(std::clamp(v, -kFar, kFar)));
}

constexpr double kPi = 3.14159265358979323846;

// Written byte by byte, lowest first, so that the stream does not depend on the machine's byte
// order: 258 becomes 2, 1, 0, 0.
void WriteInt(TStream& s, int32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    s.WriteBuffer(b, 4);
}

// The bytes are widened to unsigned before the shift, so that a top byte of 128 or more does not
// shift into a sign bit; four bytes of 255 give -1.
int32_t ReadInt(TStream& s) {
    uint8_t b[4];
    s.ReadBuffer(b, 4);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                   uint32_t(b[3]) << 24);
}

} // namespace

// ---- the outline record -------------------------------------------------------------------

void TIESelectionPolygon::Clear() {
    Points.clear();
    HasBox = false;
    X1 = Y1 = X2 = Y2 = 0;
}

// Keeps the box up to date point by point. A break is stored in the list but left out of the box,
// since its coordinates are a marker and not a place.
void TIESelectionPolygon::Add(QPoint p) {
    if (Points.size() == Points.capacity())
        Points.reserve(Points.size() + 64);
    Points.push_back(p);
    if (IsBreak(p))
        return;
    if (!HasBox) {
        HasBox = true;
        X1 = X2 = p.x();
        Y1 = Y2 = p.y();
    } else {
        X1 = std::min(X1, p.x());
        Y1 = std::min(Y1, p.y());
        X2 = std::max(X2, p.x());
        Y2 = std::max(Y2, p.y());
    }
}

// Does nothing on an empty outline, so that no outline begins with a break from here.
void TIESelectionPolygon::AddBreak() {
    if (!Points.empty())
        Points.emplace_back(Break, Break);
}

// Works the box out from nothing. Needed after points were removed or changed in place, because
// Add can only widen the box. With no real point left the box is all zero and HasBox is false.
void TIESelectionPolygon::UpdateBox() {
    bool first = true;
    for (const QPoint& p : Points) {
        if (IsBreak(p))
            continue;
        if (first) {
            X1 = X2 = p.x();
            Y1 = Y2 = p.y();
            first = false;
        } else {
            X1 = std::min(X1, p.x());
            Y1 = std::min(Y1, p.y());
            X2 = std::max(X2, p.x());
            Y2 = std::max(Y2, p.y());
        }
    }
    if (first)
        X1 = Y1 = X2 = Y2 = 0;
    HasBox = !first;
}

// ---- state --------------------------------------------------------------------------------

void TIEViewSelection::SetSelectionOptions(TIESelectionOptions value) {
    // Two of the options are copied into the outline record, because the animation test and the
    // grip test read them there; setting selectionOptions_ alone would leave those two behind.
    selectionOptions_ = value;
    polygon_.Animated = (value & iesoAnimated) != 0;
    polygon_.Sizeable = (value & iesoSizeable) != 0;
    view_.Update();
}

// Decides whether the edge getters trust the outline or the mask. A pending hit in selectionHit_
// is not counted here, so painting and the animation test for it separately.
bool TIEViewSelection::GestureInProgress() const {
    return polygonInProgress_ || lassoInProgress_ || rectInProgress_ || ellipseInProgress_ ||
           draggedGrip_ != 0 || movingRect_;
}

// Needs an image in the view, as its size is read unchecked. A mask that already has the image's
// size is kept with its contents and its depth, so an 8-bit mask from LoadSelection stays 8-bit;
// any other is allocated anew with 1 bit per pixel.
void TIEViewSelection::EnsureMaskSize() {
    TIEBitmap* b = view_.GetIEBitmap();
    if (mask_.Width() != b->Width() || mask_.Height() != b->Height() || mask_.Bits() == nullptr)
        mask_.AllocateBits(b->Width(), b->Height(), 1);
}

void TIEViewSelection::FireSelectionEvent(const TNotifyEvent& event) {
    if (!event)
        return;
    // The handler sees the base the caller chose, not the one of a running gesture.
    const TIESelectionBase during = selectionBase_;
    selectionBase_ = callerSelectionBase_;
    event(&view_);
    selectionBase_ = during;
}

// The closing step of the builders: derives Shown from what the outline and mask hold at this
// moment, so it has to come after the points are added.
void TIEViewSelection::ShowOutline() {
    // A selection made in the mask alone (the magic wand's areas) has an outline too.
    polygon_.Shown = polygon_.Count() > 0 || (selected_ && !mask_.IsEmpty());
    if (view_.lockPaint_ == 0)
        view_.viewport()->update();
    view_.SelectionTick();
}

// Judged from the points alone, with nothing stored. The points (2,3), (10,3), (10,8), (2,8) pass
// as clockwise. Two rectangles joined by a break make nine entries and fail, so they get no grips
// and are painted from the mask.
bool TIEViewSelection::IsSelectionRectangle() const {
    const auto& p = polygon_.Points;
    if (p.size() != 4)
        return false;
    // Clockwise from the top-left corner, or its mirror.
    const bool clockwise = p[0].y() == p[1].y() && p[1].x() == p[2].x() && p[2].y() == p[3].y() &&
                           p[3].x() == p[0].x();
    const bool mirrored = p[0].x() == p[1].x() && p[1].y() == p[2].y() && p[2].x() == p[3].x() &&
                          p[3].y() == p[0].y();
    return clockwise || mirrored;
}

// ---- building ------------------------------------------------------------------------------

void TIEViewSelection::SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool anchored,
                                  bool keepInside, bool square, int32_t op) {
    // Two equal corners leave the old selection as it was, mask included. Equal columns with
    // different rows go on, since the client branch below widens them to one column.
    if (x1 == x2 && y1 == y2)
        return;
    EnsureMaskSize();
    const int32_t w = view_.imageWidth_, h = view_.imageHeight_;
    // Client coordinates name pixels and are converted here. In the other base the corners are
    // image coordinates already, with the second one lying past the last pixel.
    if (selectionBase_ == iesbClientArea) {
        // From the client position of the last column onwards the answer is w - 1, so a pointer
        // beyond the picture still picks the last column. Positions left of the picture are cut by
        // the clamps at the end.
        const auto cx = [&](int32_t x) {
            return x >= view_.BitmapToScreenX(w - 1) ? w - 1 : view_.ScreenToBitmapX(x);
        };
        const auto cy = [&](int32_t y) {
            return y >= view_.BitmapToScreenY(h - 1) ? h - 1 : view_.ScreenToBitmapY(y);
        };
        // The anchor is already in image coordinates, so the first corner holds even if the view
        // was scrolled or zoomed since it was set. A negative anchor counts as none.
        if (anchored && view_.anchor_.x() >= 0 && view_.anchor_.y() >= 0) {
            x1 = std::clamp(view_.anchor_.x(), 0, std::max(w - 1, 0));
            y1 = std::clamp(view_.anchor_.y(), 0, std::max(h - 1, 0));
        } else {
            x1 = cx(x1);
            y1 = cy(y1);
        }
        x2 = cx(x2);
        y2 = cy(y2);
        // The pixel under the second corner is included.
        if (x1 > x2)
            ++x1;
        else
            ++x2;
        // Rows work like the columns: from row 5 to 9 y2 becomes 10, and from row 9 up to 5 it is
        // y1 that becomes 10. After the swap further down both give 5 to 10, with rows 5 and 9
        // inside.
        if (y1 > y2)
            ++y1;
        else
            ++y2;
        if (selectionAspectRatio_ == 0 && view_.SelectionFixedWidth > 0 &&
            view_.SelectionFixedHeight > 0 && x1 < x2 && y1 < y2) {
            // The fixed size acts as a minimum here. With w 100, a fixed width of 40 and columns
            // 80 to 90, x2 first grows to 100; that is still too narrow, so x1 goes back to 60.
            if (x2 - x1 < view_.SelectionFixedWidth) {
                x2 = std::min(w, x1 + view_.SelectionFixedWidth);
                if (x2 - x1 < view_.SelectionFixedWidth)
                    x1 = std::max(0, x2 - view_.SelectionFixedWidth);
            }
            if (y2 - y1 < view_.SelectionFixedHeight) {
                y2 = std::min(h, y1 + view_.SelectionFixedHeight);
                if (y2 - y1 < view_.SelectionFixedHeight)
                    y1 = std::max(0, y2 - view_.SelectionFixedHeight);
            }
        }
    }
    selected_ = true;
    // op 1 keeps the outline and puts the new rectangle behind a break. op 0 starts outline and
    // mask afresh. Any other value drops the old outline but leaves the mask's areas, to which the
    // rectangle is added later.
    if (op == 1 && polygon_.Count() > 0)
        polygon_.AddBreak();
    else
        polygon_.Clear();
    if (op == 0)
        mask_.Empty();

    // Tells whether both axes run the same way, because the height is about to be derived from the
    // width and needs its sign. Dragging 30 right and 10 up into a square gives y1 - 30.
    const bool sameDirection = (x2 >= x1) == (y2 >= y1);
    if (square && selectionAspectRatio_ == -1) {
        y2 = sameDirection ? y1 + (x2 - x1) : y1 - (x2 - x1);
    } else if (selectionAspectRatio_ > 0) {
        const double ratio = selectionAspectRatio_;
        const int32_t dy = RoundPixel(ratio * std::abs(x2 - x1));
        // The ratio is height over width: 0.5 with 40 columns gives 20 rows. The comparison is
        // true exactly when y2 was at or below y1, so the box keeps the vertical direction of the
        // drag.
        y2 = (sameDirection == (x2 >= x1)) ? y1 + dy : y1 - dy;
        // Too tall a box gets its width cut to what the remaining rows allow: with h 100, y1 80
        // and a ratio of 0.5 dx is 40. At the top edge the y1 rows above the start play the same
        // part.
        if (y2 > h) {
            const int32_t dx = RoundPixel((h - y1) / ratio);
            x2 = x2 >= x1 ? x1 + dx : x1 - dx;
        } else if (y2 < 0) {
            x2 = x2 >= x1 ? RoundPixel((x1 * ratio + y1) / ratio)
                          : RoundPixel((x1 * ratio - y1) / ratio);
        }
    }
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    // Moves the box instead of cutting it: with w 100, columns 90 to 120 become 70 to 100. A box
    // wider than the image ends at 0 and loses its overhang in the clamps below.
    if (keepInside) {
        if (x2 > w) {
            x1 -= x2 - w;
            x2 = w;
        }
        if (x1 < 0) {
            x2 -= x1;
            x1 = 0;
        }
        if (y2 > h) {
            y1 -= y2 - h;
            y2 = h;
        }
        if (y1 < 0) {
            y2 -= y1;
            y1 = 0;
        }
    }
    // The near corner must lie on a pixel and stops at w - 1, while the far one may reach w. The
    // inner max keeps the bounds of std::clamp in order when the image is empty.
    x1 = std::clamp(x1, 0, std::max(w - 1, 0));
    y1 = std::clamp(y1, 0, std::max(h - 1, 0));
    x2 = std::clamp(x2, 0, w);
    y2 = std::clamp(y2, 0, h);
    // Clockwise from the top-left corner: IsSelectionRectangle recognises this order, and
    // GetGripAt takes the corner grips 1 to 4 straight from it.
    polygon_.Add({x1, y1});
    polygon_.Add({x2, y1});
    polygon_.Add({x2, y2});
    polygon_.Add({x1, y2});
    ShowOutline();
}

void TIEViewSelection::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t op) {
    // SelectRect turns back on equal corners too, but without this test op 0 would still empty the
    // mask below, and areas held in the mask alone would be lost.
    if (x1 == x2 && y1 == y2)
        return;
    SelectRect(x1, y1, x2, y2, false, false, false, op);
    if (op == 0)
        mask_.Empty();
    MaskFromPolygon();
    view_.RepaintBuffer();
}

// Joins four curved corners into one polygon; the straight sides are the steps from one corner's
// last point to the next one's first. This builds the outline alone, so the mask follows when
// MaskFromPolygon is called.
void TIEViewSelection::SelectRoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       int32_t radius, int32_t op) {
    EnsureMaskSize();
    const int32_t w = view_.imageWidth_, h = view_.imageHeight_;
    if (selectionBase_ == iesbClientArea) {
        x1 = std::clamp(view_.ScreenToBitmapX(x1), 0, w);
        y1 = std::clamp(view_.ScreenToBitmapY(y1), 0, h);
        x2 = std::clamp(view_.ScreenToBitmapX(x2), 0, w);
        y2 = std::clamp(view_.ScreenToBitmapY(y2), 0, h);
        // The radius is given in client pixels too and shrinks with the zoom: 30 at a zoom of 200
        // becomes 15.
        radius = Trunc(radius * 100 / view_.zoom_);
    }
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    // The second corner is inclusive in both bases here, unlike in SelectRect, hence the added
    // one.
    x2 = std::min(x2 + 1, w);
    y2 = std::min(y2 + 1, h);
    // At most half the shorter side, so that neighbouring curves do not overlap: a radius of 8 in
    // a box of 20 by 10 becomes 5. It is at least 1, even for an empty box.
    radius = std::clamp(radius, 1, std::max(1, std::min(x2 - x1, y2 - y1) / 2));
    selected_ = true;
    if (op == 1 && polygon_.Count() > 0)
        polygon_.AddBreak();
    else
        polygon_.Clear();
    // The curve's point count grows with the radius; past this it adds nothing visible.
    const int32_t n = std::clamp(radius * radius, 1, 1024);
    std::vector<QPoint> curve(static_cast<size_t>(n));
    const auto corner = [&](QPoint from, QPoint at, QPoint to) {
        IEBezierPoints(from, at, at, to, n, curve.data());
        for (const QPoint& p : curve)
            polygon_.Add({std::clamp(p.x(), 0, w), std::clamp(p.y(), 0, h)});
    };
    const int32_t r = radius;
    // The corners follow each other clockwise from the left side. In another order the joining
    // steps would cross the shape.
    corner({x1, y1 + r}, {x1, y1}, {x1 + r, y1});
    corner({x2 - r, y1}, {x2, y1}, {x2, y1 + r});
    corner({x2, y2 - r}, {x2, y2}, {x2 - r, y2});
    corner({x1 + r, y2}, {x1, y2}, {x1, y2 - r});
    if (op == 0)
        mask_.Empty();
    ShowOutline();
}

// Takes client coordinates whatever the base, and rebuilds the ellipse from scratch at each call,
// so that it can be called for every move of the pointer.
void TIEViewSelection::SelectEllipse(int32_t ax, int32_t ay, int32_t px, int32_t py,
                                     Qt::KeyboardModifiers shift) {
    EnsureMaskSize();
    const int32_t w = view_.imageWidth_, h = view_.imageHeight_;
    if (selectionAspectRatio_ == 0) {
        // The fixed size, centred on the pointer as the fixed-size rectangle is.
        const int32_t hw = Round(view_.SelectionFixedWidth * view_.zf_) / 2;
        const int32_t hh = Round(view_.SelectionFixedHeight * view_.zf_) / 2;
        // Both corners are replaced, which makes the pointer the centre: a fixed width of 40 with
        // zf_ at 2 gives hw 40, a box 80 client pixels wide.
        ax = px - hw;
        ay = py - hh;
        px += hw;
        py += hh;
    }
    if ((shift & Qt::ShiftModifier) && view_.MultiSelect) {
        // Drops the points the previous call of this gesture added, back to the count noted in
        // pointCountAtDown_. Trailing breaks go as well, so that the new one below is the only one
        // between the old outline and the ellipse.
        if (polygon_.Count() != view_.pointCountAtDown_) {
            polygon_.Points.resize(size_t(std::min(view_.pointCountAtDown_, polygon_.Count())));
            while (!polygon_.Points.empty() && TIESelectionPolygon::IsBreak(polygon_.Points.back()))
                polygon_.Points.pop_back();
            polygon_.UpdateBox();
        }
        polygon_.AddBreak();
    } else {
        polygon_.Clear();
    }
    const bool alt = (shift & Qt::AltModifier) || view_.AltAlways;
    int32_t dh = std::abs(ax - px), dv = std::abs(ay - py);
    if (alt && selectionAspectRatio_ == -1) {
        dh = dv = std::max(dh, dv);
    } else if (selectionAspectRatio_ > 0) {
        // The larger extent becomes the width and the height follows: 60 by 20 with a ratio of 0.5
        // turns into 60 by 30.
        dh = std::max(dh, dv);
        dv = RoundPixel(dh * selectionAspectRatio_);
    }
    const int32_t rx = TruncPixel((dh / 2) * 100.0 / view_.zoom_);
    const int32_t ry = TruncPixel((dv / 2) * 100.0 / view_.zoom_);
    // About one point per pixel around a circle of the smaller radius, and at least 50: radii of
    // 20 give 125 points.
    const int32_t n = std::max(50, Trunc(std::min(rx, ry) * 2 * kPi));
    const int32_t cx = view_.ScreenToBitmapX((px + ax) / 2),
                  cy = view_.ScreenToBitmapY((py + ay) / 2);
    for (int32_t k = 0; k < n; ++k) {
        const double a = 2 * kPi * k / n;
        // Points past the image are pulled to its edge, which flattens the ellipse there. No
        // closing point is added, as the painting closes a polygon by itself.
        polygon_.Add({std::clamp(Round(cx + std::cos(a) * rx), 0, w),
                      std::clamp(Round(cy + std::sin(a) * ry), 0, h)});
    }
    selected_ = true;
    ShowOutline();
    // The mask has not been touched yet. A handler that asks for the edges gets the outline's box
    // as long as ellipseInProgress_ is set.
    FireSelectionEvent(view_.OnSelectionChanging);
}

// Converted points may reach the full width and height, one past the last pixel, because outline
// coordinates are pixel borders on the far sides. In the bitmap base the point is taken as given.
void TIEViewSelection::AddSelectPoint(int32_t x, int32_t y) {
    EnsureMaskSize();
    if (selectionBase_ == iesbClientArea) {
        x = std::clamp(view_.ScreenToBitmapX(x), 0, view_.imageWidth_);
        y = std::clamp(view_.ScreenToBitmapY(y), 0, view_.imageHeight_);
    }
    polygon_.Add({x, y});
    ShowOutline();
    view_.RepaintBuffer();
}

void TIEViewSelection::AddSelectBreak() {
    polygon_.AddBreak();
}

void TIEViewSelection::EndSelect(bool shift) {
    if (!polygonInProgress_ || lassoInProgress_)
        return;
    // The double click's own press added the last point.
    if (!polygon_.Points.empty())
        polygon_.Points.pop_back();
    // A break left at the end would stand for a polygon without points.
    while (!polygon_.Points.empty() && TIESelectionPolygon::IsBreak(polygon_.Points.back()))
        polygon_.Points.pop_back();
    polygon_.UpdateBox();
    // MaskFromPolygon adds to what the mask holds, so a selection that replaces the old one needs
    // the mask emptied first.
    if (!(shift && view_.MultiSelect))
        mask_.Empty();
    MaskFromPolygon();
    view_.Update();
    // Falls before the event, so that a handler asking for the edges is answered from the finished
    // mask and not as if the polygon were still being drawn.
    polygonInProgress_ = false;
    FireSelectionEvent(view_.OnSelectionChange);
}

// Adds the outline to the mask without clearing it; callers that replace a selection empty the
// mask beforehand.
void TIEViewSelection::MaskFromPolygon() {
    try {
        EnsureMaskSize();
        if (polygon_.Count() > 0)
            mask_.AddPolygons(view_.MaskFillValue, polygon_.Points.data(), polygon_.Count());
        // The mask has the last word. An outline that covers no pixel, such as one of zero width,
        // leaves nothing selected, and its points are dropped with it.
        if (mask_.IsEmpty()) {
            selected_ = false;
            polygon_.Clear();
            polygon_.Shown = false;
        } else {
            selected_ = true;
        }
    } catch (...) {
        // The mask keeps what it had; the outline is still drawn from the polygon.
    }
}

void TIEViewSelection::ClearSelection(bool restoreCursor) {
    if (selected_) {
        selected_ = false;
        polygon_.Shown = false;
    }
    polygon_.Clear();
    if (mask_.Bits() != nullptr)
        mask_.Empty();
    // The gesture flags have to go with the points: one left set would make the edge getters read
    // the emptied box instead of reporting no selection.
    polygonInProgress_ = lassoInProgress_ = rectInProgress_ = ellipseInProgress_ = false;
    draggedGrip_ = 0;
    movingRect_ = false;
    selectionHit_ = -1;
    if (restoreCursor)
        view_.RestoreCursor();
    ShowOutline();
    view_.Update();
}

// Modes 1 and 2 write straight into the mask and leave no new outline points, so their areas are
// drawn from the mask. The other modes trace an outline and fill the mask from it like the other
// shapes.
void TIEViewSelection::SelectMagicWand(int32_t x, int32_t y, int32_t op) {
    EnsureMaskSize();
    if (selectionBase_ == iesbClientArea) {
        x = view_.ScreenToBitmapX(x);
        y = view_.ScreenToBitmapY(y);
    }
    TIEBitmap* image = view_.GetIEBitmap();
    // A point outside the image changes neither outline nor mask, even with op 0, because the test
    // comes before anything is cleared.
    if (x < 0 || y < 0 || x >= view_.imageWidth_ || y >= view_.imageHeight_)
        return;
    if (view_.MagicWandMode == 1 || view_.MagicWandMode == 2) {
        if (op == 0) {
            polygon_.Clear();
            mask_.Empty();
        }
        if (view_.MagicWandMode == 1)
            MagicWandToMask(*image, x, y, view_.MaskFillValue, mask_, view_.MagicWandTolerance,
                            view_.MagicWandMaxFilter);
        else
            SelectSimilarColors(*image, x, y, view_.MaskFillValue, mask_, view_.MagicWandTolerance);
        // Asked of the whole mask, so that areas kept from before still count as selected when the
        // wand added none.
        selected_ = !mask_.IsEmpty();
        ShowOutline();
    } else {
        const std::vector<QPoint> outline =
            MagicWandPolygon(*image, x, y, view_.MagicWandTolerance, view_.MagicWandMaxFilter);
        // An empty outline leaves the previous selection standing.
        if (!outline.empty()) {
            selected_ = true;
            if (op == 1 && polygon_.Count() > 0) {
                polygon_.AddBreak();
            } else {
                polygon_.Clear();
                mask_.Empty();
            }
            for (const QPoint& p : outline)
                polygon_.Add({std::clamp(p.x(), 0, view_.imageWidth_),
                              std::clamp(p.y(), 0, view_.imageHeight_)});
            if (op == 0)
                mask_.Empty();
            MaskFromPolygon();
            ShowOutline();
        }
    }
    view_.RepaintBuffer();
}

// ---- moving and resizing --------------------------------------------------------------------

int32_t TIEViewSelection::MoveSelection(int32_t hit, int32_t dx, int32_t dy) {
    // With iesoCutBorders the selection may be pushed over the border and loses what lies beyond.
    // Without it the move stops where the outline's box meets the image edge.
    const bool cut = (selectionOptions_ & iesoCutBorders) != 0;
    const int32_t w = view_.imageWidth_, h = view_.imageHeight_;
    // A rectangle moves by its outline alone, and its mask is rebuilt when the move ends. For
    // other shapes the mask is shifted too, as it may hold areas the outline does not.
    movingRect_ = IsSelectionRectangle();
    if (!movingRect_ && !mask_.IsEmpty()) {
        if (cut) {
            // Cut at the border, but never moved out entirely.
            dx = std::clamp(dx, -mask_.X2(), w - 1 - mask_.X1());
            // The mask's far edge is inclusive: rows 20 to 39 in an image 100 high allow -39 to
            // 79, so at least one row stays inside.
            dy = std::clamp(dy, -mask_.Y2(), h - 1 - mask_.Y1());
        }
        mask_.Translate(dx, dy, cut);
    }
    if (dx == 0 && dy == 0)
        return hit;
    polygon_.UpdateBox();
    if (!cut) {
        // An outline larger than the image cannot be moved without cutting. It must not reach the
        // clamps below, whose lower bound would then exceed the upper one.
        if (polygon_.X2 - polygon_.X1 > w || polygon_.Y2 - polygon_.Y1 > h)
            return hit;
        dx = std::clamp(dx, -polygon_.X1, w - polygon_.X2);
        dy = std::clamp(dy, -polygon_.Y1, h - polygon_.Y2);
    } else {
        // The outline's far edge is exclusive, hence the added one: X1 20 and X2 40 in a width of
        // 100 give -39 to 79, the same range the mask gets for columns 20 to 39.
        dx = std::clamp(dx, -polygon_.X2 + 1, w - 1 - polygon_.X1);
        dy = std::clamp(dy, -polygon_.Y2 + 1, h - 1 - polygon_.Y1);
    }
    // Breaks are skipped because an offset would turn them into ordinary points. The others are
    // clamped to the image, so with cutting on the outline is flattened at the border for good.
    for (QPoint& p : polygon_.Points) {
        if (TIESelectionPolygon::IsBreak(p))
            continue;
        p = QPoint(std::clamp(p.x() + dx, 0, w), std::clamp(p.y() + dy, 0, h));
    }
    polygon_.UpdateBox();
    if (view_.lockPaint_ == 0)
        view_.viewport()->update();
    // The fill and the outer shading are part of the back buffer, so it has to be redrawn with the
    // selection. The dashes alone need no more than the viewport update above.
    if (selectionOptions_ & (iesoMarkOuter | iesoFilled))
        view_.RepaintBuffer();
    return hit;
}

void TIEViewSelection::OffsetSelection(int32_t dx, int32_t dy) {
    try {
        MoveSelection(0, dx, dy);
        // MoveSelection sets this flag for a rectangle as if it were being dragged. Left set, it
        // would make GestureInProgress true after the move is over.
        movingRect_ = false;
        mask_.Empty();
        MaskFromPolygon();
    } catch (...) {
        // The selection stays where it was.
    }
}

namespace {

// A box being resized by a grip: left and top inclusive, right and bottom exclusive.
struct GripBox {
    int32_t left, top, right, bottom;
};

bool GripIn(int32_t grip, std::initializer_list<int32_t> set) {
    return std::find(set.begin(), set.end(), grip) != set.end();
}

// Moves [lo, hi) back into [0, size) along one axis, keeping its length: the far edge onto the
// image edge first, then the near edge not below 0.
void MoveInto(int32_t& a, int32_t& b, int32_t size) {
    // The two edges may come in either order and move by the same amount. A span longer than the
    // image overhangs at the far side: -10 to 130 in a size of 100 becomes 0 to 140, which the
    // callers cut.
    const int32_t hi = std::max(a, b);
    if (hi > size) {
        a -= hi - size;
        b -= hi - size;
    }
    const int32_t lo = std::min(a, b);
    if (lo < 0) {
        a -= lo;
        b -= lo;
    }
}

// Orders the box and gives an empty one a single column or row inside the image.
void OrderGripBox(GripBox& r, int32_t w, int32_t h) {
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    // Equal edges at the far border step back inside: both at 100 in a width of 100 become 99 and
    // 100.
    if (r.left >= r.right) {
        r.left = std::clamp(r.left, 0, std::max(w - 1, 0));
        r.right = r.left + 1;
    }
    if (r.top >= r.bottom) {
        r.top = std::clamp(r.top, 0, std::max(h - 1, 0));
        r.bottom = r.top + 1;
    }
}

// Fits a box that keeps width / height = k into the image, the derived axis following the one
// that was cut. The grip is the one in force.
void FitKeepingRatio(GripBox& r, int32_t grip, double k, int32_t w, int32_t h) {
    // An edge past the image is treated as already cut. With left at -20, right at 80 and k 2, 80
    // columns will remain, so top becomes bottom - 40; left itself is brought to 0 by the clamps
    // at the end.
    if (grip <= 4) {
        if (r.left < 0)
            r.top = RoundPixel(r.bottom - r.right / k);
        if (r.top < 0) {
            // The edge opposite the grip stays put: grip 2 holds the left edge and so gives way on
            // the right, the others on the left.
            if (grip == 2)
                r.right = RoundPixel(r.left + r.bottom * k);
            else
                r.left = RoundPixel(r.right - r.bottom * k);
        }
        if (r.bottom > h) {
            if (grip == 4)
                r.left = RoundPixel(r.right - (h - r.top) * k);
            else
                r.right = RoundPixel(r.left + (h - r.top) * k);
        }
        if (r.right > w)
            r.bottom = RoundPixel(r.top + (w - r.left) / k);
    } else if (grip == 5) {
        if (r.left < 0)
            r.top = RoundPixel(r.bottom - r.right / k);
        if (r.top < 0)
            r.left = RoundPixel(r.right - r.bottom * k);
        // Moving keeps the height, so bottom can still lie past h only if the box is taller than
        // the image. It then takes the full height, and the width follows from k.
        MoveInto(r.top, r.bottom, h);
        if (r.bottom > h) {
            r.bottom = h;
            r.left = RoundPixel(r.right - (h - r.top) * k);
        }
    } else if (grip == 7) {
        if (r.left < 0)
            r.top = RoundPixel(r.bottom - r.right / k);
        if (r.top < 0)
            r.left = RoundPixel(r.right - r.bottom * k);
        MoveInto(r.left, r.right, w);
        if (r.right > w) {
            r.right = w;
            r.top = RoundPixel(r.bottom - (w - r.left) / k);
        }
    } else if (grip == 6) {
        MoveInto(r.top, r.bottom, h);
        if (r.bottom > h) {
            r.bottom = h;
            r.right = RoundPixel(r.left + (h - r.top) * k);
        }
        if (r.right > w) {
            // Of the two row edges, the one farther from its image border is held less tightly to
            // it and gives way: with h 100, top 10 and bottom 95 the distances are 10 and 5, so
            // top is derived.
            if (std::abs(r.bottom - h) < std::abs(r.top))
                r.top = RoundPixel(r.bottom - (w - r.left) / k);
            else
                r.bottom = RoundPixel(r.top + (w - r.left) / k);
        }
        MoveInto(r.top, r.bottom, h);
    } else {
        MoveInto(r.left, r.right, w);
        if (r.right > w) {
            r.right = w;
            r.bottom = RoundPixel(r.top + (w - r.left) / k);
        }
        if (r.bottom > h) {
            if (std::abs(r.right - w) < std::abs(r.left))
                r.left = RoundPixel(r.right - (h - r.top) * k);
            else
                r.right = RoundPixel(r.left + (h - r.top) * k);
        }
        MoveInto(r.left, r.right, w);
    }
    r.left = std::clamp(r.left, 0, w);
    r.right = std::clamp(r.right, 0, w);
    r.top = std::clamp(r.top, 0, h);
    r.bottom = std::clamp(r.bottom, 0, h);
}

// Derives the moving edge once more from the other axis. The derived value is taken only when
// it differs by more than the rounding of one pixel of the other axis, so that the box does not
// jitter by a pixel on every move.
void RederiveEdge(GripBox& r, int32_t grip, double k, int32_t w, int32_t h) {
    // One row is worth k columns, so with k 3 a column change of up to 3 may be mere rounding and
    // is ignored. The zones never fall below 1.
    const int32_t xZone = std::max(1, RoundPixel(k)), yZone = std::max(1, RoundPixel(1 / k));
    const auto takeX = [&](int32_t& edge, int32_t value) {
        if (std::abs(value - edge) <= xZone)
            return;
        edge = value;
        MoveInto(r.left, r.right, w);
    };
    const auto takeY = [&](int32_t& edge, int32_t value) {
        if (std::abs(value - edge) <= yZone)
            return;
        edge = value;
        MoveInto(r.top, r.bottom, h);
    };
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    const bool leftMoves = GripIn(grip, {1, 4, 5}), topMoves = GripIn(grip, {1, 2, 7});
    if (grip <= 6) {
        // Height normally follows width. Where that height would not fit, it goes the other way:
        // with h 100 and k 0.5, a width of 80 would need 160 rows, so the width is taken from the
        // height.
        if (RoundPixel(width / k) > h) {
            if (leftMoves)
                takeX(r.left, RoundPixel(r.right - k * height));
            else
                takeX(r.right, RoundPixel(r.left + k * height));
        } else if (topMoves) {
            takeY(r.top, RoundPixel(r.bottom - width / k));
        } else {
            takeY(r.bottom, RoundPixel(r.top + width / k));
        }
    } else if (RoundPixel(k * height) > w) {
        if (topMoves)
            takeY(r.top, RoundPixel(r.bottom - width / k));
        else
            takeY(r.bottom, RoundPixel(r.top + width / k));
    } else {
        // Grips 7 and 8 set the height, and the width follows at the right edge. The branch above
        // is for a width that would not fit the image.
        takeX(r.right, RoundPixel(r.left + k * height));
    }
}

// Edges within a pixel of the box before the move go back to it, so that a drag that only
// rounds differently leaves the selection where it was.
void SnapToCurrent(GripBox& r, int32_t grip, const GripBox& c) {
    const auto near = [](int32_t a, int32_t b) { return std::abs(a - b) <= 1; };
    const auto snapRows = [&] {
        if (near(r.top, c.top))
            r.top = c.top;
        if (near(r.bottom, c.bottom))
            r.bottom = c.bottom;
    };
    const auto snapColumns = [&] {
        if (near(r.left, c.left))
            r.left = c.left;
        if (near(r.right, c.right))
            r.right = c.right;
    };
    // One axis is pulled back only if the other is exactly as before. A real change of the width
    // therefore keeps the one-row change that belongs to it.
    if (grip <= 4) {
        if (r.left == c.left && r.right == c.right)
            snapRows();
        if (r.top == c.top && r.bottom == c.bottom)
            snapColumns();
    } else if (grip == 5) {
        if (r.left == c.left)
            snapRows();
    } else if (grip == 6) {
        if (r.right == c.right)
            snapRows();
    } else if (grip == 7) {
        if (r.top == c.top)
            snapColumns();
    } else if (r.bottom == c.bottom) {
        // With the bottom unchanged, a width that differs by up to 2 counts as rounding: columns 8
        // to 50 go back to 10 to 50.
        const bool bothNear = near(r.left, c.left) && near(r.right, c.right);
        if (bothNear || std::abs((r.right - r.left) - (c.right - c.left)) <= 2) {
            r.left = c.left;
            r.right = c.right;
        }
    }
}

// Moves the box, keeping its size, so that the edges the grip does not drag lie where they
// were before the move; an axis whose move would leave the image stays.
void KeepFixedEdges(GripBox& r, int32_t grip, const GripBox& c, int32_t w, int32_t h) {
    // Both edges move or neither does. With the fixed right edge at 80, columns 30 to 78 become 32
    // to 80. The near edge must lie on a pixel, while the far one may equal the size.
    const auto shift = [](int32_t& lo, int32_t& hi, int32_t d, int32_t size) {
        const int32_t l = lo + d, u = hi + d;
        if (l >= 0 && l < size && u >= 0 && u <= size) {
            lo = l;
            hi = u;
        }
    };
    if (GripIn(grip, {1, 4, 5}))
        shift(r.left, r.right, c.right - r.right, w);
    if (GripIn(grip, {2, 3, 6}))
        shift(r.left, r.right, c.left - r.left, w);
    if (GripIn(grip, {1, 2, 7}))
        shift(r.top, r.bottom, c.bottom - r.bottom, h);
    if (GripIn(grip, {3, 4, 8}))
        shift(r.top, r.bottom, c.top - r.top, h);
}

} // namespace

//  Grips and the corner that stays where it is while they are dragged:
//
//    1 ---- 7 ---- 2      1 keeps the bottom-right corner, 3 the top-left one;
//    |             |      5 (left side) keeps the right edge and, with the ratio kept, the
//    5             6        rows stay centred on where they were; 7 keeps the bottom edge
//    |             |        and the columns stay centred.
//    4 ---- 8 ---- 3
TIEGrip TIEViewSelection::ResizeSelectionByGrip(TIEGrip grip, int32_t x, int32_t y,
                                                bool keepRatio) {
    // Without a plain rectangle, or with a number that is no grip, nothing changes and the grip is
    // handed back as it came.
    if (!IsSelectionRectangle() || grip < 1 || grip > 8)
        return grip;
    const int32_t W = view_.imageWidth_, H = view_.imageHeight_;
    polygon_.UpdateBox();
    const GripBox current{polygon_.X1, polygon_.Y1, polygon_.X2, polygon_.Y2};
    const int32_t L = current.left, T = current.top, R = current.right, B = current.bottom;
    // References into the box kept from the start of the drag, so that the mirroring below also
    // holds for the moves that follow. Its far edges are inclusive, as the added ones in its width
    // and height show.
    int32_t& L0 = gripStart_[0];
    int32_t& T0 = gripStart_[1];
    int32_t& R0 = gripStart_[2];
    int32_t& B0 = gripStart_[3];
    // The pointer in image coordinates; with the ratio kept, past the image too, so that the
    // ratio is worked out before the box is cut to the image.
    if (!keepRatio) {
        x = x >= view_.BitmapToScreenX(W - 1) ? W - 1 : view_.ScreenToBitmapX(x);
        y = y >= view_.BitmapToScreenY(H - 1) ? H - 1 : view_.ScreenToBitmapY(y);
    } else {
        const int32_t ox = view_.BitmapToScreenX(0), oy = view_.BitmapToScreenY(0);
        const int32_t ex = view_.BitmapToScreenX(W - 1), ey = view_.BitmapToScreenY(H - 1);
        // Outside the picture one client pixel counts as one image pixel whatever the zoom: 15
        // pixels left of the picture gives -15, and 15 past the last column gives W + 14.
        x = x < ox ? -(ox - x) : x > ex ? W - 1 + (x - ex) : view_.ScreenToBitmapX(x);
        y = y < oy ? -(oy - y) : y > ey ? H - 1 + (y - ey) : view_.ScreenToBitmapY(y);
    }
    // The other pointer coordinate follows from the ratio, the opposite corner fixed; the sides
    // then move two edges as the corner before them does.
    double k = 1;
    int32_t acting = grip;
    if (keepRatio) {
        if (B0 - T0 + 1 == 0)
            return grip;
        // k is width over height, the inverse of selectionAspectRatio_: a ratio of 0.5 gives 2.
        // Without a ratio the start box sets it, so columns 0 to 199 by rows 0 to 99 give 2 as
        // well.
        k = selectionAspectRatio_ > 0 ? 1 / selectionAspectRatio_
                                      : double(R0 - L0 + 1) / double(B0 - T0 + 1);
        switch (grip) {
        case 1:
        case 5:
            // For columns 0 to 199, rows 0 to 99 and k 2, a pointer at column 100 leaves 100
            // columns. That calls for 50 rows, so y is 100 - 50 = 50.
            y = RoundPixel(B0 + 1 - (R0 + 1 - x) / k);
            break;
        case 2:
            y = RoundPixel(B0 - (x - L0 + 1) / k);
            break;
        case 3:
        case 6:
            y = RoundPixel(T0 - 1 + (x - L0 + 1) / k);
            break;
        case 4:
            y = RoundPixel(T0 + 1 + (R0 - x + 1) / k);
            break;
        case 7:
            x = RoundPixel(R0 + 1 - k * (B0 + 1 - y));
            break;
        default:
            x = RoundPixel(L0 - 1 + k * (y - T0 + 1));
            break;
        }
        // With the ratio kept a side changes both axes, so 5 and 7 borrow corner 1 and 6 and 8
        // borrow corner 3. The centring further down then spreads the change over both edges.
        if (grip == 5 || grip == 7)
            acting = 1;
        else if (grip == 6 || grip == 8)
            acting = 3;
    }
    GripBox box = current;
    // A pointer exactly on the exclusive right edge would leave no column, so the left edge stops
    // one before it.
    if (GripIn(acting, {1, 4, 5}))
        box.left = x == R ? x - 1 : x;
    if (GripIn(acting, {2, 3, 6})) {
        // The column under the pointer belongs to the box, and the edge is exclusive. With the
        // pointer just left of the box the edges would coincide, so one column is kept.
        box.right = x + 1;
        if (box.right == box.left)
            ++box.right;
    }
    if (GripIn(acting, {1, 2, 7}))
        box.top = y == B ? y - 1 : y;
    if (GripIn(acting, {3, 4, 8})) {
        box.bottom = y + 1;
        if (box.bottom == box.top)
            ++box.bottom;
    }
    // Crossing the opposite edge hands the drag to the mirrored grip. The edge that was fixed
    // keeps its column (row): ordering below swaps the edges, each one pixel further out.
    TIEGrip inForce = grip;
    const bool crossedX = box.right < box.left, crossedY = box.bottom < box.top;
    if (crossedX) {
        static constexpr TIEGrip mirror[9] = {0, 2, 1, 4, 3, 6, 5, 7, 8};
        inForce = mirror[inForce];
        // Columns 20 to 50 with the right side dragged to column 10 give left 20 and right 11.
        // These become 21 and 10 and are swapped later to 10 to 21, so that column 20, the fixed
        // one, stays inside.
        ++box.left;
        --box.right;
        if (keepRatio && grip == 5) {
            // Turns the start box over its fixed right edge, keeping its width: 100 to 199 becomes
            // 199 to 298. The next moves run under the mirrored grip and have to measure from
            // there.
            L0 = 2 * R0 - L0;
            std::swap(L0, R0);
        } else if (keepRatio && grip == 6) {
            R0 = 2 * L0 - R0;
            std::swap(L0, R0);
        }
    }
    if (crossedY) {
        static constexpr TIEGrip mirror[9] = {0, 4, 3, 2, 1, 5, 6, 8, 7};
        // Applied after the left-right table, so crossing both edges reaches the opposite corner:
        // 3 becomes 4 there and 1 here.
        inForce = mirror[inForce];
        ++box.top;
        --box.bottom;
        if (keepRatio && grip == 7) {
            T0 = 2 * B0 - T0;
            std::swap(T0, B0);
        } else if (keepRatio && grip == 8) {
            B0 = 2 * T0 - B0;
            std::swap(T0, B0);
        }
    }
    const bool crossed = crossedX || crossedY;
    if (keepRatio && crossed && grip <= 4) {
        // The ratio holds only if the whole box turns over its fixed corner: the axis that did
        // not cross is mirrored about its fixed edge too.
        if (!crossedX) {
            if (GripIn(grip, {1, 4})) {
                // With the fixed right edge R at 50 and left at 30, the box becomes 49 to 69:
                // still 20 columns, now on the other side, with column 49 shared.
                const int32_t l = box.left;
                box.left = R - 1;
                box.right = 2 * R - l - 1;
            } else {
                const int32_t r = box.right;
                // The same about a fixed left edge: L at 20 and right at 40 give 1 to 21, which is
                // again 20 columns and keeps column 20.
                box.right = L + 1;
                box.left = 2 * L - r + 1;
            }
        }
        if (!crossedY) {
            if (GripIn(grip, {1, 2})) {
                const int32_t t = box.top;
                box.top = B - 1;
                box.bottom = 2 * B - t - 1;
            } else {
                const int32_t b = box.bottom;
                box.bottom = T + 1;
                box.top = 2 * T - b + 1;
            }
        }
        // The whole box has turned over its corner, so the grip is the opposite one whichever axis
        // was crossed.
        static constexpr TIEGrip diagonal[5] = {0, 3, 4, 1, 2};
        inForce = diagonal[grip];
    }
    if (keepRatio && grip >= 5) {
        // A side keeps the other axis centred on where it was at the start of the drag.
        if (grip == 5) {
            // Half of the change goes to the other edge. Rows 20 to 79 that shrink to 40 have top
            // at 40, so d is 20 and bottom becomes 69. Top is then worked out again from the
            // width, as 29 with 80 columns and k 2.
            const int32_t d = box.top - T0;
            box.bottom = B0 - d / 2;
            box.top = RoundPixel(box.bottom - (box.right - box.left) / k);
            MoveInto(box.top, box.bottom, H);
        } else if (grip == 6) {
            const int32_t d = box.bottom - B0;
            box.top = T0 - d / 2;
            box.bottom = RoundPixel(box.top + (box.right - box.left) / k);
            MoveInto(box.top, box.bottom, H);
        } else if (grip == 7) {
            const int32_t d = box.left - L0;
            box.right = R0 - d / 2;
            box.left = RoundPixel(box.right - k * (box.bottom - box.top));
            MoveInto(box.left, box.right, W);
        } else {
            const int32_t d = box.right - R0;
            box.left = L0 - d / 2;
            box.right = RoundPixel(box.left + k * (box.bottom - box.top));
            MoveInto(box.left, box.right, W);
        }
    }
    // The ratio steps below expect ordered edges and at least one row and column, which a crossing
    // does not leave behind.
    OrderGripBox(box, W, H);
    if (keepRatio) {
        FitKeepingRatio(box, inForce, k, W, H);
        RederiveEdge(box, inForce, k, W, H);
        // The snap for grip 8 asks whether the bottom is exactly where it was, so the rows must be
        // put back first. For the other grips the snap may itself move edges, so the fixed ones
        // are restored after it. A crossed box has its fixed edges on the other side and is left
        // alone.
        if (inForce == 8 && !crossed)
            KeepFixedEdges(box, grip, current, W, H);
        SnapToCurrent(box, inForce, current);
        if (inForce != 8 && !crossed)
            KeepFixedEdges(box, grip, current, W, H);
    }
    OrderGripBox(box, W, H);
    box.left = std::clamp(box.left, 0, W);
    box.right = std::clamp(box.right, 0, W);
    box.top = std::clamp(box.top, 0, H);
    box.bottom = std::clamp(box.bottom, 0, H);
    // Should clamping ever leave an empty box (one wholly past an edge), it keeps one column
    // (row) inside, so that the selection cannot vanish under the pointer.
    OrderGripBox(box, W, H);
    // The corners are written in the order SelectRect uses, so that the next move still finds a
    // rectangle. The mask is not updated here and has to be rebuilt when the drag ends.
    polygon_.Clear();
    polygon_.Add({box.left, box.top});
    polygon_.Add({box.right, box.top});
    polygon_.Add({box.right, box.bottom});
    polygon_.Add({box.left, box.bottom});
    ShowOutline();
    // The caller has to go on with this grip, since after a crossing the pointer holds another
    // side or corner than before.
    return inForce;
}

// ---- reading ------------------------------------------------------------------------------

int32_t TIEViewSelection::GetSelectionLeft() {
    // Without a selection left and top give INT32_MAX while right and bottom give 0, so an empty
    // selection shows as left greater than right.
    if (GestureInProgress())
        return polygon_.X1;
    return mask_.IsEmpty() ? INT32_MAX : mask_.X1();
}

int32_t TIEViewSelection::GetSelectionTop() {
    if (GestureInProgress())
        return polygon_.Y1;
    return mask_.IsEmpty() ? INT32_MAX : mask_.Y1();
}

int32_t TIEViewSelection::GetSelectionRight() {
    // The outline's far edge is exclusive and the mask's inclusive, so one is taken off here: X2
    // of 40 and a mask ending at column 39 give the same answer.
    if (GestureInProgress())
        return polygon_.X2 - 1;
    return mask_.IsEmpty() ? 0 : mask_.X2();
}

int32_t TIEViewSelection::GetSelectionBottom() {
    if (GestureInProgress())
        return polygon_.Y2 - 1;
    return mask_.IsEmpty() ? 0 : mask_.Y2();
}

// Answered from the mask, so an outline still being drawn does not count until it has been filled
// in.
bool TIEViewSelection::IsPointInSelection(int32_t x, int32_t y) {
    if (selectionBase_ != iesbBitmap) {
        x = view_.ScreenToBitmapX(x);
        y = view_.ScreenToBitmapY(y);
    }
    return mask_.IsPointInside(x, y);
}

// Switches the grips along with the ratio: any value but 0 turns iesoSizeable on and 0 turns it
// off, overriding what was set before. Setting the same ratio again changes nothing, so an option
// chosen in between survives.
void TIEViewSelection::SetSelectionAspectRatio(double ratio) {
    if (ratio == selectionAspectRatio_)
        return;
    selectionAspectRatio_ = ratio;
    if (ratio != 0)
        SetSelectionOptions(selectionOptions_ | iesoSizeable);
    else
        SetSelectionOptions(selectionOptions_ & ~TIESelectionOptions(iesoSizeable));
}

void TIEViewSelection::SetSelectionColorA(TColor colour) {
    polygon_.ColorA = colour;
    view_.viewport()->update();
}

void TIEViewSelection::SetSelectionColorB(TColor colour) {
    polygon_.ColorB = colour;
    view_.viewport()->update();
}

void TIEViewSelection::CopySelectionToBitmap(TIEBitmap& target) {
    // While a grip is dragged or a rectangle drawn out, the mask still holds the earlier state, so
    // it is filled again from the outline before copying.
    if (draggedGrip_ != 0 || selectionHit_ >= 0 || rectInProgress_) {
        mask_.Empty();
        MaskFromPolygon();
    }
    if (mask_.IsEmpty())
        return;
    TIEBitmap* image = view_.GetIEBitmap();
    // The mask's box is inclusive on both sides: columns 20 to 39 make 20. The target is filled
    // with the view's background first, for the pixels of the box that the mask leaves out.
    target.Allocate(mask_.X2() - mask_.X1() + 1, mask_.Y2() - mask_.Y1() + 1, image->PixelFormat());
    target.Fill(double(view_.Background()));
    mask_.CopyBitmapThroughMask(target, *image,
                                image->HasAlphaChannel() || target.HasAlphaChannel(), false, true);
}

// ---- hit tests ------------------------------------------------------------------------------

TIEGrip TIEViewSelection::GetGripAt(int32_t x, int32_t y, Qt::KeyboardModifiers shift) {
    // Shift with MultiSelect starts another area, so a press on a grip must not be taken for a
    // resize.
    if ((shift & Qt::ShiftModifier) && view_.MultiSelect)
        return 0;
    if (!polygon_.Shown || !polygon_.Sizeable || !IsSelectionRectangle() || rectInProgress_)
        return 0;
    const int32_t reach = view_.gripHalfSize_ + view_.GripTolerance;
    // Corners come before sides, because a corner also lies on two of the sides and the first
    // match wins.
    for (int32_t i = 0; i < polygon_.Count(); ++i) {
        const QPoint& p = polygon_.Points[size_t(i)];
        if (TIESelectionPolygon::IsBreak(p))
            continue;
        const int32_t cx = view_.BitmapToScreenX(p.x()), cy = view_.BitmapToScreenY(p.y());
        if (std::abs(x - cx) <= reach && std::abs(y - cy) <= reach)
            return i + 1;
    }
    const int32_t l = view_.BitmapToScreenX(polygon_.X1), t = view_.BitmapToScreenY(polygon_.Y1);
    const int32_t r = view_.BitmapToScreenX(polygon_.X2), b = view_.BitmapToScreenY(polygon_.Y2);
    // A side reacts along its whole length and not just at its middle grip, so it can be dragged
    // with MiddleGrips off.
    if (IEDistPointToSegment(x, y, l, t, l, b) < reach)
        return 5;
    if (IEDistPointToSegment(x, y, r, t, r, b) < reach)
        return 6;
    if (IEDistPointToSegment(x, y, l, t, r, t) < reach)
        return 7;
    if (IEDistPointToSegment(x, y, l, b, r, b) < reach)
        return 8;
    return 0;
}

// Gives 0 over a selection that may be moved and -1 otherwise. The mask is asked, so areas without
// an outline can be hit too. The point is in client coordinates whatever the base.
int32_t TIEViewSelection::GetSelectionHit(int32_t x, int32_t y, Qt::KeyboardModifiers shift) {
    if ((shift & Qt::ShiftModifier) && view_.MultiSelect)
        return -1;
    if (polygonInProgress_ || rectInProgress_ || ellipseInProgress_)
        return -1;
    const bool inside = mask_.IsPointInside(view_.ScreenToBitmapX(x), view_.ScreenToBitmapY(y));
    return inside && (selectionOptions_ & iesoMoveable) ? 0 : -1;
}

// ---- the selection stream -------------------------------------------------------------------

void TIEViewSelection::SaveSelection(TStream& stream) {
    // LoadSelection reads these fields in the same order and with the same widths, and the stream
    // carries no version, so the two must change together.
    WriteInt(stream, mask_.Width());
    WriteInt(stream, mask_.Height());
    WriteInt(stream, polygon_.Count());
    for (const QPoint& p : polygon_.Points) {
        WriteInt(stream, p.x());
        WriteInt(stream, p.y());
    }
    WriteInt(stream, polygon_.X1);
    WriteInt(stream, polygon_.Y1);
    WriteInt(stream, polygon_.X2);
    WriteInt(stream, polygon_.Y2);
    const uint8_t selected = selected_ ? 1 : 0;
    stream.WriteBuffer(&selected, 1);
    // Any depth but 8 is written as 1, since LoadSelection refuses other values.
    WriteInt(stream, mask_.BitsPerPixel() == 8 ? 8 : 1);
    WriteInt(stream, mask_.X1());
    WriteInt(stream, mask_.Y1());
    WriteInt(stream, mask_.X2());
    WriteInt(stream, mask_.Y2());
    const uint8_t full = mask_.Full() ? 1 : 0;
    stream.WriteBuffer(&full, 1);
    if (mask_.Bits() != nullptr)
        stream.WriteBuffer(mask_.Bits(), mask_.RowLength() * mask_.Height());
}

bool TIEViewSelection::LoadSelection(TStream& stream) {
    // Everything is read and checked before the view is touched, so that a damaged stream
    // leaves the selection as it was.
    std::vector<QPoint> points;
    int32_t box[4] = {0, 0, 0, 0}, maskBox[4] = {0, 0, 0, 0};
    int32_t width = 0, height = 0, bitsPerPixel = 1;
    bool selected = false, full = false;
    TIEMask loaded;
    try {
        // Measured before the header is read, so it is an upper bound for what the points can take
        // up.
        const int64_t available = stream.Size() - stream.Position();
        width = ReadInt(stream);
        height = ReadInt(stream);
        // Both sides may be 0, which stands for a selection without a mask, but not one alone.
        if (width < 0 || height < 0 || (width == 0) != (height == 0) || width > limits::kMaxSide ||
            height > limits::kMaxSide)
            return false;
        const int32_t count = ReadInt(stream);
        // A point takes 8 bytes, so a count of 1000 needs at least 8000 in the stream. Testing
        // this first keeps a damaged count from reserving a huge list.
        if (count < 0 || int64_t(count) * 8 > available)
            return false;
        points.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            const int32_t x = ReadInt(stream);
            const int32_t y = ReadInt(stream);
            const QPoint p(x, y);
            // Breaks keep their marker coordinates; clamping would turn them into points of the
            // outline.
            if (TIESelectionPolygon::IsBreak(p))
                points.push_back(p);
            else
                points.emplace_back(std::clamp(x, 0, width), std::clamp(y, 0, height));
        }
        for (int32_t& v : box)
            v = ReadInt(stream);
        uint8_t byte = 0;
        stream.ReadBuffer(&byte, 1);
        selected = byte != 0;
        bitsPerPixel = ReadInt(stream);
        if (bitsPerPixel != 1 && bitsPerPixel != 8)
            return false;
        // Both boxes are read just to step over them, as they are worked out again from the points
        // and the bits.
        for (int32_t& v : maskBox)
            v = ReadInt(stream);
        stream.ReadBuffer(&byte, 1);
        full = byte != 0;
        if (width > 0) {
            const int64_t rowLength = limits::RowBytes(width, bitsPerPixel);
            // The rows must be there before anything of their size is allocated.
            if (!limits::FitsAllocation(rowLength, height) ||
                rowLength * height > stream.Size() - stream.Position())
                return false;
            loaded.AllocateBits(width, height, bitsPerPixel);
            // The rows lie in memory with the bottom one first, so the last scan line is where the
            // whole block begins.
            stream.ReadBuffer(loaded.Scanline(height - 1), rowLength * height);
            // The box is worked out from the bits rather than trusted.
            loaded.SyncRect();
            loaded.SetFull(full);
        }
    } catch (const Exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    (void)box;
    (void)maskBox;

    // From here on the view's selection is replaced, and nothing below returns false.
    polygon_.Points = std::move(points);
    polygon_.UpdateBox();
    selected_ = selected;
    // Matters for a stream without a mask: the mask then has the image's size and is emptied
    // further down.
    EnsureMaskSize();
    const int32_t iw = view_.imageWidth_, ih = view_.imageHeight_;
    if (width > 0) {
        // The stored mask, at its own size, then fitted to the image.
        mask_.AllocateBits(width, height, bitsPerPixel);
        std::memcpy(mask_.Scanline(height - 1), loaded.Bits(), size_t(loaded.RowLength() * height));
        mask_.SyncRect();
        mask_.SetFull(full);
    }
    if (width > 0 && (width != iw || height != ih)) {
        // A selection saved on a larger image moves in far enough to stay inside.
        int32_t dx = 0, dy = 0;
        if (iw < width && !mask_.IsEmpty())
            dx = -std::max(0, (width - iw) - (width - 1 - mask_.X2()));
        // A stored height of 100 on an image 80 high with the last selected row at 95 gives 20 - 4
        // = 16, so the selection moves up to end at row 79. One that already fits gives 0.
        if (ih < height && !mask_.IsEmpty())
            dy = -std::max(0, (height - ih) - (height - 1 - mask_.Y2()));
        if (dx != 0 || dy != 0) {
            mask_.Translate(dx, dy, false);
            for (QPoint& p : polygon_.Points)
                if (!TIESelectionPolygon::IsBreak(p))
                    p = QPoint(std::max(0, p.x() + dx), std::max(0, p.y() + dy));
        }
        // Comes after the shift, since shrinking first would cut off the part that was to be moved
        // inside.
        mask_.Resize(std::max(iw, 1), std::max(ih, 1));
        mask_.SyncRect();
        for (QPoint& p : polygon_.Points)
            if (!TIESelectionPolygon::IsBreak(p))
                p = QPoint(std::min(p.x(), iw), std::min(p.y(), ih));
        polygon_.UpdateBox();
    }
    if (width == 0)
        mask_.Empty();
    // The stored flag gives way to the bits: without a selected pixel nothing counts as selected.
    if (mask_.IsEmpty())
        selected_ = false;
    polygonInProgress_ = lassoInProgress_ = rectInProgress_ = ellipseInProgress_ = false;
    draggedGrip_ = 0;
    movingRect_ = false;
    selectionHit_ = -1;
    ShowOutline();
    view_.Update();
    return true;
}

// Keeps a copy in the stream format, so a restored selection passes the same checks and the same
// fitting to the image as a saved one.
void TIEViewSelection::PushSelection() {
    TMemoryStream stream;
    SaveSelection(stream);
    selectionStack_.push_back(stream.Bytes());
}

bool TIEViewSelection::PopSelection() {
    if (selectionStack_.empty())
        return false;
    // The entry leaves the stack before it is loaded, so it is used once.
    TMemoryStream stream(std::move(selectionStack_.back()));
    selectionStack_.pop_back();
    LoadSelection(stream);
    return true;
}

void TIEViewSelection::ZoomToSelection(bool keepSelection) {
    try {
        if (!selected_)
            return;
        // Read before ClearSelection, which empties both the outline and the mask they come from.
        const int32_t left = GetSelectionLeft(), top = GetSelectionTop();
        const int32_t right = GetSelectionRight(), bottom = GetSelectionBottom();
        if (left < 0 || top < 0 || left == INT32_MAX || right - left + 1 < 2 ||
            bottom - top + 1 < 2)
            return;
        if (!keepSelection)
            ClearSelection(true);
        const int32_t w = right - left + 1, h = bottom - top + 1;
        const int32_t vw = view_.GetViewWidth(), vh = view_.GetViewHeight();
        // Takes the smaller of the two zooms so that both axes fit, with 3 pixels to spare and
        // 5000 percent at most. A selection of 97 by 47 in a view of 800 by 600 gives 800 and
        // 1200, so 800.
        view_.SetZoom(std::min({vh / ((h + 3) / 100.0), vw / ((w + 3) / 100.0), 5000.0}));
        const double t = view_.zoom_ / 100;
        // Centres the selection. In the same example t is 8; with left 50 and top 20 the position
        // is 400 - 0 across and 160 - (600 - 400) / 2 = 60 down.
        view_.SetViewXY(Trunc(left * t) - (vw - Trunc((w + 3) * t)) / 2,
                        Trunc(t * top) - (vh - Trunc((h + 3) * t)) / 2);
    } catch (...) {
        // The view keeps its zoom and position.
    }
}

// ---- drawing --------------------------------------------------------------------------------

bool TIEViewSelection::SelectionAnimating() const {
    return polygon_.Shown && polygon_.Animated && selected_;
}

void TIEViewSelection::DrawSelection(bool fromTimer) {
    if (fromTimer && SelectionAnimating() && !GestureInProgress() && selectionHit_ < 0) {
        // The dashes march by starting one pixel further on in the pattern at each tick. They
        // stand still during a gesture, when the outline is redrawn by the moves themselves.
        polygon_.Phase = (polygon_.Phase + 1) % 10;
        if (view_.lockPaint_ == 0 && !view_.autoScrollFlag_) {
            outlineRepaint_ = true;
            view_.viewport()->update();
        }
    }
    view_.SelectionTick();
}

// The box in client pixels with both ends inclusive, hence the one taken off the converted far
// edges. Parts before the picture's origin are cut off.
QRect TIEViewSelection::SelectionClientRect() {
    const int32_t ox = view_.BitmapToScreenX(0), oy = view_.BitmapToScreenY(0);
    int32_t l = std::max(ox, view_.BitmapToScreenX(polygon_.X1));
    int32_t t = std::max(oy, view_.BitmapToScreenY(polygon_.Y1));
    int32_t r = std::max(ox, view_.BitmapToScreenX(polygon_.X2) - 1);
    int32_t b = std::max(oy, view_.BitmapToScreenY(polygon_.Y2) - 1);
    // At other zooms than 100 the converted edge may miss the last drawn pixel by rounding, so a
    // selection that reaches the image's end takes the picture's own edge.
    if (polygon_.X2 >= view_.imageWidth_ && view_.zoom_ != 100)
        r = view_.offsetX_ + view_.dw_ - 1;
    if (polygon_.Y2 >= view_.imageHeight_ && view_.zoom_ != 100)
        b = view_.offsetY_ + view_.dh_ - 1;
    // Several image pixels can share one client pixel at a low zoom; the box then keeps one pixel
    // instead of turning inside out.
    return QRect(QPoint(l, t), QPoint(std::max(l, r), std::max(t, b)));
}

namespace {

// The dash counter after n pixels of the walk: 4 of colour A (0..3), 4 of colour B (4..7), and a
// colour-B pixel above 6 restarts the count.
int32_t AdvanceDash(int32_t counter, int64_t n) {
    if (n <= 0)
        return counter;
    // The phase runs from 0 to 9, but the pattern has 8 places. A counter of 8 or 9 stands for one
    // pixel of colour B and then starts over, just as the drawing loop treats it.
    if (counter > 7) {
        counter = 0;
        --n;
    }
    // From 5, ten pixels lead to 15 and so to 7, the same as three steps to the restart and seven
    // more.
    return int32_t((counter + n) % 8);
}

// The steps of a walk of `steps` pixels from a by d whose pixel can lie inside [lo, hi] on one
// axis, widened by one against rounding; empty when first > last.
void VisibleSteps(int32_t a, int32_t d, int32_t steps, int32_t lo, int32_t hi, int64_t& first,
                  int64_t& last) {
    // On an axis that does not change, either all steps are inside or none is. In the first case
    // the range passes through as it came.
    if (d == 0) {
        if (a < lo || a > hi) {
            first = 1;
            last = 0;
        }
        return;
    }
    double t0 = (lo - 0.5 - a) * steps / d, t1 = (hi + 0.5 - a) * steps / d;
    if (t0 > t1)
        std::swap(t0, t1);
    // Narrows the range it was given, so one call for each axis leaves the steps visible on both.
    // Starting at -1000 and going 2000 in 2000 steps with lo 0, t0 is 999.5 and first becomes 998.
    first = std::max<int64_t>(first, int64_t(std::floor(t0)) - 1);
    last = std::min<int64_t>(last, int64_t(std::ceil(t1)) + 1);
}

} // namespace

void TIEViewSelection::DrawDashedLine(QPainter& painter, QPoint a, QPoint b, int32_t& counter,
                                      const TIESelectionPolygon& record) {
    // Walked pixel by pixel: four pixels of colour A, four of colour B. Only the pixels near the
    // client area are drawn; the counter steps over the others, so that a side thousands of
    // pixels long at a high zoom costs no more than the visible part and the dashes are where
    // a full walk would put them.
    const int32_t dx = b.x() - a.x(), dy = b.y() - a.y();
    // The longer axis sets the number of steps, so that neighbouring pixels touch. The end point
    // is left to the next segment, which starts there.
    const int32_t steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0)
        return;
    const QRect clip = view_.viewport()->rect().adjusted(-2, -2, 2, 2);
    int64_t first = 0, last = steps - 1;
    VisibleSteps(a.x(), dx, steps, clip.left(), clip.right(), first, last);
    VisibleSteps(a.y(), dy, steps, clip.top(), clip.bottom(), first, last);
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, steps - 1);
    if (first > last) {
        // A line wholly out of sight still moves the counter on, so the dashes of the next segment
        // do not depend on how far the view is scrolled.
        counter = AdvanceDash(counter, steps);
        return;
    }
    counter = AdvanceDash(counter, first);
    // Collected by colour, so that the pen changes once for each instead of every four pixels.
    std::vector<QPoint> dots[2];
    dots[0].reserve(size_t(last - first) / 2 + 4);
    dots[1].reserve(size_t(last - first) / 2 + 4);
    for (int64_t i = first; i <= last; ++i) {
        const QPoint p(a.x() + Round(double(dx) * double(i) / steps),
                       a.y() + Round(double(dy) * double(i) / steps));
        const bool colourA = counter <= 3;
        dots[colourA ? 0 : 1].push_back(p);
        if (!colourA && counter > 6)
            counter = 0;
        else
            ++counter;
    }
    // Accounts for the pixels behind the visible part: with 100 steps and the last drawn at 79
    // there are 20.
    counter = AdvanceDash(counter, steps - 1 - last);
    painter.setPen(QPen(IEToQColor(record.ColorA), 0));
    painter.drawPoints(dots[0].data(), int(dots[0].size()));
    painter.setPen(QPen(IEToQColor(record.ColorB), 0));
    painter.drawPoints(dots[1].data(), int(dots[1].size()));
}

void TIEViewSelection::PaintSelection(QPainter& painter) {
    if (!polygon_.Shown || (polygon_.Count() == 0 && mask_.IsEmpty()) || view_.lockPaint_ > 0 ||
        view_.autoScrollFlag_)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const bool rectangle = IsSelectionRectangle();
    const bool gesture = GestureInProgress() || selectionHit_ >= 0;
    if (!gesture || movingRect_ || draggedGrip_ != 0 || mask_.IsEmpty() || rectInProgress_) {
        // Finished means no gesture and a filled mask. Such an outline uses the moving phase; an
        // unfinished one is drawn with its dashes standing still.
        const bool finished = !GestureInProgress() && !mask_.IsEmpty();
        if (finished && view_.hidingCountdown_ > 0) {
            // Hidden for a moment after a zoom or a scroll.
        } else if (rectangle) {
            const QRect r = SelectionClientRect();
            int32_t counter = finished ? polygon_.Phase : 0;
            const QRect area = view_.viewport()->rect().adjusted(-30, -30, 30, 30);
            const QPoint corners[5] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(),
                                       r.topLeft()};
            for (int i = 0; i < 4; ++i) {
                // DrawDashedLine moves the counter on, so it is set again for each side, and all
                // four begin with the same dash.
                if (!finished)
                    counter = 0;
                else
                    counter = polygon_.Phase;
                const QRect side = QRect(corners[i], corners[i + 1]).normalized();
                if (!area.intersects(side.adjusted(0, 0, 1, 1)))
                    continue;
                if (!finished) {
                    DrawDashedLine(painter, corners[i], corners[i + 1], counter, polygon_);
                    continue;
                }
                // A finished selection's side is cut to the area, its dashes starting there.
                const auto cut = [&](QPoint p) {
                    return QPoint(std::clamp(p.x(), area.left(), area.right()),
                                  std::clamp(p.y(), area.top(), area.bottom()));
                };
                DrawDashedLine(painter, cut(corners[i]), cut(corners[i + 1]), counter, polygon_);
            }
        } else if (!finished) {
            // Segment by segment; a break closes the current polygon.
            int32_t counter = 0;
            const auto client = [&](const QPoint& p) {
                return QPoint(view_.BitmapToScreenX(p.x()), view_.BitmapToScreenY(p.y()));
            };
            size_t start = 0;
            const size_t n = polygon_.Points.size();
            for (size_t i = 0; i < n; ++i) {
                const QPoint& p = polygon_.Points[i];
                // Joins the last point before the break to the first point of its polygon. The
                // next polygon starts behind the break, and an empty one draws nothing.
                if (TIESelectionPolygon::IsBreak(p)) {
                    if (i > start)
                        DrawDashedLine(painter, client(polygon_.Points[i - 1]),
                                       client(polygon_.Points[start]), counter, polygon_);
                    start = i + 1;
                    continue;
                }
                if (i > start)
                    DrawDashedLine(painter, client(polygon_.Points[i - 1]), client(p), counter,
                                   polygon_);
            }
            // The last polygon has no break after it and is closed here. While a polygon is being
            // drawn it stays open, and the rubber line follows instead.
            if (!polygonInProgress_ && n > start + 1)
                DrawDashedLine(painter, client(polygon_.Points[n - 1]),
                               client(polygon_.Points[start]), counter, polygon_);
            if (polygonInProgress_ && !lassoInProgress_ && n > start) {
                // The rubber line from the last point to the pointer.
                DrawDashedLine(painter, client(polygon_.Points[n - 1]), view_.rubberEnd_, counter,
                               polygon_);
            }
        } else {
            // Taken from the mask and not from the points, so that areas joined from several
            // polygons show their common edge, and areas without any points are outlined at all.
            mask_.DrawOutline(painter, QPoint(view_.offsetX_, view_.offsetY_),
                              view_.VisibleSourceRect(), QSize(view_.dw_, view_.dh_),
                              IEToQColor(polygon_.ColorA), IEToQColor(polygon_.ColorB),
                              polygon_.Phase);
        }
    }
    // Grips appear on a plain rectangle that is neither being drawn out nor moved; other shapes
    // cannot be resized.
    if (polygon_.Sizeable && rectangle && !rectInProgress_ && selectionHit_ < 0) {
        const int32_t h = view_.gripHalfSize_;
        painter.setPen(QPen(QColor(30, 30, 30), 0));
        painter.setBrush(Qt::white);
        std::vector<QPoint> at;
        for (int32_t i = 0; i < 4; ++i) {
            const QPoint& p = polygon_.Points[size_t(i)];
            // Right and bottom are one past the selection.
            at.emplace_back(view_.BitmapToScreenX(p.x()) - (i == 1 || i == 2 ? 1 : 0),
                            view_.BitmapToScreenY(p.y()) - (i == 2 || i == 3 ? 1 : 0));
        }
        if (view_.MiddleGrips) {
            const QPoint tl = at[0], br = at[2];
            at.emplace_back((tl.x() + br.x()) / 2, tl.y());
            at.emplace_back(tl.x(), (tl.y() + br.y()) / 2);
            at.emplace_back(br.x(), (tl.y() + br.y()) / 2);
            at.emplace_back((tl.x() + br.x()) / 2, br.y());
        }
        // With h at 4 the square covers the pixels from 3 before to 4 after the point. One is
        // taken off on the right and bottom because drawRect's pen line falls just outside the
        // rectangle there.
        for (const QPoint& p : at)
            painter.drawRect(
                QRect(QPoint(p.x() - h + 1, p.y() - h + 1), QPoint(p.x() + h, p.y() + h))
                    .adjusted(0, 0, -1, -1));
    }
    if (view_.Tag == 168 && rectangle && !mask_.IsEmpty()) {
        // Thirds grid.
        const QRect r = SelectionClientRect();
        // A third narrower than 2 pixels on either axis draws no grid, as its lines would run
        // together.
        const int32_t e = (r.right() - r.left()) / 3, g = (r.bottom() - r.top()) / 3;
        if (e > 1 && g > 1) {
            painter.setPen(QPen(QColor(192, 192, 192), 0));
            // The pen merged with the inverted picture: silver on white, white on black, so
            // that the lines show on any image.
            painter.setCompositionMode(QPainter::RasterOp_SourceOrNotDestination);
            for (int32_t i = 1; i <= 2; ++i) {
                painter.drawLine(r.left() + i * e, r.top() + 1, r.left() + i * e, r.bottom() - 1);
                painter.drawLine(r.left() + 1, r.top() + i * g, r.right() - 1, r.top() + i * g);
            }
        }
    }
    painter.restore();
}

// Handles what belongs under the dashes: the fill and the shading outside. A rectangle still being
// drawn out gets neither, as the mask does not match it yet.
void TIEViewSelection::PaintSelectionToBackBuffer(QImage& target) {
    if (rectInProgress_ || !polygon_.Shown || !selected_ || mask_.IsEmpty())
        return;
    // The painter lives in this block alone, so it has finished with the image before the rows are
    // written directly below.
    if (selectionOptions_ & iesoFilled) {
        // The selected pixels drawn inverted.
        QPainter painter(&target);
        mask_.DrawXor(painter, QRect(view_.offsetX_, view_.offsetY_, view_.dw_, view_.dh_),
                      view_.VisibleSourceRect());
    }
    if (!(selectionOptions_ & iesoMarkOuter) || view_.autoScrollFlag_)
        return;
    // A rectangle on a 24-bit image can be shaded by comparing coordinates, without asking the
    // mask. Other shapes and formats go through DrawOutside.
    if (IsSelectionRectangle() && target.format() == QImage::Format_BGR888) {
        const QRect r = SelectionClientRect();
        const int32_t p = mask_.OutsideShade();
        // Cut to the target as well, so that the row and pixel addresses stay within the image
        // when the picture is larger than the buffer.
        const QRect drawn =
            QRect(view_.offsetX_, view_.offsetY_, view_.dw_, view_.dh_) & target.rect();
        for (int32_t y = drawn.top(); y <= drawn.bottom(); ++y) {
            uint8_t* line = target.scanLine(y);
            for (int32_t x = drawn.left(); x <= drawn.right(); ++x) {
                if (r.contains(x, y))
                    continue;
                uint8_t* px = line + size_t(x) * 3;
                // From 0 up the shade is a percentage of the brightness: 50 turns 200 into 100. A
                // negative one puts a chequered pattern of grey 97 over the picture instead, on
                // the pixels whose row and column are both even or both odd.
                if (p >= 0) {
                    for (int k = 0; k < 3; ++k)
                        px[k] = uint8_t(Round(px[k] * p / 100.0));
                } else if ((x & 1) == (y & 1)) {
                    px[0] = px[1] = px[2] = 97;
                }
            }
        }
    } else {
        mask_.DrawOutside(target, QPoint(view_.offsetX_, view_.offsetY_), view_.VisibleSourceRect(),
                          QSize(view_.dw_, view_.dh_), 0);
    }
}

} // namespace orbipix
