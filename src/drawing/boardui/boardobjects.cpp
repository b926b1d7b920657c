#include "drawing/boardui/boardobjects.h"

#include <cmath>

#include "drawing/boardui/boardhost.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

int32_t ObjectCategory(const TIEVObjectStore& store, int32_t hobj) {
    const TIEVObjectRecord* r = store.Record(hobj);
    if (r == nullptr)
        return bcNone;
    const bool highlight = store.GetObjectHighlight(hobj) != 0;
    const bool clearBrush = store.GetObjectFillStyle(hobj) == bsClear;
    switch (store.GetObjectKind(hobj)) {
    case ovkMEMO:
        return highlight && store.GetObjectGroupId(hobj) > 0 ? bcCallout : bcTextBox;
    case ovkPOLYLINE:
        return highlight ? bcLineHighlighter : bcPencil;
    case ovkLINE:
        return store.GetObjectLineMode(hobj) == kTextAlongLineMode ? bcText : bcLine;
    case ovkBOX:
        if (highlight)
            return bcHighlighter;
        return clearBrush ? bcRectangle : bcFilledRectangle;
    case ovkELLIPSE:
        return clearBrush ? bcOval : bcFilledOval;
    case ovkBITMAP:
        if (store.GetObjectEmojiCode(hobj) > 0)
            return bcEmoji;
        return highlight ? bcCallout : bcWatermark;
    default:
        return bcNone;
    }
}

int32_t SelectionCategory(const TIEVObjectStore& store) {
    const int32_t count = store.SelectedCount();
    if (count == 0)
        return bcNone;
    const int32_t first = ObjectCategory(store, store.SelectedObject(0));
    for (int32_t i = 1; i < count; ++i)
        if (ObjectCategory(store, store.SelectedObject(i)) != first)
            return bcNone;
    return first;
}

int32_t SingleSelected(const TIEVObjectStore& store) {
    return store.SelectedCount() == 1 ? store.SelectedObject(0) : kIEVNone;
}

int32_t SingleSelectedCategory(const TIEVObjectStore& store) {
    return store.SelectedCount() == 1 ? ObjectCategory(store, store.SelectedObject(0)) : bcNone;
}

namespace {

int32_t FindCalloutPart(const TIEVObjectStore& store, int32_t groupId, TIEVObjectKind kind) {
    if (groupId <= 0)
        return -1;
    for (int32_t i = 0; i < store.ObjectCount(); ++i) {
        const int32_t h = store.GetObjectFromIndex(i);
        if (store.GetObjectKind(h) == kind && store.GetObjectHighlight(h) != 0 &&
            store.GetObjectGroupId(h) == groupId &&
            (kind != ovkBITMAP || store.GetObjectEmojiCode(h) <= 0))
            return h;
    }
    return -1;
}

} // namespace

int32_t FindCalloutFrame(const TIEVObjectStore& store, int32_t groupId) {
    return FindCalloutPart(store, groupId, ovkBITMAP);
}

int32_t FindCalloutText(const TIEVObjectStore& store, int32_t groupId) {
    return FindCalloutPart(store, groupId, ovkMEMO);
}

bool IsCalloutFrame(const TIEVObjectStore& store, int32_t hobj) {
    return store.GetObjectKind(hobj) == ovkBITMAP && ObjectCategory(store, hobj) == bcCallout;
}

bool IsCalloutText(const TIEVObjectStore& store, int32_t hobj) {
    return store.GetObjectKind(hobj) == ovkMEMO && ObjectCategory(store, hobj) == bcCallout;
}

int32_t CalloutMappedObject(const TIEVObjectStore& store, int32_t hobj) {
    if (store.GetObjectKind(hobj) == ovkMEMO && store.GetObjectGroupId(hobj) > 0)
        return FindCalloutFrame(store, store.GetObjectGroupId(hobj));
    return hobj;
}

int32_t DivideByPenFactor(int32_t width, int32_t penFactor) {
    if (penFactor <= 1)
        return width;
    const int32_t r = width / penFactor;
    return width > 0 && r < 1 ? 1 : r;
}

int32_t OpacityFromPercent(int32_t percent) {
    return int32_t(std::lround(percent / 100.0 * 255.0));
}

int32_t PercentFromOpacity(int32_t opacity) {
    return int32_t(std::lround(opacity / 255.0 * 100.0));
}

void WriteShadowValues(TIEVObjectStore& store, int32_t hobj, const ShadowValues& values,
                       int32_t penFactor) {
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
        return bcTextBox;
    case btCallout:
        return bcCallout;
    case btLine:
        return bcLine;
    case btText:
        return bcText;
    case btRectangle1:
        return bcRectangle;
    case btRectangle2:
        return bcFilledRectangle;
    case btEllipse1:
        return bcOval;
    case btEllipse2:
        return bcFilledOval;
    case btMarker:
        return bcHighlighter;
    default:
        return bcNone;
    }
}

} // namespace orbipix
