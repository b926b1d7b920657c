#include "imaging/codecs/jpeg/jpegfilt.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "common/classes.h"
#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg/libjpegturbo.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_rowcolor.h"
#include "imaging/io/core/imagoio_rowsink.h"
#include "imaging/processing/ierotate.h"

namespace orbipix {

using namespace jpegcodec;

namespace {

constexpr size_t kBufferSize = 65536;
constexpr int64_t kMaxJpegPixels = 1200000000;

// Set once at start-up by the EXIF library's installer, read by every load on any thread.
std::atomic<TJpegExifReader> exifReader{nullptr};

// The codec's decompressor with its managers; destroyed with the object.
struct TDecompressor {
    jpeg_decompress_struct cinfo{};
    TErrorMgr err;
    TSource src;
    std::vector<JOCTET> buffer; // sized by SetSource
    bool created = false;

    ~TDecompressor() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

struct TCompressor {
    jpeg_compress_struct cinfo{};
    TErrorMgr err;
    TDest dst;
    std::vector<JOCTET> buffer = std::vector<JOCTET>(kBufferSize);
    bool created = false;

    ~TCompressor() {
        if (created)
            jpeg_destroy_compress(&cinfo);
    }
};

// The codec's transform for JPEG_DCTMethod (0 exact integer, 1 fast integer, 2 floating point);
// any other value keeps the codec's default.
void SetDctMethod(J_DCT_METHOD& method, int32_t value) {
    if (value == 0)
        method = JDCT_ISLOW;
    else if (value == 1)
        method = JDCT_IFAST;
    else if (value == 2)
        method = JDCT_FLOAT;
}

// The state a failed header read leaves: a 1 x 1 image (a read of the parameters alone leaves
// the image as it is) and default parameters of no type.
void CleanupFailure(TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly) {
    if (!paramsOnly)
        bitmap.Allocate(1, 1, ie24RGB);
    params.ResetToDefaults();
    params.Width = 0;
    params.Height = 0;
    params.FileType = ioUnknown;
}

struct TPositionKeeper {
    TStream& s;
    int64_t at;
    explicit TPositionKeeper(TStream& stream) : s(stream), at(stream.Position()) {}
    ~TPositionKeeper() {
        try {
            s.SetPosition(at);
        } catch (...) {
            // A stream that cannot seek back fails its next read, which reports it.
        }
    }
};

// Reads a stream through a block buffer, byte by byte; a read error counts as its end.
class TByteReader {
public:
    explicit TByteReader(TStream& s) : s_(s), buffer_(8192) {}
    // -1 at the end.
    int Next() {
        if (pos_ == fill_) {
            int64_t got = 0;
            try {
                got = s_.Read(buffer_.data(), int64_t(buffer_.size()));
            } catch (...) {
                got = 0;
            }
            if (got <= 0)
                return -1;
            fill_ = size_t(got);
            pos_ = 0;
        }
        ++consumed_;
        return buffer_[pos_++];
    }
    // Reads n bytes into out (resized); false at the end.
    bool Take(int64_t n, std::vector<uint8_t>& out) {
        out.resize(size_t(n));
        for (int64_t i = 0; i < n; ++i) {
            const int c = Next();
            if (c < 0)
                return false;
            out[size_t(i)] = uint8_t(c);
        }
        return true;
    }
    bool Skip(int64_t n) {
        for (int64_t i = 0; i < n; ++i)
            if (Next() < 0)
                return false;
        return true;
    }
    // A big-endian 16-bit word, -1 at the end.
    int Word() {
        const int a = Next();
        const int b = a < 0 ? -1 : Next();
        return b < 0 ? -1 : a << 8 | b;
    }
    int64_t Consumed() const { return consumed_; }

private:
    TStream& s_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0;
    size_t fill_ = 0;
    int64_t consumed_ = 0;
};

bool IsIccChunk(const uint8_t* p, int length) {
    return length >= 14 && std::memcmp(p, "ICC_PROFILE\0", 12) == 0;
}

bool IsExifBlock(const uint8_t* p, int length) {
    return length >= 6 && std::memcmp(p, "Exif\0", 5) == 0;
}

int32_t ScaleDenominator(TIOParamsVals& params, int64_t width, int64_t height) {
    switch (params.JPEG_Scale) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    case 0:
        if (params.Width > 0 && params.Height > 0)
            for (int32_t d : {8, 4, 2})
                if (width / d >= params.Width && height / d >= params.Height)
                    return d;
        return 1;
    default:
        return 1;
    }
}

// The metadata step: the saved markers into the list, IPTC from the first APP13.
void TakeMarkers(TDecompressor& dc, TIOParamsVals& params, bool paramsOnly, bool readMetadata,
                 bool dropProfileMarkers, bool headerRead) {
    TIEMarkerList& list = params.JPEG_MarkerList;
    list.Clear();
    bool firstApp0 = true;
    for (jpeg_saved_marker_ptr m = dc.cinfo.marker_list; m; m = m->next) {
        // The codec writes its own JFIF marker, so the file's first APP0 is not kept.
        if (m->marker == kJpegAPP0 && firstApp0) {
            firstApp0 = false;
            continue;
        }
        list.AddMarker(m->marker, m->data, int(m->data_length));
    }
    if (dropProfileMarkers && ColorManagementLoaded() && params.InputICC && !paramsOnly &&
        readMetadata)
        for (int i = list.Count() - 1; i >= 0; --i)
            if (list.GetMarkerType(i) == kJpegAPP2)
                list.DeleteMarker(i);
    if (!readMetadata || !headerRead)
        return;
    const int iptc = list.IndexOf(kJpegAPP13);
    if (iptc >= 0)
        params.IPTC_Info.LoadFromBuffer(list.GetMarkerData(iptc), list.GetMarkerLength(iptc));
    // The EXIF block also stays in the marker list as read, so that a save keeps it exactly.
    const int app1 = list.IndexOf(kJpegAPP1);
    const TJpegExifReader readExif = exifReader.load();
    if (!params.LoadExif || readExif == nullptr || app1 < 0 ||
        !IsExifBlock(list.GetMarkerData(app1), list.GetMarkerLength(app1)) ||
        list.GetMarkerLength(app1) <= 6)
        return;
    const int32_t dpiX = params.DpiX;
    const int32_t dpiY = params.DpiY;
    // The EXIF fields and the EXIF thumbnail, turned upright.
    if (!readExif(list.GetMarkerData(app1), list.GetMarkerLength(app1), params))
        return;
    // A JFIF marker that gives only an aspect ratio (1:1) leaves the resolution to EXIF.
    if (dpiX == 1 && dpiY == 1) {
        const double f = params.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
        const auto dpi = [](double v) {
            const double t = std::trunc(v);
            return t >= 0 && t < 1e9 ? int32_t(t) : 0;
        };
        params.SetDpiX(dpi(params.EXIF_XResolution * f));
        params.SetDpiY(dpi(params.EXIF_YResolution * f));
    } else {
        params.SetDpiX(dpiX);
        params.SetDpiY(dpiY);
    }
}

// Reads rows of the own decode into the bitmap; returns the rows read. With a sink, the bitmap
// is a band of rows that is handed to the sink each time it is full.
int32_t ReadRows(TDecompressor& dc, TIEBitmap& bitmap, bool invertCMYK, TIOProgressRecord& progress,
                 TJpegReadInfo& info, TIERowSink* sink = nullptr) {
    j_decompress_ptr c = &dc.cinfo;
    const int32_t width = int32_t(c->output_width);
    const int32_t height = int32_t(c->output_height);
    const int32_t rowsWanted = sink != nullptr ? height : bitmap.Height();
    int32_t bandTop = 0; // the picture's row in the bitmap's first row
    const auto handOver = [&](int32_t end) {
        if (sink == nullptr || end == bandTop)
            return true;
        const bool taken = sink->TakeRows(bitmap, height, bandTop, end - bandTop);
        bandTop = end;
        return taken;
    };
    const TIEPixelFormat pf = bitmap.PixelFormat();
    const bool direct = (c->out_color_space == JCS_GRAYSCALE && pf == ie8g) ||
                        (c->out_color_space == JCS_EXT_BGR && pf == ie24RGB) ||
                        (c->out_color_space == JCS_YCbCr && pf == ie24RGB) ||
                        (c->out_color_space == JCS_CMYK && pf == ieCMYK);
    std::vector<JOCTET> rowBuffer(size_t(width) * 4);
    progress.per1 = 100.0 / double(height);
    progress.val = 0;
    int32_t r = 0;
    while (int32_t(c->output_scanline) < height && r < rowsWanted) {
        if (r - bandTop == bitmap.Height() && !handOver(r)) {
            progress.SetAborting();
            break;
        }
        constexpr int kBatch = 16;
        JSAMPROW rows[kBatch];
        JDIMENSION want = 1;
        if (direct) {
            want = JDIMENSION(std::min({kBatch, rowsWanted - r, bitmap.Height() - (r - bandTop)}));
            for (JDIMENSION i = 0; i < want; ++i)
                rows[i] = bitmap.Scanline(r - bandTop + int32_t(i));
        } else {
            rows[0] = rowBuffer.data();
        }
        JDIMENSION got = 0;
        if (!SafeReadScanlines(c, dc.err, rows, want, got)) {
            info.Error = MessageText(dc.err);
            progress.SetAborting();
            break;
        }
        if (got == 0) // suspended: no more data will come
            break;
        if (!direct) {
            uint8_t* out = bitmap.Scanline(r - bandTop);
            const JOCTET* in = rowBuffer.data();
            if (c->out_color_space == JCS_GRAYSCALE) {
                for (int32_t x = 0; x < width; ++x, out += 3)
                    out[0] = out[1] = out[2] = in[x];
            } else if (c->out_color_space == JCS_CMYK) {
                if (invertCMYK)
                    for (int32_t i = 0; i < width * 4; ++i)
                        rowBuffer[size_t(i)] = JOCTET(255 - rowBuffer[size_t(i)]);
                RowColorConverter(in, rlCMYKInv, out, nullptr, width, rlBGR);
            }
        }
        r += int32_t(got);
        progress.val += int32_t(got);
        progress.ReportRow(progress.val);
        if (progress.Aborted())
            break;
    }
    if (!progress.Aborted() && !handOver(r))
        progress.SetAborting();
    if (r < height)
        progress.SetAborting();
    return r;
}

} // namespace

// ---- reader ---------------------------------------------------------------------------------

bool ReadJpegStream(TStream& stream, TStream* tablesStream, TIEBitmap& bitmap,
                    TIOParamsVals& params, TIOProgressRecord& progress, bool paramsOnly,
                    bool keepYCbCr, bool readMetadata, bool invertCMYK, bool dropProfileMarkers,
                    bool embedded, TJpegReadInfo* infoOut, TIERowSink* sink) {
    TJpegReadInfo localInfo;
    TJpegReadInfo& info = infoOut ? *infoOut : localInfo;
    if (!paramsOnly)
        params.ReadIncomplete = false;
    const int32_t declared = info.DeclaredColorSpace;
    const bool replicateChroma = info.ReplicateChroma;
    info = {};
    info.DeclaredColorSpace = declared;
    info.ReplicateChroma = replicateChroma;
    params.HasColorProfile = false;
    const int64_t start = stream.Position();

    // The EXIF thumbnail instead of the image, when the file has one.
    if (params.JPEG_GetExifThumbnail) {
        const int64_t tablesAt =
            tablesStream && tablesStream != &stream ? tablesStream->Position() : 0;
        if (params.EXIF_Bitmap)
            params.EXIF_Bitmap->FreeImage(true);
        params.SetGetThumbnail(false);
        params.JPEG_GetExifThumbnail = false;
        params.RAW_GetExifThumbnail = false;
        ReadJpegStream(stream, tablesStream, bitmap, params, progress, true, keepYCbCr, true,
                       invertCMYK, dropProfileMarkers, embedded, &info);
        params.SetGetThumbnail(true);
        if (params.EXIF_Bitmap && !params.EXIF_Bitmap->IsEmpty() && !paramsOnly) {
            bitmap.Assign(params.EXIF_Bitmap.get());
            return true;
        }
        stream.SetPosition(start);
        if (tablesStream && tablesStream != &stream)
            tablesStream->SetPosition(tablesAt);
    }

    const int64_t soi = FindJpegSOI(stream);
    if (soi < 0) {
        info.Error = QStringLiteral("Not a JPEG file");
        progress.SetAborting();
        return false;
    }
    stream.SetPosition(start + soi);
    if (params.LoadExif && !params.SkipMetadata)
        ReadJpegICCProfile(stream, params);
    params.HasColorProfile =
        ColorManagementLoaded() && params.InputICC && params.InputICC->IsValid();

    TDecompressor dc;
    dc.cinfo.err = InitErrorMgr(dc.err, progress.Aborting);
    if (!SafeCreateDecompress(&dc.cinfo, dc.err)) {
        info.Error = MessageText(dc.err);
        progress.SetAborting();
        return false;
    }
    dc.created = true;
    InstallScanLimit(&dc.cinfo, dc.err);
    // The codec takes what it may allocate from the same budget as the image itself.
    dc.cinfo.mem->max_memory_to_use =
        long(std::min<int64_t>(limits::MaxAllocation.load(), std::numeric_limits<long>::max()));
    bool headerRead = false;
    const auto finish = [&](bool result) {
        TakeMarkers(dc, params, paramsOnly, readMetadata, dropProfileMarkers, headerRead);
        info.WarningCount = dc.err.warnings;
        info.LastWarningCode = dc.err.lastWarning;
        return result;
    };
    if (progress.Aborted())
        return finish(true);

    if (tablesStream && tablesStream != &stream) {
        SetSource(&dc.cinfo, dc.src, *tablesStream, dc.buffer, progress.Aborting);
        int kind = 0;
        if (!SafeReadHeader(&dc.cinfo, dc.err, false, kind)) {
            info.Error = MessageText(dc.err);
            progress.SetAborting();
            return finish(true);
        }
    }
    SetSource(&dc.cinfo, dc.src, stream, dc.buffer, progress.Aborting);
    if (progress.Aborted())
        return finish(true);

    if (!params.SkipMetadata) {
        jpeg_save_markers(&dc.cinfo, JPEG_COM, 0xFFFF);
        for (int m = 0; m < 16; ++m)
            jpeg_save_markers(&dc.cinfo, JPEG_APP0 + m, 0xFFFF);
    }
    int kind = 0;
    if (!SafeReadHeader(&dc.cinfo, dc.err, true, kind)) {
        info.Error = MessageText(dc.err);
        CleanupFailure(bitmap, params, paramsOnly);
        progress.SetAborting();
        return false;
    }
    headerRead = true;
    if (progress.Aborted())
        return finish(true);
    j_decompress_ptr c = &dc.cinfo;

    params.BitsPerSample = 8;
    params.JPEG_SamplingH = 0;
    params.JPEG_SamplingV = 0;
    // A container's word counts where it matches the number of components.
    const J_COLOR_SPACE kDeclared[] = {JCS_RGB, JCS_GRAYSCALE, JCS_YCbCr, JCS_CMYK, JCS_YCCK};
    const int kComponents[] = {3, 1, 3, 4, 4};
    if (declared >= 0 && declared <= 4 && c->num_components == kComponents[declared])
        c->jpeg_color_space = kDeclared[declared];
    if (replicateChroma)
        c->do_fancy_upsampling = FALSE;
    switch (c->jpeg_color_space) {
    case JCS_GRAYSCALE:
        params.JPEG_ColorSpace = jcGrayLevel;
        params.SamplesPerPixel = 1;
        c->out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_RGB:
        params.JPEG_ColorSpace = jcRGB;
        params.SamplesPerPixel = 3;
        c->out_color_space = JCS_EXT_BGR;
        break;
    case JCS_YCbCr:
        params.JPEG_ColorSpace = jcYCbCr;
        params.SamplesPerPixel = 3;
        c->out_color_space = keepYCbCr ? JCS_YCbCr : JCS_EXT_BGR;
        if (!paramsOnly && !keepYCbCr && (readMetadata || embedded)) {
            params.JPEG_SamplingH = c->comp_info[0].h_samp_factor;
            params.JPEG_SamplingV = c->comp_info[0].v_samp_factor;
        }
        break;
    case JCS_CMYK:
        params.JPEG_ColorSpace = jcCMYK;
        params.SamplesPerPixel = 4;
        c->out_color_space = JCS_CMYK;
        break;
    case JCS_YCCK:
        params.JPEG_ColorSpace = jcYCbCrK;
        params.SamplesPerPixel = 4;
        c->out_color_space = JCS_CMYK;
        break;
    default:
        // Two-component and other rare layouts: nothing here could show them.
        info.Error = QStringLiteral("The JPEG's colour space is not supported");
        CleanupFailure(bitmap, params, paramsOnly);
        progress.SetAborting();
        return finish(false);
    }
    const bool integerDCT = params.JPEG_DCTMethod == 0;
    SetDctMethod(c->dct_method, params.JPEG_DCTMethod);

    if (c->saw_JFIF_marker) {
        if (c->density_unit == 0 || c->density_unit == 1) {
            params.SetDpiX(c->X_density);
            params.SetDpiY(c->Y_density);
        } else if (c->density_unit == 2) {
            params.SetDpiX(int32_t(std::trunc(c->X_density * 2.54)));
            params.SetDpiY(int32_t(std::trunc(c->Y_density * 2.54)));
        }
    }
    params.ColorMap.clear();
    params.JPEG_Progressive = c->progressive_mode != 0;
    params.JPEG_OriginalWidth = int32_t(c->image_width);
    params.JPEG_OriginalHeight = int32_t(c->image_height);

    const int32_t d = ScaleDenominator(params, c->image_width, c->image_height);
    if (!embedded)
        params.JPEG_ScaleUsed = d;
    c->scale_num = 1;
    c->scale_denom = unsigned(d);
    if (!SafeCalcOutputDimensions(c, dc.err)) {
        info.Error = MessageText(dc.err);
        CleanupFailure(bitmap, params, paramsOnly);
        progress.SetAborting();
        return false;
    }
    params.Width = int32_t(c->output_width);
    params.Height = int32_t(c->output_height);
    if (paramsOnly)
        return finish(true);

    // Sizes are checked before the codec or the bitmap allocates anything for them.
    const int64_t w = c->output_width;
    const int64_t h = c->output_height;
    if (w < 1 || h < 1 || w > limits::kMaxSide || h > limits::kMaxSide || w * h > kMaxJpegPixels ||
        int64_t(c->image_width) > limits::kMaxSide * 8 ||
        int64_t(c->image_height) > limits::kMaxSide * 8) {
        info.Error = QStringLiteral("The JPEG image is too large");
        CleanupFailure(bitmap, params, paramsOnly);
        progress.SetAborting();
        return finish(true);
    }
    // The entropy-coded data after the header must be able to carry the frame, as the codec
    // keeps and transforms every block of it whatever the output scale. Arithmetic coding can
    // code a block in a small part of a bit and has no such bound.
    const int64_t dataLeft = stream.Size() - (stream.Position() - int64_t(c->src->bytes_in_buffer));
    if (!c->arith_code && !limits::Carried(int64_t(c->image_width) * int64_t(c->image_height),
                                           dataLeft, limits::kJpegHuffman, limits::kModestPixels)) {
        info.Error = QStringLiteral("The JPEG file is too short for its size (%1 x %2)")
                         .arg(c->image_width)
                         .arg(c->image_height);
        CleanupFailure(bitmap, params, paramsOnly);
        progress.SetAborting();
        return finish(true);
    }
    TIEPixelFormat pf = ie24RGB;
    if (params.NativePixelFormat) {
        if (c->out_color_space == JCS_GRAYSCALE)
            pf = ie8g;
        else if (c->out_color_space == JCS_CMYK)
            pf = ieCMYK;
    }
    // Rows handed to a sink take the own decode, which gives the faster path's pixels, band by
    // band. A picture that is turned or converted after the decode is kept whole.
    const bool convertsProfile =
        params.HasColorProfile && readMetadata &&
        (params.ConvertProfileInReader || (embedded && !params.ConvertProfileSecond));
    if (sink != nullptr && !convertsProfile &&
        !(params.JPEG_EnableAdjustOrientation && readMetadata) && !progress.Aborted()) {
        constexpr int32_t kBandRows = 64;
        TIEBitmap band;
        if (!band.Allocate(int32_t(w), int32_t(std::min<int64_t>(kBandRows, h)), pf)) {
            info.Error = QStringLiteral("Not enough memory for the JPEG image");
            progress.SetAborting();
            return finish(true);
        }
        if (!SafeStartDecompress(c, dc.err)) {
            info.Error = MessageText(dc.err);
            CleanupFailure(bitmap, params, paramsOnly);
            progress.SetAborting();
            return finish(false);
        }
        if (int64_t(c->output_width) != w || int64_t(c->output_height) != h) {
            progress.SetAborting();
            return finish(true);
        }
        ReadRows(dc, band, invertCMYK, progress, info, sink);
        // As below: rows past the end of the data are the codec's fill.
        if (dc.src.ranOut)
            params.ReadIncomplete = true;
        finish(true);
        if (!progress.Aborted()) {
            dc.err.abort = nullptr;
            SafeFinishDecompress(c, dc.err);
            info.WarningCount = dc.err.warnings;
            info.LastWarningCode = dc.err.lastWarning;
        }
        return true;
    }
    if (!limits::FitsAllocation(limits::RowBytes(w, pf == ie8g     ? 8
                                                    : pf == ieCMYK ? 32
                                                                   : 24),
                                h) ||
        !bmpfilt::AllocateWholeRows(bitmap, int32_t(w), int32_t(h), pf)) {
        info.Error = QStringLiteral("Not enough memory for the JPEG image");
        CleanupFailure(bitmap, params, paramsOnly);
        progress.SetAborting();
        return finish(true);
    }

    // The faster path takes the common case; the own decode below reads the rest, and also
    // every file the faster path gives up on.
    // The rows were not cleared: those no decode wrote (a stop, an error part-way) are, here.
    int32_t rowsWritten = 0;
    const auto clearUnwritten = [&] { bmpfilt::ClearRows(bitmap, rowsWritten, int32_t(h)); };
    bool decoded = false;
    if (JpegTurboLoaded && start == 0 && soi == 0 && !tablesStream && !progress.Aborted() &&
        c->out_color_space == JCS_EXT_BGR && !keepYCbCr && readMetadata && w > 10 && h > 10 &&
        pf == ie24RGB) {
        decoded =
            DecodeJpegWithPlugin(stream, d, bitmap, params, integerDCT, progress, &rowsWritten);
    }
    bool ownDecode = false;
    if (!decoded && !progress.Aborted()) {
        rowsWritten = 0;
        if (!SafeStartDecompress(c, dc.err)) {
            info.Error = MessageText(dc.err);
            CleanupFailure(bitmap, params, paramsOnly);
            progress.SetAborting();
            return finish(false);
        }
        ownDecode = true;
        if (int64_t(c->output_width) != w || int64_t(c->output_height) != h) {
            clearUnwritten();
            progress.SetAborting();
            return finish(true);
        }
        rowsWritten = ReadRows(dc, bitmap, invertCMYK, progress, info);
        // The data ended inside the picture: the rows below are the codec's fill, not the file's.
        if (dc.src.ranOut)
            params.ReadIncomplete = true;
    }
    clearUnwritten();

    if (params.HasColorProfile && readMetadata &&
        (params.ConvertProfileInReader || (embedded && !params.ConvertProfileSecond))) {
        params.HasColorProfile = false;
        if (const TConvertToSRGBProc convert = EmbeddedProfileConverter.load())
            params.InputICC->Applied = convert(bitmap, *params.InputICC, &progress);
    }

    // The saved markers live in the codec's image memory, which finishing frees.
    finish(true);
    if (params.JPEG_EnableAdjustOrientation && readMetadata && !progress.Aborted())
        IEApplyExifOrientation(bitmap, params.EXIF_Orientation);
    if (ownDecode && !progress.Aborted()) {
        // Errors after the last row (a missing EOI) do not spoil the image.
        dc.err.abort = nullptr;
        SafeFinishDecompress(c, dc.err);
        info.WarningCount = dc.err.warnings;
        info.LastWarningCode = dc.err.lastWarning;
    }
    return true;
}

bool DecodeJpegTiffBlock(const uint8_t* data, int64_t size, const uint8_t* tables,
                         int64_t tablesSize, int32_t photometric, bool keepYCbCr, TIEBitmap& bitmap,
                         QString* error, bool replicateChroma) {
    TMemoryStream strip(std::vector<uint8_t>(data, data + std::max<int64_t>(size, 0)));
    TMemoryStream tableStream(
        std::vector<uint8_t>(tables, tables + (tables ? std::max<int64_t>(tablesSize, 0) : 0)));
    TIOParamsVals params;
    params.NativePixelFormat = true; // grey strips stay one byte a sample
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    TJpegReadInfo info;
    info.ReplicateChroma = replicateChroma;
    switch (photometric) {
    case 1:
        info.DeclaredColorSpace = jcGrayLevel;
        break;
    case 2:
        info.DeclaredColorSpace = jcRGB;
        break;
    case 5:
        info.DeclaredColorSpace = jcCMYK;
        break;
    case 6:
        info.DeclaredColorSpace = jcYCbCr;
        break;
    default:
        break;
    }
    const bool ok = ReadJpegStream(strip, tablesSize > 0 ? &tableStream : nullptr, bitmap, params,
                                   progress, false, keepYCbCr, false, false, false, true, &info);
    if (error)
        *error = info.Error.isEmpty() && abort ? QStringLiteral("The JPEG data is incomplete")
                                               : info.Error;
    return ok && !bitmap.IsEmpty() && params.Width > 0;
}

// ---- writer ---------------------------------------------------------------------------------

void WriteJpegStream(TStream& stream, TIEBitmap& source, TIOParamsVals& params,
                     TIOProgressRecord& progress) {
    if (params.JPEG_ColorSpace == jcCMYK)
        params.JPEG_ColorSpace = jcRGB;
    else if (params.JPEG_ColorSpace == jcYCbCrK)
        params.JPEG_ColorSpace = jcYCbCr;

    if (source.Width() <= 0 || source.Height() <= 0) {
        progress.SetAborting();
        throw EIEJpegException(QStringLiteral("There is no image to write"));
    }
    // The caller's image is never changed: other formats, and transparency flattened onto
    // white, are written from a copy.
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* image = &source;
    const bool transparent = source.HasAlphaChannel() && !source.GetAlphaChannel()->Full();
    if (source.PixelFormat() != ie24RGB || transparent) {
        copy = std::make_unique<TIEBitmap>();
        copy->Assign(&source);
        copy->RemoveAlphaChannel();
        if (copy->PixelFormat() != ie24RGB)
            copy->ConvertToPixelFormat(ie24RGB);
        if (transparent) {
            TIEBitmap* alpha = source.GetAlphaChannel();
            for (int32_t y = 0; y < copy->Height(); ++y) {
                uint8_t* row = copy->Scanline(y);
                const uint8_t* a = alpha->Scanline(y);
                for (int32_t x = 0; x < copy->Width(); ++x)
                    for (int k = 0; k < 3; ++k) {
                        uint8_t& v = row[x * 3 + k];
                        v = uint8_t((v * a[x] + 255 * (255 - a[x]) + 127) / 255);
                    }
            }
        }
        image = copy.get();
    }
    const int32_t width = image->Width();
    const int32_t height = image->Height();

    TCompressor cc;
    cc.cinfo.err = InitErrorMgr(cc.err, progress.Aborting);
    const auto fail = [&]() {
        progress.SetAborting();
        const QString text = MessageText(cc.err);
        throw EIEJpegException(text.isEmpty() ? QStringLiteral("The JPEG could not be written")
                                              : text);
    };
    if (!SafeCreateCompress(&cc.cinfo, cc.err))
        fail();
    cc.created = true;
    SetDest(&cc.cinfo, cc.dst, stream, cc.buffer.data(), cc.buffer.size(), progress.Aborting);
    if (progress.Aborted())
        return;
    j_compress_ptr c = &cc.cinfo;
    c->image_width = JDIMENSION(width);
    c->image_height = JDIMENSION(height);
    c->input_components = 3;
    c->in_color_space = JCS_EXT_BGR;
    J_COLOR_SPACE fileSpace = JCS_RGB;
    if (params.JPEG_ColorSpace == jcGrayLevel)
        fileSpace = JCS_GRAYSCALE;
    else if (params.JPEG_ColorSpace == jcYCbCr)
        fileSpace = JCS_YCbCr;
    if (!SafeSetupCompress(c, cc.err, fileSpace))
        fail();
    c->density_unit = 1;
    c->X_density = UINT16(std::clamp(params.DpiX > 0 ? params.DpiX : DefaultDpiX.load(), 1, 65535));
    c->Y_density = UINT16(std::clamp(params.DpiY > 0 ? params.DpiY : DefaultDpiY.load(), 1, 65535));
    SetDctMethod(c->dct_method, params.JPEG_DCTMethod);
    c->optimize_coding = params.JPEG_OptimalHuffman ? TRUE : FALSE;
    c->smoothing_factor = std::clamp(params.JPEG_Smooth, 0, 100);
    jpeg_set_quality(c, std::clamp(params.JPEG_Quality, 1, 100), TRUE);
    if (fileSpace == JCS_YCbCr) {
        const int sub = params.JPEG_CromaSubsampling;
        c->comp_info[0].h_samp_factor = sub == 0 ? 1 : 2;
        c->comp_info[0].v_samp_factor = sub == 0 || sub == 1 ? 1 : 2;
        for (int i = 1; i < 3; ++i)
            c->comp_info[i].h_samp_factor = c->comp_info[i].v_samp_factor = 1;
    }
    if (params.JPEG_Progressive)
        jpeg_simple_progression(c);
    if (!SafeStartCompress(c, cc.err))
        fail();

    // The profile goes with the pixels exactly while they are still in its colours: the reader
    // drops the file's chunks when colour management is loaded, yet a conversion that failed or
    // was left undone leaves the colours as they were, and a converted image must not carry them.
    if (params.InputICC && params.InputICC->IsValid()) {
        if (!params.InputICC->Applied)
            StoreICCProfileMarkers(params);
        else
            DropICCProfileMarkers(params.JPEG_MarkerList);
    }
    // Writing order: by marker code, ICC chunks by their number, the EXIF block first among the
    // APP1 markers; the order of the file is kept otherwise.
    const TIEMarkerList& list = params.JPEG_MarkerList;
    std::vector<int> order(size_t(list.Count()));
    std::iota(order.begin(), order.end(), 0);
    const auto rank = [&list](int i) {
        const uint8_t type = list.GetMarkerType(i);
        const uint8_t* p = list.GetMarkerData(i);
        const int n = list.GetMarkerLength(i);
        int sub = 256;
        if (type == kJpegAPP2 && IsIccChunk(p, n))
            sub = p[12];
        else if (type == kJpegAPP1 && IsExifBlock(p, n))
            sub = 0;
        return int(type) * 512 + sub;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rank(a) < rank(b); });
    for (int i : order) {
        const uint8_t type = list.GetMarkerType(i);
        // An Adobe marker is the codec's own business, and a payload the segment length cannot
        // describe would make the file unreadable.
        if (type == kJpegAPP14 || list.GetMarkerLength(i) > kJpegMaxMarkerPayload)
            continue;
        if (!SafeWriteMarker(c, cc.err, type, list.GetMarkerData(i),
                             unsigned(list.GetMarkerLength(i))))
            fail();
    }

