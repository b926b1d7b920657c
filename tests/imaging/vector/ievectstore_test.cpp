/*
 * Checks the object store behind the vector layer: handles, the default record, selection, drawing
 * order, the shared picture table, undo snapshots, copying and streaming, the rendering cache and
 * measuring. Handles are slot numbers that stay fixed while the drawing order changes, and special
 * negative handles name the default record or the last slot. New objects take their values from
 * the defaults, which is why many tests change the defaults before adding. Pictures live in a
 * counted table that records refer to by index, with the default picture in entry 0. Many tests
 * attach counters to the store's events to check what fires and what must not.
 */
#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {
namespace {

// Tests set single counters back to zero by hand just before the step they measure, so that the
// preparation does not count.
struct Counters {
    int repaints = 0;
    int selects = 0;
    int changed = 0;
    int before = 0;
    int mouseOff = 0;
};

// Replaces the store's handlers with ones that hold a reference to the counters, which must
// therefore live as long as events can fire. Counting starts here, so call it after any
// preparation whose events should be left out.
void Watch(TIEVObjectStore& store, Counters& c) {
    store.OnRepaint = [&c] { ++c.repaints; };
    store.OnSelectObject = [&c](TIEVObjectStore*) { ++c.selects; };
    store.OnVectorialChanged = [&c](TIEVObjectStore*) { ++c.changed; };
    store.OnBeforeVectorialChanged = [&c](TIEVObjectStore*) { ++c.before; };
    store.OnMouseInteractOff = [&c] { ++c.mouseOff; };
}

TEST(VectorStore, NewStoreHasTheDefaultRecordAndItsPicture) {
    TIEVObjectStore store;
    const TIEVObjectRecord& d = store.Defaults();
    EXPECT_EQ(d.X1, 0);
    EXPECT_EQ(d.Y1, 0);
    // Corners are inclusive: 0 to 63 is 64 pixels, which matches the 64 x 64 default picture
    // checked further down.
    EXPECT_EQ(d.X2, 63);
    EXPECT_EQ(d.Y2, 63);
    EXPECT_EQ(d.Opacity, 255);
    EXPECT_EQ(d.PenWidth, 1);
    EXPECT_EQ(d.BrushStyle, bsClear);
    EXPECT_EQ(d.ShapeWidth, 10);
    EXPECT_EQ(d.ShapeHeight, 20);
    EXPECT_DOUBLE_EQ(d.ArcStart, 0.0);
    // A full turn in radians, so a new arc is a whole ellipse.
    EXPECT_DOUBLE_EQ(d.ArcEnd, 6.283185307179586);
    EXPECT_EQ(d.RulerType, 2);
    // The four lowest bits set. Bit 0 makes an object selectable; other tests write 14 to clear
    // it.
    EXPECT_EQ(d.Flags, 15);
    EXPECT_DOUBLE_EQ(d.TailBaseStart, 70);
    EXPECT_DOUBLE_EQ(d.TailBaseEnd, 80);
    EXPECT_DOUBLE_EQ(d.TailPercent, 92);
    EXPECT_DOUBLE_EQ(d.Tail2BaseStart, 20);
    EXPECT_DOUBLE_EQ(d.Tail2BaseEnd, 30);
    EXPECT_EQ(d.SecondTail, 1);
    EXPECT_EQ(d.TextFontHeight, -27);
    EXPECT_EQ(d.LineTextAlign, 1);
    EXPECT_EQ(d.EmojiSize, 1);
    EXPECT_EQ(d.OptionValueA, 5);
    EXPECT_EQ(d.OptionFlagD, 1);
    ASSERT_TRUE(d.LogFont.has_value());
    EXPECT_EQ(d.LogFont->FaceName(), QByteArrayLiteral("Arial"));
    TIEBitmap* picture = store.GetObjectBitmap(kIEVDefaults);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 64);
    EXPECT_EQ(picture->Height(), 64);
    EXPECT_EQ(picture->PixelFormat(), ie24RGB);
}

// The painter given to the constructor draws the default picture at once and is kept for later
// icons, so the second call reaches the same function with icon 7 and a bitmap of the size asked
// for.
TEST(VectorStore, TheDefaultPictureIsTheErrorIconWhenAPainterIsGiven) {
    int32_t asked = 0;
    TIEVObjectStore store([&](TIEBitmap& bitmap, int32_t icon) {
        asked = icon;
        bitmap.Fill(0x0000FF);
    });
    EXPECT_EQ(asked, kIEVErrorIcon);
    // Colours hold red in the lowest byte, so a fill with 0x0000FF reads back as red 255.
    EXPECT_EQ(store.GetObjectBitmap(kIEVDefaults)->GetPixelRGB(10, 10).r, 255);
    const int32_t a = store.AddNewObject();
    store.SetObjectBitmapFromIcon(a, 7, 16, 8);
    EXPECT_EQ(asked, 7);
    EXPECT_EQ(store.GetObjectBitmap(a)->Width(), 16);
}

