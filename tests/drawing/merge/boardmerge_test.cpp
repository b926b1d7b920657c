// The board's OK: the objects burnt into the opener's picture exactly as a full-size merge
// draws them (thick pens and shadows included, nothing cut at the covered area's edge), one undo
// entry per annotation, and reopening the annotation to change it.
#include <memory>

#include <QTest>

#include <gtest/gtest.h>

#include "drawing/merge/boardmerge.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/vector/view/imagovect.h"
#include "imaging/vector/view/vectviewtest.h"
#include "imaging/view/imagoview.h"

namespace orbipix {
namespace {

constexpr int32_t kW = 160, kH = 100;

TRGB PictureAt(int32_t x, int32_t y) {
    return TRGB{uint8_t(30 + x), uint8_t(50 + (y / 10) * 17), uint8_t(220 - x)};
}

void FillPicture(TIEBitmap& b) {
    b.Allocate(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b.Row<TRGB>(y)[x] = PictureAt(x, y);
}

bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (!(a.Row<TRGB>(y)[x] == b.Row<TRGB>(y)[x]))
                return false;
    return true;
}

TIEVObjectRecord Box(QRect at, int32_t pen, bool shadow) {
    TIEVObjectRecord r = test::ObjectAt(ovkBOX, at);
    r.PenColor = 0x0000FF;
    r.PenWidth = pen;
    r.BrushStyle = bsClear;
    r.Shadow.Enabled = shadow ? 1 : 0;
    r.Shadow.OffsetX = 5;
    r.Shadow.OffsetY = 4;
    r.Shadow.Radius = 3;
    r.Shadow.Intensity = 70;
    return r;
}

class BoardMergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        target = std::make_unique<TImagoView>();
        target->resize(kW, kH);
        FillPicture(*target->GetIEBitmap());
        target->Update();
        target->GetProc()->SetUndoLimit(10);
        FillPicture(original);
    }

    // A board's canvas and its merge, as the board makes them on opening.
    struct Board {
        std::unique_ptr<TImagoVect> canvas;
        std::unique_ptr<TBoardMerge> merge;
        bool pending = false;
    };
    Board Open() {
        Board b;
        b.canvas = std::make_unique<TImagoVect>();
        b.canvas->resize(kW, kH);
        b.merge = std::make_unique<TBoardMerge>(
            *b.canvas, TBoardOpener{target.get(), &snapshots, true, [this] { ++afterMerge; }});
        b.merge->TickCount = [this] { return ++tick; };
        b.pending = b.merge->PrepareCanvas();
        if (b.pending) {
            EXPECT_TRUE(b.merge->ReloadPendingSnapshot());
        }
        return b;
    }

    // The picture with the objects merged over the whole of it.
    std::unique_ptr<TIEBitmap> Reference(const std::vector<TIEVObjectRecord>& objects) {
        TImagoVect view;
        view.resize(kW, kH);
        FillPicture(*view.GetIEBitmap());
        for (const TIEVObjectRecord& r : objects)
            view.Store().AddObjectFromRecord(r);
        EXPECT_TRUE(view.MergeObjectsToBackground(true, false));
        auto out = std::make_unique<TIEBitmap>();
        out->Assign(view.GetIEBitmap());
        return out;
    }

    TImagoProc& proc() { return *target->GetProc(); }

    std::unique_ptr<TImagoView> target;
    TBoardSnapshotList snapshots;
    TIEBitmap original;
    int64_t tick = 1000;
    int afterMerge = 0;
};

