// How the board sorts the objects of its canvas: the tool page (category) that edits an object,
// the categories of the selection, and the two halves of a callout (a frame picture and a text
// box that share a group id). Pure functions of the object store, so that every board part and
// the tests use the same rules.
#pragma once

#include <cstdint>

namespace orbipix {

class TIEVObjectStore;

// Tool page indices; an object's category is the page that edits it.
enum TBoardPage : int32_t {
    bpReady = 0,
    bpTextBox = 1,
    bpPencil = 2,
    bpLine = 3,
    bpRectangle = 4,
    bpFilledRectangle = 5,
    bpOval = 6,
    bpFilledOval = 7,
    bpHighlighter = 8,
    bpWatermark = 9,
    bpLineHighlighter = 10,
    bpCallout = 11,
    bpText = 12,
    bpEmoji = 13,
};
constexpr int32_t kBoardPageCount = 14;

// The line mode of a line that carries a text along it.
constexpr int32_t kLineModeText = 100;

// The category of one object; 0 for anything else (dead handles included).
int32_t ObjectCategory(const TIEVObjectStore& store, int32_t hobj);
// The handle of the only selected object / of the first selected one, else kIEVNone (handle 0
// is a real object, so it cannot stand for "none").
int32_t SingleSelected(const TIEVObjectStore& store);
int32_t FirstSelected(const TIEVObjectStore& store);
int32_t SingleSelectedCategory(const TIEVObjectStore& store);
// The category all selected objects share; 0 with nothing selected or when they differ.
int32_t SelectionCategory(const TIEVObjectStore& store);

// A callout's frame: a picture with the highlight flag and a group id above 0.
bool IsCalloutFrame(const TIEVObjectStore& store, int32_t hobj);
// A callout's text: a text box with the highlight flag and a group id above 0.
bool IsCalloutText(const TIEVObjectStore& store, int32_t hobj);
// The first frame / text box of the group in z-order; -1 when there is none.
int32_t FindCalloutFrame(const TIEVObjectStore& store, int32_t groupId);
int32_t FindCalloutText(const TIEVObjectStore& store, int32_t groupId);
// The text box of the group among the selection, searched from the last selected; -1 when none.
int32_t FindSelectedCalloutText(const TIEVObjectStore& store, int32_t groupId);
// Adds the text box of every selected frame (SelectCalloutTexts) or the frame of every selected
// callout text (SelectCalloutFrames) to the selection.
void SelectCalloutTexts(TIEVObjectStore& store);
void SelectCalloutFrames(TIEVObjectStore& store);

} // namespace orbipix
