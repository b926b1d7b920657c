/*
 * Keeps a layer's vector objects in a slot table whose index is the object's handle, beside a live
 * flag per slot, a z-order list and a selection list of handles. Pictures sit apart in a
 * reference-counted table that records point into by index, and the record of defaults holds a
 * reference there too. Adding copies a record, trims it to its kind and then takes the picture
 * reference; removing gives that reference back before the slot dies. Removal also ends editing
 * and saves any undo snapshot before it touches the tables, and sends the change notice
 * afterwards.
 */
#include "imaging/vector/ievectstore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "imaging/container/ieimageutils.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

namespace {

// Coordinates come from files: sums wrap instead of overflowing.
int32_t Add(int32_t a, int32_t b) {
    // Unsigned arithmetic wraps by definition, where signed overflow would be undefined:
    // 2147483647 + 1 gives -2147483648.
    return int32_t(uint32_t(a) + uint32_t(b));
}

constexpr int32_t kDefaultPictureSide = 64;

bool SameBitmap(TIEBitmap& a, TIEBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat() ||
        a.HasAlphaChannel() != b.HasAlphaChannel())
        return false;
    const auto rowsEqual = [](TIEBitmap& x, TIEBitmap& y) {
        // Only the bytes that hold pixels are compared, not the row padding: 10 pixels of 1 bit
        // need (10 + 7) / 8 = 2 bytes. The 64-bit product keeps wide rows from overflowing.
        const size_t bytes = size_t((int64_t(x.Width()) * x.BitCount() + 7) / 8);
        for (int32_t row = 0; row < x.Height(); ++row)
            if (std::memcmp(x.Scanline(row), y.Scanline(row), bytes) != 0)
                return false;
        return true;
    };
    if (!rowsEqual(a, b))
        return false;
    // The test at the top has already made sure that both bitmaps have an alpha channel or neither
    // has.
    return !a.HasAlphaChannel() || rowsEqual(*a.AlphaChannel(), *b.AlphaChannel());
}

std::unique_ptr<TIEBitmap> CopyOf(const TIEBitmap& source) {
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(const_cast<TIEBitmap*>(&source));
    return copy;
}

} // namespace

// The record of defaults gets a zeroed 64 x 64 picture, with the error icon painted on it when
// there is a painter. It goes into the bitmap table like any other picture, with defaults_ holding
// its one reference.
TIEVObjectStore::TIEVObjectStore(std::function<void(TIEBitmap&, int32_t)> iconPainter)
    : IconPainter(std::move(iconPainter)), defaults_(IEVDefaultRecord(0, IEDPISetting, ieuPIXELS)),
      creationDpi_(IEDPISetting) {
    auto picture = std::make_unique<TIEBitmap>();
    picture->AllocateZero(kDefaultPictureSide, kDefaultPictureSide, ie24RGB);
    if (IconPainter)
        IconPainter(*picture, kIEVErrorIcon);
    EnterDefaultPicture(std::move(picture));
}

TIEVObjectStore::~TIEVObjectStore() = default;

// ---- Records and handles ----

TIEVObjectRecord* TIEVObjectStore::Resolve(int32_t hobj) {
    return const_cast<TIEVObjectRecord*>(std::as_const(*this).Resolve(hobj));
}

// Turns a handle into its record, or null when the slot is out of range or dead. The pointer aims
// into slots_, so don't keep it across adding or removing objects.
const TIEVObjectRecord* TIEVObjectStore::Resolve(int32_t hobj) const {
    if (hobj == kIEVDefaults)
        return &defaults_;
    // On an empty table this gives -1, the handle of the defaults. That test has already been
    // made, so the result is null and not the defaults.
    if (hobj == kIEVLastSlot)
        hobj = int32_t(slots_.size()) - 1;
    if (hobj < 0 || size_t(hobj) >= slots_.size() || live_[size_t(hobj)] == 0)
        return nullptr;
    return &slots_[size_t(hobj)];
}