TEST_F(BoardMergeTest, MergedPictureEqualsAFullMergeWithOneUndoEntry) {
    // A thick shadowed box inside the picture and one hanging over its right edge.
    const std::vector<TIEVObjectRecord> objects{
        Box(QRect(QPoint(20, 20), QPoint(60, 50)), 9, true),
        Box(QRect(QPoint(130, 60), QPoint(175, 95)), 3, false)};
    Board b = Open();
    EXPECT_FALSE(b.pending);
    EXPECT_FALSE(b.merge->HasChanges(false));
    for (const TIEVObjectRecord& r : objects)
        b.canvas->Store().AddObjectFromRecord(r);
    ASSERT_TRUE(b.merge->HasChanges(false));
    ASSERT_TRUE(b.merge->MergeOnOK(false));

    EXPECT_TRUE(SamePixels(*target->GetIEBitmap(), *Reference(objects)));
    const TRGB pen = target->GetIEBitmap()->Row<TRGB>(35)[20];
    EXPECT_EQ(pen, (TRGB{0, 0, 255}));
    EXPECT_TRUE(b.merge->Applied());
    EXPECT_EQ(afterMerge, 1);
    ASSERT_EQ(proc().UndoCount(), 1);
    EXPECT_EQ(proc().GetUndoCaption(0), QStringLiteral("17688_1001"));
    EXPECT_EQ(snapshots.Count(), 1);
    EXPECT_TRUE(snapshots.Contains(QStringLiteral("17688_1001")));
    proc().Undo();
    EXPECT_TRUE(SamePixels(*target->GetIEBitmap(), original));
}

TEST_F(BoardMergeTest, ReopeningReplacesTheAnnotation) {
    {
        Board b = Open();
        b.canvas->Store().AddObjectFromRecord(Box(QRect(QPoint(20, 20), QPoint(60, 50)), 5, false));
        ASSERT_TRUE(b.merge->MergeOnOK(false));
    }
    proc().SaveRedo(); // a redo entry that the replacement must drop
    Board b = Open();
    ASSERT_TRUE(b.pending);
    // The canvas starts from the picture before the annotation, with the box editable.
    EXPECT_TRUE(SamePixels(*b.canvas->GetIEBitmap(), original));
    ASSERT_EQ(b.canvas->Store().ObjectCount(), 1);
    // Unchanged: OK merges nothing.
    EXPECT_FALSE(b.merge->HasChanges(false));

    const int32_t h = b.canvas->Store().GetObjectFromIndex(0);
    b.canvas->Store().MoveAllObjects(70, 30);
    const TIEVObjectRecord moved = *b.canvas->Store().Record(h);
    ASSERT_TRUE(b.merge->MergeOnOK(true));

    EXPECT_TRUE(SamePixels(*target->GetIEBitmap(), *Reference({moved})));
    EXPECT_EQ(proc().UndoCount(), 1);
    EXPECT_EQ(proc().RedoCount(), 0);
    EXPECT_EQ(proc().GetUndoCaption(0), QStringLiteral("17688_1002"));
    EXPECT_EQ(snapshots.Count(), 1);
    EXPECT_TRUE(snapshots.Contains(QStringLiteral("17688_1002")));
    proc().Undo();
    EXPECT_TRUE(SamePixels(*target->GetIEBitmap(), original));
}

TEST_F(BoardMergeTest, AReopenedAnnotationWithAllObjectsDeletedPutsThePictureBack) {
    {
        Board b = Open();
        b.canvas->Store().AddObjectFromRecord(Box(QRect(QPoint(20, 20), QPoint(60, 50)), 5, true));
        ASSERT_TRUE(b.merge->MergeOnOK(false));
    }
    Board b = Open();
    ASSERT_TRUE(b.pending);
    b.canvas->Store().RemoveAllObjects();
    ASSERT_TRUE(b.merge->MergeOnOK(true));
    EXPECT_TRUE(SamePixels(*target->GetIEBitmap(), original));
    EXPECT_EQ(proc().UndoCount(), 1);
    // The new key's snapshot is empty; opening again brings no objects.
    Board again = Open();
    EXPECT_TRUE(again.pending);
    EXPECT_EQ(again.canvas->Store().ObjectCount(), 0);
}

