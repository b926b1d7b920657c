/*
 * Turns shape files into painted callout frames and keeps each frame and its text box together in
 * the object store. A shape's position in the sorted file list and its base name become the
 * frame's style text, and the text area parsed from that text drives both the fitting and the
 * growing of frames. Painting runs in a fixed order: load the file, widen the outline, recolour,
 * hand the picture to the store, then drop the object's cached drawing. Frame and text box find
 * each other only through a shared group id, which AddCalloutTextBox gives them from the caller's
 * counter.
 */
#include "drawing/merge/callouts.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

namespace {

// A fitting loop needs at most as many steps as the text box is large divided by the text
// area's share of the frame (at least one percent); past this it would never end.
int32_t FitStepBound(const QRect& textBox) {
    // A box 200 pixels wide allows 100 * 202 = 20200 steps. The product is formed in 64 bits so
    // that a huge box reaches the upper clamp instead of overflowing.
    const int64_t side = std::max<int64_t>(textBox.width(), textBox.height());
    return int32_t(std::clamp<int64_t>(100 * (side + 2), 100, 1000000));
}

// Alpha of exactly 100 is not outline here, while RecolourCalloutPicture treats 100 and below as
// edge, so the two tests meet without a gap.
bool IsOutline(const TRGB& p, uint8_t alpha) {
    return alpha > 100 && p.r <= 100 && p.g <= 100 && p.b <= 100;
}

// Moves one edge of a frame by `by` a pixel at a time, at most `bound` times, until the frame's
// text area (from `area`) has reached the text box's edge or there is no text area.
template <typename Area, typename Reached>
void StepEdge(int32_t& edge, int32_t by, int32_t bound, const Area& area, const Reached& reached) {
    // The area is computed afresh on each step because the callers' lambdas capture the frame by
    // reference. The edge passed in must therefore be one of the variables that lambda reads, or
    // the loop would run to its bound without getting closer.
    for (int32_t s = 0; s < bound; ++s) {
        const std::optional<QRect> a = area();
        if (!a || reached(*a))
            break;
        edge += by;
    }
}

} // namespace

QStringList CalloutFolderCandidates() {
    QStringList folders;
    // The program's directory is only known once an application object exists; without one, only
    // the data folders are offered.
    if (QCoreApplication::instance() != nullptr) {
        const QString program = QCoreApplication::applicationDirPath();
        folders << program + QStringLiteral("/Callout")
                << QDir::cleanPath(program + QStringLiteral("/../share/orbipix/Callout"));
    }
    for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::AppDataLocation))
        folders << d + QStringLiteral("/Callout");
    return folders;
}

QStringList LoadCalloutFiles(const QStringList& folders) {
    for (const QString& folder : folders) {
        const QDir dir(folder);
        // The first existing folder ends the search even if it holds no shapes; the result is then
        // empty and later folders are not tried.
        if (!dir.exists())
            continue;
        QStringList files;
        for (const QFileInfo& f : dir.entryInfoList(QDir::Files)) {
            const QString ext = f.suffix().toUpper();
            if (ext == QLatin1String("PNG") || ext == QLatin1String("WMF"))
                files << f.absoluteFilePath();
        }
        // The position in this list is the index written into style texts, so the order has to be
        // reproducible. The sort is case-sensitive, and adding or removing a file shifts the
        // indices of those behind it.
        files.sort();
        return files;
    }
    return {};
}

QByteArray CalloutStyleText(int32_t index, const QString& shapeFile) {
    // Only the last suffix is cut off, so dots inside the name survive and the percentages stay at
    // the very end. Three digits hold indices up to 999; a longer number would not read back
    // through CalloutShapeIndex.
    return QString(QStringLiteral("%1").arg(index, 3, 10, QLatin1Char('0')) +
                   QFileInfo(shapeFile).completeBaseName())
        .toUtf8();
}

int32_t CalloutShapeIndex(const QByteArray& styleText) {
    if (styleText.size() < 4)
        return 0;
    bool ok = false;
    // The number is read as decimal despite leading zeros: "012" gives 12.
    const int32_t n = styleText.left(3).toInt(&ok);
    return ok ? n : 0;
}

