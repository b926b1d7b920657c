// Small files that declare far larger pictures than their data can carry, as hostile or cut
// files do, and an animation of many tiny frames: the fixtures of the readers' size checks, used
// by the IO, tool and viewer tests. Each is made here byte by byte.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QString>

namespace orbipix::test {

namespace hostile {

inline void Le16(QByteArray& b, uint32_t v) {
    b.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF));
}
inline void Le24(QByteArray& b, uint32_t v) {
    Le16(b, v);
    b.append(char(v >> 16 & 0xFF));
}
inline void Le32(QByteArray& b, uint32_t v) {
    Le16(b, v);
    Le16(b, v >> 16);
}
inline void Be32(QByteArray& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.append(char(v >> s & 0xFF));
}

inline uint32_t Crc32(const QByteArray& data) {
    uint32_t c = 0xFFFFFFFFu;
    for (const char ch : data) {
        c ^= uint8_t(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

inline void PngChunk(QByteArray& b, const char* type, const QByteArray& body) {
    Be32(b, uint32_t(body.size()));
    const QByteArray typed = QByteArray(type, 4) + body;
    b.append(typed);
    Be32(b, Crc32(typed));
}

} // namespace hostile

// A PPM of 22360 x 22360 pixels with one byte of them (20 bytes).
inline QByteArray HugePpm() {
    return QByteArrayLiteral("P6\n22360 22360\n255\n\x7F");
}

// A run-length TGA of 22360 x 22360 24-bit pixels whose packets (128 pixels each, the most one
// can give) fill `bytes` bytes.
inline QByteArray HugeRleTga(int bytes = 100000) {
    QByteArray b(2, '\0');
    b.append(char(10)); // run-length true colour
    b.append(QByteArray(9, '\0'));
    hostile::Le16(b, 22360);
    hostile::Le16(b, 22360);
    b.append(char(24)).append(char(0x20));
    while (b.size() + 4 <= bytes)
        b.append("\xFF\x20\x40\x60", 4);
    return b;
}

// A run-length PCX of 20000 x 20000 8-bit indexes whose runs (63 bytes each) fill `bytes`.
inline QByteArray HugeRlePcx(int bytes = 100000) {
    QByteArray b;
    b.append(char(10)).append(char(5)).append(char(1)).append(char(8));
    hostile::Le16(b, 0);
    hostile::Le16(b, 0);
    hostile::Le16(b, 19999);
    hostile::Le16(b, 19999);
    hostile::Le16(b, 72);
    hostile::Le16(b, 72);
    b.append(QByteArray(48 + 1, '\0'));
    b.append(char(1)); // planes
    hostile::Le16(b, 20000);
    hostile::Le16(b, 1);
    b.append(QByteArray(128 - b.size(), '\0'));
    while (b.size() + 2 <= bytes)
        b.append("\xFF\x07", 2);
    return b;
}

// A PNG of 20000 x 20000 RGB pixels with a few hundred bytes of image data.
inline QByteArray HugePng() {
    QByteArray b("\x89PNG\r\n\x1A\n", 8);
    QByteArray ihdr;
    hostile::Be32(ihdr, 20000);
    hostile::Be32(ihdr, 20000);
    ihdr.append(char(8)).append(char(2)).append(QByteArray(3, '\0'));
    hostile::PngChunk(b, "IHDR", ihdr);
    hostile::PngChunk(b, "IDAT", qCompress(QByteArray(200000, '\0'), 9).mid(4));
    hostile::PngChunk(b, "IEND", {});
    return b;
}

// A GIF whose one frame of 20000 x 20000 pixels has a few bytes of LZW data.
inline QByteArray HugeGifFrame() {
    QByteArray b("GIF89a");
    hostile::Le16(b, 20000);
    hostile::Le16(b, 20000);
    b.append(char(0x80)).append(char(0)).append(char(0));
    b.append(QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6));
    b.append(char(0x2C));
    hostile::Le16(b, 0);
    hostile::Le16(b, 0);
    hostile::Le16(b, 20000);
    hostile::Le16(b, 20000);
    b.append(char(0));
    b.append(char(2)).append(char(4)).append("\x84\x02\x88\x10", 4).append(char(0));
    b.append(char(0x3B));
    return b;
}

// The colours of the animation's four entries, red, green, blue.
inline constexpr std::array<std::array<uint8_t, 3>, 4> kAnimationColours = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};

// A GIF of `frames` frames of one pixel each on a 16 x 16 screen: frame i paints pixel
// (i % 16, i / 16 % 16) with entry i % 4 (about 23 bytes a frame).
inline QByteArray ManyFramesGif(int frames = 1000) {
    QByteArray b("GIF89a");
    hostile::Le16(b, 16);
    hostile::Le16(b, 16);
    b.append(char(0x81)).append(char(0)).append(char(0));
    for (const auto& c : kAnimationColours)
        b.append(char(c[0])).append(char(c[1])).append(char(c[2]));
    for (int i = 0; i < frames; ++i) {
        b.append("\x21\xF9\x04\x04\x01\x00\x00\x00", 8); // do not dispose, 10 ms
        b.append(char(0x2C));
        hostile::Le16(b, uint32_t(i % 16));
        hostile::Le16(b, uint32_t(i / 16 % 16));
        hostile::Le16(b, 1);
        hostile::Le16(b, 1);
        b.append(char(0));
        // Root size 2: clear (4), the index, end (5) as 3-bit codes, least significant first.
        const uint32_t bits = 4u | uint32_t(i % 4) << 3 | 5u << 6;
        b.append(char(2)).append(char(2)).append(char(bits & 0xFF)).append(char(bits >> 8));
        b.append(char(0));
    }
    b.append(char(0x3B));
    return b;
}

