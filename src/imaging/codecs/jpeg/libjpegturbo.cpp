#include "imaging/codecs/jpeg/libjpegturbo.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "common/classes.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"

namespace orbipix {

using namespace jpegcodec;

void LoadJpegTurboPlugin() {
    JpegTurboLoaded = true;
}

void UnloadJpegTurboPlugin() {
    JpegTurboLoaded = false;
}

namespace {

struct TTurboDecoder {
    jpeg_decompress_struct cinfo{};
    TErrorMgr err;
    TSource src;
    std::vector<JOCTET> buffer; // sized by SetSource
    bool created = false;
    ~TTurboDecoder() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

} // namespace

bool DecodeJpegWithPlugin(TStream& stream, int32_t scaleDenominator, TIEBitmap& bitmap,
                          TIOParamsVals& params, bool integerDCT, TIOProgressRecord& progress,
                          int32_t* rowsWritten) {
    (void)params;
    if (!JpegTurboLoaded || bitmap.PixelFormat() != ie24RGB)
        return false;
    const int64_t remembered = stream.Position();
    bool result = false;
    {
        TTurboDecoder dc;
        // Errors here only mean that the reader's own decode takes over: they touch no flag.
        dc.cinfo.err = InitErrorMgr(dc.err, nullptr);
        if (SafeCreateDecompress(&dc.cinfo, dc.err)) {
            dc.created = true;
            InstallScanLimit(&dc.cinfo, dc.err);
            dc.cinfo.mem->max_memory_to_use = long(
                std::min<int64_t>(limits::MaxAllocation.load(), std::numeric_limits<long>::max()));
            stream.SetPosition(0);
            SetSource(&dc.cinfo, dc.src, stream, dc.buffer, nullptr);
            j_decompress_ptr c = &dc.cinfo;
            int kind = 0;
            if (SafeReadHeader(c, dc.err, false, kind) && kind == JPEG_HEADER_OK) {
                c->out_color_space = JCS_EXT_BGR;
                c->scale_num = 1;
                c->scale_denom = unsigned(scaleDenominator);
                c->dct_method = integerDCT ? JDCT_ISLOW : JDCT_IFAST;
                if (SafeCalcOutputDimensions(c, dc.err) &&
                    int64_t(c->output_width) == bitmap.Width() &&
                    int64_t(c->output_height) == bitmap.Height() &&
                    SafeStartDecompress(c, dc.err) && int64_t(c->output_width) == bitmap.Width() &&
                    int64_t(c->output_height) == bitmap.Height()) {
                    const int32_t height = bitmap.Height();
                    bool failed = false;
                    while (int32_t(c->output_scanline) < height && !progress.Aborted()) {
                        constexpr int kBatch = 16;
                        JSAMPROW rows[kBatch];
                        const int32_t y = int32_t(c->output_scanline);
                        const int n = std::min(kBatch, height - y);
                        for (int i = 0; i < n; ++i)
                            rows[i] = bitmap.Scanline(y + i);
                        JDIMENSION got = 0;
                        if (!SafeReadScanlines(c, dc.err, rows, JDIMENSION(n), got) || got == 0) {
                            failed = true;
                            break;
                        }
                    }
                    // Rows the codec had delivered stay; a failure part-way lets the reader's
                    // own decode read the file again.
                    if (rowsWritten != nullptr)
                        *rowsWritten = int32_t(c->output_scanline);
                    result = !failed;
                    if (result && !progress.Aborted())
                        SafeFinishDecompress(c, dc.err);
                }
            }
        }
    }
    stream.SetPosition(remembered);
    return result;
}

} // namespace orbipix
