/*
 * Turns images into PAM data and back. On the way out RowToRGBA brings one row of an image to R,
 * G, B, A bytes; EncodePam gathers such rows in memory, while WritePam passes the image as a
 * single band to TPamRowWriter, which collects rows in a block and sends full blocks to a
 * TWholeFileWriter. Finish has to be the writer's last call, as only there is its file committed.
 * On the way in ReadPam loads a whole file, and DecodePam checks the header against the length of
 * the data before it allocates the image and converts the samples.
 */
#include "pam.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include <QFile>

#include "common/exceptions.h"
#include "common/filesave.h"
#include "common/tntfilestream.h"
#include "imaging/container/iehelpers.h"
#include "imaging/io/core/ielimits.h"

namespace orbipix::tool {

namespace {

// Rounds to nearest by adding half the divisor first: 128 gives 65407 div 65535 = 0, 129 gives
// 65662 div 65535 = 1. The largest product, 65535 x 255, still fits in 32 bits.
uint8_t Sample16To8(uint32_t v) {
    return uint8_t((v * 255 + 32767) / 65535);
}

uint8_t FloatTo8(float v) {
    // The test is negated because comparisons with NaN are false: v <= 0 would let NaN through to
    // the integer conversion, which has no defined result for it.
    if (!(v > 0)) // NaN and negatives
        return 0;
    if (v >= 1)
        return 255;
    // In the default rounding mode halves go to the even neighbour: 0.5 gives 127.5 and so 128.
    return uint8_t(std::nearbyint(double(v) * 255));
}

// Blue, green, red pixels as opaque red, green, blue, alpha: the common case of a decode, done a
// word at a time (a pixel's three bytes and the next one's first, dropped); the last pixel is read
// by bytes, as the row may end with it.
void Bgr24ToOpaqueRGBA(const uint8_t* row, int32_t width, uint8_t* rgba) {
    int32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 1 < width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + 3 * x, 4);
            // Bytes 10 20 30 40 (hex) load as 40302010; the swap gives 10203040, the shift drops
            // the neighbour's 40, and with alpha set ff102030 is stored as 30 20 10 ff. That holds
            // for little-endian machines only; others do the whole row in the loop below.
            v = (__builtin_bswap32(v) >> 8) | 0xff000000u;
            std::memcpy(rgba + 4 * x, &v, 4);
        }
    }
    for (; x < width; ++x) {
        rgba[4 * x] = row[3 * x + 2];
        rgba[4 * x + 1] = row[3 * x + 1];
        rgba[4 * x + 2] = row[3 * x];
        rgba[4 * x + 3] = 255;
    }
}

// Writes R, G, B of `width` pixels of one row (blue, green, red rows: alpha too, as 255); the loop
// is instantiated per format.
template <TIEPixelFormat F>
void RowColours(TIEBitmap& image, int32_t y, uint8_t* rgba) {
    const int32_t width = image.Width();
    const uint8_t* row = image.Scanline(y);
    if constexpr (F == ie24RGB) {
        Bgr24ToOpaqueRGBA(row, width, rgba);
    } else {
        for (int32_t x = 0; x < width; ++x, rgba += 4) {
            if constexpr (F == ie1g) {
                const uint8_t v = TestRowBit(row, x) ? 255 : 0;
                rgba[0] = rgba[1] = rgba[2] = v;
            } else if constexpr (F == ie8p) {
                const TRGB c = image.GetPaletteColor(row[x]);
                rgba[0] = c.r;
                rgba[1] = c.g;
                rgba[2] = c.b;
            } else if constexpr (F == ie8g) {
                rgba[0] = rgba[1] = rgba[2] = row[x];
            } else if constexpr (F == ie16g) {
                uint16_t v;
                // Copied out, as reading the byte row through a wider pointer would break the
                // aliasing and alignment rules; the float and 48-bit cases do the same.
                std::memcpy(&v, row + 2 * x, 2);
                rgba[0] = rgba[1] = rgba[2] = Sample16To8(v);
            } else if constexpr (F == ie32f) {
                float v;
                std::memcpy(&v, row + 4 * x, 4);
                rgba[0] = rgba[1] = rgba[2] = FloatTo8(v);
            } else if constexpr (F == ieCMYK) {
                // The container converts this pixel by its coordinates, so the row pointer is not
                // used.
                const TRGB c = image.GetPixelRGB(x, y);
                rgba[0] = c.r;
                rgba[1] = c.g;
                rgba[2] = c.b;
            } else if constexpr (F == ieRGB48) {
                // Unlike the 24-bit rows these hold red first, so the order stays.
                uint16_t w[3];
                std::memcpy(w, row + 6 * x, 6);
                rgba[0] = Sample16To8(w[0]);
                rgba[1] = Sample16To8(w[1]);
                rgba[2] = Sample16To8(w[2]);
            } else {
                // A format without a case above comes out black instead of leaving the caller's
                // buffer unset.
                rgba[0] = rgba[1] = rgba[2] = 0;
            }
        }
    }
}