std::optional<QRect> ParseCalloutTextArea(int32_t left, int32_t top, int32_t width, int32_t height,
                                          const QByteArray& styleText) {
    const qsizetype n = styleText.size();
    if (n < 11)
        return std::nullopt;
    // The digits are located from the end, so the length of the name before them does not matter.
    // The minimum of 11 is the three index digits plus these eight.
    int64_t pct[4];
    for (int i = 0; i < 4; ++i) {
        const QByteArray digits = styleText.mid(n - 8 + 2 * i, 2);
        // Checking the characters first rejects signs and blanks, which toInt alone would accept.
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        pct[i] = digits.toInt();
    }
    const int64_t w = width, h = height;
    const auto ceilDiv = [](int64_t a) { return int64_t(std::ceil(double(a) / 100.0)); };
    const auto floorDiv = [](int64_t a) { return int64_t(std::floor(double(a) / 100.0)); };
    // Left and top round up, right and bottom round down, so the area never reaches past its
    // percentages. With "10208070" and a frame of 205 x 101 at the origin, left is 21 (20.5), top
    // 21 (20.2), width 164 - 21 = 143 and height 70 - 21 = 49. A right percentage below the left
    // one gives a negative width, which is returned rather than rejected.
    const int64_t l = ceilDiv(w * pct[0]), t = ceilDiv(h * pct[1]);
    const int64_t aw = floorDiv(w * pct[2]) - l, ah = floorDiv(h * pct[3]) - t;
    return QRect(int(left + l), int(top + t), int(aw), int(ah));
}

QRect FitCalloutFrame(const QRect& textBox, const QByteArray& styleText) {
    int32_t l = textBox.left(), t = textBox.top(), w = textBox.width(), h = textBox.height();
    const int32_t bound = FitStepBound(textBox);
    const int32_t boxRight = textBox.left() + textBox.width();
    const int32_t boxBottom = textBox.top() + textBox.height();
    const auto area = [&] { return ParseCalloutTextArea(l, t, w, h, styleText); };
    // One pass is not enough, because growing the frame also shifts its text area. For a box at
    // (100, 100) of 60 x 50 and "10208070", the first pass lifts the top to 90 and grows the
    // height from 50 to 86. The area then starts at 90 + 18 = 108, below the box's top, so the
    // second pass lifts the top again, to 82.
    for (int pass = 0; pass < 10; ++pass) {
        StepEdge(t, -1, bound, area, [&](const QRect& a) { return a.top() <= textBox.top(); });
        StepEdge(l, -1, bound, area, [&](const QRect& a) { return a.left() <= textBox.left(); });
        StepEdge(h, 1, bound, area,
                 [&](const QRect& a) { return a.top() + a.height() >= boxBottom; });
        StepEdge(w, 1, bound, area,
                 [&](const QRect& a) { return a.left() + a.width() >= boxRight; });
    }
    return QRect(l, t, w, h);
}

QRect GrowCalloutFrame(const QRect& frame, const QRect& textBox, const QByteArray& styleText) {
    // Starting from the present frame and only raising the top or adding height means the frame
    // never shrinks, even when the text box has become smaller. FitCalloutFrame instead starts
    // over from the text box.
    const int32_t l = frame.left(), w = frame.width();
    int32_t t = frame.top(), h = frame.height();
    const int32_t bound = FitStepBound(textBox);
    const int32_t boxBottom = textBox.top() + textBox.height();
    const auto area = [&] { return ParseCalloutTextArea(l, t, w, h, styleText); };
    for (int pass = 0; pass < 10; ++pass) {
        // The frame grows upwards no further than the picture's top.
        StepEdge(t, -1, bound, area,
                 [&](const QRect& a) { return t <= 0 || a.top() <= textBox.top(); });
        StepEdge(h, 1, bound, area,
                 [&](const QRect& a) { return a.top() + a.height() >= boxBottom; });
    }
    return QRect(l, t, w, h);
}