TEST(VectorStore, HandlesAreSlotsAndOnlyTheLastSlotIsReused) {
    TIEVObjectStore store;
    EXPECT_EQ(store.AddNewObject(), 0);
    EXPECT_EQ(store.AddNewObject(), 1);
    EXPECT_EQ(store.AddNewObject(), 2);
    // Removing from the middle leaves a dead slot, so handle 2 stays valid and the next object
    // gets 3. Filling the hole would give an old handle a new meaning.
    store.RemoveObject(1);
    EXPECT_NE(store.Record(2), nullptr);
    EXPECT_EQ(store.Record(1), nullptr);
    EXPECT_EQ(store.AddNewObject(), 3);

    TIEVObjectStore other;
    for (int i = 0; i < 3; ++i)
        other.AddNewObject();
    // Removing the last slot shortens the table, and the next object takes the same number again.
    other.RemoveObject(2);
    EXPECT_EQ(other.AddNewObject(), 2);
    // -2 is the last slot; once that slot is gone and the one before is dead, it names nothing.
    other.RemoveObject(1);
    other.RemoveObject(2);
    // Removing slot 2 shortens the table by that one slot and leaves the dead slot 1 at its end.
    EXPECT_EQ(other.SlotCount(), 2);
    EXPECT_EQ(other.Record(kIEVLastSlot), nullptr);
    EXPECT_EQ(other.GetObjectPenWidth(kIEVLastSlot), 0);
}

TEST(VectorStore, AccessorsRefuseHandlesOutsideTheTableAndDeadSlots) {
    TIEVObjectStore store;
    Counters c;
    Watch(store, c);
    const int32_t a = store.AddNewObject();
    store.AddNewObject();
    store.RemoveObject(a);
    c.repaints = 0;
    // One dead slot, one number past the end and three negative numbers. The special handle -2 is
    // left out, because it would name the live last object.
    for (const int32_t hobj : {a, 7, -3, -4, -100}) {
        store.SetObjectPenWidth(hobj, 9);
        store.SetObjectLeft(hobj, 5);
        store.SetObjectText(hobj, QStringLiteral("x"));
        // Getters answer a refused handle with 0, an empty string or a null pointer, so callers
        // need no check of their own.
        EXPECT_EQ(store.GetObjectPenWidth(hobj), 0) << hobj;
        EXPECT_EQ(store.GetObjectText(hobj), QString()) << hobj;
        EXPECT_EQ(store.GetObjectShadow(hobj), nullptr) << hobj;
    }
    EXPECT_EQ(c.repaints, 0);
    store.RemoveObject(7); // nothing to remove, nothing fired
    EXPECT_EQ(store.ObjectCount(), 1);
}

// A line, ruler, polyline or label line keeps its corners as given, since their order tells which
// end is the start. The area kinds are turned so that (50, 40)-(10, 20) becomes (10, 20)-(50, 40).
TEST(VectorStore, AddingOrdersCornersExceptForDirectedLines) {
    struct Case {
        TIEVObjectKind kind;
        bool ordered;
    };
    for (const Case& k :
         {Case{ovkBOX, true}, Case{ovkELLIPSE, true}, Case{ovkMEMO, true}, Case{ovkLINE, false},
          Case{ovkRULER, false}, Case{ovkPOLYLINE, false}, Case{ovkLABELLINE, false}}) {
        TIEVObjectStore store;
        TIEVObjectRecord r = store.Defaults();
        r.Kind = k.kind;
        r.X1 = 50;
        r.Y1 = 40;
        r.X2 = 10;
        r.Y2 = 20;
        const TIEVObjectRecord* added = store.Record(store.AddObjectFromRecord(r));
        if (k.ordered)
            EXPECT_EQ((std::array{added->X1, added->Y1, added->X2, added->Y2}),
                      (std::array{10, 20, 50, 40}))
                << int(k.kind);
        else
            EXPECT_EQ((std::array{added->X1, added->Y1, added->X2, added->Y2}),
                      (std::array{50, 40, 10, 20}))
                << int(k.kind);
    }
}

