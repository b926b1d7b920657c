// Drives the camera RAW reader with hostile files: the embedded preview (whole and reduced), the
// half-size development, the facts read before decoding, the format entry's reader and the CRW
// heap walk must each give a picture of the size they report or fail with a reason, inside their
// buffers. Built as a libFuzzer target, or with a
// replay main as a test.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "common/classes.h"
#include "imaging/codecs/raw/crwpreview.h"
#include "imaging/codecs/raw/rawfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"

namespace {

using namespace orbipix;

void Check(bool ok, const TIEBitmap& bitmap, const TIOParamsVals& params, const QString& error) {
    if (ok ? (bitmap.Width() != params.Width || bitmap.Height() != params.Height)
           : (error.isEmpty() || bitmap.Width() != 1 || bitmap.Height() != 1))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A hostile size fails as a refused allocation instead of exhausting memory.
    limits::MaxAllocation = int64_t{256} << 20;
    const int64_t n = int64_t(size);
    {
        TRawDevelop develop;
        develop.HalfSize = true;
        develop.Quick = true;
        develop.CameraWhite = size > 0 && (data[size - 1] & 1) != 0;
        TIEBitmap bitmap;
        TIOParamsVals params;
        QString error;
        const bool ok = DecodeRawBuffer(data, n, develop, bitmap, params, error);
        Check(ok, bitmap, params, error);
    }
    {
        TRawFacts facts;
        QString error;
        if (ReadRawFacts(data, n, facts, error) &&
            (facts.Width <= 0 || facts.Height <= 0 || facts.PreviewWidth < 0 ||
             facts.Orientation < 1 || facts.Orientation > 8))
            std::abort();
        TIEBitmap bitmap;
        TIOParamsVals params;
        const bool ok = DecodeRawPreviewScaled(data, n, 3, bitmap, params, error);
        Check(ok, bitmap, params, error);
    }
    {
        // The format entry, as the IO component calls it for the whole preview.
        TMemoryStream stream(std::vector<uint8_t>(data, data + size));
        TIEBitmap bitmap;
        TIOParamsVals params;
        params.SetGetThumbnail(true);
        TIOProgressRecord progress;
        std::atomic<bool> abort{false};
        progress.Aborting = &abort;
        try {
            RawFormatCodec().ReadProc(stream, bitmap, params, false, progress);
        } catch (const std::exception&) {
            // Refused with a reason: what matters here is that nothing was read out of bounds.
        }
    }
    {
        TMemoryStream stream(std::vector<uint8_t>(data, data + size));
        TIEBitmap bitmap(2, 3, ie24RGB);
        if (!LoadCRWEmbeddedJpeg(bitmap, stream) && (bitmap.Width() != 2 || bitmap.Height() != 3))
            std::abort();
    }
    return 0;
}