void ThickenCalloutOutline(TIEBitmap& bitmap, int32_t n) {
    if (n <= 0 || bitmap.PixelFormat() != ie24RGB || !bitmap.HasAlphaChannel())
        return;
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const int32_t mw = w + 2 * n, mh = h + 2 * n;
    // The mask has the size of the enlarged picture, with the source offset by n, so the widened
    // outline cannot run off its edges. 0 means untouched, 1 an original outline pixel, and j + 2
    // a pixel added in round j.
    std::vector<int32_t> mask(size_t(mw) * size_t(mh), 0);
    TIEBitmap* alpha = bitmap.AlphaChannel();
    for (int32_t y = 0; y < h; ++y) {
        const TRGB* row = bitmap.Row<TRGB>(y);
        const uint8_t* a = alpha->Scanline(y);
        for (int32_t x = 0; x < w; ++x)
            if (IsOutline(row[x], a[x]))
                mask[size_t(y + n) * size_t(mw) + size_t(x + n)] = 1;
    }
    for (int32_t j = 0; j < n; ++j)
        for (int32_t y = 0; y < mh; ++y)
            for (int32_t x = 0; x < mw; ++x) {
                const int32_t m = mask[size_t(y) * size_t(mw) + size_t(x)];
                // Pixels added in the current round carry j + 2 and are skipped, so each round
                // widens by exactly one pixel although the mask is changed in place. Without the
                // upper test a new pixel would spread again in the same scan and the outline would
                // smear to the right and downwards.
                if (m <= 0 || m >= j + 2)
                    continue;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= mw || ny >= mh)
                            continue;
                        int32_t& c = mask[size_t(ny) * size_t(mw) + size_t(nx)];
                        if (c == 0)
                            c = j + 2;
                    }
            }
    TIEBitmap grown(mw, mh, ie24RGB);
    TIEBitmap* grownAlpha = grown.AlphaChannel();
    for (int32_t y = 0; y < mh; ++y) {
        TRGB* row = grown.Row<TRGB>(y);
        uint8_t* a = grownAlpha->Scanline(y);
        const bool inside = y >= n && y < n + h;
        const TRGB* src = inside ? bitmap.Row<TRGB>(y - n) : nullptr;
        const uint8_t* sa = inside ? alpha->Scanline(y - n) : nullptr;
        for (int32_t x = 0; x < mw; ++x) {
            const bool old = inside && x >= n && x < n + w;
            row[x] = old ? src[x - n] : TRGB{};
            a[x] = old ? sa[x - n] : 0;
            // Mask pixels overwrite the copied source with opaque black, so IsOutline still
            // recognises the widened outline when the picture is recoloured.
            if (mask[size_t(y) * size_t(mw) + size_t(x)] > 0) {
                row[x] = TRGB{};
                a[x] = 255;
            }
        }
    }
    // The added margin can hold transparent pixels, so the channel must not count as fully opaque.
    grownAlpha->SetFull(false);
    bitmap.Assign(&grown);
}

void RecolourCalloutPicture(TIEBitmap& bitmap, TColor border, int32_t borderWidth, TColor fill) {
    if (bitmap.PixelFormat() != ie24RGB || !bitmap.HasAlphaChannel())
        return;
    // A border of 4 widens by 3 pixels, since the drawn outline counts as the first, and a border
    // of 20 stops at 10. This has to come before the alpha channel and size are read below,
    // because it replaces the bitmap's contents.
    if (borderWidth > 1)
        ThickenCalloutOutline(bitmap, std::min(10, borderWidth - 1));
    const auto rgb = [](TColor c) {
        // Red is taken from the high byte: 0xFF8000 becomes red 255, green 128, blue 0.
        return TRGB{uint8_t((c >> 16) & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t(c & 0xFF)};
    };
    const TRGB b = rgb(border), f = rgb(fill);
    TIEBitmap* alpha = bitmap.AlphaChannel();
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        TRGB* row = bitmap.Row<TRGB>(y);
        const uint8_t* a = alpha->Scanline(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            // The test must read the pixel before the next line overwrites its colour. Faint
            // pixels take the border colour too, so the soft rim of a shape blends into its
            // outline and not into the fill.
            const bool edge = a[x] <= 100 || IsOutline(row[x], a[x]);
            row[x] = borderWidth >= 1 && edge ? b : f;
        }
    }
}

int32_t CalloutGroupMember(const TIEVObjectStore& store, int32_t groupId, TIEVObjectKind kind,
                           int32_t except) {
    // Without this test, objects that merely share an id of 0 would be taken for partners.
    if (groupId <= 0)
        return -1;
    for (int32_t i = 0; i < store.ObjectCount(); ++i) {
        const int32_t h = store.GetObjectFromIndex(i);
        const TIEVObjectRecord* r = store.Record(h);
        if (h != except && r != nullptr && r->Kind == kind && r->Highlight != 0 &&
            r->GroupId == groupId)
            return h;
    }
    return -1;
}