// One record with parts of several kinds is added as different kinds. A box loses text, font,
// points, ObjectId and DrawValue2 but keeps its style text.
TEST(VectorStore, AddingCopiesOnlyThePartsTheKindOwns) {
    TIEVObjectStore store;
    TIEVObjectRecord r = store.Defaults();
    r.Kind = ovkBOX;
    r.Text = QStringLiteral("not a box's");
    r.Points = {QPoint(1, 2)};
    r.ObjectId = 44;
    r.DrawValue2 = 36826394;
    r.StyleText = QByteArrayLiteral("Round");
    const TIEVObjectRecord* box = store.Record(store.AddObjectFromRecord(r));
    EXPECT_FALSE(box->Text.has_value());
    EXPECT_FALSE(box->LogFont.has_value());
    EXPECT_TRUE(box->Points.empty());
    EXPECT_EQ(box->ObjectId, 0);
    EXPECT_EQ(box->DrawValue2, 0);
    EXPECT_EQ(box->StyleText, QByteArrayLiteral("Round"));

    r.Kind = ovkANGLE;
    const TIEVObjectRecord* angle = store.Record(store.AddObjectFromRecord(r));
    EXPECT_EQ(angle->AnglePoints, (std::array{QPoint(0, 0), QPoint(50, 0), QPoint(50, 50)}));

    r.Kind = ovkTEXT;
    // A text object must have a text even when the source record has none: it gets an empty one,
    // so code that reads it can rely on the value being there.
    r.Text.reset();
    const TIEVObjectRecord* text = store.Record(store.AddObjectFromRecord(r));
    ASSERT_TRUE(text->Text.has_value());
    EXPECT_TRUE(text->Text->isEmpty());
    EXPECT_TRUE(text->LogFont.has_value());
}

// A point equal to the one before it is dropped, so four calls leave three points. The corners
// grow to x 45 to 70 and y 30 to 60, and the frame grows with them, so the points map onto
// themselves.
TEST(VectorStore, PolylinePointsWidenTheCornersAndTheirFrame) {
    TIEVObjectStore store;
    TIEVObjectRecord r = store.Defaults();
    r.Kind = ovkPOLYLINE;
    // Both corners start on the first vertex; with the default corners of 0 to 63 the box would be
    // wider than its points.
    r.X1 = r.X2 = 50;
    r.Y1 = r.Y2 = 40;
    const int32_t hobj = store.AddObjectFromRecord(r);
    for (const QPoint& p : {QPoint(50, 40), QPoint(50, 40), QPoint(70, 30), QPoint(45, 60)})
        store.AddPolylinePoint(hobj, p.x(), p.y());
    const TIEVObjectRecord& poly = *store.Record(hobj);
    EXPECT_EQ(poly.Points, (std::vector<QPoint>{{50, 40}, {70, 30}, {45, 60}}));
    EXPECT_EQ((std::array{poly.X1, poly.Y1, poly.X2, poly.Y2}), (std::array{45, 30, 70, 60}));
    EXPECT_EQ(poly.PointsFrame, (TIEVRect{45, 30, 70, 60}));
}

TEST(VectorStore, SelectionFollowsTheSelectableFlagAndFiresItsEvent) {
    TIEVObjectStore store;
    Counters c;
    Watch(store, c);
    const int32_t a = store.AddNewObject();
    const int32_t b = store.AddNewObject();
    store.Record(b)->Flags = 14; // not selectable
    // Selecting an unselectable object fires the event but leaves the selection as it was, so a
    // handler cannot take the event as proof of a change.
    store.SelectObject(b);
    EXPECT_EQ(c.selects, 1);
    EXPECT_FALSE(store.IsObjectSelected(b));
    store.SelectObject(a);
    store.SelectObject(a); // already selected: nothing
    EXPECT_EQ(c.selects, 2);
    store.UnselectAllObjects();
    // Reset after the unselecting, so that the next count covers adding and selecting all: one
    // event for the whole selection, not one per object.
    c.selects = 0;
    store.AddNewObject();
    store.SelectAllObjects();
    EXPECT_EQ(c.selects, 1);
    // The first and the third object; the second is skipped because its flag is cleared.
    EXPECT_EQ(store.SelectedCount(), 2);
    store.UnselectObject(b); // was not selected: no event
    EXPECT_EQ(c.selects, 1);
    // The last slot is the third object, which is selected, so this one does fire.
    store.UnselectObject(kIEVLastSlot);
    EXPECT_EQ(c.selects, 2);
    EXPECT_EQ(store.SelectedCount(), 1);
}

// Of the bits asked for, the lowest one not yet set becomes the tool: from 0x0080, asking for
// 0x0088 gives 0x0008, and from nothing 0x0003 gives 0x0001. Bit 0x8000 is kept beside the tool
// while it is asked for. Asking for the tool already set changes nothing.
TEST(VectorStore, SetDrawToolTakesTheFirstNewBit) {
    struct Case {
        uint16_t before, tools, after;
        int mouseOff;
    };
    // The word before each case is set by SetDrawTool from an empty word.
    for (const Case& k : {Case{0x0080, 0x0088, 0x0008, 1}, Case{0x0008, 0x0008, 0x0008, 0},
                          Case{0x0000, 0x8004, 0x8004, 1}, Case{0x8004, 0x0004, 0x0004, 0},
                          Case{0x0000, 0x0003, 0x0001, 0}, Case{0x0004, 0x2004, 0x2000, 1}}) {
        TIEVObjectStore store;
        Counters c;
        // Called before the counters are attached, so the event from this first setting does not
        // count.
        store.SetDrawTool(k.before);
        Watch(store, c);
        store.SetDrawTool(k.tools);
        EXPECT_EQ(store.GetDrawTool(), k.after) << std::hex << k.before << " " << k.tools;
        EXPECT_EQ(c.mouseOff, k.mouseOff) << std::hex << k.before << " " << k.tools;
    }
    TIEVObjectStore store;
    store.SetDrawTool(0x8004);
    store.MouseInteractChanged(false);
    EXPECT_EQ(store.GetDrawTool(), 0x8004);
    // Coming from 0x8004, 0x0800 is the new tool beside 0x8000. Switching mouse interaction on
    // then removes that tool and leaves 0x8000; switching it off above left the word alone.
    store.SetDrawTool(0x8000 | 0x0800);
    store.MouseInteractChanged(true);
    EXPECT_EQ(store.GetDrawTool(), 0x8000);
}