// Reads one header line's keyword and value; false at the end of the data.
bool NextHeaderLine(const QByteArray& data, qsizetype& pos, QByteArray& key, QByteArray& value) {
    while (pos < data.size()) {
        const qsizetype end = data.indexOf('\n', pos);
        // A last line without its newline counts as the end of the data, so an ENDHDR cut off
        // there is not accepted.
        if (end < 0)
            return false;
        const QByteArray line = data.mid(pos, end - pos).trimmed();
        // Moved past the newline before the line is judged: after ENDHDR pos stands on the first
        // pixel byte, which DecodePam relies on.
        pos = end + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Only the first space divides: "WIDTH 640" gives WIDTH and 640, and "ENDHDR" alone gives
        // an empty value.
        const qsizetype space = line.indexOf(' ');
        key = space < 0 ? line : line.left(space);
        value = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
        return true;
    }
    return false;
}

} // namespace

// The format is dispatched once for the row, so the pixel loops carry no run-time format test.
// Alpha comes second and overwrites the 255 that the 24-bit path has already stored.
void RowToRGBA(TIEBitmap& image, int32_t y, uint8_t* rgba) {
    // The colour row is read first: in file storage the alpha row would release its address.
    IEDispatchFormat(image.PixelFormat(),
                     [&](auto tag) { RowColours<decltype(tag)::Format>(image, y, rgba); });
    const int32_t width = image.Width();
    if (image.HasAlphaChannel()) {
        const uint8_t* alpha = image.GetAlphaChannel()->Scanline(y);
        for (int32_t x = 0; x < width; ++x)
            rgba[4 * x + 3] = alpha[x];
    } else if (image.PixelFormat() != ie24RGB) { // those rows have their alpha already
        for (int32_t x = 0; x < width; ++x)
            rgba[4 * x + 3] = 255;
    }
}

namespace {

QByteArray PamHeader(int32_t width, int32_t height) {
    return QStringLiteral("P7\nWIDTH %1\nHEIGHT %2\nDEPTH 4\nMAXVAL 255\n"
                          "TUPLTYPE RGB_ALPHA\nENDHDR\n")
        .arg(width)
        .arg(height)
        .toLatin1();
}

} // namespace

QByteArray EncodePam(TIEBitmap& image) {
    const int32_t width = image.Width();
    const int32_t height = image.Height();
    QByteArray out = PamHeader(width, height);
    const qsizetype header = out.size();
    // Widened before multiplying, as the byte count of a large image can pass 32 bits. A 2 x 3
    // image takes 24 bytes after the header, and its row 1 starts 8 bytes into them.
    out.resize(header + qsizetype(width) * height * 4);
    for (int32_t y = 0; y < height; ++y)
        RowToRGBA(image, y,
                  reinterpret_cast<uint8_t*>(out.data()) + header + qsizetype(y) * width * 4);
    return out;
}

