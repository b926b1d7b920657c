// The image container TIEBitmap and what it stands on: the pixel formats, the program-wide
// imaging settings, the pixel memory allocator and the temporary file that holds the pixels of
// images too large for memory.
//
// An image is used by one thread at a time, except that band workers may read and write
// disjoint rows of an image held in memory at once. Nothing locks inside the container.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QSize>
#include <QString>

#include "common/classes.h"
#include "common/windowsettings.h"
#include "imaging/container/iedefs.h"
#include "imaging/container/ierenderops.h"

class QImage;
class QPainter;
class QRect;
class QWidget;

namespace orbipix {

class TIEDibbitmap;
class TIEMask;

// Pixel formats; the ordinals are stored in other objects and compared everywhere.
enum TIEPixelFormat : uint8_t {
    ieNull,  // no image
    ie1g,    // 8 pixels per byte, leftmost in bit 7; 1 = white, 0 = black
    ie8p,    // index into the palette
    ie8g,    // grey 0 (black) to 255 (white); also every alpha channel (0 transparent)
    ie16g,   // grey 0 to 65535, little-endian word
    ie24RGB, // blue, green, red (TRGB)
    ie32f,   // grey as a float, 0.0 black to 1.0 white
    ieCMYK,  // C, M, Y, K each stored as 255 minus the ink (TCMYK)
    ieRGB48  // three little-endian words red, green, blue (TRGB48)
};
constexpr int kPixelFormatCount = ieRGB48 + 1;

constexpr int32_t IEBitsPerPixel(TIEPixelFormat format) {
    constexpr int32_t bits[kPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48};
    return format < kPixelFormatCount ? bits[format] : 0;
}

// Calls fn(TIEFormatTag<format>{}) so that a pixel loop is instantiated once per format and the
// format is tested once per call, not once per pixel.
template <TIEPixelFormat F>
struct TIEFormatTag {
    static constexpr TIEPixelFormat Format = F;
};
template <class Fn>
decltype(auto) IEDispatchFormat(TIEPixelFormat format, Fn&& fn) {
    switch (format) {
    case ie1g:
        return fn(TIEFormatTag<ie1g>{});
    case ie8p:
        return fn(TIEFormatTag<ie8p>{});
    case ie8g:
        return fn(TIEFormatTag<ie8g>{});
    case ie16g:
        return fn(TIEFormatTag<ie16g>{});
    case ie24RGB:
        return fn(TIEFormatTag<ie24RGB>{});
    case ie32f:
        return fn(TIEFormatTag<ie32f>{});
    case ieCMYK:
        return fn(TIEFormatTag<ieCMYK>{});
    case ieRGB48:
        return fn(TIEFormatTag<ieRGB48>{});
    default:
        return fn(TIEFormatTag<ieNull>{});
    }
}

// Where the pixels live. ieTBitmap is a QImage (only ie1g, ie8p, ie8g and ie24RGB fit there).
enum TIELocation : uint8_t { ieMemory, ieFile, ieTBitmap };

// Access flags of row mappings in file storage: read the row from the file when it is mapped,
// write it back when it is released.
using TIEDataAccess = uint8_t;
constexpr TIEDataAccess iedRead = 1;
constexpr TIEDataAccess iedWrite = 2;

// ---- Program-wide imaging settings: set once at start-up, read anywhere afterwards. ----

// IEDPISetting, IEScaleFormsByDPI, IEScaleGlyphs, IECenterMonitor and IECenterWindowProc are
// in common/windowsettings.h.
// Image size in bytes above which pixels go to a temporary file; -1 = automatic (physical
// memory / 1.3). Lowering it is also how tests put images into temporary files.
extern int64_t IEMemoryThreshold;
extern bool IEFileFallback;  // pixels may go to a temporary file when memory cannot be had
extern bool IEAllowSegments; // pixels may be split into memory segments
extern QString IETempFolder; // folder of temporary files; empty = the system's

// Knobs for tests only: refuse pixel blocks larger than maxBlockSize bytes (simulates
// exhausted memory), and create temporary files as if the folder could not hold unnamed ones.
struct TIEAllocationTestHooks {
    int64_t maxBlockSize = -1;
    bool noUnnamedTempFiles = false;
};
extern TIEAllocationTestHooks IEAllocationTestHooks;

// Total (capped at 4,000,000,000 bytes) or available physical memory in bytes.
int64_t IEGetPhysicalMemory(bool available);
// IETempFolder, or the system's temporary folder when that is empty.
QString IEEffectiveTempFolder();
// Gives an 8-bit indexed QImage the 256 grey entries (i, i, i).
void IESetGreyPalette(QImage& bitmap);

// ---- Pixel memory ----
// Zero-filled blocks. Large blocks are mapped with transparent huge pages and recycled through a
// small cache, so that a new image does not pay for faulting in fresh pages every time.
void* IEGlobalAllocZero(int64_t size);
// The same block without the fill, for storage whose every byte is written before it is read;
// freed by IEGlobalFree.
void* IEGlobalAllocUndefined(int64_t size);
void IEGlobalFree(void*& p);
// A block with a one-byte tag before it saying how it was obtained; freed by its tag.
void* IETaggedAlloc(int64_t size);
void IETaggedFree(void*& p);
// Returns the recycled pixel blocks to the system.
void IEReleaseCachedPixelMemory();

// The container's accounting of pixel storage, for every image of the process: bytes of pixel
// memory held (blocks handed out, rows mapped from temporary files) with their peak since the last
// reset, and bytes written to temporary image files. Cached free blocks are not counted.
struct TIEPixelAccounting {
    int64_t MemoryInUse = 0;
    int64_t MemoryPeak = 0;
    int64_t FileBytesWritten = 0;
};
TIEPixelAccounting IEPixelAccounting();
// The peak becomes what is held now; the file bytes start again from 0.
void IEResetPixelAccounting();
// Kept by the allocator and the file buffers.
void IEAccountPixelMemory(int64_t bytes);
void IEAccountFileWrite(int64_t bytes);

// ---- Tolerances for reals ----

// x = round(x * 10000) / 10000, halves to even.
inline void IERoundTo4Decimals(double& x) {
    x = std::nearbyint(x * 10000) / 10000;
}
inline bool IESameValue(double a, double b) {
    return std::fabs(b - a) <= 0.01;
}
inline bool IEGreaterBeyond(double a, double b) {
    return a - b > 0.01;
}
inline bool IELessBeyond(double a, double b) {
    return b - a > 0.01;
}

// ---- Temporary files ----

// A read-write stream on a temporary file that is never visible in the folder (or is unlinked
// the moment it is created): it disappears when the stream closes or the process dies.
// Created exclusively, mode 0600.
class TIETemporaryFileStream : public TStream {
public:
    // Raises EFCreateError "Unable to create " + the folder when no file can be made.
    TIETemporaryFileStream(const QString& folder, const QString& prefix);
    ~TIETemporaryFileStream() override;
    TIETemporaryFileStream(const TIETemporaryFileStream&) = delete;
    TIETemporaryFileStream& operator=(const TIETemporaryFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    // Reserves the space on disk, so that a full disk fails here and not at a later write.
    void SetSize(int64_t newSize) override;
    int Handle() const { return fd_; }

private:
    int fd_ = -1;
    int64_t position_ = 0;
};

// The backing store of an image held in a file: blocks of the file are copied into heap buffers
// (mapped), used, and written back when released.
class TIEFileBuffer {
public:
    TIEFileBuffer() = default;
    ~TIEFileBuffer();
    TIEFileBuffer(const TIEFileBuffer&) = delete;
    TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

