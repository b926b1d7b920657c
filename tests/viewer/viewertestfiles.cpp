#include "viewertestfiles.h"

#include <array>

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

namespace orbipix::test {
namespace {

void Put16(QByteArray& b, int at, int v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(QByteArray& b, int at, int v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, (v >> 16) & 0xFFFF);
}

QByteArray SolidBmp(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

} // namespace

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool WriteSolidBmp(const QString& path, int width, int height, QColor colour) {
    return WriteBytes(path, SolidBmp(width, height, colour));
}

bool WriteSolidBmpAtBytes(const QByteArray& path, int width, int height, QColor colour) {
    const QByteArray bytes = SolidBmp(width, height, colour);
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

namespace {

// One RGB page of a TIFF: its pixels, row after row, red-green-blue.
struct TTiffPage {
    QByteArray Rgb;
};

// An uncompressed RGB TIFF; orientation 1..8 adds that tag to every page, a profile the ICC tag.
QByteArray TiffBytes(int width, int height, const std::vector<TTiffPage>& pages, int orientation,
                     const QByteArray& profile) {
    QByteArray b("II*\0\0\0\0\0", 8);
    int linkAt = 4; // where the offset of the next directory goes
    for (const TTiffPage& page : pages) {
        const int pixels = b.size();
        b += page.Rgb;
        if (b.size() % 2)
            b += '\0';
        const int bps = b.size();
        b += QByteArray("\x08\0\x08\0\x08\0\0\0", 8);
        int iccAt = 0;
        if (!profile.isEmpty()) {
            iccAt = b.size();
            b += profile;
            if (b.size() % 2)
                b += '\0';
        }
        const int ifd = b.size();
        Put32(b, linkAt, ifd);
        std::vector<std::array<int, 4>> entries = {
            {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, bps},
            {259, 3, 1, 1},     {262, 3, 1, 2},      {273, 4, 1, pixels},
            {277, 3, 1, 3},     {278, 4, 1, height}, {279, 4, 1, width * height * 3},
            {284, 3, 1, 1}};
        if (orientation > 0)
            entries.insert(entries.begin() + 6, {274, 3, 1, orientation});
        if (!profile.isEmpty())
            entries.push_back({34675, 7, int(profile.size()), iccAt});
        const int n = int(entries.size());
        b += QByteArray(2 + n * 12 + 4, '\0');
        Put16(b, ifd, n);
        for (int i = 0; i < n; ++i) {
            const auto& e = entries[size_t(i)];
            const int at = ifd + 2 + i * 12;
            Put16(b, at, e[0]);
            Put16(b, at + 2, e[1]);
            Put32(b, at + 4, e[2]);
            if (e[1] == 3 && e[2] == 1)
                Put16(b, at + 8, e[3]);
            else
                Put32(b, at + 8, e[3]);
        }
        linkAt = ifd + 2 + n * 12;
    }
    return b;
}

} // namespace

bool WriteMultiPageTiff(const QString& path, int width, int height,
                        const std::vector<QColor>& pages, int orientation) {
    std::vector<TTiffPage> rgb;
    for (const QColor& c : pages) {
        TTiffPage page;
        page.Rgb.reserve(width * height * 3);
        for (int i = 0; i < width * height; ++i) {
            page.Rgb += char(c.red());
            page.Rgb += char(c.green());
            page.Rgb += char(c.blue());
        }
        rgb.push_back(std::move(page));
    }
    return WriteBytes(path, TiffBytes(width, height, rgb, orientation, {}));
}

bool WriteTiffWithProfile(const QString& path, const QImage& image, const QByteArray& profile) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    TTiffPage page;
    for (int y = 0; y < rgb.height(); ++y)
        page.Rgb.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return WriteBytes(path, TiffBytes(rgb.width(), rgb.height(), {page}, 0, profile));
}

bool WriteJpegWithProfile(const QString& path, const QImage& image, const QByteArray& profile) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG", 95) ||
        !jpeg.startsWith("\xFF\xD8") || profile.size() > 65519)
        return false;
    // One APP2 segment after the JFIF segment: the profile as chunk 1 of 1.
    int at = 2;
    if (jpeg.size() > 6 && uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0)
        at = 4 + (uchar(jpeg[4]) << 8 | uchar(jpeg[5]));
    QByteArray app2("\xFF\xE2", 2);
    const int length = 2 + 14 + int(profile.size());
    app2 += char(length >> 8);
    app2 += char(length & 0xFF);
    app2 += QByteArray("ICC_PROFILE\0\x01\x01", 14);
    app2 += profile;
    jpeg.insert(at, app2);
    return WriteBytes(path, jpeg);
}

} // namespace orbipix::test