TIEVObjectRecord* TIEVObjectStore::Record(int32_t hobj) {
    return Resolve(hobj);
}

const TIEVObjectRecord* TIEVObjectStore::Record(int32_t hobj) const {
    return Resolve(hobj);
}

// The defaults are not drawn, so changing them asks for no repaint. Other handles just trigger the
// callback, which is why callers that touch many objects pass 0.
void TIEVObjectStore::Repaint(int32_t hobj) {
    if (hobj != kIEVDefaults && OnRepaint)
        OnRepaint();
}

// ---- Object table and z-order ----

int32_t TIEVObjectStore::AddNewObject() {
    const int32_t hobj = AddObjectFromRecord(defaults_);
    Repaint(hobj);
    return hobj;
}

// Adds a trimmed copy of the record on top of the z-order and returns its handle. It neither
// repaints nor sends a change notice; that is left to the caller.
int32_t TIEVObjectStore::AddObjectFromRecord(const TIEVObjectRecord& source) {
    TIEVObjectRecord r = source;
    // The parts the kind does not own are dropped; those it owns are copies (the record is a
    // value).
    r.DrawValue2 = 0;
    // The copied index carries no counted reference. Were it kept, SetObjectBitmapIndex below
    // would release a reference this object never took.
    r.BitmapIndex = -1;
    r.Text.reset();
    r.LogFont.reset();
    r.CharFormats.clear();
    r.Formats.clear();
    r.TextPath.clear();
    r.DrawPoints.clear();
    r.ObjectId = 0;
    switch (source.Kind) {
    case ovkTEXT:
    case ovkLABELLINE:
        // These two kinds always get a text, so nil becomes an empty string here, while a memo
        // keeps its nil.
        r.Text = source.Text.value_or(QString());
        r.LogFont = source.LogFont;
        r.TextPath = source.TextPath;
        break;
    case ovkMEMO:
        r.Text = source.Text;
        r.LogFont = source.LogFont;
        // The per-character indices point into Formats, so both lists are copied together or not
        // at all.
        if (!source.CharFormats.empty()) {
            r.CharFormats = source.CharFormats;
            r.Formats = source.Formats;
        }
        break;
    case ovkRULER:
        r.LogFont = source.LogFont;
        break;
    default:
        break;
    }
    if (!IEVIsDirectedKind(r.Kind))
        r.OrderCorners();
    if (r.Kind != ovkPOLYLINE) {
        r.Points.clear();
        r.PointsFrame = TIEVRect{};
    }
    slots_.push_back(std::move(r));
    live_.push_back(1);
    // The handle is the slot's index, so slots_ and live_ must grow and shrink together.
    const auto hobj = int32_t(slots_.size() - 1);
    zOrder_.push_back(hobj);
    // Done once the record is in its slot with index -1: it takes a reference or makes a copy,
    // depending on ShareBitmaps.
    if (source.Kind == ovkBITMAP)
        SetObjectBitmapIndex(slots_.back(), source.BitmapIndex);
    return hobj;
}

void TIEVObjectStore::FreeParts(TIEVObjectRecord& r) {
    // Must come before the index is reset, since ClearOwnedParts leaves the picture reference
    // alone.
    ReleaseBitmap(r.BitmapIndex);
    r.BitmapIndex = -1;
    r.ClearOwnedParts();
    r.Shadow = TIEVSoftShadow{};
}

void TIEVObjectStore::RemoveObject(int32_t hobj) {
    // The defaults have a negative handle and can't be removed.
    if (hobj < 0 || Resolve(hobj) == nullptr)
        return;
    StopEditing();
    // The snapshot has to be taken while the object is still in the tables, or undo could not
    // bring it back.
    if (ObjAutoUndo)
        SaveUndoSnapshot();
    UnselectObject(hobj);
    FreeParts(slots_[size_t(hobj)]);
    live_[size_t(hobj)] = 0;
    zOrder_.erase(std::find(zOrder_.begin(), zOrder_.end(), hobj));
    // Only a last slot can be popped, because erasing a middle one would renumber the handles
    // after it. With slots 0, 1 and 2, removing 1 leaves a dead slot and the next object gets 3.
    // If 2 is then removed as well, it is popped, the dead slot 1 becomes the last one, and the
    // last-slot handle finds no object until the next add.
    if (size_t(hobj) == slots_.size() - 1) {
        slots_.pop_back();
        live_.pop_back();
    }
    DoVectorialChanged();
    Repaint(hobj);
}

