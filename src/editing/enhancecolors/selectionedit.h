// An adjustment of the viewer's selection: the window works on the selection's bounding box and
// OK writes the result back through the selection's mask, so that only selected pixels change
// (a feathered mask blends by its degree).
#pragma once

#include "common/graphicstypes.h"

namespace orbipix {

class TIEBitmap;
class TImagoView;

// True when the view has a selection with at least one selected pixel.
bool HasPixelSelection(TImagoView& view);

// The selection's bounding box as a 24-bit picture: the view's pixels where selected, `fill`
// elsewhere (so that a preview shows which pixels are taken). False without a selection.
bool SelectionPicture(TImagoView& view, TIEBitmap& target, TColor fill);

// The view's pixels of the selection's bounding box, as they are, in 24-bit. False without one.
bool SelectionBoxPicture(TImagoView& view, TIEBitmap& target);

// Writes `box` (the size of the selection's bounding box) into the view's picture through the
// selection's mask; a picture that is not 24-bit becomes 24-bit first, as an adjustment of the
// whole picture makes it. False, with the picture untouched, without a selection or when the
// sizes differ.
bool MergeThroughSelection(TImagoView& view, TIEBitmap& box);

} // namespace orbipix
