// Photos stored on their side are shown upright by their EXIF orientation: the viewer turns the
// pixels itself, exactly once, whichever road the picture takes (a decode here or on a worker, the
// start-up decode, the pre-load, the full-resolution reload, a page of a TIFF). The readers are
// asked not to turn, and a turned picture is marked upright (orientation 1), so that a picture
// taken from a cache is not turned again and a save of it writes the pixels as they are shown.
// Plain functions on values the caller owns; safe on any thread.
#pragma once

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;

// Switches the readers' own turning off for a decode with these parameters.
void KeepStoredOrientation(TIOParamsVals& params);
// Turns a JPEG or TIFF whose parameters carry an orientation of 2 to 8 upright and sets the
// orientation to 1; true when it turned. Other pictures are left alone.
bool TurnUpright(TIEBitmap& bitmap, TIOParamsVals& params);

} // namespace orbipix
