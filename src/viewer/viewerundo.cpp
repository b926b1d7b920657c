// Undo and redo of the edits made to the shown picture. Each edit saves a copy of the picture
// before it changes; undo puts that copy back and keeps the undone state for redo.
#include "imaging/container/ieutils.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"

namespace orbipix {
namespace {

// How many edits can be undone one after another.
constexpr int32_t kViewerUndoLimit = 10;

// The picture's redrawing is held while the stacks swap it, and released on every way out.
struct TRedrawHold {
    TImagoView& view;
    explicit TRedrawHold(TImagoView& v) : view(v) { view.LockUpdate(); }
    ~TRedrawHold() { view.UnlockUpdate(); }
};

} // namespace

void TFImageViewer::SetUpUndo() {
    TImagoProc* proc = imago_->GetProc();
    proc->SetUndoLimit(kViewerUndoLimit);
    proc->AutoUndo = true;
    // A new edit after an undo starts a new history: what was undone cannot come back.
    proc->ClearRedoOnSaveUndo = true;
}

bool TFImageViewer::CanUndo() {
    return !imago_->IsEmpty() && imago_->GetProc()->UndoCount() > 0;
}

bool TFImageViewer::CanRedo() {
    return !imago_->IsEmpty() && imago_->GetProc()->RedoCount() > 0;
}

void TFImageViewer::UndoLastEdit() {
    if (CanUndo())
        StepEditHistory(false);
}

void TFImageViewer::RedoLastEdit() {
    if (CanRedo())
        StepEditHistory(true);
}

void TFImageViewer::StepEditHistory(bool redo) {
    try {
        TImagoProc& proc = *imago_->GetProc();
        bool sizeChanged = false;
        {
            TRedrawHold hold(*imago_);
            imago_->CancelDelayedZoom(true);
            const TIEBitmap* before = imago_->IEBitmap();
            const int32_t w = before ? before->Width() : 0, h = before ? before->Height() : 0;
            if (redo) {
                // Saving the undo copy must not empty the redo stack that is being used.
                struct TRestoreClear {
                    TImagoProc& proc;
                    bool was;
                    ~TRestoreClear() { proc.ClearRedoOnSaveUndo = was; }
                } restore{proc, proc.ClearRedoOnSaveUndo};
                proc.ClearRedoOnSaveUndo = false;
                proc.SaveUndoCaptioned(proc.GetRedoCaption(0));
                proc.Redo();
                proc.DiscardLastRedo();
            } else {
                proc.SaveRedoCaptioned(proc.GetUndoCaption(0));
                proc.Undo();
                proc.DiscardLastUndo();
            }
            if (const TIEBitmap* after = imago_->IEBitmap()) {
                sizeChanged = after->Width() != w || after->Height() != h;
                FImageWidth = FCurrentImageInfo.Width = after->Width();
                FImageHeight = FCurrentImageInfo.Height = after->Height();
            }
        }
        if (sizeChanged)
            ZoomToBestFit();
        imago_->update();
        // An undo may bring back what the information panel described before the edit.
        if (!redo)
            FillExifTable();
        UpdateStatusInfo();
    } catch (...) {
        // The undo store keeps its picture whole; the view shows what the step left.
    }
}

} // namespace orbipix