    progress.per1 = 100.0 / double(height);
    progress.val = 0;
    for (int32_t y = 0; y < height; ++y) {
        JSAMPROW row = image->Scanline(y);
        if (!SafeWriteScanlines(c, cc.err, &row, 1))
            fail();
        ++progress.val;
        progress.ReportRow(progress.val);
        if (progress.Aborted())
            break;
    }
    if (!progress.Aborted() && !SafeFinishCompress(c, cc.err))
        fail();
}

// ---- stream helpers -------------------------------------------------------------------------

int64_t FindJpegSOI(TStream& stream) {
    TPositionKeeper keep(stream);
    uint8_t b[152];
    int64_t got = 0;
    try {
        got = stream.Read(b, sizeof b);
    } catch (...) {
        return -1;
    }
    for (int64_t i = 0; i < 150 && i + 2 < got; ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF)
            return i;
    return -1;
}

void ReadJpegICCProfile(TStream& stream, TIOParamsVals& params) {
    TPositionKeeper keep(stream);
    TByteReader in(stream);
    std::vector<std::vector<uint8_t>> chunks;
    int announced = 0;
    int found = 0;
    std::vector<uint8_t> segment;
    for (;;) {
        int c = in.Next();
        if (c < 0)
            break;
        if (c != 0xFF)
            continue;
        c = in.Next();
        while (c == 0xFF) // fill bytes before a marker
            c = in.Next();
        if (c < 0)
            break;
        if (c <= 0xBF || (c >= 0xD0 && c <= 0xD8))
            continue;
        const bool skipped = c == 0xC4 || c == 0xC8 || c == 0xCC || (c >= 0xDA && c <= 0xFE);
        if (!skipped)
            break; // a frame header or EOI: the profile comes before the image
        const int length = in.Word();
        // A length below 2 cannot step over anything: the data is damaged, so the scan ends.
        if (length < 2)
            break;
        if (c != kJpegAPP2) {
            if (!in.Skip(length - 2))
                break;
            continue;
        }
        if (!in.Take(length - 2, segment))
            break;
        if (!IsIccChunk(segment.data(), int(segment.size())))
            continue;
        const int seq = segment[12];
        const int count = segment[13];
        // Chunks must agree on their count and number themselves 1..count.
        if (count < 1 || seq < 1 || seq > count || (announced && count != announced))
            break;
        if (!announced) {
            announced = count;
            chunks.assign(size_t(count), {});
        }
        if (chunks[size_t(seq - 1)].empty())
            ++found;
        chunks[size_t(seq - 1)].assign(segment.begin() + 14, segment.end());
        if (found == announced)
            break;
    }
    if (!announced || found != announced)
        return;
    std::vector<uint8_t> profile;
    for (const auto& chunk : chunks)
        profile.insert(profile.end(), chunk.begin(), chunk.end());
    if (!profile.empty())
        params.GetInputICC().LoadFromBuffer(profile.data(), int(profile.size()));
}

