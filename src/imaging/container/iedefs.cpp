#include "imaging/container/iedefs.h"

#include <cmath>

namespace orbipix {

int32_t GreyWeightRed = 30;
int32_t GreyWeightGreen = 59;
int32_t GreyWeightBlue = 11;

std::mutex& ImagingLock() {
    static std::mutex lock;
    return lock;
}

void TIOProgressRecord::ReportRow(int64_t row) const {
    if (!fOnProgress)
        return;
    const double percent = per1 * static_cast<double>(row);
    // Out-of-range reals would make the conversion undefined; a real per-cent value never is.
    fOnProgress(Sender, std::isfinite(percent) && std::fabs(percent) < 2e9
                            ? static_cast<int32_t>(std::trunc(percent))
                            : 0);
}

} // namespace orbipix
