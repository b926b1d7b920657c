// The TIFF reader: one page (directory) of a TIFF stream into a TIEBitmap and its TIOParamsVals,
// with the TIFF texts, the EXIF and GPS sub-directories, IPTC, XMP, ICC, Wang annotations and
// the maker note; and the entry point through which the other formats' readers (JPEG, PNG,
// WebP, HEIF) hand over their EXIF blocks. A call works on its own objects only, so different
// streams can be read on different threads at once. Nothing here raises: failures come back as
// a TTiffFailure and, where the image cannot be used, in the progress record's abort flag.
#pragma once

#include <cstdint>

#include <QString>

#include "common/classes.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
struct TIOProgressRecord;

// Why a read ended early.
enum TTiffFailure : int32_t {
    tfNone = 0,
    tfNotTiff = 1,           // neither "II" nor "MM" (abort flag set)
    tfNoDirectory = 2,       // first directory offset 0
    tfNoSuchPage = 3,        // TIFF_IMAGEINDEX is not in the chain of directories
    tfMixedBits = 4,         // samples of different bit depths (abort flag set)
    tfUnsupportedLayout = 5, // samples outside 1..7 or bits outside 1..128
    tfNoSize = 6,            // width or height 0 (abort flag set)
    tfNoLzw = 7,             // an LZW page without an LZW decoder (abort flag set)
    tfThumbnailTooLarge = 8, // an EXIF thumbnail above 400 pixels a side (abort flag set)
    tfTooLarge = 9,          // above the size limits (abort flag set)
    tfUnreadable = 10,       // the pixels could not be decoded whole (abort flag set)
    tfUnsupported = 11,      // a compression or colour layout not read here (abort flag set)
    tfBigTiff = 12,          // the 64-bit variant of the format (abort flag set)
};

// The text a front end shows for a failure; empty for tfNone.
QString TiffFailureText(TTiffFailure failure, int32_t index, int32_t pageCount);

// Reads page params->TIFF_ImageIndex of the TIFF stream at the stream's position. pageCount
// receives the number of directories in the main chain (a chain that loops is counted once).
// Offsets count from the stream's position at entry when relativeOffsets is set, else from 0.
// paramsOnly fills the parameters and leaves the bitmap alone. ignoreAlpha: no alpha channel
// is made nor written. exifThumbnail: the page is the thumbnail directory of an EXIF block.
// With params null nothing is read but the page count (tfNoSuchPage). Apart from failures 8 and
// those of paramsOnly or exifThumbnail reads, a failed read leaves a 1 x 1 ie24RGB bitmap and
// parameters reset to their defaults with WIDTH, HEIGHT and FILETYPE 0. A page that can only be
// decoded in part keeps the rows decoded and sets the abort flag.
TTiffFailure ReadTiffStream(TIEBitmap* bitmap, TStream& stream, int32_t& pageCount,
                            TIOParamsVals* params, TIOProgressRecord& progress, bool paramsOnly,
                            bool relativeOffsets, bool ignoreAlpha, bool exifThumbnail);

// The EXIF entry point of the other readers. data holds a TIFF structure (an EXIF block without
// its "Exif\0\0" prefix; offsets count from data[0]). Reads the camera texts, orientation, EXIF
// resolution fields, Windows texts and rating of the first directory, the EXIF and GPS
// sub-directories and the maker note into params and sets EXIF_HASEXIF; the description tag
// goes to EXIF_IMAGEDESCRIPTION. The image's own fields (size, DPI, file type, TIFF fields,
// pixels) are left alone. False when the bytes hold no readable TIFF structure, in which case
// params is unchanged. Never raises; the caller keeps data.
bool ReadExifBlock(const void* data, int64_t size, TIOParamsVals& params);

// DateTime (306) into EXIF_DATETIME and, from the EXIF directory, DateTimeOriginal and
// DateTimeDigitized, of page params->TIFF_ImageIndex (only counts with params null); sets
// EXIF_HASEXIF when the EXIF pointer is present. Errors are swallowed.
void ReadTiffDateTimeTags(TStream& stream, int32_t& pageCount, TIOParamsVals* params);

// The registry row's codec: reads page TIFF_IMAGEINDEX; a failure raises EReadError with its
// text, after the reader has reset or kept the image as above.
const TIOFormatCodec& TiffFormatCodec();

} // namespace orbipix
