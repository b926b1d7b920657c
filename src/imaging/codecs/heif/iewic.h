// The system codecs' reader: HEIC, HEIF and AVIF images through the platform's HEIF layer, into
// a TIEBitmap (24-bit, with an alpha channel when the image has one) and its parameters. Images
// come upright, so an EXIF orientation is reported as 1; the EXIF block is kept in the marker
// list as an APP1 "Exif" block and the colour profile as the input profile. A reader is used by
// one thread.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "imaging/container/iedefs.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
class TStream;

namespace heif {
class THeifFile;
}

class TIEWICReader {
public:
    TIEWICReader();
    ~TIEWICReader();
    TIEWICReader(const TIEWICReader&) = delete;
    TIEWICReader& operator=(const TIEWICReader&) = delete;

    // Reads the stream from its position to its end. fileType: the expected container (39 HEIF,
    // 41 AVIF) or 0 to take what is found, which is stored back; other codes fail.
    bool OpenStream(TStream& stream, int32_t& fileType);
    int32_t GetFrameCount() const;
    // The upright size of image `index` (clamped), without decoding it.
    bool FrameSize(int32_t index, int32_t& width, int32_t& height) const;
    // Decodes image `index` (clamped to the images there are). paramsOnly fills the parameters
    // without decoding. thumbnailOnly decodes the image's own thumbnail instead, when it has one
    // (WIDTH and HEIGHT are then the thumbnail's). On failure the bitmap is 1 x 1, the
    // parameters are reset with WIDTH, HEIGHT and FILETYPE 0, and the reason is in ErrorText.
    bool ReadFrame(int32_t index, bool paramsOnly, TIOParamsVals& params, TIEBitmap& bitmap,
                   bool thumbnailOnly = false);
    // Decodes image `index` to the largest size of its proportions inside maxWidth x maxHeight
    // (never enlarged; 0 x 0 for the whole size), scaled by the program's own resampler.
    // thumbnailFirst takes the image's own thumbnail instead when it is large enough for that box
    // (shrunk into the box when larger). clearFirst empties the bitmap before anything else.
    // WIDTH and HEIGHT are the result's, JPEG_OriginalWidth and JPEG_OriginalHeight the image's
    // (0 when it came whole), as a reduced JPEG read tells them.
    bool ReadFrameScaled(bool clearFirst, int32_t index, bool thumbnailFirst, TIOParamsVals& params,
                         int32_t maxWidth, int32_t maxHeight, TIEBitmap& bitmap,
                         TResampleFilter filter = rfFastLinear);
    QString ErrorText() const { return error_; }

private:
    // The decode of image `index` (or its thumbnail) into the bitmap, which gets an alpha channel
    // when the decoded picture has one.
    bool DecodeInto(int32_t index, bool thumbnail, TIEBitmap& bitmap, bool& alpha);
    // The EXIF block into the parameters and the marker list (the image comes upright).
    void ReadExif(int32_t index, TIOParamsVals& params) const;
    // The embedded colour profile: the pixels converted to sRGB by it, or it kept as the input
    // profile.
    void ApplyProfile(int32_t index, bool paramsOnly, TIOParamsVals& params,
                      TIEBitmap& bitmap) const;

    std::unique_ptr<heif::THeifFile> file_;
    QString error_;
};

// The content probes of the two rows: an "ftyp" box of a HEIF or an AVIF file.
bool IsHeifStream(TStream& stream);
bool IsAvifStream(TStream& stream);

const TIOFormatCodec& HeifFormatCodec();
const TIOFormatCodec& AvifFormatCodec();

} // namespace orbipix