void TIEVObjectStore::EnterDefaultPicture(std::unique_ptr<TIEBitmap> picture) {
    defaults_.BitmapIndex = -1;
    if (picture)
        defaults_.BitmapIndex = NewBitmapEntry(std::move(picture));
}

void TIEVObjectStore::RemoveAllObjects() {
    StopEditing();
    if (ObjAutoUndo)
        SaveUndoSnapshot();
    for (const int32_t hobj : zOrder_)
        FreeParts(slots_[size_t(hobj)]);
    zOrder_.clear();
    selection_.clear();
    slots_.clear();
    live_.clear();
    std::unique_ptr<TIEBitmap> picture;
    // The defaults' picture is moved out before the table is cleared, then entered again. As the
    // table is empty by then, it lands at index 0 whatever its index was.
    if (defaults_.BitmapIndex >= 0 && size_t(defaults_.BitmapIndex) < bitmaps_.size())
        picture = std::move(bitmaps_[size_t(defaults_.BitmapIndex)].Bitmap);
    bitmaps_.clear();
    EnterDefaultPicture(std::move(picture));
    DoVectorialChanged();
    Repaint(0);
}

// Consecutive duplicates are dropped. The corners only ever grow, starting from those already in
// the record: 0, 0, 63, 63 with the point (100, -5) becomes 0, -5, 100, 63. PointsFrame is set to
// the same box.
void TIEVObjectStore::AddPolylinePoint(int32_t hobj, int32_t x, int32_t y) {
    TIEVObjectRecord* r = Resolve(hobj);
    if (r == nullptr)
        return;
    if (!r->Points.empty() && r->Points.back() == QPoint(x, y))
        return;
    r->Points.emplace_back(x, y);
    r->X1 = std::min(r->X1, x);
    r->Y1 = std::min(r->Y1, y);
    r->X2 = std::max(r->X2, x);
    r->Y2 = std::max(r->Y2, y);
    r->PointsFrame = TIEVRect{r->X1, r->Y1, r->X2, r->Y2};
}

int32_t TIEVObjectStore::GetObjectFromIndex(int32_t index) const {
    if (index < 0 || size_t(index) >= zOrder_.size())
        return -1;
    return zOrder_[size_t(index)];
}

int32_t TIEVObjectStore::GetIndexFromObject(int32_t hobj) const {
    if (hobj == kIEVLastSlot)
        hobj = int32_t(slots_.size()) - 1;
    const auto it = std::find(zOrder_.begin(), zOrder_.end(), hobj);
    return it == zOrder_.end() ? -1 : int32_t(it - zOrder_.begin());
}

void TIEVObjectStore::MoveObjectAbove(int32_t hobj, int32_t hobjRef) {
    const int32_t from = GetIndexFromObject(hobj);
    if (from < 0)
        return;
    // Replaces a last-slot handle by the real one, as the z-order must hold slot indices only.
    hobj = zOrder_[size_t(from)];
    zOrder_.erase(zOrder_.begin() + from);
    // Looked up after the erase, so that the index fits the shortened list. In 5, 6, 7, moving 5
    // above 6 leaves 6, 7, finds 6 at 0, inserts at 1 and gives 6, 5, 7. A negative or unlisted
    // reference puts the object on top.
    const int32_t at = hobjRef < 0 ? -1 : GetIndexFromObject(hobjRef);
    zOrder_.insert(at < 0 ? zOrder_.end() : zOrder_.begin() + at + 1, hobj);
    Repaint(hobj);
}

