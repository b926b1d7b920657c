// Every transition type at its first, middle and last step against a frame worked out here from
// the effect's geometry: which rectangles of which picture land where, which shapes let the next
// picture through. The pictures are gradients (different in both directions and in blue), so a
// stretched copy can be checked at every pixel: the filter of a linear ramp is the ramp itself.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/view/transitions/transitionframes.h"

namespace orbipix {
namespace {

// Checks rendered transition frames against frames computed independently from the same inputs.
// TExpected starts as the current picture and derives its extents from size and percentage,
// DrawExpected then paints one effect into it, and Compare reports the first pixel where Render's
// output differs. Painting takes one of three routes: stretched copies, reveals through a shape
// predicate, or per-channel blends. Effects with random shapes get looser checks of their own, and
// two more tests cover steps that build on each other and the extents themselves. This colour is
// handed to the renderer and is also what Fade mixes in.
constexpr QRgb kBackground = qRgb(90, 60, 30);

// The two pictures as functions of a (possibly fractional) position.
struct TRamp {
    // Red depends on x alone and green on y alone, so a wrong pixel shows which axis is off.
    // Values must stay within 0..255 for every position used: with kA, red reaches 42 at x = 99.
    double R0, RX, G0, GY;
    // Constant per picture, so it tells which picture a pixel came from wherever it was sampled.
    int32_t Blue;
    QRgb At(double x, double y) const {
        return qRgb(int(std::lround(R0 + RX * x)), int(std::lround(G0 + GY * y)), Blue);
    }
};
// kA falls and kB rises along both axes, and their blues are 40 and 210, so no position looks the
// same in both pictures.
constexpr TRamp kA{240, -2, 240, -2, 40};
constexpr TRamp kB{10, 2, 10, 2, 210};

// Fills the picture from the same function that Copy and Through sample, so expected pixels need
// no second image to read from.
QImage Picture(const TRamp& ramp, int32_t w, int32_t h) {
    QImage image(w, h, QImage::Format_BGR888);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            image.setPixel(x, y, ramp.At(x, y));
    return image;
}

// Under the default rounding mode a tie goes to the even neighbour: 12.5 gives 12 and 37.5 gives
// 38. This matters for odd sides at half way, where MulDiv would round up instead.
int32_t Near(double v) {
    return int32_t(std::nearbyint(v));
}
// Ties go up, so 28.5 gives 29. The callers here pass no negative values, for which floor(v + 0.5)
// would differ from rounding ties away from zero.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    return int32_t(std::floor(double(a) * b / c + 0.5));
}

// Right and bottom edges are excluded, so rectangles that share an edge do not overlap, and one
// with Left >= Right contains nothing.
bool InRect(const TIERect& r, int32_t x, int32_t y) {
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

// Pixel centres against a rectangle with elliptic corners, in doubled coordinates.
bool InRoundRect(const TIERect& r, int32_t ew, int32_t eh, int32_t x, int32_t y) {
    // Must come before the clamps: passing it proves that width and height are positive, which
    // std::clamp needs for its upper bound.
    if (!InRect(r, x, y))
        return false;
    // Corner axes longer than the rectangle shrink to its side, which turns that side into a full
    // half ellipse.
    ew = std::clamp(ew, 0, r.Right - r.Left);
    eh = std::clamp(eh, 0, r.Bottom - r.Top);
    // Without a corner ellipse the shape is the plain rectangle, and the pixel is already known to
    // be inside it.
    if (ew == 0 || eh == 0)
        return true;
    // Doubling makes the centre x + 0.5 the odd integer 2x + 1, so the whole test runs in exact
    // integers.
    const int64_t px = 2 * x + 1, py = 2 * y + 1;
    // Lines through the corner ellipse centres. ew is a full axis, so half of it, doubled, is ew
    // again.
    const int64_t l = 2 * r.Left + ew, rr = 2 * r.Right - ew, t = 2 * r.Top + eh,
                  b = 2 * r.Bottom - eh;
    // Between the two centre lines the nearest point is the pixel itself, which makes dx zero and
    // leaves only the other axis to decide. Beyond them the distance is measured from the corner's
    // centre.
    const int64_t cx = px < l ? l : (px > rr ? rr : px);
    const int64_t cy = py < t ? t : (py > b ? b : py);
    const int64_t dx = px - cx, dy = py - cy;
    // This is (dx/ew)² + (dy/eh)² <= 1 without the divisions. For a 10 x 10 square with ew = eh =
    // 4, pixel (0,0) has dx = dy = -3 and 288 > 256, so it is outside; pixel (1,0) gives 16 + 144
    // = 160 and is inside.
    return dx * dx * eh * eh + dy * dy * ew * ew <= int64_t(ew) * ew * eh * eh;
}

// Non-zero winding at the pixel centre; edges through a centre count on their right.
bool InPolygon(const std::vector<TIEPoint>& pts, int32_t x, int32_t y) {
    const int64_t px = 2 * x + 1, py = 2 * y + 1;
    int32_t winding = 0;
    // The modulo closes the outline from the last point back to the first, so callers do not
    // repeat the first point.
    for (size_t i = 0; i < pts.size(); ++i) {
        const TIEPoint a = pts[i], b = pts[(i + 1) % pts.size()];
        const int64_t ay = 2 * a.Y, by = 2 * b.Y;
        // Horizontal edges cannot cross the scan line, and skipping them also keeps den from being
        // zero. py is odd while ay and by are even, so a vertex never lies on the scan line.
        if (ay == by || py < std::min(ay, by) || py >= std::max(ay, by))
            continue;
        // Crossing at doubled x = 2ax + (py - ay)(bx - ax)/(by - ay) x 2 ... compared exactly.
        int64_t den = int64_t(b.Y) - a.Y;
        int64_t num = 2 * int64_t(a.X) * den + (py - ay) * (int64_t(b.X) - a.X);
        // The comparison below multiplies by den, so den must be positive for the inequality to
        // keep its direction.
        if (den < 0) {
            den = -den;
            num = -num;
        }
        // For the triangle (0,0), (8,0), (0,8) and pixel (3,4), the slanted edge gives num = 56
        // and px * den = 7 * 8 = 56, so it counts as +1. The left edge counts -1, the sum is 0,
        // and a centre exactly on the right-hand edge is outside.
        if (num <= px * den)
            winding += by > ay ? 1 : -1;
    }
    return winding != 0;
}

using TShape = std::function<bool(int32_t, int32_t)>;

// A union of rectangles that can be passed wherever a TShape is expected. Overlaps are harmless,
// parts beyond the frame are never asked about, and an empty list reveals nothing.
struct TRects {
    std::vector<TIERect> List;
    void Add(TIERect r) { List.push_back(r); }
    bool operator()(int32_t x, int32_t y) const {
        for (const TIERect& r : List)
            if (InRect(r, x, y))
                return true;
        return false;
    }
};

// The frame a single step from the start should show.
class TExpected {
public:
    // X and Y are the extents reached at this percentage, S is a step size taken from the longer
    // side, and P is the percentage on a scale of 0 to 1024.
    int32_t W, H, X, Y, S, Pct, P;
    // Begins as the current picture, so whatever an effect leaves untouched already holds the
    // right pixels.
    QImage Frame;

    // P truncates, but the percentages tested are exact: 50 gives 512 and 100 gives 1024.
    TExpected(int32_t w, int32_t h, int32_t percentage)
        : W(w), H(h), Pct(percentage), P(percentage * 1024 / 100), Frame(Picture(kA, w, h)) {
        const bool wide = W >= H;
        const int32_t L = wide ? W : H, M = wide ? H : W;
        // The shorter side's extent comes from the rounded longer one, not from the percentage.
        // For 1080 x 1920 at 33% the longer is 634 and the shorter 634 * 1080 / 1920 = 356.6, so
        // 357; taking 33% of 1080 directly would give 356.
        const int32_t lext = MulDiv(L, Pct, 100), mext = MulDiv(lext, M, L);
        X = wide ? lext : mext;
        Y = wide ? mext : lext;
        // Never below 1, because S is used as a divisor. It is 1 for every size in kSizes.
        S = std::max(MulDiv(L, 1, 90), 1);
    }

    // Rectangle d from rectangle s of a picture, stretched with pixel centres matched; a
    // destination with left > right (top > bottom) is mirrored and covers min + 1 .. max.
    void Copy(const TRamp& from, TIERect d, TIERect s) {
        const int32_t sw = s.Right - s.Left, sh = s.Bottom - s.Top;
        // An empty source draws nothing. Effects rely on this at their ends, where an extent
        // shrinks to zero.
        if (sw <= 0 || sh <= 0)
            return;
        const bool mx = d.Left > d.Right, my = d.Top > d.Bottom;
        // The + 1 on both ends keeps the range half open after the swap: Left = 61, Right = 49
        // covers columns 50 to 61, so nw is 12.
        const int32_t x0 = mx ? d.Right + 1 : d.Left, x1 = mx ? d.Left + 1 : d.Right;
        const int32_t y0 = my ? d.Bottom + 1 : d.Top, y1 = my ? d.Top + 1 : d.Bottom;
        // An empty destination gives zero here, but then the loops below do not run and nothing is
        // divided by it.
        const int32_t nw = x1 - x0, nh = y1 - y0;
        // Samples stay within the source rectangle and the picture, as a filter cannot read beyond
        // its edge. Stretching 2 columns over 4 would put the first sample at -0.25; it is held at
        // 0.
        const double loX = std::max(s.Left, 0), hiX = std::min(s.Right, W) - 1;
        const double loY = std::max(s.Top, 0), hiY = std::min(s.Bottom, H) - 1;
        // Only the loop range is clipped to the frame. The offset ky still counts from the
        // unclipped edge, so a destination larger than the frame keeps its scale and shows just
        // its visible part.
        for (int32_t y = std::max(y0, 0); y < std::min(y1, H); ++y) {
            const int32_t ky = my ? y1 - 1 - y : y - y0;
            const double sy = std::clamp(s.Top + (ky + 0.5) * sh / nh - 0.5, loY, hiY);
            for (int32_t x = std::max(x0, 0); x < std::min(x1, W); ++x) {
                const int32_t kx = mx ? x1 - 1 - x : x - x0;
                // Matching pixel centres makes equal sizes an exact copy, since the halves cancel.
                // Halving 10 columns to 5 samples at 0.5, 2.5 and so on, the mean of each pair on
                // a linear ramp.
                const double sx = std::clamp(s.Left + (kx + 0.5) * sw / nw - 0.5, loX, hiX);
                Frame.setPixel(x, y, from.At(sx, sy));
            }
        }
    }
    // Squeezes or moves the complete next picture into d; a d of frame size that lies partly
    // outside is a plain slide.
    void Whole(TIERect d) { Copy(kB, d, {0, 0, W, H}); }
    // Source and destination are the same rectangle, so this uncovers the next picture without
    // moving it.
    void InPlace(TIERect r) { Copy(kB, r, r); }
    // Asks the shape about each pixel of the frame, so shapes may extend past the frame without
    // being clipped first.
    void Through(const TShape& inside) {
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (inside(x, y))
                    Frame.setPixel(x, y, kB.At(x, y));
    }
    // Computes from the two ramps rather than from Frame, so it replaces the whole frame whatever
    // was drawn before.
    void Blend(const std::function<int32_t(int32_t a, int32_t b, int32_t channel)>& f) {
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const QRgb a = kA.At(x, y), b = kB.At(x, y);
                Frame.setPixel(x, y,
                               qRgb(f(qRed(a), qRed(b), 0), f(qGreen(a), qGreen(b), 1),
                                    f(qBlue(a), qBlue(b), 2)));
            }
    }
    // A column outside the frame draws nothing. That is how the line vanishes at one end of a
    // wipe: moving right at 100% it would stand at x = W.
    void RedColumn(int32_t x) {
        for (int32_t y = 0; x >= 0 && x < W && y < H; ++y)
            Frame.setPixel(x, y, qRgb(255, 0, 0));
    }
    // The row counterpart of RedColumn, with the same silence outside the frame.
    void RedRow(int32_t y) {
        for (int32_t x = 0; y >= 0 && y < H && x < W; ++x)
            Frame.setPixel(x, y, qRgb(255, 0, 0));
    }
};

int32_t Channel(QRgb c, int32_t i) {
    return i == 0 ? qRed(c) : i == 1 ? qGreen(c) : qBlue(c);
}

// toColor moves from the picture to the background as p grows, otherwise the other way. The
// weights add up to 1024: picture 240 and background 90 at p = 512 give 165.
int32_t Fade(int32_t picture, int32_t channel, int32_t p, bool toColor) {
    const int32_t bg = Channel(kBackground, channel), wc = toColor ? p : 1024 - p;
    return (bg * wc + picture * (1024 - wc)) >> 10;
}

// Bars 5 pixels thick; the rectangles of one direction (rows: along the width).
void Bars(TRects& out, const TExpected& e, int32_t ext, int32_t d, int32_t kind, bool rows) {
    if (kind == 0)
        return;
    // A is the length along which bars grow, and across is the direction in which they are
    // stacked.
    const int32_t A = rows ? e.W : e.H, across = rows ? e.H : e.W;
    auto add = [&](int32_t a0, int32_t b0, int32_t a1, int32_t b1) {
        // Growth coordinates come first, stacking second; for columns the pairs are swapped, so
        // the cases below are written once for both directions.
        out.Add(rows ? TIERect{a0, b0, a1, b1} : TIERect{b0, a0, b1, a1});
    };
    // Second half of a two-pass effect, whose callers pass twice the extent. The even bars are
    // complete and the rest of ext grows the bars between them. With A = 100 and ext = 120, kind 1
    // fills 80..100 of those and kind 2 fills 0..20.
    if (A < ext) {
        for (int32_t i = 5; i < across + 5; i += 10) {
            add(0, i - 5, A, i);
            // Kinds 1 and 4 finish from the far end, 2 and 5 from the near end. Comparing with the
            // first pass below, 1 and 2 keep their side while 4 and 5 change it.
            if (kind == 1 || kind == 4)
                add(2 * A - ext, i, A, i + 5);
            if (kind == 2 || kind == 5)
                add(0, i, ext - A, i + 5);
        }
        return;
    }
    // Once the remaining gap is smaller than d, the bars jump to full length: A = 1920, ext = 1900
    // and d = 21 give 1920.
    const int32_t a = A < d + ext ? A : ext;
    for (int32_t i = 0; i < across + 5; i += 10) {
        if (kind == 1 || kind == 5)
            add(A - a, i, A, i + 5);
        if (kind == 2 || kind == 4)
            add(0, i, a, i + 5);
        // Both sets grow at once from opposite ends. This kind has no second pass, so its callers
        // pass the single extent, which never exceeds A.
        if (kind == 3) {
            add(0, i + 5, a, i + 10);
            add(A - a, i, A, i + 5);
        }
    }
}

TRects BarRegion(const TExpected& e, int32_t E, int32_t F, int32_t D, int32_t h, int32_t v) {
    // One union holds both directions. A kind of 0 leaves its direction out, whatever extent is
    // passed.
    TRects r;
    Bars(r, e, E, D, h, true);
    Bars(r, e, F, D, v, false);
    return r;
}

// The shred region without jitter (the last step, or any step with equal random draws).
TRects ShredRegion(const TExpected& e, int32_t E, int32_t F, int32_t h, int32_t v) {
    TRects r;
    auto part = [&](int32_t ext, int32_t kind, bool rows) {
        if (kind == 0)
            return;
        const int32_t A = rows ? e.W : e.H, across = rows ? e.H : e.W;
        auto add = [&](int32_t a0, int32_t b0, int32_t a1, int32_t b1) {
            r.Add(rows ? TIERect{a0, b0, a1, b1} : TIERect{b0, a0, b1, a1});
        };
        for (int32_t o = 0; o < across; o += 5) {
            // Every strip is lengthened by the remainder, so strips overlap when across is not a
            // multiple of 5. At 62 a strip is 7 thick; the overlap cannot alter the union, as all
            // strips here have equal extents.
            const int32_t end = o + 5 + across % 5;
            if (kind == 1)
                add(A - ext, o, A, end);
            if (kind == 2)
                add(0, o, ext, end);
            // Kind 3 opens from the middle towards both ends, kind 4 from both ends towards the
            // middle; each half gets half of ext.
            if (kind == 3) {
                add((A - ext) / 2, o, A / 2, end);
                add(A / 2, o, (ext + A) / 2, end);
            }
            if (kind == 4) {
                add(A - ext / 2, o, A, end);
                add(0, o, ext / 2, end);
            }
        }
    };
    part(E, h, true);
    part(F, v, false);
    return r;
}

TRects Blinds(const TExpected& e, int32_t pitch, bool rows, bool fromEnd) {
    TRects r;
    // A pitch of 0 would keep the loop below from ever ending, since k * pitch would stay at 0.
    pitch = std::max(pitch, 1);
    // The opening of each blind is a share of its pitch, truncated. A pitch of 50 at 50% opens 25
    // pixels per blind.
    const int32_t side = rows ? e.H : e.W, len = pitch * e.Pct / 100;
    auto add = [&](int32_t a0, int32_t a1) {
        r.Add(rows ? TIERect{0, a0, e.W, a1} : TIERect{a0, 0, a1, e.H});
    };
    // From the end, side 100 and pitch 50 at 50% open 75..100 and 25..50. The further round at
    // side - k * pitch = 0 lies outside the frame and adds nothing visible.
    for (int32_t k = 0; fromEnd ? side - k * pitch >= 0 : k * pitch < side; ++k)
        fromEnd ? add(side - len - k * pitch, side - k * pitch) : add(k * pitch, k * pitch + len);
    return r;
}

void Bands(TRects& r, const TExpected& e, bool rows) {
    // q is the distance between band centres and v half a band's width, so bands grow both ways
    // from their centres. With side 62 and S = 1, half way gives q = 62 and v = 15: rows 16 to 45.
    const int32_t side = rows ? e.H : e.W, q = std::max(side / e.S, 1), v = q * e.Pct / 200;
    for (int32_t c = q / 2; c - v < side; c += q)
        r.Add(rows ? TIERect{0, c - v, e.W, c + v} : TIERect{c - v, 0, c + v, e.H});
}

TShape Triangles(std::vector<std::vector<TIEPoint>> list) {
    // The list is captured by value, because the returned shape outlives the argument it was built
    // from.
    return [list](int32_t x, int32_t y) {
        for (const auto& t : list)
            if (InPolygon(t, x, y))
                return true;
        return false;
    };
}

TIEPoint Turn(TIEPoint p, int32_t cx, int32_t cy, double t) {
    // Y points down, so a positive t turns clockwise on screen. The rotated offset is rounded
    // before the centre is added, which keeps opposite corners symmetric about it.
    const double dx = p.X - cx, dy = p.Y - cy;
    return {cx + Near(std::cos(t) * dx - std::sin(t) * dy),
            cy + Near(std::sin(t) * dx + std::cos(t) * dy)};
}

// Width of the rolled strip: it grows with half of the part done, stays at a tenth of the side,
// then shrinks again. For side 100, 10 done gives 5, 50 gives 10, 90 gives 5 and 100 gives 0, so
// no roll is left at the end.
int32_t Roll(int32_t done, int32_t side) {
    if (done < side / 5)
        return done / 2;
    if (side - done < side / 5)
        return (side - done) / 2;
    return side / 10;
}

// The effects whose steps draw random shapes; checked by their own test below.
bool IsRandom(int32_t type) {
    // The range tests rely on the enumerators of each family being consecutive.
    return type == iettRandomPoints || type == iettRandomBoxes ||
           (type >= iettShreddedFromLeft && type <= iettShreddedOutFromVerticalCenter) ||
           (type >= iettSpeckledWipeFromLeft && type <= iettSpeckledWipeFromBottom);
}

// Draws, into e.Frame (which holds the current picture), one step of `type` from the start.
void DrawExpected(TExpected& e, int32_t type) {
    const int32_t W = e.W, H = e.H, X = e.X, Y = e.Y, S = e.S, p = e.P;
    const int32_t cx = W / 2, cy = H / 2;
    // Has to come before the switch, because several shapes are not empty at zero extent; the
    // curved edges and blinds would otherwise be evaluated with degenerate sizes.
    if (type >= kIEFirstNamedTransition && e.Pct == 0)
        return; // the engine starts named effects from the current picture
    switch (type) {
    case 1:
        e.Blend([p](int32_t a, int32_t b, int32_t) { return (a * (1024 - p) + b * p) >> 10; });
        break;
    case 2:
        e.Blend([p](int32_t a, int32_t, int32_t c) { return Fade(a, c, p, true); });
        break;
    case 3:
        e.Blend([p](int32_t, int32_t b, int32_t c) { return Fade(b, c, p, false); });
        break;
    case 4:
        e.Blend([p](int32_t a, int32_t b, int32_t c) {
            // The two halves each run the full 0..1024 range. p = 512 takes the second branch with
            // weight 0, which is pure background.
            return p < 512 ? Fade(a, c, 2 * p, true) : Fade(b, c, 2 * p - 1024, false);
        });
        break;
    case 5:
    case 6:
        e.InPlace({0, 0, (p * W) >> 10, H});
        if (type == 6)
            e.RedColumn((p * W) >> 10);
        break;
    case 7:
    case 8: {
        // Position and width are rounded separately. For W = 57 at half way both 28.5s become 28,
        // so columns 28 to 55 are revealed and column 56 keeps the current picture.
        const int32_t x = Near(W * (1024 - p) / 1024.0);
        e.InPlace({x, 0, x + Near(p * W / 1024.0), H});
        if (type == 8)
            e.RedColumn(x);
        break;
    }
    case 9:
    case 10:
        e.InPlace({0, 0, W, Near(p * H / 1024.0)});
        if (type == 10)
            e.RedRow(Near(p * H / 1024.0));
        break;
    case 11:
    case 12: {
        const int32_t y = Near(H * (1024 - p) / 1024.0);
        e.InPlace({0, y, W, y + Near(p * H / 1024.0)});
        if (type == 12)
            e.RedRow(y);
        break;
    }
    case 13:
    case 14:
    case 15:
    case 16: {
        // The distance is truncated while positive and negated afterwards. For W = 57 at half way
        // this gives 28 and -28; shifting a negative product would give -29.
        const int32_t dx = ((1024 - p) * W) >> 10, dy = ((1024 - p) * H) >> 10;
        const int32_t x = (type == 14 || type == 16) ? dx : -dx;
        const int32_t y = (type == 15 || type == 16) ? dy : -dy;
        e.Whole({x, y, x + W, y + H});
        break;
    }
    case 17: {
        // c is the width the next picture has gained. In this case both pictures move right
        // together; in the following one the next picture lies still and the current one slides
        // off it.
        const int32_t c = (p * W) >> 10;
        e.Copy(kB, {0, 0, c, H}, {W - c, 0, W, H});
        e.Copy(kA, {c, 0, W, H}, {0, 0, W - c, H});
        break;
    }
    case 18: {
        const int32_t c = (p * W) >> 10;
        e.Copy(kB, {0, 0, c, H}, {0, 0, c, H});
        e.Copy(kA, {c, 0, W, H}, {0, 0, W - c, H});
        break;
    }
    case 19: {
        // Here c is the width still held by the current picture, so it shrinks as p grows. The
        // following case leaves the current picture in place and slides the next one over it.
        const int32_t c = ((1024 - p) * W) >> 10;
        e.Copy(kA, {0, 0, c, H}, {W - c, 0, W, H});
        e.Copy(kB, {c, 0, W, H}, {0, 0, W - c, H});
        break;
    }
    case 20: {
        const int32_t c = ((1024 - p) * W) >> 10;
        e.Copy(kA, {0, 0, c, H}, {0, 0, c, H});
        e.Copy(kB, {c, 0, W, H}, {0, 0, W - c, H});
        break;
    }
    case 21: {
        const int32_t n = (p * H) >> 10;
        e.Copy(kB, {0, 0, W, n}, {0, H - n, W, H});
        e.Copy(kA, {0, n, W, H}, {0, 0, W, H - n});
        break;
    }
    case 22: {
        const int32_t n = (p * H) >> 10;
        e.Copy(kB, {0, 0, W, n}, {0, 0, W, n});
        e.Copy(kA, {0, n, W, H}, {0, 0, W, H - n});
        break;
    }
    case 23: {
        const int32_t n = ((1024 - p) * H) >> 10;
        e.Copy(kA, {0, 0, W, n}, {0, H - n, W, H});
        e.Copy(kB, {0, n, W, H}, {0, 0, W, H - n});
        break;
    }
    case 24: {
        const int32_t n = ((1024 - p) * H) >> 10;
        e.Copy(kA, {0, 0, W, n}, {0, H - n, W, H});
        e.Copy(kB, {0, n, W, H}, {0, n, W, H});
        break;
    }
    case 27: {
        // The corner is derived from the halved side and the size from the full side, each
        // truncated on its own. W = 57 at half way starts at 28 - 14 = 14 and is 28 wide.
        const int32_t x = W / 2 - ((p * (W / 2)) >> 10), y = H / 2 - ((p * (H / 2)) >> 10);
        e.InPlace({x, y, x + ((p * W) >> 10), y + ((p * H) >> 10)});
        break;
    }
    case 28: {
        // The next picture goes down first, then the current one returns inside the shrinking
        // rectangle. At the last step that rectangle is empty and Copy draws nothing.
        e.Whole({0, 0, W, H});
        const int32_t d = 1024 - p, x = W / 2 - ((d * (W / 2)) >> 10),
                      y = H / 2 - ((d * (H / 2)) >> 10);
        const TIERect r{x, y, x + ((d * W) >> 10), y + ((d * H) >> 10)};
        e.Copy(kA, r, r);
        break;
    }
    case 29:
    case 30: {
        // Share of the scaled picture: the next one growing, or the current one shrinking over a
        // full copy of the next.
        const int32_t share = type == 29 ? p : 1024 - p;
        const int32_t w = (share * W) >> 10, h = (share * H) >> 10;
        if (type == 30)
            e.Whole({0, 0, W, H});
        e.Copy(type == 29 ? kB : kA, {(W - w) / 2, (H - h) / 2, (W - w) / 2 + w, (H - h) / 2 + h},
               {0, 0, W, H});
        break;
    }
    case 31:
        e.Whole({0, 0, X, H});
        break;
    case 32:
        e.Whole({W - X, 0, W, H});
        break;
    case 33:
        e.Whole({0, 0, W, Y});
        break;
    case 34:
        e.Whole({0, H - Y, W, H});
        break;
    case 35:
        e.Whole({0, 0, X, Y});
        break;
    case 36:
        e.Whole({W - X, 0, W, Y});
        break;
    case 37:
        e.Whole({0, H - Y, X, H});
        break;
    case 38:
        e.Whole({W - X, H - Y, W, H});
        break;
    case 39:
        // The destination starts left of the frame, so the picture shrinks into place. At X = 50
        // of 100 the last 50 columns are spread over 150, of which the right 100 are visible.
        e.Copy(kB, {X - W, 0, W, H}, {W - X, 0, W, H});
        break;
    case 40:
        e.Copy(kB, {0, 0, 2 * W - X, H}, {0, 0, X, H});
        break;
    case 41:
        e.Copy(kB, {0, Y - H, W, H}, {0, H - Y, W, H});
        break;
    case 42:
        e.Copy(kB, {0, 0, W, 2 * H - Y}, {0, 0, W, Y});
        break;
    case 43:
        e.Copy(kB, {X - W, 0, 2 * W - X, H}, {(W - X) / 2, 0, (W + X) / 2, H});
        break;
    case 44:
        e.Copy(kB, {0, Y - H, W, 2 * H - Y}, {0, (H - Y) / 2, W, (H + Y) / 2});
        break;
    case 45:
        // Both halves include an extra pixel, so they overlap near the middle once the effect is
        // complete, and the second copy wins there.
        e.Copy(kB, {0, 0, X / 2 + 1, H}, {0, 0, W / 2 + 1, H});
        e.Copy(kB, {W - X / 2 - 1, 0, W, H}, {W / 2, 0, W, H});
        break;
    case 46:
        e.Copy(kB, {0, 0, W, Y / 2 + 1}, {0, 0, W, H / 2 + 1});
        e.Copy(kB, {0, H - Y / 2 - 1, W, H}, {0, H / 2, W, H});
        break;
    case 47:
        e.Whole({0, (H - Y) / 2, W, (H + Y) / 2});
        break;
    case 48:
        e.Whole({(W - X) / 2, 0, (W + X) / 2, H});
        break;
    case 49:
        e.InPlace({0, 0, X, Y});
        break;
    case 50:
        e.InPlace({W - X, 0, W, Y});
        break;
    case 51:
        e.InPlace({0, H - Y, X, H});
        break;
    case 52:
        e.InPlace({W - X, H - Y, W, H});
        break;
    case 53:
        e.InPlace({0, (H - Y) / 2, W, (H + Y) / 2});
        break;
    case 54:
        e.InPlace({0, 0, X / 2 + 1, H});
        e.InPlace({W - X / 2 - 1, 0, W, H});
        break;
    case 55:
        e.InPlace({(W - X) / 2, 0, (W + X) / 2, H});
        break;
    case 56:
        e.InPlace({W - X, 0, W, H});
        // Fills the uncovered part by stretching the strip next to the edge, W / S wide and cut
        // off at the frame. With S = 1 the strip spans the whole remainder and the copy keeps its
        // size.
        e.Copy(kB, {0, 0, W - X, H}, {std::max(W - X - W / S, 0), 0, W - X, H});
        break;
    case 57:
        e.InPlace({0, 0, X, H});
        e.Copy(kB, {X, 0, W, H}, {X, 0, std::min(W / S + X, W), H});
        break;
    case 58:
        e.InPlace({0, H - Y, W, H});
        e.Copy(kB, {0, 0, W, H - Y}, {0, std::max(H - Y - H / S, 0), W, H - Y});
        break;
    case 59:
        e.InPlace({0, 0, W, Y});
        e.Copy(kB, {0, Y, W, H}, {0, Y, W, std::min(H / S + Y, H)});
        break;
    case 60: {
        const int32_t r = Roll(X, W);
        // Left beyond Right makes Copy mirror, which shows the roll as a reflected strip. For W =
        // 100 and X = 50, r is 10 and source columns 60 to 69 appear reversed in columns 50 to 61.
        e.Copy(kB, {X + r + 1, 0, X - 1, H}, {X + r, 0, std::min(X + 2 * r, W), H});
        e.InPlace({0, 0, X, H});
        break;
    }
    case 61: {
        const int32_t r = Roll(X, W), en = W - X;
        e.Copy(kB, {en + 1, 0, en - r - 1, H}, {std::max(en - 2 * r, 0), 0, en - r, H});
        // Must follow the mirrored copy, which also covers columns en and en + 1; this puts the
        // flat picture back there.
        e.InPlace({W - X, 0, W, H});
        break;
    }
    case 62: {
        const int32_t r = Roll(Y, H);
        e.Copy(kB, {0, Y + r + 1, W, Y - 1}, {0, Y + r, W, std::min(Y + 2 * r, H)});
        e.InPlace({0, 0, W, Y});
        break;
    }
    case 63: {
        const int32_t r = Roll(Y, H), en = H - Y;
        e.Copy(kB, {0, en + 1, W, en - r - 1}, {0, std::max(en - 2 * r, 0), W, en - r});
        e.InPlace({0, H - Y, W, H});
        break;
    }
    case 64:
        e.Whole({X - W, 0, X, H});
        break;
    case 65:
        e.Whole({W - X, 0, 2 * W - X, H});
        break;
    case 66:
        e.Whole({0, Y - H, W, Y});
        break;
    case 67:
        e.Whole({0, H - Y, W, 2 * H - Y});
        break;
    case 68:
        e.InPlace({0, 0, W, Y / 2 + 1});
        e.InPlace({0, H - Y / 2 - 1, W, H});
        break;
    case 69:
        e.Copy(kB, {0, 0, 2 * W - X, 2 * H - Y}, {0, 0, X, Y});
        break;
    case 70:
        e.Copy(kB, {X - W, 0, W, 2 * H - Y}, {W - X, 0, W, Y});
        break;
    case 71:
        e.Copy(kB, {0, Y - H, 2 * W - X, H}, {0, H - Y, X, H});
        break;
    case 72:
        e.Copy(kB, {X - W, Y - H, W, H}, {W - X, H - Y, W, H});
        break;
    case 73:
        e.Copy(kB, {X - W, Y - H, 2 * W - X, 2 * H - Y},
               {(W - X) / 2, (H - Y) / 2, (W + X) / 2, (H + Y) / 2});
        break;
    case 74:
        e.InPlace({0, 0, X / 2 + 1, Y / 2 + 1});
        e.InPlace({0, H - Y / 2 - 1, X / 2 + 1, H});
        e.InPlace({W - X / 2 - 1, H - Y / 2 - 1, W, H});
        e.InPlace({W - X / 2 - 1, 0, W, Y / 2 + 1});
        break;
    case 75:
        e.Copy(kB, {0, 0, X / 2 + 1, Y / 2 + 1}, {0, 0, W / 2 + 1, H / 2 + 1});
        e.Copy(kB, {0, H - Y / 2, X / 2 + 1, H}, {0, H / 2 + 1, W / 2 + 1, H});
        e.Copy(kB, {W - X / 2, H - Y / 2, W, H}, {W / 2 + 1, H / 2 + 1, W, H});
        e.Copy(kB, {W - X / 2, 0, W, Y / 2 + 1}, {W / 2 + 1, 0, W, H / 2 + 1});
        break;
    case 76:
        e.Copy(kB, {(X - W) / 2, 0, X / 2 + 1, H / 2 + 1}, {0, 0, W / 2 + 1, H / 2 + 1});
        e.Copy(kB, {W / 2 - 1, (Y - H) / 2, W, Y / 2 + 1}, {W / 2 - 1, 0, W, H / 2 + 1});
        e.Copy(kB, {W - X / 2, H / 2 - 1, (W - X) / 2 + W, H}, {W / 2 + 1, H / 2 - 1, W, H});
        e.Copy(kB, {0, H - Y / 2, W / 2 + 1, (H - Y) / 2 + H}, {0, H / 2 + 1, W / 2 + 1, H});
        break;
    case 77:
        e.Through([&](int32_t x, int32_t y) {
            // The oversized rectangle leaves only its right end, a curved edge, in view.
            // InRoundRect cuts the vertical axis to the rectangle's height, H + 10. At X = W the
            // straight part reaches the frame's right side, so no corner stays closed.
            return InRoundRect({-2 * W, -5, 2 * X, H + 5}, 2 * W, 2 * W, x, y);
        });
        break;
    case 78:
        e.Through([&](int32_t x, int32_t y) {
            return InRoundRect({W - 2 * X, -5, 3 * W, H + 5}, 2 * W, 2 * W, x, y);
        });
        break;
    case 79:
        e.Through([&](int32_t x, int32_t y) {
            return InRoundRect({-5, -2 * H, W + 5, 2 * Y}, 2 * H, 2 * H, x, y);
        });
        break;
    case 80:
        e.Through([&](int32_t x, int32_t y) {
            return InRoundRect({-5, H - 2 * Y, W + 5, 3 * H}, 2 * H, 2 * H, x, y);
        });
        break;
    case 81:
        // Twice the extent drives the two passes of Bars: even bars fill by 50%, the ones between
        // by 100%.
        e.Through(BarRegion(e, 2 * X, 0, S, 2, 0));
        break;
    case 82:
        e.Through(BarRegion(e, 2 * X, 0, S, 1, 0));
        break;
    case 83:
        e.Through(BarRegion(e, 0, 2 * Y, S, 0, 2));
        break;
    case 84:
        e.Through(BarRegion(e, 0, 2 * Y, S, 0, 1));
        break;
    case 85:
        e.Through(BarRegion(e, 2 * X, 0, S, 4, 0));
        break;
    case 86:
        e.Through(BarRegion(e, 2 * X, 0, S, 5, 0));
        break;
    case 87:
        e.Through(BarRegion(e, 0, 2 * Y, S, 0, 4));
        break;
    case 88:
        e.Through(BarRegion(e, 0, 2 * Y, S, 0, 5));
        break;
    case 89:
        e.Through(BarRegion(e, X, 0, 0, 3, 0));
        // Kind 3 grows both sets of bars together, hence the single extent.
        break;
    case 90:
        e.Through(BarRegion(e, 0, Y, 0, 0, 3));
        break;
    case 109: {
        // Cells are centred on grid points that include the frame's borders, which is why both
        // loops run from g down to 0. With S = 1, g is 1 and the four cells sit on the frame's
        // corners; at 50% of 100 x 62 they already meet.
        const int32_t x2 = X / S, y2 = Y / S, g = S > 1 ? S / 2 : S, w2 = W / g, h2 = H / g;
        TRects r;
        for (int32_t n = g; n >= 0; --n)
            for (int32_t m = g; m >= 0; --m)
                r.Add({m * w2 - x2, n * h2 - y2, m * w2 + x2, n * h2 + y2});
        e.Through(r);
        break;
    }
    case 110: {
        // The half sizes are divided by g here, not by S as in the rectangular grid.
        const int32_t g = S > 1 ? S / 2 : S, x2 = X / g, y2 = Y / g, w2 = W / g, h2 = H / g;
        std::vector<std::vector<TIEPoint>> list;
        for (int32_t n = g; n >= 0; --n)
            for (int32_t m = g; m >= 0; --m)
                list.push_back({{m * w2 - x2, n * h2 - y2},
                                {m * w2 + x2, n * h2 - y2},
                                {m * w2 - x2, n * h2 + y2}});
        e.Through(Triangles(list));
        break;
    }
    case 111:
        e.Through([&](int32_t x, int32_t y) {
            return InRoundRect({-2 * W, -2 * H, 2 * X, 2 * Y}, 2 * W, 2 * H, x, y);
        });
        break;
    case 112:
        e.Through([&](int32_t x, int32_t y) {
            return InRoundRect({W - 2 * X, -2 * H, 3 * W, 2 * Y}, 2 * W, 2 * H, x, y);
        });
        break;
    case 113:
        e.Through([&](int32_t x, int32_t y) {
            return InRoundRect({-2 * W, H - 2 * Y, 2 * X, 3 * H}, 2 * W, 2 * H, x, y);
        });
        break;
    case 114:
        e.Through([&](int32_t x, int32_t y) {
            return InRoundRect({W - 2 * X, H - 2 * Y, 3 * W, 3 * H}, 2 * H, 2 * H, x, y);
        });
        break;
    case 115:
        e.Through([&](int32_t x, int32_t y) {
            // Corner axes are nine tenths of the rectangle's sides, 2X and 2Y, so the shape is
            // almost an ellipse.
            return InRoundRect({cx - X, cy - Y, cx + X, cy + Y}, (X * 9) / 5, (Y * 9) / 5, x, y);
        });
        break;
    case 116:
        e.Through([&](int32_t x, int32_t y) {
            // The negation keeps the current picture inside a shape that closes on the centre. At
            // X = W the rectangle is empty, so every pixel passes.
            return !InRoundRect({X - W / 2, Y - H / 2, (3 * W) / 2 - X, (3 * H) / 2 - Y},
                                ((W - X) * 9) / 5, ((H - Y) * 9) / 5, x, y);
        });
        break;
    case 117:
        e.Through(BarRegion(e, 2 * X, 2 * Y, S, 2, 2));
        break;
    case 118:
        e.Through(BarRegion(e, 2 * X, 2 * Y, S, 1, 2));
        break;
    case 119:
        e.Through(BarRegion(e, 2 * X, 2 * Y, S, 2, 1));
        break;
    case 120:
        e.Through(BarRegion(e, 2 * X, 2 * Y, S, 1, 1));
        break;
    case 121:
        e.Through(BarRegion(e, 2 * X, 2 * Y, S, 4, 4));
        break;
    case 122:
        e.Through(BarRegion(e, 2 * X, 2 * Y, S, 5, 4));
        break;
    case 123:
        e.Through(BarRegion(e, 2 * X, 2 * Y, S, 4, 5));
        break;
    case 124:
        e.Through(BarRegion(e, 2 * X, 2 * Y, S, 5, 5));
        break;
    case 125:
        e.Through(BarRegion(e, X, Y, S, 3, 2));
        break;
    case 126:
        e.Through(BarRegion(e, X, Y, S, 3, 1));
        break;
    case 127:
        e.Through(BarRegion(e, X, Y, S, 2, 3));
        break;
    case 128:
        e.Through(BarRegion(e, X, Y, 0, 3, 3));
        break;
    case 129:
        e.Through(BarRegion(e, X, Y, S, 1, 3));
        break;
    case 130: {
        const TRects a = BarRegion(e, 2 * X, 2 * Y, S, 1, 1),
                     b = BarRegion(e, 2 * X, 2 * Y, S, 2, 2);
        // An intersection, unlike the unions above: a pixel opens once the bars from both pairs of
        // sides have reached it.
        e.Through([&](int32_t x, int32_t y) { return a(x, y) && b(x, y); });
        break;
    }
    case 131:
        // Legs of twice the extents are needed to finish: at 100% the slanted side runs from (2W,
        // 0) to (0, 2H) and just passes the opposite corner (W, H).
        e.Through(Triangles({{{0, 0}, {2 * X, 0}, {0, 2 * Y}}}));
        break;
    case 132:
        e.Through(Triangles({{{W, 0}, {W - 2 * X, 0}, {W, 2 * Y}}}));
        break;
    case 133:
        e.Through(Triangles({{{0, H}, {2 * X, H}, {0, H - 2 * Y}}}));
        break;
    case 134:
        e.Through(Triangles({{{W, H}, {W - 2 * X, H}, {W, H - 2 * Y}}}));
        break;
    case 135:
        // Two triangles that meet along the frame's diagonal when Y reaches H.
        e.Through(Triangles({{{W, 0}, {0, 0}, {W, Y}}, {{W, H}, {0, H}, {0, H - Y}}}));
        break;
    case 136:
        e.Through(Triangles({{{0, H}, {0, 0}, {X, H}}, {{W, H}, {W, 0}, {W - X, 0}}}));
        break;
    case 137:
    case 138: {
        if (e.Pct == 0)
            break;
        // Half the diagonal rounded up, so that the spokes reach the corners: 50 and 31 give 58.8,
        // so 59.
        const int32_t r = int32_t(std::ceil(std::sqrt(double(cx * cx + cy * cy))));
        std::vector<TIEPoint> poly{{cx, cy}};
        // One spoke per percent, 3.6 degrees apart, starting straight up. The first stands at
        // angle 0, so 100 spokes span 99 steps, 356.4 degrees, and a wedge stays closed.
        for (int32_t k = 0; k < e.Pct; ++k) {
            const double a = -M_PI / 2 + (type == 137 ? 1 : -1) * k * M_PI / 50;
            poly.push_back({cx + Near(r * std::cos(a)), cy + Near(r * std::sin(a))});
        }
        e.Through(Triangles({poly}));
        break;
    }
    case 139:
        e.Through(Triangles({{{cx, cy}, {0, H}, {0, H - Y}},
                             {{0, 0}, {X, 0}, {cx, cy}},
                             {{W - X, H}, {cx, cy}, {W, H}},
                             {{cx, cy}, {W, 0}, {W, Y}}}));
        break;
    case 140:
    case 141: {
        std::vector<TIEPoint> pts;
        if (type == 140)
            pts = {{cx - X / 2, cy - Y / 2},
                   {cx + X / 2, cy - Y / 2},
                   {cx + X / 2, cy + Y / 2},
                   {cx - X / 2, cy + Y / 2}};
        else
            pts = {{cx - 2 * X, cy},         {cx - X / 2, cy - Y / 2}, {cx, cy - 2 * Y},
                   {cx + X / 2, cy - Y / 2}, {cx + 2 * X, cy},         {cx + X / 2, cy + Y / 2},
                   {cx, cy + 2 * Y},         {cx - X / 2, cy + Y / 2}};
        // One full turn over the run; at 50% the shape is turned by half.
        for (TIEPoint& q : pts)
            q = Turn(q, cx, cy, e.Pct * M_PI / 50);
        e.Through(Triangles({pts}));
        break;
    }
    case 146:
        // Both pictures move left together, as a push. The later group from 150 on squeezes the
        // whole current picture into the remaining part instead.
        e.Copy(kA, {0, 0, W - X, H}, {X, 0, W, H});
        e.Copy(kB, {W - X, 0, W, H}, {0, 0, X, H});
        break;
    case 147:
        e.Copy(kA, {X, 0, W, H}, {0, 0, W - X, H});
        e.Copy(kB, {0, 0, X, H}, {W - X, 0, W, H});
        break;
    case 148:
        e.Copy(kA, {0, 0, W, H - Y}, {0, Y, W, H});
        e.Copy(kB, {0, H - Y, W, H}, {0, 0, W, Y});
        break;
    case 149:
        e.Copy(kA, {0, Y, W, H}, {0, 0, W, H - Y});
        e.Copy(kB, {0, 0, W, Y}, {0, H - Y, W, H});
        break;
    case 150:
        e.Copy(kA, {0, 0, W - X, H}, {0, 0, W, H});
        e.Copy(kB, {W - X, 0, W, H}, {0, 0, X, H});
        break;
    case 151:
        e.Copy(kA, {X, 0, W, H}, {0, 0, W, H});
        e.Copy(kB, {0, 0, X, H}, {W - X, 0, W, H});
        break;
    case 152:
        e.Copy(kA, {0, 0, W, H - Y}, {0, 0, W, H});
        e.Copy(kB, {0, H - Y, W, H}, {0, 0, W, Y});
        break;
    case 153:
        e.Copy(kA, {0, Y, W, H}, {0, 0, W, H});
        e.Copy(kB, {0, 0, W, Y}, {0, H - Y, W, H});
        break;
    case 154:
        e.Through(Blinds(e, H / S, true, false));
        break;
    case 155:
        e.Through(Blinds(e, W / S, false, false));
        break;
    case 156:
        // The pitch itself grows with X here, so blinds become fewer and wider: at 50% of 100
        // columns, 0..25 and 50..75 are open; at 100% one blind covers everything.
        e.Through(Blinds(e, X, false, false));
        break;
    case 157:
        e.Through(Blinds(e, X, false, true));
        break;
    case 158:
        e.Through(Blinds(e, Y, true, false));
        break;
    case 159:
        e.Through(Blinds(e, Y, true, true));
        break;
    case 160:
    case 161:
    case 162:
    case 163: {
        // True when the bands are rows. The blinds then run as columns, so the two sets always
        // cross.
        const bool rows = type <= 161;
        TRects r = rows ? Blinds(e, X, false, type == 161) : Blinds(e, Y, true, type == 163);
        Bands(r, e, rows);
        e.Through(r);
        break;
    }
    default:
        // Makes a type without a case fail by name instead of being compared with an untouched
        // frame.
        ADD_FAILURE() << "no expected frame for type " << type;
    }
}

// The first differing pixel, or an empty string.
std::string Compare(const QImage& actual, const QImage& expected) {
    for (int32_t y = 0; y < expected.height(); ++y)
        for (int32_t x = 0; x < expected.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            // Red and green may differ by one level, which leaves room for rounding in a stretched
            // copy. Blue is constant within each picture, so filtering cannot shift it and it has
            // to match exactly.
            if (std::abs(qRed(a) - qRed(e)) > 1 || std::abs(qGreen(a) - qGreen(e)) > 1 ||
                qBlue(a) != qBlue(e))
                return "at (" + std::to_string(x) + ", " + std::to_string(y) + ") got " +
                       std::to_string(qRed(a)) + "," + std::to_string(qGreen(a)) + "," +
                       std::to_string(qBlue(a)) + " expected " + std::to_string(qRed(e)) + "," +
                       std::to_string(qGreen(e)) + "," + std::to_string(qBlue(e));
        }
    return {};
}

// A new renderer for each call, so no earlier step can show through in the frame returned.
QImage Render(int32_t type, int32_t w, int32_t h, int32_t percentage) {
    TIETransitionFrames frames;
    frames.Prepare(w, h);
    frames.Background = kBackground;
    frames.Current = Picture(kA, w, h);
    frames.Next = Picture(kB, w, h);
    frames.RenderAt(type, percentage);
    return frames.Output;
}

// Wide, tall and square frames: the extents follow the longer side, the square keeps X = Y.
struct TSize {
    int32_t W, H;
};
constexpr TSize kSizes[] = {{100, 62}, {57, 96}, {64, 64}};

TEST(TransitionFrames, EveryEffectAtFirstMiddleAndLastStepFollowsItsGeometry) {
    for (int32_t type = 1; type <= kIELastNamedTransition; ++type) {
        // Random shapes have no fixed frame to compare with, and DrawExpected has no case for
        // them.
        if (IsRandom(type))
            continue;
        for (const TSize size : kSizes)
            for (int32_t percentage : {0, 50, 100}) {
                TExpected expected(size.W, size.H, percentage);
                DrawExpected(expected, type);
                const std::string difference =
                    Compare(Render(type, size.W, size.H, percentage), expected.Frame);
                // Comparing with an empty string makes the failure message carry the position and
                // both colours.
                EXPECT_EQ(difference, std::string())
                    << IETransitionTypeName(type).toStdString() << " " << size.W << "x" << size.H
                    << " at " << percentage << "%";
            }
    }
}

TEST(TransitionFrames, FirstStepShowsTheCurrentAndLastTheNextPicture) {
    // Not at the ends: the fades to and from the background, the wipes' red line, the random
    // steps (the run's end copies the next picture), the sweeps (a wedge short of full), the grids
    // whose cells the integer pitch leaves open, and the four-part copies whose halves overlap by
    // a pixel and so land one pixel off.
    const QImage a = Picture(kA, 100, 62), b = Picture(kB, 100, 62);
    auto any = [](int32_t type, std::initializer_list<int32_t> list) {
        return std::find(list.begin(), list.end(), type) != list.end();
    };
    for (int32_t type = 1; type <= kIELastNamedTransition; ++type) {
        const std::string name = IETransitionTypeName(type).toStdString();
        const bool redLine = any(type, {iettLeftRight2, iettRightLeft2, iettUpDown2, iettDownUp2});
        // At 0% the fade-in is still pure background, and a red line can already stand on the
        // first row or column.
        if (!redLine && type != iettFadeIn) {
            EXPECT_EQ(Compare(Render(type, 100, 62, 0), a), std::string()) << name;
        }
        const bool partial =
            redLine ||
            any(type,
                {iettFadeOut, iettRandomPoints, iettRandomBoxes, iettSweepClockwise,
                 iettSweepCounterClockwise, iettRectangularShred, iettTriangularShredToTopLeft,
                 iettRotationalRectangle, iettExpandInFromSides, iettExpandInFromTopAndBottom,
                 iettQuartersExpandToCenter, iettQuartersSlideInToCenter});
        if (!partial) {
            EXPECT_EQ(Compare(Render(type, 100, 62, 100), b), std::string()) << name;
        }
    }
}

// Random shapes: every pixel is the current or the next picture at its own place; where the
// random edges cannot reach, the geometry decides.
TEST(TransitionFrames, RandomEffectsRevealTheNextPictureInPlaceWithinTheirJitter) {
    const int32_t W = 100, H = 62;
    // Both plain random effects, four shredded and four speckled ones, taken half way, where X =
    // 50 and Y = 31.
    for (int32_t type : {int32_t(iettRandomPoints), int32_t(iettRandomBoxes), 91, 92, 93, 94, 103,
                         104, 142, 143, 144, 145}) {
        const std::string name = IETransitionTypeName(type).toStdString();
        const QImage frame = Render(type, W, H, 50);
        TExpected e(W, H, 50);
        int32_t fromNext = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const QRgb p = frame.pixel(x, y);
                const bool next = p == kB.At(x, y);
                // Exact equality is right here, because revealed pixels are not stretched or
                // blended.
                ASSERT_TRUE(next || p == kA.At(x, y)) << name << " at " << x << "," << y;
                fromNext += next;
                // Bound on how far a random edge strays from the extent: 100 / 7 = 14. For type 91
                // columns 0 to 35 must be open and 64 to 99 closed; in between, expected stays
                // equal to next and nothing is demanded.
                const int32_t j = W / 7;
                bool expected = next;        // where the geometry decides, what it says
                if (type == iettRandomBoxes) // whole 8 x 8 cells
                    expected = frame.pixel(x & ~7, y & ~7) == kB.At(x & ~7, y & ~7);
                else if (type == 91 && (x < e.X - j || x >= e.X + j)) // shredded from the left
                    expected = x < e.X - j;
                else if (type == 92 && (x < W - e.X - j || x >= W - e.X + j))
                    expected = x >= W - e.X + j;
                else if ((type == 142 && x < e.X) || (type == 143 && x >= W - e.X) ||
                         (type == 144 && y < e.Y) || (type == 145 && y >= H - e.Y))
                    expected = true; // speckled: solid up to the edge
                ASSERT_EQ(next, expected) << name << " at " << x << "," << y;
            }
        // Half way the effect must have revealed something but not everything.
        EXPECT_GT(fromNext, 0) << name;
        EXPECT_LT(fromNext, W * H) << name;
    }
    // At the end the shreds have no jitter left: the region is exact.
    for (int32_t type = 91; type <= 108; ++type) {
        // One row per type from 91 on: factors for X and Y, then the row and column kinds for
        // ShredRegion. A factor of 0 goes with kind 0, which leaves that direction out.
        static const int32_t kinds[18][4] = {
            {1, 0, 2, 0}, {1, 0, 1, 0}, {0, 1, 0, 2}, {0, 1, 0, 1}, {1, 1, 2, 2}, {1, 1, 1, 2},
            {1, 1, 2, 1}, {1, 1, 1, 1}, {1, 1, 2, 3}, {1, 1, 1, 3}, {1, 1, 3, 2}, {1, 1, 3, 1},
            {1, 1, 4, 4}, {1, 1, 3, 3}, {0, 1, 0, 4}, {1, 0, 4, 0}, {0, 1, 0, 3}, {1, 0, 3, 0}};
        const int32_t* k = kinds[type - 91];
        TExpected e(W, H, 100);
        e.Through(ShredRegion(e, k[0] * e.X, k[1] * e.Y, k[2], k[3]));
        EXPECT_EQ(Compare(Render(type, W, H, 100), e.Frame), std::string())
            << IETransitionTypeName(type).toStdString();
    }
}

