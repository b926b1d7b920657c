// What the drawing board knows of the objects on its canvas: the tool page (category) each object
// belongs to, the common category of a selection, the two halves of a callout, and the unit
// conversions between the page controls and the object fields (pen factor, opacity, shadow).
#pragma once

#include <cstdint>

#include "drawing/settings/textboardsettings.h"

namespace orbipix {

class TIEVObjectStore;

// The board's tool pages; an object's category is the page that edits it.
enum TBoardCategory : int32_t {
    bcNone = 0,
    bcTextBox = 1,
    bcPencil = 2,
    bcLine = 3,
    bcRectangle = 4,
    bcFilledRectangle = 5,
    bcOval = 6,
    bcFilledOval = 7,
    bcHighlighter = 8,
    bcWatermark = 9,
    bcLineHighlighter = 10,
    bcCallout = 11,
    bcText = 12,
    bcEmoji = 13,
};
constexpr int32_t kBoardPageCount = 14;

// The line mode of a text laid along a line.
constexpr int32_t kTextAlongLineMode = 100;

int32_t ObjectCategory(const TIEVObjectStore& store, int32_t hobj);
// The category every selected object shares; 0 when nothing is selected or they differ.
int32_t SelectionCategory(const TIEVObjectStore& store);
// The only selected object, else -3 (kIEVNone).
int32_t SingleSelected(const TIEVObjectStore& store);
// The category of the only selected object, else 0.
int32_t SingleSelectedCategory(const TIEVObjectStore& store);

// A callout is a frame picture and a text box, both with the highlight flag, sharing a group id
// above 0. The first of each in z-order; -1 when there is none (or the group id is not above 0).
int32_t FindCalloutFrame(const TIEVObjectStore& store, int32_t groupId);
int32_t FindCalloutText(const TIEVObjectStore& store, int32_t groupId);
bool IsCalloutFrame(const TIEVObjectStore& store, int32_t hobj);
bool IsCalloutText(const TIEVObjectStore& store, int32_t hobj);
// The object a style change of the callout goes to: a callout text box's frame picture (-1 when
// the frame is missing), any other object itself.
int32_t CalloutMappedObject(const TIEVObjectStore& store, int32_t hobj);

// A width read back from an object: divided by the pen factor, a positive width never below 1.
int32_t DivideByPenFactor(int32_t width, int32_t penFactor);
// Slider position 0..100 to object opacity 0..255 and back, rounded.
int32_t OpacityFromPercent(int32_t percent);
int32_t PercentFromOpacity(int32_t opacity);
// Writes a page's shadow values into an object's (or the defaults record's, hobj -1) shadow:
// offsets and radius times the pen factor, intensity the darkness; the enabled flag untouched.
void WriteShadowValues(TIEVObjectStore& store, int32_t hobj, const ShadowValues& values,
                       int32_t penFactor);

} // namespace orbipix
