/*
 * Turns the selected objects of a store into one block of bytes and back, and carries that block
 * through the clipboard. Copying serializes the selection; cutting is a copy followed by a
 * removal. Pasting removes the current selection and hands the bytes to the reader, which decodes
 * each entry in a scratch store before adding its objects to the real one. Writer and reader must
 * keep the same layout: a four-byte count, then records, each bitmap record directly followed by
 * its PNG. The size a copy returns is what a later paste compares with its expected argument.
 */
#include "imaging/vector/edit/ievectclip.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "common/classes.h"
#include "common/exceptions.h"
#include "imaging/codecs/png/pngfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

namespace {

// Handed to ReadObject for each record, while WriteObject is given no version, so this must stay
// in step with the format WriteObject produces.
constexpr char kClipVersion = 'B';
constexpr int kPngCompression = 3;
// Sizes this close to the caller's last copy count as that copy (the clipboard may hand back
// a block a few bytes larger than was put there).
constexpr int64_t kSizeSlack = 10;
constexpr int32_t kOtherCopyOffset = 10;

void WritePicture(TStream& stream, TIEBitmap* picture) {
    TIEBitmap converted;
    if (picture != nullptr)
        converted.Assign(picture);
    else
        converted.AllocateZero(1, 1, ie24RGB); // keeps the entry readable: a picture follows
    if (converted.PixelFormat() != ie24RGB)
        converted.ConvertToPixelFormat(ie24RGB);
    TIOParamsVals params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.PNG_Compression = kPngCompression;
    // Nothing here sets the flag, so finding it true after the call means the writer gave up; that
    // becomes an exception, so no block with a broken picture is returned.
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    WritePNGStream(stream, converted, params, progress);
    if (abort)
        throw EWriteError(QStringLiteral("A picture of the vector objects could not be written"));
}

// The picture that follows a picture record; false when it is missing or damaged.
bool ReadPicture(TStream& stream, TIEBitmap& picture) {
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    try {
        // A false result, a raised abort flag, an empty picture and an exception all end as false,
        // which the caller turns into one error for the entry.
        return ReadPNGStream(stream, picture, params, progress, false, true, false) && !abort &&
               !picture.IsEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

// Adds in 64 bits and clamps, because signed 32-bit overflow is undefined: 2147483640 moved by 10
// gives 2147483647.
int32_t Shifted(int32_t value, int32_t delta) {
    return int32_t(std::clamp(int64_t(value) + delta, int64_t(std::numeric_limits<int32_t>::min()),
                              int64_t(std::numeric_limits<int32_t>::max())));
}

QClipboard* ClipboardOrApp(QClipboard* clipboard) {
    if (clipboard != nullptr)
        return clipboard;
    return qGuiApp != nullptr ? QGuiApplication::clipboard() : nullptr;
}

// Takes the first selected object afresh each time, since removal changes the selection; the loop
// ends only because RemoveObject also takes the object out of it.
void RemoveSelected(TIEVObjectStore& store) {
    while (store.SelectedCount() > 0)
        store.RemoveObject(store.SelectedObject(0));
}

} // namespace

QByteArray IEVClipboardData(TIEVObjectStore& store) {
    TMemoryStream stream;
    const int32_t n = store.SelectedCount();
    // Lowest byte first, whatever the machine's byte order: 258 is written as 2, 1, 0, 0.
    const uint8_t count[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    stream.WriteBuffer(count, 4);
    for (int32_t i = 0; i < store.ObjectCount(); ++i) {
        const int32_t hobj = store.GetObjectFromIndex(i);
        if (!store.IsObjectSelected(hobj))
            continue;
        store.WriteObject(stream, hobj);
        if (store.GetObjectKind(hobj) == ovkBITMAP)
            WritePicture(stream, store.GetObjectBitmap(hobj));
    }
    return QByteArray(reinterpret_cast<const char*>(stream.Memory()), qsizetype(stream.Size()));
}

int32_t IEVAddClipboardObjects(TIEVObjectStore& store, const QByteArray& data, int32_t dx,
                               int32_t dy, QString* why) {
    const auto fail = [why](const QString& message) {
        if (why != nullptr)
            *why = message;
    };
    TMemoryStream stream(std::vector<uint8_t>(data.begin(), data.end()));
    if (data.size() < 4) {
        fail(QStringLiteral("The vector objects end early"));
        return 0;
    }
    uint8_t count[4];
    stream.ReadBuffer(count, 4);
    // The bytes are widened to unsigned before shifting, so a high top byte cannot overflow a
    // signed int. Four bytes of 255 give -1, which the next test rejects.
    const int32_t n = int32_t(uint32_t(count[0]) | uint32_t(count[1]) << 8 |
                              uint32_t(count[2]) << 16 | uint32_t(count[3]) << 24);
    if (n < 0) {
        fail(QStringLiteral("The vector objects hold a bad object count (%1)").arg(n));
        return 0;
    }

    // Each entry is read into a store of its own first, so that a damaged one (its picture
    // included) is dropped whole. It reads with this store's defaults, without their picture.
    TIEVObjectStore scratch;
    // A bitmap index refers to a store's own picture table, so the scratch store keeps its own
    // index when it takes over the other defaults.
    const int32_t ownPicture = scratch.Defaults().BitmapIndex;
    scratch.Defaults() = store.Defaults();
    scratch.Defaults().BitmapIndex = ownPicture;

    // Every record takes bytes, so the loop ends with the data however large n is.
    int32_t added = 0;
    for (int32_t i = 0; i < n; ++i) {
        // A count larger than the data is not fatal: with a count of 5 and two records, two
        // entries are added and the third turn stops here.
        if (stream.Position() >= stream.Size()) {
            fail(QStringLiteral("The vector objects end early"));
            break;
        }
        // Emptied for each entry, so the loop over scratch objects below sees only what this entry
        // brought.
        scratch.RemoveAllObjects();
        std::unique_ptr<TIEBitmap> picture;
        try {
            const int32_t hobj = scratch.ReadObject(stream, kClipVersion, false);
            // The picture has to be consumed right here, otherwise the next turn would read PNG
            // bytes as a record.
            if (hobj >= 0 && scratch.GetObjectKind(hobj) == ovkBITMAP) {
                picture = std::make_unique<TIEBitmap>();
                if (!ReadPicture(stream, *picture))
                    throw EReadError(QStringLiteral("A picture of the vector objects is damaged"));
            }
        } catch (const std::exception& e) {
            const auto* error = dynamic_cast<const Exception*>(&e);
            fail(error != nullptr ? error->Message()
                                  : QStringLiteral("The vector objects could not be read"));
            // After a failed read the position of the next record is unknown, so reading stops;
            // objects from earlier entries stay in the store and are counted.
            break;
        }
        // A group's children all land on top, in their order.
        for (int32_t z = 0; z < scratch.ObjectCount(); ++z) {
            const TIEVObjectRecord* source = scratch.Record(scratch.GetObjectFromIndex(z));
            const int32_t hobj = store.AddObjectFromRecord(*source);
            TIEVObjectRecord& r = *store.Record(hobj);
            r.X1 = Shifted(r.X1, dx);
            r.X2 = Shifted(r.X2, dx);
            r.Y1 = Shifted(r.Y1, dy);
            r.Y2 = Shifted(r.Y2, dy);
            if (r.Kind == ovkELLIPSE && r.Magnifier != 0) { // the lens's source centre
                r.TailX = Shifted(r.TailX, dx);
                r.TailY = Shifted(r.TailY, dy);
            }
            if (picture && r.Kind == ovkBITMAP) {
                const bool share = store.ShareBitmaps;
                store.ShareBitmaps = false; // a pasted picture gets an entry of its own
                store.SetObjectBitmapFrom(r, picture.get());
                store.ShareBitmaps = share;
            }
            // Appended without an event: the caller repaints once at the end.
            auto onSelect = std::move(store.OnSelectObject);
            auto onRepaint = std::move(store.OnRepaint);
            // A moved-from std::function has an unspecified value, so both handlers are cleared
            // explicitly before SelectObject could call them.
            store.OnSelectObject = nullptr;
            store.OnRepaint = nullptr;
            store.SelectObject(hobj);
            store.OnSelectObject = std::move(onSelect);
            store.OnRepaint = std::move(onRepaint);
            ++added;
        }
    }
    return added;
}

int64_t IEVCopySelectionToClipboard(TIEVObjectStore& store, QClipboard* clipboard) {
    clipboard = ClipboardOrApp(clipboard);
    if (clipboard == nullptr)
        return 0;
    QByteArray data;
    try {
        data = IEVClipboardData(store);
    } catch (const std::exception&) {
        return 0;
    }
    auto mime = std::make_unique<QMimeData>();
    mime->setData(kIEVClipboardMimeType, data);
    // The clipboard takes ownership of the mime object, hence the release. The data was built
    // beforehand, so a failed encoding leaves the old content in place.
    clipboard->setMimeData(mime.release());
    return data.size();
}

int64_t IEVCutSelectionToClipboard(TIEVObjectStore& store, QClipboard* clipboard) {
    clipboard = ClipboardOrApp(clipboard);
    if (clipboard == nullptr)
        return 0;
    // Taken before anything is removed, so the snapshot still holds the objects being cut.
    if (store.ObjAutoUndo)
        store.SaveUndoSnapshot();
    const int64_t size = IEVCopySelectionToClipboard(store, clipboard);
    // A successful copy is at least the four count bytes, so 0 can only mean failure, and then the
    // selection is kept.
    if (size > 0)
        RemoveSelected(store);
    return size;
}

bool IEVPasteClipboardObjects(TIEVObjectStore& store, int32_t dx, int32_t dy, int64_t expected,
                              QClipboard* clipboard) {
    clipboard = ClipboardOrApp(clipboard);
    const QMimeData* mime = clipboard != nullptr ? clipboard->mimeData() : nullptr;
    if (mime == nullptr || !mime->hasFormat(kIEVClipboardMimeType))
        return false;
    if (store.ObjAutoUndo)
        store.SaveUndoSnapshot();
    const QByteArray data = mime->data(kIEVClipboardMimeType);
    if (data.isEmpty())
        return false;
    RemoveSelected(store);
    // With 500 expected, 508 bytes count as the same copy and keep dx and dy, while 520 bytes are
    // moved by (10, 10). With 0 expected, the caller's offsets are kept whatever the size.
    const int64_t difference =
        data.size() > expected ? data.size() - expected : expected - data.size();
    const bool same = difference <= kSizeSlack;
    if (expected > 0 && !same)
        dx = dy = kOtherCopyOffset;
    IEVAddClipboardObjects(store, data, dx, dy);
    // The reader silences the store's handlers while it selects each object, so this is the one
    // repaint for the whole paste.
    if (store.OnRepaint)
        store.OnRepaint();
    return same;
}

} // namespace orbipix
