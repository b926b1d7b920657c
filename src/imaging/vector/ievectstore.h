// The vector object layer's store: the objects by handle, their drawing order, the selection,
// the record of defaults, the table of pictures the objects share, the tool word, the measure
// units, the undo snapshots and the change notices; the per-field accessors; the IEV object
// stream; and the objects' bounds and hit testing. The vector view owns one store and reaches
// it through these methods; what the store needs of the view (repainting, ending an edit in
// progress, the view's geometry for hit testing) comes through the hooks below. Used on the
// user-interface thread only.
//
// Handles: 0 and up index the object table; -1 is the record of defaults; -2 the table's last
// slot; -3 and -4 name no record. A removed object leaves a dead slot (only the last slot is
// reused). Handles outside the table and dead slots are refused: getters give the field's zero
// value and setters change nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

#include "imaging/vector/ievectrecord.h"

namespace orbipix {

class TIEBitmap;
class TStream;

// Bits of the tool word.
constexpr uint16_t dtMeasureArea = 0x0001;
constexpr uint16_t dtMeasureLength = 0x0002;
constexpr uint16_t dtLine = 0x0004;
constexpr uint16_t dtBox = 0x0008;
constexpr uint16_t dtEllipse = 0x0010;
constexpr uint16_t dtPicture = 0x0020;
constexpr uint16_t dtText = 0x0040;
constexpr uint16_t dtSelect = 0x0080;
constexpr uint16_t dtDragLength = 0x0100;
constexpr uint16_t dtRuler = 0x0200;
constexpr uint16_t dtPolyline = 0x0400;
constexpr uint16_t dtAngle = 0x0800;
constexpr uint16_t dtTextBox = 0x1000;
constexpr uint16_t dtLabelLine = 0x2000;
constexpr uint16_t dtEditPoints = 0x4000;
constexpr uint16_t dtNoClickCreate = 0x8000;

constexpr int32_t kIEVDefaults = -1;
constexpr int32_t kIEVLastSlot = -2;
constexpr int32_t kIEVNone = -3;
constexpr int32_t kIEVAll = -4;

// Ends a sub-polygon in the view's selection polygon.
constexpr int32_t kIEVPolygonSeparator = 0xFFFFF;

// The shared error icon, the picture of the record of defaults (drawn 64 x 64).
constexpr int32_t kIEVErrorIcon = 32513;

// What hit testing needs of the view: its zoom, DPI, visible part and limits.
struct TIEVHitContext {
    double Zoom = 1.0;                  // view zoom factor (1.0 at 100 %)
    int32_t ScreenDpi = 96;             // the view's screen DPI (the DPI factor is this / 96)
    int32_t TouchTolerance = 0;         // pixels; raised after a touch gesture
    int32_t MaxHitDistance = -1;        // screen pixels; -1 no limit
    TIEVRect VisibleArea{0, 0, -1, -1}; // bitmap pixels, edges included; empty: everything
    int32_t FrameScale = 1;             // the layer drawing's frame scale
};

// The curve shape of an object (drawn curve, text along a line, smooth polyline), as the shape
// cache provides it: its distance from a point and its bounds. Unset: objects have no shape
// and are measured by their straight segments.
struct TIEVCurveShapes {
    std::function<bool(const TIEVObjectRecord&, double x, double y, double& distance)> Distance;
    std::function<bool(const TIEVObjectRecord&, TIEVRect& bounds)> TextBounds;
};

class TIEVObjectStore {
public:
    // The record of defaults' picture is the shared error icon drawn by iconPainter (see
    // IconPainter) into a 64 x 64 bitmap; without a painter it stays blank.
    explicit TIEVObjectStore(
        std::function<void(TIEBitmap& bitmap, int32_t iconName)> iconPainter = {});
    ~TIEVObjectStore();
    TIEVObjectStore(const TIEVObjectStore&) = delete;
    TIEVObjectStore& operator=(const TIEVObjectStore&) = delete;

    // ---- Hooks to the owning view (all optional) ----
    std::function<void()> OnRepaint;          // the view's Update
    std::function<void()> OnStopEditing;      // ends the view's mouse interaction and text editing
    std::function<void()> OnMouseInteractOff; // the view's own mouse interaction switched off
    // Draws the named shared icon into the 24-bit bitmap (the default picture, picture
    // objects made from icons); when unset, or the icon is missing, nothing is drawn.
    std::function<void(TIEBitmap& bitmap, int32_t iconName)> IconPainter;
    // Loads a picture file; false when the load failed or was aborted.
    std::function<bool(const QString& fileName, TIEBitmap& bitmap)> BitmapLoader;
    // Keeps a balloon's tails in place while its corners change; unset: the corners alone.
    std::function<void(TIEVObjectRecord& record, const TIEVRect& corners)> SetRectKeepTails;
    TIEVCurveShapes CurveShapes;

