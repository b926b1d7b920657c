// Lengthening a text along a line to its words while they are typed.
#include <algorithm>
#include <cstdlib>

#include "imaging/vector/text/ievtextline.h"
#include "imaging/vector/view/imagovect.h"

namespace orbipix {

bool TImagoVect::FitLineToText(int32_t hobj, const std::function<void()>& notify) {
    TIEVObjectRecord* r = store_.Record(hobj);
    if (r == nullptr || hobj == kIEVDefaults || (r->Kind != ovkLINE && r->Kind != ovkLABELLINE) ||
        r->LineMode != 100)
        return false;
    // The fit follows a straight line only: a curve keeps the shape its handles give it.
    if (r->Curve1 != 0 || r->Curve2 != 0)
        return false;
    const bool reversed = r->X2 < r->X1;
    const QPoint left = reversed ? QPoint(r->X2, r->Y2) : QPoint(r->X1, r->Y1);
    const QPoint right = reversed ? QPoint(r->X1, r->Y1) : QPoint(r->X2, r->Y2);
    QPoint end;
    BuildTextAlongLinePath(
        left, left, right, right, r->LineText, r->FontName, r->TextFontStyle, r->LineTextAlign,
        int32_t(std::min<int64_t>(std::llabs(r->TextFontHeight), INT32_MAX)), 1.0, true, end);
    if (end == QPoint(0, 0))
        return false;
    if (reversed) {
        r->X1 = end.x();
        r->Y1 = end.y();
    } else {
        r->X2 = end.x();
        r->Y2 = end.y();
    }
    viewport()->update();
    if (notify)
        notify();
    return true;
}

} // namespace orbipix