void TIEVObjectStore::MoveObjectBelow(int32_t hobj, int32_t hobjRef) {
    const int32_t from = GetIndexFromObject(hobj);
    if (from < 0)
        return;
    hobj = zOrder_[size_t(from)];
    zOrder_.erase(zOrder_.begin() + from);
    // A negative reference sends the object to the bottom of the z-order.
    const int32_t at = hobjRef < 0 ? 0 : GetIndexFromObject(hobjRef);
    // A reference that is not in the z-order leaves the object where it was taken from.
    zOrder_.insert(zOrder_.begin() + (at < 0 ? from : at), hobj);
    Repaint(hobj);
}

namespace {

// A lens's source centre is in bitmap coordinates and moves with it; a balloon's tails are
// relative to its box.
void MoveRecord(TIEVObjectRecord& r, int32_t dx, int32_t dy) {
    r.X1 = Add(r.X1, dx);
    r.X2 = Add(r.X2, dx);
    r.Y1 = Add(r.Y1, dy);
    r.Y2 = Add(r.Y2, dy);
    if (r.Kind == ovkELLIPSE && r.Magnifier != 0) {
        r.TailX = Add(r.TailX, dx);
        r.TailY = Add(r.TailY, dy);
    }
}

} // namespace

void TIEVObjectStore::MoveAllObjects(int32_t dx, int32_t dy) {
    for (const int32_t hobj : zOrder_)
        MoveRecord(slots_[size_t(hobj)], dx, dy);
}

void TIEVObjectStore::MoveSelectedObjects(int32_t dx, int32_t dy) {
    for (const int32_t hobj : selection_)
        MoveRecord(slots_[size_t(hobj)], dx, dy);
}

// Walks the z-order from bottom to top, so the copies stack the same way but get new handles: a
// z-order of 2, 0 arrives in an empty store as 0, 1.
void TIEVObjectStore::CopyObjectsTo(TIEVObjectStore& dest) const {
    for (const int32_t hobj : zOrder_) {
        TIEVObjectRecord r = slots_[size_t(hobj)];
        const TIEBitmap* picture = r.Kind == ovkBITMAP ? BitmapOfEntry(r.BitmapIndex) : nullptr;
        // The index belongs to this store's table and would pick an unrelated picture in the other
        // one. The picture is copied over after the add, with an entry of its own per object, even
        // if two objects shared one here.
        r.BitmapIndex = -1;
        const int32_t added = dest.AddObjectFromRecord(r);
        if (picture != nullptr)
            dest.slots_[size_t(added)].BitmapIndex = dest.NewBitmapEntry(CopyOf(*picture));
    }
    if (dest.OnRepaint)
        dest.OnRepaint();
}

void TIEVObjectStore::Assign(const TIEVObjectStore* source) {
    // Going on would remove the very objects that are to be copied.
    if (source == this)
        return;
    StopEditing();
    RemoveAllObjects();
    if (source == nullptr)
        return;
    source->CopyObjectsTo(*this);
    SetMeasureScale(source->MeasureScale());
    DoVectorialChanged();
    Repaint(0);
}

// ---- Selection ----

void TIEVObjectStore::SelectObject(int32_t hobj) {
    if (hobj == kIEVLastSlot)
        hobj = int32_t(slots_.size()) - 1;
    // The sign check keeps a negative handle from resolving to the defaults, which can't be
    // selected.
    const TIEVObjectRecord* r = hobj >= 0 ? Resolve(hobj) : nullptr;
    if (r == nullptr || IsObjectSelected(hobj))
        return;
    if (r->IsSelectable())
        selection_.push_back(hobj);
    if (OnSelectObject)
        OnSelectObject(this);
    Repaint(hobj);
}

