#include "imaging/codecs/raw/crwpreview.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "common/classes.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

namespace {

// Camera files nest a few heaps deep; a deeper or looping walk comes from a damaged file.
constexpr int kMaxHeapDepth = 8;
// Heap files are camera files of tens of megabytes.
constexpr int64_t kMaxCrwBytes = int64_t{1} << 30;

constexpr uint16_t kJpegKinds[] = {0x2007, 0x2008};
constexpr uint16_t kSubHeapKinds[] = {0x2800, 0x2807, 0x3000, 0x3002,
                                      0x3003, 0x3004, 0x300A, 0x300B};

struct TJpegRecord {
    int64_t offset = 0;
    int64_t length = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class THeapWalk {
public:
    explicit THeapWalk(std::vector<uint8_t> bytes) : d_(std::move(bytes)) {}

    bool Open() {
        if (d_.size() < 14)
            return false;
        const bool ii = d_[0] == 'I' && d_[1] == 'I';
        big_ = d_[0] == 'M' && d_[1] == 'M';
        if (!ii && !big_ && std::memcmp(d_.data() + 6, "HEAPCCDR", 8) != 0)
            return false;
        root_ = U32(2);
        return root_ < d_.size();
    }

    void Walk(int64_t start, int64_t length, int depth) {
        if (depth > kMaxHeapDepth || length < 6 || !visited_.insert({start, length}).second)
            return;
        const int64_t end = start + length;
        const int64_t table = start + int64_t(U32(end - 4));
        if (table < start || table + 2 > end - 4)
            return;
        const int64_t count = U16(table);
        for (int64_t i = 0; i < count; ++i) {
            const int64_t entry = table + 2 + i * 10;
            if (entry + 10 > end - 4)
                return;
            const uint16_t tag = U16(entry);
            int64_t at = entry + 2;
            int64_t size = 8;
            if ((tag & 0xC000) != 0x4000) {
                size = U32(entry + 2);
                at = start + int64_t(U32(entry + 6));
                if (at < start || at > end || size > end - at)
                    continue;
            }
            const uint16_t kind = tag & 0x3FFF;
            if (std::find(std::begin(kJpegKinds), std::end(kJpegKinds), kind) !=
                std::end(kJpegKinds))
                Jpeg(at, size);
            else if (std::find(std::begin(kSubHeapKinds), std::end(kSubHeapKinds), kind) !=
                     std::end(kSubHeapKinds))
                Walk(at, size, depth + 1);
        }
    }

    int64_t Root() const { return int64_t(root_); }
    int64_t Size() const { return int64_t(d_.size()); }
    const TJpegRecord& Largest() const { return largest_; }
    const uint8_t* Data() const { return d_.data(); }

private:
    uint32_t U16(int64_t at) const {
        const uint8_t* p = d_.data() + at;
        return big_ ? uint32_t(p[0] << 8 | p[1]) : uint32_t(p[1] << 8 | p[0]);
    }
    uint32_t U32(int64_t at) const {
        return big_ ? (U16(at) << 16 | U16(at + 2)) : (U16(at + 2) << 16 | U16(at));
    }

    void Jpeg(int64_t at, int64_t size) {
        TMemoryStream s(std::vector<uint8_t>(d_.begin() + at, d_.begin() + at + size));
        TIEBitmap none;
        TIOParamsVals params;
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        try {
            if (!ReadJpegStream(s, nullptr, none, params, progress, true, false, false, false, true,
                                false))
                return;
        } catch (const std::exception&) {
            return;
        }
        if (params.Width > largest_.width && params.Height > largest_.height)
            largest_ = {at, size, params.Width, params.Height};
    }

    std::vector<uint8_t> d_;
    bool big_ = false;
    uint32_t root_ = 0;
    std::set<std::pair<int64_t, int64_t>> visited_;
    TJpegRecord largest_;
};

std::vector<uint8_t> ReadAll(TStream& stream) {
    const int64_t size = stream.Size();
    if (size <= 0 || size > kMaxCrwBytes)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    stream.SetPosition(0);
    if (stream.Read(bytes.data(), size) != size)
        return {};
    return bytes;
}

} // namespace

bool FindCRWEmbeddedJpeg(TStream& stream, int64_t& offset, int64_t& length) {
    THeapWalk walk(ReadAll(stream));
    if (!walk.Open())
        return false;
    walk.Walk(walk.Root(), walk.Size() - walk.Root(), 0);
    if (walk.Largest().offset <= 0)
        return false;
    offset = walk.Largest().offset;
    length = walk.Largest().length;
    return true;
}

bool LoadCRWEmbeddedJpeg(TIEBitmap& bitmap, TStream& stream) {
    try {
        int64_t offset = 0, length = 0;
        if (!FindCRWEmbeddedJpeg(stream, offset, length))
            return false;
        std::vector<uint8_t> jpeg(static_cast<size_t>(length));
        stream.SetPosition(offset);
        if (stream.Read(jpeg.data(), length) != length)
            return false;
        TMemoryStream s(std::move(jpeg));
        TIOParamsVals params;
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        TIEBitmap out;
        if (!ReadJpegStream(s, nullptr, out, params, progress, false, false, false, false, true,
                            false) ||
            abort)
            return false;
        bitmap.Assign(&out);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orbipix
