#include "imaging/codecs/common/bmpfilt_common.h"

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