// Opens nothing yet: the header needs the picture's size, which comes with the first band.
TPamRowWriter::TPamRowWriter(const QString& path) : path_(path) {}

// A writer destroyed without Finish has never called Commit, so an old file at the path is not
// replaced.
TPamRowWriter::~TPamRowWriter() = default;

// Sends the used part of the block to the file and empties it. failed_ is never cleared, so after
// one failed write later calls report failure too.
bool TPamRowWriter::Flush() {
    if (used_ > 0 && !file_->Write(block_.constData(), used_))
        failed_ = true;
    used_ = 0;
    return !failed_;
}

// height is that of the whole picture and first the place in it of the band's top row; the band
// may be shorter. The first call fixes the size and makes the file.
bool TPamRowWriter::TakeRows(TIEBitmap& band, int32_t height, int32_t first, int32_t count) {
    if (failed_)
        return false;
    if (!file_) {
        file_ = std::make_unique<TWholeFileWriter>(path_);
        width_ = band.Width();
        height_ = height;
        // Taken from the first band only; later bands are not compared with it, as RowToRGBA goes
        // by each band's own format.
        format_ = band.PixelFormat();
        const QByteArray header = PamHeader(width_, height_);
        // Rows are gathered into blocks of about a megabyte: a copy of the whole file in memory
        // would double what a large image takes.
        const qsizetype rowBytes = qsizetype(width_) * 4;
        // A width of 1000 makes 4000-byte rows and 262 of them a block; rows above a megabyte give
        // 0, raised to 1, and a low picture needs no more than its height. The inner max keeps the
        // upper bound from falling below the lower, which clamp does not allow.
        const qsizetype blockRows = std::clamp<qsizetype>((qsizetype(1) << 20) / rowBytes, 1,
                                                          std::max<qsizetype>(1, height_));
        block_ = QByteArray(rowBytes * blockRows, Qt::Uninitialized);
        if (!file_->Write(header.constData(), header.size()))
            failed_ = true;
    }
    // Comparing count with the rows still missing avoids a sum that could overflow: with 60 of 100
    // rows done, a band of 50 is refused because 50 > 40.
    if (first != rowsDone_ || band.Width() != width_ || height != height_ || count < 0 ||
        count > band.Height() || count > height_ - rowsDone_) {
        error_ = QStringLiteral("The rows of the picture came out of order");
        failed_ = true;
    }
    const qsizetype rowBytes = qsizetype(width_) * 4;
    for (int32_t y = 0; !failed_ && y < count; ++y) {
        // The block holds a whole number of rows, at least one, so after a flush the next row
        // fits.
        if (used_ + rowBytes > block_.size() && !Flush())
            break;
        RowToRGBA(band, y, reinterpret_cast<uint8_t*>(block_.data()) + used_);
        used_ += rowBytes;
        // Counts rows put in the block, not rows on disk; the last block is left for Finish to
        // write.
        ++rowsDone_;
    }
    return !failed_;
}

bool TPamRowWriter::Finish(QString& error) {
    if (!file_) {
        error = QStringLiteral("The image is empty");
        return false;
    }
    // An earlier failure leaves rows missing too, but keeps its own reason.
    if (!failed_ && rowsDone_ < height_) {
        error_ = QStringLiteral("The picture ended before its last row");
        failed_ = true;
    }
    // Nothing replaces the old file until every write and the close succeeded; the output is
    // the tool's, which need not survive a power cut, so it is not synced to the disk.
    if (!Flush() || !file_->Commit(false)) {
        // error_ holds the writer's own reasons, bad order or missing rows; when it is empty the
        // failure came from the file.
        error = error_.isEmpty() ? file_->Error() : error_;
        return false;
    }
    return true;
}

bool WritePam(const QString& path, TIEBitmap& image, QString& error) {
    // Turned away here because TakeRows divides by the bytes of a row.
    if (image.IsEmpty()) {
        error = QStringLiteral("The image is empty");
        return false;
    }
    TPamRowWriter writer(path);
    // The result can be ignored: a failure stays in the writer, and Finish reports it.
    writer.TakeRows(image, image.Height(), 0, image.Height());
    return writer.Finish(error);
}