TEST(VectorStore, RemoveAllObjectsKeepsTheDefaultPictureInEntryZero) {
    TIEVObjectStore store;
    TIEBitmap picture(5, 4, ie24RGB);
    picture.Fill(0x123456);
    const int32_t a = store.AddNewObject();
    store.SetObjectKind(a, ovkBITMAP);
    store.SetObjectBitmap(a, &picture);
    // Keeps the pointer, so that the check at the end proves the default bitmap is the same object
    // and not an equal copy made anew.
    TIEBitmap* defaultPicture = store.GetObjectBitmap(kIEVDefaults);
    store.RemoveObject(a);
    store.AddNewObject();
    store.RemoveAllObjects();
    // Entry 0 belongs to the defaults and has one user, the default record, so it outlives the
    // objects. The other entries go, and handles begin at 0 again.
    EXPECT_EQ(store.BitmapTableCount(), 1);
    EXPECT_EQ(store.Defaults().BitmapIndex, 0);
    EXPECT_EQ(store.BitmapRefCount(0), 1);
    EXPECT_EQ(store.GetObjectBitmap(kIEVDefaults), defaultPicture);
    EXPECT_EQ(store.AddNewObject(), 0);
}

TEST(VectorStore, EqualPicturesShareOneEntryWhileSharingIsOn) {
    for (const bool share : {true, false}) {
        TIEVObjectStore store;
        store.ShareBitmaps = share;
        TIEBitmap picture(6, 3, ie24RGB);
        picture.Fill(0x00FF00);
        // One pixel with its own alpha value makes a lost alpha channel show up in the check
        // further down.
        picture.SetAlpha(2, 1, 7);
        TIEBitmap same(6, 3, ie24RGB);
        same.Assign(&picture);
        int32_t h[2];
        for (int32_t& hobj : h) {
            hobj = store.AddNewObject();
            store.SetObjectKind(hobj, ovkBITMAP);
        }
        store.SetObjectBitmap(h[0], &picture);
        store.SetObjectBitmap(h[1], &same);
        const int32_t i0 = store.Record(h[0])->BitmapIndex, i1 = store.Record(h[1])->BitmapIndex;
        // With sharing on, the second picture is found equal to the first and the entry gets two
        // users; with it off, both objects have an entry with one user.
        EXPECT_EQ(i0 == i1, share);
        EXPECT_EQ(store.BitmapRefCount(i0), share ? 2 : 1);
        // Setting an object's own picture again keeps it.
        store.SetObjectBitmap(h[0], store.GetObjectBitmap(h[0]));
        ASSERT_NE(store.GetObjectBitmap(h[0]), nullptr);
        EXPECT_EQ(store.GetObjectBitmap(h[0])->GetAlpha(2, 1), 7);
        // With a shared entry this must take away one user and not the picture, since the other
        // object still shows it.
        store.RemoveObject(h[0]);
        EXPECT_NE(store.GetObjectBitmap(h[1]), nullptr);
        store.SetObjectBitmap(h[1], nullptr);
        EXPECT_EQ(store.GetObjectBitmap(h[1]), nullptr);
        // By now neither object refers to a picture, so compacting drops their entries. Entry 0
        // must keep its index, because the default record refers to it.
        store.CompactBitmapTable();
        EXPECT_EQ(store.BitmapTableCount(), 1); // the default picture alone
        EXPECT_EQ(store.Defaults().BitmapIndex, 0);
    }
}

