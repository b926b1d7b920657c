// The picture as an e-mail attachment: encoded in one of six formats (BMP, GIF, JPEG at a
// quality, PNG, TIFF, PDF with the picture as a JPEG on a page of the picture's print size), the
// encoded result read back for the preview (for PDF the embedded JPEG), and its size.
#pragma once

#include <cstdint>
#include <vector>

#include <QImage>
#include <QString>

namespace orbipix {

enum class TEmailFormat : int32_t { Bmp = 0, Gif = 1, Jpg = 2, Png = 3, Tif = 4, Pdf = 5 };

// "BMP", "GIF", ... as the format list shows them.
QString EmailFormatText(TEmailFormat format);
// The quality list's values and their default index (90).
const std::vector<int32_t>& EmailQualities();
constexpr int32_t kDefaultEmailQuality = 7;

struct TEmailAttachment {
    std::vector<uint8_t> Bytes;
    QImage Preview; // the encoded picture as read back
    QString Error;
    bool Ok() const { return Error.isEmpty() && !Bytes.empty(); }
};

// Any thread.
TEmailAttachment EncodeEmailAttachment(const QImage& picture, int32_t dpiX, int32_t dpiY,
                                       TEmailFormat format, int32_t jpegQuality);

// Bytes / 1024 rounded up, with thousands separators, then "KB": "1,235KB".
QString EmailSizeText(int64_t bytes);
// The current file's name without folder and extension, ".", the format in lower case.
QString EmailFileName(const QString& currentFile, TEmailFormat format);

} // namespace orbipix