void DropICCProfileMarkers(TIEMarkerList& list) {
    for (int i = list.Count() - 1; i >= 0; --i)
        if (list.GetMarkerType(i) == kJpegAPP2 &&
            IsIccChunk(list.GetMarkerData(i), list.GetMarkerLength(i)))
            list.DeleteMarker(i);
}

void StoreICCProfileMarkers(TIOParamsVals& params) {
    TIEMarkerList& list = params.JPEG_MarkerList;
    for (int i = list.Count() - 1; i >= 0; --i)
        if (list.GetMarkerType(i) == kJpegAPP2)
            list.DeleteMarker(i);
    if (!params.InputICC || !params.InputICC->IsValid())
        return;
    constexpr int kChunk = 32000;
    const TIEICC& icc = *params.InputICC;
    const int total = icc.RawSize();
    const int count = (total + kChunk - 1) / kChunk;
    if (count > 255)
        return; // more chunks than a one-byte count can number: the profile cannot be stored
    std::vector<uint8_t> payload;
    for (int i = 1; i <= count; ++i) {
        const int offset = (i - 1) * kChunk;
        const int n = std::min(kChunk, total - offset);
        payload.assign(reinterpret_cast<const uint8_t*>("ICC_PROFILE"),
                       reinterpret_cast<const uint8_t*>("ICC_PROFILE") + 12);
        payload.push_back(uint8_t(i));
        payload.push_back(uint8_t(count));
        payload.insert(payload.end(), icc.RawData() + offset, icc.RawData() + offset + n);
        list.AddMarker(kJpegAPP2, payload.data(), int(payload.size()));
    }
}

