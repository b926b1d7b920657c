// The codec yardstick: every format's decode and encode, at 24 and at 2.5 megapixels, through our
// registry's reader and writer and through the format's reference library called directly
// (libjpeg-turbo, libpng, libtiff, giflib, libwebp, OpenJPEG with its threads, libheif) or, for
// PCX, TGA, BMP and PSD, a plain loop written here. Both sides start from the same bytes in
// memory, with the same parameters, and give the same pixels (BGR rows); the table gives the
// median times and the ratio ours / reference, on one worker and on all. See bench/README.md.
#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include "common/classes.h"
#include "imaging/codecs/webp/webpfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/processing/ieprocstate.h"
#include "tiffmemfile.h"

namespace orbipix {
namespace {

using TBytes = std::vector<uint8_t>;

// A picture as both sides see it: packed BGR rows, or 8-bit indices with a palette (GIF).
struct TPixels {
    // In pixels. Rows run top to bottom without padding, so row y starts at y * w * 3 in bgr and
    // at y * w in index.
    int32_t w = 0, h = 0;
    TBytes bgr;   // w * h * 3
    TBytes index; // w * h, GIF only
    // 256 entries, addressed by the bytes of index.
    std::vector<TRGB> palette;
};

// Smooth gradients with noise and hard edges (deterministic), as a photograph compresses.
TPixels MakePhoto(int32_t w, int32_t h) {
    TPixels p;
    p.w = w;
    p.h = h;
    p.bgr.resize(size_t(w) * h * 3);
    // A fixed seed gives the same pixels in each run, so times and file sizes can be compared
    // between runs.
    uint32_t seed = 12345;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Unsigned arithmetic wraps modulo 2^32 by definition. The noise is taken from the
                // top bits, as the low bits of such a generator repeat after short periods.
                seed = seed * 1664525u + 1013904223u;
                // The ramp gives 0 to 255, the noise adds 0 to 7, and alternate tiles of 97 x 89
                // pixels lose 60, so v can leave the byte range and is clamped. At x = 97, y = 0,
                // c = 0 the ramp is 3 and the tile takes 60 off, which ends as 0.
                const int v = (x * (c + 1) / 31 + y / (17 + c)) % 256 + int(seed >> 29) -
                              ((x / 97 + y / 89) % 2) * 60;
                p.bgr[(size_t(y) * w + x) * 3 + c] = uint8_t(std::clamp(v, 0, 255));
            }
    // The palette picture of GIF: 3-3-2 bits of the same pixels.
    p.palette.resize(256);
    // Index bits 0-1 are blue, 2-4 green and 5-7 red, each spread over 0 to 255. Index 227 (binary
    // 11100011) gives blue 255, green 0, red 255. The packing of p.index below must keep the same
    // layout.
    for (int i = 0; i < 256; ++i)
        p.palette[i] = TRGB{uint8_t((i & 3) * 85), uint8_t(((i >> 2) & 7) * 255 / 7),
                            uint8_t((i >> 5) * 255 / 7)};
    p.index.resize(size_t(w) * h);
    // Keeps the top bits of the channels. B, G, R of 200, 100, 30 become 3, 3 and 0, so the index
    // is 3 << 2 | 3 = 15, which the palette shows as blue 255, green 109, red 0.
    for (size_t i = 0; i < p.index.size(); ++i)
        p.index[i] = uint8_t((p.bgr[3 * i + 2] >> 5) << 5 | (p.bgr[3 * i + 1] >> 5) << 2 |
                             p.bgr[3 * i] >> 6);
    return p;
}

// Copies row by row through Scanline, so nothing is assumed about how the bitmap lays out or pads
// its rows. The palette is set for the indexed form alone. The caller owns the result.
std::unique_ptr<TIEBitmap> ToBitmap(const TPixels& p, bool indexed) {
    auto owned = std::make_unique<TIEBitmap>(p.w, p.h, indexed ? ie8p : ie24RGB);
    TIEBitmap& b = *owned;
    for (int32_t y = 0; y < p.h; ++y)
        if (indexed)
            std::memcpy(b.Scanline(y), &p.index[size_t(y) * p.w], size_t(p.w));
        else
            std::memcpy(b.Scanline(y), &p.bgr[size_t(y) * p.w * 3], size_t(p.w) * 3);
    if (indexed)
        for (int i = 0; i < 256; ++i)
            b.SetPaletteColor(i, p.palette[size_t(i)]);
    return owned;
}

// The BGR rows of a decoded bitmap, whatever its pixel format.
TBytes BgrOf(TIEBitmap& b) {
    // The conversion works on a copy, so the caller's bitmap keeps its own pixel format. Main
    // calls this outside the timed part, where the extra copy costs nothing in the figures.
    TIEBitmap copy;
    copy.Assign(&b);
    if (copy.PixelFormat() != ie24RGB)
        copy.ConvertToPixelFormat(ie24RGB);
    TBytes out(size_t(copy.Width()) * copy.Height() * 3);
    for (int32_t y = 0; y < copy.Height(); ++y)
        std::memcpy(&out[size_t(y) * copy.Width() * 3], copy.Scanline(y), size_t(copy.Width()) * 3);
    return out;
}

// ---- our side: the registry's reader and writer ----

bool OurDecode(int32_t fileType, TMemoryStream& stream, TIEBitmap& out) {
    // Looks the reader up by file type and runs it with fresh parameters. A set abort flag is what
    // counts as failure here. The stream is rewound first because Main passes the same one to run
    // after run.
    const auto entry = FindFileFormatEntry(fileType);
    stream.SetPosition(0);
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    entry->ReadProc(stream, out, params, false, progress);
    return !abort.load();
}

// Into a stream kept across runs, as the references write into a vector kept across runs: the
// figure is the writer's work, not the growth of a fresh output buffer.
bool OurEncode(int32_t fileType, TIEBitmap& image, const std::function<void(TIOParamsVals&)>& set,
               TMemoryStream& stream) {
    const auto entry = FindFileFormatEntry(fileType);
    // Emptied as well as rewound: bytes left from a longer earlier file would otherwise stay
    // behind the new one, and Main takes the stream's size as the size of our file.
    stream.SetSize(0);
    stream.SetPosition(0);
    TIOParamsVals params;
    params.BitsPerSample = 8;
    // An indexed picture has one sample per pixel, a BGR one three. These values are set before
    // the format's own function runs, so that function may override them.
    params.SamplesPerPixel = image.PixelFormat() == ie8p ? 1 : 3;
    if (set)
        set(params);
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    entry->WriteProc(stream, image, params, progress);
    return !abort.load();
}

// ---- references ----

// JPEG: libjpeg-turbo, BGR in and out, quality 90, 4:2:0, optimised Huffman tables (our defaults).
struct TJpegError {
    // Must stay the first member: JpegFail gets a pointer to mgr and casts it to the whole
    // TJpegError to reach jump.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
void JpegFail(j_common_ptr c) {
    // libjpeg requires that error_exit does not return, and its default handler ends the process.
    // This one jumps back to the setjmp of the running decode or encode, which cleans up and
    // returns false.
    longjmp(reinterpret_cast<TJpegError*>(c->err)->jump, 1);
}

// The two size arguments are unnamed and keep the caller's values; bgr is sized from the
// dimensions libjpeg reports. The worker count is unused too, as the decode runs on the calling
// thread.
bool JpegDecode(const TBytes& file, TBytes& bgr, int32_t, int32_t&, int32_t&) {
    jpeg_decompress_struct d;
    TJpegError e;
    d.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = JpegFail;
    if (setjmp(e.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    // Has to stand between jpeg_read_header, which picks a default output space, and
    // jpeg_start_decompress, which fixes it. JCS_EXT_BGR is a libjpeg-turbo extension that
    // delivers BGR directly, so no swap pass is added to the time.
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    bgr.resize(size_t(d.output_width) * d.output_height * 3);
    // The library advances output_scanline itself, so the row address is worked out again from it
    // on each turn.
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &bgr[size_t(d.output_scanline) * d.output_width * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

bool JpegEncode(const TPixels& p, TBytes& out, int32_t) {
    jpeg_compress_struct c;
    TJpegError e;
    c.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = JpegFail;
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    if (setjmp(e.jump)) {
        jpeg_destroy_compress(&c);
        free(mem);
        return false;
    }
    jpeg_create_compress(&c);
    // With mem null and size 0 the library allocates the buffer and enlarges it as needed. The
    // caller has to release it with free.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(p.w);
    c.image_height = JDIMENSION(p.h);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    // The defaults depend on in_color_space, so that is set before. Quality and Huffman
    // optimisation come after, because this call would reset them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    c.optimize_coding = TRUE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&p.bgr[size_t(c.next_scanline) * p.w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Flushes the last data and stores the final address and length in mem and size, so the copy
    // into out has to come later.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    out.assign(mem, mem + size);
    free(mem);
    return true;
}

// PNG: libpng, 8-bit RGB, no filter, zlib level 6 (what our writer is given).
struct TPngRead {
    // A borrowed file and the read position in it; the bytes must outlive the decode.
    const TBytes* file;
    size_t at;
};
// libpng wants exactly n bytes or an error. png_error does not return: it jumps to the setjmp in
// PngDecode, so the copy below runs only when enough bytes are left.
void PngReadMem(png_structp png, png_bytep data, size_t n) {
    auto* r = static_cast<TPngRead*>(png_get_io_ptr(png));
    if (r->at + n > r->file->size())
        png_error(png, "end of data");
    std::memcpy(data, r->file->data() + r->at, n);
    r->at += n;
}
// The pointer registered with png_set_write_fn comes back through png_get_io_ptr; here it is the
// output vector, to which the chunk is appended.
void PngWriteMem(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<TBytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Nothing is buffered on the way to the vector, so there is nothing to flush. Passing a function
// of our own keeps libpng from using its default, which expects a FILE.
void PngFlush(png_structp) {}

bool PngDecode(const TBytes& file, TBytes& bgr, int32_t, int32_t& w, int32_t& h) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Errors raised by libpng after this point land here, so the read structures are released in
    // one place.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    TPngRead r{&file, 0};
    png_set_read_fn(png, &r, PngReadMem);
    png_read_info(png, info);
    w = int32_t(png_get_image_width(png, info));
    h = int32_t(png_get_image_height(png, info));
    // Transformations must be requested before png_read_update_info, which applies them to the row
    // layout. The rows are then taken as three bytes per pixel, so the file has to be 8-bit RGB
    // without alpha.
    png_set_bgr(png);
    png_read_update_info(png, info);
    bgr.resize(size_t(w) * h * 3);
    for (int32_t y = 0; y < h; ++y)
        png_read_row(png, &bgr[size_t(y) * w * 3], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool PngEncode(const TPixels& p, TBytes& out, int32_t) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    out.clear();
    // out is cleared first because the callback only appends, and Main passes the same vector in
    // each run.
    png_set_write_fn(png, &out, PngWriteMem, PngFlush);
    png_set_IHDR(png, info, png_uint_32(p.w), png_uint_32(p.h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    // Affects the rows, not the header, so it comes after png_write_info and before the first row:
    // the file is RGB while the source rows stay BGR.
    png_set_bgr(png);
    for (int32_t y = 0; y < p.h; ++y)
        png_write_row(png, &p.bgr[size_t(y) * p.w * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// TIFF: libtiff on a memory file, strips read and written whole (TIFFReadEncodedStrip,
// TIFFWriteEncodedStrip), RGB turned into BGR rows.
using bench::OpenMem;
using bench::TMemFile;

// Exchanges the first and third byte of each pixel in place. Doing it twice restores the row, so
// the same function serves decode (RGB to BGR) and encode (BGR to RGB).
void SwapRB(uint8_t* row, size_t pixels) {
    for (size_t x = 0; x < pixels; ++x)
        std::swap(row[3 * x], row[3 * x + 2]);
}

// Expects 8-bit RGB with interleaved samples in strips. Strips are decoded straight into their
// final place in bgr and swapped there, so no second buffer is needed.
bool TiffDecode(const TBytes& file, TBytes& bgr, int32_t, int32_t& w, int32_t& h) {
    TMemFile f;
    f.in = &file;
    TIFF* t = OpenMem(f, "r");
    if (!t)
        return false;
    uint32_t tw = 0, th = 0, rps = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &th);
    // The defaulted getter matters when the tag is absent: the default is the largest 32-bit
    // value, meaning one strip for the picture, and the minimum below then gives th rows.
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
    w = int32_t(tw);
    h = int32_t(th);
    bgr.resize(size_t(w) * h * 3);
    const size_t rowBytes = size_t(w) * 3;
    bool ok = true;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t) && ok; ++s) {
        // The last strip may be shorter. With 4000 rows in strips of 64, for example, strip 62
        // starts at row 3968 and holds 32 rows.
        const uint32_t rows = std::min(rps, th - s * rps);
        uint8_t* at = &bgr[size_t(s) * rps * rowBytes];
        ok = TIFFReadEncodedStrip(t, s, at, tmsize_t(rows * rowBytes)) >= 0;
        SwapRB(at, size_t(rows) * w);
    }
    TIFFClose(t);
    return ok;
}

// The rows per strip and compression of the file our writer made, which the reference copies.
struct TTiffLayout {
    // A predictor of 1 means none. rowsPerStrip must be above zero before TiffEncodeAs uses the
    // layout, as its loop advances by it.
    uint32_t rowsPerStrip = 0;
    uint16_t compression = 0, predictor = 1;
};
// Keyed by the picture's width as text. Main fills an entry from our writer's file before the
// encode race, and TiffEncode reads it, so the widths in kSizes have to differ.
std::map<std::string, TTiffLayout> tiffLayouts;

bool TiffEncodeAs(const TPixels& p, TBytes& out, const TTiffLayout& layout) {
    TMemFile f;
    TIFF* t = OpenMem(f, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(p.w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(p.h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
    // The predictor tag belongs to the compression codec, so it can be set only after the
    // compression, and only for a codec that knows it. A value of 1 is the default and needs no
    // tag.
    if (layout.predictor != 1)
        TIFFSetField(t, TIFFTAG_PREDICTOR, layout.predictor);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    const size_t rowBytes = size_t(p.w) * 3;
    TBytes strip(rowBytes * layout.rowsPerStrip);
    bool ok = true;
    for (uint32_t s = 0, y = 0; y < uint32_t(p.h) && ok; ++s, y += layout.rowsPerStrip) {
        const uint32_t rows = std::min(layout.rowsPerStrip, uint32_t(p.h) - y);
        // The swap to RGB happens in a scratch strip, because the photo is shared by all formats
        // and runs and must stay BGR.
        std::memcpy(strip.data(), &p.bgr[size_t(y) * rowBytes], rows * rowBytes);
        SwapRB(strip.data(), size_t(rows) * p.w);
        ok = TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(rows * rowBytes)) >= 0;
    }
    // Closing writes the directory into the memory file, so the bytes can be moved out only after
    // it.
    TIFFClose(t);
    out = std::move(f.bytes);
    return ok;
}

// Reads back the three settings the reference must share with our file for a fair race. The
// defaulted getters supply the standard values for tags the file leaves out.
TTiffLayout LayoutOf(const TBytes& file) {
    TMemFile f;
    f.in = &file;
    TIFF* t = OpenMem(f, "r");
    TTiffLayout l;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &l.rowsPerStrip);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &l.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &l.predictor);
    TIFFClose(t);
    return l;
}

// GIF: giflib, the 256-colour picture; the decode expands the indices through the palette.
struct TGifRead {
    // The borrowed file bytes and the read position, handed to giflib as its user data.
    const TBytes* file;
    size_t at;
};
// Copies at most what is left and returns that count. giflib treats a count below n as a read
// error, so a truncated file makes the decode fail instead of reading past the end.
int GifReadMem(GifFileType* g, GifByteType* buf, int n) {
    auto* r = static_cast<TGifRead*>(g->UserData);
    const size_t k = std::min(size_t(n), r->file->size() - r->at);
    std::memcpy(buf, r->file->data() + r->at, k);
    r->at += k;
    return int(k);
}
int GifWriteMem(GifFileType* g, const GifByteType* buf, int n) {
    auto* out = static_cast<TBytes*>(g->UserData);
    out->insert(out->end(), buf, buf + n);
    return n;
}

bool GifDecode(const TBytes& file, TBytes& bgr, int32_t, int32_t& w, int32_t& h) {
    TGifRead r{&file, 0};
    int error = 0;
    GifFileType* g = DGifOpen(&r, GifReadMem, &error);
    if (!g)
        return false;
    // DGifSlurp decodes all images of the file into memory owned by g; just the first one is used.
    // A file without an image counts as a failure.
    if (DGifSlurp(g) != GIF_OK || g->ImageCount < 1) {
        DGifCloseFile(g, &error);
        return false;
    }
    const SavedImage& image = g->SavedImages[0];
    // An image's own palette takes precedence over the global one, as the GIF format has it.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : g->SColorMap;
    w = image.ImageDesc.Width;
    h = image.ImageDesc.Height;
    bgr.resize(size_t(w) * h * 3);
    // The raster covers the image's rectangle, not the logical screen, so the count comes from the
    // image descriptor's size.
    const size_t n = size_t(w) * h;
    for (size_t i = 0; i < n; ++i) {
        const GifColorType c = map->Colors[image.RasterBits[i]];
        bgr[3 * i] = c.Blue;
        bgr[3 * i + 1] = c.Green;
        bgr[3 * i + 2] = c.Red;
    }
    // Frees the raster and the palettes, so it has to follow the expansion above.
    DGifCloseFile(g, &error);
    return true;
}

bool GifEncode(const TPixels& p, TBytes& out, int32_t) {
    out.clear();
    int error = 0;
    GifFileType* g = EGifOpen(&out, GifWriteMem, &error);
    if (!g)
        return false;
    // giflib accepts only powers of two as the number of colours; 256 matches the 8-bit indices
    // and the palette made by MakePhoto.
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i)
        map->Colors[i] =
            GifColorType{p.palette[size_t(i)].r, p.palette[size_t(i)].g, p.palette[size_t(i)].b};
    // The palette is written once, as the global one; the null map in the image descriptor makes
    // the image use it. The && keeps the descriptor from being written after a failed screen
    // header.
    bool ok = EGifPutScreenDesc(g, p.w, p.h, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(g, 0, 0, p.w, p.h, false, nullptr) == GIF_OK;
    for (int32_t y = 0; y < p.h && ok; ++y)
        ok = EGifPutLine(g, const_cast<GifPixelType*>(&p.index[size_t(y) * p.w]), p.w) == GIF_OK;
    // giflib made its own copy of the map for the screen descriptor, so ours is released here.
    GifFreeMapObject(map);
    // Writes the trailer through GifWriteMem, so out must still be alive and is complete only
    // afterwards.
    EGifCloseFile(g, &error);
    return ok;
}

// WebP: libwebp's simple API (lossy, quality 90), as our writer calls it.
bool WebpDecode(const TBytes& file, TBytes& bgr, int32_t, int32_t& w, int32_t& h) {
    // Reads the size from the header alone, so the buffer can be made before decoding and the
    // pixels go straight into it with a stride of w * 3.
    if (!WebPGetInfo(file.data(), file.size(), &w, &h))
        return false;
    bgr.resize(size_t(w) * h * 3);
    return WebPDecodeBGRInto(file.data(), file.size(), bgr.data(), bgr.size(), w * 3) != nullptr;
}

bool WebpEncode(const TPixels& p, TBytes& out, int32_t) {
    uint8_t* mem = nullptr;
    // The library allocates mem, which must go back through WebPFree, and returns 0 on failure.
    const size_t size = WebPEncodeBGR(p.bgr.data(), p.w, p.h, p.w * 3, 90, &mem);
    out.assign(mem, mem + size);
    WebPFree(mem);
    return size > 0;
}

// JPEG 2000: OpenJPEG on the worker count, lossless JP2 with our writer's parameters.
struct TOpjMem {
    // One of the two pointers is set, depending on direction: bytes when writing, in when reading.
    // at is the position that read, write, skip and seek share.
    TBytes* bytes;
    const TBytes* in;
    size_t at;
};
OPJ_SIZE_T OpjRead(void* buf, OPJ_SIZE_T n, void* user) {
    auto* m = static_cast<TOpjMem*>(user);
    const size_t k = std::min(size_t(n), m->in->size() - m->at);
    // OpenJPEG expects this value, not 0, at the end of the stream.
    if (k == 0)
        return OPJ_SIZE_T(-1);
    std::memcpy(buf, m->in->data() + m->at, k);
    m->at += k;
    return k;
}
// Writes at the position instead of appending, and grows the vector only when needed: the JP2
// writer seeks back to fill in a box length once the code stream's size is known.
OPJ_SIZE_T OpjWrite(void* buf, OPJ_SIZE_T n, void* user) {
    auto* m = static_cast<TOpjMem*>(user);
    if (m->at + n > m->bytes->size())
        m->bytes->resize(m->at + n);
    std::memcpy(m->bytes->data() + m->at, buf, n);
    m->at += n;
    return n;
}
OPJ_OFF_T OpjSkip(OPJ_OFF_T n, void* user) {
    auto* m = static_cast<TOpjMem*>(user);
    // Added as signed numbers, so a negative n moves the position back.
    m->at = size_t(OPJ_OFF_T(m->at) + n);
    return n;
}
OPJ_BOOL OpjSeek(OPJ_OFF_T n, void* user) {
    static_cast<TOpjMem*>(user)->at = size_t(n);
    return OPJ_TRUE;
}
// The stream keeps the address of m, so m must outlive it. The null third argument means no free
// function: destroying the stream leaves m alone.
opj_stream_t* OpjStream(TOpjMem& m, bool input) {
    opj_stream_t* s = opj_stream_create(1 << 20, input ? OPJ_TRUE : OPJ_FALSE);
    opj_stream_set_user_data(s, &m, nullptr);
    if (input) {
        // The reader needs the total length to know how many bytes remain, as the callbacks alone
        // cannot tell it.
        opj_stream_set_user_data_length(s, m.in->size());
        opj_stream_set_read_function(s, OpjRead);
    } else {
        opj_stream_set_write_function(s, OpjWrite);
    }
    opj_stream_set_skip_function(s, OpjSkip);
    opj_stream_set_seek_function(s, OpjSeek);
    return s;
}

bool J2kDecode(const TBytes& file, TBytes& bgr, int32_t workers, int32_t& w, int32_t& h) {
    TOpjMem m{nullptr, &file, 0};
    opj_stream_t* s = OpjStream(m, true);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    opj_image_t* image = nullptr;
    // The && chain keeps the order OpenJPEG requires and stops at the first failure. image is
    // looked at only in the last test, after the header has created it.
    bool ok = opj_setup_decoder(codec, &dp) && opj_codec_set_threads(codec, workers) &&
              opj_read_header(s, codec, &image) && opj_decode(codec, s, image) &&
              opj_end_decompress(codec, s) && image->numcomps >= 3;
    if (ok) {
        w = int32_t(image->comps[0].w);
        h = int32_t(image->comps[0].h);
        bgr.resize(size_t(w) * h * 3);
        const size_t n = size_t(w) * h;
        const OPJ_INT32 *r = image->comps[0].data, *g = image->comps[1].data,
                        *b = image->comps[2].data;
        // OpenJPEG returns one plane of 32-bit integers per component, in the order red, green,
        // blue. They are interleaved into BGR bytes here, taken as 8-bit values at full
        // resolution.
        for (size_t i = 0; i < n; ++i) {
            bgr[3 * i] = uint8_t(b[i]);
            bgr[3 * i + 1] = uint8_t(g[i]);
            bgr[3 * i + 2] = uint8_t(r[i]);
        }
    }
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(s);
    return ok;
}

bool J2kEncode(const TPixels& p, TBytes& out, int32_t workers) {
    // Zeroed first, which leaves the offsets at 0 and the samples unsigned; only the remaining
    // fields are filled in.
    opj_image_cmptparm_t parts[3] = {};
    for (auto& c : parts) {
        c.dx = c.dy = 1;
        c.w = OPJ_UINT32(p.w);
        c.h = OPJ_UINT32(p.h);
        c.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, parts, OPJ_CLRSPC_SRGB);
    // The image area has to be set by the caller: opj_image_create sizes the components but leaves
    // x1 and y1 alone.
    image->x1 = OPJ_UINT32(p.w);
    image->y1 = OPJ_UINT32(p.h);
    const size_t n = size_t(p.w) * p.h;
    for (size_t i = 0; i < n; ++i) {
        image->comps[0].data[i] = p.bgr[3 * i + 2];
        image->comps[1].data[i] = p.bgr[3 * i + 1];
        image->comps[2].data[i] = p.bgr[3 * i];
    }
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    // One layer whose rate is 0, with allocation by rate, means that nothing is discarded. The
    // default wavelet is the reversible one, and the component transform (tcp_mct) goes with it,
    // so the file is lossless. Any other rate would lose data and spoil the size comparison.
    cp.tcp_numlayers = 1;
    cp.tcp_rates[0] = 0;
    cp.cp_disto_alloc = 1;
    cp.prog_order = OPJ_LRCP;
    cp.numresolution = 6;
    cp.tcp_mct = 1;
    out.clear();
    TOpjMem m{&out, nullptr, 0};
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_stream_t* s = OpjStream(m, false);
    const bool ok = opj_setup_encoder(codec, &cp, image) && opj_codec_set_threads(codec, workers) &&
                    opj_start_compress(codec, image, s) && opj_encode(codec, s) &&
                    opj_end_compress(codec, s);
    out.resize(m.at);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok;
}

// HEIF: libheif, interleaved RGB turned into BGR rows; the files are made by libheif's HEVC
// encoder (we have no HEIF writer).
bool HeifDecode(const TBytes& file, TBytes& bgr, int32_t workers, int32_t& w, int32_t& h) {
    heif_context* ctx = heif_context_alloc();
    heif_context_set_max_decoding_threads(ctx, workers);
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    // Three steps, each tried only if the one before succeeded. The context reads the file without
    // copying it, so file must stay unchanged until heif_context_free.
    bool ok =
        heif_context_read_from_memory_without_copy(ctx, file.data(), file.size(), nullptr).code ==
            heif_error_Ok &&
        heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
                .code == heif_error_Ok;
    if (ok) {
        w = heif_image_get_width(image, heif_channel_interleaved);
        h = heif_image_get_height(image, heif_channel_interleaved);
        int stride = 0;
        const uint8_t* px = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        bgr.resize(size_t(w) * h * 3);
        // stride may exceed w * 3, so source rows are found by the stride while the output rows
        // are packed.
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* s = px + size_t(y) * stride;
            uint8_t* d = &bgr[size_t(y) * w * 3];
            for (int32_t x = 0; x < w; ++x) {
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        }
    }
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(ctx);
    return ok;
}

// Receives the finished file in memory and appends it to the vector passed as user data.
heif_error HeifWriteMem(heif_context*, const void* data, size_t size, void* user) {
    auto* out = static_cast<TBytes*>(user);
    out->insert(out->end(), static_cast<const uint8_t*>(data),
                static_cast<const uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// An empty result means that no HEVC encoder is available or that a step failed. Main then prints
// a message and skips the format.
TBytes HeifFile(const TPixels& p) {
    TBytes out;
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code ==
            heif_error_Ok &&
        heif_image_create(p.w, p.h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image)
                .code == heif_error_Ok) {
        heif_image_add_plane(image, heif_channel_interleaved, p.w, p.h, 8);
        int stride = 0;
        uint8_t* px = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // Index 2 - c turns BGR into the RGB order of the interleaved plane: c = 0 takes the red
        // byte at offset 2. The rows go by the plane's stride.
        for (int32_t y = 0; y < p.h; ++y)
            for (int32_t x = 0; x < p.w; ++x)
                for (int c = 0; c < 3; ++c)
                    px[size_t(y) * stride + 3 * x + c] = p.bgr[(size_t(y) * p.w + x) * 3 + 2 - c];
        heif_encoder_set_lossy_quality(encoder, 90);
        if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code ==
            heif_error_Ok) {
            // The 1 is the version of the writer structure, which tells libheif which fields
            // exist.
            heif_writer writer{1, HeifWriteMem};
            heif_context_write(ctx, &writer, &out);
        }
    }
    heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(ctx);
    return out;
}

// ---- plain reference loops: PCX, TGA, BMP, PSD ----

uint16_t Le16(const uint8_t* p) {
    // The four readers assemble numbers byte by byte, so the result does not depend on the host's
    // byte order or on alignment. They check no length: the caller must know that the bytes are
    // there.
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    // The top byte is made unsigned before the shift, as shifting it into the sign bit of an int
    // would not give a proper positive value. Bytes 36 00 00 00 (hex) give 54.
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}
uint32_t Be32(const uint8_t* p) {
    return uint32_t(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}
uint16_t Be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
// Stores the low 16 bits, low byte first, and drops the rest. Put32 relies on this order and sends
// its low half first.
void Put16(TBytes& o, uint32_t v) {
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}
void Put32(TBytes& o, uint32_t v) {
    Put16(o, v & 0xFFFF);
    Put16(o, v >> 16);
}

// PCX: 8 bits, 3 planes, RLE per plane line.
bool PcxDecode(const TBytes& f, TBytes& bgr, int32_t, int32_t& w, int32_t& h) {
    if (f.size() < 128 || f[0] != 10 || f[3] != 8 || f[65] != 3)
        return false;
    // The header holds the first and last column and row, both inclusive, hence the + 1: 0 and
    // 1999 make a width of 2000.
    w = Le16(&f[8]) - Le16(&f[4]) + 1;
    h = Le16(&f[10]) - Le16(&f[6]) + 1;
    const size_t bpl = Le16(&f[66]);
    bgr.resize(size_t(w) * h * 3);
    // Holds one picture row as three planes of bpl bytes: red, then green, then blue. bpl can be
    // larger than w; the padding is decoded but not copied.
    TBytes line(bpl * 3);
    size_t at = 128;
    for (int32_t y = 0; y < h; ++y) {
        size_t k = 0;
        while (k < line.size() && at < f.size()) {
            uint8_t b = f[at++];
            size_t run = 1;
            // Two set top bits mark a run whose length is in the low six bits: C5 20 (hex) is five
            // bytes of 20. Any other byte stands for itself.
            if ((b & 0xC0) == 0xC0 && at < f.size()) {
                run = b & 0x3F;
                b = f[at++];
            }
            // Cuts a run that would pass the end of the line buffer, so a damaged count cannot
            // write beyond it.
            run = std::min(run, line.size() - k);
            std::memset(&line[k], b, run);
            k += run;
        }
        uint8_t* d = &bgr[size_t(y) * w * 3];
        for (int32_t x = 0; x < w; ++x) {
            d[3 * x] = line[2 * bpl + x];
            d[3 * x + 1] = line[bpl + x];
            d[3 * x + 2] = line[x];
        }
    }
    return true;
}

bool PcxEncode(const TPixels& p, TBytes& out, int32_t) {
    out.assign(128, 0);
    // Lines are padded to an even length: 2001 becomes 2002, while the widths used here stay as
    // they are.
    const size_t bpl = size_t(p.w + (p.w & 1));
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    out[8] = uint8_t(p.w - 1);
    out[9] = uint8_t((p.w - 1) >> 8);
    out[10] = uint8_t(p.h - 1);
    out[11] = uint8_t((p.h - 1) >> 8);
    out[65] = 3;
    out[66] = uint8_t(bpl);
    out[67] = uint8_t(bpl >> 8);
    out[68] = 0;
    // Starts as zeros and only the first w bytes are rewritten, so a padding byte stays 0.
    TBytes line(bpl);
    for (int32_t y = 0; y < p.h; ++y)
        for (int plane = 0; plane < 3; ++plane) {
            const uint8_t* s = &p.bgr[size_t(y) * p.w * 3];
            for (int32_t x = 0; x < p.w; ++x)
                line[size_t(x)] = s[3 * x + 2 - plane];
            // Runs start afresh for each plane and stop at 63, the most that six bits can hold.
            for (size_t x = 0; x < bpl;) {
                size_t run = 1;
                while (x + run < bpl && run < 63 && line[x + run] == line[x])
                    ++run;
                // A single byte with both top bits set would be read back as a run marker, so it
                // is written as a run of one: D0 becomes C1 D0 (hex).
                if (run > 1 || (line[x] & 0xC0) == 0xC0)
                    out.push_back(uint8_t(0xC0 | run));
                out.push_back(line[x]);
                x += run;
            }
        }
    return true;
}

// TGA: type 10 (RLE true colour), 24 bits, rows bottom-up.
bool TgaDecode(const TBytes& f, TBytes& bgr, int32_t, int32_t& w, int32_t& h) {
    if (f.size() < 18 || f[2] != 10 || f[16] != 24)
        return false;
    w = Le16(&f[12]);
    h = Le16(&f[14]);
    // Bit 5 of the descriptor says that the first row in the file is the top one; otherwise the
    // rows are turned over at the end.
    const bool topDown = (f[17] & 0x20) != 0;
    bgr.resize(size_t(w) * h * 3);
    // The first byte of the header is the length of an identification field that lies between
    // header and pixels.
    size_t at = 18 + f[0];
    const size_t total = size_t(w) * h;
    uint8_t* flat = bgr.data(); // in file order, then the rows put top-down in place
    for (size_t i = 0; i < total && at < f.size();) {
        const uint8_t head = f[at++];
        // The low seven bits hold the count minus one, so packets cover 1 to 128 pixels. The count
        // is cut to the pixels still missing. As flat is one sequence, a packet may also cross a
        // row's end.
        const size_t n = std::min<size_t>((head & 0x7F) + 1, total - i);
        // The top bit marks a repeat: 84 (hex) means the next pixel five times. Without it, n
        // different pixels follow.
        if (head & 0x80) {
            if (at + 3 > f.size())
                return false;
            for (size_t k = 0; k < n; ++k)
                std::memcpy(&flat[3 * (i + k)], &f[at], 3);
            at += 3;
        } else {
            if (at + 3 * n > f.size())
                return false;
            std::memcpy(&flat[3 * i], &f[at], 3 * n);
            at += 3 * n;
        }
        i += n;
    }
    // Swaps rows from the outside in, up to h / 2; with an odd height the middle row is already in
    // place.
    if (!topDown)
        for (int32_t y = 0; y < h / 2; ++y)
            std::swap_ranges(&bgr[size_t(y) * w * 3], &bgr[size_t(y + 1) * w * 3],
                             &bgr[size_t(h - 1 - y) * w * 3]);
    return true;
}

bool TgaEncode(const TPixels& p, TBytes& out, int32_t) {
    out.assign(18, 0);
    out[2] = 10;
    out[12] = uint8_t(p.w);
    out[13] = uint8_t(p.w >> 8);
    out[14] = uint8_t(p.h);
    out[15] = uint8_t(p.h >> 8);
    out[16] = 24;
    // Byte 17 of the header stays 0, which declares rows from bottom to top, so the last row is
    // written first.
    for (int32_t y = p.h - 1; y >= 0; --y) {
        const uint8_t* s = &p.bgr[size_t(y) * p.w * 3];
        for (int32_t x = 0; x < p.w;) {
            int32_t run = 1;
            while (x + run < p.w && run < 128 && std::memcmp(s + 3 * (x + run), s + 3 * x, 3) == 0)
                ++run;
            if (run > 1) {
                out.push_back(uint8_t(0x80 | (run - 1)));
                out.insert(out.end(), s + 3 * x, s + 3 * x + 3);
                x += run;
                continue;
            }
            // The literal grows until the pixel after it equals its own neighbour, as that pixel
            // starts a run. For A B C C C it stops at two pixels and writes 01 A B; the next turn
            // writes 82 C (hex).
            int32_t lit = 1;
            while (x + lit < p.w && lit < 128 &&
                   (x + lit + 1 >= p.w ||
                    std::memcmp(s + 3 * (x + lit), s + 3 * (x + lit + 1), 3) != 0))
                ++lit;
            out.push_back(uint8_t(lit - 1));
            out.insert(out.end(), s + 3 * x, s + 3 * (x + lit));
            x += lit;
        }
    }
    return true;
}

// BMP: 24 bits, uncompressed, rows bottom-up padded to four bytes.
bool BmpDecode(const TBytes& f, TBytes& bgr, int32_t, int32_t& w, int32_t& h) {
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M' || Le16(&f[28]) != 24)
        return false;
    // The pixels' place is read from the header instead of being assumed to be 54, since other
    // data may stand before them.
    const uint32_t offset = Le32(&f[10]);
    w = int32_t(Le32(&f[18]));
    // A negative height means that rows are stored from top to bottom. The sign picks the source
    // row below, and h returns the absolute value.
    const int32_t rawH = int32_t(Le32(&f[22]));
    h = std::abs(rawH);
    // Rounds up to a multiple of four: a width of 2001 needs 6003 bytes and takes 6004.
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    if (offset + stride * h > f.size())
        return false;
    bgr.resize(size_t(w) * h * 3);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(&bgr[size_t(y) * w * 3], &f[offset + stride * size_t(rawH > 0 ? h - 1 - y : y)],
                    size_t(w) * 3);
    return true;
}

bool BmpEncode(const TPixels& p, TBytes& out, int32_t) {
    const size_t stride = (size_t(p.w) * 3 + 3) & ~size_t(3);
    out.clear();
    out.reserve(54 + stride * p.h);
    out.push_back('B');
    out.push_back('M');
    // The file's size: the 14-byte file header, the 40-byte info header and the padded rows. For
    // 6000 x 4000 that is 54 + 18000 * 4000 = 72000054.
    Put32(out, uint32_t(54 + stride * p.h));
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, uint32_t(p.w));
    Put32(out, uint32_t(p.h));
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, uint32_t(stride * p.h));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // The header must be complete at 54 bytes by now, since the rows go to fixed offsets from
    // there. The new bytes are zero, which also fills the row padding.
    out.resize(54 + stride * p.h);
    for (int32_t y = 0; y < p.h; ++y)
        std::memcpy(&out[54 + stride * size_t(p.h - 1 - y)], &p.bgr[size_t(y) * p.w * 3],
                    size_t(p.w) * 3);
    return true;
}

// PSD: 8-bit RGB, the merged image PackBits-compressed per channel row. The file is written here
// (we have no PSD writer), and the reference decode reads its merged image.
void PackBits(const uint8_t* s, size_t n, TBytes& out) {
    for (size_t x = 0; x < n;) {
        size_t run = 1;
        while (x + run < n && run < 128 && s[x + run] == s[x])
            ++run;
        // Runs of two stay in a literal, where they cost no more. A run is stored as 257 - run:
        // five equal bytes give 252, which is -4 as a signed byte, and the decoder takes 1 - (-4)
        // = 5. The limit of 128 gives -127, so the no-operation code -128 is not produced.
        if (run >= 3) {
            out.push_back(uint8_t(257 - run));
            out.push_back(s[x]);
            x += run;
            continue;
        }
        // The literal ends just before three equal bytes, so that the next turn can store them as
        // a run, or at 128 bytes.
        size_t lit = 0;
        while (x + lit < n && lit < 128 &&
               !(x + lit + 2 < n && s[x + lit] == s[x + lit + 1] && s[x + lit] == s[x + lit + 2]))
            ++lit;
        // Makes sure that x moves on in each turn.
        lit = std::max<size_t>(lit, 1);
        out.push_back(uint8_t(lit - 1));
        out.insert(out.end(), s + x, s + x + lit);
        x += lit;
    }
}

TBytes PsdFile(const TPixels& p) {
    // Signature, version 1, six reserved zero bytes and the channel count 3. Height, width, depth
    // 8 and RGB mode 3 follow, which makes 26 bytes in all, the minimum PsdDecode asks for.
    TBytes out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t(v >> s));
    };
    be32(uint32_t(p.h));
    be32(uint32_t(p.w));
    out.insert(out.end(), {0, 8, 0, 3});
    be32(0); // colour mode data
    be32(0); // image resources
    be32(0); // layers
    out.insert(out.end(), {0, 1});
    // One compressed row per channel and line, at index c * h + y. They are kept apart because the
    // table of all row lengths must stand in the file before the first row's data.
    std::vector<TBytes> rows(size_t(p.h) * 3);
    TBytes line(size_t(p.w));
    for (int c = 0; c < 3; ++c)
        for (int32_t y = 0; y < p.h; ++y) {
            for (int32_t x = 0; x < p.w; ++x)
                line[size_t(x)] = p.bgr[(size_t(y) * p.w + x) * 3 + 2 - c];
            PackBits(line.data(), line.size(), rows[size_t(c) * p.h + y]);
        }
    // Lengths are stored in two bytes, high byte first, so a packed row may not exceed 65535
    // bytes. PackBits adds at most one byte per 128, so the 6000-pixel rows stay far below that.
    for (const TBytes& r : rows) {
        out.push_back(uint8_t(r.size() >> 8));
        out.push_back(uint8_t(r.size()));
    }
    for (const TBytes& r : rows)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

bool PsdDecode(const TBytes& f, TBytes& bgr, int32_t, int32_t& w, int32_t& h) {
    if (f.size() < 26 || std::memcmp(f.data(), "8BPS", 4) != 0 || Be16(&f[12]) < 3)
        return false;
    const size_t channels = Be16(&f[12]);
    h = int32_t(Be32(&f[14]));
    w = int32_t(Be32(&f[18]));
    size_t at = 26;
    // Steps over the colour mode, resource and layer sections, each a 4-byte length and its data.
    // In the files made here all three are empty, so at goes from 26 to 38.
    for (int section = 0; section < 3; ++section)
        at += 4 + Be32(&f[at]);
    // Only PackBits compression (1) is read; other kinds are refused.
    if (Be16(&f[at]) != 1)
        return false;
    at += 2;
    const size_t counts = at;
    // The length table covers all channels of the file, also those beyond the three that are
    // decoded, so the skip uses channels and not 3.
    at += channels * size_t(h) * 2;
    bgr.resize(size_t(w) * h * 3);
    TBytes line(static_cast<size_t>(w));
    for (size_t c = 0; c < 3; ++c)
        for (int32_t y = 0; y < h; ++y) {
            const size_t n = Be16(&f[counts + 2 * (c * h + size_t(y))]);
            const size_t end = std::min(at + n, f.size());
            size_t k = 0;
            for (size_t i = at; i < end && k < line.size();) {
                const int8_t head = int8_t(f[i++]);
                // A head of 0 or more copies head + 1 bytes, a negative one repeats the next byte
                // 1 - head times, and -128 does nothing. The output length is cut to the line,
                // while i still moves past the whole literal.
                if (head >= 0) {
                    const size_t m = std::min<size_t>(size_t(head) + 1, line.size() - k);
                    std::memcpy(&line[k], &f[i], m);
                    i += size_t(head) + 1;
                    k += m;
                } else if (head != -128) {
                    const size_t m = std::min<size_t>(size_t(1 - head), line.size() - k);
                    std::memset(&line[k], f[i++], m);
                    k += m;
                }
            }
            // Moves on by the length in the table, not by where decoding stopped, so a row that
            // ends early does not shift the rows after it.
            at += n;
            // Channels come as red, green, blue, so channel c belongs at offset 2 - c of the BGR
            // pixel.
            uint8_t* d = &bgr[size_t(y) * w * 3 + 2 - c];
            for (int32_t x = 0; x < w; ++x)
                d[3 * x] = line[size_t(x)];
        }
    return true;
}

// ---- the cases ----

using TRefDecode = bool (*)(const TBytes&, TBytes&, int32_t, int32_t&, int32_t&);
using TRefEncode = bool (*)(const TPixels&, TBytes&, int32_t);

// One row of the benchmark. RefDecode and RefEncode have fixed signatures, so Main can run all
// formats through the same code; functions that need no worker count or size ignore those
// arguments.
struct TFormat {
    const char* Name;
    int32_t FileType;
    bool Indexed;                            // the 256-colour picture
    std::function<void(TIOParamsVals&)> Set; // our writer's parameters
    TRefDecode RefDecode;
    TRefEncode RefEncode; // nullptr: no writer of ours to race
    bool OursWritesFile;  // else the reference (or the benchmark) writes the decoded file
    // Needed when OursWritesFile is false; Main calls it without a test for null.
    TBytes (*MakeFile)(const TPixels&) = nullptr;
    // Printed in the table, but also compared by Main: the text "plain loop" makes the reference
    // decode copy the file first, so a new plain loop must use exactly this name.
    const char* Reference = "";
};

// Gives TiffEncodeAs the signature of TRefEncode by looking the layout up by width. Main has to
// store the layout of our file first.
bool TiffEncode(const TPixels& p, TBytes& out, int32_t) {
    return TiffEncodeAs(p, out, tiffLayouts[std::to_string(p.w)]);
}

// The fields are positional, in the order of TFormat. Names are searched for as a whole in the
// first argument, so "tiff-lzw" selects that entry while "tiff" alone selects nothing.
const TFormat kFormats[] = {
    {"jpeg", ioJPEG, false, [](TIOParamsVals& p) { p.JPEG_Quality = 90; }, JpegDecode, JpegEncode,
     true, nullptr, "libjpeg-turbo"},
    {"png", ioPNG, false,
     [](TIOParamsVals& p) {
         p.PNG_Compression = 6;
         p.PNG_Filter = 0;
     },
     PngDecode, PngEncode, true, nullptr, "libpng"},
    {"tiff-lzw", ioTIFF, false, [](TIOParamsVals& p) { p.TIFF_Compression = 5; }, TiffDecode,
     TiffEncode, true, nullptr, "libtiff"},
    {"gif", ioGIF, true, nullptr, GifDecode, GifEncode, true, nullptr, "giflib"},
    {"webp", ioWEBP, false,
     [](TIOParamsVals& p) {
         p.WEBP_Quality = 90;
         p.WEBP_Lossless = false;
     },
     WebpDecode, WebpEncode, true, nullptr, "libwebp"},
    {"jp2", ioJP2, false, [](TIOParamsVals& p) { p.J2000_Rate = 1; }, J2kDecode, J2kEncode, true,
     nullptr, "OpenJPEG"},
    {"heic", ioHEIF, false, nullptr, HeifDecode, nullptr, false, HeifFile, "libheif"},
    {"pcx", ioPCX, false, [](TIOParamsVals& p) { p.PCX_Compression = 1; }, PcxDecode, PcxEncode,
     true, nullptr, "plain loop"},
    {"tga", ioTGA, false, [](TIOParamsVals& p) { p.TGA_Compressed = true; }, TgaDecode, TgaEncode,
     true, nullptr, "plain loop"},
    {"bmp", ioBMP, false, [](TIOParamsVals& p) { p.BMP_Compression = 0; }, BmpDecode, BmpEncode,
     true, nullptr, "plain loop"},
    {"psd", ioPSD, false, nullptr, PsdDecode, nullptr, false, PsdFile, "plain loop"},
};

struct TSize {
    const char* Name;
    int32_t W, H;
};
// The names must contain "MP", by which Main recognises a size in the first argument, and none may
// be part of another.
const TSize kSizes[] = {{"24MP", 6000, 4000}, {"2.5MP", 2000, 1250}};

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts its own copy. For an even count it takes the upper of the two middle values, for four the
// third; an empty list gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Times ours and theirs in turn (A B A B ...) so that a busy machine slows both alike. Short
// cases take more pairs, so that each side runs for about half a second: a median of a few
// one-millisecond runs is mostly the machine's noise.
std::pair<double, double> Race(int runs, const std::function<bool()>& ours,
                               const std::function<bool()>& theirs, bool& failed) {
    std::vector<double> a, b;
    const auto w0 = std::chrono::steady_clock::now();
    ours();
    theirs(); // warm-up
    const double warmUp = Ms(std::chrono::steady_clock::now() - w0);
    // Raises the count to about one second of pairs, at most 401, but not below the count asked
    // for. A warm-up pair of 20 ms gives 50 pairs, one of 2 ms would give 500 and is cut to 401.
    if (warmUp > 0)
        runs = std::max(runs, std::min(401, int(1000.0 / warmUp)));
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        // |= evaluates its right side whatever failed holds, so the work is done in each run, and
        // one failure stays recorded to the end. t1 ends our time and starts theirs, leaving no
        // gap between them.
        failed |= !ours();
        auto t1 = std::chrono::steady_clock::now();
        failed |= !theirs();
        auto t2 = std::chrono::steady_clock::now();
        a.push_back(Ms(t1 - t0));
        b.push_back(Ms(t2 - t1));
    }
    return {Median(a), Median(b)};
}

struct TRow {
    std::string text;
};

// For each size and format chosen, makes the file both sides decode, checks that their pixels
// agree, then races decode and encode at each worker count. Rows are printed as they come and
// gathered in table for the end.
int Main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // A third argument names a folder that receives every file decoded here.
    const std::string filesDir = argc > 3 ? argv[3] : "";
    EnsureWebPLibrary();
    // hardware_concurrency may return 0 when the number is unknown; the clamp makes that 1, and a
    // machine with one thread gets no second, identical round.
    const int32_t machine = std::clamp(int32_t(std::thread::hardware_concurrency()), 1, 9);
    std::vector<int32_t> workerCounts{1};
    if (machine > 1)
        workerCounts.push_back(machine);
    std::vector<std::string> table;
    for (const TSize& size : kSizes) {
        // Skips a size before its pictures are made, which is the costly part. An argument without
        // "MP" names no size and runs them all.
        if (only.find("MP") != std::string::npos && only.find(size.Name) == std::string::npos)
            continue;
        const TPixels photo = MakePhoto(size.W, size.H);
        const std::unique_ptr<TIEBitmap> rgbImage = ToBitmap(photo, false);
        const std::unique_ptr<TIEBitmap> indexedImage = ToBitmap(photo, true);
        for (const TFormat& f : kFormats) {
            // The first argument names formats, and a size when it holds one ("MP").
            if (!only.empty() && (only.find(f.Name) == std::string::npos ||
                                  (only.find("MP") != std::string::npos &&
                                   only.find(size.Name) == std::string::npos)))
                continue;
            TIEBitmap& image = f.Indexed ? *indexedImage : *rgbImage;
            // The file both decode: our writer's, else the one made here.
            TBytes file;
            if (f.OursWritesFile) {
                TMemoryStream written;
                if (!OurEncode(f.FileType, image, f.Set, written)) {
                    std::printf("%s %s: our writer failed\n", f.Name, size.Name);
                    continue;
                }
                file = written.Bytes();
            } else {
                file = f.MakeFile(photo);
            }
            if (file.empty()) {
                std::printf("%s %s: no file to decode\n", f.Name, size.Name);
                continue;
            }
            // Has to come before the encode race, where TiffEncode looks this entry up to write
            // strips like ours.
            if (f.FileType == ioTIFF)
                tiffLayouts[std::to_string(size.W)] = LayoutOf(file);
            if (!filesDir.empty()) { // for whole-process comparisons with the reference tools
                const std::string name = filesDir + "/" + f.Name + "-" + size.Name;
                if (FILE* out = std::fopen(name.c_str(), "wb")) {
                    std::fwrite(file.data(), 1, file.size(), out);
                    std::fclose(out);
                }
            }
            // Same pixels out?
            TIEBitmap decoded;
            TBytes theirs;
            int32_t tw = 0, th = 0;
            // Our reader's stream over the file, made once as the reference's bytes are.
            TMemoryStream fileStream(file);
            // This check runs once, outside the clock. A failure or a difference is shown in the
            // decode row but does not stop the race.
            const bool oursOk = OurDecode(f.FileType, fileStream, decoded);
            const bool theirsOk = f.RefDecode(file, theirs, 1, tw, th);
            const char* same = !oursOk                    ? "OURS-FAILED"
                               : !theirsOk                ? "REF-FAILED"
                               : BgrOf(decoded) == theirs ? "same"
                                                          : "DIFFERENT";
            for (int32_t workers : workerCounts) {
                // Our side takes its worker count from this global, while the references get it as
                // an argument, so both must be set from the same value.
                IEWorkerCount = workers;
                bool failed = false;
                // The reference decodes into one buffer, made once: its figure is the library's
                // work alone, while ours includes taking memory for a new image each time.
                TBytes refPixels;
                // The plain loops read the file as ours does, one copy of its bytes (as from a
                // file), into a buffer kept across runs; the libraries decode from memory.
                const bool plainLoop = std::strcmp(f.Reference, "plain loop") == 0;
                TBytes readBuffer;
                const auto [od, rd] = Race(
                    runs,
                    [&] {
                        TIEBitmap b;
                        return OurDecode(f.FileType, fileStream, b);
                    },
                    [&] {
                        int32_t w = 0, h = 0;
                        if (!plainLoop)
                            return f.RefDecode(file, refPixels, workers, w, h);
                        // assign reuses the buffer's memory after the first run, so later runs pay
                        // for the copy and not for an allocation.
                        readBuffer.assign(file.begin(), file.end());
                        return f.RefDecode(readBuffer, refPixels, workers, w, h);
                    },
                    failed);
                char line[256];
                std::snprintf(line, sizeof line,
                              "%-9s %-6s %-7s %3d %10.1f %10.1f %7.2f  %-14s %s%s", f.Name,
                              size.Name, "decode", workers, od, rd, od / rd, f.Reference, same,
                              failed ? " (a run failed)" : "");
                std::puts(line);
                table.emplace_back(line);
                // HEIC and PSD have no writer to race, so they give decode rows only.
                if (!f.RefEncode)
                    continue;
                // Cleared so that a failed decode is not reported in the encode row.
                failed = false;
                TMemoryStream ourFile;
                TBytes refFile;
                const auto [oe, re] = Race(
                    runs, [&] { return OurEncode(f.FileType, image, f.Set, ourFile); },
                    [&] { return f.RefEncode(photo, refFile, workers); }, failed);
                // Instead of the pixel check this row shows our file's size divided by the
                // reference's; the floor of 1 avoids a division by zero when the reference wrote
                // nothing.
                std::snprintf(line, sizeof line,
                              "%-9s %-6s %-7s %3d %10.1f %10.1f %7.2f  %-14s size %.3f%s", f.Name,
                              size.Name, "encode", workers, oe, re, oe / re, f.Reference,
                              double(ourFile.Size()) / double(std::max<size_t>(1, refFile.size())),
                              failed ? " (a run failed)" : "");
                std::puts(line);
                table.emplace_back(line);
            }
            std::fflush(stdout);
        }
    }
    std::printf("\n%-9s %-6s %-7s %3s %10s %10s %7s  %-14s %s\n", "format", "size", "what", "wk",
                "ours ms", "ref ms", "ratio", "reference", "pixels / size ours:ref");
    // Repeats the rows already printed during the run, now together under a heading and free of
    // the messages in between.
    for (const std::string& line : table)
        std::puts(line.c_str());
    return 0;
}

} // namespace
} // namespace orbipix

// Arguments: [formats to run, e.g. "jpeg,png" or "jpeg,2.5MP"; "" for all] [runs per case, 5 by
// default] [a folder to write the decoded files to].
int main(int argc, char** argv) {
    return orbipix::Main(argc, argv);
}
