#include "imaging/codecs/jpeg/libjpegturbo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "common/classes.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/processing/ieworkerpool.h"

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

// Reads the header from the stream's start and starts the decode at the bitmap's size, in blue,
// green, red order; false when the codec cannot or gives another size. Errors here only mean
// that the reader's own decode takes over: they touch no flag.
bool Start(TTurboDecoder& dc, TStream& stream, int32_t scaleDenominator, bool integerDCT,
           const TIEBitmap& bitmap) {
    dc.cinfo.err = InitErrorMgr(dc.err, nullptr);
    if (!SafeCreateDecompress(&dc.cinfo, dc.err))
        return false;
    dc.created = true;
    InstallScanLimit(&dc.cinfo, dc.err);
    dc.cinfo.mem->max_memory_to_use =
        long(std::min<int64_t>(limits::MaxAllocation.load(), std::numeric_limits<long>::max()));
    stream.SetPosition(0);
    SetSource(&dc.cinfo, dc.src, stream, dc.buffer, nullptr);
    j_decompress_ptr c = &dc.cinfo;
    int kind = 0;
    if (!SafeReadHeader(c, dc.err, false, kind) || kind != JPEG_HEADER_OK)
        return false;
    c->out_color_space = JCS_EXT_BGR;
    c->scale_num = 1;
    c->scale_denom = unsigned(scaleDenominator);
    c->dct_method = integerDCT ? JDCT_ISLOW : JDCT_IFAST;
    return SafeCalcOutputDimensions(c, dc.err) && int64_t(c->output_width) == bitmap.Width() &&
           int64_t(c->output_height) == bitmap.Height() && SafeStartDecompress(c, dc.err) &&
           int64_t(c->output_width) == bitmap.Width() &&
           int64_t(c->output_height) == bitmap.Height();
}

// Decodes rows from the codec's next up to `to` into the bitmap, in batches. False on a codec
// error or a stop.
bool ReadRowsTo(TTurboDecoder& dc, TIEBitmap& bitmap, int32_t to,
                const TIOProgressRecord& progress) {
    j_decompress_ptr c = &dc.cinfo;
    while (int32_t(c->output_scanline) < to) {
        if (progress.Aborted())
            return false;
        constexpr int kBatch = 16;
        JSAMPROW rows[kBatch];
        const int32_t y = int32_t(c->output_scanline);
        const int n = std::min(kBatch, to - y);
        for (int i = 0; i < n; ++i)
            rows[i] = bitmap.Scanline(y + i);
        JDIMENSION got = 0;
        if (!SafeReadScanlines(c, dc.err, rows, JDIMENSION(n), got) || got == 0)
            return false;
    }
    return true;
}

// Pictures from this size up are decoded in bands on the workers.
constexpr int64_t kBandedPixels = 1 << 20;
// At most so many bands: each passes over the rows above its own, so more bands cost more work
// for less gain.
constexpr int32_t kMostBands = 4;
// What passing over a row costs (entropy decoding alone) as a share of decoding it.
constexpr double kPassOverCost = 0.4;

// The ends of the bands, in block rows: every band's decoder passes over the rows above it before
// it decodes its own, so the bands further down are shorter and each takes about as long.
std::vector<int32_t> BandEnds(int32_t blockRows, int32_t bands) {
    std::vector<double> share(static_cast<size_t>(bands));
    double g = 1, sum = 0;
    for (double& s : share) {
        s = g;
        sum += g;
        g *= 1 - kPassOverCost;
    }
    std::vector<int32_t> ends;
    double at = 0;
    for (int32_t k = 0; k < bands; ++k) {
        at += share[size_t(k)] / sum;
        const int32_t end = k == bands - 1 ? blockRows : int32_t(std::lround(at * blockRows));
        if (end > (ends.empty() ? 0 : ends.back()))
            ends.push_back(end);
    }
    return ends;
}

enum class TBanded { NotTried, Done, Failed };