    // ---- Events ----
    std::function<void(TIEVObjectStore* sender)> OnSelectObject;
    std::function<void(TIEVObjectStore* sender)> OnVectorialChanged;
    std::function<void(TIEVObjectStore* sender)> OnBeforeVectorialChanged;

    // ---- Records and handles ----
    // The record a handle names: nullptr for -3, -4, handles outside the table and dead slots.
    TIEVObjectRecord* Record(int32_t hobj);
    const TIEVObjectRecord* Record(int32_t hobj) const;
    TIEVObjectRecord& Defaults() { return defaults_; }
    int32_t ObjectCount() const { return int32_t(zOrder_.size()); }
    int32_t SlotCount() const { return int32_t(slots_.size()); }

    // ---- Object table and z-order ----
    int32_t AddNewObject();
    int32_t AddObjectFromRecord(const TIEVObjectRecord& record);
    void RemoveObject(int32_t hobj);
    void RemoveAllObjects();
    void AddPolylinePoint(int32_t hobj, int32_t x, int32_t y);
    int32_t GetObjectFromIndex(int32_t index) const;
    int32_t GetIndexFromObject(int32_t hobj) const;
    void MoveObjectAbove(int32_t hobj, int32_t hobjRef);
    void MoveObjectBelow(int32_t hobj, int32_t hobjRef);
    void MoveAllObjects(int32_t dx, int32_t dy);
    void MoveSelectedObjects(int32_t dx, int32_t dy);
    // Adds copies of every object, in z-order, to another store (pictures copied into new
    // entries of its table) and repaints it.
    void CopyObjectsTo(TIEVObjectStore& dest) const;
    // The objects and measure scale of another store in place of this one's (nullptr: none),
    // with a change notice.
    void Assign(const TIEVObjectStore* source);

    // ---- Selection ----
    void SelectObject(int32_t hobj);
    void SelectAllObjects();
    void UnselectObject(int32_t hobj);
    void UnselectAllObjects();
    bool IsObjectSelected(int32_t hobj) const;
    int32_t SelectedCount() const { return int32_t(selection_.size()); }
    int32_t SelectedObject(int32_t index) const;

    // ---- Bitmap table ----
    // The object's picture from a bitmap (copied or shared); nullptr removes it.
    void SetObjectBitmapFrom(TIEVObjectRecord& record, const TIEBitmap* bitmap);
    // The object's picture by entry index (negative stored as it is).
    void SetObjectBitmapIndex(TIEVObjectRecord& record, int32_t index);
    TIEBitmap* BitmapOfEntry(int32_t index) const;
    int32_t BitmapTableCount() const { return int32_t(bitmaps_.size()); }
    int32_t BitmapRefCount(int32_t index) const;
    void CompactBitmapTable();

    // ---- Tools ----
    void SetDrawTool(uint16_t tools);
    uint16_t GetDrawTool() const { return tools_; }
    // The view's mouse interaction was set; a non-empty one keeps only the measure tools.
    void MouseInteractChanged(bool nonEmpty);
    void StopEditing();

    // ---- Measure settings ----
    TIEUnits MUnit() const { return unit_; }
    void SetMUnit(TIEUnits unit);
    double MeasureScale() const { return measureScale_; }
    void SetMeasureScale(double scale);
    // The view's DPI; 0 is ignored.
    void SetDpiX(int32_t dpi);
    void SetDpiY(int32_t dpi);
    int32_t DpiX() const { return dpiX_; }
    int32_t DpiY() const { return dpiY_; }
    double UnitSizeX() const { return unitSizeX_; }
    double UnitSizeY() const { return unitSizeY_; }
    int32_t FloatDigits = 2;
    int32_t FloatPrecision = 15;

    // ---- Measurement of the view's selection polygon ----
    // A point whose x is kIEVPolygonSeparator ends a sub-polygon. Lengths and areas are in the
    // measure unit (the unit sizes).
    // The sum of the segments; each sub-polygon is closed back to its first point, the last one
    // unless `open`; while `drawing` (the polygon open) the segment to `mouse` is added.
    double MeasureSelectionLength(const std::vector<QPoint>& polygon, bool open, bool drawing,
                                  QPoint mouse) const;
    // The absolute shoelace area, each sub-polygon closed; 0 for fewer than 3 points.
    double MeasureSelectionArea(const std::vector<QPoint>& polygon) const;

