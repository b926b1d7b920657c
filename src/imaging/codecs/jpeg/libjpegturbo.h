// The faster JPEG decoder path: libjpeg-turbo decoding at the reader's DCT scale straight into
// the bitmap's rows in blue, green, red order. The codec is linked into the program, so the path
// is there from the start; Unload switches it off (the reader's own decode then reads every
// file) and Load on again.
#pragma once

#include <atomic>
#include <cstdint>

namespace orbipix {

class TIEBitmap;
class TStream;
class TIOParamsVals;
struct TIOProgressRecord;

inline std::atomic<bool> JpegTurboLoaded{true};

void LoadJpegTurboPlugin();
void UnloadJpegTurboPlugin();

// Decodes the JPEG stream from position 0 into the bitmap, which the reader has allocated as
// ie24RGB at its scaled size; false (and the position restored) when it cannot, also when the
// codec's scaled size differs from the bitmap's. A large picture at full size is decoded in bands
// on the workers (its pixels the same). Rows stop early when the abort flag is raised;
// rowsWritten, when given, receives how many rows from the top the codec delivered.
bool DecodeJpegWithPlugin(TStream& stream, int32_t scaleDenominator, TIEBitmap& bitmap,
                          TIOParamsVals& params, bool integerDCT, TIOProgressRecord& progress,
                          int32_t* rowsWritten = nullptr);

} // namespace orbipix
