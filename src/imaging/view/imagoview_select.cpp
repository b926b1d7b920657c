// The view's selection methods: forwards to the selection it owns (ieviewselection.cpp).
#include "imaging/view/imagoview.h"

namespace orbipix {

// Gives users of the view a single object to call for selection work: each method here passes its
// arguments unchanged to the method of the same name on selection_ and hands back that call's
// result where there is one. No coordinate is converted or clamped at this level and no repaint is
// started, so the meaning of a coordinate, an op or a hit code, and any order of calls, is decided
// by selection_. A changed signature there has to be carried into its forwarder here.
void TImagoView::SetSelectionOptions(TIESelectionOptions value) {
    selection_.SetSelectionOptions(value);
}

void TImagoView::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t op) {
    selection_.Select(x1, y1, x2, y2, op);
}

void TImagoView::AddSelectPoint(int32_t x, int32_t y) {
    selection_.AddSelectPoint(x, y);
}

void TImagoView::AddSelectBreak() {
    selection_.AddSelectBreak();
}

void TImagoView::EndSelect(bool shift) {
    selection_.EndSelect(shift);
}

void TImagoView::MaskFromPolygon() {
    selection_.MaskFromPolygon();
}

void TImagoView::ClearSelection(bool restoreCursor) {
    selection_.ClearSelection(restoreCursor);
}

void TImagoView::SelectMagicWand(int32_t x, int32_t y, int32_t op) {
    selection_.SelectMagicWand(x, y, op);
}

// The result is selection_'s own answer, passed on as it is; OffsetSelection below takes the same
// deltas but reports nothing back.
int32_t TImagoView::MoveSelection(int32_t hit, int32_t dx, int32_t dy) {
    return selection_.MoveSelection(hit, dx, dy);
}

void TImagoView::OffsetSelection(int32_t dx, int32_t dy) {
    selection_.OffsetSelection(dx, dy);
}

int32_t TImagoView::GetSelectionLeft() {
    return selection_.GetSelectionLeft();
}

int32_t TImagoView::GetSelectionTop() {
    return selection_.GetSelectionTop();
}

int32_t TImagoView::GetSelectionRight() {
    return selection_.GetSelectionRight();
}

int32_t TImagoView::GetSelectionBottom() {
    return selection_.GetSelectionBottom();
}

bool TImagoView::IsPointInSelection(int32_t x, int32_t y) {
    return selection_.IsPointInSelection(x, y);
}

void TImagoView::SetSelectionAspectRatio(double ratio) {
    selection_.SetSelectionAspectRatio(ratio);
}

void TImagoView::SetSelectionColorA(TColor colour) {
    selection_.SetSelectionColorA(colour);
}

void TImagoView::SetSelectionColorB(TColor colour) {
    selection_.SetSelectionColorB(colour);
}

// The bitmap is handed on by reference, so it stays the caller's object and this layer keeps no
// hold on it.
void TImagoView::CopySelectionToBitmap(TIEBitmap& target) {
    selection_.CopySelectionToBitmap(target);
}

void TImagoView::SaveSelection(TStream& stream) {
    selection_.SaveSelection(stream);
}

// The bool is passed through unchanged, and so is an exception from selection_, since nothing here
// catches one.
bool TImagoView::LoadSelection(TStream& stream) {
    return selection_.LoadSelection(stream);
}

void TImagoView::PushSelection() {
    selection_.PushSelection();
}

bool TImagoView::PopSelection() {
    return selection_.PopSelection();
}

void TImagoView::ZoomToSelection(bool keepSelection) {
    selection_.ZoomToSelection(keepSelection);
}

TIEGrip TImagoView::GetGripAt(int32_t x, int32_t y, Qt::KeyboardModifiers shift) {
    return selection_.GetGripAt(x, y, shift);
}

int32_t TImagoView::GetSelectionHit(int32_t x, int32_t y, Qt::KeyboardModifiers shift) {
    return selection_.GetSelectionHit(x, y, shift);
}

TIEGrip TImagoView::ResizeSelectionByGrip(TIEGrip grip, int32_t x, int32_t y, bool keepRatio) {
    return selection_.ResizeSelectionByGrip(grip, x, y, keepRatio);
}

} // namespace orbipix