void TIEVObjectStore::SelectAllObjects() {
    for (const int32_t hobj : zOrder_)
        if (!IsObjectSelected(hobj) && slots_[size_t(hobj)].IsSelectable())
            selection_.push_back(hobj);
    if (OnSelectObject)
        OnSelectObject(this);
    Repaint(0);
}

void TIEVObjectStore::UnselectObject(int32_t hobj) {
    if (hobj == kIEVLastSlot)
        hobj = int32_t(slots_.size()) - 1;
    const auto it = std::find(selection_.begin(), selection_.end(), hobj);
    if (it == selection_.end())
        return;
    selection_.erase(it);
    if (OnSelectObject)
        OnSelectObject(this);
}

void TIEVObjectStore::UnselectAllObjects() {
    selection_.clear();
    if (OnSelectObject)
        OnSelectObject(this);
    Repaint(0);
}

bool TIEVObjectStore::IsObjectSelected(int32_t hobj) const {
    if (hobj == kIEVLastSlot)
        hobj = int32_t(slots_.size()) - 1;
    return std::find(selection_.begin(), selection_.end(), hobj) != selection_.end();
}

int32_t TIEVObjectStore::SelectedObject(int32_t index) const {
    if (index < 0 || size_t(index) >= selection_.size())
        return kIEVNone;
    return selection_[size_t(index)];
}

// ---- Bitmap table ----

int32_t TIEVObjectStore::NewBitmapEntry(std::unique_ptr<TIEBitmap> bitmap) {
    // Reuses the first empty entry, so the indices held by other records stay valid. An entry
    // counts as empty when its Bitmap is null, so the bitmap passed in must not be null.
    for (size_t i = 0; i < bitmaps_.size(); ++i)
        if (!bitmaps_[i].Bitmap) {
            bitmaps_[i] = TBitmapEntry{std::move(bitmap), 1};
            return int32_t(i);
        }
    bitmaps_.push_back(TBitmapEntry{std::move(bitmap), 1});
    return int32_t(bitmaps_.size() - 1);
}

void TIEVObjectStore::ReleaseBitmap(int32_t index) {
    if (index < 0 || size_t(index) >= bitmaps_.size() || !bitmaps_[size_t(index)].Bitmap)
        return;
    TBitmapEntry& entry = bitmaps_[size_t(index)];
    // The last reference frees the picture but leaves the entry in place for reuse; erasing it
    // would shift the indices after it.
    if (entry.RefCount <= 1)
        entry = TBitmapEntry{};
    else
        --entry.RefCount;
}

int32_t TIEVObjectStore::FindEqualBitmap(const TIEBitmap& bitmap) const {
    auto& candidate = const_cast<TIEBitmap&>(bitmap);
    for (size_t i = bitmaps_.size(); i-- > 0;)
        if (bitmaps_[i].Bitmap && SameBitmap(*bitmaps_[i].Bitmap, candidate))
            return int32_t(i);
    return -1;
}

// Gives the record its own reference to a copy of the bitmap, or to an equal picture already in
// the table when ShareBitmaps is on. Null takes the picture away.
void TIEVObjectStore::SetObjectBitmapFrom(TIEVObjectRecord& record, const TIEBitmap* bitmap) {
    const int32_t old = record.BitmapIndex;
    int32_t index = -1;
    if (bitmap != nullptr) {
        index = ShareBitmaps ? FindEqualBitmap(*bitmap) : -1;
        if (index >= 0)
            ++bitmaps_[size_t(index)].RefCount;
        else
            index = NewBitmapEntry(CopyOf(*bitmap));
    }
    // The new reference is taken before the old one goes, so that setting an object's own
    // picture again never frees it on the way.
    ReleaseBitmap(old);
    record.BitmapIndex = index;
}

