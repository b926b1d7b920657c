// The per-field accessors of the objects. A setter stores and repaints (never for the record of
// defaults); none invalidates a cached rendering or sends a change notice, which callers do.
#include <cmath>

#include "imaging/container/ieutils.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

namespace {

// Adds through unsigned arithmetic, so a sum beyond the 32-bit range wraps instead of being
// undefined signed overflow: 2147483647 + 1 gives -2147483648.
int32_t Add(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

// The largest picture made for an icon.
constexpr int32_t kMaxIconSide = 4096;

} // namespace

// Entries of these two kinds in ievectaccessors.inc expand to nothing here. All four macros must
// be defined before the include below, which turns its list into member definitions.
#define IEV_DECLARE_GET(name, type)
#define IEV_DECLARE_SET(name, type)
// Generates a getter and setter pair for a plain field. A handle that does not resolve reads as a
// zero value of the type and makes the setter do nothing, so callers need no check of their own.
#define IEV_DECLARE_GETSET(getter, setter, type, field)                                            \
    type TIEVObjectStore::getter(int32_t hobj) const {                                             \
        const TIEVObjectRecord* r = Resolve(hobj);                                                 \
        return r != nullptr ? type(r->field) : type{};                                             \
    }                                                                                              \
    void TIEVObjectStore::setter(int32_t hobj, type value) {                                       \
        if (TIEVObjectRecord* r = Resolve(hobj)) {                                                 \
            r->field = value;                                                                      \
            Repaint(hobj);                                                                         \
        }                                                                                          \
    }
// The setter half alone, for fields whose getter is not generated from the same entry.
#define IEV_DECLARE_SETONLY(setter, type, field)                                                   \
    void TIEVObjectStore::setter(int32_t hobj, type value) {                                       \
        if (TIEVObjectRecord* r = Resolve(hobj)) {                                                 \
            r->field = value;                                                                      \
            Repaint(hobj);                                                                         \
        }                                                                                          \
    }
#include "imaging/vector/ievectaccessors.inc"
#undef IEV_DECLARE_GET
#undef IEV_DECLARE_SET
#undef IEV_DECLARE_GETSET
#undef IEV_DECLARE_SETONLY

TIEVObjectKind TIEVObjectStore::GetObjectKind(int32_t hobj) const {
    const TIEVObjectRecord* r = Resolve(hobj);
    return r != nullptr ? r->Kind : ovkNONE;
}

// Changes the kind in place and supplies what the new kind needs: a font or a text is added only
// where the record has none, so existing values survive a change of kind. Nothing is removed when
// the new kind has no use for it.
void TIEVObjectStore::SetObjectKind(int32_t hobj, TIEVObjectKind kind) {
    TIEVObjectRecord* r = Resolve(hobj);
    if (r == nullptr)
        return;
    r->Kind = kind;
    if (kind == ovkTEXT || kind == ovkLABELLINE || kind == ovkRULER || kind == ovkMEMO) {
        if (!r->LogFont)
            r->LogFont = defaults_.LogFont;
    }
    // An empty string is still a present text, which is different from the unset state tested
    // here.
    if ((kind == ovkTEXT || kind == ovkLABELLINE) && !r->Text)
        r->Text = QString();
    Repaint(hobj);
}

int32_t TIEVObjectStore::GetObjectLeft(int32_t hobj) const {
    const TIEVObjectRecord* r = Resolve(hobj);
    return r != nullptr ? r->X1 : 0;
}

// Moves the object rather than resizing it: the right corner is shifted by the same amount as the
// left. With X1 = 10 and X2 = 30, setting 15 gives X1 = 15 and X2 = 35.
void TIEVObjectStore::SetObjectLeft(int32_t hobj, int32_t x) {
    if (TIEVObjectRecord* r = Resolve(hobj)) {
        // X2 has to be updated first, because the shift is computed from the old X1.
        r->X2 = Add(r->X2, int32_t(uint32_t(x) - uint32_t(r->X1)));
        r->X1 = x;
        Repaint(hobj);
    }
}

int32_t TIEVObjectStore::GetObjectTop(int32_t hobj) const {
    const TIEVObjectRecord* r = Resolve(hobj);
    return r != nullptr ? r->Y1 : 0;
}

// Moves vertically in the same way as SetObjectLeft, with Y2 adjusted before Y1 is overwritten.
void TIEVObjectStore::SetObjectTop(int32_t hobj, int32_t y) {
    if (TIEVObjectRecord* r = Resolve(hobj)) {
        r->Y2 = Add(r->Y2, int32_t(uint32_t(y) - uint32_t(r->Y1)));
        r->Y1 = y;
        Repaint(hobj);
    }
}

int32_t TIEVObjectStore::GetObjectWidth(int32_t hobj) const {
    const TIEVObjectRecord* r = Resolve(hobj);
    return r != nullptr ? r->Width() : 0;
}

int32_t TIEVObjectStore::GetObjectHeight(int32_t hobj) const {
    const TIEVObjectRecord* r = Resolve(hobj);
    return r != nullptr ? r->Height() : 0;
}

// Stores new corners for a resize. A filled text box goes to the SetRectKeepTails hook when one is
// set, and the hook then has the whole job, since its tail tips are kept as offsets from the box
// and depend on where the corners are.
void TIEVObjectStore::SetRect(TIEVObjectRecord& r, const TIEVRect& corners) {
    if (SetRectKeepTails && r.Kind == ovkMEMO && r.BrushStyle == bsSolid) {
        SetRectKeepTails(r, corners);
        return;
    }
    r.X1 = corners.Left;
    r.Y1 = corners.Top;
    r.X2 = corners.Right;
    r.Y2 = corners.Bottom;
}

// Keeps the left corner and moves the right one. Corners are inclusive, hence the -1: X1 = 10 with
// a width of 5 gives X2 = 14.
void TIEVObjectStore::SetObjectWidth(int32_t hobj, int32_t w) {
    TIEVObjectRecord* r = Resolve(hobj);
    if (r == nullptr)
        return;
    // A text box keeps at least one pixel; other kinds accept zero or negative widths, which put
    // X2 to the left of X1.
    if (r->Kind == ovkMEMO && w < 1)
        w = 1;
    SetRect(*r, TIEVRect{r->X1, r->Y1, Add(r->X1, Add(w, -1)), r->Y2});
    Repaint(hobj);
}

// The vertical counterpart of SetObjectWidth: the top stays, the bottom becomes Y1 + h - 1, and a
// text box is at least one pixel high.
void TIEVObjectStore::SetObjectHeight(int32_t hobj, int32_t h) {
    TIEVObjectRecord* r = Resolve(hobj);
    if (r == nullptr)
        return;
    if (r->Kind == ovkMEMO && h < 1)
        h = 1;
    SetRect(*r, TIEVRect{r->X1, r->Y1, r->X2, Add(r->Y1, Add(h, -1))});
    Repaint(hobj);
}

// The id is not the handle: the rendering cache is keyed by this id, while the accessors take the
// handle.
int32_t TIEVObjectStore::GetObjectId(int32_t hobj) const {
    const TIEVObjectRecord* r = Resolve(hobj);
    return r != nullptr ? r->ObjectId : 0;
}

// The text colour has no field of its own here; it is stored as the pen colour, so setting a font
// also changes PenColor.
void TIEVObjectStore::SetObjectFont(int32_t hobj, const TLogFontA& font, TColor colour) {
    if (TIEVObjectRecord* r = Resolve(hobj)) {
        r->LogFont = font;
        r->PenColor = colour;
        Repaint(hobj);
    }
}

// Packs the font's attributes into the bits 1 bold, 2 italic, 4 underline and 8 strike-out. A
// weight of 700 or more counts as bold, so weight 700 with underline gives 5. An object without a
// font gives 0.
int32_t TIEVObjectStore::GetObjectFontStyle(int32_t hobj) const {
    const TIEVObjectRecord* r = Resolve(hobj);
    if (r == nullptr || !r->LogFont)
        return 0;
    const TLogFontA& f = *r->LogFont;
    return (f.lfWeight >= 700 ? 1 : 0) | (f.lfItalic != 0 ? 2 : 0) | (f.lfUnderline != 0 ? 4 : 0) |
           (f.lfStrikeOut != 0 ? 8 : 0);
}

// Points straight into the record, so a change made through it is stored at once but does not
// repaint.
TIEVSoftShadow* TIEVObjectStore::GetObjectShadow(int32_t hobj) {
    TIEVObjectRecord* r = Resolve(hobj);
    return r != nullptr ? &r->Shadow : nullptr;
}

// Like the plain accessors, but the setter takes its text by reference. An unresolved handle reads
// as an empty text.
#define IEV_TEXT_ACCESSORS(getter, setter, type, field)                                            \
    type TIEVObjectStore::getter(int32_t hobj) const {                                             \
        const TIEVObjectRecord* r = Resolve(hobj);                                                 \
        return r != nullptr ? r->field : type();                                                   \
    }                                                                                              \
    void TIEVObjectStore::setter(int32_t hobj, const type& text) {                                 \
        if (TIEVObjectRecord* r = Resolve(hobj)) {                                                 \
            r->field = text;                                                                       \
            Repaint(hobj);                                                                         \
        }                                                                                          \
    }
// The names and fields differ: GetObjectText and SetObjectText work on ExtraText, not on the Text
// member that SetObjectKind fills in.
IEV_TEXT_ACCESSORS(GetObjectStyleText, SetObjectStyleText, QByteArray, StyleText)
IEV_TEXT_ACCESSORS(GetObjectText, SetObjectText, QString, ExtraText)
IEV_TEXT_ACCESSORS(GetObjectFontName, SetObjectFontName, QByteArray, FontName)
IEV_TEXT_ACCESSORS(GetObjectLineText, SetObjectLineText, QString, LineText)
#undef IEV_TEXT_ACCESSORS

TIEBitmap* TIEVObjectStore::GetObjectBitmap(int32_t hobj) const {
    const TIEVObjectRecord* r = Resolve(hobj);
    return r != nullptr ? BitmapOfEntry(r->BitmapIndex) : nullptr;
}

void TIEVObjectStore::SetObjectBitmap(int32_t hobj, const TIEBitmap* bitmap) {
    if (TIEVObjectRecord* r = Resolve(hobj)) {
        SetObjectBitmapFrom(*r, bitmap);
        Repaint(hobj);
    }
}

// Loads into a local bitmap and touches the record only after the load has succeeded with a
// non-empty picture. Without a loader, or with an unresolved handle, the result is false.
bool TIEVObjectStore::SetObjectBitmapFromFile(int32_t hobj, const QString& fileName) {
    TIEVObjectRecord* r = Resolve(hobj);
    if (r == nullptr || !BitmapLoader)
        return false;
    try {
        TIEBitmap loaded;
        if (!BitmapLoader(fileName, loaded) || loaded.IsEmpty())
            return false;
        SetObjectBitmapFrom(*r, &loaded);
        return true;
    } catch (const std::exception&) {
        return false; // a failed load keeps the old picture
    }
}

// Makes a 24-bit picture of the given size and lets the IconPainter hook draw the icon into it.
// Sides outside 1 to 4096 are ignored, as is a failed allocation, and the object then keeps its
// picture.
void TIEVObjectStore::SetObjectBitmapFromIcon(int32_t hobj, int32_t iconName, int32_t width,
                                              int32_t height) {
    TIEVObjectRecord* r = Resolve(hobj);
    if (r == nullptr || width < 1 || height < 1 || width > kMaxIconSide || height > kMaxIconSide)
        return;
    TIEBitmap picture;
    if (!picture.AllocateZero(width, height, ie24RGB))
        return;
    // Without a painter the picture stays as AllocateZero left it and is still assigned.
    if (IconPainter)
        IconPainter(picture, iconName);
    SetObjectBitmapFrom(*r, &picture);
    Repaint(hobj);
}

void TIEVObjectStore::SetObjectExtraRect(int32_t hobj, const TIEVRect& rect) {
    if (TIEVObjectRecord* r = Resolve(hobj)) {
        r->CurveBounds = rect;
        Repaint(hobj);
    }
}

} // namespace orbipix