bool WritePamRgba(const QString& path, int32_t width, int32_t height, const uint8_t* rgba,
                  QString& error) {
    TWholeFileWriter file(path);
    const QByteArray header = PamHeader(width, height);
    // The steps stop at the first failure, so Commit is reached only after both writes succeeded.
    if (!file.Write(header.constData(), header.size()) ||
        !file.Write(rgba, int64_t(width) * height * 4) || !file.Commit(false)) {
        error = file.Error();
        return false;
    }
    return true;
}

bool DecodePam(const QByteArray& data, TIEBitmap& image, QString& error) {
    if (!data.startsWith("P7\n")) {
        error = QStringLiteral("Not a PAM file (no P7 signature)");
        return false;
    }
    qsizetype pos = 3;
    // A line missing from the header leaves its -1, which the checks below refuse; a missing
    // TUPLTYPE fails as an empty name.
    int64_t width = -1, height = -1, depth = -1, maxval = -1;
    QByteArray tupleType, key, value;
    bool ended = false;
    while (NextHeaderLine(data, pos, key, value)) {
        bool ok = true;
        if (key == "ENDHDR") {
            ended = true;
            break;
        } else if (key == "WIDTH") {
            width = value.toLongLong(&ok);
        } else if (key == "HEIGHT") {
            height = value.toLongLong(&ok);
        } else if (key == "DEPTH") {
            depth = value.toLongLong(&ok);
        } else if (key == "MAXVAL") {
            maxval = value.toLongLong(&ok);
        } else if (key == "TUPLTYPE") {
            tupleType = value;
        } else {
            error = QStringLiteral("Unknown PAM header line: %1").arg(QLatin1String(key));
            return false;
        }
        if (!ok) {
            error = QStringLiteral("Bad PAM header value: %1").arg(QLatin1String(key));
            return false;
        }
    }
    if (!ended) {
        error = QStringLiteral("The PAM header has no ENDHDR");
        return false;
    }
    // The upper bounds fit Allocate's 32-bit sizes and keep the row size below from overflowing 64
    // bits.
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) {
        error = QStringLiteral("Bad PAM size %1 x %2").arg(width).arg(height);
        return false;
    }
    if (maxval < 1 || maxval > 65535) {
        error = QStringLiteral("Bad PAM MAXVAL %1").arg(maxval);
        return false;
    }
    // GRAYSCALE_ALPHA, for example, must come with depth 2, and RGB_ALPHA with depth 4.
    const bool grey = tupleType.startsWith("GRAYSCALE");
    const bool alpha = tupleType.endsWith("_ALPHA");
    const int64_t expectedDepth = (grey ? 1 : 3) + (alpha ? 1 : 0);
    if ((!grey && !tupleType.startsWith("RGB")) || depth != expectedDepth) {
        error = QStringLiteral("Unsupported PAM tuples: %1, depth %2")
                    .arg(QLatin1String(tupleType))
                    .arg(depth);
        return false;
    }
    // The pixels must all be there before anything is allocated for them.
    const int64_t sampleBytes = maxval > 255 ? 2 : 1;
    const int64_t available = data.size() - pos;
    const int64_t rowBytes = width * depth * sampleBytes;
    // Divides because height x rowBytes could overflow. A 10 x 10 RGB image of 30-byte rows with
    // 299 bytes left has 9 whole rows, and 10 > 9 refuses it; bytes after the last row are
    // ignored.
    if (rowBytes > available || height > available / rowBytes) {
        error = QStringLiteral("The PAM file is truncated");
        return false;
    }
    if (!image.Allocate(int32_t(width), int32_t(height), ie24RGB)) {
        error = QStringLiteral("Cannot allocate a %1 x %2 image").arg(width).arg(height);
        return false;
    }
    // Opaque data must leave no alpha channel, so one is asked for again only at the first
    // transparent row.
    image.RemoveAlphaChannel();
    const auto* in = reinterpret_cast<const uint8_t*>(data.constData()) + pos;
    // index counts samples, not bytes; two-byte samples have the high byte first. Values above
    // maxval are held to it, then scaled with rounding: for maxval 15, 7 gives (1785 + 7) div 15 =
    // 119.
    auto sample = [&](int64_t index) -> uint8_t {
        const uint32_t v =
            sampleBytes == 2 ? uint32_t(in[2 * index] << 8 | in[2 * index + 1]) : in[index];
        return uint8_t(
            maxval == 255 ? v
                          : (std::min<uint32_t>(v, uint32_t(maxval)) * 255 + uint32_t(maxval) / 2) /
                                uint32_t(maxval));
    };
    std::vector<uint8_t> alphaRow(size_t(width), 255);
    bool anyTransparent = false;
    // 8-bit colour samples, as the tool writes them, are taken as they are.
    const bool plainRgb = !grey && maxval == 255;
    for (int64_t y = 0; y < height; ++y) {
        TRGB* row = image.Row<TRGB>(int32_t(y));
        if (plainRgb) {
            const uint8_t* s = in + y * width * depth;
            for (int64_t x = 0; x < width; ++x, s += depth) {
                // TRGB is filled blue first, so the file's three bytes are taken in reverse.
                row[x] = TRGB{s[2], s[1], s[0]};
                if (alpha)
                    alphaRow[size_t(x)] = s[3];
            }
        } else {
            for (int64_t x = 0; x < width; ++x) {
                const int64_t s = (y * width + x) * depth;
                row[x] = grey ? TRGB{sample(s), sample(s), sample(s)}
                              : TRGB{sample(s + 2), sample(s + 1), sample(s)};
                // Alpha is the last sample of its tuple: in grey with alpha, pixel 5 has its grey
                // at 10 and its alpha at 11.
                alphaRow[size_t(x)] = alpha ? sample(s + depth - 1) : 255;
            }
        }
        if (!alpha)
            continue;
        const bool transparent =
            std::any_of(alphaRow.begin(), alphaRow.end(), [](uint8_t a) { return a < 255; });
        // From the first transparent row on, each row is copied. Opaque rows above it are not
        // written here and depend on how GetAlphaChannel hands out the new channel.
        if (transparent || anyTransparent) {
            anyTransparent = true;
            std::memcpy(image.GetAlphaChannel()->Scanline(int32_t(y)), alphaRow.data(),
                        alphaRow.size());
            image.GetAlphaChannel()->SetFull(false);
        }
    }
    return true;
}