    // ---- Rendering cache: one picture per drawn object, keyed by its ObjectId ----
    // The entry of the id at the object's size times factor (at least 1 x 1), made or resized
    // as needed (a resized entry is stale); nullptr for ids of 0 or less and for sizes beyond
    // the allocation limit.
    TIEBitmap* ObjectCacheEntry(int32_t objectId, int32_t width, int32_t height, double factor);
    // True when the id's entry exists and is valid; it then becomes the current rendering.
    bool IsObjectCacheValid(int32_t objectId);
    void MarkObjectCacheValid(int32_t objectId);
    // Marks the entry stale; whether it was valid.
    bool InvalidateObjectCache(int32_t objectId);
    void InvalidateAllObjectCaches();
    // Frees the entries of ids that no object in the z-order has; the others are left stale.
    void PurgeObjectCache();
    TIEBitmap* CurrentCachedRendering() const { return currentRendering_; }
    int32_t ObjectCacheCount() const { return int32_t(cache_.size()); }

    // ---- Layer settings ----
    bool ShareBitmaps = true;
    int32_t ObjUndoLimit = 1;
    bool ObjAutoUndo = false;
    int32_t CreationDpi() const { return creationDpi_; }
    // value scaled by the creation DPI (rounded above 96 DPI, unchanged at or below).
    int32_t DpiScale(int32_t value) const;
    int32_t NextObjectId = 1;

    // ---- Undo snapshots and change notices ----
    // Appends a snapshot (the whole IEV block), dropping the oldest beyond ObjUndoLimit; a limit
    // below 1 keeps the newest one only.
    void SaveUndoSnapshot();
    // Frees every snapshot; the host's undo starts afresh.
    void ClearObjectUndo() { undo_.clear(); }
    int32_t UndoSnapshotCount() const { return int32_t(undo_.size()); }
    const std::vector<uint8_t>& UndoSnapshot(int32_t index) const { return undo_[size_t(index)]; }
    void DoBeforeVectorialChanged();
    void DoVectorialChanged();

    // ---- Property accessors (hobj -1 changes the defaults without repainting) ----
    TIEVObjectKind GetObjectKind(int32_t hobj) const;
    void SetObjectKind(int32_t hobj, TIEVObjectKind kind);
    int32_t GetObjectLeft(int32_t hobj) const;
    void SetObjectLeft(int32_t hobj, int32_t x);
    int32_t GetObjectTop(int32_t hobj) const;
    void SetObjectTop(int32_t hobj, int32_t y);
    int32_t GetObjectWidth(int32_t hobj) const;
    void SetObjectWidth(int32_t hobj, int32_t w);
    int32_t GetObjectHeight(int32_t hobj) const;
    void SetObjectHeight(int32_t hobj, int32_t h);
    int32_t GetObjectId(int32_t hobj) const;
    // The font and, as the text colour, the pen colour.
    void SetObjectFont(int32_t hobj, const TLogFontA& font, TColor colour);
    // 1 bold (weight 700 or more), 2 italic, 4 underline, 8 strike-out; 0 without a font.
    int32_t GetObjectFontStyle(int32_t hobj) const;
    TIEVSoftShadow* GetObjectShadow(int32_t hobj);
    QByteArray GetObjectStyleText(int32_t hobj) const;
    void SetObjectStyleText(int32_t hobj, const QByteArray& text);
    QString GetObjectText(int32_t hobj) const; // ExtraText: the caller's, never drawn
    void SetObjectText(int32_t hobj, const QString& text);
    QByteArray GetObjectFontName(int32_t hobj) const;
    void SetObjectFontName(int32_t hobj, const QByteArray& text);
    QString GetObjectLineText(int32_t hobj) const;
    void SetObjectLineText(int32_t hobj, const QString& text);
    TIEBitmap* GetObjectBitmap(int32_t hobj) const;
    void SetObjectBitmap(int32_t hobj, const TIEBitmap* bitmap);
    bool SetObjectBitmapFromFile(int32_t hobj, const QString& fileName);
    void SetObjectBitmapFromIcon(int32_t hobj, int32_t iconName, int32_t width, int32_t height);
    void SetObjectExtraRect(int32_t hobj, const TIEVRect& rect);

#define IEV_DECLARE_GET(name, type) type name(int32_t hobj) const;
#define IEV_DECLARE_SET(name, type) void name(int32_t hobj, type value);
#define IEV_DECLARE_GETSET(getter, setter, type, field)                                            \
    IEV_DECLARE_GET(getter, type) IEV_DECLARE_SET(setter, type)
#define IEV_DECLARE_SETONLY(setter, type, field) IEV_DECLARE_SET(setter, type)
#include "imaging/vector/ievectaccessors.inc"
#undef IEV_DECLARE_GET
#undef IEV_DECLARE_SET
#undef IEV_DECLARE_GETSET
#undef IEV_DECLARE_SETONLY

