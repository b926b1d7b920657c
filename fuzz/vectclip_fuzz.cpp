// Drives the reader of the vector object clipboard data with hostile bytes (any program may put
// anything under the type). The read must stop within the data, and the objects it added must
// copy and read back the same. Built as a libFuzzer target, or with a replay main as a test.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "imaging/io/core/ielimits.h"
#include "imaging/vector/edit/ievectclip.h"
#include "imaging/vector/ievectstore.h"

using namespace orbipix;

namespace {

// A store with one box of its own, then the data's objects moved by (shift, -shift): how many
// were added and selected, and the copy of the selected ones.
QByteArray PasteAndCopy(const QByteArray& data, int32_t shift, int32_t& added, int32_t& selected) {
    TIEVObjectStore store;
    store.SetObjectKind(kIEVDefaults, ovkBOX);
    store.AddNewObject();
    added = IEVAddClipboardObjects(store, data, shift, -shift);
    if (added < 0 || store.ObjectCount() != added + 1)
        std::abort(); // the count of added objects is wrong
    selected = store.SelectedCount();
    return IEVClipboardData(store);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A hostile picture size fails as a refused allocation, not as exhausted memory.
    limits::MaxAllocation.store(int64_t{64} << 20);
    int32_t added = 0, selected = 0;
    const QByteArray first = PasteAndCopy(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), 3, added, selected);
    // Every selected object copies and reads back; from then on the copies are the same (the
    // first copy may differ: a record carries its handle, and unselectable objects are left
    // out, which changes the handles that follow).
    int32_t again = 0, againSelected = 0;
    const QByteArray second = PasteAndCopy(first, 0, again, againSelected);
    if (again != selected)
        std::abort();
    int32_t third = 0, thirdSelected = 0;
    if (PasteAndCopy(second, 0, third, thirdSelected) != second || third != againSelected)
        std::abort();
    return 0;
}