// Setters on the default record change what later objects start with and repaint nothing, as the
// defaults are not drawn. On an object a setter repaints once.
TEST(VectorStore, AccessorsStoreAndRepaintButNotForTheDefaults) {
    TIEVObjectStore store;
    Counters c;
    Watch(store, c);
    store.SetObjectPenColor(kIEVDefaults, 0x0000FF);
    EXPECT_EQ(c.repaints, 0);
    const int32_t a = store.AddNewObject();
    EXPECT_EQ(store.GetObjectPenColor(a), 0x0000FFu);
    c.repaints = 0;
    store.SetObjectPenColor(a, 0x00FF00);
    EXPECT_EQ(c.repaints, 1);
    EXPECT_EQ(c.changed, 0); // no setter sends a change notice

    store.SetObjectKind(a, ovkBOX);
    store.Record(a)->X1 = 30;
    store.Record(a)->Y1 = 5;
    store.Record(a)->X2 = 40;
    store.Record(a)->Y2 = 20;
    // Setting the left edge moves the object: X1 goes from 30 to 10 and X2 from 40 to 20, so the
    // width stays.
    store.SetObjectLeft(a, 10);
    EXPECT_EQ((std::array{store.Record(a)->X1, store.Record(a)->X2}), (std::array{10, 20}));
    // The right edge is left + width - 1, so width 0 puts X2 at 9, one before X1, and reads back
    // as 0. A text box is held to a width of at least 1.
    store.SetObjectWidth(a, 0);
    EXPECT_EQ(store.Record(a)->X2, 9);
    EXPECT_EQ(store.GetObjectWidth(a), 0);
    store.SetObjectKind(a, ovkMEMO);
    store.SetObjectWidth(a, 0);
    EXPECT_EQ(store.GetObjectWidth(a), 1);

    const int32_t t = store.AddNewObject();
    EXPECT_EQ(store.GetObjectFontStyle(t), 0); // the defaults' font, regular
    store.Record(t)->LogFont.reset();
    EXPECT_EQ(store.GetObjectFontStyle(t), 0);
    // Changing the kind to text fills in what the kind needs: a text, and the defaults' font
    // because the object's own was removed.
    store.SetObjectKind(t, ovkTEXT);
    ASSERT_TRUE(store.Record(t)->Text.has_value());
    EXPECT_EQ(store.Record(t)->LogFont, store.Defaults().LogFont);
    TLogFontA bold;
    bold.lfWeight = 700;
    bold.lfItalic = 1;
    store.SetObjectFont(t, bold, 0x112233);
    // The style is a set of bits: bold and italic together give 3.
    EXPECT_EQ(store.GetObjectFontStyle(t), 3);
    EXPECT_EQ(store.GetObjectPenColor(t), 0x112233u);
    store.SetObjectText(t, QStringLiteral("caller's"));
    EXPECT_TRUE(store.Record(t)->Text->isEmpty()); // the drawn text is another field
}

// The object's entry may be replaced only after the loader has returned true; without a loader, or
// when it fails, the old index must stay. Loading from a file does not repaint, even when it
// succeeds, so that is left to the caller.
TEST(VectorStore, PictureFromFileKeepsTheOldOneWhenTheLoadFails) {
    TIEVObjectStore store;
    Counters c;
    Watch(store, c);
    const int32_t a = store.AddNewObject();
    store.SetObjectKind(a, ovkBITMAP);
    TIEBitmap old(2, 2, ie24RGB);
    store.SetObjectBitmap(a, &old);
    const int32_t index = store.Record(a)->BitmapIndex;
    c.repaints = 0;
    EXPECT_FALSE(store.SetObjectBitmapFromFile(a, QStringLiteral("/none.png"))); // no loader
    store.BitmapLoader = [](const QString&, TIEBitmap&) { return false; };
    EXPECT_FALSE(store.SetObjectBitmapFromFile(a, QStringLiteral("/none.png")));
    EXPECT_EQ(store.Record(a)->BitmapIndex, index);
    store.BitmapLoader = [](const QString&, TIEBitmap& b) { return b.Allocate(3, 1, ie24RGB); };
    EXPECT_TRUE(store.SetObjectBitmapFromFile(a, QStringLiteral("/some.png")));
    EXPECT_EQ(store.GetObjectBitmap(a)->Width(), 3);
    EXPECT_EQ(c.repaints, 0);
}

TEST(VectorStore, UndoSnapshotsKeepTheLatestWithinTheLimit) {
    TIEVObjectStore store;
    Counters c;
    Watch(store, c);
    store.ObjAutoUndo = true;
    // The objects need a real kind, because the count at the end comes from a snapshot read back
    // from a stream.
    store.SetObjectKind(kIEVDefaults, ovkBOX);
    store.AddNewObject();
    store.AddNewObject();
    store.RemoveObject(0);
    store.RemoveObject(1);
    // The default limit keeps a single snapshot. The first removal saved two objects, and the
    // second pushed that out with a snapshot of one.
    ASSERT_EQ(store.UndoSnapshotCount(), 1);
    // The one taken before the second removal: it holds one object.
    TIEVObjectStore check;
    TMemoryStream snapshot(store.UndoSnapshot(0));
    QString why;
    ASSERT_TRUE(check.LoadFromStreamIEV(snapshot, &why)) << why.toStdString();
    EXPECT_EQ(check.ObjectCount(), 1);

    c.before = c.changed = 0;
    // The second call is swallowed: the notice fires once and is armed again by
    // DoVectorialChanged, so a group of changes gives one notice before and one after.
    store.DoBeforeVectorialChanged();
    store.DoBeforeVectorialChanged();
    EXPECT_EQ(c.before, 1);
    store.DoVectorialChanged();
    store.DoBeforeVectorialChanged();
    EXPECT_EQ(c.before, 2);
    EXPECT_EQ(c.changed, 1);
}

