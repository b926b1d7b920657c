/*
 * Turns a picture into the bytes of an attachment and decodes those bytes again, so the preview
 * shows what the chosen format did to the picture. The work goes through a bitmap and an encoder
 * made for that call and a memory stream, with no state shared between calls. Failures inside come
 * as exceptions and leave as the result's error text. The small helpers give the texts the window
 * shows beside it.
 */
#include "editing/email/emailattachment.h"

#include <cmath>

#include <QFileInfo>
#include <QLocale>

#include "common/classes.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"

namespace orbipix {
namespace {

// Throws std::runtime_error with the encoder's text when it reports an abort, so the caller needs
// a try block.
std::vector<uint8_t> Encode(TIEBitmap& bitmap, int32_t dpiX, int32_t dpiY, TEmailFormat format,
                            int32_t quality) {
    std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(&bitmap);
    TIOParamsVals& p = io->IOParams();
    p.ResetToDefaults();
    p.SetDpiX(dpiX);
    p.SetDpiY(dpiY);
    p.SetDpiY(dpiX);
    p.JPEG_Quality = quality;
    TMemoryStream stream;
    switch (format) {
    case TEmailFormat::Bmp:
        io->SaveToStreamBmp(stream);
        break;
    case TEmailFormat::Gif:
        io->SaveToStreamGif(stream);
        break;
    case TEmailFormat::Jpg:
        io->SaveToStreamJpeg(stream);
        break;
    case TEmailFormat::Png:
        io->SaveToStreamPng(stream);
        break;
    case TEmailFormat::Tif:
        io->SaveToStreamTiff(stream);
        break;
    case TEmailFormat::Pdf:
        p.JPEG_Quality = 90;
        p.PDF_Compression = 4;
        // The page size is in points, 72 to the inch: 800 pixels at 96 dpi give 600 points.
        // Without a resolution the page size stays at the encoder's default.
        if (dpiX > 0 && dpiY > 0) {
            p.PDF_PaperWidth = int32_t(std::lround(bitmap.Width() / double(dpiX) * 72));
            p.PDF_PaperHeight = int32_t(std::lround(bitmap.Height() / double(dpiY) * 72));
        }
        io->SaveToStreamPDF(stream);
        break;
    }
    if (io->AbortFlag())
        throw std::runtime_error(io->ErrorText().toStdString());
    return stream.Bytes();
}

// Formats without a case of their own are read as JPEG; a PDF is not decoded, its caller passes a
// JPEG instead. Gives a null image when nothing was loaded.
QImage Decode(const std::vector<uint8_t>& bytes, TEmailFormat format) {
    TIEBitmap bitmap;
    std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(&bitmap);
    TMemoryStream stream(bytes);
    switch (format) {
    case TEmailFormat::Bmp:
        io->LoadFromStreamBmp(stream);
        break;
    case TEmailFormat::Gif:
        io->LoadFromStreamGif(stream);
        break;
    case TEmailFormat::Png:
        io->LoadFromStreamPng(stream);
        break;
    case TEmailFormat::Tif:
        io->LoadFromStreamTiff(stream);
        break;
    default:
        io->LoadFromStreamJpeg(stream);
        break;
    }
    return bitmap.IsEmpty() ? QImage() : IEBitmapToQImage(bitmap);
}

} // namespace

// A value outside the six formats gives "PNG", the format the window also falls back to.
QString EmailFormatText(TEmailFormat format) {
    static const char* const names[] = {"BMP", "GIF", "JPG", "PNG", "TIF", "PDF"};
    const int i = int(format);
    return QString::fromLatin1(names[i >= 0 && i < 6 ? i : 3]);
}

const std::vector<int32_t>& EmailQualities() {
    static const std::vector<int32_t> q{30, 40, 50, 60, 70, 80, 85, 90, 95, 100};
    return q;
}

TEmailAttachment EncodeEmailAttachment(const QImage& picture, int32_t dpiX, int32_t dpiY,
                                       TEmailFormat format, int32_t jpegQuality) {
    TEmailAttachment result;
    if (picture.isNull()) {
        result.Error = QStringLiteral("There is no picture.");
        return result;
    }
    try {
        TIEBitmap bitmap;
        bitmap.AssignFromVclBitmap(picture.convertToFormat(QImage::Format_RGB32));
        if (format == TEmailFormat::Pdf) {
            // The preview shows the JPEG the PDF embeds.
            result.Preview =
                Decode(Encode(bitmap, dpiX, dpiY, TEmailFormat::Jpg, 90), TEmailFormat::Jpg);
            result.Bytes = Encode(bitmap, dpiX, dpiY, format, 90);
        } else {
            // The preview is decoded from the very bytes to be sent, so JPEG losses and GIF colour
            // reduction show in it.
            result.Bytes = Encode(bitmap, dpiX, dpiY, format, jpegQuality);
            result.Preview = Decode(result.Bytes, format);
        }
        if (result.Bytes.empty())
            result.Error = QStringLiteral("The picture could not be encoded.");
    } catch (const std::exception& e) {
        // An exception without text still gets a message, because Ok() takes an empty error as
        // success.
        result.Error = QString::fromUtf8(e.what());
        if (result.Error.isEmpty())
            result.Error = QStringLiteral("The picture could not be encoded.");
    }
    return result;
}

// One byte gives "1KB", 1025 bytes give "2KB" and 0 gives "0KB".
QString EmailSizeText(int64_t bytes) {
    const int64_t kb = (bytes + 1023) / 1024;
    return QLocale(QLocale::English).toString(qlonglong(kb)) + QStringLiteral("KB");
}

// Only the last extension is replaced: "a.b.jpg" as PNG becomes "a.b.png".
QString EmailFileName(const QString& currentFile, TEmailFormat format) {
    return QFileInfo(currentFile).completeBaseName() + QLatin1Char('.') +
           EmailFormatText(format).toLower();
}

} // namespace orbipix