    bool IsAllocated() const { return Stream != nullptr; }
    // A temporary file (onFile) or a memory stream of `size` zero bytes; false on any failure.
    bool AllocateFile(const QString& prefix, bool onFile, int64_t size);
    void SetFileSize(int64_t size);
    // Writes back pending mappings, then closes and so deletes the file.
    void Close();
    // A heap copy of `size` bytes at `offset`, read from the file when access has iedRead.
    // Several mappings may exist at once, also of overlapping blocks.
    uint8_t* MapBuffer(TIEDataAccess access, int64_t size, int64_t offset);
    // Releases a mapping, writing it back first when it was mapped with iedWrite.
    void UnmapBuffer(const uint8_t* address);
    void UnmapAll();
    // Copies `size` bytes from `offset` of this file to the same offset of dest's, in 1 MB blocks.
    void CopyTo(TIEFileBuffer& dest, int64_t size, int64_t offset);

    std::unique_ptr<TStream> Stream;
    QString FileName; // the prefix the file was made with; the file itself has no name

private:
    struct TMapping {
        int64_t offset;
        int64_t size;
        std::unique_ptr<uint8_t[]> data;
        TIEDataAccess access;
    };
    std::vector<TMapping> mappings_;
};

// ---- The image container ----

// The operations every image-like object offers; TIEBitmap is the one that owns pixels.
class TIEBaseBitmap {
public:
    virtual ~TIEBaseBitmap() = default;

