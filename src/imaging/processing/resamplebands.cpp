#include "imaging/processing/resamplebands.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace orbipix {

TResampleBand ResampleBand(int32_t rows, int32_t bands, int32_t index) {
    const int32_t size = rows / bands;
    const int32_t first = index * size;
    return {first, index == bands - 1 ? rows - first : size};
}

TResampleBand ResampleBandFromBottom(int32_t rows, int32_t bands, int32_t index) {
    const int32_t size = rows / bands;
    if (index == bands - 1)
        return {0, rows - index * size};
    return {rows - (index + 1) * size, size};
}

int32_t ResampleWorkerCount() {
    return std::min(9, std::max(1, int32_t(IEWorkerCount)));
}

bool IsFileStored(TIEBaseBitmap* bitmap) {
    const auto* image = dynamic_cast<TIEBitmap*>(bitmap);
    return image != nullptr && image->Location() == ieFile;
}

bool CanUseWorkers(bool sizesAllow, bool hasProgress, TIEBaseBitmap* source, TIEBaseBitmap* dest) {
    return IEWorkerCount >= 2 && sizesAllow && !hasProgress && !IsFileStored(source) &&
           !IsFileStored(dest);
}

void RunResampleBands(int32_t bands, const std::function<void(int32_t, TResampleBand)>& body,
                      int32_t rows, bool fromBottom) {
    auto band = [&](int32_t i) {
        return fromBottom ? ResampleBandFromBottom(rows, bands, i) : ResampleBand(rows, bands, i);
    };
    if (bands <= 1) {
        body(0, band(0));
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(size_t(bands));
    for (int32_t i = 0; i < bands; ++i)
        threads.emplace_back([&, i] {
            try {
                body(i, band(i));
            } catch (...) {
                // A failing band ends alone; the others complete.
            }
        });
    for (auto& t : threads)
        t.join();
}

} // namespace orbipix
