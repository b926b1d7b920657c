// The emoji pictures of the drawing board: the read-only container "Draw.db" beside the program
// (a signature, a count, a table of offsets and PNG streams back to back), and the sizes at which
// emoji are shown and placed. Any thread; one TDrawDb is used by one thread at a time.
//
// Layout (32-bit little-endian integers, offsets from the start of the file):
//   0  signature 0x04A3CD6B
//   4  count of pictures
//   8  count offsets, one per picture
//   .. the PNG streams, from the first offset on, in table order
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

namespace orbipix {

class TIEBitmap;

inline constexpr int32_t kDrawDbSignature = 0x04A3CD6B;
// A container must be larger than this to be read at all.
inline constexpr int64_t kDrawDbMinimumSize = 1000;
// Emoji numbers of the group shown and placed smaller.
inline constexpr int32_t kSmallEmojiFirst = 127;
inline constexpr int32_t kSmallEmojiLast = 138;

// "Draw.db" in the program folder (which ends with "/").
QString DrawDbPath(const QString& programFolder);
// Where the board looks for its container, in order: beside the program, in the share folder
// beside the program's bin folder ("../share/orbipix", where it is installed), then in the data
// folders.
QStringList DrawDbCandidates();
// The first candidate that exists; the one beside the program when none does.
QString LocateDrawDb();

class TDrawDb {
public:
    // An empty container: no pictures.
    TDrawDb() = default;
    // The container in these bytes. It has no pictures when it is 1000 bytes or less, lacks
    // the signature, has a count of 0 or less, a count whose table does not fit in the file, or
    // a first offset outside the file.
    explicit TDrawDb(QByteArray bytes);
    // The container of the file; no pictures when it cannot be read (or is far larger than any
    // set of emoji).
    static TDrawDb FromFile(const QString& path);

    int32_t Count() const { return count_; }
    // Decodes picture index (0-based) through the offset table. False, with the bitmap left 1 x 1,
    // for an index or offset outside the container, a damaged or cut PNG stream, or a picture
    // smaller than 2 x 2.
    bool LoadPicture(int32_t index, TIEBitmap& bitmap) const;

private:
    int64_t Offset(int32_t index) const;

    QByteArray bytes_;
    int32_t count_ = 0;
};

// One picture of the picker: its emoji number (1-based index in the container) and picture.
struct TEmojiListItem {
    int32_t Number = 0;
    std::unique_ptr<TIEBitmap> Picture;
};
// Every readable picture in table order; unreadable ones are left out, and each item keeps its
// own number, so that choosing an item always places the picture it shows.
std::vector<TEmojiListItem> LoadEmojiList(const TDrawDb& db);

// The box a picker thumbnail is fitted into: min(128, max(side / 2, side - m)) each way, with m
// S(20) for the small group and S(10) for the others.
QSize EmojiThumbBox(int32_t number, int32_t thumbWidth, int32_t thumbHeight);

// The side of the square an emoji occupies for a size step (0 small, 1 medium, 2 large; any
// other counts as 1), scaled by the creation DPI when that is above 96.
int32_t EmojiPixelSize(int32_t sizeStep, int32_t emojiNumber, int32_t dpi);

} // namespace orbipix