int32_t GetJpegStreamLength(TStream& stream) {
    TPositionKeeper keep(stream);
    TByteReader in(stream);
    for (;;) {
        int c = in.Next();
        if (c < 0)
            break;
        if (c != 0xFF)
            continue;
        c = in.Next();
        if (c < 0 || c == 0xD9)
            break;
        if ((c >= 0xC0 && c <= 0xCF) || (c >= 0xDA && c <= 0xFE)) {
            const int length = in.Word();
            if (length < 2 || !in.Skip(length - 2))
                break;
        }
    }
    return int32_t(std::min<int64_t>(in.Consumed(), INT32_MAX));
}

int32_t EstimateJpegTableQualities(TStream& stream, std::vector<int32_t>& values) {
    values = JpegTableQualities(stream);
    return int32_t(values.size());
}

// ---- registry row ---------------------------------------------------------------------------

const TIOFormatCodec& JpegFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            TJpegReadInfo info;
            ReadJpegStream(s, nullptr, b, p, r, paramsOnly, false, true, false, true, false, &info);
            // The codec's own words tell the user why, where it gave any.
            if (r.Aborted() && !info.Error.isEmpty())
                throw EIEJpegException(info.Error);
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            WriteJpegStream(s, b, p, r);
        },
        [](TStream& s) { return FindJpegSOI(s) >= 0; },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIERowSink& sink, TIOProgressRecord& r) {
            TJpegReadInfo info;
            ReadJpegStream(s, nullptr, b, p, r, false, false, true, false, true, false, &info,
                           &sink);
            if (r.Aborted() && !info.Error.isEmpty())
                throw EIEJpegException(info.Error);
        }};
    return codec;
}

void SetJpegExifReader(TJpegExifReader reader) {
    exifReader.store(reader);
}

} // namespace orbipix
