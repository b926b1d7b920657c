// The JPEG codec of the program, over libjpeg (API 62, libjpeg-turbo): reading a JPEG stream
// into a TIEBitmap and its parameters, writing a bitmap as a JPEG stream, and the stream helpers
// other formats use (SOI search, ICC profile chunks, the length of an embedded JPEG stream, the
// quality of its tables). Codec errors never leave these routines as exceptions through the
// codec's frames: the reader reports them through the abort flag (and the error text), the
// writer raises EIEJpegException after setting the abort flag. A call works on its own objects
// only, so different images can be read on different threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <QString>

#include "common/exceptions.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

class TIEBitmap;
class TIERowSink;
class TStream;
struct TIOProgressRecord;

// An error of the JPEG codec, with its message text.
class EIEJpegException : public Exception {
public:
    using Exception::Exception;
};

// The embedded-profile switch of the IO unit: while colour management is loaded, the routine of
// the colour-management unit that converts a bitmap from an embedded profile to sRGB; null while
// it is off, and the readers then keep the profile (a save writes it back). progress may be
// null; its abort flag stops the conversion after a row. True when the pixels were converted.
using TConvertToSRGBProc = bool (*)(TIEBitmap& bitmap, const TIEICC& profile,
                                    TIOProgressRecord* progress);
inline std::atomic<TConvertToSRGBProc> EmbeddedProfileConverter{nullptr};
inline bool ColorManagementLoaded() {
    return EmbeddedProfileConverter.load() != nullptr;
}

// "JPEG_COLORSPACE" codes.
enum TJpegColorSpace : uint8_t {
    jcRGB = 0,
    jcGrayLevel = 1,
    jcYCbCr = 2,
    jcCMYK = 3,
    jcYCbCrK = 4,
};

// The read results that TIOParamsVals has no field for.
struct TJpegReadInfo {
    // In: the colour space of the data as its container declares it (JPEG-compressed TIFF
    // pages carry neither JFIF nor Adobe marker), a TJpegColorSpace code, or -1 to let the
    // codec judge by the markers.
    int32_t DeclaredColorSpace = -1;
    // In: each chroma sample is repeated over its block instead of smoothed between blocks, as
    // containers that convert the colours by their own tags decode it.
    bool ReplicateChroma = false;
    int32_t WarningCount = 0;
    int32_t LastWarningCode = 0;
    QString Error; // the codec's message when the read failed or stopped early
};

// Reads the EXIF fields and the upright EXIF thumbnail of an APP1 "Exif" block (with its
// signature) into the parameters; false when the block is unreadable. The EXIF library, which is
// above this codec, installs it where the codecs are installed; until then a JPEG reads without
// its EXIF.
using TJpegExifReader = bool (*)(const void* data, int64_t size, TIOParamsVals& params);
void SetJpegExifReader(TJpegExifReader reader);

// Reads the JPEG at the stream's position (after up to 149 bytes of anything). tablesStream:
// an abbreviated stream holding only tables (JPEG-compressed TIFF pages), read first; may be
// null. Result false: no JPEG, its header unreadable, or decompression could not start; true:
// the header was read, and the abort flag tells whether the pixels are complete.
//   load of a file or stream:  paramsOnly false, keepYCbCr false, readMetadata true,
//                              invertCMYK false, dropProfileMarkers true, embedded false
//   JPEG-compressed TIFF:      false, false, false, true, false, true (with the tables)
// sink: where the rows go instead of the bitmap, unless the picture is turned or converted after
// its decode (the bitmap is then left as it was); may be null.
bool ReadJpegStream(TStream& stream, TStream* tablesStream, TIEBitmap& bitmap,
                    TIOParamsVals& params, TIOProgressRecord& progress, bool paramsOnly,
                    bool keepYCbCr, bool readMetadata, bool invertCMYK, bool dropProfileMarkers,
                    bool embedded, TJpegReadInfo* info = nullptr, TIERowSink* sink = nullptr);

// Decodes one JPEG-compressed TIFF strip or tile: `data` is the strip's bytes, `tables` the
// page's JPEGTables (may be empty), photometric the page's (1 grey, 2 RGB, 5 CMYK, 6 YCbCr;
// another value lets the codec judge). The bitmap becomes ie24RGB, ie8g for grey data and ieCMYK
// for CMYK data with the samples as stored; YCbCr samples stay as they are when keepYCbCr. False
// with the codec's message when nothing could be decoded; a damaged strip gives the rows that
// were read and true with the error set.
bool DecodeJpegTiffBlock(const uint8_t* data, int64_t size, const uint8_t* tables,
                         int64_t tablesSize, int32_t photometric, bool keepYCbCr, TIEBitmap& bitmap,
                         QString* error = nullptr, bool replicateChroma = false);

// Writes an ie24RGB or ie1g bitmap (any other format is written from an ie24RGB copy) as a JPEG
// stream with the parameters' options and markers. The bitmap is never changed; the parameters'
// "JPEG_COLORSPACE" loses CMYK and YCCK (written as RGB and YCbCr) and, without colour
// management, the input profile is stored into the marker list as ICC chunks. Failure: the
// abort flag is set and EIEJpegException raised.
void WriteJpegStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                     TIOProgressRecord& progress);

// Offset of the first FF D8 FF among the next 150 bytes, or -1; the position is kept.
int64_t FindJpegSOI(TStream& stream);
// Joins the ICC_PROFILE chunks of the APP2 markers before the first frame into the parameters'
// input profile; the position is kept. Damaged chunk sequences are ignored.
void ReadJpegICCProfile(TStream& stream, TIOParamsVals& params);
// Replaces the APP2 markers of the parameters' marker list by the input profile cut into
// chunks of at most 32,000 bytes.
void StoreICCProfileMarkers(TIOParamsVals& params);
// Removes the ICC_PROFILE chunks from a marker list; other APP2 markers stay.
void DropICCProfileMarkers(TIEMarkerList& list);
// Bytes from the position to the end of the JPEG stream there (through EOI); the position is
// kept.
int32_t GetJpegStreamLength(TStream& stream);
// The quality estimates of the first DQT segment's tables 0 and 1 (at most 15); the position
// moves. Returns their count.
int32_t EstimateJpegTableQualities(TStream& stream, std::vector<int32_t>& values);

// Marker codes.
inline constexpr uint8_t kJpegAPP0 = 0xE0;
inline constexpr uint8_t kJpegAPP1 = 0xE1;
inline constexpr uint8_t kJpegAPP2 = 0xE2;
inline constexpr uint8_t kJpegAPP13 = 0xED;
inline constexpr uint8_t kJpegAPP14 = 0xEE;
// The largest payload a marker segment can carry (its length word counts itself).
inline constexpr int kJpegMaxMarkerPayload = TIEMarkerList::kMaxPayload;

// The registry rows' codecs of JPEG, HEIF and AVIF.
const TIOFormatCodec& JpegFormatCodec();

} // namespace orbipix
