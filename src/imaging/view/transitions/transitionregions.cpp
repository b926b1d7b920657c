// The named effects that show the next picture through a clip region: curved and circular wipes,
// bars and crisscross, shredded and speckled wipes, triangles, shred grids, turning shapes,
// blinds and rectangles.
#include <cmath>

#include "imaging/view/transitions/transitioneffects_p.h"

namespace orbipix::transitions {
namespace {

using P = TIEEffectCanvas&;

// Bars 5 pixels thick over every other band, growing by kind (1 from the right or bottom, 2 from
// the left or top, 3 from both sides at once, 4 and 5 finishing from the other side).
void AddBars(TIERegion& r, const TStep& s, int32_t e, int32_t f, int32_t d, int32_t h, int32_t v) {
    // Lays out one set of bars in its own coordinates, along and across the bar, so the same
    // arithmetic serves horizontal bars (rows) and vertical ones. The region unites both sets when
    // h and v are both non-zero.
    auto part = [&](int32_t extent, int32_t kind, int32_t along, int32_t across, bool rows) {
        auto add = [&](int32_t a0, int32_t b0, int32_t a1, int32_t b1) {
            // (a, b) along the bar and across it; rows: a is x, b is y.
            r.AddRect(rows ? TIERect{a0, b0, a1, b1} : TIERect{b0, a0, b1, a1});
        };
        if (kind == 0)
            return;
        const int32_t A = along;
        // Past the full length, the first set of bands is complete and the bands between them grow
        // by the excess. With A = 100 and extent = 140, kinds 1 and 4 cover 60 to 100 and kinds 2
        // and 5 cover 0 to 40. Kind 3 has no case here because it fills both sets of bands in the
        // branch below, so its extent should not exceed A.
        if (A < extent) {
            for (int32_t i = 5; i < across + 5; i += 10) {
                add(0, i - 5, A, i);
                if (kind == 1 || kind == 4)
                    add(2 * A - extent, i, A, i + 5);
                else if (kind == 2 || kind == 5)
                    add(0, i, extent - A, i + 5);
            }
            return;
        }
        // Within d of the far side the bar snaps to its full length: with A = 100 and d = 10, an
        // extent of 92 already gives 100. With d = 0 the extent is used as it is.
        const int32_t a = A < d + extent ? A : extent;
        for (int32_t i = 0; i < across + 5; i += 10) {
            // Kinds 4 and 5 start from the side opposite to the one they finish from: kind 4
            // starts with kind 2 and finishes with kind 1, kind 5 the reverse.
            if (kind == 1 || kind == 5) {
                add(A - a, i, A, i + 5);
            } else if (kind == 2 || kind == 4) {
                add(0, i, a, i + 5);
            } else if (kind == 3) {
                add(0, i + 5, a, i + 10);
                add(A - a, i, A, i + 5);
            }
        }
    };
    part(e, h, s.W, s.H, true);
    part(f, v, s.H, s.W, false);
}

// Ragged strips 5 pixels thick, each edge jittered by up to a seventh of the side while the
// extent is short of it.
void AddShreds(TIERegion& r, const TStep& s, int32_t e, int32_t f, int32_t h, int32_t v) {
    auto part = [&](int32_t extent, int32_t kind, int32_t along, int32_t across, bool rows) {
        if (kind == 0)
            return;
        auto add = [&](int32_t a0, int32_t b0, int32_t a1, int32_t b1) {
            r.AddRect(rows ? TIERect{a0, b0, a1, b1} : TIERect{b0, a0, b1, a1});
        };
        const int32_t A = along;
        // For a side of 700 the range is 100, and the difference of two draws scatters an edge to
        // either side of the extent, mostly close to it. At full extent the range is 0, so no
        // ragged edge is asked for.
        const int32_t jitter = extent < A ? A / 7 : 0;
        auto offset = [&] { return s.Random(jitter) - s.Random(jitter); };
        for (int32_t o = 0; o < across; o += 5) {
            // When across is not a multiple of 5 each strip is thicker by the remainder and
            // overlaps the next: 103 gives strips 8 thick, one every 5 pixels. The region accepts
            // the overlap and clips the last strip.
            const int32_t end = o + 5 + across % 5;
            // An offset can push a strip's end behind its start while the extent is small; AddRect
            // adds nothing for such a rectangle.
            if (kind == 1) {
                add(A - extent + offset(), o, A, end);
            } else if (kind == 2) {
                // Kinds 1 and 2 move a single edge. Kind 3 opens from the middle and the remaining
                // kind closes in from both ends: with A = 100, extent = 40 and no offset, kind 3
                // covers 30 to 70, the other 0 to 20 and 80 to 100.
                add(0, o, extent + offset(), end);
            } else if (kind == 3) {
                const int32_t r1 = offset(), r2 = offset();
                add((A - extent + r1) / 2, o, A / 2, end);
                add(A / 2, o, (extent + A + r2) / 2, end);
            } else {
                const int32_t r1 = offset(), r2 = offset();
                add(A - (extent + r1) / 2, o, A, end);
                add(0, o, (extent + r2) / 2, end);
            }
        }
    };
    part(e, h, s.W, s.H, true);
    part(f, v, s.H, s.W, false);
}

// A solid area from one side with random specks ahead of its edge (kind 1 from the right or
// bottom, 2 from the left or top).
void AddSpeckles(TIERegion& r, const TStep& s, int32_t extent, int32_t kind, bool rows) {
    const int32_t A = rows ? s.W : s.H, across = rows ? s.H : s.W;
    auto add = [&](int32_t a0, int32_t b0, int32_t a1, int32_t b1) {
        r.AddRect(rows ? TIERect{a0, b0, a1, b1} : TIERect{b0, a0, b1, a1});
    };
    // The specks reach a tenth of the side ahead of the edge. At full extent z is 0, hence n is 0
    // and only the solid area is added.
    const int32_t z = extent < A ? A / 10 : 0;
    // Speck size, number of cells ahead, and the nearer part of them, about three quarters. A side
    // of 1000 gives z = 100, f = 5, n = 20 and t = 15. The minimum of 2 keeps the step f / 2 below
    // from becoming 0, which would loop forever.
    const int32_t f = std::max(2, z / 20), n = z / f, t = ((3 * z) / f) / 4;
    for (int32_t st = 0; st < across; st += f / 2) {
        if (kind == 1)
            add(A - extent, st, A, st + f);
        else
            add(0, st, extent, st + f);
        for (int32_t i = n; i >= 1; --i) {
            // Specks thin out with distance i: with uniform draws from 0 to i - 1 the chance is 2
            // in i up to t and 1 in i beyond it, so 2 in 10 at i = 10 and 1 in 20 at i = 20.
            const bool speck = i <= t ? s.Random(i) <= 1 : s.Random(i) == 0;
            if (!speck)
                continue;
            if (kind == 1)
                add(A - extent - f * i, st, A - extent - f * i + f, st + f);
            else
                add(extent + f * i - f, st, extent + f * i, st + f);
        }
    }
}

// The corners may come in either order, since AddPolygon fills any non-zero winding.
void AddTriangle(TIERegion& r, TIEPoint a, TIEPoint b, TIEPoint c) {
    const TIEPoint points[3] = {a, b, c};
    r.AddPolygon(points, 3);
}

// Rotates p about (cx, cy) and rounds the offset to whole pixels. As y grows downwards, a positive
// angle turns clockwise on the screen.
TIEPoint Turn(TIEPoint p, int32_t cx, int32_t cy, double angle) {
    const double dx = p.X - cx, dy = p.Y - cy;
    return {cx + IENear(std::cos(angle) * dx - std::sin(angle) * dy),
            cy + IENear(std::sin(angle) * dx + std::cos(angle) * dy)};
}

// Fills a wedge that opens from twelve o'clock around the centre, clockwise for direction 1 and
// the other way for -1. Each percent adds one rim point 3.6 degrees further on, so 25 percent
// places its last point at 24 * 3.6 = 86.4 degrees. At 1 percent there are only two points and
// AddPolygon adds nothing.
void Sweep(const TStep& s, double direction) {
    if (s.Percentage == 0)
        return;
    const int32_t cx = s.W / 2, cy = s.H / 2;
    // The radius is the distance from the centre to the corner, rounded up: centre (100, 50) gives
    // 12500, whose root is about 111.8, so 112. The loops correct the floating-point root in
    // either direction.
    const int64_t squared = int64_t(cx) * cx + int64_t(cy) * cy;
    int64_t radius = int64_t(std::sqrt(double(squared)));
    while (radius * radius < squared)
        ++radius;
    while (radius > 0 && (radius - 1) * (radius - 1) >= squared)
        --radius;
    // Room for the centre and the rim points, one per percent, so the percentage must not go
    // beyond 100 by more than one.
    std::array<TIEPoint, 102> points{};
    int32_t count = 0;
    points[size_t(count++)] = {cx, cy};
    for (int32_t k = 0; k < s.Percentage; ++k) {
        const double a = -M_PI / 2 + direction * k * M_PI / 50;
        points[size_t(count++)] = {cx + IENear(double(radius) * std::cos(a)),
                                   cy + IENear(double(radius) * std::sin(a))};
    }
    TIERegion& r = s.Region();
    r.AddPolygon(points.data(), count);
    s.Draw(r);
}

// Turns the corners by 3.6 degrees per percent, so the shape stands upright again at 100. The
// corners are computed afresh from the unturned shape at each step, so rounding does not build up.
// The array limits count to 8.
void Turned(const TStep& s, const TIEPoint* corners, int32_t count) {
    const int32_t cx = s.W / 2, cy = s.H / 2;
    const double angle = s.Percentage * M_PI / 50;
    std::array<TIEPoint, 8> points{};
    for (int32_t i = 0; i < count; ++i)
        points[size_t(i)] = Turn(corners[i], cx, cy, angle);
    TIERegion& r = s.Region();
    r.AddPolygon(points.data(), count);
    s.Draw(r);
}

// Evenly spaced blinds: (start of cell k, P x percentage div 100 long) while the cell lies on
// the frame; `fromEnd` counts the cells back from the far edge.
void AddBlinds(TIERegion& r, const TStep& s, int32_t pitch, bool rows, bool fromEnd) {
    // A pitch taken from a small progress extent or a small frame can be 0, and then neither loop
    // below would end.
    pitch = std::max(pitch, 1);
    // With pitch 50 at 40 percent each blind is 20 long. On a side of 120 they cover 0 to 20, 50
    // to 70 and 100 to 120, whether counted from the start or from the end; on other sides the two
    // directions differ.
    const int32_t side = rows ? s.H : s.W, length = pitch * s.Percentage / 100;
    auto add = [&](int32_t a0, int32_t a1) {
        r.AddRect(rows ? TIERect{0, a0, s.W, a1} : TIERect{a0, 0, a1, s.H});
    };
    if (!fromEnd) {
        for (int32_t k = 0; int64_t(k) * pitch < side; ++k)
            add(k * pitch, k * pitch + length);
    } else {
        for (int32_t k = 0; side - int64_t(k) * pitch >= 0; ++k)
            add(side - length - k * pitch, side - k * pitch);
    }
}

// Bands of Q pixels' pitch growing from their middles.
void AddBands(TIERegion& r, const TStep& s, bool rows) {
    const int32_t side = rows ? s.H : s.W;
    // v is half the band's thickness: q = 40 at 50 percent gives v = 10, so the bands cover 10 to
    // 30, 50 to 70 and so on. The minimum of 1 keeps the loop's step above zero.
    const int32_t q = std::max((rows ? s.H : s.W) / s.S, 1), v = q * s.Percentage / 200;
    for (int32_t c = q / 2; c - v < side; c += q)
        r.AddRect(rows ? TIERect{0, c - v, s.W, c + v} : TIERect{c - v, 0, c + v, s.H});
}

// The blinds' pitch: the frame's height or width over S, or the progress extent X or Y.
enum TPitch { kPitchRows, kPitchColumns, kPitchX, kPitchY };

// Blinds of a pitch; with bands, the bands across them that grow from their middles.
template <TPitch Pitch, bool Rows, bool FromEnd, bool WithBands>
void Blinds(P c, int32_t pc) {
    TStep s(c, pc);
    TIERegion& r = s.Region();
    if (WithBands)
        AddBands(r, s, !Rows);
    const int32_t pitch = Pitch == kPitchRows      ? s.H / s.S
                          : Pitch == kPitchColumns ? s.W / s.S
                          : Pitch == kPitchX       ? s.X
                                                   : s.Y;
    AddBlinds(r, s, pitch, Rows, FromEnd);
    s.Draw(r);
}

// E2 and Hk set the extent and kind of the horizontal bars, F2 and Vk those of the vertical ones;
// an unused direction has 0 for both. An extent of 2X or 2Y can run past the side, which is what
// starts the second set of bands in AddBars. Kind 3 is therefore paired with the single extent.
template <int32_t E2, int32_t F2, bool Snap, int32_t Hk, int32_t Vk>
void Bars(P c, int32_t pc) {
    TStep s(c, pc);
    TIERegion& r = s.Region();
    // E2, F2: the extents in halves of X and Y (2 = X, 4 = 2X).
    AddBars(r, s, s.X * E2 / 2, s.Y * F2 / 2, Snap ? s.S : 0, Hk, Vk);
    s.Draw(r);
}

// HalfX and HalfY switch on the extent of the horizontal and vertical strips, so each must be true
// wherever its kind is non-zero.
template <bool HalfX, bool HalfY, int32_t Hk, int32_t Vk>
void Shreds(P c, int32_t pc) {
    TStep s(c, pc);
    TIERegion& r = s.Region();
    AddShreds(r, s, HalfX ? s.X : 0, HalfY ? s.Y : 0, Hk, Vk);
    s.Draw(r);
}

// The rectangle reaches far off the frame, so only its one rounded corner crosses the picture as
// the wipe's edge. That corner is 2W x 2H, or a circle of 2H when circleCorner is set, before
// AddRoundRect clamps it.
void RoundRect(P c, int32_t pc, TIERect (*rect)(const TStep&), bool circleCorner) {
    TStep s(c, pc);
    TIERegion& r = s.Region();
    r.AddRoundRect(rect(s), 2 * (circleCorner ? s.H : s.W), 2 * s.H);
    s.Draw(r);
}

} // namespace

void AddRegionEffects(TTable& t) {
    // Curved and circular wipes.
    Set(t, 77, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        r.AddRoundRect({-2 * s.W, -5, 2 * s.X, s.H + 5}, 2 * s.W, 2 * s.W);
        s.Draw(r);
    });
    Set(t, 78, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        r.AddRoundRect({s.W - 2 * s.X, -5, 3 * s.W, s.H + 5}, 2 * s.W, 2 * s.W);
        s.Draw(r);
    });
    Set(t, 79, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        r.AddRoundRect({-5, -2 * s.H, s.W + 5, 2 * s.Y}, 2 * s.H, 2 * s.H);
        s.Draw(r);
    });
    Set(t, 80, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        r.AddRoundRect({-5, s.H - 2 * s.Y, s.W + 5, 3 * s.H}, 2 * s.H, 2 * s.H);
        s.Draw(r);
    });
    Set(t, 111, [](P c, int32_t pc) {
        RoundRect(
            c, pc,
            [](const TStep& s) {
                return TIERect{-2 * s.W, -2 * s.H, 2 * s.X, 2 * s.Y};
            },
            false);
    });
    Set(t, 112, [](P c, int32_t pc) {
        RoundRect(
            c, pc,
            [](const TStep& s) {
                return TIERect{s.W - 2 * s.X, -2 * s.H, 3 * s.W, 2 * s.Y};
            },
            false);
    });
    Set(t, 113, [](P c, int32_t pc) {
        RoundRect(
            c, pc,
            [](const TStep& s) {
                return TIERect{-2 * s.W, s.H - 2 * s.Y, 2 * s.X, 3 * s.H};
            },
            false);
    });
    Set(t, 114, [](P c, int32_t pc) {
        RoundRect(
            c, pc,
            [](const TStep& s) {
                return TIERect{s.W - 2 * s.X, s.H - 2 * s.Y, 3 * s.W, 3 * s.H};
            },
            true);
    });
    Set(t, 115, [](P c, int32_t pc) {
        TStep s(c, pc);
        const int32_t cx = s.W / 2, cy = s.H / 2;
        TIERegion& r = s.Region();
        // The corners take nine tenths of each side, which leaves a nearly elliptical shape with
        // short straight parts: X = 100 gives a width of 200 with corners 180 wide.
        r.AddRoundRect({cx - s.X, cy - s.Y, cx + s.X, cy + s.Y}, (s.X * 9) / 5, (s.Y * 9) / 5);
        s.Draw(r);
    });
    Set(t, 116, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        // The shape starts at twice the frame's size and shrinks to nothing at X = W and Y = H.
        // The next picture is drawn outside it, and when AddRoundRect adds nothing, Invert covers
        // the whole frame.
        r.AddRoundRect({s.X - s.W / 2, s.Y - s.H / 2, (3 * s.W) / 2 - s.X, (3 * s.H) / 2 - s.Y},
                       ((s.W - s.X) * 9) / 5, ((s.H - s.Y) * 9) / 5);
        r.Normalize();
        r.Invert();
        s.Draw(r);
    });

    // Bars and crisscross wipes.
    Set(t, 81, Bars<4, 0, true, 2, 0>);
    Set(t, 82, Bars<4, 0, true, 1, 0>);
    Set(t, 83, Bars<0, 4, true, 0, 2>);
    Set(t, 84, Bars<0, 4, true, 0, 1>);
    Set(t, 85, Bars<4, 0, true, 4, 0>);
    Set(t, 86, Bars<4, 0, true, 5, 0>);
    Set(t, 87, Bars<0, 4, true, 0, 4>);
    Set(t, 88, Bars<0, 4, true, 0, 5>);
    Set(t, 89, Bars<2, 0, false, 3, 0>);
    Set(t, 90, Bars<0, 2, false, 0, 3>);
    Set(t, 117, Bars<4, 4, true, 2, 2>);
    Set(t, 118, Bars<4, 4, true, 1, 2>);
    Set(t, 119, Bars<4, 4, true, 2, 1>);
    Set(t, 120, Bars<4, 4, true, 1, 1>);
    Set(t, 121, Bars<4, 4, true, 4, 4>);
    Set(t, 122, Bars<4, 4, true, 5, 4>);
    Set(t, 123, Bars<4, 4, true, 4, 5>);
    Set(t, 124, Bars<4, 4, true, 5, 5>);
    Set(t, 125, Bars<2, 2, true, 3, 2>);
    Set(t, 126, Bars<2, 2, true, 3, 1>);
    Set(t, 127, Bars<2, 2, true, 2, 3>);
    Set(t, 128, Bars<2, 2, false, 3, 3>);
    Set(t, 129, Bars<2, 2, true, 1, 3>);
    Set(t, 130, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& a = s.Region();
        AddBars(a, s, 2 * s.X, 2 * s.Y, s.S, 1, 1);
        a.Normalize();
        // The first pattern is still held in the region from s.Region(), so the second needs its
        // own. Only pixels that both patterns cover are drawn.
        TIERegion& b = s.NewRegion(c.Region2);
        AddBars(b, s, 2 * s.X, 2 * s.Y, s.S, 2, 2);
        b.Normalize();
        a.IntersectWith(b);
        s.Draw(a);
    });

    // Shredded wipes.
    Set(t, 91, Shreds<true, false, 2, 0>);
    Set(t, 92, Shreds<true, false, 1, 0>);
    Set(t, 93, Shreds<false, true, 0, 2>);
    Set(t, 94, Shreds<false, true, 0, 1>);
    Set(t, 95, Shreds<true, true, 2, 2>);
    Set(t, 96, Shreds<true, true, 1, 2>);
    Set(t, 97, Shreds<true, true, 2, 1>);
    Set(t, 98, Shreds<true, true, 1, 1>);
    Set(t, 99, Shreds<true, true, 2, 3>);
    Set(t, 100, Shreds<true, true, 1, 3>);
    Set(t, 101, Shreds<true, true, 3, 2>);
    Set(t, 102, Shreds<true, true, 3, 1>);
    Set(t, 103, Shreds<true, true, 4, 4>);
    Set(t, 104, Shreds<true, true, 3, 3>);
    Set(t, 105, Shreds<false, true, 0, 4>);
    Set(t, 106, Shreds<true, false, 4, 0>);
    Set(t, 107, Shreds<false, true, 0, 3>);
    Set(t, 108, Shreds<true, false, 3, 0>);

    // Speckled wipes.
    Set(t, 142, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        AddSpeckles(r, s, s.X, 2, true);
        s.Draw(r);
    });
    Set(t, 143, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        AddSpeckles(r, s, s.X, 1, true);
        s.Draw(r);
    });
    Set(t, 144, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        AddSpeckles(r, s, s.Y, 2, false);
        s.Draw(r);
    });
    Set(t, 145, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        AddSpeckles(r, s, s.Y, 1, false);
        s.Draw(r);
    });

    // Triangles.
    Set(t, 131, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        // The legs are doubled so that the slanted side passes through the opposite frame corner
        // when X = W and Y = H. With single legs only half of the frame would be covered.
        AddTriangle(r, {0, 0}, {2 * s.X, 0}, {0, 2 * s.Y});
        s.Draw(r);
    });
    Set(t, 132, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        AddTriangle(r, {s.W, 0}, {s.W - 2 * s.X, 0}, {s.W, 2 * s.Y});
        s.Draw(r);
    });
    Set(t, 133, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        AddTriangle(r, {0, s.H}, {2 * s.X, s.H}, {0, s.H - 2 * s.Y});
        s.Draw(r);
    });
    Set(t, 134, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        AddTriangle(r, {s.W, s.H}, {s.W - 2 * s.X, s.H}, {s.W, s.H - 2 * s.Y});
        s.Draw(r);
    });
    Set(t, 135, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        // At Y = H the two triangles share the diagonal from the top left to the bottom right and
        // fill the frame. Effect 136 reaches the same halves by growing along X.
        AddTriangle(r, {s.W, 0}, {0, 0}, {s.W, s.Y});
        AddTriangle(r, {s.W, s.H}, {0, s.H}, {0, s.H - s.Y});
        s.Draw(r);
    });
    Set(t, 136, [](P c, int32_t pc) {
        TStep s(c, pc);
        TIERegion& r = s.Region();
        AddTriangle(r, {0, s.H}, {0, 0}, {s.X, s.H});
        AddTriangle(r, {s.W, s.H}, {s.W, 0}, {s.W - s.X, 0});
        s.Draw(r);
    });
    Set(t, 139, [](P c, int32_t pc) {
        TStep s(c, pc);
        const int32_t cx = s.W / 2, cy = s.H / 2;
        TIERegion& r = s.Region();
        // Four triangles meet at the centre, each growing along its own side from a different
        // frame corner, like a pinwheel. At X = W and Y = H each fills the quarter on its side.
        AddTriangle(r, {cx, cy}, {0, s.H}, {0, s.H - s.Y});
        AddTriangle(r, {0, 0}, {s.X, 0}, {cx, cy});
        AddTriangle(r, {s.W - s.X, s.H}, {cx, cy}, {s.W, s.H});
        AddTriangle(r, {cx, cy}, {s.W, 0}, {s.W, s.Y});
        s.Draw(r);
    });

    // Shred grids.
    Set(t, 109, [](P c, int32_t pc) {
        TStep s(c, pc);
        // Rectangles grow around the points of a grid of g x g cells, the frame's borders
        // included. With W = 500 and S = 10 the pitch is 100, and at X = 500 the half width is 50,
        // so neighbours just meet.
        const int32_t x2 = s.X / s.S, y2 = s.Y / s.S, g = s.S > 1 ? s.S / 2 : s.S;
        const int32_t w2 = s.W / g, h2 = s.H / g;
        TIERegion& r = s.Region();
        for (int32_t n = g; n >= 0; --n)
            for (int32_t m = g; m >= 0; --m)
                r.AddRect({m * w2 - x2, n * h2 - y2, m * w2 + x2, n * h2 + y2});
        s.Draw(r);
    });
    Set(t, 110, [](P c, int32_t pc) {
        TStep s(c, pc);
        const int32_t g = s.S > 1 ? s.S / 2 : s.S;
        // The half leg is X / g here, since a triangle fills only half of its box. With W = 500
        // and g = 5 the legs are 200 at X = 500, twice the pitch of 100, which is enough to cover
        // a whole cell.
        const int32_t x2 = s.X / g, y2 = s.Y / g, w2 = s.W / g, h2 = s.H / g;
        TIERegion& r = s.Region();
        for (int32_t n = g; n >= 0; --n)
            for (int32_t m = g; m >= 0; --m)
                AddTriangle(r, {m * w2 - x2, n * h2 - y2}, {m * w2 + x2, n * h2 - y2},
                            {m * w2 - x2, n * h2 + y2});
        s.Draw(r);
    });

    // Turning and sweeping shapes.
    Set(t, 137, [](P c, int32_t pc) { Sweep(TStep(c, pc), 1.0); });
    Set(t, 138, [](P c, int32_t pc) { Sweep(TStep(c, pc), -1.0); });
    Set(t, 140, [](P c, int32_t pc) {
        TStep s(c, pc);
        const int32_t cx = s.W / 2, cy = s.H / 2, hx = s.X / 2, hy = s.Y / 2;
        const TIEPoint corners[4] = {
            {cx - hx, cy - hy}, {cx + hx, cy - hy}, {cx + hx, cy + hy}, {cx - hx, cy + hy}};
        Turned(s, corners, 4);
    });
    Set(t, 141, [](P c, int32_t pc) {
        TStep s(c, pc);
        const int32_t cx = s.W / 2, cy = s.H / 2, X = s.X, Y = s.Y;
        // The points follow the outline, tips and inner corners in turn. When X = W and Y = H the
        // inner corners lie on the frame's corners, so the upright star covers the whole frame.
        const TIEPoint star[8] = {
            {cx - 2 * X, cy}, {cx - X / 2, cy - Y / 2}, {cx, cy - 2 * Y}, {cx + X / 2, cy - Y / 2},
            {cx + 2 * X, cy}, {cx + X / 2, cy + Y / 2}, {cx, cy + 2 * Y}, {cx - X / 2, cy + Y / 2}};
        Turned(s, star, 8);
    });

    // Blinds and rectangles.
    Set(t, 154, Blinds<kPitchRows, true, false, false>);
    Set(t, 155, Blinds<kPitchColumns, false, false, false>);
    Set(t, 156, Blinds<kPitchX, false, false, false>);
    Set(t, 157, Blinds<kPitchX, false, true, false>);
    Set(t, 158, Blinds<kPitchY, true, false, false>);
    Set(t, 159, Blinds<kPitchY, true, true, false>);
    Set(t, 160, Blinds<kPitchX, false, false, true>);
    Set(t, 161, Blinds<kPitchX, false, true, true>);
    Set(t, 162, Blinds<kPitchY, true, false, true>);
    Set(t, 163, Blinds<kPitchY, true, true, true>);
}

} // namespace orbipix::transitions
