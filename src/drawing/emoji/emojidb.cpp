/*
 * Finds the emoji container, checks its header and decodes single pictures from it on request. A
 * path from LocateDrawDb goes to TDrawDb::FromFile, whose bytes the constructor accepts or rejects
 * as a whole; a rejected container simply has a count of 0. Only the first offset is checked at
 * that point, so LoadPicture has Offset check the entry it needs each time. LoadEmojiList walks
 * the table this way, and the size functions at the end work from emoji numbers alone.
 */
#include "drawing/emoji/emojidb.h"

#include <algorithm>
#include <atomic>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/dpiscale.h"
#include "imaging/codecs/png/pngfilt.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {
namespace {

// Emoji sets are some megabytes; a file far beyond that is not one.
constexpr int64_t kMaxDrawDbSize = 256 * 1024 * 1024;

// Reads a little-endian integer, so the bytes 6B CD A3 04 give 0x04A3CD6B. The caller must make
// sure that four bytes exist at the position. The top byte is widened as unsigned because shifting
// it as an int could reach the sign bit.
int32_t Int32At(const QByteArray& bytes, int64_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + at;
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

bool IsSmallEmoji(int32_t number) {
    return number >= kSmallEmojiFirst && number <= kSmallEmojiLast;
}

} // namespace

QString DrawDbPath(const QString& programFolder) {
    return programFolder + QStringLiteral("Draw.db");
}

QStringList DrawDbCandidates() {
    QStringList files;
    // applicationDirPath needs an application object; without one only the data folders are
    // searched.
    if (QCoreApplication::instance() != nullptr) {
        const QString program = QCoreApplication::applicationDirPath();
        files << DrawDbPath(program + QLatin1Char('/'))
              << QDir::cleanPath(program + QStringLiteral("/../share/orbipix/Draw.db"));
    }
    for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::AppDataLocation))
        files << DrawDbPath(d + QLatin1Char('/'));
    return files;
}

QString LocateDrawDb() {
    const QStringList files = DrawDbCandidates();
    for (const QString& f : files)
        if (QFileInfo::exists(f))
            return f;
    // This path need not exist: FromFile then fails to open it and returns an empty container.
    return files.isEmpty() ? QString() : files.front();
}

TDrawDb::TDrawDb(QByteArray bytes) : bytes_(std::move(bytes)) {
    const int64_t size = bytes_.size();
    // The size test comes first because it guarantees that the header reads at 0, 4 and 8 stay
    // inside the bytes.
    if (size <= kDrawDbMinimumSize || Int32At(bytes_, 0) != kDrawDbSignature)
        return;
    // With 1008 bytes there is room for (1008 - 8) / 4 = 250 offsets, so a count of 250 passes and
    // 251 is refused.
    const int32_t count = Int32At(bytes_, 4);
    // The table must lie inside the file: a damaged count would otherwise stand for billions
    // of pictures.
    if (count <= 0 || count > (size - 8) / 4)
        return;
    const int64_t first = Int32At(bytes_, 8);
    if (first <= 0 || first >= size)
        return;
    count_ = count;
}

TDrawDb TDrawDb::FromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDrawDbSize)
        return TDrawDb();
    // The read has the same limit as the size test, and a failed read gives too few bytes for the
    // constructor to accept.
    return TDrawDb(file.read(kMaxDrawDbSize));
}

int64_t TDrawDb::Offset(int32_t index) const {
    if (index < 0 || index >= count_)
        return -1;
    const int64_t offset = Int32At(bytes_, 8 + 4 * static_cast<int64_t>(index));
    return offset > 0 && offset < bytes_.size() ? offset : -1;
}

bool TDrawDb::LoadPicture(int32_t index, TIEBitmap& bitmap) const {
    bitmap.Allocate(1, 1, ie24RGB);
    const int64_t offset = Offset(index);
    if (offset < 0)
        return false;
    // The table stores no lengths, so the stream runs to the end of the file and the decoder stops
    // at the end of its own PNG.
    TIEMemStream stream(bytes_.constData() + offset, bytes_.size() - offset);
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    // A stream that breaks off part way is no picture to place.
    if (!ReadPNGStream(stream, bitmap, params, progress, false, true, false) || abort) {
        bitmap.Allocate(1, 1, ie24RGB);
        return false;
    }
    return bitmap.Width() >= 2 && bitmap.Height() >= 2;
}

std::vector<TEmojiListItem> LoadEmojiList(const TDrawDb& db) {
    std::vector<TEmojiListItem> items;
    for (int32_t i = 0; i < db.Count(); ++i) {
        auto picture = std::make_unique<TIEBitmap>();
        // If picture 0 is unreadable, the first item carries number 2, not 1.
        if (db.LoadPicture(i, *picture))
            items.push_back({i + 1, std::move(picture)});
    }
    return items;
}

QSize EmojiThumbBox(int32_t number, int32_t thumbWidth, int32_t thumbHeight) {
    // With m = 10, a side of 100 gives 90, a side of 12 gives 6 (half, as 2 would be too small)
    // and 200 is cut to 128.
    const int32_t m = ScaleByDPI(IsSmallEmoji(number) ? 20 : 10);
    return QSize(std::min(128, std::max(thumbWidth / 2, thumbWidth - m)),
                 std::min(128, std::max(thumbHeight / 2, thumbHeight - m)));
}

int32_t EmojiPixelSize(int32_t sizeStep, int32_t emojiNumber, int32_t dpi) {
    static constexpr int32_t kSmallGroup[3] = {26, 34, 48};
    static constexpr int32_t kOthers[3] = {30, 52, 80};
    const int32_t step = sizeStep < 0 || sizeStep > 2 ? 1 : sizeStep;
    const int32_t base = IsSmallEmoji(emojiNumber) ? kSmallGroup[step] : kOthers[step];
    return ScaleValueForDpi(base, dpi);
}

} // namespace orbipix