    // Address of the first byte of a row; row 0 is the top row whatever the storage. In file
    // storage the address is valid until the next Scanline on the same image.
    virtual uint8_t* Scanline(int32_t row) = 0;
    virtual int32_t BitCount() const = 0;
    virtual int32_t Height() const = 0;
    virtual int32_t Width() const = 0;
    virtual TIEPixelFormat PixelFormat() const = 0;
    virtual int32_t RowLen() const = 0;
    virtual TRGB GetPaletteColor(int32_t index) = 0;
    virtual void SetPaletteColor(int32_t index, const TRGB& colour) = 0;
    virtual int32_t GetPaletteLength() = 0;
    // Gives the image a new size and format; true on success.
    virtual bool Allocate(int32_t width, int32_t height, TIEPixelFormat format) = 0;
    virtual void Assign(TIEBaseBitmap* source) = 0;
    virtual void CopyPaletteTo(TIEBaseBitmap* dest) = 0;

    TIEDataAccess Access = iedRead | iedWrite;
};

class TIEBitmap : public TIEBaseBitmap {
public:
    TIEBitmap();
    // Create, then Allocate.
    TIEBitmap(int32_t width, int32_t height, TIEPixelFormat format);
    ~TIEBitmap() override;
    TIEBitmap(const TIEBitmap&) = delete;
    TIEBitmap& operator=(const TIEBitmap&) = delete;

    // An alpha channel: ie8g, every value 255, Full set. ieTBitmap becomes ieMemory.
    static std::unique_ptr<TIEBitmap> CreateAlphaChannel(int32_t width, int32_t height,
                                                         TIELocation location);

    // -- geometry --
    uint8_t* Scanline(int32_t row) override {
        if (row0_ != nullptr)
            return row0_ + rowStride_ * row;
        return SlowScanline(row);
    }
    // In QImage storage these read the QImage, which its other users may have changed; final
    // and inline, so that calls through a TIEBitmap cost a field read.
    int32_t BitCount() const final { return location_ == ieTBitmap ? VclBitCount() : bitCount_; }
    int32_t Height() const final { return location_ == ieTBitmap ? VclHeight() : height_; }
    int32_t Width() const final { return location_ == ieTBitmap ? VclWidth() : width_; }
    TIEPixelFormat PixelFormat() const final {
        return location_ == ieTBitmap ? VclPixelFormat() : pixelFormat_;
    }
    int32_t RowLen() const final { return location_ == ieTBitmap ? VclRowLen() : rowLen_; }
    // Row y as an array of pixels of type T (TRGB, uint16_t, float, TCMYK, TRGB48...).
    template <class T>
    T* Row(int32_t y) {
        return reinterpret_cast<T*>(Scanline(y));
    }
    bool IsEmpty() const { return width_ == 0 || height_ == 0 || rowLen_ == 0 || bitCount_ == 0; }
    // width x height, 0 when either is below 1.
    int64_t PixelCount() const;