void TIEVObjectStore::SetObjectBitmapIndex(TIEVObjectRecord& record, int32_t index) {
    const int32_t old = record.BitmapIndex;
    if (index >= 0) {
        if (size_t(index) >= bitmaps_.size() || !bitmaps_[size_t(index)].Bitmap) {
            index = -1; // an entry that holds no picture: the object gets none
        } else if (ShareBitmaps) {
            ++bitmaps_[size_t(index)].RefCount;
        } else {
            index = NewBitmapEntry(CopyOf(*bitmaps_[size_t(index)].Bitmap));
        }
    }
    // Released last for the same reason as above: giving an object the index it already has takes
    // a count of 1 to 2 and back to 1.
    ReleaseBitmap(old);
    record.BitmapIndex = index;
}

TIEBitmap* TIEVObjectStore::BitmapOfEntry(int32_t index) const {
    if (index < 0 || size_t(index) >= bitmaps_.size())
        return nullptr;
    return bitmaps_[size_t(index)].Bitmap.get();
}

int32_t TIEVObjectStore::BitmapRefCount(int32_t index) const {
    if (index < 0 || size_t(index) >= bitmaps_.size())
        return 0;
    return bitmaps_[size_t(index)].RefCount;
}

void TIEVObjectStore::CompactBitmapTable() {
    // Maps old indices to new ones, with -1 for dropped entries: picture, empty, picture gives 0,
    // -1, 1, so a record with index 2 ends up with 1. The defaults must be renumbered along with
    // the objects, as they point into the same table.
    std::vector<int32_t> renumbered(bitmaps_.size(), -1);
    std::vector<TBitmapEntry> kept;
    for (size_t i = 0; i < bitmaps_.size(); ++i)
        if (bitmaps_[i].Bitmap) {
            renumbered[i] = int32_t(kept.size());
            kept.push_back(std::move(bitmaps_[i]));
        }
    bitmaps_ = std::move(kept);
    const auto renumber = [&](TIEVObjectRecord& r) {
        if (r.BitmapIndex >= 0)
            r.BitmapIndex =
                size_t(r.BitmapIndex) < renumbered.size() ? renumbered[size_t(r.BitmapIndex)] : -1;
    };
    renumber(defaults_);
    for (const int32_t hobj : zOrder_)
        renumber(slots_[size_t(hobj)]);
}

// ---- Tools ----

void TIEVObjectStore::StopEditing() {
    if (OnStopEditing)
        OnStopEditing();
}

void TIEVObjectStore::SetDrawTool(uint16_t tools) {
    // Comes before the equality test, so choosing the current tool again still ends editing.
    StopEditing();
    if (tools == tools_)
        return;
    bool repaint = (tools_ & dtEditPoints) != 0;
    static constexpr uint16_t kOrder[] = {dtMeasureArea, dtMeasureLength, dtLine,       dtLabelLine,
                                          dtBox,         dtEllipse,       dtPicture,    dtText,
                                          dtTextBox,     dtSelect,        dtDragLength, dtRuler,
                                          dtPolyline,    dtAngle,         dtEditPoints};
    // With no newly set bit, for instance when one was only switched off, the remaining bits stay
    // as given.
    uint16_t chosen = tools & uint16_t(~dtNoClickCreate);
    // The first bit in kOrder that is set now but was not before becomes the only tool: going from
    // dtSelect to dtSelect with dtLine leaves dtLine alone. dtNoClickCreate is an option, not a
    // tool, and is carried over below.
    for (const uint16_t bit : kOrder)
        if ((tools & bit) != 0 && (tools_ & bit) == 0) {
            chosen = bit;
            if (bit != dtMeasureArea && bit != dtMeasureLength && OnMouseInteractOff)
                OnMouseInteractOff();
            if (bit == dtEditPoints)
                repaint = true;
            break;
        }
    tools_ = uint16_t(chosen | (tools & dtNoClickCreate));
    if (repaint)
        Repaint(0);
}

void TIEVObjectStore::MouseInteractChanged(bool nonEmpty) {
    // Only the measure tools may stay on beside a mouse interaction, matching SetDrawTool, which
    // turns the interaction off for the other tools.
    if (nonEmpty)
        tools_ &= uint16_t(dtNoClickCreate | dtMeasureLength | dtMeasureArea);
    StopEditing();
}