TEST_F(BoardMergeTest, AFurtherEditOrNoObjectsLeaveNoAnnotationToReopen) {
    {
        Board b = Open();
        EXPECT_FALSE(b.merge->MergeOnOK(false)); // nothing drawn: no undo entry, no snapshot
        EXPECT_EQ(proc().UndoCount(), 0);
        EXPECT_EQ(snapshots.Count(), 0);
        EXPECT_TRUE(SamePixels(*target->GetIEBitmap(), original));
    }
    {
        Board b = Open();
        b.canvas->Store().AddObjectFromRecord(Box(QRect(QPoint(20, 20), QPoint(60, 50)), 5, false));
        ASSERT_TRUE(b.merge->MergeOnOK(false));
    }
    // Another edit after the annotation: its caption is no key.
    proc().SaveUndoCaptioned(QStringLiteral("Rotate"));
    target->GetIEBitmap()->Row<TRGB>(0)[0] = TRGB{1, 2, 3};
    Board b = Open();
    EXPECT_FALSE(b.pending);
    EXPECT_EQ(b.canvas->Store().ObjectCount(), 0);
    EXPECT_TRUE(SamePixels(*b.canvas->GetIEBitmap(), *target->GetIEBitmap()));
    // The second annotation marks the entry before it with its key.
    b.canvas->Store().AddObjectFromRecord(Box(QRect(QPoint(90, 10), QPoint(120, 40)), 2, false));
    ASSERT_TRUE(b.merge->MergeOnOK(false));
    EXPECT_EQ(proc().GetUndoCaption(1), QStringLiteral("Rotate*17688_1002"));
    EXPECT_EQ(FindSnapshotUndoIndex(proc(), QStringLiteral("17688_1002")), 0);
}

TEST_F(BoardMergeTest, TheViewerFollowsTheBoardAtActualSize) {
    for (const bool fromViewer : {true, false}) {
        target->SetZoom(50);
        TImagoVect canvas;
        canvas.resize(60, 40);
        TBoardMerge merge(canvas, TBoardOpener{target.get(), &snapshots, fromViewer, {}});
        merge.PrepareCanvas();
        canvas.SetZoom(100);
        canvas.SetViewXY(30, 20);
        canvas.Store().AddObjectFromRecord(Box(QRect(QPoint(90, 60), QPoint(100, 70)), 1, false));
        ASSERT_TRUE(merge.MergeOnOK(true)); // the second round reopens the first's annotation
        // The viewer goes to 100 % at the board's place; the scanner board's view stays.
        EXPECT_EQ(target->Zoom(), fromViewer ? 100.0 : 50.0) << fromViewer;
        if (fromViewer) {
            EXPECT_EQ(target->ViewX(), canvas.ViewX());
            EXPECT_EQ(target->ViewY(), canvas.ViewY());
        }
    }
}

TEST(BoardSnapshotTest, UndoIndexAndCaptionsFollowTheKeyProtocol) {
    TImagoProc proc;
    TIEBitmap image;
    FillPicture(image);
    proc.AttachIEBitmap(&image);
    proc.SetUndoLimit(10);
    // Newest first: "17688_9", "Crop*17688_9", "Open".
    proc.SaveUndoCaptioned(QStringLiteral("Open"));
    proc.SaveUndoCaptioned(QStringLiteral("Crop*17688_9"));
    proc.SaveUndoCaptioned(QStringLiteral("17688_9"));
    EXPECT_EQ(FindSnapshotUndoIndex(proc, QStringLiteral("17688_9")), 0);
    EXPECT_EQ(FindSnapshotUndoIndex(proc, QStringLiteral("17688_5")), 2); // none: the oldest
    ReplaceInUndoCaptions(proc, QStringLiteral("*17688_9"), QStringLiteral("*17688_12"));
    EXPECT_EQ(proc.GetUndoCaption(1), QStringLiteral("Crop*17688_12"));
    EXPECT_EQ(proc.GetUndoCaption(0), QStringLiteral("17688_9"));
}

} // namespace
} // namespace orbipix
