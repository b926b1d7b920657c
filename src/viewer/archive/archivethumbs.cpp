#include "viewer/archive/archivethumbs.h"

#include <algorithm>
#include <utility>

#include "imaging/codecs/raw/rawfilt.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/ierotate.h"
#include "viewer/archive/memberdecode.h"

namespace orbipix {

namespace {

// A camera RAW member by its content, or by its name when the content says nothing clearer (the
// TIFF-like camera files); a JPEG under a RAW name is read as the JPEG it is.
bool IsRawMember(const QByteArray& bytes, const QString& memberPath) {
    TIEMemStream stream(bytes.constData(), bytes.size());
    const int32_t code = DetectStreamFormat(stream);
    if (code == ioRAW)
        return true;
    const qsizetype dot = memberPath.lastIndexOf(QLatin1Char('.'));
    return (code == ioUnknown || code == ioTIFF) && dot >= 0 &&
           IsCameraRawExtension(memberPath.mid(dot).toUpper());
}

// The embedded preview at the largest reduction that still fills the thumbnail, turned upright;
// the half-size development when there is no preview. A RAW thumbnail smaller than the cell is
// enlarged to it (a tiny embedded preview is still a picture of the whole photo).
TIEThumbLoad LoadRawThumb(const QByteArray& bytes, const TIEThumbShape& shape) {
    TIEThumbLoad result;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const int64_t size = bytes.size();
    TRawFacts facts;
    QString error;
    auto bitmap = std::make_unique<TIEBitmap>();
    TIOParamsVals params;
    try {
        if (!ReadRawFacts(data, size, facts, error)) {
            result.Error = error;
            return result;
        }
        bool ok = false;
        if (facts.PreviewWidth > 0 && facts.PreviewHeight > 0) {
            // The cell is upright; so is the preview once turned.
            int32_t w = facts.PreviewWidth, h = facts.PreviewHeight;
            if (facts.Orientation >= 5)
                std::swap(w, h);
            const double fit =
                std::min(double(shape.ThumbWidth) / w, double(shape.ThumbHeight) / h);
            int32_t scale = 1; // JPEG_SCALE: 1 whole, 2 half, 3 quarter, 4 eighth
            while (scale < 4 && fit * double(1 << scale) <= 1.0)
                ++scale;
            ok = DecodeRawPreviewScaled(data, size, scale, *bitmap, params, error);
            if (ok && facts.Orientation >= 2 && facts.Orientation <= 8)
                IEApplyExifOrientation(*bitmap, facts.Orientation);
        }
        if (!ok) {
            TRawDevelop develop;
            develop.HalfSize = true;
            ok = DecodeRawBuffer(data, size, develop, *bitmap, params, error);
        }
        if (!ok || bitmap->Width() <= 1 || bitmap->Height() <= 1) {
            result.Error = error;
            return result;
        }
    } catch (const std::exception& e) {
        result.Error = QString::fromUtf8(e.what());
        return result;
    }
    result.OriginalWidth = bitmap->Width();
    result.OriginalHeight = bitmap->Height();
    TIEThumbShape enlarge = shape;
    enlarge.EnlargeSmallImages = bitmap->Width() > 5 && bitmap->Height() > 5;
    std::unique_ptr<TIEBitmap> reduced = IEReduceForStore(*bitmap, enlarge);
    result.Picture = reduced ? std::move(reduced) : std::move(bitmap);
    result.Ok = true;
    return result;
}

} // namespace

TIEThumbLoad LoadArchiveMemberThumb(const QString& archivePath, const QByteArray& password,
                                    const archive::TArchiveMember& member,
                                    const TIEThumbShape& shape) {
    QByteArray bytes;
    QString error;
    {
        // A handle per call: the archive object is not shared between threads, and each read
        // opens the file afresh anyway. A password that was cancelled is none: no prompt here.
        archive::TArchiveFile file(archivePath);
        if (!password.isEmpty())
            file.SetPassword(password);
        if (file.ReadMember(member, bytes, error) != archive::TArchiveStatus::Ok) {
            TIEThumbLoad failed;
            failed.Error = error;
            return failed;
        }
    }
    if (IsRawMember(bytes, member.Path)) {
        TIEThumbLoad raw = LoadRawThumb(bytes, shape);
        if (raw.Ok)
            return raw;
    }
    TIEThumbLoad load = IELoadThumbnailWith(shape, true, [&](TImagoIO& io) {
        io.IOParams().JPEG_DCTMethod = 1;
        if (!DecodeArchiveMember(io, bytes, member.Path))
            io.SetAbortFlag(true);
    });
    if (!load.Ok && load.Error.isEmpty())
        load.Error = QStringLiteral("The member could not be decoded.");
    return load;
}

TIEThumbLoad TArchiveThumbCache::Find(const QString& key) const {
    TIEThumbLoad load;
    std::lock_guard guard(lock_);
    const auto it = entries_.constFind(key);
    if (it == entries_.constEnd())
        return load;
    load.Picture = std::make_unique<TIEBitmap>();
    load.Picture->Assign(it->Picture.get());
    load.OriginalWidth = it->OriginalWidth;
    load.OriginalHeight = it->OriginalHeight;
    load.Ok = true;
    return load;
}

void TArchiveThumbCache::Add(const QString& key, const TIEThumbLoad& load) {
    if (!load.Ok || !load.Picture || load.Picture->IsEmpty())
        return;
    const int64_t cost = int64_t(load.Picture->RowLen()) * load.Picture->Height();
    std::lock_guard guard(lock_);
    if (entries_.size() >= maxEntries_ || bytes_ + cost > maxBytes_ || entries_.contains(key))
        return;
    TEntry entry;
    entry.Picture = std::make_shared<TIEBitmap>();
    entry.Picture->Assign(load.Picture.get());
    entry.OriginalWidth = load.OriginalWidth;
    entry.OriginalHeight = load.OriginalHeight;
    entries_.insert(key, std::move(entry));
    bytes_ += cost;
}

int32_t TArchiveThumbCache::Count() const {
    std::lock_guard guard(lock_);
    return int32_t(entries_.size());
}

} // namespace orbipix
