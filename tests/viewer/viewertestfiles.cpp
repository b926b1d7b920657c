/*
 * Makes the picture files the viewer's tests open and compares what a view shows with what was
 * stored. BMPs and JPEGs are encoded by Qt in memory, GIFs come from ImageMagick run as a child
 * process, and TIFFs are put together byte by byte. The block functions share one colour table:
 * BlockPicture paints it, BlockColourAt answers from it, and CompareShownBlocks maps each sampled
 * point of the view back through StoredPointOf before asking for the colour. A comparison
 * therefore needs the same orientation and shift that the stored picture was made with.
 */
#include "viewertestfiles.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QStringList>

#include "support/childprocess.h"

namespace orbipix::test {
namespace {

// Overwrites two bytes in little-endian order, so b must already reach at + 2; 300 (0x012C) is
// stored as 2C 01.
void Put16(QByteArray& b, int at, int v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
// The low half goes first, which keeps the whole value little-endian: 0x00012345 becomes 45 23 01
// 00.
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

// A short write counts as failure, as does -1 from write(), because only the full size compares
// equal.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool WriteSolidBmp(const QString& path, int width, int height, QColor colour) {
    return WriteBytes(path, SolidBmp(width, height, colour));
}

bool WriteAnimatedGif(const QString& path, const QStringList& colours, int delayCs) {
    // ImageMagick applies -delay and -size to the images read after them, so both must come before
    // the xc: canvases.
    QStringList arguments{QStringLiteral("-delay"), QString::number(delayCs),
                          QStringLiteral("-size"), QStringLiteral("40x30")};
    for (const QString& colour : colours)
        arguments << QStringLiteral("xc:") + colour;
    arguments << QStringLiteral("-loop") << QStringLiteral("0") << path;
    return RunChild(QStringLiteral("convert"), arguments) == 0;
}

bool WriteQuadrantGif(const QString& path, int width, int height, int delayCs) {
    const int hw = width / 2, hh = height / 2;
    // ImageMagick draws a rectangle with both corners included, hence the - 1 in the calls: at
    // width 2400 the left half is 0 to 1199 and the right half starts at 1200.
    const auto rect = [](int x1, int y1, int x2, int y2) {
        return QStringLiteral("rectangle %1,%2 %3,%4").arg(x1).arg(y1).arg(x2).arg(y2);
    };
    QStringList arguments{QStringLiteral("-delay"), QString::number(delayCs)};
    // Each parenthesised group makes one frame. The canvas starts in the corner colour and three
    // rectangles are painted over it, so that colour stays visible only at the bottom right.
    for (const char* corner : {"yellow", "magenta"})
        arguments << QStringLiteral("(") << QStringLiteral("-size")
                  << QStringLiteral("%1x%2").arg(width).arg(height)
                  << QStringLiteral("xc:") + QString::fromLatin1(corner) << QStringLiteral("-fill")
                  << QStringLiteral("red") << QStringLiteral("-draw") << rect(0, 0, hw - 1, hh - 1)
                  << QStringLiteral("-fill") << QStringLiteral("blue") << QStringLiteral("-draw")
                  << rect(hw, 0, width - 1, hh - 1) << QStringLiteral("-fill")
                  << QStringLiteral("lime") << QStringLiteral("-draw")
                  << rect(0, hh, hw - 1, height - 1) << QStringLiteral(")");
    arguments << QStringLiteral("-loop") << QStringLiteral("0") << path;
    return RunChild(QStringLiteral("convert"), arguments) == 0;
}

// A fraction of exactly 0.5 belongs to the right or bottom half. Qt::green is 0, 255, 0, the
// colour ImageMagick calls lime.
QColor QuadrantColourAt(QPointF f) {
    if (f.y() < 0.5)
        return f.x() < 0.5 ? QColor(Qt::red) : QColor(Qt::blue);
    return f.x() < 0.5 ? QColor(Qt::green) : QColor(Qt::yellow);
}

// Goes through the POSIX calls so that the bytes of the path reach the system as they are, without
// QString's encoding in between; a file name that is not valid text can be made this way.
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
    // Must hold exactly width * height * 3 bytes with no padding between rows, since TiffBytes
    // states that count in the directory without looking at the real size.
    QByteArray Rgb;
};

// An uncompressed RGB TIFF; orientation 1..8 adds that tag to every page, a profile the ICC tag.
QByteArray TiffBytes(int width, int height, const std::vector<TTiffPage>& pages, int orientation,
                     const QByteArray& profile) {
    // Byte order mark, the number 42 and a four-byte offset of the first directory, zero until the
    // first page fills it in. The length is given because the text contains zero bytes.
    QByteArray b("II*\0\0\0\0\0", 8);
    int linkAt = 4; // where the offset of the next directory goes
    for (const TTiffPage& page : pages) {
        const int pixels = b.size();
        b += page.Rgb;
        // TIFF wants directories on even offsets, so every block of odd length is padded: a 5 x 3
        // page has 45 bytes and ends at 53, and one zero byte moves the next block to 54.
        if (b.size() % 2)
            b += '\0';
        const int bps = b.size();
        // Three 16-bit values of 8, one per channel. Six bytes do not fit an entry's four-byte
        // value field, so they lie outside and the entry holds their offset; the last two zeros
        // are filler.
        b += QByteArray("\x08\0\x08\0\x08\0\0\0", 8);
        int iccAt = 0;
        if (!profile.isEmpty()) {
            iccAt = b.size();
            b += profile;
            if (b.size() % 2)
                b += '\0';
        }
        const int ifd = b.size();
        // Fills in the link left open by the header or by the page before, which chains the pages
        // in the order given.
        Put32(b, linkAt, ifd);
        // Each entry is tag, type (3 SHORT, 4 LONG, 7 UNDEFINED), count and value or offset. TIFF
        // requires ascending tags, so an added entry must keep the order. The whole page is one
        // strip: the rows per strip are the full height.
        std::vector<std::array<int, 4>> entries = {
            {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, bps},
            {259, 3, 1, 1},     {262, 3, 1, 2},      {273, 4, 1, pixels},
            {277, 3, 1, 3},     {278, 4, 1, height}, {279, 4, 1, width * height * 3},
            {284, 3, 1, 1}};
        // Position 6 lies between tags 273 and 277, which keeps the order; the profile's tag 34675
        // is the highest and can go at the end.
        if (orientation > 0)
            entries.insert(entries.begin() + 6, {274, 3, 1, orientation});
        if (!profile.isEmpty())
            entries.push_back({34675, 7, int(profile.size()), iccAt});
        const int n = int(entries.size());
        // Entry count, twelve bytes per entry and the link to the next directory: 126 bytes for
        // ten entries. The link stays zero on the last page, which ends the chain.
        b += QByteArray(2 + n * 12 + 4, '\0');
        Put16(b, ifd, n);
        for (int i = 0; i < n; ++i) {
            const auto& e = entries[size_t(i)];
            const int at = ifd + 2 + i * 12;
            Put16(b, at, e[0]);
            Put16(b, at + 2, e[1]);
            Put32(b, at + 4, e[2]);
            // A lone SHORT sits in the first two bytes of the value field. The bit depths are
            // SHORTs too, but their count of 3 means the field holds an offset and needs all four
            // bytes.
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
    // QImage pads each scan line to a multiple of four bytes and a TIFF strip has no padding, so
    // only the pixels are copied: at width 5 that is 15 bytes of a 16-byte line.
    for (int y = 0; y < rgb.height(); ++y)
        page.Rgb.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return WriteBytes(path, TiffBytes(rgb.width(), rgb.height(), {page}, 0, profile));
}

namespace {

// The picture as a JPEG written by Qt, with one more segment (marker and payload) after its JFIF
// segment.
bool WriteJpegWithSegment(const QString& path, const QImage& image, uchar marker,
                          const QByteArray& payload) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    // The segment's 16-bit length counts its own two bytes, so 65533 bytes of payload are the most
    // that fit (65535 in all).
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG", 95) ||
        !jpeg.startsWith("\xFF\xD8") || payload.size() > 65533)
        return false;
    int at = 2;
    // The JFIF length counts itself but not the two marker bytes before it, so the segment ends at
    // 4 + length: with the usual length of 16 the new one goes in at 20. Without a JFIF segment it
    // directly follows the start marker.
    if (jpeg.size() > 6 && uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0)
        at = 4 + (uchar(jpeg[4]) << 8 | uchar(jpeg[5]));
    QByteArray segment;
    segment += char(0xFF);
    segment += char(marker);
    // JPEG lengths are big-endian, unlike what Put16 writes: a payload of 32 bytes gives 34,
    // stored as 00 22.
    const int length = 2 + int(payload.size());
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    jpeg.insert(at, segment);
    return WriteBytes(path, jpeg);
}

} // namespace

// The 14 bytes of identifier and chunk numbers count towards the payload, so a profile of more
// than 65519 bytes is refused with false.
bool WriteJpegWithProfile(const QString& path, const QImage& image, const QByteArray& profile) {
    // The profile as chunk 1 of 1.
    return WriteJpegWithSegment(path, image, 0xE2,
                                QByteArray("ICC_PROFILE\0\x01\x01", 14) + profile);
}

bool WriteJpegWithOrientation(const QString& path, const QImage& image, int orientation) {
    // A little-endian TIFF block with one directory of one entry: tag 274, SHORT, one value.
    QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    // The 24 bytes before this are 6 of identifier, 8 of TIFF header, 2 of entry count and 8 of
    // tag, type and count, so this is the low byte of the entry's value.
    exif += char(orientation);
    exif += QByteArray(7, '\0'); // the value's padding and no next directory
    return WriteJpegWithSegment(path, image, 0xE1, exif);
}

bool WriteTiffPages(const QString& path, const std::vector<QImage>& pages, int orientation) {
    if (pages.empty())
        return false;
    const QSize size = pages.front().size();
    std::vector<TTiffPage> rgb;
    for (const QImage& picture : pages) {
        const QImage page = picture.convertToFormat(QImage::Format_RGB888);
        // TiffBytes takes one width and height for all pages. A page of another size ends the call
        // before anything is written to the path.
        if (page.size() != size)
            return false;
        TTiffPage bytes;
        for (int y = 0; y < page.height(); ++y)
            bytes.Rgb.append(reinterpret_cast<const char*>(page.constScanLine(y)),
                             page.width() * 3);
        rgb.push_back(std::move(bytes));
    }
    return WriteBytes(path, TiffBytes(size.width(), size.height(), rgb,
                                      orientation >= 1 && orientation <= 8 ? orientation : 0, {}));
}

namespace {

constexpr int kBlockColumns = 3, kBlockRows = 2;
const std::array<QRgb, kBlockColumns* kBlockRows> kBlockColours = {
    qRgb(220, 40, 40),  qRgb(40, 190, 40),  qRgb(40, 60, 220),
    qRgb(230, 210, 40), qRgb(200, 60, 200), qRgb(60, 200, 210)};

// Adding n after shift % n keeps the index from going negative: column 1 of row 0 with shift -2
// gives 1 - 2 + 6 = 5, the last colour.
QRgb BlockColour(int column, int row, int shift) {
    const int n = int(kBlockColours.size());
    return kBlockColours[size_t((row * kBlockColumns + column + shift % n + n) % n)];
}

} // namespace

QImage BlockPicture(int width, int height, int shift) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Whole-number division spreads the pixels over the blocks even when the sides do not
            // divide evenly: at width 100, x = 33 gives 99 / 100 = 0 and x = 34 gives 102 / 100 =
            // 1.
            const QRgb c = BlockColour(x * kBlockColumns / width, y * kBlockRows / height, shift);
            row[x * 3] = uchar(qRed(c));
            row[x * 3 + 1] = uchar(qGreen(c));
            row[x * 3 + 2] = uchar(qBlue(c));
        }
    }
    return image;
}

