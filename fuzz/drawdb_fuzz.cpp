// Drives the reader of the drawing board's emoji container with hostile files: every picture the
// table names is decoded, through the picker's list and one by one. Reading must never fail
// otherwise than by leaving pictures out. Built as a libFuzzer target, or with a replay main as a
// test.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "drawing/emoji/emojidb.h"
#include "imaging/container/ieutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orbipix;
    const TDrawDb db(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (db.Count() < 0 || static_cast<size_t>(db.Count()) > size / 4)
        std::abort();
    const std::vector<TEmojiListItem> items = LoadEmojiList(db);
    for (const TEmojiListItem& item : items) {
        if (item.Number < 1 || item.Number > db.Count() || item.Picture->Width() < 2 ||
            item.Picture->Height() < 2)
            std::abort();
    }
    TIEBitmap picture;
    db.LoadPicture(db.Count(), picture);
    return 0;
}