namespace {

// The other highlighted object of kind `kind` in hobj's group, or -1.
int32_t CalloutPartner(const TIEVObjectStore& store, int32_t hobj, TIEVObjectKind kind) {
    // Leaving hobj out keeps an object that is already of the wanted kind from being returned as
    // its own partner.
    const TIEVObjectRecord* own = hobj >= 0 ? store.Record(hobj) : nullptr;
    return own != nullptr ? CalloutGroupMember(store, own->GroupId, kind, hobj) : -1;
}

} // namespace

int32_t CalloutFrameOfTextBox(const TIEVObjectStore& store, int32_t textBox) {
    return CalloutPartner(store, textBox, ovkBITMAP);
}

int32_t CalloutTextBoxOfFrame(const TIEVObjectStore& store, int32_t frame) {
    return CalloutPartner(store, frame, ovkMEMO);
}

int32_t AddCalloutTextBox(TIEVObjectStore& store, int32_t frame, int32_t& groupCounter,
                          const TIEVObjectRecord& textBoxTemplate) {
    TIEVObjectRecord* f = frame >= 0 ? store.Record(frame) : nullptr;
    if (f == nullptr)
        return -1;
    const int32_t l = std::min(f->X1, f->X2), t = std::min(f->Y1, f->Y2);
    // The area is parsed before the counter is raised, so a frame without a usable text area
    // leaves both the counter and its own group id unchanged.
    const auto area =
        ParseCalloutTextArea(l, t, std::abs(f->X2 - f->X1), std::abs(f->Y2 - f->Y1), f->StyleText);
    if (!area)
        return -1;
    const int32_t group = ++groupCounter;
    f->GroupId = group;
    // The template is copied and then the fields that make it a callout text box are forced, so
    // page settings such as a border or an enabled shadow cannot leak in. The highlight flag is
    // essential, because CalloutGroupMember skips objects without it.
    TIEVObjectRecord r = textBoxTemplate;
    r.Kind = ovkMEMO;
    r.BrushStyle = bsClear;
    r.PenWidth = 0;
    r.BorderStyle = psClear;
    r.Opacity = 255;
    r.Shadow.Enabled = 0;
    r.Highlight = 1;
    r.StyleText.clear();
    r.PenOption = 0;
    r.MemoOption = 0;
    r.LineSpacing = 2;
    SetCalloutObjectRect(r, *area);
    r.GroupId = group;
    return store.AddObjectFromRecord(r);
}

bool LoadCalloutShape(const QString& file, TIEBitmap& bitmap) {
    try {
        // Loading goes into a local bitmap, so the caller's bitmap stays untouched when the file
        // fails to load.
        TIEBitmap loaded;
        TImagoIO io;
        io.AttachIEBitmap(&loaded);
        io.LoadFromFile(file);
        if (io.AbortFlag() || loaded.IsEmpty())
            return false;
        if (loaded.PixelFormat() != ie24RGB)
            loaded.ConvertToPixelFormat(ie24RGB);
        loaded.AlphaChannel(); // an opaque picture gets a full channel
        bitmap.Assign(&loaded);
        return true;
    } catch (const std::exception&) {
        // The caller draws the callout without its shape picture.
        return false;
    }
}

QRect CalloutObjectRect(const TIEVObjectRecord& r) {
    // Objects may have their corners swapped: X1 = 50 and X2 = 10 give left 10 and width 40.
    // Writing the rectangle back stores the corners in ascending order, so a swap is lost.
    const int32_t l = std::min(r.X1, r.X2), t = std::min(r.Y1, r.Y2);
    return QRect(l, t, std::abs(r.X2 - r.X1), std::abs(r.Y2 - r.Y1));
}

void SetCalloutObjectRect(TIEVObjectRecord& r, const QRect& rect) {
    r.X1 = rect.left();
    r.Y1 = rect.top();
    // QRect::right() is left + width - 1, so the far corner is computed from the width; using
    // right() would lose a pixel on every round trip.
    r.X2 = rect.left() + rect.width();
    r.Y2 = rect.top() + rect.height();
}

