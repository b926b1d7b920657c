/*
 * Packs a bitmap or a selection into clipboard data, and reads an image back out of such data. A
 * copy makes a DIB, turns it into a BMP file, adds a PNG if there is transparency to keep, and
 * hands the finished bundle to the clipboard last, so a failed encoding leaves the old content
 * alone. A paste tries the formats one after another and decodes into a scratch bitmap, which
 * reaches the caller's bitmap only once a format has been read.
 */
#include "imaging/io/ieclipboard.h"

#include <memory>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "common/classes.h"
#include "imaging/codecs/bmp/bmpfilt.h"
#include "imaging/codecs/png/pngfilt.h"
#include "imaging/container/iemask.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/ieanalysis.h"

namespace orbipix {

namespace {

constexpr int64_t kMaxPngRowBytes = 300000000;
constexpr int kPngCompression = 3;

// A packed DIB with the 14-byte file header in front: a BMP file.
QByteArray BmpFileOfDib(const QByteArray& dib) {
    // Below 40 bytes there is no complete info header to read the bit depth from; an empty DIB
    // ends here too, and callers take the empty result as failure.
    if (dib.size() < 40)
        return {};
    const auto* h = reinterpret_cast<const uint8_t*>(dib.constData());
    const int bits = h[14] | h[15] << 8;
    // Four bytes per colour: 2 entries at 1 bit, 256 at 8 bits, no table at other depths. The
    // pixels of a 24-bit image thus start at 54, those of an 8-bit one at 1078.
    const uint32_t table = bits == 1 ? 8 : bits == 8 ? 1024 : 0;
    const uint32_t size = static_cast<uint32_t>(14 + dib.size());
    const uint32_t offset = 14 + 40 + table;
    QByteArray out(14, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    p[0] = 'B';
    p[1] = 'M';
    // Both numbers are little-endian: 1078 is stored as 36 04 00 00 hex. Bytes 6 to 9 between them
    // are reserved and stay zero.
    for (int i = 0; i < 4; ++i) {
        p[2 + i] = static_cast<uint8_t>(size >> (8 * i));
        p[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
    }
    return out + dib;
}

// An alpha channel that is 255 throughout counts as opaque; the scan stops at the first other
// value.
bool PartlyTransparent(TIEBitmap& bitmap) {
    if (!bitmap.HasAlphaChannel())
        return false;
    TIEBitmap* alpha = bitmap.AlphaChannel();
    for (int32_t y = 0; y < alpha->Height(); ++y) {
        const uint8_t* row = alpha->Scanline(y);
        for (int32_t x = 0; x < alpha->Width(); ++x)
            if (row[x] != 255)
                return true;
    }
    return false;
}

QImage ImageOfRect(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x2 == 0)
        x2 = bitmap.Width();
    if (y2 == 0)
        y2 = bitmap.Height();
    x1 = std::clamp(x1, 0, bitmap.Width());
    y1 = std::clamp(y1, 0, bitmap.Height());
    // Clamped from x1 rather than 0, so a reversed rectangle becomes empty instead of negative:
    // with a width of 100, x1 = 80 and x2 = 50 give x2 = 80. The image is then null and returned
    // as such.
    x2 = std::clamp(x2, x1, bitmap.Width());
    y2 = std::clamp(y2, y1, bitmap.Height());
    QImage image(x2 - x1, y2 - y1, QImage::Format_RGB888);
    if (image.isNull())
        return image;
    for (int32_t y = y1; y < y2; ++y) {
        // Fetched for each row because QImage pads rows to four bytes: 5 pixels take 15 bytes but
        // the next row starts at 16.
        uchar* out = image.scanLine(y - y1);
        for (int32_t x = x1; x < x2; ++x, out += 3) {
            const TRGB c = bitmap.GetPixelRGB(x, y);
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        }
    }
    return image;
}

// The result of the PNG copy is ignored on purpose: without it the data still carries the BMP.
void AddPngIfTransparent(QMimeData& data, TIEBitmap* pngSource) {
    if (pngSource != nullptr && pngSource->Width() > 1 && pngSource->Height() > 1 &&
        PartlyTransparent(*pngSource))
        CopyPngToClipboard(*pngSource, data);
}

bool SetClipboard(QMimeData* data) {
    // Owned from the first line, so an early return frees the data. A null pointer, which
    // ImageMimeData gives on failure, is turned into false here.
    std::unique_ptr<QMimeData> owned(data);
    if (qGuiApp == nullptr || !owned)
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    // The clipboard takes ownership, hence the release.
    clipboard->setMimeData(owned.release());
    return true;
}

} // namespace

QByteArray ClipboardPngData(TIEBitmap& bitmap) {
    // Row size rounded up to four bytes, in 64 bits so that the product with the height cannot
    // overflow. A 10000 by 10000 image has rows of 30000 bytes and just fits the limit.
    const int64_t rowBytes = (int64_t{bitmap.Width()} * 24 + 31) / 32 * 4;
    if (bitmap.Width() < 1 || bitmap.Height() < 1 || rowBytes * bitmap.Height() > kMaxPngRowBytes)
        return {};
    TMemoryStream stream;
    auto io = TImagoIO::CreateForBitmap(&bitmap);
    io->IOParams().PNG_Compression = kPngCompression;
    io->SaveToStreamPng(stream);
    // A failed save is seen in the abort flag; whatever the stream holds by then is dropped.
    if (io->AbortFlag())
        return {};
    return QByteArray(reinterpret_cast<const char*>(stream.Memory()),
                      static_cast<qsizetype>(stream.Size()));
}

bool CopyPngToClipboard(TIEBitmap& bitmap, QMimeData& data) {
    const QByteArray png = ClipboardPngData(bitmap);
    if (png.isEmpty())
        return false;
    data.setData(kClipboardPngFormat, png);
    data.setData(kClipboardPngMimeFormat, png);
    return true;
}

QMimeData* ImageMimeData(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         TIEBitmap* pngSource) {
    const QByteArray bmp = BmpFileOfDib(BitmapToDIB(bitmap, x1, y1, x2, y2, DefaultDpiX));
    if (bmp.isEmpty())
        return nullptr;
    // Held by a unique_ptr while it is filled, then released: the caller owns the result.
    auto data = std::make_unique<QMimeData>();
    data->setData(kClipboardDibFormat, bmp);
    data->setImageData(ImageOfRect(bitmap, x1, y1, x2, y2));
    AddPngIfTransparent(*data, pngSource);
    return data.release();
}

bool CopyToClipboard(TIEBitmap& bitmap, TIEBitmap* pngSource) {
    if (bitmap.Width() < 1 || bitmap.Height() < 1)
        return false;
    return SetClipboard(ImageMimeData(bitmap, 0, 0, 0, 0, pngSource));
}

bool SelCopyToClipboard(TIEBitmap& bitmap, const TIEMask& mask, TRGB fillColour,
                        TIEBitmap* pngSource) {
    // Must come before IsEmpty: a mask without size means no selection and copies the whole image,
    // while a sized mask with nothing selected copies nothing.
    if (mask.Width() == 0 || mask.Height() == 0)
        return CopyToClipboard(bitmap, pngSource);
    if (mask.IsEmpty())
        return false;
    const QByteArray bmp = BmpFileOfDib(SelectionToDIB(bitmap, mask, fillColour, DefaultDpiX));
    if (bmp.isEmpty())
        return false;
    auto data = std::make_unique<QMimeData>();
    data->setData(kClipboardDibFormat, bmp);
    // The mask is not applied to pngSource, which is encoded whole.
    AddPngIfTransparent(*data, pngSource);
    return SetClipboard(data.release());
}

bool ImageFromMimeData(const QMimeData& data, TIEBitmap& bitmap) {
    TIEBitmap image;
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    for (const QString& format : {kClipboardPngFormat, kClipboardPngMimeFormat}) {
        if (!data.hasFormat(format))
            continue;
        const QByteArray bytes = data.data(format);
        TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        // The flag is shared by the attempts, so one left set by a failed read would make the next
        // good one look aborted.
        abort = false;
        if (ReadPNGStream(stream, image, params, progress, false, true, false) && !abort) {
            bitmap.Assign(&image);
            return true;
        }
    }
    if (data.hasFormat(kClipboardDibFormat)) {
        const QByteArray bytes = data.data(kClipboardDibFormat);
        TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        abort = false;
        try {
            ReadBmpStream(stream, image, 0, params, progress, false, false, false);
        } catch (const std::exception&) {
            abort = true;
        }
        if (!abort && params.Width > 0) {
            bitmap.Assign(&image);
            return true;
        }
    }
    if (data.hasImage()) {
        const QImage qimage = qvariant_cast<QImage>(data.imageData());
        if (!qimage.isNull()) {
            image.AssignFromVclBitmap(qimage);
            bitmap.Assign(&image);
            return true;
        }
    }
    return false;
}

bool PasteFromClipboard(TIEBitmap& bitmap) {
    if (qGuiApp == nullptr)
        return false;
    // The clipboard keeps ownership of this data, so it is read at once and not deleted.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && ImageFromMimeData(*data, bitmap);
}

} // namespace orbipix