// The number of objects each snapshot holds, oldest first.
std::vector<int32_t> SnapshotObjectCounts(const TIEVObjectStore& store) {
    std::vector<int32_t> counts;
    for (int32_t i = 0; i < store.UndoSnapshotCount(); ++i) {
        TIEVObjectStore check;
        TMemoryStream snapshot(store.UndoSnapshot(i));
        counts.push_back(check.LoadFromStreamIEV(snapshot) ? check.ObjectCount() : -1);
    }
    return counts;
}

TEST(VectorStore, UndoLimitKeepsTheNewestSnapshotsAndClearFreesThem) {
    struct Case {
        int32_t limit;
        std::vector<int32_t> kept; // object counts of the snapshots left after five saves
    };
    // After five saves the snapshots hold 1 to 5 objects. Limit 3 keeps 3, 4 and 5; limits of 0
    // and below act like 1, so the newest one stays.
    for (const Case& c : {Case{1, {5}}, Case{3, {3, 4, 5}}, Case{9, {1, 2, 3, 4, 5}}, Case{0, {5}},
                          Case{-2, {5}}}) {
        TIEVObjectStore store;
        store.SetObjectKind(kIEVDefaults, ovkBOX); // kind-0 objects are not kept by a stream
        store.ObjUndoLimit = c.limit;
        for (int i = 0; i < 5; ++i) {
            store.AddNewObject();
            store.SaveUndoSnapshot();
        }
        EXPECT_EQ(SnapshotObjectCounts(store), c.kept) << "limit " << c.limit;
        store.ClearObjectUndo();
        EXPECT_EQ(store.UndoSnapshotCount(), 0);
        store.ClearObjectUndo(); // clearing an empty list is harmless
    }
}

TEST(VectorStore, RemovingASelectionTakesOneSnapshotPerObjectOnlyWithAutoUndo) {
    for (const bool autoUndo : {true, false}) {
        TIEVObjectStore store;
        store.SetObjectKind(kIEVDefaults, ovkBOX);
        // Above the five snapshots expected, so that none is pushed out by the limit.
        store.ObjUndoLimit = 10;
        store.ObjAutoUndo = autoUndo;
        for (int i = 0; i < 5; ++i)
            store.AddNewObject();
        for (int32_t hobj = 0; hobj < 4; ++hobj)
            store.SelectObject(hobj);
        // Removing an object also takes it out of the selection, so index 0 names the next one
        // each time and the loop ends.
        while (store.SelectedCount() > 0)
            store.RemoveObject(store.SelectedObject(0));
        // Takes one more snapshot, of the single object left. The four removals saved 5, 4, 3 and
        // 2 objects before it.
        store.DoBeforeVectorialChanged();
        EXPECT_EQ(SnapshotObjectCounts(store),
                  autoUndo ? (std::vector<int32_t>{5, 4, 3, 2, 1}) : std::vector<int32_t>{});
    }
}

TEST(VectorStore, ZOrderMovesAndMoveAllObjects) {
    TIEVObjectStore store;
    for (int i = 0; i < 4; ++i)
        store.AddNewObject();
    // Moving changes the drawing order and not the handles: 0, 1, 2, 3 becomes 1, 2, 0, 3, and
    // putting 3 below 1 gives 3, 1, 2, 0.
    store.MoveObjectAbove(0, 2);
    EXPECT_EQ((std::array{store.GetObjectFromIndex(0), store.GetObjectFromIndex(1),
                          store.GetObjectFromIndex(2), store.GetObjectFromIndex(3)}),
              (std::array{1, 2, 0, 3}));
    store.MoveObjectBelow(3, 1);
    EXPECT_EQ(store.GetIndexFromObject(3), 0);
    // A reference of -1 means the very top for MoveObjectAbove and the very bottom for
    // MoveObjectBelow.
    store.MoveObjectAbove(3, -1);
    EXPECT_EQ(store.GetIndexFromObject(3), 3);
    store.MoveObjectBelow(3, -1);
    EXPECT_EQ(store.GetIndexFromObject(3), 0);
    EXPECT_EQ(store.GetObjectFromIndex(-1), -1);
    EXPECT_EQ(store.GetObjectFromIndex(4), -1);

    TIEVObjectRecord& lens = *store.Record(1);
    lens.Kind = ovkELLIPSE;
    lens.Magnifier = 1;
    lens.TailX = 100;
    lens.TailY = 200;
    TIEVObjectRecord& balloon = *store.Record(2);
    balloon.Kind = ovkMEMO;
    balloon.TailX = 7;
    store.MoveAllObjects(10, -5);
    // A lens keeps its source centre in image coordinates, so the move has to shift it too: 100 +
    // 10 and 200 - 5.
    EXPECT_EQ((std::array{lens.X1, lens.Y1, lens.TailX, lens.TailY}),
              (std::array{10, -5, 110, 195}));
    EXPECT_EQ(balloon.TailX, 7); // relative to the box: moves with it
}