    // -- allocation and storage --
    bool Allocate(int32_t width, int32_t height, TIEPixelFormat format) override;
    // Allocate, with every pixel 0 afterwards. Fresh storage comes zeroed and is not written
    // again, so pixels nobody writes cost no work and, in memory, no resident pages; only pixels
    // kept from before (same size and format) are cleared.
    bool AllocateZero(int32_t width, int32_t height, TIEPixelFormat format);
    // Frees pixels, palette, mappings and file (and the alpha channel when asked). The format and
    // the location are kept.
    void FreeImage(bool withAlpha);
    TIELocation Location() const { return location_; }
    // Moves the pixels to another kind of storage; in memory or file storage the size rule still
    // decides which of the two they land in.
    void SetLocation(TIELocation location);
    int64_t MemoryThreshold() const { return memoryThreshold_; }
    void SetMemoryThreshold(int64_t bytes) { memoryThreshold_ = bytes; }
    int32_t SegmentCount() const { return segmentCount_; }
    int32_t SegmentRows() const { return segmentRows_; }
    bool MemoryNotOwned() const { return memoryNotOwned_; }
    bool VclBitmapNotOwned() const { return vclBitmapNotOwned_; }
    // Hands every piece of storage to dest, leaving this image empty (location unchanged).
    void MoveDataTo(TIEBitmap& dest);
    // Shows the caller's pixels (bottom row first, rows of the usual length) without copying;
    // the caller keeps ownership and must keep them alive.
    void WrapMemory(void* data, int32_t width, int32_t height, TIEPixelFormat format,
                    bool freeFirst);
    // Uses the caller's QImage as ieTBitmap storage without taking ownership. Formats other than
    // mono, 8-bit indexed and 24-bit BGR are converted to 24-bit BGR in place.
    void EncapsulateTBitmap(QImage* bitmap, bool freeFirst);
    // Moves the pixels into a QImage (ieTBitmap) and returns it; nullptr when that fails.
    QImage* GetVclBitmap();
    // Follows changes made to the QImage of ieTBitmap storage by its other users.
    void SyncWithVclBitmap();
    void UpdateVclPalette();

    // -- rows held at once (file storage maps rows one at a time otherwise) --
    // Row addresses stay valid for the image's life (memory, segments, QImage), so that band
    // workers and tiled loops may hold many at once; false for rows paged from a file.
    bool RowsStay() const { return row0_ != nullptr || !rowTable_.empty(); }
    virtual uint8_t* MapRow(int32_t row);
    virtual void UnmapRow(int32_t row);
    void UnmapAllRows();

    // -- palette (ie8p: 256 entries, zero until set) --
    TRGB GetPaletteColor(int32_t index) override;
    void SetPaletteColor(int32_t index, const TRGB& colour) override;
    int32_t GetPaletteLength() override { return paletteLength_; }
    void CopyPaletteTo(TIEBaseBitmap* dest) override;
    TRGB* Palette() { return palette_.get(); }
    int32_t PaletteUsed = 256; // colours wanted when converting to ie8p

    // -- alpha channel (an ie8g image of the same size: 0 transparent, 255 opaque) --
    // Created on first use, all 255. An alpha channel has none: nullptr.
    virtual TIEBitmap* GetAlphaChannel();
    TIEBitmap* AlphaChannel() { return GetAlphaChannel(); }
    bool HasAlphaChannel() const { return alpha_ != nullptr; }
    void RemoveAlphaChannel();
    bool IsAlpha() const { return isAlpha_; }
    // Of an alpha channel: every value is 255 (an opaque channel counts as absent when drawn).
    bool Full() const { return full_; }
    void SetFull(bool full) { full_ = full; }

    // -- copies --
    // Copies another TIEBitmap whole: pixels, alpha channel, palette.
    void Assign(TIEBaseBitmap* source) override;
    // Like Assign, but keeps this image's alpha channel and copies none.
    void AssignImage(TIEBitmap& source);
    // The selection mask as an image: ie1g from a 1-bit mask, ie8g from an 8-bit one, with the
    // mask's Full; a mask of another depth changes nothing. Without a mask every pixel is 255.
    void CopyFromTIEMask(const TIEMask* mask);
    // This ie1g or ie8g image as the mask (reallocated to this size in 1 or 8 bits, its box
    // found from the pixels, Full taken from this image); other formats leave the mask alone.
    void CopyToTIEMask(TIEMask& mask);

