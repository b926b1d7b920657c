/*
 * Supplies the codec objects through which the image registry reaches the readers, writers and
 * probes of these formats. Each accessor builds its codec in a function-local static, so the
 * object is made once, on the first call, and the returned reference stays valid until the program
 * ends. The lambdas adapt argument order and fill in fixed arguments, and a slot left empty marks
 * an operation the format has no function for.
 */
#include "imaging/codecs/bmp/bmpfilt_codecs.h"

#include "imaging/codecs/bmp/bmpfilt.h"

namespace orbipix {

const TIOFormatCodec& BmpFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            // Length 0 means unknown; a parameters-only read passes its flag a second time to
            // leave the alpha out.
            ReadBmpStream(s, b, 0, p, r, paramsOnly, false, paramsOnly);
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            WriteBmpStream(s, b, p, r);
        },
        [](TStream& s) {
            const int64_t at = s.Position();
            char m[2] = {};
            // A BMP file header takes 14 bytes, so a stream no longer than that has no image
            // behind it.
            const bool ok = s.Size() - at > 14 && s.Read(m, 2) == 2 && m[0] == 'B' && m[1] == 'M';
            s.SetPosition(at);
            return ok;
        }};
    return codec;
}

const TIOFormatCodec& IcoFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            ReadIcoStream(s, b, p, paramsOnly, r, paramsOnly);
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            int n = 0;
            // Counting stops at the first width that is not positive: widths 32, 16, 0, 48 give n
            // = 2, and the 48 is not written.
            while (n < 16 && p.ICO_Sizes[static_cast<size_t>(n)].Width > 0)
                ++n;
            if (n == 0) { // an icon file without an image
                r.SetAborting();
                return;
            }
            WriteIcoStream(s, b, p, std::span(p.ICO_BitCounts).first(static_cast<size_t>(n)),
                           std::span(p.ICO_Sizes).first(static_cast<size_t>(n)), r);
        },
        IsIcoStream};
    return codec;
}

const TIOFormatCodec& CurFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            ReadCurStream(s, b, p, paramsOnly, r, paramsOnly);
        },
        {},
        IsCurStream};
    return codec;
}

const TIOFormatCodec& PxmFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            ReadPxmStream(s, b, p, paramsOnly, r);
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            WritePxmStream(s, b, p, r);
        },
        [](TStream& s) { return IsPxmStream(s, true); }};
    return codec;
}

const TIOFormatCodec& WbmpFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            ReadWbmpStream(s, b, p, paramsOnly, r);
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            WriteWbmpStream(s, b, p, r);
        },
        {}}; // WBMP has no signature to recognise it by
    return codec;
}

} // namespace orbipix
