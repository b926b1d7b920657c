// Row passes over several workers in small chunks that the workers take in turn, for passes whose
// rows are independent of each other: a worker that the system holds back delays only its current
// chunk, not a whole band. The result is the same for any number of workers, as each row is
// computed the same way whoever takes it.
#pragma once

#include <cstdint>
#include <functional>

namespace orbipix {

// Runs work(first, last) over lines 0..n - 1 in chunks of `chunk` lines on k workers (the calling
// thread alone when k is 1). The first exception a chunk raised is raised again after all
// workers finished; the chunks not yet taken are then skipped.
void IERunChunks(int32_t n, int32_t k, int32_t chunk,
                 const std::function<void(int32_t first, int32_t last)>& work);

} // namespace orbipix