bool ReadPam(const QString& path, TIEBitmap& image, QString& error) {
    // Through the program's file layer, which opens regular files only: a link to a device or a
    // pipe would otherwise be read until memory runs out, or waited on for ever.
    QByteArray data;
    try {
        auto file = TTntFileStream::CreateRetryRead(path);
        // Checked before memory is taken. The limit over 3 is the number of 24-bit pixels it
        // allows, and each may take 8 bytes in the file, as four 16-bit samples.
        const int64_t size = file->Size();
        // A PAM file holds at most 8 bytes a pixel; anything larger is no image the tool reads.
        if (size > limits::MaxAllocation.load() / 3 * 8) {
            error = QStringLiteral("The PAM file %1 is too large").arg(path);
            return false;
        }
        data = QByteArray(qsizetype(size), Qt::Uninitialized); // the read fills it
        // After a short read the rest of data is uninitialized and must not be decoded.
        if (file->Read(data.data(), size) != size) {
            error = QStringLiteral("Cannot read %1").arg(path);
            return false;
        }
    } catch (const Exception& e) {
        error = e.Message();
        return false;
    }
    // Outside the try block: an Exception from the decoding is not turned into error but goes on
    // to the caller.
    return DecodePam(data, image, error);
}

} // namespace orbipix::tool
