#include "imaging/thumbs/thumbreduce.h"

#include <algorithm>

#include <QImage>
#include <QPainter>

#include "imaging/container/iestreams.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/resamplebitmap.h"

namespace orbipix {

namespace {

// Each target pixel copies the source pixel at floor(x * source / target): going from 400 to 100
// columns, x = 3 reads column 12. No colours are mixed, which palette indices depend on. Both
// bitmaps must share one pixel format, since raw pixel bytes are copied.
void StretchNearest(TIEBitmap& source, TIEBitmap& target) {
    const int32_t bytes = std::max(1, source.BitCount() / 8);
    for (int32_t y = 0; y < target.Height(); ++y) {
        const uint8_t* in =
            source.Scanline(int32_t(int64_t(y) * source.Height() / target.Height()));
        uint8_t* out = target.Scanline(y);
        for (int32_t x = 0; x < target.Width(); ++x) {
            // The product is formed in 64 bits, so large widths cannot overflow before the
            // division.
            const int64_t sx = int64_t(x) * source.Width() / target.Width();
            std::copy_n(in + sx * bytes, bytes, out + int64_t(x) * bytes);
        }
    }
}

} // namespace

std::unique_ptr<TIEBitmap> IEReduceForStore(TIEBitmap& image, const TIEThumbShape& shape) {
    if (shape.StoreType == ietNormal)
        return nullptr;
    const int32_t w0 = image.Width(), h0 = image.Height();
    if (!shape.EnlargeSmallImages && w0 <= shape.ThumbWidth && h0 <= shape.ThumbHeight)
        return nullptr;
    int32_t w = shape.ThumbWidth, h = shape.ThumbHeight;
    if (w0 > 0 && h0 > 0) {
        // The fit starts from the image's own size; an image without area skips it and gets the
        // plain cell size.
        w = w0;
        h = h0;
        IEFitSizeKeepAspect(w, h, shape.ThumbWidth, shape.ThumbHeight);
    }
    if (w == w0 && h == h0)
        return nullptr;
    const TIEPixelFormat format = image.PixelFormat();
    // Only 24-bit and 1-bit pictures go to a 24-bit target; the others keep their format because
    // their pixels are copied unconverted.
    const bool resampled = format == ie24RGB || format == ie1g;
    auto target = std::make_unique<TIEBitmap>(w, h, resampled ? ie24RGB : format);
    if (format == ie24RGB || format == ie1g) {
        // The grey under transparent pixels is put on a copy: the caller's image stays as given.
        std::unique_ptr<TIEBitmap> copy;
        TIEBitmap* source = &image;
        if (format == ie24RGB && image.HasAlphaChannel() && !image.AlphaChannel()->Full()) {
            copy = std::make_unique<TIEBitmap>();
            copy->Assign(&image);
            source = copy.get();
        }
        // With rfNone the colours are picked unmixed, yet a partly transparent alpha plane is
        // still smoothed.
        if (format == ie24RGB && shape.StoreResampleFilter == rfNone) {
            StretchNearest(*source, *target);
            if (source->HasAlphaChannel() && !source->AlphaChannel()->Full())
                ResampleBitmap(source->AlphaChannel(), target->AlphaChannel(), rfFastLinear);
        } else {
            // 1-bit pictures are averaged into grey; the resampler does that for any filter
            // but the two projections.
            ResampleBitmap(source, target.get(),
                           format == ie1g ? rfFastLinear : shape.StoreResampleFilter);
        }
    } else {
        // The copied pixels are indices, so the target needs the source's palette to show the same
        // colours.
        if (format == ie8p)
            image.CopyPaletteTo(target.get());
        StretchNearest(image, *target);
        if (image.HasAlphaChannel() && !image.AlphaChannel()->Full())
            ResampleBitmap(image.AlphaChannel(), target->AlphaChannel(),
                           shape.StoreResampleFilter == rfNone ? rfFastLinear
                                                               : shape.StoreResampleFilter);
    }
    // The plane is not resampled when the source's alpha is full, so the flag has to be carried
    // over here.
    if (target->HasAlphaChannel() && image.HasAlphaChannel())
        target->AlphaChannel()->SetFull(image.AlphaChannel()->Full());
    return target;
}

TIEThumbLoad IELoadThumbnail(const QString& path, const TIEThumbShape& shape) {
    return IELoadThumbnailWith(shape, false,
                               [&path](TImagoIO& io) { io.LoadFromFileDetect(path); });
}

// Whatever `read` throws ends as a result with Ok false, so the callback may throw freely.
TIEThumbLoad IELoadThumbnailWith(const TIEThumbShape& shape, bool upright,
                                 const std::function<void(TImagoIO&)>& read) {
    TIEThumbLoad result;
    auto bitmap = std::make_unique<TIEBitmap>();
    try {
        // The IO object works on `bitmap` and is destroyed at the end of the try block, before the
        // bitmap is moved into the result.
        std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(bitmap.get());
        // A reference, not a copy: the file type and original size read from it further down are
        // those present after the read.
        TIOParamsVals& p = io->IOParams();
        if (shape.StoreType == ietThumb) {
            p.JPEG_Scale = 0;
            p.Width = shape.ThumbWidth;
            p.Height = shape.ThumbHeight;
            // Both limits must hold: a 200 x 150 cell takes the embedded preview, a 160 x 160 cell
            // does not.
            const bool preview = shape.ThumbWidth <= 200 && shape.ThumbHeight <= 150;
            p.SetGetThumbnail(preview);
            p.JPEG_GetExifThumbnail = preview;
            p.RAW_GetExifThumbnail = preview;
        } else {
            p.JPEG_Scale = 1;
        }
        p.JPEG_EnableAdjustOrientation = upright;
        p.TIFF_EnableAdjustOrientation = upright;
        read(*io);
        if (io->AbortFlag() || bitmap->IsEmpty()) {
            result.Error = io->ErrorText();
            return result;
        }
        // A reduced JPEG read, or the file's own thumbnail of a HEIF or AVIF image, tells the
        // image's size apart.
        const bool reduced =
            (p.FileType == ioJPEG || p.FileType == ioHEIF || p.FileType == ioAVIF) &&
            p.JPEG_OriginalWidth > 0;
        // A 4000 x 3000 JPEG decoded at 1/8 gives a 500 x 375 bitmap, but 4000 x 3000 is reported.
        result.OriginalWidth = reduced ? p.JPEG_OriginalWidth : bitmap->Width();
        result.OriginalHeight = reduced ? p.JPEG_OriginalHeight : bitmap->Height();
    } catch (const std::exception& e) {
        result.Error = QString::fromUtf8(e.what());
        return result;
    } catch (...) {
        // Error stays empty here, so callers have to test Ok rather than the text.
        return result;
    }
    std::unique_ptr<TIEBitmap> reduced = IEReduceForStore(*bitmap, shape);
    result.Picture = reduced ? std::move(reduced) : std::move(bitmap);
    result.Ok = true;
    return result;
}

std::unique_ptr<TIEBitmap> IEWrongImagePicture(int32_t width, int32_t height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    QImage dib(width, height, QImage::Format_RGB32);
    dib.fill(Qt::white);
    {
        // The mark is drawn from strokes rather than a font, so that it looks the same on every
        // machine and needs no font system (the command-line tool has none).
        QPainter painter(&dib);
        // The painter sits in its own block so that it has finished with the image before the
        // image is copied below.
        painter.setRenderHint(QPainter::Antialiasing);
        const double h = height, cx = width / 2.0;
        // Everything scales with the height: at 100 pixels the hook has radius 20, the stroke is
        // 10 wide and the dot has radius 7.
        const double r = h * 0.2, stroke = std::max(1.0, h * 0.1);
        const auto mark = [&](double dx, double dy, const QColor& colour) {
            painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::FlatCap));
            painter.setBrush(Qt::NoBrush);
            const QRectF hook(cx - r + dx, h * 0.12 + dy, 2 * r, 2 * r);
            // Qt counts in sixteenths of a degree. The arc starts at the left, runs clockwise over
            // the top and ends at the bottom centre, where the stem begins.
            painter.drawArc(hook, 180 * 16, -270 * 16);
            painter.drawLine(QPointF(cx + dx, h * 0.12 + 2 * r + dy),
                             QPointF(cx + dx, h * 0.66 + dy));
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(QPointF(cx + dx, h * 0.8 + dy), stroke * 0.7, stroke * 0.7);
        };
        // The shadow comes first so that the blue mark covers it.
        mark(3, 3, QColor(128, 128, 128));
        mark(0, 0, Qt::blue);
    }
    auto picture = std::make_unique<TIEBitmap>();
    picture->AssignFromVclBitmap(dib);
    picture->ConvertToPixelFormat(ie24RGB);
    return picture;
}

} // namespace orbipix
