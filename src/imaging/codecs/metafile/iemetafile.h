// Windows metafiles (WMF, with or without the placeable header) and enhanced metafiles (EMF)
// drawn into raster images: WMF by libwmf's raster device, EMF through libemf2svg into SVG drawn
// by Qt's SVG renderer, a band of rows at a time into the image. The structure of a file is checked
// here before either library sees it, so that a hostile file (records running past the end, huge
// counts, empty or negative frames) is refused with a message.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <QString>

#include "common/classes.h"
#include "imaging/container/iedefs.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
struct TIOFormatCodec;

enum class TMetafileKind { Wmf, Emf };

// A checked metafile: its kind, its own size in pixels at the DPI given to the check, and its
// bytes as the drawing library is to see them.
struct TMetafile {
    TMetafileKind Kind = TMetafileKind::Wmf;
    int64_t Width = 0;
    int64_t Height = 0;
    // The records that draw text, each a font lookup every time it is drawn.
    uint32_t Texts = 0;
    std::vector<uint8_t> Bytes;
};

// The largest metafile read.
inline constexpr int64_t kMaxMetafileBytes = int64_t{256} << 20;
// What a record stream may ask before any drawing: records, saved drawing states nested (the
// library's cost grows with the square of the depth) and texts (a font lookup each; the texts
// drawn by all the bands and drawings of a picture may be twice as many).
inline constexpr uint32_t kMaxMetafileRecords = 200000;
inline constexpr int64_t kMaxMetafileDepth = 2000;
inline constexpr uint32_t kMaxMetafileTexts = 8000;
// The most pixels drawn at once: a larger picture is drawn a band of rows at a time straight
// into its image, so that the image is the one copy of its pixels. Lowered by tests.
inline std::atomic<int64_t> MetafileBandPixels{int64_t{16} << 20};

// The most pixels one drawing of a picture may fill, summed over its records (a shape its area
// within the picture, an outline its length times its pen): a record that fills the whole picture
// costs its area whatever its size in the file, and the drawing libraries fill from one to a few
// hundred million pixels a second, so that a short file of such records could draw for minutes.
// Lowered by tests.
inline std::atomic<int64_t> MetafileFillPixels{400000000};

// The most memory a drawn picture's pixels (with their alpha channel) take: a larger picture is
// kept in the container's temporary file, so that only the band being drawn is in memory. Lowered
// by tests.
inline std::atomic<int64_t> MetafileMemoryBytes{int64_t{512} << 20};

// Checks the bytes and fills `file`; false with a message when they are not a sound metafile.
bool ParseMetafile(std::vector<uint8_t> bytes, int32_t dpi, TMetafile& file, QString& error);

// The import of a metafile at a requested size: a positive side is the size to draw, a negative
// one follows the other side's scale (both negative: the picture's own size), 0 imports nothing
// and returns true with the bitmap and the parameters untouched. Sizes beyond the limits give
// the empty result (1 x 1, parameters reset) and false. With withAlpha, what the drawing leaves
// uncovered (found by drawing again over the key colour 3, 2, 1) becomes transparent.
// background is a TColor (0x00BBGGRR).
bool ImportMetafileData(std::vector<uint8_t> bytes, int32_t width, int32_t height, bool withAlpha,
                        TColor background, TIEBitmap& bitmap, TIOParamsVals& params,
                        QString& error);

// The registry rows' codecs: the picture's own size with transparency, as the load dispatch
// asks, or the smallest size that covers the box of a load asked to reduce (JPEG_Scale 0 with
// WIDTH and HEIGHT, as thumbnails ask).
const TIOFormatCodec& WmfFormatCodec();
const TIOFormatCodec& EmfFormatCodec();

} // namespace orbipix
