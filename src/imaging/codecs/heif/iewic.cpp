#include "imaging/codecs/heif/iewic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/classes.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/tiff/tiffilt.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/processing/resamplebitmap.h"
#include "platform/heif/heifcodec.h"

namespace orbipix {

namespace {

// HEIF files are compact; a larger "file" is refused before it is read into memory.
constexpr int64_t kMaxHeifFileBytes = int64_t{1} << 30;

heif::TContainer Probe(TStream& s) {
    const int64_t at = s.Position();
    std::vector<uint8_t> head(4096);
    int64_t got = 0;
    try {
        got = s.Read(head.data(), int64_t(head.size()));
    } catch (...) {
        got = 0;
    }
    s.SetPosition(at);
    return got > 0 ? heif::DetectContainer(head.data(), got) : heif::TContainer::Unknown;
}

void Cleanup(TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly) {
    if (!paramsOnly) {
        bitmap.RemoveAlphaChannel();
        bitmap.Allocate(1, 1, ie24RGB);
    }
    params.ResetToDefaults();
    params.Width = 0;
    params.Height = 0;
    params.FileType = ioUnknown;
}

} // namespace

TIEWICReader::TIEWICReader() = default;
TIEWICReader::~TIEWICReader() = default;

bool TIEWICReader::OpenStream(TStream& stream, int32_t& fileType) {
    file_.reset();
    error_.clear();
    if (fileType != 0 && fileType != ioHEIF && fileType != ioAVIF) {
        error_ = QStringLiteral("The system codecs do not read this format");
        return false;
    }
    const int64_t at = stream.Position();
    const int64_t size = stream.Size() - at;
    if (size < 12 || size > kMaxHeifFileBytes) {
        error_ = QStringLiteral("Not a HEIF file");
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (stream.Read(bytes.data(), size) != size) {
        error_ = QStringLiteral("The HEIF file could not be read");
        return false;
    }
    const heif::TContainer kind = heif::DetectContainer(bytes.data(), size);
    auto file = std::make_unique<heif::THeifFile>();
    if (!file->Open(std::move(bytes), error_))
        return false;
    if (fileType == 0)
        fileType = kind == heif::TContainer::Avif ? ioAVIF : ioHEIF;
    file_ = std::move(file);
    return true;
}

int32_t TIEWICReader::GetFrameCount() const {
    return file_ ? file_->FrameCount() : 0;
}

bool TIEWICReader::FrameSize(int32_t index, int32_t& width, int32_t& height) const {
    const int32_t count = GetFrameCount();
    return count > 0 && file_->FrameSize(std::clamp(index, 0, count - 1), width, height);
}

bool TIEWICReader::DecodeInto(int32_t index, bool thumbnail, TIEBitmap& bitmap, bool& alpha) {
    TIEBitmap* alphaChannel = nullptr;
    int channels = 3;
    // The rows come as the decoded picture has them: a thumbnail may lack the image's alpha.
    const auto allocate = [&](int32_t w, int32_t h, bool withAlpha) {
        if (!limits::FitsAllocation(limits::RowBytes(w, 24), h) || !bitmap.Allocate(w, h, ie24RGB))
            return false;
        bitmap.RemoveAlphaChannel();
        alphaChannel = withAlpha ? bitmap.GetAlphaChannel() : nullptr;
        channels = withAlpha ? 4 : 3;
        alpha = withAlpha;
        return true;
    };
    const auto row = [&](int32_t y, const uint8_t* rgb) {
        uint8_t* out = bitmap.Scanline(y);
        uint8_t* a = alphaChannel ? alphaChannel->Scanline(y) : nullptr;
        const int32_t w = bitmap.Width();
        for (int32_t x = 0; x < w; ++x, rgb += channels, out += 3) {
            out[0] = rgb[2];
            out[1] = rgb[1];
            out[2] = rgb[0];
            if (a)
                a[x] = rgb[3];
        }
    };
    const int64_t maxPixels = limits::kMaxBmpPixels;
    if (!file_->Decode(index, maxPixels, IEWorkerCount.load(), allocate, row, error_, thumbnail))
        return false;
    if (alphaChannel)
        alphaChannel->UpdateFullFlag();
    return true;
}

void TIEWICReader::ReadExif(int32_t index, TIOParamsVals& params) const {
    const QByteArray exif = file_->ExifBlock(index);
    if (!exif.isEmpty() && exif.size() + 6 <= kJpegMaxMarkerPayload) {
        QByteArray block("Exif\0\0", 6);
        block += exif;
        params.JPEG_MarkerList.AddMarker(kJpegAPP1, block.constData(), int(block.size()));
    }
    if (!exif.isEmpty() && params.LoadExif) {
        ReadExifBlock(exif.constData(), exif.size(), params);
        params.EXIF_HasEXIFData = true;
        // The codec delivered the image upright.
        params.SetExifOrientation(1);
    }
}

bool TIEWICReader::ReadFrame(int32_t index, bool paramsOnly, TIOParamsVals& params,
                             TIEBitmap& bitmap, bool thumbnailOnly) {
    const int32_t count = GetFrameCount();
    if (count <= 0) {
        if (error_.isEmpty())
            error_ = QStringLiteral("The file holds no image");
        Cleanup(bitmap, params, paramsOnly);
        return false;
    }
    index = std::clamp(index, 0, count - 1);
    bool alpha = file_->HasAlpha(index);
    // The thumbnail serves when it is at least as large as the picture asked for (WIDTH and
    // HEIGHT on entry, the cell of a thumbnail store), or as the image: never enlarged instead.
    int32_t thumbWidth = 0, thumbHeight = 0, fullWidth = 0, fullHeight = 0;
    const bool thumbnail = thumbnailOnly && file_->ThumbnailSize(index, thumbWidth, thumbHeight) &&
                           file_->FrameSize(index, fullWidth, fullHeight) &&
                           thumbWidth >= std::min(std::max(params.Width, 0), fullWidth) &&
                           thumbHeight >= std::min(std::max(params.Height, 0), fullHeight);
    if (paramsOnly) {
        int32_t w = 0, h = 0;
        if (!file_->FrameSize(index, w, h)) {
            error_ = QStringLiteral("The image has no size");
            Cleanup(bitmap, params, paramsOnly);
            return false;
        }
        params.Width = w;
        params.Height = h;
    } else {
        if (!DecodeInto(index, thumbnail, bitmap, alpha)) {
            Cleanup(bitmap, params, paramsOnly);
            return false;
        }
        // A cut file decodes in part: shown, and said to be cut.
        params.ReadIncomplete = file_->Cut();
        params.Width = bitmap.Width();
        params.Height = bitmap.Height();
        // The image's own size, as a reduced JPEG read tells it.
        params.JPEG_OriginalWidth = thumbnail ? fullWidth : 0;
        params.JPEG_OriginalHeight = thumbnail ? fullHeight : 0;
    }
    params.BitsPerSample = 8;
    params.SamplesPerPixel = alpha ? 4 : 3;
    params.SetImageCount(count);

    if (!params.SkipMetadata) {
        ReadExif(index, params);
        ApplyProfile(index, paramsOnly, params, bitmap);
    }
    return true;
}

void TIEWICReader::ApplyProfile(int32_t index, bool paramsOnly, TIOParamsVals& params,
                                TIEBitmap& bitmap) const {
    const QByteArray icc = file_->IccProfile(index);
    if (icc.isEmpty() || !params.LoadExif)
        return;
    TIEICC profile;
    profile.LoadFromBuffer(icc.constData(), int(icc.size()));
    const TConvertToSRGBProc convert = EmbeddedProfileConverter.load();
    // Pixels the conversion left alone keep their profile, for a save to write back.
    if (!convert || paramsOnly || !convert(bitmap, profile, nullptr))
        params.GetInputICC().Assign(&profile);
}

namespace {

// The largest size of width:height proportions inside the box, rounded; true when that is
// smaller than the image (else the box is the image's size).
bool ScaledReadBox(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
                   int32_t& boxWidth, int32_t& boxHeight) {
    boxWidth = width;
    boxHeight = height;
    if (width < 1 || height < 1 || maxWidth < 1 || maxHeight < 1)
        return false;
    if (double(height) / maxHeight >= double(width) / maxWidth) {
        boxWidth = int32_t(std::nearbyint(double(width) * maxHeight / height));
        boxHeight = maxHeight;
    } else {
        boxWidth = maxWidth;
        boxHeight = int32_t(std::nearbyint(double(height) * maxWidth / width));
    }
    boxWidth = std::max(boxWidth, 1);
    boxHeight = std::max(boxHeight, 1);
    if (boxWidth >= width || boxHeight >= height) {
        boxWidth = width;
        boxHeight = height;
        return false;
    }
    return true;
}

} // namespace

bool TIEWICReader::ReadFrameScaled(bool clearFirst, int32_t index, bool thumbnailFirst,
                                   TIOParamsVals& params, int32_t maxWidth, int32_t maxHeight,
                                   TIEBitmap& bitmap, TResampleFilter filter) {
    if (clearFirst) {
        bitmap.RemoveAlphaChannel();
        bitmap.Allocate(1, 1, ie24RGB);
    }
    if (maxWidth < 0 || maxHeight < 0) {
        error_ = QStringLiteral("The size asked for is negative");
        return false;
    }
    const int32_t count = GetFrameCount();
    if (count <= 0) {
        if (error_.isEmpty())
            error_ = QStringLiteral("The file holds no image");
        Cleanup(bitmap, params, false);
        return false;
    }
    index = std::clamp(index, 0, count - 1);
    int32_t fullWidth = 0, fullHeight = 0;
    if (!file_->FrameSize(index, fullWidth, fullHeight)) {
        error_ = QStringLiteral("The image has no size");
        Cleanup(bitmap, params, false);
        return false;
    }
    int32_t boxWidth = 0, boxHeight = 0;
    const bool reduce =
        ScaledReadBox(fullWidth, fullHeight, maxWidth, maxHeight, boxWidth, boxHeight);
    // The thumbnail serves when it comes within two pixels of the box: encoders round its sides
    // to even numbers for the chroma planes.
    int32_t thumbWidth = 0, thumbHeight = 0;
    const bool thumbnail = thumbnailFirst && reduce &&
                           file_->ThumbnailSize(index, thumbWidth, thumbHeight) &&
                           thumbWidth + 2 >= boxWidth && thumbHeight + 2 >= boxHeight;
    bool alpha = false;
    auto decoded = std::make_unique<TIEBitmap>();
    if (!DecodeInto(index, thumbnail, *decoded, alpha)) {
        Cleanup(bitmap, params, false);
        return false;
    }
    int32_t w = boxWidth, h = boxHeight;
    if (thumbnail) {
        // Its own proportions, shrunk into what was asked, never enlarged.
        w = decoded->Width();
        h = decoded->Height();
        if (w > maxWidth || h > maxHeight)
            IEFitSizeKeepAspect(w, h, maxWidth, maxHeight);
    }
    if (w != decoded->Width() || h != decoded->Height()) {
        auto scaled = std::make_unique<TIEBitmap>(w, h, ie24RGB);
        ResampleBitmap(decoded.get(), scaled.get(), filter);
        if (alpha && scaled->HasAlphaChannel())
            scaled->AlphaChannel()->UpdateFullFlag();
        decoded = std::move(scaled);
    }
    decoded->MoveDataTo(bitmap);
    params.ReadIncomplete = file_->Cut();
    params.Width = bitmap.Width();
    params.Height = bitmap.Height();
    const bool whole = bitmap.Width() == fullWidth && bitmap.Height() == fullHeight;
    params.JPEG_OriginalWidth = whole ? 0 : fullWidth;
    params.JPEG_OriginalHeight = whole ? 0 : fullHeight;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = alpha ? 4 : 3;
    params.SetImageCount(count);
    // The image's profile serves its thumbnail too: a thumbnail grid shows the colours the
    // picture has.
    if (!params.SkipMetadata) {
        ReadExif(index, params);
        ApplyProfile(index, false, params, bitmap);
    }
    return true;
}

bool IsHeifStream(TStream& stream) {
    return Probe(stream) == heif::TContainer::Heif;
}

bool IsAvifStream(TStream& stream) {
    return Probe(stream) == heif::TContainer::Avif;
}

namespace {

void ReadSystemCodecStream(TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly,
                           TIOProgressRecord& r, int32_t expected) {
    TIEWICReader reader;
    int32_t type = expected;
    const int32_t index = p.ImageIndex;
    bool read = reader.OpenStream(s, type);
    int32_t fullWidth = 0, fullHeight = 0;
    // A request to reduce (JPEG_Scale 0 with a box, as thumbnails and reduced loads ask) gets the
    // smallest size of the image's proportions that covers the box, as a scaled JPEG read does,
    // from the file's own thumbnail when that is large enough: the caller shrinks it the rest
    // of the way with its own filter.
    const bool reduce = read && !paramsOnly && p.JPEG_Scale == 0 && p.Width > 0 && p.Height > 0 &&
                        reader.FrameSize(index, fullWidth, fullHeight) &&
                        (fullWidth > p.Width && fullHeight > p.Height);
    if (reduce) {
        const int64_t bw = p.Width, bh = p.Height, w = fullWidth, h = fullHeight;
        int32_t coverWidth = 0, coverHeight = 0;
        if (bw * h >= bh * w) {
            coverWidth = int32_t(bw);
            coverHeight = int32_t(std::max<int64_t>((h * bw + w - 1) / w, 1));
        } else {
            coverHeight = int32_t(bh);
            coverWidth = int32_t(std::max<int64_t>((w * bh + h - 1) / h, 1));
        }
        read = reader.ReadFrameScaled(true, index, true, p, coverWidth, coverHeight, b);
    } else if (read) {
        // A thumbnail store's read takes the file's own thumbnail when it has one.
        read = reader.ReadFrame(index, paramsOnly, p, b, p.GetThumbnail);
    }
    if (!read) {
        if (!paramsOnly)
            b.Allocate(1, 1, ie24RGB);
        p.Width = 0;
        p.Height = 0;
        r.SetAborting();
        throw Exception(reader.ErrorText());
    }
    r.ReportRow(0);
}

} // namespace

const TIOFormatCodec& HeifFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            ReadSystemCodecStream(s, b, p, paramsOnly, r, ioHEIF);
        },
        {}, // no writer: the system codecs only read
        IsHeifStream};
    return codec;
}

const TIOFormatCodec& AvifFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            ReadSystemCodecStream(s, b, p, paramsOnly, r, ioAVIF);
        },
        {},
        IsAvifStream};
    return codec;
}

} // namespace orbipix
