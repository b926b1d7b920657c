/*
 * Copies, cuts and pastes selected vector objects between stores and checks what arrives. A copy
 * turns the selection into one block of bytes, a count followed by the objects, and returns its
 * size; a paste is given that size and reads the block back with an offset. Stacking order,
 * picture pixels, selection and undo snapshots are compared afterwards. The damaged blocks are fed
 * both directly to the reader and through the clipboard, which the tests share, so each test puts
 * its own data there first.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/vector/edit/ievectclip.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {
namespace {

// Adds an object of the given kind on top of the existing ones and returns its handle. The corners
// are written straight into the record, so no move or resize call is involved.
int32_t AddBox(TIEVObjectStore& store, TIEVObjectKind kind, int32_t x1, int32_t y1, int32_t x2,
               int32_t y2) {
    const int32_t hobj = store.AddNewObject();
    store.SetObjectKind(hobj, kind);
    TIEVObjectRecord& r = *store.Record(hobj);
    r.X1 = x1;
    r.Y1 = y1;
    r.X2 = x2;
    r.Y2 = y2;
    return hobj;
}

// Walks through the stacking positions from bottom to top. A position is not a handle, so it is
// first translated with GetObjectFromIndex.
std::vector<TIEVObjectKind> KindsInZOrder(const TIEVObjectStore& store) {
    std::vector<TIEVObjectKind> kinds;
    for (int32_t i = 0; i < store.ObjectCount(); ++i)
        kinds.push_back(store.GetObjectKind(store.GetObjectFromIndex(i)));
    return kinds;
}

// Bypasses the copy function, so that a test can offer arbitrary bytes under the objects' own
// format name.
void PutOnClipboard(const QByteArray& data) {
    // Ownership passes to the clipboard with setMimeData.
    auto* mime = new QMimeData;
    mime->setData(kIEVClipboardMimeType, data);
    QGuiApplication::clipboard()->setMimeData(mime);
}

TEST(VectorClipboard, CopyWritesTheSelectionInZOrderAndPasteKeepsTheStacking) {
    TIEVObjectStore source;
    const int32_t lower = AddBox(source, ovkBOX, 10, 20, 40, 50);
    const int32_t upper = AddBox(source, ovkELLIPSE, 30, 30, 70, 60);
    AddBox(source, ovkLINE, 0, 0, 5, 5); // not selected: not copied
    // The upper object is selected first on purpose: the copy must follow the stacking order and
    // not the order of selection.
    source.SelectObject(upper);
    source.SelectObject(lower);
    const int64_t size = IEVCopySelectionToClipboard(source);
    const QByteArray data = QGuiApplication::clipboard()->mimeData()->data(kIEVClipboardMimeType);
    ASSERT_EQ(size, data.size());
    // The block starts with the number of objects as a 32-bit integer, low byte first.
    EXPECT_EQ(data.left(4), QByteArray("\x02\x00\x00\x00", 4));

    TIEVObjectStore target;
    AddBox(target, ovkLINE, 0, 0, 1, 1);
    int selectEvents = 0;
    target.OnSelectObject = [&](TIEVObjectStore*) { ++selectEvents; };
    EXPECT_TRUE(IEVPasteClipboardObjects(target, 3, -4, size));
    EXPECT_EQ(KindsInZOrder(target), (std::vector<TIEVObjectKind>{ovkLINE, ovkBOX, ovkELLIPSE}));
    const TIEVObjectRecord& box = *target.Record(target.GetObjectFromIndex(1));
    // The offsets 3 and -4 are added to both corners: (10, 20) becomes (13, 16) and (40, 50)
    // becomes (43, 46).
    EXPECT_EQ((TIEVRect{box.X1, box.Y1, box.X2, box.Y2}), (TIEVRect{13, 16, 43, 46}));
    EXPECT_EQ(target.SelectedCount(), 2);
    EXPECT_EQ(selectEvents, 0); // the pasted objects join the selection silently
}

TEST(VectorClipboard, NothingSelectedCopiesACountOfZero) {
    TIEVObjectStore store;
    AddBox(store, ovkBOX, 0, 0, 9, 9);
    // Only the four bytes of the count are written. Pasting them succeeds and adds nothing.
    EXPECT_EQ(IEVCopySelectionToClipboard(store), 4);
    TIEVObjectStore target;
    EXPECT_TRUE(IEVPasteClipboardObjects(target, 0, 0, 4));
    EXPECT_EQ(target.ObjectCount(), 0);
}

TEST(VectorClipboard, APictureKeepsItsPixelsAndAlphaAndGetsAnEntryOfItsOwn) {
    TIEVObjectStore source;
    const int32_t hobj = AddBox(source, ovkBITMAP, 0, 0, 2, 1);
    TIEBitmap picture(3, 2, ie24RGB);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            // The three channels use ranges that do not overlap, so swapped channels or shifted
            // pixels would show. The alpha values reach at most 80 + 100 = 180 and fit into a
            // byte.
            picture.Row<TRGB>(y)[x] = TRGB{uint8_t(10 * x), uint8_t(100 + y), uint8_t(200 - x)};
            picture.AlphaChannel()->Scanline(y)[x] = uint8_t(40 * x + 100 * y);
        }
    // The alpha rows were written directly, so the channel's summary flag has to be brought up to
    // date before the picture is handed over.
    picture.AlphaChannel()->UpdateFullFlag();
    source.SetObjectBitmap(hobj, &picture);
    source.SelectObject(hobj);
    const int64_t size = IEVCopySelectionToClipboard(source);
    ASSERT_GT(size, 4);

    TIEVObjectStore target;
    const int32_t other = AddBox(target, ovkBITMAP, 0, 0, 2, 1);
    target.SetObjectBitmap(other, &picture); // an equal picture already in the table
    ASSERT_TRUE(IEVPasteClipboardObjects(target, 0, 0, size));
    const int32_t pasted = target.GetObjectFromIndex(1);
    TIEBitmap* got = target.GetObjectBitmap(pasted);
    ASSERT_NE(got, nullptr);
    // The pasted object must not share the table entry of the equal picture that was there before.
    EXPECT_NE(target.Record(pasted)->BitmapIndex, target.Record(other)->BitmapIndex);
    ASSERT_EQ(got->Width(), 3);
    ASSERT_EQ(got->Height(), 2);
    // These checks stop the test early, because the loops below would otherwise read rows that do
    // not exist.
    ASSERT_TRUE(got->HasAlphaChannel());
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            EXPECT_EQ(got->Row<TRGB>(y)[x], picture.Row<TRGB>(y)[x]) << x << "," << y;
            EXPECT_EQ(got->AlphaChannel()->Scanline(y)[x], uint8_t(40 * x + 100 * y));
        }
}

TEST(VectorClipboard, TheExpectedSizeDecidesTheResultAndTheOffsets) {
    TIEVObjectStore source;
    source.SelectObject(AddBox(source, ovkBOX, 100, 200, 150, 250));
    const int64_t size = IEVCopySelectionToClipboard(source);
    // The result does not tell whether something was pasted: the box arrives in each case, even
    // where false is returned.
    struct Case {
        int64_t expected;
        bool result;
        int32_t left, top; // where the box lands, pasted with offsets (1, 2)
    };
    // Small differences from the real size, 6 more or 10 fewer, still count as a match. At 20 more
    // the result is false and the offsets (1, 2) give way to 10 and 10, so 100 becomes 110. Sizes
    // of 0 and -5 also give false but keep the offsets.
    for (const Case& c : {Case{size, true, 101, 202}, Case{size + 6, true, 101, 202},
                          Case{size - 10, true, 101, 202}, Case{size + 20, false, 110, 210},
                          Case{0, false, 101, 202}, Case{-5, false, 101, 202}}) {
        TIEVObjectStore target;
        EXPECT_EQ(IEVPasteClipboardObjects(target, 1, 2, c.expected), c.result) << c.expected;
        ASSERT_EQ(target.ObjectCount(), 1);
        const TIEVObjectRecord& r = *target.Record(target.GetObjectFromIndex(0));
        EXPECT_EQ(r.X1, c.left) << c.expected;
        EXPECT_EQ(r.Y1, c.top) << c.expected;
    }
}

TEST(VectorClipboard, PasteReplacesTheSelectionAndCutRemovesIt) {
    TIEVObjectStore store;
    // The limit must exceed the three snapshots expected below, or older ones could drop out of
    // the count.
    store.ObjUndoLimit = 10;
    store.ObjAutoUndo = true;
    const int32_t a = AddBox(store, ovkBOX, 0, 0, 9, 9);
    const int32_t b = AddBox(store, ovkELLIPSE, 0, 0, 9, 9);
    AddBox(store, ovkLINE, 0, 0, 9, 9);
    store.SelectObject(a);
    store.SelectObject(b);
    const int64_t size = IEVCutSelectionToClipboard(store);
    ASSERT_GT(size, 4);
    EXPECT_EQ(KindsInZOrder(store), (std::vector<TIEVObjectKind>{ovkLINE}));
    EXPECT_EQ(store.UndoSnapshotCount(), 3); // one for the cut, one per removed object

    // Pasting over a selection of two: those two go first.
    const int32_t c = AddBox(store, ovkBOX, 0, 0, 1, 1);
    // Index 0 is the line left over from the cut. Together with the new box it makes up the whole
    // store, so only the pasted objects remain afterwards.
    store.SelectObject(store.GetObjectFromIndex(0));
    store.SelectObject(c);
    // Clears the snapshots left by the cut, so that the count below belongs to the paste alone: 1
    // + 2 = 3.
    store.ClearObjectUndo();
    ASSERT_TRUE(IEVPasteClipboardObjects(store, 0, 0, size));
    EXPECT_EQ(KindsInZOrder(store), (std::vector<TIEVObjectKind>{ovkBOX, ovkELLIPSE}));
    EXPECT_EQ(store.UndoSnapshotCount(), 3); // the paste's own, one per removed object
}

TEST(VectorClipboard, WithoutObjectDataPasteChangesNothing) {
    QGuiApplication::clipboard()->setText(QStringLiteral("plain"));
    TIEVObjectStore store;
    store.ObjAutoUndo = true;
    const int32_t a = AddBox(store, ovkBOX, 0, 0, 9, 9);
    store.SelectObject(a);
    // The failure has to be noticed before the selection is deleted; otherwise the selected box
    // would be lost with nothing to replace it.
    EXPECT_FALSE(IEVPasteClipboardObjects(store, 0, 0, 0));
    EXPECT_EQ(store.ObjectCount(), 1);
    EXPECT_TRUE(store.IsObjectSelected(a));
    EXPECT_EQ(store.UndoSnapshotCount(), 0);
}

TEST(VectorClipboard, DamagedDataAddsOnlyTheWholeRecordsBeforeTheDamage) {
    TIEVObjectStore source;
    source.SelectObject(AddBox(source, ovkBOX, 0, 0, 9, 9));
    const int32_t pic = AddBox(source, ovkBITMAP, 0, 0, 9, 9);
    TIEBitmap picture(4, 4, ie24RGB);
    source.SetObjectBitmap(pic, &picture);
    source.SelectObject(pic);
    // Takes the bytes without touching the clipboard. The box comes first and the picture object
    // last, so cutting the end damages only the latter.
    const QByteArray good = IEVClipboardData(source);
    struct Case {
        const char* what;
        QByteArray data;
        int32_t added;
    };
    // The largest positive 32-bit count. Reading must end when the data runs out, with both
    // complete objects kept.
    const QByteArray huge("\xff\xff\xff\x7f", 4);
    const std::vector<Case> cases = {
        {"empty", QByteArray(), 0},
        {"short count", QByteArray("\x01\x00", 2), 0},
        {"negative count", QByteArray("\xff\xff\xff\xff", 4) + good.mid(4), 0},
        {"huge count", huge + good.mid(4), 2},
        {"picture cut short", good.left(good.size() - 30), 1},
        {"record cut short", good.left(30), 0},
        {"garbage", QByteArray(4, '\x03') + QByteArray(200, '\xee'), 0},
    };
    for (const Case& c : cases) {
        TIEVObjectStore target;
        QString why;
        EXPECT_EQ(IEVAddClipboardObjects(target, c.data, 0, 0, &why), c.added) << c.what;
        EXPECT_EQ(target.ObjectCount(), c.added) << c.what;
        // A reason is required only when objects are missing. The huge count delivers both, so
        // nothing is demanded of the text there.
        if (c.added < 2) {
            EXPECT_FALSE(why.isEmpty()) << c.what;
        }
        PutOnClipboard(c.data);
        TIEVObjectStore pasted;
        // The result is ignored, as an expected size of 0 does not give true; what matters is that
        // this route adds the same number of objects.
        IEVPasteClipboardObjects(pasted, 0, 0, 0);
        EXPECT_EQ(pasted.ObjectCount(), c.added) << c.what;
    }
}

} // namespace
} // namespace orbipix