TEST(VectorStore, UnitSizesFollowUnitDpiAndScale) {
    TIEVObjectStore store;
    EXPECT_DOUBLE_EQ(store.UnitSizeX(), 1.0);
    store.SetDpiX(200);
    // A resolution of 0 would mean a division by zero, so the old 96 stays, as the vertical unit
    // size below shows.
    store.SetDpiY(0); // ignored
    store.SetMUnit(ieuCENTIMETERS);
    EXPECT_DOUBLE_EQ(store.UnitSizeX(), 2.54 / 200);
    EXPECT_DOUBLE_EQ(store.UnitSizeY(), 2.54 / 96);
    // Setting the unit also writes it to the default record, so rulers added later measure in it.
    EXPECT_EQ(store.Defaults().RulerUnit, ieuCENTIMETERS);
    store.SetMeasureScale(2);
    // The scale multiplies the size of a pixel: 2 x 2.54 / 200 centimetres.
    EXPECT_DOUBLE_EQ(store.UnitSizeX(), 2 * 2.54 / 200);
}

TEST(VectorStore, CopyObjectsToGivesTheOtherStoreItsOwnPictures) {
    TIEVObjectStore source;
    source.SetObjectKind(kIEVDefaults, ovkBITMAP);
    TIEBitmap picture(3, 3, ie24RGB);
    picture.Fill(0x0000FF);
    const int32_t a = source.AddNewObject(), b = source.AddNewObject();
    source.SetObjectBitmap(a, &picture);
    source.SetObjectBitmap(b, &picture);
    // Turns the drawing order around, so b comes first and the copies must arrive as b, then a,
    // with handles 1 and 2 behind the destination's own object.
    source.MoveObjectBelow(b, -1);
    TIEVObjectStore dest;
    Counters c;
    Watch(dest, c);
    dest.AddNewObject();
    source.CopyObjectsTo(dest);
    EXPECT_EQ(c.repaints, 2);
    ASSERT_EQ(dest.ObjectCount(), 3);
    // In the source's drawing order, after what the destination held; one entry each.
    EXPECT_EQ(dest.GetObjectFromIndex(1), 1);
    const int32_t i1 = dest.Record(1)->BitmapIndex, i2 = dest.Record(2)->BitmapIndex;
    EXPECT_NE(i1, i2);
    EXPECT_EQ(dest.BitmapRefCount(i1), 1);
    ASSERT_NE(dest.GetObjectBitmap(2), nullptr);
    // A different bitmap object with the same pixels, so the copy does not depend on the source
    // store staying alive.
    EXPECT_NE(dest.GetObjectBitmap(2), source.GetObjectBitmap(a));
    EXPECT_EQ(dest.GetObjectBitmap(2)->GetPixelRGB(1, 1).r, 255);
}

// A record written alone carries no picture, so a bitmap object reads back with index -1. The
// default record and the last-slot handle write nothing, even though that slot holds a live object
// here.
TEST(VectorStore, ObjectRecordsWrittenOneByOneReadBackWithoutTheirPicture) {
    TIEVObjectStore store;
    store.SetObjectKind(kIEVDefaults, ovkBITMAP);
    const int32_t a = store.AddNewObject();
    store.SetObjectKind(kIEVDefaults, ovkRULER);
    store.AddNewObject();
    TMemoryStream clip;
    store.WriteObject(clip, kIEVDefaults); // nothing
    store.WriteObject(clip, kIEVLastSlot); // nothing
    EXPECT_EQ(clip.Size(), 0);
    store.WriteObject(clip, a);
    // Adds both objects behind the first record, so the stream holds three: the bitmap object
    // twice, then the ruler.
    store.WriteObject(clip, kIEVAll);
    clip.SetPosition(0);
    TIEVObjectStore paste;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(paste.ReadObject(clip, 'B', false), i);
    // Reading must use up exactly the bytes that writing produced, or the next record would start
    // in the wrong place.
    EXPECT_EQ(clip.Position(), clip.Size());
    EXPECT_EQ(paste.Record(0)->BitmapIndex, -1);
    EXPECT_EQ(paste.Record(2)->Kind, ovkRULER);
    EXPECT_EQ(paste.Record(2)->LogFont, store.Defaults().LogFont);
}

