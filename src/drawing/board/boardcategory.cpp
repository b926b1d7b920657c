/*
 * Classifies canvas objects by the fields of their store records and finds the halves of callouts
 * through their shared group id. ObjectCategory decides for one object, and the selection
 * functions build on it to pick the tool page for what is selected. Nothing is cached, so each
 * answer follows the store's current state; only the two SelectCallout functions change anything,
 * namely the selection.
 */
#include "drawing/board/boardcategory.h"

#include "drawing/merge/callouts.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

int32_t ObjectCategory(const TIEVObjectStore& store, int32_t hobj) {
    // The sign test keeps the defaults record, handle -1, from being classified as an object.
    const TIEVObjectRecord* r = hobj >= 0 ? store.Record(hobj) : nullptr;
    if (r == nullptr)
        return bpReady;
    const bool highlight = r->Highlight != 0;
    switch (r->Kind) {
    case ovkMEMO:
        // Both conditions are needed: a highlighted text box outside a group is still edited as a
        // plain one.
        return highlight && r->GroupId > 0 ? bpCallout : bpTextBox;
    case ovkPOLYLINE:
        return highlight ? bpLineHighlighter : bpPencil;
    case ovkLINE:
        return r->LineMode == kLineModeText ? bpText : bpLine;
    case ovkBOX:
        if (highlight)
            return bpHighlighter;
        return r->BrushStyle == bsClear ? bpRectangle : bpFilledRectangle;
    case ovkELLIPSE:
        return r->BrushStyle == bsClear ? bpOval : bpFilledOval;
    case ovkBITMAP:
        // Tested before the highlight flag, so a picture with an emoji code is an emoji even when
        // highlighted.
        if (r->EmojiCode > 0)
            return bpEmoji;
        // The group id is not asked for here, unlike in IsCalloutFrame.
        return highlight ? bpCallout : bpWatermark;
    default:
        return bpReady;
    }
}

int32_t SingleSelected(const TIEVObjectStore& store) {
    return store.SelectedCount() == 1 ? store.SelectedObject(0) : kIEVNone;
}

int32_t FirstSelected(const TIEVObjectStore& store) {
    return store.SelectedCount() > 0 ? store.SelectedObject(0) : kIEVNone;
}

int32_t SingleSelectedCategory(const TIEVObjectStore& store) {
    return ObjectCategory(store, SingleSelected(store));
}

int32_t SelectionCategory(const TIEVObjectStore& store) {
    const int32_t count = store.SelectedCount();
    if (count == 0)
        return bpReady;
    // The first object sets the category the others must match. A callout's frame and text both
    // give bpCallout, so selecting the pair still opens the callout page, while a line and a box
    // give bpReady.
    const int32_t first = ObjectCategory(store, store.SelectedObject(0));
    for (int32_t i = 1; i < count; ++i)
        if (ObjectCategory(store, store.SelectedObject(i)) != first)
            return bpReady;
    return first;
}

bool IsCalloutFrame(const TIEVObjectStore& store, int32_t hobj) {
    const TIEVObjectRecord* r = hobj >= 0 ? store.Record(hobj) : nullptr;
    return r != nullptr && r->Kind == ovkBITMAP && r->Highlight != 0 && r->GroupId > 0;
}

bool IsCalloutText(const TIEVObjectStore& store, int32_t hobj) {
    const TIEVObjectRecord* r = hobj >= 0 ? store.Record(hobj) : nullptr;
    return r != nullptr && r->Kind == ovkMEMO && r->Highlight != 0 && r->GroupId > 0;
}

int32_t FindCalloutFrame(const TIEVObjectStore& store, int32_t groupId) {
    return CalloutGroupMember(store, groupId, ovkBITMAP);
}

int32_t FindCalloutText(const TIEVObjectStore& store, int32_t groupId) {
    return CalloutGroupMember(store, groupId, ovkMEMO);
}

int32_t FindSelectedCalloutText(const TIEVObjectStore& store, int32_t groupId) {
    // Callout group ids start above 0, so no text can match a lower one.
    if (groupId <= 0)
        return -1;
    for (int32_t i = store.SelectedCount() - 1; i >= 0; --i) {
        const int32_t hobj = store.SelectedObject(i);
        if (IsCalloutText(store, hobj) && store.GetObjectGroupId(hobj) == groupId)
            return hobj;
    }
    return -1;
}

void SelectCalloutTexts(TIEVObjectStore& store) {
    // The selection grows while it is walked: only the objects selected at the start count.
    const int32_t count = store.SelectedCount();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t hobj = store.SelectedObject(i);
        if (!IsCalloutFrame(store, hobj))
            continue;
        // Searched in the whole store, not just the selection; a group without a text box gives a
        // negative handle and adds nothing.
        const int32_t text = FindCalloutText(store, store.GetObjectGroupId(hobj));
        if (text >= 0)
            store.SelectObject(text);
    }
}

void SelectCalloutFrames(TIEVObjectStore& store) {
    // Fixed before the loop, as in SelectCalloutTexts, because the frames added below lengthen the
    // selection.
    const int32_t count = store.SelectedCount();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t hobj = store.SelectedObject(i);
        if (!IsCalloutText(store, hobj))
            continue;
        const int32_t frame = FindCalloutFrame(store, store.GetObjectGroupId(hobj));
        if (frame >= 0)
            store.SelectObject(frame);
    }
}

} // namespace orbipix
