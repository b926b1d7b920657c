// A PSD document whose merged image is not real (the application that wrote it left a blank or
// stale one) is shown from its layers: each visible layer laid over a transparent canvas in
// order, with its opacity, its own transparency and its user mask.
#pragma once

#include <cstdint>

#include "imaging/codecs/psd/psdfilt.h"

namespace orbipix {

// Composes the layers onto a width x height 24-bit image with an alpha channel. Layers are taken
// bottom first, as the document lists them; hidden layers are left out; a mask layer (IsMask)
// scales the transparency of the layer before it inside its rectangle. Each blend mode the format
// defines is laid by the usual compositing rule with that mode's formula (dissolve lays each pixel
// whole or not at all by a fixed pattern of the document position); unknown keys are laid as
// normal. A single opaque layer covering the canvas is copied as it is. False (image untouched)
// when there is nothing to compose or the canvas cannot be allocated.
bool ComposePsdLayers(const TIEMyLayerList& layers, int32_t width, int32_t height,
                      TIEBitmap& image);

} // namespace orbipix