TEST(VectorStore, RenderingCacheEntriesByObjectId) {
    TIEVObjectStore store;
    // Id 0 means that an object has no cache id, so it gets no entry.
    EXPECT_EQ(store.ObjectCacheEntry(0, 10, 10, 1), nullptr);
    TIEBitmap* entry = store.ObjectCacheEntry(5, 10, 4, 2.0);
    ASSERT_NE(entry, nullptr);
    // The size asked for is multiplied by the zoom: 10 x 4 at 2.0 gives 20 x 8.
    EXPECT_EQ((std::array{entry->Width(), entry->Height()}), (std::array{20, 8}));
    EXPECT_TRUE(entry->HasAlphaChannel());
    EXPECT_EQ(store.ObjectCacheEntry(6, 0, -3, 0.1)->Width(), 1); // at least 1 x 1
    // A size that cannot be allocated gives a null pointer, so callers must check the result.
    EXPECT_EQ(store.ObjectCacheEntry(7, 2000000000, 2000000000, 1), nullptr);
    EXPECT_FALSE(store.IsObjectCacheValid(5));
    store.MarkObjectCacheValid(5);
    EXPECT_TRUE(store.IsObjectCacheValid(5));
    // The entry of id 5, although id 6 was asked for later.
    EXPECT_EQ(store.CurrentCachedRendering(), entry);
    EXPECT_EQ(store.ObjectCacheEntry(5, 10, 4, 2.0), entry);
    EXPECT_TRUE(store.IsObjectCacheValid(5)); // same size: still valid
    store.ObjectCacheEntry(5, 11, 4, 2.0);
    EXPECT_FALSE(store.IsObjectCacheValid(5)); // resized: stale
    store.MarkObjectCacheValid(5);
    // Returns whether there was a valid rendering to drop, so the second call and the unknown id
    // give false.
    EXPECT_TRUE(store.InvalidateObjectCache(5));
    EXPECT_FALSE(store.InvalidateObjectCache(5));
    EXPECT_FALSE(store.InvalidateObjectCache(99));

    const int32_t hobj = store.AddNewObject();
    store.Record(hobj)->ObjectId = 6;
    store.MarkObjectCacheValid(6);
    // Purging drops entries whose id no object carries; the entry kept for id 6 also becomes stale
    // and has to be drawn again.
    store.PurgeObjectCache();
    EXPECT_EQ(store.ObjectCacheCount(), 1); // only the live object's
    EXPECT_FALSE(store.IsObjectCacheValid(6));
}

TEST(VectorStore, SelectionPolygonLengthAndArea) {
    TIEVObjectStore store;
    const QPoint sep(kIEVPolygonSeparator, 0);
    const std::vector<QPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_DOUBLE_EQ(store.MeasureSelectionLength(square, false, false, {}), 40);
    // Left open, the side back to the start is missing: 30 in place of 40. In the next line the
    // extra point (0, 20) adds the 10 from the last corner.
    EXPECT_DOUBLE_EQ(store.MeasureSelectionLength(square, true, false, {}), 30);
    EXPECT_DOUBLE_EQ(store.MeasureSelectionLength(square, true, true, QPoint(0, 20)), 40);
    EXPECT_DOUBLE_EQ(store.MeasureSelectionArea(square), 100);
    // Two squares: the first is closed by the separator, the second by the end.
    std::vector<QPoint> two = square;
    two.push_back(sep);
    for (const QPoint& p : {QPoint(20, 0), QPoint(24, 0), QPoint(24, 4), QPoint(20, 4)})
        two.push_back(p);
    // The squares measure 40 + 16 around and 100 + 16 in area. The separator must not be taken for
    // a corner, which would add two very long sides.
    EXPECT_DOUBLE_EQ(store.MeasureSelectionLength(two, false, false, {}), 56);
    EXPECT_DOUBLE_EQ(store.MeasureSelectionArea(two), 116);
    EXPECT_DOUBLE_EQ(store.MeasureSelectionArea({{0, 0}, {5, 5}}), 0);
    store.SetDpiX(100);
    store.SetDpiY(50);
    store.SetMUnit(ieuINCHES);
    // Area uses both resolutions: 100 pixels divided by 100 x 50 pixels per square inch.
    EXPECT_DOUBLE_EQ(store.MeasureSelectionArea(square), 100.0 / 5000);
}

TEST(VectorStore, AssignTakesTheOtherStoresObjectsAndScale) {
    TIEVObjectStore source;
    source.SetObjectKind(kIEVDefaults, ovkELLIPSE);
    source.AddNewObject();
    source.AddNewObject();
    source.SetMeasureScale(2.5);
    TIEVObjectStore store;
    Counters c;
    Watch(store, c);
    store.AddNewObject();
    store.Assign(&source);
    EXPECT_EQ(store.ObjectCount(), 2);
    EXPECT_EQ(store.GetObjectKind(1), ovkELLIPSE);
    EXPECT_DOUBLE_EQ(store.MeasureScale(), 2.5);
    EXPECT_EQ(c.changed, 2); // the removal and the assignment
    // Assigning null empties the store but leaves the measuring scale as it was.
    store.Assign(nullptr);
    EXPECT_EQ(store.ObjectCount(), 0);
    EXPECT_DOUBLE_EQ(store.MeasureScale(), 2.5);
}

} // namespace
} // namespace orbipix