// The engine's own steps are drawn over what the previous step left; the named effects too,
// so pushes compound and revealed areas never close again.
TEST(TransitionFrames, StepsDrawOverThePreviousStep) {
    const int32_t W = 100, H = 62;
    TIETransitionFrames frames;
    frames.Prepare(W, H);
    frames.Current = Picture(kA, W, H);
    frames.Next = Picture(kB, W, H);
    frames.Begin();
    frames.Step(iettCircularWipeToCenter, 0);
    frames.Step(iettCircularWipeToCenter, 700);
    // Kept as a value of its own; QImage shares its data and detaches on writing, so the next step
    // cannot change it.
    const QImage late = frames.Output;
    frames.Step(iettCircularWipeToCenter, 300); // an earlier, smaller region adds nothing new
    EXPECT_EQ(frames.Output, late);

    // Two push steps of 25%: the current picture has moved by twice the extent.
    frames.Begin();
    frames.Step(iettPushRightAndSlideOut, 0);
    frames.Step(iettPushRightAndSlideOut, 256);
    frames.Step(iettPushRightAndSlideOut, 256);
    // Each step shifts the frame left by the one before it by 25 columns, so column 53 now shows
    // source column 3. Had the second step started afresh, it would show column 28.
    EXPECT_EQ(frames.Output.pixel(2 * 25 + 3, 10), kA.At(3, 10));
}

