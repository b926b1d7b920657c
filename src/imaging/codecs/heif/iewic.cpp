#include "imaging/codecs/heif/iewic.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/classes.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/tiff/tiffilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/processing/ieprocstate.h"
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
        TIEBitmap* alphaChannel = nullptr;
        int channels = 3;
        // The rows come as the decoded picture has them: a thumbnail may lack the image's alpha.
        const auto allocate = [&](int32_t w, int32_t h, bool withAlpha) {
            if (!limits::FitsAllocation(limits::RowBytes(w, 24), h) ||
                !bitmap.Allocate(w, h, ie24RGB))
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
        if (!file_->Decode(index, maxPixels, IEWorkerCount.load(), allocate, row, error_,
                           thumbnail)) {
            Cleanup(bitmap, params, paramsOnly);
            return false;
        }
        if (alphaChannel)
            alphaChannel->UpdateFullFlag();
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
        const QByteArray icc = file_->IccProfile(index);
        if (!icc.isEmpty() && params.LoadExif) {
            TIEICC profile;
            profile.LoadFromBuffer(icc.constData(), int(icc.size()));
            const TConvertToSRGBProc convert = EmbeddedProfileConverter.load();
            // Pixels the conversion left alone keep their profile, for a save to write back.
            if (!convert || paramsOnly || !convert(bitmap, profile, nullptr))
                params.GetInputICC().Assign(&profile);
        }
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
    // A thumbnail store's read takes the file's own thumbnail when it has one.
    if (!reader.OpenStream(s, type) || !reader.ReadFrame(index, paramsOnly, p, b, p.GetThumbnail)) {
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
