// Shared by the two halves of the table of named effects (rectangle copies, clip regions).
#pragma once

#include <algorithm>
#include <array>
#include <cstring>

#include "imaging/view/transitions/transitionframes.h"

namespace orbipix::transitions {

// One call of a named effect: the frame size, the progress extents and the drawing helpers.
struct TStep {
    TIEEffectCanvas& Canvas;
    int32_t Percentage;
    int32_t W, H, X, Y, S;

    TStep(TIEEffectCanvas& canvas, int32_t percentage)
        : Canvas(canvas), Percentage(percentage), W(canvas.Output->width()),
          H(canvas.Output->height()) {
        const TIEProgressExtents e = IEProgressExtents(W, H, percentage);
        X = e.X;
        Y = e.Y;
        S = e.S;
    }

    // Rectangle `d` of the output from rectangle `s` of the next frame, stretched as needed.
    void Copy(TIERect d, TIERect s) const { IEStretchCopy(*Canvas.Output, d, *Canvas.Next, s); }
    void Whole(TIERect d) const { Copy(d, {0, 0, W, H}); }
    void InPlace(TIERect r) const { Copy(r, r); }
    // Rectangle `d` of the output from rectangle `s` of the output as it was before this call.
    void SelfCopy(TIERect d, TIERect s) const {
        QImage& snap = *Canvas.Snapshot;
        const QImage& out = *Canvas.Output;
        if (snap.size() != out.size() || snap.format() != out.format())
            snap = QImage(out.size(), out.format());
        std::memcpy(snap.bits(), out.constBits(), size_t(out.sizeInBytes()));
        IEStretchCopy(*Canvas.Output, d, snap, s);
    }
    TIERegion& NewRegion(TIERegion* region) const {
        region->Reset(W, H);
        return *region;
    }
    TIERegion& Region() const { return NewRegion(Canvas.Region); }
    // Draws the whole next frame through the region.
    void Draw(TIERegion& region) const {
        region.Normalize();
        region.Draw(*Canvas.Output, *Canvas.Next);
    }
    int32_t Random(int32_t n) const { return IERandom(*Canvas.RandomState, n); }
};

using TTable = std::array<TIEEffect, kIEEffectTableSize>;
inline void Set(TTable& table, int32_t type, TIEEffectProcedure procedure) {
    table[size_t(type - 1)].Procedure = procedure;
}

void AddCopyEffects(TTable& table);
void AddRegionEffects(TTable& table);

} // namespace orbipix::transitions