// An animated WebP whose container declares a canvas of 16384 x 16384 pixels for one frame of
// one pixel.
inline QByteArray HugeWebPCanvas() {
    // A lossless picture of one red pixel.
    const QByteArray vp8l("\x2F\x00\x00\x00\x00\x07\x10\xFD\x8F\xFE\x07\x22\xA2\xFF\x01", 15);
    QByteArray body("WEBP");
    body.append("VP8X");
    hostile::Le32(body, 10);
    body.append(char(0x02)).append(QByteArray(3, '\0'));
    hostile::Le24(body, 16383);
    hostile::Le24(body, 16383);
    body.append("ANIM");
    hostile::Le32(body, 6);
    body.append(QByteArray(4, '\xFF')).append(QByteArray(2, '\0'));
    body.append("ANMF");
    hostile::Le32(body, uint32_t(16 + 8 + vp8l.size() + 1));
    hostile::Le24(body, 0);
    hostile::Le24(body, 0);
    hostile::Le24(body, 0);
    hostile::Le24(body, 0);
    hostile::Le24(body, 100);
    body.append(char(0));
    body.append("VP8L");
    hostile::Le32(body, uint32_t(vp8l.size()));
    body.append(vp8l).append(char(0));
    QByteArray b("RIFF");
    hostile::Le32(b, uint32_t(body.size()));
    return b + body;
}

// A lossy WebP whose frame header says 16383 x 16383 (64 bytes).
inline QByteArray HugeLossyWebP() {
    return QByteArray::fromHex("524946463800000057454250565038202c0000009001009d012aff3fff3f02c04c"
                               "25a00274ba00039800feee431fee6c738b7057ff6d0fff5a1ffeb43fe94000");
}

// A JPEG of 64 x 64 noisy pixels (progressive or baseline) whose frame header was changed to
// say 20000 x 20000.
inline QByteArray HugeJpeg(bool progressive) {
    QImage image(64, 64, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, seed >> 8);
        }
    QByteArray b;
    QBuffer buffer(&b);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(90);
    if (!writer.write(image))
        return {};
    for (qsizetype at = 2; at + 9 < b.size(); ++at) {
        if (uint8_t(b[at]) == 0xFF && (uint8_t(b[at + 1]) == 0xC0 || uint8_t(b[at + 1]) == 0xC2)) {
            b[at + 5] = char(0x4E); // height 20000
            b[at + 6] = char(0x20);
            b[at + 7] = char(0x4E); // width 20000
            b[at + 8] = char(0x20);
            break;
        }
    }
    return b;
}

struct THostileFile {
    const char* name; // with the extension the viewer and the tool go by
    QByteArray bytes;
};

// Every fixture that must be refused.
inline std::vector<THostileFile> HostileFiles() {
    return {
        {"huge.ppm", HugePpm()},
        {"huge-rle.tga", HugeRleTga()},
        {"huge-rle.pcx", HugeRlePcx()},
        {"huge.png", HugePng()},
        {"huge-frame.gif", HugeGifFrame()},
        {"huge-canvas.webp", HugeWebPCanvas()},
        {"huge-lossy.webp", HugeLossyWebP()},
        {"huge-progressive.jpg", HugeJpeg(true)},
        {"huge-baseline.jpg", HugeJpeg(false)},
    };
}

// An uncompressed 8-bit RGB TIFF of the picture with its directory first and its pixels last,
// in strips of rowsPerStrip rows, as scanners and cameras write them: cut anywhere in the pixels,
// the file still tells its picture.
inline QByteArray DirectoryFirstTiff(const QImage& picture, int rowsPerStrip) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const auto width = uint32_t(rgb.width()), height = uint32_t(rgb.height());
    const uint32_t strips = (height + uint32_t(rowsPerStrip) - 1) / uint32_t(rowsPerStrip);
    constexpr uint32_t kEntries = 9;
    const uint32_t bpsAt = 8 + 2 + 12 * kEntries + 4, offsetsAt = bpsAt + 6;
    const uint32_t countsAt = offsetsAt + 4 * strips, dataAt = countsAt + 4 * strips;
    QByteArray b("II*\0", 4);
    hostile::Le32(b, 8);
    hostile::Le16(b, kEntries);
    const auto entry = [&b](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        hostile::Le16(b, tag);
        hostile::Le16(b, type);
        hostile::Le32(b, count);
        hostile::Le32(b, value);
    };
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 3, bpsAt);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, strips, strips == 1 ? dataAt : offsetsAt);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, uint32_t(rowsPerStrip));
    const uint32_t stripBytes = width * 3 * uint32_t(rowsPerStrip);
    entry(279, 4, strips, strips == 1 ? width * 3 * height : countsAt);
    hostile::Le32(b, 0);
    for (int i = 0; i < 3; ++i)
        hostile::Le16(b, 8);
    for (uint32_t k = 0; k < strips && strips > 1; ++k)
        hostile::Le32(b, dataAt + k * stripBytes);
    for (uint32_t k = 0; k < strips && strips > 1; ++k)
        hostile::Le32(b, std::min(stripBytes, width * 3 * (height - k * uint32_t(rowsPerStrip))));
    b.resize(dataAt);
    for (int y = 0; y < rgb.height(); ++y)
        b.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), qsizetype(width) * 3);
    return b;
}

} // namespace orbipix::test