TEST(TransitionFrames, ProgressExtentsFollowTheLongerSide) {
    struct TCase {
        int32_t W, H, Percentage, X, Y, S;
    } cases[] = {
        {1920, 1080, 50, 960, 540, 21}, {1080, 1920, 33, 357, 634, 21}, {300, 300, 7, 21, 21, 3},
        {40, 20, 100, 40, 20, 1},       {40, 20, 0, 0, 0, 1},           {45, 10, 50, 23, 5, 1},
    };
    for (const TCase& c : cases) {
        const TIEProgressExtents e = IEProgressExtents(c.W, c.H, c.Percentage);
        EXPECT_EQ(e.X, c.X) << c.W << "x" << c.H << " " << c.Percentage;
        EXPECT_EQ(e.Y, c.Y) << c.W << "x" << c.H << " " << c.Percentage;
        EXPECT_EQ(e.S, c.S) << c.W << "x" << c.H;
    }
    // These pin two different tie rules: IENear goes to the even neighbour, while IEMulDiv goes
    // away from zero, so -2.5 becomes -3.
    EXPECT_EQ(IENear(12.5), 12);
    EXPECT_EQ(IENear(37.5), 38);
    EXPECT_EQ(IEMulDiv(5, 1, 2), 3);
    EXPECT_EQ(IEMulDiv(-5, 1, 2), -3);
}

} // namespace
} // namespace orbipix
