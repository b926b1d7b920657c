// The named effects drawn by rectangle copies: stretched, sliding, zooming, wiping, building up,
// unrolling and pushing.
#include "imaging/view/transitions/transitioneffects_p.h"

namespace orbipix {
namespace transitions {
namespace {

using P = TIEEffectCanvas&;

// The width of the unrolling sheet's roll for a finished extent `done` of `side`.
int32_t RollSize(int32_t done, int32_t side, bool fromEnd) {
    // The roll is a tenth of the side in mid-run, and half of the done or remaining extent near
    // the two ends, so it grows from nothing and shrinks back to nothing. For a side of 1000, done
    // 100 gives 50, done 500 gives 100, done 900 gives 50 and done 1000 gives 0. Both arms of the
    // fromEnd test compare the same remainder with a fifth of the side.
    const int32_t rest = side - done;
    if (done < side / 5)
        return done / 2;
    if (fromEnd ? rest < side / 5 : side < done + side / 5)
        return rest / 2;
    return side / 10;
}

// A rectangle cut to the frame.
TIERect Cut(TIERect r, int32_t w, int32_t h) {
    // Each edge is clamped on its own, with no test for an empty result: left 250 and right 300 in
    // a frame 200 wide come back as 250 and 200, a reversed rectangle.
    return {std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, w), std::min(r.Bottom, h)};
}

} // namespace

// The procedures keep no state: each call rebuilds a TStep from the percentage. X and Y are the
// progress shares of W and H, so a 200 by 100 frame at 50 percent has X = 100 and Y = 50. Effects
// that cover only part of the frame need the output to hold the current picture from the step at
// 0, and the progress not to go back, since nothing here repaints that picture.
void AddCopyEffects(TTable& t) {
    // Stretched next picture in a growing rectangle.
    Set(t, 31, [](P c, int32_t pc) {
        TStep s(c, pc);
        // The full next frame is mapped onto this rectangle, so at X = 50 of 200 it shows squeezed
        // to a quarter of its width.
        s.Whole({0, 0, s.X, s.H});
    });
    Set(t, 32, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Whole({s.W - s.X, 0, s.W, s.H});
    });
    Set(t, 33, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Whole({0, 0, s.W, s.Y});
    });
    Set(t, 34, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Whole({0, s.H - s.Y, s.W, s.H});
    });
    Set(t, 35, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Whole({0, 0, s.X, s.Y});
    });
    Set(t, 36, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Whole({s.W - s.X, 0, s.W, s.Y});
    });
    Set(t, 37, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Whole({0, s.H - s.Y, s.X, s.H});
    });
    Set(t, 38, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Whole({s.W - s.X, s.H - s.Y, s.W, s.H});
    });
    Set(t, 47, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Whole({0, (s.H - s.Y) / 2, s.W, (s.H + s.Y) / 2});
    });
    Set(t, 48, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Whole({(s.W - s.X) / 2, 0, (s.W + s.X) / 2, s.H});
    });

    // Next picture sliding in at full size.
    Set(t, 64, [](P c, int32_t pc) {
        TStep s(c, pc);
        // The rectangle keeps the width W, so the picture moves without scaling. With W = 200 and
        // X = 50 it spans -150 to 50, and the frame shows the right quarter of the next picture.
        s.Whole({s.X - s.W, 0, s.X, s.H});
    });
    Set(t, 65, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Whole({s.W - s.X, 0, 2 * s.W - s.X, s.H});
    });
    Set(t, 66, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Whole({0, s.Y - s.H, s.W, s.Y});
    });
    Set(t, 67, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Whole({0, s.H - s.Y, s.W, 2 * s.H - s.Y});
    });

    // Zooming copies: a growing part of the next picture, magnified.
    Set(t, 39, [](P c, int32_t pc) {
        TStep s(c, pc);
        // The source is X wide and the target 2W - X, so the scale falls to 1 as X reaches W. With
        // W = 200 and X = 50, columns 150 to 200 are stretched over -150 to 200, seven times as
        // wide.
        s.Copy({s.X - s.W, 0, s.W, s.H}, {s.W - s.X, 0, s.W, s.H});
    });
    Set(t, 40, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Copy({0, 0, 2 * s.W - s.X, s.H}, {0, 0, s.X, s.H});
    });
    Set(t, 41, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Copy({0, s.Y - s.H, s.W, s.H}, {0, s.H - s.Y, s.W, s.H});
    });
    Set(t, 42, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Copy({0, 0, s.W, 2 * s.H - s.Y}, {0, 0, s.W, s.Y});
    });
    Set(t, 43, [](P c, int32_t pc) {
        TStep s(c, pc);
        // The middle columns spread past both sides: with W = 200 and X = 50, columns 75 to 125 go
        // to -150 to 350.
        s.Copy({s.X - s.W, 0, 2 * s.W - s.X, s.H}, {(s.W - s.X) / 2, 0, (s.W + s.X) / 2, s.H});
    });
    Set(t, 44, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Copy({0, s.Y - s.H, s.W, 2 * s.H - s.Y}, {0, (s.H - s.Y) / 2, s.W, (s.H + s.Y) / 2});
    });
    Set(t, 45, [](P c, int32_t pc) {
        TStep s(c, pc);
        // Each half of the picture is squeezed into a strip that grows inward from its own edge.
        s.Copy({0, 0, s.X / 2 + 1, s.H}, {0, 0, s.W / 2 + 1, s.H});
        s.Copy({s.W - s.X / 2 - 1, 0, s.W, s.H}, {s.W / 2, 0, s.W, s.H});
    });
    Set(t, 46, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Copy({0, 0, s.W, s.Y / 2 + 1}, {0, 0, s.W, s.H / 2 + 1});
        s.Copy({0, s.H - s.Y / 2 - 1, s.W, s.H}, {0, s.H / 2, s.W, s.H});
    });
    Set(t, 69, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Copy({0, 0, 2 * s.W - s.X, 2 * s.H - s.Y}, {0, 0, s.X, s.Y});
    });
    Set(t, 70, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Copy({s.X - s.W, 0, s.W, 2 * s.H - s.Y}, {s.W - s.X, 0, s.W, s.Y});
    });
    Set(t, 71, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Copy({0, s.Y - s.H, 2 * s.W - s.X, s.H}, {0, s.H - s.Y, s.X, s.H});
    });
    Set(t, 72, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Copy({s.X - s.W, s.Y - s.H, s.W, s.H}, {s.W - s.X, s.H - s.Y, s.W, s.H});
    });
    Set(t, 73, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.Copy({s.X - s.W, s.Y - s.H, 2 * s.W - s.X, 2 * s.H - s.Y},
               {(s.W - s.X) / 2, (s.H - s.Y) / 2, (s.W + s.X) / 2, (s.H + s.Y) / 2});
    });
    Set(t, 75, [](P c, int32_t pc) {
        TStep s(c, pc);
        const int32_t W = s.W, H = s.H, X = s.X, Y = s.Y;
        s.Copy({0, 0, X / 2 + 1, Y / 2 + 1}, {0, 0, W / 2 + 1, H / 2 + 1});
        s.Copy({0, H - Y / 2, X / 2 + 1, H}, {0, H / 2 + 1, W / 2 + 1, H});
        s.Copy({W - X / 2, H - Y / 2, W, H}, {W / 2 + 1, H / 2 + 1, W, H});
        s.Copy({W - X / 2, 0, W, Y / 2 + 1}, {W / 2 + 1, 0, W, H / 2 + 1});
    });

    // Plain wipes: the next picture in place.
    Set(t, 49, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.InPlace({0, 0, s.X, s.Y});
    });
    Set(t, 50, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.InPlace({s.W - s.X, 0, s.W, s.Y});
    });
    Set(t, 51, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.InPlace({0, s.H - s.Y, s.X, s.H});
    });
    Set(t, 52, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.InPlace({s.W - s.X, s.H - s.Y, s.W, s.H});
    });
    Set(t, 53, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.InPlace({0, (s.H - s.Y) / 2, s.W, (s.H + s.Y) / 2});
    });
    Set(t, 54, [](P c, int32_t pc) {
        TStep s(c, pc);
        // Halving drops an odd column, so each strip is one wider. At W = X = 201 the strips are 0
        // to 101 and 100 to 201; without the extra column, column 100 would keep the old picture.
        s.InPlace({0, 0, s.X / 2 + 1, s.H});
        s.InPlace({s.W - s.X / 2 - 1, 0, s.W, s.H});
    });
    Set(t, 55, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.InPlace({(s.W - s.X) / 2, 0, (s.W + s.X) / 2, s.H});
    });
    Set(t, 68, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.InPlace({0, 0, s.W, s.Y / 2 + 1});
        s.InPlace({0, s.H - s.Y / 2 - 1, s.W, s.H});
    });
    Set(t, 74, [](P c, int32_t pc) {
        TStep s(c, pc);
        const int32_t W = s.W, H = s.H, X = s.X, Y = s.Y;
        s.InPlace({0, 0, X / 2 + 1, Y / 2 + 1});
        s.InPlace({0, H - Y / 2 - 1, X / 2 + 1, H});
        s.InPlace({W - X / 2 - 1, H - Y / 2 - 1, W, H});
        s.InPlace({W - X / 2 - 1, 0, W, Y / 2 + 1});
    });

    // Quarters sliding in from four sides.
    Set(t, 76, [](P c, int32_t pc) {
        TStep s(c, pc);
        const int32_t W = s.W, H = s.H, X = s.X, Y = s.Y;
        // Each quarter keeps its size and has its own side: top left comes from the left, top
        // right from above, bottom right from the right, bottom left from below. With W = 200 and
        // X = 100 the first spans -50 to 51.
        s.Copy({(X - W) / 2, 0, X / 2 + 1, H / 2 + 1}, {0, 0, W / 2 + 1, H / 2 + 1});
        s.Copy({W / 2 - 1, (Y - H) / 2, W, Y / 2 + 1}, {W / 2 - 1, 0, W, H / 2 + 1});
        s.Copy({W - X / 2, H / 2 - 1, (W - X) / 2 + W, H}, {W / 2 + 1, H / 2 - 1, W, H});
        s.Copy({0, H - Y / 2, W / 2 + 1, (H - Y) / 2 + H}, {0, H / 2 + 1, W / 2 + 1, H});
    });

    // Build-up: the finished part in place, a thin slice stretched over the rest.
    Set(t, 56, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.InPlace({s.W - s.X, 0, s.W, s.H});
        // The slice is the W / S columns just left of the finished part, held at column 0; S is at
        // least 1 for a frame with any size. With W = 900, S = 10 and X = 300, columns 510 to 600
        // are stretched over 0 to 600.
        s.Copy({0, 0, s.W - s.X, s.H}, {std::max(s.W - s.X - s.W / s.S, 0), 0, s.W - s.X, s.H});
    });
    Set(t, 57, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.InPlace({0, 0, s.X, s.H});
        s.Copy({s.X, 0, s.W, s.H}, {s.X, 0, std::min(s.W / s.S + s.X, s.W), s.H});
    });
    Set(t, 58, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.InPlace({0, s.H - s.Y, s.W, s.H});
        s.Copy({0, 0, s.W, s.H - s.Y}, {0, std::max(s.H - s.Y - s.H / s.S, 0), s.W, s.H - s.Y});
    });
    Set(t, 59, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.InPlace({0, 0, s.W, s.Y});
        s.Copy({0, s.Y, s.W, s.H}, {0, s.Y, s.W, std::min(s.H / s.S + s.Y, s.H)});
    });

    // Unroll: a mirrored roll strip beside the finished part.
    Set(t, 60, [](P c, int32_t pc) {
        TStep s(c, pc);
        const int32_t r = RollSize(s.X, s.W, false);
        // The target's left edge lies beyond its right one, which mirrors the strip. With W = 1000
        // and X = 500, r is 100: columns 600 to 700 are drawn reversed between 601 and 499.
        s.Copy({s.X + r + 1, 0, s.X - 1, s.H}, Cut({s.X + r, 0, s.X + 2 * r, s.H}, s.W, s.H));
        // Must follow the roll, whose target reaches one column into the finished part; this copy
        // covers that column.
        s.InPlace({0, 0, s.X, s.H});
    });
    Set(t, 61, [](P c, int32_t pc) {
        TStep s(c, pc);
        const int32_t r = RollSize(s.X, s.W, true), e = s.W - s.X;
        // Here e is the left edge of the finished part and the roll lies to its left. With W =
        // 1000 and X = 300, e is 700 and r is 100, so the source is 500 to 600 and the target runs
        // from 701 back to 599.
        s.Copy({e + 1, 0, e - r - 1, s.H}, Cut({e - 2 * r, 0, e - r, s.H}, s.W, s.H));
        s.InPlace({s.W - s.X, 0, s.W, s.H});
    });
    Set(t, 62, [](P c, int32_t pc) {
        TStep s(c, pc);
        const int32_t r = RollSize(s.Y, s.H, false);
        s.Copy({0, s.Y + r + 1, s.W, s.Y - 1}, Cut({0, s.Y + r, s.W, s.Y + 2 * r}, s.W, s.H));
        s.InPlace({0, 0, s.W, s.Y});
    });
    Set(t, 63, [](P c, int32_t pc) {
        TStep s(c, pc);
        const int32_t r = RollSize(s.Y, s.H, true), e = s.H - s.Y;
        s.Copy({0, e + 1, s.W, e - r - 1}, Cut({0, e - 2 * r, s.W, e - r}, s.W, s.H));
        s.InPlace({0, s.H - s.Y, s.W, s.H});
    });

    // Pushes: the output's own picture moves or squeezes, then the next picture fills the gap.
    Set(t, 146, [](P c, int32_t pc) {
        TStep s(c, pc);
        // SelfCopy has to come first: it reads columns X to W of the output, and the Copy below
        // overwrites the last X columns. Its snapshot keeps the overlapping source and target
        // apart. Right after a step at 0 the output is the current picture, which moves left by X.
        s.SelfCopy({0, 0, s.W - s.X, s.H}, {s.X, 0, s.W, s.H});
        s.Copy({s.W - s.X, 0, s.W, s.H}, {0, 0, s.X, s.H});
    });
    Set(t, 147, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.SelfCopy({s.X, 0, s.W, s.H}, {0, 0, s.W - s.X, s.H});
        s.Copy({0, 0, s.X, s.H}, {s.W - s.X, 0, s.W, s.H});
    });
    Set(t, 148, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.SelfCopy({0, 0, s.W, s.H - s.Y}, {0, s.Y, s.W, s.H});
        s.Copy({0, s.H - s.Y, s.W, s.H}, {0, 0, s.W, s.Y});
    });
    Set(t, 149, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.SelfCopy({0, s.Y, s.W, s.H}, {0, 0, s.W, s.H - s.Y});
        s.Copy({0, 0, s.W, s.Y}, {0, s.H - s.Y, s.W, s.H});
    });
    Set(t, 150, [](P c, int32_t pc) {
        TStep s(c, pc);
        // The source is the full output, so the old picture is squeezed into W - X columns instead
        // of shifted.
        s.SelfCopy({0, 0, s.W - s.X, s.H}, {0, 0, s.W, s.H});
        s.Copy({s.W - s.X, 0, s.W, s.H}, {0, 0, s.X, s.H});
    });
    Set(t, 151, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.SelfCopy({s.X, 0, s.W, s.H}, {0, 0, s.W, s.H});
        s.Copy({0, 0, s.X, s.H}, {s.W - s.X, 0, s.W, s.H});
    });
    Set(t, 152, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.SelfCopy({0, 0, s.W, s.H - s.Y}, {0, 0, s.W, s.H});
        s.Copy({0, s.H - s.Y, s.W, s.H}, {0, 0, s.W, s.Y});
    });
    Set(t, 153, [](P c, int32_t pc) {
        TStep s(c, pc);
        s.SelfCopy({0, s.Y, s.W, s.H}, {0, 0, s.W, s.H});
        s.Copy({0, 0, s.W, s.Y}, {0, s.H - s.Y, s.W, s.H});
    });
}

} // namespace transitions

// The table is built on the first call, and C++ runs the initializer of a local static once even
// with several threads. Effect number n sits at index n - 1. Step tests Procedure before calling
// it, so a number without an effect is reported and not called.
const TIEEffect* IEEffectTable() {
    static const transitions::TTable table = [] {
        transitions::TTable t{};
        transitions::AddCopyEffects(t);
        transitions::AddRegionEffects(t);
        return t;
    }();
    return table.data();
}

} // namespace orbipix