    // -- pixel format conversion (ieutils_convert.cpp) --
    // Fills this image (already allocated in its format, same size as source) from source by
    // the conversion table and takes over source's alpha channel. Some pairs first convert
    // source itself to ie24RGB. Nothing happens for another size or QImage storage.
    void CopyAndConvertFormat(TIEBitmap& source);
    // Converts in place, keeping size, storage kind and alpha channel.
    void ConvertToPixelFormat(TIEPixelFormat format);
    void SetPixelFormat(TIEPixelFormat format);

    // -- copies without conversion and drawing to canvases (ieutils_copy.cpp) --
    // Copies a rectangle into dest at (dstX, dstY), clipped on both sides: equal formats, and
    // ie1g into ie24RGB. Alpha channels and palettes are not touched.
    void CopyRectTo(TIEBitmap& dest, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                    int32_t width, int32_t height);
    // Each alpha value of dest's rectangle becomes the larger of the two (channels created).
    void MergeAlphaRect(TIEBitmap& dest, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                        int32_t width, int32_t height);
    // Copies a rectangle of an ie1g or ie24RGB image scaled into a rectangle of the ie24RGB
    // dest and writes dest's alpha channel from the source's alpha and the opacity.
    void StretchRectWithAlpha(TIEBitmap& dest, int32_t dstX, int32_t dstY, int32_t dstWidth,
                              int32_t dstHeight, int32_t srcX, int32_t srcY, int32_t srcWidth,
                              int32_t srcHeight, TResampleFilter filter, int32_t opacity);
    // Draws the whole image at (x, y) in width x height, resampled and gamma-corrected.
    void StretchDrawToCanvas(QPainter& canvas, int32_t x, int32_t y, int32_t width, int32_t height,
                             TResampleFilter filter, double gamma);
    // Takes size and pixels of a QImage (mono, indexed, 15/16/24/32-bit; others as 24-bit).
    void AssignFromVclBitmap(const QImage& bitmap);
    void CopyFromTIEDibbitmap(TIEDibbitmap* dib);

    // -- rendering into 24-bit images (ieutils_render.cpp) --
    // Draws the source rectangle (xsrc, ysrc, dxsrc, dysrc) scaled into the rectangle (xdst,
    // ydst, dxdst, dydst) of the ie24RGB dest, with transparency (255 opaque), the alpha channel
    // (enableAlpha), display adjustments and a TIERenderOperation; with a filter the rectangle
    // is resampled first. updateRect (inclusive) limits the pixels written. Tables left in
    // `tables` serve the next call of the same geometry unless freeTables. Never fails.
    void RenderToTIEBitmap(TIEBitmap& dest, TIERenderTables& tables, const QRect* updateRect,
                           int32_t xdst, int32_t ydst, int32_t dxdst, int32_t dydst, int32_t xsrc,
                           int32_t ysrc, int32_t dxsrc, int32_t dysrc, bool enableAlpha,
                           bool solidBackground, int32_t transparency, TResampleFilter filter,
                           bool freeTables, int32_t operation, bool mergeAlpha);
    void DrawToTIEBitmap(TIEBitmap& dest, int32_t xdst, int32_t ydst, int32_t dxdst, int32_t dydst,
                         int32_t xsrc, int32_t ysrc, int32_t dxsrc, int32_t dysrc,
                         int32_t transparency, TResampleFilter filter, int32_t operation);
    // The same into a QImage (taken as 24-bit storage for the call).
    void RenderToTBitmap(QImage& dest, TIERenderTables& tables, const QRect* updateRect,
                         int32_t xdst, int32_t ydst, int32_t dxdst, int32_t dydst, int32_t xsrc,
                         int32_t ysrc, int32_t dxsrc, int32_t dysrc, bool enableAlpha,
                         bool solidBackground, int32_t transparency, TResampleFilter filter,
                         bool freeTables, int32_t operation, bool mergeAlpha);
    // At 1:1 both rectangles are first clipped against both images.
    void RenderRectToTBitmap(QImage& bitmap, int32_t xdst, int32_t ydst, int32_t dxdst,
                             int32_t dydst, int32_t xsrc, int32_t ysrc, int32_t dxsrc,
                             int32_t dysrc, int32_t transparency, TResampleFilter filter,
                             int32_t operation);
    void StretchToTBitmap(QImage& bitmap, int32_t xdst, int32_t ydst, int32_t dxdst, int32_t dydst,
                          int32_t xsrc, int32_t ysrc, int32_t dxsrc, int32_t dysrc,
                          bool enableAlpha, bool solidBackground, int32_t transparency,
                          TResampleFilter filter, int32_t operation, bool mergeAlpha);
    void StretchToTIEBitmap(TIEBitmap& dest, int32_t xdst, int32_t ydst, int32_t dxdst,
                            int32_t dydst, int32_t xsrc, int32_t ysrc, int32_t dxsrc, int32_t dysrc,
                            bool enableAlpha, bool solidBackground, int32_t transparency,
                            TResampleFilter filter, int32_t operation, bool mergeAlpha);
    // Display offsets of red, green, blue and a fourth channel (index 0..3).
    void SetChannelOffset(int32_t index, int32_t value);
    int32_t GetChannelOffset(int32_t index) const;