QColor BlockColourAt(QPointF fraction, int shift) {
    // A fraction of 1.0 would give column 3, one past the end; the clamp counts the far edge as
    // part of the last block.
    const int column = std::clamp(int(fraction.x() * kBlockColumns), 0, kBlockColumns - 1);
    const int row = std::clamp(int(fraction.y() * kBlockRows), 0, kBlockRows - 1);
    return QColor::fromRgb(BlockColour(column, row, shift));
}

// Orientations 5 to 8 swap the axes. For 6 the shown top right corner (1, 0) gives (0, 0), the
// first stored pixel. Values outside 2 to 8 leave the point as it is.
QPointF StoredPointOf(int orientation, QPointF shown) {
    const double u = shown.x(), v = shown.y();
    switch (orientation) {
    case 2:
        return {1 - u, v};
    case 3:
        return {1 - u, 1 - v};
    case 4:
        return {u, 1 - v};
    case 5: // shown rows are stored columns
        return {v, u};
    case 6:
        return {v, 1 - u};
    case 7:
        return {1 - v, 1 - u};
    case 8:
        return {1 - v, u};
    default:
        return shown;
    }
}

QString CompareShownBlocks(const QImage& view, QSize stored, int orientation, int shift) {
    if (view.isNull() || stored.isEmpty())
        return QStringLiteral("no picture of the view");
    const QImage image = view.convertToFormat(QImage::Format_RGB888);
    // The picture lies in the middle of the view: it reaches from there in each direction as
    // far as the pixels are clearly brighter than the black background (overlays such as the
    // page number lie in a corner, off these lines).
    const auto bright = [&](int x, int y) {
        const uchar* px = image.constScanLine(y) + x * 3;
        // The strongest channel decides, so a pure blue counts as bright as well; each block
        // colour has a channel of at least 190.
        return std::max({px[0], px[1], px[2]}) > 60;
    };
    // Walks from the middle in one direction and returns the last bright pixel. It stops after
    // three dark pixels in a row, so one or two inside the picture do not cut it short.
    const auto reach = [&](int dx, int dy) {
        int x = image.width() / 2, y = image.height() / 2, lastX = x, lastY = y, dark = 0;
        while (x >= 0 && y >= 0 && x < image.width() && y < image.height() && dark < 3) {
            if (bright(x, y)) {
                lastX = x;
                lastY = y;
                dark = 0;
            } else {
                ++dark;
            }
            x += dx;
            y += dy;
        }
        return QPoint(lastX, lastY);
    };
    if (image.width() < 8 || image.height() < 8 || !bright(image.width() / 2, image.height() / 2))
        return QStringLiteral("nothing shown in the middle of the view");
    const int left = reach(-1, 0).x(), right = reach(1, 0).x();
    const int top = reach(0, -1).y(), bottom = reach(0, 1).y();
    const int w = right - left + 1, h = bottom - top + 1;
    // These orientations turn the picture by a quarter, which swaps its sides: 300 x 200 stored
    // must appear in the proportion 200 / 300.
    const bool sideways = orientation >= 5 && orientation <= 8;
    const double expected = sideways ? double(stored.height()) / stored.width()
                                     : double(stored.width()) / stored.height();
    // The 3 % leave room for sides rounded to whole pixels: for an expected 1.5, 150 x 98 passes
    // (2 % off) and 150 x 96 does not (4 %).
    if (std::abs(double(w) / h / expected - 1) > 0.03)
        return QStringLiteral("shown %1 x %2, not in the proportions %3 of the upright picture")
            .arg(w)
            .arg(h)
            .arg(expected);
    QStringList bad;
    int checked = 0;
    constexpr int kAcross = 24, kDown = 16;
    for (int j = 0; j < kDown; ++j)
        for (int i = 0; i < kAcross; ++i) {
            const QPointF at((i + 0.5) / kAcross, (j + 0.5) / kDown);
            const QPointF source = StoredPointOf(orientation, at);
            // Not next to a block's edge or the picture's border, where scaling blends colours.
            const double bx = source.x() * kBlockColumns, by = source.y() * kBlockRows;
            // bx and by count in blocks, so a whole number is an edge. In stored coordinates the
            // first of the 24 columns lies at 0.0625 and is skipped, the second at 0.1875 is used,
            // when the picture is not turned sideways.
            if (std::abs(bx - std::round(bx)) < 0.12 || std::abs(by - std::round(by)) < 0.08)
                continue;
            const int x = left + int(at.x() * w), y = top + int(at.y() * h);
            const uchar* px = image.constScanLine(y) + x * 3;
            const QColor want = BlockColourAt(source, shift);
            ++checked;
            // Leaves room for JPEG loss and scaling, yet cannot take one block for another: two
            // block colours differ by at least 140 in some channel.
            if (std::abs(px[0] - want.red()) > 50 || std::abs(px[1] - want.green()) > 50 ||
                std::abs(px[2] - want.blue()) > 50)
                bad << QStringLiteral("(%1, %2) is %3 %4 %5, not %6")
                           .arg(x)
                           .arg(y)
                           .arg(px[0])
                           .arg(px[1])
                           .arg(px[2])
                           .arg(want.name());
        }
    // Of the 384 points 216 are left for an upright picture and 240 for one turned sideways. The
    // floor keeps a changed grid or wider margins from passing with hardly anything compared.
    if (checked < 100)
        return QStringLiteral("only %1 points to check").arg(checked);
    if (bad.isEmpty())
        return {};
    return QStringLiteral("%1 of %2 points differ: ").arg(bad.size()).arg(checked) +
           bad.mid(0, 4).join(QStringLiteral("; "));
}

QImage PatchPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           kPatches[size_t(y * kPatchRows / height * kPatchColumns +
                                           x * kPatchColumns / width)]);
    return image;
}

} // namespace orbipix::test
