#include "imaging/processing/resamplebands.h"

#include <vector>

#include <QString>

#include "common/exceptions.h"

namespace orbipix {

TResampleIntermediate::TResampleIntermediate(int32_t rows, int32_t stride)
    : data_(static_cast<uint8_t*>(IETaggedAlloc(int64_t(rows) * stride))), stride_(stride) {
    if (data_ == nullptr)
        throw EOutOfMemory(QStringLiteral("Out of memory"));
}

TResampleIntermediate::~TResampleIntermediate() {
    void* p = data_;
    IETaggedFree(p);
}

int32_t ResampleWorkerCount() {
    return IEBandWorkerCount(kResampleWorkerLimit);
}

bool IsFileStored(TIEBaseBitmap* bitmap) {
    const auto* image = dynamic_cast<TIEBitmap*>(bitmap);
    return image != nullptr && image->Location() == ieFile;
}

bool CanUseWorkers(bool sizesAllow, bool hasProgress, TIEBaseBitmap* source, TIEBaseBitmap* dest) {
    return IEWorkerCount >= 2 && sizesAllow && !hasProgress && !IsFileStored(source) &&
           !IsFileStored(dest);
}

TIEBand SplitBandFromBottom(int32_t n, int32_t k, int32_t index) {
    const int32_t size = n / k;
    if (index == k - 1)
        return {0, n - 1 - index * size};
    return {n - (index + 1) * size, n - 1 - index * size};
}

void RunResampleBands(int32_t n, int32_t k, const std::function<void(int32_t, TIEBand)>& body,
                      bool fromBottom) {
    if (k <= 1) {
        if (n > 0)
            body(0, TIEBand{0, n - 1});
        return;
    }
    const std::vector<TIEBand> bands = IESplitBands(n, k);
    TIEThreadPool pool;
    for (int32_t i = 0; i < k; ++i) {
        const TIEBand band = fromBottom ? SplitBandFromBottom(n, k, i) : bands[size_t(i)];
        if (band.Empty())
            continue;
        const int32_t started = pool.Count();
        pool.AddAndStart([&body, i, band] { body(i, band); });
        if (pool.Count() == started) {
            // No thread to be had: the band is still done, here.
            try {
                body(i, band);
            } catch (...) {
            }
        }
    }
    pool.WaitForAll();
}

} // namespace orbipix
