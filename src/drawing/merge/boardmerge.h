// The drawing board's OK: the canvas objects burnt into the opener's image with one undo entry,
// the objects kept as a snapshot in the opener's list, and the reopening of that annotation.
//
// The undo entry of an annotation carries the snapshot's key ("17688_" + a millisecond tick)
// as its whole caption, and the entry before it gets "*" + key appended. When the board is
// opened again while the newest undo caption is such a key, the image before the annotation
// is put into the canvas and the objects come back editable; the next OK replaces the earlier
// annotation instead of stacking a second one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>

class QWidget;

namespace orbipix {

class TImagoProc;
class TImagoVect;
class TImagoView;

// "17688_" + tick.
QString SnapshotKey(int64_t tick);
// Milliseconds since the system started (monotonic).
int64_t BoardTickCount();

// The opener's snapshots (the viewer keeps one list, the scanner board its own): key and the
// objects as an IEV stream, oldest first.
class TBoardSnapshotList {
public:
    struct Entry {
        QString Key;
        QByteArray Stream;
    };
    void Add(const QString& key, QByteArray stream);
    const QByteArray* Find(const QString& key) const;
    bool Contains(const QString& key) const { return Find(key) != nullptr; }
    bool Remove(const QString& key);
    int32_t Count() const { return int32_t(entries_.size()); }
    const Entry& At(int32_t index) const { return entries_[size_t(index)]; }

private:
    std::vector<Entry> entries_;
};

// Replaces `from` by `to` in every undo caption of proc that contains it.
void ReplaceInUndoCaptions(TImagoProc& proc, const QString& from, const QString& to);
// The undo entry that holds the image before the annotation of `key`: entry i when entry i + 1
// carries "*" + key; the oldest entry when none does or there are fewer than two.
int32_t FindSnapshotUndoIndex(TImagoProc& proc, const QString& key);

// The area the objects really cover on an image of the given size: every object's drawn
// bounds (pens, arrow heads, shadows, balloon tails, a lens's source) with a small margin,
// clipped to the image (edges included); empty when nothing falls on the image.
QRect MergeArea(TImagoVect& canvas, int32_t imageWidth, int32_t imageHeight);

// Who opened the board, as the merge sees it.
struct TBoardOpener {
    TImagoView* Target = nullptr;            // the image the annotation goes into
    TBoardSnapshotList* Snapshots = nullptr; // the opener's list (may be null: none kept)
    bool FromViewer = false;
    // The viewer's follow-up after a merge (its modified flag, Undo/Redo menu items, a pending
    // quality rendering); unset: nothing.
    std::function<void()> AfterMerge;
};

class TBoardMerge {
public:
    TBoardMerge(TImagoVect& canvas, TBoardOpener opener);
    ~TBoardMerge();
    TBoardMerge(const TBoardMerge&) = delete;
    TBoardMerge& operator=(const TBoardMerge&) = delete;

    // The clock of the keys (tests set it); unset, BoardTickCount.
    std::function<int64_t()> TickCount;
    // Owner of the waiting window shown during the merge (the main window); may be null.
    QWidget* WaitOwner = nullptr;
    // The board window itself: the waiting window goes on its screen while it is visible.
    QWidget* BoardWindow = nullptr;
    // Draw the objects with smoothed edges, as the canvas shows them.
    bool Antialias = true;

    // Before the board is shown: puts the target's image into the canvas, or, when the newest
    // undo entry is an annotation whose snapshot the opener still has, the image as it was
    // before that annotation. True when a snapshot then waits to be reloaded.
    bool PrepareCanvas();
    bool HasPendingSnapshot() const { return !pendingKey_.isEmpty(); }
    QString PendingKey() const { return pendingKey_; }
    // The board's reload timer: reads the pending snapshot into the canvas. False when the
    // stream cannot be read (the canvas then keeps what it has). hasCalloutFrame tells whether
    // a callout frame came back (the board then loads its callout list).
    bool ReloadPendingSnapshot(bool* hasCalloutFrame = nullptr);

    // Whether OK has anything to do: with a reopened annotation, whether it was modified;
    // otherwise whether the canvas has objects.
    bool HasChanges(bool modified) const;
    // OK: merges (when there are changes), then the zoom step. True when the target changed.
    bool MergeOnOK(bool modified);
    bool Applied() const { return applied_; }
    // The key of the last OK's snapshot (empty before).
    QString LastKey() const { return lastKey_; }

private:
    void MergeObjects(const QString& key);
    void FollowZoom(QPoint canvasPosition);

    TImagoVect& canvas_;
    TBoardOpener opener_;
    QString pendingKey_;
    QString lastKey_;
    bool applied_ = false;
};

} // namespace orbipix