// A sequential Huffman-coded picture decoded in bands by decoders of their own, which pass over
// the rows above their band by entropy decoding alone (the data cannot be entered part-way
// without restart markers); the pixels are those of one decode from the top.
TBanded DecodeInBands(TStream& stream, TIEBitmap& bitmap, bool integerDCT,
                      const TIOProgressRecord& progress) {
    const int32_t height = bitmap.Height();
    const int32_t workers = bitmap.Location() == ieMemory
                                ? std::clamp<int32_t>(IEWorkerCount, 1, kIEPoolMaxWorkers)
                                : 1;
    if (workers < 2 || int64_t(bitmap.Width()) * height < kBandedPixels)
        return TBanded::NotTried;
    // Every band reads the file in memory from its start.
    const uint8_t* data = IEStreamMemory(stream);
    std::vector<uint8_t> whole;
    int64_t size = 0;
    try {
        size = stream.Size();
        if (data == nullptr) {
            if (size <= 0 || !limits::FitsAllocation(size, 1))
                return TBanded::NotTried;
            whole.resize(size_t(size));
            stream.SetPosition(0);
            if (stream.Read(whole.data(), size) != size)
                return TBanded::NotTried;
            data = whole.data();
        }
    } catch (...) {
        return TBanded::NotTried; // a stream that cannot tell or read leaves it to one decode
    }
    TIEMemStream firstView(data, size);
    TTurboDecoder first;
    if (!Start(first, firstView, 1, integerDCT, bitmap) || first.cinfo.progressive_mode ||
        first.cinfo.arith_code)
        return TBanded::NotTried;
    const int32_t blockHeight = first.cinfo.max_v_samp_factor * DCTSIZE;
    const int32_t blockRows = (height + blockHeight - 1) / blockHeight;
    const std::vector<int32_t> ends =
        BandEnds(blockRows, std::min({workers, kMostBands, blockRows}));
    const int32_t bands = int32_t(ends.size());
    std::atomic<bool> failed{false};
    IERunTasks(bands, bands - 1, [&](int32_t k) {
        const int32_t from = k == 0 ? 0 : ends[size_t(k - 1)] * blockHeight;
        const int32_t to = std::min(height, ends[size_t(k)] * blockHeight);
        TIEMemStream view(data, size);
        TTurboDecoder own;
        TTurboDecoder& dc = k == 0 ? first : own;
        bool ok = k == 0 || Start(own, view, 1, integerDCT, bitmap);
        // The codec keeps the colour rows above a band's first row when it passes over them,
        // so the band's rows are those of one decode.
        if (ok && from > 0)
            ok = SafeSkipScanlines(&dc.cinfo, dc.err, JDIMENSION(from));
        // A band whose data ends early is left to the reader's own decode, which tells it.
        if (!ok || failed || !ReadRowsTo(dc, bitmap, to, progress) || dc.src.ranOut)
            failed = true;
    });
    return failed ? TBanded::Failed : TBanded::Done;
}

} // namespace

bool DecodeJpegWithPlugin(TStream& stream, int32_t scaleDenominator, TIEBitmap& bitmap,
                          TIOParamsVals& params, bool integerDCT, TIOProgressRecord& progress,
                          int32_t* rowsWritten) {
    if (!JpegTurboLoaded || bitmap.PixelFormat() != ie24RGB)
        return false;
    const int64_t remembered = stream.Position();
    bool result = false;
    // A progressive file is known from the reader's header: it is not read whole for nothing.
    const TBanded banded = scaleDenominator == 1 && !params.JPEG_Progressive
                               ? DecodeInBands(stream, bitmap, integerDCT, progress)
                               : TBanded::NotTried;
    if (banded != TBanded::NotTried) {
        // A band that failed lets the reader's own decode read the file again.
        result = banded == TBanded::Done;
        if (rowsWritten != nullptr)
            *rowsWritten = result ? bitmap.Height() : 0;
    } else {
        TTurboDecoder dc;
        if (Start(dc, stream, scaleDenominator, integerDCT, bitmap)) {
            j_decompress_ptr c = &dc.cinfo;
            const bool done = ReadRowsTo(dc, bitmap, bitmap.Height(), progress);
            // Rows the codec had delivered stay; a failure part-way lets the reader's own
            // decode read the file again.
            if (rowsWritten != nullptr)
                *rowsWritten = int32_t(c->output_scanline);
            // Data that ends early is left to the reader's own decode, which tells it.
            result = done && !dc.src.ranOut;
            if (result)
                SafeFinishDecompress(c, dc.err);
        }
    }
    stream.SetPosition(remembered);
    return result;
}

} // namespace orbipix