namespace {

bool PaintFrameShape(TIEVObjectStore& store, int32_t frame, const QString& file, TColor border,
                     int32_t borderWidth, TColor fill) {
    TIEBitmap shape;
    // A failed load returns before the store is touched, which lets SetCalloutShape undo its
    // change by restoring the style text alone.
    if (!LoadCalloutShape(file, shape))
        return false;
    RecolourCalloutPicture(shape, border, borderWidth, fill);
    store.SetObjectBitmap(frame, &shape);
    store.InvalidateObjectCache(store.Record(frame)->ObjectId);
    return true;
}

bool IsCalloutFrame(const TIEVObjectRecord* r) {
    return r != nullptr && r->Kind == ovkBITMAP && r->Highlight != 0;
}

} // namespace

bool SetCalloutShape(TIEVObjectStore& store, int32_t frame, int32_t index, const QStringList& files,
                     int32_t penFactor) {
    TIEVObjectRecord* r = frame >= 0 ? store.Record(frame) : nullptr;
    if (!IsCalloutFrame(r) || index < 0 || index >= files.size() ||
        CalloutShapeIndex(r->StyleText) == index)
        return false;
    const QByteArray oldStyle = r->StyleText;
    r->StyleText = CalloutStyleText(index, files[index]);
    // The pen width is stored scaled, so it is divided back first: 12 with a factor of 4 paints a
    // border of 3. A factor of 0 or less counts as 1.
    if (!PaintFrameShape(store, frame, files[index], r->PenColor,
                         r->PenWidth / std::max(1, penFactor), r->BrushColor)) {
        store.Record(frame)->StyleText = oldStyle;
        return false;
    }
    // The record is looked up again after the picture calls, so nothing depends on the earlier
    // pointer having stayed valid.
    r = store.Record(frame);
    const int32_t box = CalloutTextBoxOfFrame(store, frame);
    // The new shape's text area may lie elsewhere, so the frame is refitted around the text box,
    // which itself stays put. A frame without a text box keeps its rectangle.
    if (box >= 0)
        SetCalloutObjectRect(*r,
                             FitCalloutFrame(CalloutObjectRect(*store.Record(box)), r->StyleText));
    return true;
}

bool RepaintCalloutFrame(TIEVObjectStore& store, int32_t frame, int32_t listIndex,
                         const QStringList& files, TColor border, int32_t borderWidth,
                         TColor fill) {
    const TIEVObjectRecord* r = frame >= 0 ? store.Record(frame) : nullptr;
    if (!IsCalloutFrame(r))
        return false;
    int32_t index = CalloutShapeIndex(r->StyleText);
    // 0 stands both for the first shape and for a style text without a readable index, so in
    // either case the caller's list index decides.
    if (index == 0)
        index = listIndex;
    if (index < 0 || index >= files.size())
        return false;
    return PaintFrameShape(store, frame, files[index], border, borderWidth, fill);
}

bool FollowCalloutTextGrowth(TIEVObjectStore& store, int32_t textBox) {
    const int32_t frame = CalloutFrameOfTextBox(store, textBox);
    if (frame < 0)
        return false;
    TIEVObjectRecord& f = *store.Record(frame);
    SetCalloutObjectRect(f,
                         GrowCalloutFrame(CalloutObjectRect(f),
                                          CalloutObjectRect(*store.Record(textBox)), f.StyleText));
    // The frame's rectangle has changed, so its cached drawing no longer fits.
    store.InvalidateObjectCache(f.ObjectId);
    return true;
}

void MoveCalloutTextBoxWithFrame(TIEVObjectStore& store, int32_t hobj, int32_t grip, int32_t dx,
                                 int32_t dy) {
    if (grip != 3 || !IsCalloutFrame(hobj >= 0 ? store.Record(hobj) : nullptr))
        return;
    const int32_t box = CalloutTextBoxOfFrame(store, hobj);
    // A selected text box is already moved by the view; shifting it here as well would move it
    // twice as far as the frame.
    if (box < 0 || store.IsObjectSelected(box))
        return;
    TIEVObjectRecord& b = *store.Record(box);
    b.X1 += dx;
    b.X2 += dx;
    b.Y1 += dy;
    b.Y2 += dy;
    store.InvalidateObjectCache(b.ObjectId);
}

} // namespace orbipix