// ---- Measure settings ----

void TIEVObjectStore::RecomputeUnitSizes() {
    if (unit_ == ieuPIXELS) {
        unitSizeX_ = unitSizeY_ = 1.0;
    } else {
        // Units per inch, indexed by TIEUnits, so the order must follow that enum. Divided by the
        // DPI they give the size of a pixel: millimetres at 96 DPI are 25.4 / 96, about 0.265,
        // before the measure scale is applied.
        static constexpr double kFactor[] = {1,    1,         2.54 / 100000, 2.54 / 100,
                                             2.54, 2.54 * 10, 2.54 * 10000,  2.54 * 10000000};
        const double f = unit_ < std::size(kFactor) ? kFactor[unit_] : 1;
        unitSizeX_ = f / dpiX_;
        unitSizeY_ = f / dpiY_;
    }
    unitSizeX_ *= measureScale_;
    unitSizeY_ *= measureScale_;
}

void TIEVObjectStore::SetMUnit(TIEUnits unit) {
    unit_ = unit;
    // Objects added from the defaults start with the unit now in force.
    defaults_.RulerUnit = unit;
    RecomputeUnitSizes();
}

void TIEVObjectStore::SetMeasureScale(double scale) {
    measureScale_ = scale;
    RecomputeUnitSizes();
}

void TIEVObjectStore::SetDpiX(int32_t dpi) {
    // Zero and negative values are ignored, as the DPI is a divisor in RecomputeUnitSizes.
    if (dpi > 0)
        dpiX_ = dpi;
    RecomputeUnitSizes();
}

void TIEVObjectStore::SetDpiY(int32_t dpi) {
    if (dpi > 0)
        dpiY_ = dpi;
    RecomputeUnitSizes();
}

int32_t TIEVObjectStore::DpiScale(int32_t value) const {
    if (creationDpi_ <= 0)
        return IEScaleByDPI(value);
    // Values are never scaled down. Above 96 they grow in proportion: at 144 DPI, 10 becomes 15,
    // and 11 gives 16.5, which the default rounding mode takes to the even 16.
    if (creationDpi_ <= 96)
        return value;
    return int32_t(std::nearbyint(double(value) * creationDpi_ / 96));
}

// ---- Undo snapshots and change notices ----

void TIEVObjectStore::SaveUndoSnapshot() {
    TMemoryStream snapshot;
    SaveToStreamIEV(snapshot, false);
    // Drops the oldest snapshots to make room before the new one is added, so even a limit of 0
    // keeps the newest.
    while (!undo_.empty() && int32_t(undo_.size()) >= ObjUndoLimit)
        undo_.erase(undo_.begin());
    undo_.push_back(snapshot.Bytes());
}

// The notice goes out once per batch, which lasts until DoVectorialChanged, while the snapshot is
// saved on each call.
void TIEVObjectStore::DoBeforeVectorialChanged() {
    if (ObjAutoUndo)
        SaveUndoSnapshot();
    if (!batch_ && OnBeforeVectorialChanged)
        OnBeforeVectorialChanged(this);
    batch_ = true;
}

void TIEVObjectStore::DoVectorialChanged() {
    batch_ = false;
    if (OnVectorialChanged)
        OnVectorialChanged(this);
}

// Slots, live flags, z-order and bitmaps refer to each other by index, so they move together. The
// old selection held handles of the replaced slots and is dropped. Unit and DPI stay this store's
// own, so the pixel sizes are worked out again with the new scale.
void TIEVObjectStore::TakeContentsOf(TIEVObjectStore& other) {
    slots_ = std::move(other.slots_);
    live_ = std::move(other.live_);
    zOrder_ = std::move(other.zOrder_);
    selection_.clear();
    bitmaps_ = std::move(other.bitmaps_);
    measureScale_ = other.measureScale_;
    RecomputeUnitSizes();
}

} // namespace orbipix
