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

bool WriteMultiPageTiff(const QString& path, int width, int height,
                        const std::vector<QColor>& pages, int orientation) {
    QByteArray b("II*\0\0\0\0\0", 8);
    int linkAt = 4; // where the offset of the next directory goes
    for (const QColor& c : pages) {
        const int pixels = b.size();
        for (int i = 0; i < width * height; ++i) {
            b += char(c.red());
            b += char(c.green());
            b += char(c.blue());
        }
        if (b.size() % 2)
            b += '\0';
        const int bps = b.size();
        b += QByteArray("\x08\0\x08\0\x08\0\0\0", 8);
        const int ifd = b.size();
        Put32(b, linkAt, ifd);
        std::vector<std::array<int, 3>> entries = {
            {256, 4, width}, {257, 4, height}, {258, 3, bps},
            {259, 3, 1},     {262, 3, 2},      {273, 4, pixels},
            {277, 3, 3},     {278, 4, height}, {279, 4, width * height * 3},
            {284, 3, 1}};
        if (orientation > 0)
            entries.insert(entries.begin() + 6, {274, 3, orientation});
        const int n = int(entries.size());
        b += QByteArray(2 + n * 12 + 4, '\0');
        Put16(b, ifd, n);
        for (int i = 0; i < n; ++i) {
            const auto& e = entries[size_t(i)];
            const int at = ifd + 2 + i * 12;
            Put16(b, at, e[0]);
            Put16(b, at + 2, e[1]);
            Put32(b, at + 4, e[0] == 258 ? 3 : 1);
            if (e[1] == 3 && e[0] != 258)
                Put16(b, at + 8, e[2]);
            else
                Put32(b, at + 8, e[2]);
        }
        linkAt = ifd + 2 + n * 12;
    }
    return WriteBytes(path, b);
}

} // namespace orbipix::test
