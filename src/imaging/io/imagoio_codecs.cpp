// The codec of every built-in format, installed into the registry when the program starts (and
// the JPEG codec's EXIF block reader with them), so that every program with the IO component
// reads and writes the same formats with nothing to call first. The library's CMake target makes
// every program that links it ask for the anchor below, which keeps this file in the link
// although nothing calls into it.
#include "imaging/io/imagoio_codecs.h"

#include <atomic>

#include "imaging/codecs/bmp/bmpfilt_codecs.h"
#include "imaging/codecs/gif/giffilter.h"
#include "imaging/codecs/heif/iewic.h"
#include "imaging/codecs/jp2/j2kfilt.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/pcx/pcxfilt.h"
#include "imaging/codecs/pdf/pdfwriter.h"
#include "imaging/codecs/png/pngfilt.h"
#include "imaging/codecs/psd/psdfilt.h"
#include "imaging/codecs/qnt/qntfilt.h"
#include "imaging/codecs/raw/rawfilt.h"
#include "imaging/codecs/tga/tgafilt.h"
#include "imaging/codecs/tiff/tiffilt.h"
#include "imaging/codecs/webp/webpfilt.h"
#include "imaging/exif/exifblock.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"

extern "C" {
// Referenced by the linker option of the library's target only.
extern const int orbipix_io_codecs_anchor;
const int orbipix_io_codecs_anchor = 0;
}

namespace orbipix {
namespace {

std::atomic<TBuiltinCodecProc> metafileCodecs{nullptr};

// A format joins with one line here, e.g. `case ioBMP: return &BmpFormatCodec();`.
const TIOFormatCodec* BuiltinCodec(int32_t fileType) {
    switch (fileType) {
    case ioBMP:
        return &BmpFormatCodec();
    case ioICO:
        return &IcoFormatCodec();
    case ioCUR:
        return &CurFormatCodec();
    case ioPXM:
        return &PxmFormatCodec();
    case ioWBMP:
        return &WbmpFormatCodec();
    case ioJPEG:
        return &JpegFormatCodec();
    case ioHEIF:
        return &HeifFormatCodec();
    case ioAVIF:
        return &AvifFormatCodec();
    case ioPNG:
        return &PngFormatCodec();
    case ioGIF:
        return &GifFormatCodec();
    case ioTIFF:
        return &TiffFormatCodec();
    case ioTGA:
        return &TgaFormatCodec();
    case ioPCX:
        return &PcxFormatCodec();
    case ioDCX:
        return &DcxFormatCodec();
    case ioJP2:
        return &Jp2FormatCodec();
    case ioJ2K:
        return &J2kFormatCodec();
    case ioPS:
        return &PsFormatCodec();
    case ioPDF:
        return &PdfFormatCodec();
    case ioPSD:
        return &PsdFormatCodec();
    case ioWMF:
    case ioEMF:
        if (const TBuiltinCodecProc proc = metafileCodecs.load())
            return proc(fileType);
        return nullptr;
    case ioRAW:
        return &RawFormatCodec();
    case ioQNT:
        return &QntFormatCodec();
    case ioWEBP: // binds libwebp with the first WebP file, which fails clearly without it
        return &WebPFormatCodec();
    default:
        return nullptr;
    }
}

const bool installed = [] {
    // The JPEG codec is below the EXIF library, so it gets its EXIF block reader from here.
    SetJpegExifReader(IELoadExifFromAPP1);
    SetBuiltinCodecs(BuiltinCodec);
    return true;
}();

} // namespace

void SetMetafileCodecs(TBuiltinCodecProc proc) {
    metafileCodecs.store(proc);
    SetBuiltinCodecs(BuiltinCodec); // rows built already take them now
}
} // namespace orbipix
