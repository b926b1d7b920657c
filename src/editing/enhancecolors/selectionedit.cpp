/*
 * Cuts the selection's bounding box out of a view's picture as 24-bit pixels and later writes an
 * adjusted box back through the mask. Both directions take the box from the mask's current bounds,
 * so the selection must stay put in between: one moved but equal in size would still be accepted.
 */
#include "editing/enhancecolors/selectionedit.h"

#include "imaging/container/iemask.h"
#include "imaging/container/ieutils.h"
#include "imaging/view/imagoview.h"

namespace orbipix {

bool HasPixelSelection(TImagoView& view) {
    return !view.IsEmpty() && view.Selected() && !view.Mask().IsEmpty();
}

bool SelectionBoxPicture(TImagoView& view, TIEBitmap& target) {
    if (!HasPixelSelection(view))
        return false;
    const TIEMask& mask = view.Mask();
    TIEBitmap* image = view.IEBitmap();
    // The mask's bounds are inclusive, hence the + 1: X1 = 10 and X2 = 19 make 10 columns.
    const int32_t w = mask.X2() - mask.X1() + 1, h = mask.Y2() - mask.Y1() + 1;
    if (!target.Allocate(w, h, image->PixelFormat()))
        return false;
    // Paletted pixels are only indices, so the target needs the palette before its conversion to
    // 24-bit below.
    if (image->PixelFormat() == ie8p)
        image->CopyPaletteTo(&target);
    image->CopyRectTo(target, mask.X1(), mask.Y1(), 0, 0, w, h);
    target.RemoveAlphaChannel();
    if (target.PixelFormat() != ie24RGB)
        target.ConvertToPixelFormat(ie24RGB);
    return true;
}

bool SelectionPicture(TImagoView& view, TIEBitmap& target, TColor fill) {
    TIEBitmap box;
    if (!SelectionBoxPicture(view, box))
        return false;
    target.Allocate(box.Width(), box.Height(), ie24RGB);
    target.RemoveAlphaChannel();
    target.Fill(double(fill));
    view.Mask().CopyBitmapThroughMask(target, box, false, true, true);
    return true;
}

bool MergeThroughSelection(TImagoView& view, TIEBitmap& box) {
    if (!HasPixelSelection(view))
        return false;
    const TIEMask& mask = view.Mask();
    // Tested before the conversion below, so a refused box leaves the picture's format alone too.
    if (box.Width() != mask.X2() - mask.X1() + 1 || box.Height() != mask.Y2() - mask.Y1() + 1 ||
        box.PixelFormat() != ie24RGB)
        return false;
    TIEBitmap* image = view.IEBitmap();
    if (image->PixelFormat() != ie24RGB)
        image->ConvertToPixelFormat(ie24RGB);
    mask.CopyBitmapThroughMask(*image, box, false, true, false);
    view.Update();
    return true;
}

} // namespace orbipix
