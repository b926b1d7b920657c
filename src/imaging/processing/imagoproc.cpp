/*
 * Ties image operations to the bitmap they change and keeps the undo and redo stacks. work_ is the
 * bitmap in use: a view's own image, one supplied by the caller, or an owned image wrapped around
 * a QImage, in which case attachedVcl_ is set. An operation calls one of the Begin methods,
 * changes the bitmap it receives, then hands that bitmap to the matching End method, which merges
 * or drops it. Both stacks keep the newest entry at the back, while the public index n counts from
 * the newest, starting at 0.
 */
#include "imaging/processing/imagoproc.h"

#include <QImage>

#include "imaging/container/iemask.h"

namespace orbipix {

TImagoProc::TImagoProc() {
    NewOwnedWork();
}

// The listener goes first because its callback holds this object's pointer.
TImagoProc::~TImagoProc() {
    RemoveListener();
    ClearAllUndo();
    ClearAllRedo();
}

// ---- attachment ----

void TImagoProc::NewOwnedWork() {
    // Assigning frees the previous owned image, so work_ must be pointed at the new one straight
    // away.
    ownedWork_ = std::make_unique<TIEBitmap>();
    work_ = ownedWork_.get();
}

// Must run while attachedImago_ still names the view that issued the number; -1 means nothing is
// registered.
void TImagoProc::RemoveListener() {
    if (attachedImago_ != nullptr && listener_ >= 0)
        attachedImago_->RemoveChangeListener(listener_);
    listener_ = -1;
}

// Attaching the same view again changes nothing, but null always goes through and leaves a fresh,
// empty owned image, so work_ is valid afterwards.
void TImagoProc::SetAttachedImago(TIEProcView* view) {
    if (view == attachedImago_ && view != nullptr)
        return;
    RemoveListener();
    attachedImago_ = nullptr;
    if (view == nullptr) {
        attachedVcl_ = nullptr;
        NewOwnedWork();
        return;
    }
    // ownedWork_ stays null when the view supplies its own TIEBitmap. ViewImageChanged later
    // relies on this to tell the two kinds of view apart.
    ownedWork_.reset();
    attachedImago_ = view;
    attachedVcl_ = view->GetVclBitmap();
    work_ = view->GetImageBitmap();
    if (work_ == nullptr) {
        // The view keeps a QImage: the component's own work image wraps it.
        NewOwnedWork();
        if (attachedVcl_ != nullptr)
            work_->EncapsulateTBitmap(attachedVcl_, true);
    } else {
        attachedVcl_ = nullptr;
    }
    listener_ = view->AddChangeListener([this](bool destroying) { ViewImageChanged(destroying); });
}

// The bitmap stays the caller's property and must outlive its use here. Null is accepted:
// PrepareWorkBitmap then returns false and operations do nothing.
void TImagoProc::SetWorkBitmap(TIEBitmap* bitmap) {
    attachedVcl_ = nullptr;
    ownedWork_.reset();
    work_ = bitmap;
}

// Null is ignored while a view is attached, so clearing a bitmap cannot cut the link to the view.
// A real bitmap replaces the view.
void TImagoProc::AttachIEBitmap(TIEBitmap* bitmap) {
    if (bitmap == nullptr && attachedImago_ != nullptr)
        return;
    if (bitmap != nullptr) {
        RemoveListener();
        attachedImago_ = nullptr;
    }
    SetWorkBitmap(bitmap);
}

// Follows the same null rule as AttachIEBitmap, but null without a view leaves an empty owned
// image rather than no image.
void TImagoProc::AttachVclBitmap(QImage* bitmap) {
    if (bitmap == nullptr && attachedImago_ != nullptr)
        return;
    if (bitmap != nullptr) {
        RemoveListener();
        attachedImago_ = nullptr;
    }
    NewOwnedWork();
    attachedVcl_ = bitmap;
    if (bitmap != nullptr)
        work_->EncapsulateTBitmap(bitmap, true);
}

// Called by the view through the listener. It fetches the bitmap pointers afresh, since the view
// may have exchanged its image and the old pointers would then dangle.
void TImagoProc::ViewImageChanged(bool destroying) {
    try {
        if (attachedImago_ == nullptr)
            return;
        if (destroying) {
            // The view's registration dies with it.
            listener_ = -1;
            attachedImago_ = nullptr;
            attachedVcl_ = nullptr;
            NewOwnedWork();
            return;
        }
        attachedVcl_ = attachedImago_->GetVclBitmap();
        // An owned image means the view was attached with a QImage, so the wrapper is renewed;
        // otherwise work_ follows the view's TIEBitmap, which may be null.
        if (ownedWork_ != nullptr) {
            if (attachedVcl_ != nullptr)
                work_->EncapsulateTBitmap(attachedVcl_, true);
        } else {
            work_ = attachedImago_->GetImageBitmap();
            if (work_ != nullptr)
                attachedVcl_ = nullptr;
        }
    } catch (...) {
        // A view notifying from its own change must not be disturbed by the component.
    }
}

// While a view is attached its colour counts; background_ keeps its value and applies again once
// the view is gone.
TColor TImagoProc::Background() const {
    return attachedImago_ != nullptr ? attachedImago_->Background() : background_;
}

void TImagoProc::SetBackground(TColor colour) {
    if (attachedImago_ != nullptr)
        attachedImago_->SetBackground(colour);
    else
        background_ = colour;
}

// Lowering the limit drops nothing yet; the surplus goes at the next push onto each stack.
void TImagoProc::SetUndoLimit(int32_t limit) {
    undoLimit_ = limit < 1 ? 1 : limit;
}

// ---- the operation frame ----

bool TImagoProc::PrepareWorkBitmap(TIEPixelFormatSet allowed) {
    if (work_ == nullptr)
        return false;
    // An abort request lasts for one operation only, so it is cleared whenever a new one is
    // prepared.
    Aborting = false;
    // Wraps the QImage again so that work_ describes it as it is now, not as it was at the last
    // operation.
    if (attachedVcl_ != nullptr)
        work_->EncapsulateTBitmap(attachedVcl_, false);
    // An empty set means that any format will do, which is how the undo methods call this.
    if (allowed == 0)
        return true;
    const TIEPixelFormat format = work_->PixelFormat();
    // The range test comes first, so a format numbered 16 or higher is refused without being
    // looked up in the set.
    return format < 16 && (allowed & IEFormatBit(format)) != 0;
}

// Ends an operation. An image wrapped around a QImage loses its alpha channel here, and the view,
// if there is one, is told to repaint and then that its image changed.
void TImagoProc::UpdateAttached() {
    if (work_ != nullptr && attachedVcl_ != nullptr)
        work_->RemoveAlphaChannel();
    if (attachedImago_ != nullptr) {
        attachedImago_->Update();
        attachedImago_->ImageChange();
    }
}

bool TImagoProc::GetSelectionInfo(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                                  std::vector<QPoint>& polygon, TIEMask*& mask) {
    if (attachedVcl_ != nullptr && work_ != nullptr)
        work_->EncapsulateTBitmap(attachedVcl_, false);
    // The whole image is the default, so the rectangle is usable even when the result is false.
    x1 = 0;
    y1 = 0;
    x2 = work_ != nullptr ? work_->Width() : 0;
    y2 = work_ != nullptr ? work_->Height() : 0;
    mask = nullptr;
    polygon.clear();
    if (attachedImago_ == nullptr || !attachedImago_->HasSelections())
        return false;
    mask = attachedImago_->SelectionMask();
    if (mask == nullptr)
        return false;
    // The mask's X2 and Y2 are inclusive while the returned ones are exclusive: mask columns 10 to
    // 19 give x1 = 10 and x2 = 20, a width of 10. An empty mask leaves the whole image selected.
    if (!mask->IsEmpty()) {
        x1 = mask->X1();
        y1 = mask->Y1();
        x2 = mask->X2() + 1;
        y2 = mask->Y2() + 1;
    }
    polygon = attachedImago_->SelectionPolygon();
    return true;
}

// Gives the caller either work_ itself or, with a non-empty mask, a new copy of the mask's
// bounding box. The caller must pass that bitmap to EndSelectionProcessing or
// EndSelectionProcessingNoMerge, which free the copy.
bool TImagoProc::BeginSelectionProcessingNoUndo(TIEPixelFormatSet allowed, int32_t& x1, int32_t& y1,
                                                int32_t& x2, int32_t& y2, TIEMask*& mask,
                                                TIEBitmap*& bitmap) {
    if (!PrepareWorkBitmap(allowed))
        return false;
    std::vector<QPoint> polygon;
    // The result is not needed: the mask alone decides between the whole image and a copy.
    GetSelectionInfo(x1, y1, x2, y2, polygon, mask);
    if (mask == nullptr || mask->IsEmpty()) {
        // No mask: the whole image, or the bounding box the view gave.
        bitmap = work_;
        mask = nullptr;
        return true;
    }
    auto copy = std::make_unique<TIEBitmap>(x2 - x1, y2 - y1, work_->PixelFormat());
    if (copy->IsEmpty())
        return false;
    // Pixels of ie8p are palette indices, so the copy needs the same palette to show the same
    // colours.
    if (work_->PixelFormat() == ie8p)
        work_->CopyPaletteTo(copy.get());
    work_->CopyRectTo(*copy, x1, y1, 0, 0, x2 - x1, y2 - y1);
    if (work_->HasAlphaChannel())
        work_->AlphaChannel()->CopyRectTo(*copy->AlphaChannel(), x1, y1, 0, 0, x2 - x1, y2 - y1);
    // The rectangle now refers to the copy: columns 10 to 20 become 0 to 10. The sizes must be
    // taken before x1 and y1 are zeroed.
    x2 -= x1;
    y2 -= y1;
    x1 = 0;
    y1 = 0;
    bitmap = copy.release();
    return true;
}

bool TImagoProc::BeginSelectionProcessing(TIEPixelFormatSet allowed, const QString& caption,
                                          int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                                          TIEMask*& mask, TIEBitmap*& bitmap) {
    // The format is tested before the undo is saved, so an operation refused for its format leaves
    // no entry behind.
    if (!PrepareWorkBitmap(allowed))
        return false;
    if (AutoUndo)
        SaveUndoCaptioned(caption, 1);
    return BeginSelectionProcessingNoUndo(allowed, x1, y1, x2, y2, mask, bitmap);
}

// When bitmap is work_ the changes are already in place and only the view is told. A copy is
// merged through the mask, and freed even if merging raises.
void TImagoProc::EndSelectionProcessing(TIEBitmap* bitmap, TIEMask* mask) {
    if (bitmap != nullptr && bitmap != work_) {
        std::unique_ptr<TIEBitmap> copy(bitmap);
        if (mask != nullptr) {
            mask->CopyBitmapThroughMask(*work_, *copy, false, true, false);
            if (copy->HasAlphaChannel()) {
                // The flag is recomputed because the operation may have changed alpha values; a
                // fully opaque copy skips the alpha merge.
                copy->AlphaChannel()->UpdateFullFlag();
                if (!copy->AlphaChannel()->Full()) {
                    mask->CopyBitmapThroughMask(*work_->AlphaChannel(), *copy->AlphaChannel(),
                                                false, true, false);
                    work_->AlphaChannel()->SetFull(false);
                }
            }
        }
    }
    UpdateAttached();
}

// For results that should not reach the image: no merge and no view update. The comparison with
// work_ keeps the image itself from being deleted.
void TImagoProc::EndSelectionProcessingNoMerge(TIEBitmap* bitmap) {
    if (bitmap != nullptr && bitmap != work_)
        delete bitmap;
}

// ---- undo and redo ----

void TImagoProc::StopViewZoomDelay(bool wait) {
    try {
        if (attachedImago_ != nullptr && attachedImago_->HasSelections())
            attachedImago_->CancelDelayedZoom(wait);
    } catch (...) {
        // A zoom thread that cannot be stopped is stopped by the view itself later.
    }
}

// Kind 1 stores the image, kind 2 the view's selection, and other kinds are refused. False means
// that the stack is unchanged.
bool TImagoProc::PushEntry(TStack& stack, int32_t kind) {
    TEntry entry;
    if (kind == 1) {
        if (!PrepareWorkBitmap(0) || work_->Width() < 2 || work_->Height() < 2)
            return false;
        entry.image = std::make_unique<TIEBitmap>();
        // Threshold and location are set before Assign so that they already apply when the pixels
        // are copied in.
        entry.image->SetMemoryThreshold(0);
        entry.image->SetLocation(UndoStorage);
        entry.image->Assign(work_);
        // A copy that could not be stored would wipe the image when restored.
        if (entry.image->IsEmpty())
            return false;
    } else if (kind == 2) {
        if (attachedImago_ == nullptr || !attachedImago_->HasSelections())
            return false;
        TMemoryStream stream;
        attachedImago_->SaveSelection(stream);
        entry.selection =
            QByteArray(reinterpret_cast<const char*>(stream.Memory()), qsizetype(stream.Size()));
    } else {
        return false;
    }
    // Drops the oldest entries to make room for one more: with 5 entries and a limit now at 2,
    // four go and the push brings it back to 2.
    while (int32_t(stack.size()) >= undoLimit_)
        stack.erase(stack.begin());
    stack.push_back(std::move(entry));
    ++pushes_;
    return true;
}

// Only a saved image clears the redo stack and notifies the view; a saved selection leaves both
// alone.
void TImagoProc::SaveUndo(int32_t kind) {
    StopViewZoomDelay(true);
    if (!PushEntry(undo_, kind) || kind != 1)
        return;
    if (ClearRedoOnSaveUndo)
        ClearAllRedo();
    try {
        if (attachedImago_ != nullptr && attachedImago_->HasSelections())
            attachedImago_->SaveUndoRedoNotice();
    } catch (...) {
        // The view's handler must not undo the save.
    }
}

// Unlike SaveUndo it leaves the opposite stack alone, so undo entries survive a redo save.
void TImagoProc::SaveRedo(int32_t kind) {
    StopViewZoomDelay(true);
    if (!PushEntry(redo_, kind) || kind != 1)
        return;
    try {
        if (attachedImago_ != nullptr && attachedImago_->HasSelections())
            attachedImago_->SaveUndoRedoNotice();
    } catch (...) {
        // As in SaveUndo.
    }
}

void TImagoProc::SaveUndoCaptioned(const QString& caption, int32_t kind) {
    if (!PrepareWorkBitmap(0) || work_->Width() < 2 || work_->Height() < 2)
        return;
    // The stack's size cannot show whether SaveUndo succeeded: with a limit of 3, a full stack
    // holds 3 entries before and after. The push counter does change, so a refused save never
    // renames an older entry.
    const uint64_t before = pushes_;
    SaveUndo(kind);
    if (pushes_ != before && !undo_.empty())
        undo_.back().caption = caption;
}

// Takes over an image the caller already has, which saves the copy PushEntry would make. An image
// that is refused is freed on return.
void TImagoProc::SaveUndoTaken(std::unique_ptr<TIEBitmap> image, const QString& caption) {
    if (!image || image->IsEmpty() || image->Width() < 2 || image->Height() < 2)
        return;
    StopViewZoomDelay(true);
    TEntry entry;
    entry.image = std::move(image);
    entry.caption = caption;
    while (int32_t(undo_.size()) >= undoLimit_)
        undo_.erase(undo_.begin());
    undo_.push_back(std::move(entry));
    ++pushes_;
    if (ClearRedoOnSaveUndo)
        ClearAllRedo();
    try {
        if (attachedImago_ != nullptr && attachedImago_->HasSelections())
            attachedImago_->SaveUndoRedoNotice();
    } catch (...) {
        // As in SaveUndo.
    }
}

void TImagoProc::SaveRedoCaptioned(const QString& caption, int32_t kind) {
    if (!PrepareWorkBitmap(0) || work_->Width() < 2 || work_->Height() < 2)
        return;
    const uint64_t before = pushes_;
    SaveRedo(kind);
    if (pushes_ != before && !redo_.empty())
        redo_.back().caption = caption;
}

// The entry stays on the stack, so the caller removes it with DiscardLastUndo or DiscardLastRedo,
// and saves the opposite stack beforehand if it wants to go back.
void TImagoProc::RestoreFrom(TStack& stack, int32_t n) {
    StopViewZoomDelay(true);
    if (!PrepareWorkBitmap(0) || n < 0 || n >= int32_t(stack.size()))
        return;
    // With 3 entries, n = 0 picks index 2, the newest, and n = 2 picks index 0, the oldest.
    TEntry& entry = stack[stack.size() - 1 - size_t(n)];
    if (entry.image != nullptr) {
        work_->Assign(entry.image.get());
        UpdateAttached();
    } else if (attachedImago_ != nullptr && attachedImago_->HasSelections()) {
        // The stream reads from its own copy of the bytes, so the entry can be restored again.
        TMemoryStream stream(std::vector<uint8_t>(entry.selection.begin(), entry.selection.end()));
        attachedImago_->LoadSelection(stream);
    }
}

void TImagoProc::UndoAt(int32_t n) {
    RestoreFrom(undo_, n);
}

void TImagoProc::RedoAt(int32_t n) {
    RestoreFrom(redo_, n);
}

// Only the stack changes here and no pixels are touched, so the zoom is cancelled with wait set to
// false.
void TImagoProc::DiscardLastUndo() {
    StopViewZoomDelay(false);
    if (!undo_.empty())
        undo_.pop_back();
}

void TImagoProc::DiscardLastRedo() {
    StopViewZoomDelay(false);
    if (!redo_.empty())
        redo_.pop_back();
}

void TImagoProc::ClearAllUndo() {
    while (!undo_.empty())
        undo_.erase(undo_.begin());
}

void TImagoProc::ClearAllRedo() {
    while (!redo_.empty())
        redo_.erase(redo_.begin());
}

QString TImagoProc::GetUndoCaption(int32_t n) const {
    if (n < 0 || n >= int32_t(undo_.size()))
        return {};
    return undo_[undo_.size() - 1 - size_t(n)].caption;
}

QString TImagoProc::GetRedoCaption(int32_t n) const {
    if (n < 0 || n >= int32_t(redo_.size()))
        return {};
    return redo_[redo_.size() - 1 - size_t(n)].caption;
}

void TImagoProc::SetUndoCaption(int32_t n, const QString& caption) {
    if (n >= 0 && n < int32_t(undo_.size()))
        undo_[undo_.size() - 1 - size_t(n)].caption = caption;
}

// The stack keeps ownership: the pointer dies when the entry is dropped, discarded or cleared.
// Null also stands for an entry that holds a selection.
TIEBitmap* TImagoProc::UndoImage(int32_t n) const {
    if (n < 0 || n >= int32_t(undo_.size()))
        return nullptr;
    return undo_[undo_.size() - 1 - size_t(n)].image.get();
}

// Copies an entry into another view without touching this object's image or stacks. A view that
// has no TIEBitmap of its own receives no image.
void TImagoProc::RestoreUndoTo(int32_t n, TIEProcView* target) {
    try {
        if (target == nullptr || n < 0 || n >= int32_t(undo_.size()))
            return;
        TEntry& entry = undo_[undo_.size() - 1 - size_t(n)];
        if (entry.image != nullptr) {
            if (TIEBitmap* image = target->GetImageBitmap(); image != nullptr) {
                image->Assign(entry.image.get());
                target->Update();
            }
        } else if (target->HasSelections()) {
            TMemoryStream stream(
                std::vector<uint8_t>(entry.selection.begin(), entry.selection.end()));
            target->LoadSelection(stream);
        }
    } catch (...) {
        // Restoring into another window is a convenience; its failure changes nothing here.
    }
}

void TImagoProc::RestoreUndoTo(int32_t n, TIEBitmap* target) {
    try {
        if (target == nullptr || n < 0 || n >= int32_t(undo_.size()))
            return;
        // An entry holding a selection has no image, so the target then stays as it was.
        if (TIEBitmap* image = undo_[undo_.size() - 1 - size_t(n)].image.get())
            target->Assign(image);
    } catch (...) {
        // As above.
    }
}

} // namespace orbipix