    // -- pixel access (x = column, y = row from the top; no range checks) --
    uint8_t GetPixel8(int32_t x, int32_t y) { return Scanline(y)[x]; }
    void SetPixel8(int32_t x, int32_t y, uint8_t v);
    uint16_t GetPixel16(int32_t x, int32_t y) { return Row<uint16_t>(y)[x]; }
    void SetPixel16(int32_t x, int32_t y, uint16_t v);
    float GetPixel32f(int32_t x, int32_t y) { return Row<float>(y)[x]; }
    void SetPixel32f(int32_t x, int32_t y, float v);
    TCMYK GetPixelCMYK(int32_t x, int32_t y) { return Row<TCMYK>(y)[x]; }
    void SetPixelCMYK(int32_t x, int32_t y, const TCMYK& v) { Row<TCMYK>(y)[x] = v; }
    TRGB* GetPixel24Address(int32_t x, int32_t y) { return Row<TRGB>(y) + x; }
    TRGB48 GetPixel48(int32_t x, int32_t y) { return Row<TRGB48>(y)[x]; }
    void SetPixel48(int32_t x, int32_t y, const TRGB48& v);
    // Any pixel as a colour (16-bit and 48-bit: the high bytes; float: trunc(v * 255)).
    TRGB GetPixelRGB(int32_t x, int32_t y);
    // The alpha value; reading creates the alpha channel (all 255).
    uint8_t GetAlpha(int32_t x, int32_t y);
    void SetAlpha(int32_t x, int32_t y, uint8_t v);

    // -- fill and canvas size --
    // The value means by format: grey (ie8g, ie16g), palette index (ie8p), zero or not (ie1g),
    // the float itself (ie32f), a TColor (ie24RGB, ieCMYK, ieRGB48).
    void Fill(double value);
    // The rectangle is clipped to the image; row padding and Full are left alone.
    void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value);
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    // Changes the canvas size keeping the content; alignments 0 near edge, 1 centre, 2 far edge.
    void Resize(int32_t newWidth, int32_t newHeight, double fillValue, double alphaFillValue,
                int32_t hAlign, int32_t vAlign);
    // Full = every pixel value is 255 (8-bit images).
    void UpdateFullFlag();
    bool IsAllZero();
    bool IsGrayscale();

    // -- settings that travel with the image --
    uint8_t BWConversion = 1; // to ie1g: 0 ordered dither, 1 threshold
    double RangeMin = 0;      // display range of grey formats (0, 0 = none)
    double RangeMax = 0;
    std::array<int32_t, 4> ChannelOffset{};
    bool HasChannelOffset = false;
    int32_t Contrast = 0;
    int32_t RowAlign = 32; // row alignment in bits
    // How later allocations get memory blocks: 0 content undefined (for a caller that writes
    // every byte; rows padding included), 1 zero-filled, 2 tagged block. Segments, temporary
    // files and QImage storage start zeroed whatever the kind.
    uint8_t AllocKind = 1;

protected:
    // For views onto another image's pixels (TIEVirtualClippedBitmap, iedibbitmap.h): the
    // geometry fields, without storage of their own.
    void SetViewGeometry(int32_t width, int32_t height, TIEPixelFormat format, int32_t rowLen,
                         TIELocation location, bool isAlpha);

private:
    bool AllocateStorage();
    bool AllocateAlignedBlock(int64_t size);
    bool AllocateSegments();
    bool AllocateVclStorage();
    void ReleasePixels();
    void FreeImageKeepingCallerBitmap(bool withAlpha);
    void SetBlockRows(uint8_t* block);
    void BuildVclRowTable();
    uint8_t* MapFileRow(int32_t row);
    uint8_t* SlowScanline(int32_t row);
    bool HasVclBitmap() const;
    TIEPixelFormat FormatOfVclBitmap() const;
    // The geometry getters in QImage storage.
    int32_t VclBitCount() const;
    int32_t VclHeight() const;
    int32_t VclWidth() const;
    TIEPixelFormat VclPixelFormat() const;
    int32_t VclRowLen() const;
    void ReleaseMappedRow();
    void CopyRowsFrom(TIEBitmap& source);