    // ---- IEV object stream ----
    // Writes one block at the stream's position (pictures at PNG level 9 with maxCompression,
    // else 3) and leaves the stream at its end.
    void SaveToStreamIEV(TStream& stream, bool maxCompression);
    // Reads one block into the store, replacing its objects and pictures. False, with the store
    // unchanged, when the block is not an IEV block or is damaged (why says what was wrong).
    bool LoadFromStreamIEV(TStream& stream, QString* why = nullptr);
    // One object record of the current version; -3 and -4 write every object in z-order, -1
    // and -2 nothing.
    void WriteObject(TStream& stream, int32_t hobj);
    // Reads one record of the version and adds the object: its handle, or -4 for a group.
    // Raises EReadError on damaged data. keepBitmapIndex false: a picture object gets none.
    int32_t ReadObject(TStream& stream, char version, bool keepBitmapIndex);

    // ---- Bounds and hit testing ----
    TIEVRect GetObjectRect(int32_t hobj) const;
    TIEVRect GetLineBounds(const TIEVObjectRecord& r) const;
    TIEVRect GetBalloonBounds(const TIEVObjectRecord& r) const;
    TIEVRect GetMagnifierBounds(const TIEVObjectRecord& r) const;
    // Right and bottom exclusive: the area whose repaint shows the whole object.
    TIEVRect GetObjectUpdateRect(int32_t hobj, const TIEVHitContext& view) const;
    TIEVRect GetObjectsExtent(const TIEVHitContext& view) const;
    double ObjectDistance(const TIEVObjectRecord& r, int32_t x, int32_t y,
                          const TIEVHitContext& view) const;
    int32_t FindNearestObject(int32_t x, int32_t y, bool onlySelectable, double& distance,
                              const TIEVHitContext& view) const;

private:
    struct TBitmapEntry {
        std::unique_ptr<TIEBitmap> Bitmap;
        int32_t RefCount = 0;
    };

    TIEVObjectRecord* Resolve(int32_t hobj);
    const TIEVObjectRecord* Resolve(int32_t hobj) const;
    void Repaint(int32_t hobj);
    void FreeParts(TIEVObjectRecord& record);
    void ReleaseBitmap(int32_t index);
    int32_t NewBitmapEntry(std::unique_ptr<TIEBitmap> bitmap);
    int32_t FindEqualBitmap(const TIEBitmap& bitmap) const;
    void RecomputeUnitSizes();
    void SetRect(TIEVObjectRecord& record, const TIEVRect& corners);
    void EnterDefaultPicture(std::unique_ptr<TIEBitmap> picture);
    // Takes the other store's objects, pictures and scale (after a successful load).
    void TakeContentsOf(TIEVObjectStore& other);
    int32_t ReadObjectAt(TStream& stream, char version, bool keepBitmapIndex, int32_t depth);
    double TailDistance(int32_t x, int32_t y, QPoint tip, QPoint b1, QPoint b2, double t) const;
    bool MeetsVisible(const TIEVObjectRecord& r, const TIEVRect& area) const;

    std::vector<TIEVObjectRecord> slots_;
    std::vector<uint8_t> live_; // per slot: 1 live, 0 dead
    std::vector<int32_t> zOrder_;
    std::vector<int32_t> selection_;
    TIEVObjectRecord defaults_;
    std::vector<TBitmapEntry> bitmaps_;
    uint16_t tools_ = 0;
    TIEUnits unit_ = ieuPIXELS;
    double measureScale_ = 1.0;
    double unitSizeX_ = 1.0;
    double unitSizeY_ = 1.0;
    int32_t dpiX_ = 96;
    int32_t dpiY_ = 96;
    int32_t creationDpi_ = 96;
    std::vector<std::vector<uint8_t>> undo_;
    bool batch_ = false;
    struct TCacheEntry {
        std::unique_ptr<TIEBitmap> Bitmap;
        bool Valid = false;
    };
    std::map<int32_t, TCacheEntry> cache_;
    TIEBitmap* currentRendering_ = nullptr;
};

// The magnification of a lens's zoom code: 0 gives 1.5, 2 gives 2.5, 3 gives 3.0, others 2.0.
double LensZoomFactor(int32_t code);
// How many leading angle points are placed (x not kIEVUnplacedPoint): 0..3.
int32_t CountPlacedAnglePoints(const std::array<QPoint, 3>& points);
// Distance from a point to the outline of the ellipse inscribed in the rectangle (left, top,
// right, bottom, right and bottom exclusive); with filled, 0 inside.
double DistanceToEllipseOutline(double x, double y, double left, double top, double right,
                                double bottom, bool filled);

} // namespace orbipix
