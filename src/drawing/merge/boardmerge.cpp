/*
 * Merges the board's objects into the target picture and lets a merged annotation be reopened for
 * editing. Each merge gets a key, under which the objects are saved in the snapshot list and which
 * is written into the target's undo captions. PrepareCanvas looks for such a key, puts the picture
 * from before that merge on the canvas and remembers it in pendingKey_; ReloadPendingSnapshot then
 * loads the objects. MergeOnOK uses pendingKey_ to decide between replacing the old merge and
 * adding a new one, so PrepareCanvas has to run first.
 */
#include "drawing/merge/boardmerge.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/vector/layer/ievmergeimage.h"
#include "imaging/vector/view/imagovect.h"
#include "imaging/view/imagevaluehelpers.h"
#include "imaging/view/imagoview.h"

namespace orbipix {

namespace {

// PrepareCanvas recognises keys in undo captions by this prefix, so writing and searching must use
// the same one.
const QString kKeyPrefix = QStringLiteral("17688_");

// The small window that says the merge is running; gone with the scope, also on failure.
class TMergeWaitWindow {
public:
    TMergeWaitWindow(QWidget* owner, QWidget* board) {
        window_ = std::make_unique<QWidget>(owner, Qt::Tool | Qt::FramelessWindowHint);
        window_->setAttribute(Qt::WA_ShowWithoutActivating);
        auto* layout = new QVBoxLayout(window_.get());
        auto* label = new QLabel(QStringLiteral("Merging image with objects ..."), window_.get());
        layout->addWidget(label);
        window_->adjustSize();
        // Centres the window on the board if that is visible, otherwise on the owner, otherwise on
        // the primary screen.
        QWidget* place = board != nullptr && board->isVisible() ? board : owner;
        QRect area;
        if (place != nullptr)
            area = QRect(place->mapToGlobal(QPoint(0, 0)), place->size());
        else if (const QScreen* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        if (!area.isEmpty())
            window_->move(area.center() - window_->rect().center());
        window_->show();
        // Paints at once, because the merge follows before control returns to the event loop.
        window_->repaint();
    }

private:
    std::unique_ptr<QWidget> window_;
};

// The byte array makes its own copy, so it outlives the local stream.
QByteArray SaveObjects(TImagoVect& canvas) {
    TMemoryStream stream;
    canvas.Store().SaveToStreamIEV(stream, false);
    const auto& bytes = stream.Bytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

QString SnapshotKey(int64_t tick) {
    return kKeyPrefix + QString::number(tick);
}

// Milliseconds from the monotonic clock, which changes to the system time do not set back: 2 s and
// 345678901 ns give 2345.
int64_t BoardTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void TBoardSnapshotList::Add(const QString& key, QByteArray stream) {
    // Removing an older entry first keeps keys unique, so Find and Remove can stop at the first
    // match.
    Remove(key);
    entries_.push_back(Entry{key, std::move(stream)});
}

// The pointer leads into the list itself, so use it before the next Add or Remove.
const QByteArray* TBoardSnapshotList::Find(const QString& key) const {
    for (const Entry& e : entries_)
        if (e.Key == key)
            return &e.Stream;
    return nullptr;
}

bool TBoardSnapshotList::Remove(const QString& key) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.Key == key; });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

// An empty search text is refused because every caption contains it, and replacing it would insert
// the new text between all characters.
void ReplaceInUndoCaptions(TImagoProc& proc, const QString& from, const QString& to) {
    if (from.isEmpty())
        return;
    for (int32_t i = 0; i < proc.UndoCount(); ++i) {
        QString caption = proc.GetUndoCaption(i);
        if (caption.contains(from))
            proc.SetUndoCaption(i, caption.replace(from, to));
    }
}

// A new merge puts the key in caption 0 and appends "*key" to caption 1, the next older entry. The
// entry wanted is therefore one before the marked one: a mark at 1 gives 0. Without a mark the
// oldest entry is taken, which is -1 when there are no entries.
int32_t FindSnapshotUndoIndex(TImagoProc& proc, const QString& key) {
    const int32_t n = proc.UndoCount();
    const QString tagged = u'*' + key;
    if (n >= 2)
        for (int32_t i = 1; i < n; ++i)
            if (proc.GetUndoCaption(i).contains(tagged))
                return i - 1;
    return n - 1;
}

QRect MergeArea(TImagoVect& canvas, int32_t imageWidth, int32_t imageHeight) {
    return IEVCoveredArea(canvas.Store(), imageWidth, imageHeight,
                          canvas.logicalDpiX() > 0 ? canvas.logicalDpiX() : 96);
}

TBoardMerge::TBoardMerge(TImagoVect& canvas, TBoardOpener opener)
    : canvas_(canvas), opener_(std::move(opener)) {}

TBoardMerge::~TBoardMerge() = default;

bool TBoardMerge::PrepareCanvas() {
    // Cleared first, so a return without a target leaves no key from an earlier call.
    pendingKey_.clear();
    TImagoView* target = opener_.Target;
    if (target == nullptr || target->GetIEBitmap() == nullptr)
        return false;
    TImagoProc* proc = target->GetProc();
    QString key;
    if (proc != nullptr && proc->UndoCount() > 0)
        key = ExtractTaggedPrefix(kKeyPrefix, proc->GetUndoCaption(0)).trimmed();
    // A key in the caption is not enough: its snapshot must still be in the list. Otherwise the
    // canvas gets a plain copy of the target and the merge counts as new.
    if (!key.isEmpty() && opener_.Snapshots != nullptr && opener_.Snapshots->Contains(key)) {
        proc->RestoreUndoTo(FindSnapshotUndoIndex(*proc, key), canvas_.GetIEBitmap());
        pendingKey_ = key;
    } else {
        canvas_.GetIEBitmap()->Assign(target->GetIEBitmap());
    }
    canvas_.Update();
    return !pendingKey_.isEmpty();
}

bool TBoardMerge::ReloadPendingSnapshot(bool* hasCalloutFrame) {
    if (hasCalloutFrame != nullptr)
        *hasCalloutFrame = false;
    const QByteArray* stream =
        opener_.Snapshots != nullptr ? opener_.Snapshots->Find(pendingKey_) : nullptr;
    if (stream == nullptr)
        return false;
    TMemoryStream in(std::vector<uint8_t>(stream->begin(), stream->end()));
    TIEVObjectStore& store = canvas_.Store();
    if (!store.LoadFromStreamIEV(in))
        return false;
    // The caller learns whether a highlighted bitmap object was among those loaded. The flag was
    // set to false at the start, so the early returns report none.
    if (hasCalloutFrame != nullptr)
        for (int32_t i = 0; i < store.ObjectCount(); ++i) {
            const TIEVObjectRecord* r = store.Record(store.GetObjectFromIndex(i));
            if (r != nullptr && r->Kind == ovkBITMAP && r->Highlight != 0)
                *hasCalloutFrame = true;
        }
    canvas_.viewport()->update();
    return true;
}

// Reopened objects are no change in themselves, so there the modified flag decides, and deleting
// them all can count too. On a fresh board any object is enough.
bool TBoardMerge::HasChanges(bool modified) const {
    if (!pendingKey_.isEmpty())
        return modified;
    return canvas_.Store().ObjectCount() > 0;
}

bool TBoardMerge::MergeOnOK(bool modified) {
    // Taken before the merge, which crops the canvas picture.
    const QPoint position(canvas_.ViewX(), canvas_.ViewY());
    // Editing ends before the objects are counted and saved.
    canvas_.StopEditing();
    bool changed = false;
    if (HasChanges(modified) && opener_.Target != nullptr &&
        opener_.Target->GetIEBitmap() != nullptr) {
        TImagoView& target = *opener_.Target;
        target.CancelDelayedZoom(true);
        // Colours cannot go into a 1-bit picture: both become 24-bit.
        for (TIEBitmap* image : {target.GetIEBitmap(), canvas_.GetIEBitmap()})
            if (image->PixelFormat() == ie1g)
                image->ConvertToPixelFormat(ie24RGB);
        const TMergeWaitWindow wait(WaitOwner, BoardWindow);
        // The caller can supply its own tick source. If the key for 5000 is taken, the loop below
        // tries 5001 and so on.
        int64_t tick = TickCount ? TickCount() : BoardTickCount();
        QString key = SnapshotKey(tick);
        // Two OKs within a millisecond must not share a key.
        while (opener_.Snapshots != nullptr && opener_.Snapshots->Contains(key))
            key = SnapshotKey(++tick);
        // MergeObjects still needs pendingKey_ to choose its branch, so the key is cleared only
        // afterwards.
        MergeObjects(key);
        lastKey_ = key;
        pendingKey_.clear();
        applied_ = true;
        changed = true;
        target.Update();
        target.ImageChange();
        if (opener_.FromViewer && opener_.AfterMerge)
            opener_.AfterMerge();
    }
    FollowZoom(position);
    return changed;
}

void TBoardMerge::MergeObjects(const QString& key) {
    TImagoView& target = *opener_.Target;
    TIEBitmap& targetImage = *target.GetIEBitmap();
    TIEBitmap& canvasImage = *canvas_.GetIEBitmap();
    if (opener_.Snapshots != nullptr) {
        // The objects are saved before they are moved and removed further down. If saving fails,
        // the captions still get the key, but PrepareCanvas finds no snapshot for it and copies
        // the target.
        try {
            opener_.Snapshots->Add(key, SaveObjects(canvas_));
        } catch (const std::exception&) {
            // A snapshot that cannot be kept does not stop the merge.
        }
    }
    if (TImagoProc* proc = target.GetProc()) {
        if (!pendingKey_.isEmpty()) {
            // The reopened annotation is replaced: its undo entry stays the restore point.
            if (opener_.Snapshots != nullptr)
                opener_.Snapshots->Remove(pendingKey_);
            if (proc->UndoCount() > 0) {
                // Marks are renamed while caption 0 still holds the old key; only then is it
                // overwritten. So "17688_100" and "Crop*17688_100" become "17688_205" and
                // "Crop*17688_205".
                ReplaceInUndoCaptions(*proc, u'*' + proc->GetUndoCaption(0), u'*' + key);
                proc->SetUndoCaption(0, key);
            }
            // The canvas holds the picture from before the earlier merge, so this takes the old
            // objects out of the target. It comes before the test for an empty board, so deleting
            // all objects also takes effect.
            targetImage.Assign(&canvasImage);
            proc->ClearAllRedo();
        } else {
            proc->SaveUndoCaptioned(key);
            // "Crop" becomes "Crop*17688_5000", the mark that FindSnapshotUndoIndex looks for.
            if (proc->UndoCount() > 1 && !proc->GetUndoCaption(1).contains(key))
                proc->SetUndoCaption(1, proc->GetUndoCaption(1) + u'*' + key);
        }
    }
    if (canvas_.Store().ObjectCount() == 0)
        return;
    const QRect area = MergeArea(canvas_, canvasImage.Width(), canvasImage.Height());
    if (!area.isEmpty()) {
        // Only the covered area is drawn, and all of it goes back.
        TIEBitmap cropped(area.width(), area.height(), canvasImage.PixelFormat());
        // Pixels in this format are palette indexes, so the cropped picture needs the same palette
        // to keep its colours.
        if (canvasImage.PixelFormat() == ie8p)
            canvasImage.CopyPaletteTo(&cropped);
        canvasImage.CopyRectTo(cropped, area.left(), area.top(), 0, 0, area.width(), area.height());
        canvasImage.Assign(&cropped);
        // The objects follow the crop: with the area starting at (100, 60), one at (150, 90) moves
        // to (50, 30).
        canvas_.Store().MoveAllObjects(-area.left(), -area.top());
        canvas_.Store().InvalidateAllObjectCaches();
        if (canvas_.MergeObjectsToBackground(Antialias, false)) {
            // Both pictures must share a pixel format before the area is copied back to its old
            // place.
            if (canvasImage.PixelFormat() != targetImage.PixelFormat())
                canvasImage.ConvertToPixelFormat(targetImage.PixelFormat());
            canvasImage.CopyRectTo(targetImage, 0, 0, area.left(), area.top(), area.width(),
                                   area.height());
        }
    }
    canvas_.Store().RemoveAllObjects();
    canvas_.Update();
}

// Carries the canvas position over to the target, but only if the canvas is at 100 percent. A
// target opened from the viewer is brought to 100 first; any other target must already be there.
// Zooms are doubles, hence the small tolerance.
void TBoardMerge::FollowZoom(QPoint canvasPosition) {
    TImagoView* target = opener_.Target;
    if (target == nullptr || std::abs(canvas_.Zoom() - 100.0) > 1e-9)
        return;
    const bool atHundred = std::abs(target->Zoom() - 100.0) <= 1e-9;
    if (!opener_.FromViewer && !atHundred)
        return;
    if (!atHundred)
        target->SetZoom(100);
    // The zoom is read back after SetZoom, so the position fits the scale the view really has: at
    // 50, an x of 300 becomes 150.
    const double k = target->Zoom() / 100.0;
    target->SetViewXY(int32_t(std::lround(canvasPosition.x() * k)),
                      int32_t(std::lround(canvasPosition.y() * k)));
}

} // namespace orbipix
