// Strip and tile decoding of a TIFF page: the state the reader fills from the page's tags and
// the decoders that turn the page's strips or tiles into rows of the bitmap. Internal to the
// TIFF reader.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>

#include "imaging/container/iergb.h"
#include "imaging/container/tiffilt_dir.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

class TIEBitmap;
struct TIOProgressRecord;

// The decoding state of a page.
struct TTIFFVars {
    int32_t ImageWidth = 0;
    int32_t ImageLength = 0;
    int32_t SamplesPerPixel = 1;
    int32_t BitsPerSample = 1;
    int64_t RowsPerStrip = 0;
    int32_t TileWidth = 0;
    int32_t TileLength = 0;
    uint16_t Photometric = 2;
    uint16_t PlanarConfig = 1;
    uint16_t Orientation = 1;
    uint16_t Compression = 1;
    std::vector<uint32_t> StripOffsets;
    std::vector<uint32_t> StripByteCounts;
    std::vector<uint32_t> TileOffsets;
    std::vector<uint32_t> TileByteCounts;
    std::vector<TRGB> Palette; // blue, green, red
    int32_t ResolutionUnit = 2;
    double XResolution = 0;
    double YResolution = 0;
    int32_t Predictor = 1;
    QByteArray JpegTables;
    uint32_t T4Options = 0;
    uint32_t T6Options = 0;
    int32_t FillOrder = 1;
    double XPosition = 0;
    double YPosition = 0;
    QByteArray Software;
    int32_t JpegProc = 0;
    uint16_t JpegPhotometric = 0; // the page's own photometric value, which its JPEG data has
    uint32_t JpegInterchangeFormat = 0;
    // Old-style JPEG blocks that are not whole JPEG streams are decoded behind these: SOI, the
    // tables and a frame header (at OldJpegFrameAt) whose size is set per block, and the scan
    // header for blocks that bring none.
    QByteArray OldJpegHeader;
    int32_t OldJpegFrameAt = -1;
    QByteArray OldJpegScan;
    TTiffLzwDecodeProc LzwDecoder = nullptr;
    bool LittleEndian = true;
    bool IgnoreAlpha = false;
    int32_t ExtraSamples = 0;
    int32_t SampleFormat = 1; // 1 unsigned, 2 signed, 3 floating point
    // YCbCr pages: subsampling, luma coefficients and the reference black and white.
    int32_t YCbCrSubH = 2;
    int32_t YCbCrSubV = 2;
    double Luma[3] = {0.299, 0.587, 0.114};
    double ReferenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};
    TIEBitmap* Alpha = nullptr;      // the alpha channel being written, or none
    bool Incomplete = false;         // the page's data ended (or broke) after rows were decoded
    TIOParamsVals* Params = nullptr; // handed to the colour conversion
};

// Decode the page's strips, or its tiles, into the allocated bitmap. Rows that cannot be
// decoded are zero: tiles leave them as allocated (zeroed), strips clear them, so that a page of
// strips need not be zeroed first; a page that could not be decoded whole sets the abort flag.
// Raise only on allocation failures (a page of strips is then cleared whole).
void TiffReadStrips(const TTIFFDirectory& directory, TTIFFVars& vars, TIEBitmap& bitmap,
                    TIOProgressRecord& progress);
void TiffReadTiles(const TTIFFDirectory& directory, TTIFFVars& vars, TIEBitmap& bitmap,
                   TIOProgressRecord& progress);
// A page in old-style JPEG (compression 6): a whole JPEG stream at JPEGInterchangeFormat that
// covers the page is decoded as the page's one strip; otherwise each strip or tile is decoded
// with the tables of the interchange header or of the JPEG table tags. The page's photometric
// value must already be the one the JPEG data is in (JpegPhotometric). Sets the abort flag when
// the page holds no usable JPEG data.
void TiffReadOldJpeg(const TTIFFDirectory& directory, TTIFFVars& vars, TIEBitmap& bitmap,
                     TIOProgressRecord& progress);

} // namespace orbipix
