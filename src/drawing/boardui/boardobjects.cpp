/*
 * Converts between the values the tool pages show and the ones drawing objects hold, and maps tool
 * buttons and callout parts to what a style change concerns.
 */
#include "drawing/boardui/boardobjects.h"

#include <cmath>

#include "drawing/boardui/boardhost.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

int32_t CalloutMappedObject(const TIEVObjectStore& store, int32_t hobj) {
    if (store.GetObjectKind(hobj) == ovkMEMO && store.GetObjectGroupId(hobj) > 0)
        return FindCalloutFrame(store, store.GetObjectGroupId(hobj));
    return hobj;
}

// With factor 2, a width of 7 gives 3 and a width of 1 gives 1 instead of 0, so a visible line
// never reads back as none; 0 stays 0.
int32_t DivideByPenFactor(int32_t width, int32_t penFactor) {
    if (penFactor <= 1)
        return width;
    const int32_t r = width / penFactor;
    return width > 0 && r < 1 ? 1 : r;
}

// For example 128 gives 50.2, so 50, and 255 gives 100.
int32_t PercentFromOpacity(int32_t opacity) {
    return int32_t(std::lround(opacity / 255.0 * 100.0));
}

void WriteShadowValues(TIEVObjectStore& store, int32_t hobj, const ShadowValues& values,
                       int32_t penFactor) {
    // An object without a shadow record is left as it is; none is made here.
    TIEVSoftShadow* shadow = store.GetObjectShadow(hobj);
    if (shadow == nullptr)
        return;
    shadow->OffsetX = values.OffsetX * penFactor;
    shadow->OffsetY = values.OffsetY * penFactor;
    shadow->Radius = double(values.Blur * penFactor);
    shadow->Intensity = values.Darkness;
}

int32_t ToolButtonCategory(TBoardTool tool) {
    switch (tool) {
    case btTextBox:
        return bpTextBox;
    case btCallout:
        return bpCallout;
    case btLine:
        return bpLine;
    case btText:
        return bpText;
    case btRectangle1:
        return bpRectangle;
    case btRectangle2:
        return bpFilledRectangle;
    case btEllipse1:
        return bpOval;
    case btEllipse2:
        return bpFilledOval;
    case btMarker:
        return bpHighlighter;
    default:
        return bpReady;
    }
}

} // namespace orbipix