    // The QImage side of ieTBitmap storage lives in ieutils_vcl.cpp and is called through this
    // table, which that file installs when it is linked; the container library asks the linker
    // for it. A program that opts out (the command-line tool) then needs no Qt GUI library, and
    // its pictures cannot move into a QImage. Called only while a QImage is attached, except
    // allocate.
    struct TVclCalls {
        bool (*allocate)(TIEBitmap& bitmap);
        void (*buildRowTable)(TIEBitmap& bitmap);
        TIEPixelFormat (*formatOf)(const TIEBitmap& bitmap);
        int32_t (*rowLen)(const TIEBitmap& bitmap);
        QSize (*size)(const QImage& image);
        void (*crop)(TIEBitmap& bitmap, int32_t width, int32_t height);
        void (*sync)(TIEBitmap& bitmap);
        void (*updatePalette)(TIEBitmap& bitmap);
        void (*destroy)(QImage* image);
        void (*encapsulate)(TIEBitmap& bitmap, QImage& image);
    };
    struct TVclDelete {
        void operator()(QImage* image) const;
    };
    static const TVclCalls* vclCalls_;
    static const bool vclCallsInstalled_;
    static bool InstallVclCalls();
    void CopyPaletteEntriesFrom(TIEBitmap& source);
    void AssignFrom(TIEBitmap& source, bool withAlpha);
    void ResizeStorage(int32_t width, int32_t height);
    void PlaceBeforeShrink(int32_t newWidth, int32_t newHeight, int32_t hAlign, int32_t vAlign);
    void PlaceAfterGrow(int32_t oldWidth, int32_t oldHeight, double fillValue, int32_t hAlign,
                        int32_t vAlign);
    void MoveColumns(int32_t from, int32_t to, int32_t count);
    void MoveRows(int32_t from, int32_t to, int32_t count);

    std::unique_ptr<TIEFileBuffer> fileBuffer_;
    uint8_t* mappedRow_ = nullptr;
    std::unique_ptr<TRGB[]> palette_;
    int32_t paletteLength_ = 0;
    std::unique_ptr<TIEBitmap> alpha_;
    uint8_t* pixelBlock_ = nullptr;
    void* rawBlock_ = nullptr;
    uint8_t rawBlockKind_ = 1; // the AllocKind rawBlock_ came from
    // Single-block memory: the top row and the step to the next row (negative: bottom row first).
    uint8_t* row0_ = nullptr;
    int64_t rowStride_ = 0;
    std::unique_ptr<QImage, TVclDelete> ownedVclBitmap_;
    QImage* vclBitmap_ = nullptr;
    // Address of every row in segment and QImage storage; empty otherwise.
    std::vector<uint8_t*> rowTable_;
    std::vector<uint8_t*> mappedRows_;
    std::vector<int32_t> mappedRowIndexes_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bitCount_ = 0;
    int32_t rowLen_ = 0;
    TIEPixelFormat pixelFormat_ = ieNull;
    bool isAlpha_ = false;
    TIELocation location_ = ieFile;
    bool full_ = false;
    bool vclBitmapNotOwned_ = false;
    bool memoryNotOwned_ = false;
    int64_t memoryThreshold_ = 0;
    bool needAlloc_ = true;
    int32_t segmentCount_ = 0;
    int32_t segmentRows_ = 0;
    std::vector<void*> segments_;
};

} // namespace orbipix
