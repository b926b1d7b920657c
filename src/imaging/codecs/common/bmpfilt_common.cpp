#include "imaging/codecs/common/bmpfilt_common.h"

#include <algorithm>
#include <cstring>

#include "common/exceptions.h"

namespace orbipix {

namespace bmpfilt {

void ResetOutcome(TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                  TIOProgressRecord& progress) {
    if (!previewOnly) {
        bitmap.RemoveAlphaChannel();
        bitmap.Allocate(1, 1, ie24RGB);
    }
    params.ResetToDefaults();
    params.Width = 0;
    params.Height = 0;
    params.FileType = 0;
    progress.SetAborting();
}

bool AllocateWholeRows(TIEBitmap& bitmap, int32_t width, int32_t height, TIEPixelFormat format) {
    const uint8_t kind = bitmap.AllocKind;
    if (kind == 1)
        bitmap.AllocKind = 0; // undefined content: every byte is written below or by the reader
    const bool ok = bitmap.Allocate(width, height, format);
    bitmap.AllocKind = kind;
    if (!ok)
        return false;
    const size_t used = static_cast<size_t>((int64_t{width} * IEBitsPerPixel(format) + 7) / 8);
    const size_t rowLen = static_cast<size_t>(bitmap.RowLen());
    if (rowLen > used)
        for (int32_t y = 0; y < height; ++y)
            std::memset(bitmap.Scanline(y) + used, 0, rowLen - used);
    return true;
}

void ClearRows(TIEBitmap& bitmap, int32_t first, int32_t last) {
    const size_t rowLen = static_cast<size_t>(bitmap.RowLen());
    for (int32_t y = std::max(first, 0); y < std::min(last, bitmap.Height()); ++y)
        std::memset(bitmap.Scanline(y), 0, rowLen);
}

void Refuse(TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly, TIOProgressRecord& progress,
            const QString& why) {
    ResetOutcome(bitmap, params, previewOnly, progress);
    throw Exception(why);
}

void RowToBGR(TIEBitmap& bitmap, int32_t y, TRGB* out) {
    const uint8_t* row = bitmap.Scanline(y);
    const int32_t w = bitmap.Width();
    switch (bitmap.PixelFormat()) {
    case ie24RGB:
        std::memcpy(out, row, static_cast<size_t>(w) * 3);
        break;
    case ie1g:
        for (int32_t x = 0; x < w; ++x)
            out[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? TRGB{255, 255, 255} : TRGB{};
        break;
    case ie8p:
        for (int32_t x = 0; x < w; ++x)
            out[x] = bitmap.GetPaletteColor(row[x]);
        break;
    case ie8g:
        for (int32_t x = 0; x < w; ++x)
            out[x] = TRGB{row[x], row[x], row[x]};
        break;
    default: // the formats the writers meet seldom: the container's reading of a colour
        for (int32_t x = 0; x < w; ++x)
            out[x] = bitmap.GetPixelRGB(x, y);
    }
}

bool WriteChecked(TStream& stream, const void* data, int64_t count, TIOProgressRecord& progress) {
    if (count <= 0)
        return true;
    if (stream.Write(data, count) != count) {
        progress.SetAborting();
        return false;
    }
    return true;
}

} // namespace bmpfilt

} // namespace orbipix
