/*
 * Implements the memory and buffered read streams, the length-prefixed little-endian records, and
 * the text and PackBits encoders. The record readers take their counts through ReadCount, which
 * checks them against what the stream still holds before data is read. The buffered stream keeps
 * its own logical position and puts the source there before each refill. The encoders build their
 * output in a byte array, except base64, which works through its source in chunks and writes line
 * by line.
 */
#include "imaging/container/iestreams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/exceptions.h"
#include "common/streamio.h"
#include "common/texthelpers.h"

namespace orbipix {

namespace {

[[noreturn]] void ThrowReadError() {
    throw EReadError(QStringLiteral("Stream read error"));
}

// A position beyond the end counts as nothing left, not as a negative amount.
int64_t Remaining(TStream& stream) {
    return std::max<int64_t>(0, stream.Size() - stream.Position());
}

void WriteInt32(TStream& stream, int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    // Shifting the value apart fixes the byte order whatever the machine's own order is.
    const uint8_t bytes[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    stream.WriteBuffer(bytes, 4);
}

int32_t ReadInt32(TStream& stream) {
    uint8_t b[4];
    stream.ReadBuffer(b, 4);
    // Each byte is widened to unsigned before the shift; as an int, a top byte of 128 or more
    // would not fit.
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
}

// A count read from the data, refused before anything is allocated when the stream cannot hold
// that many items of unit bytes.
int32_t ReadCount(TStream& stream, int64_t unit) {
    const int32_t count = ReadInt32(stream);
    // With 1999 bytes left and units of 2, the largest count accepted is 999. A stream of unknown
    // size can only be checked for a negative count, so there the reading itself has to notice the
    // end.
    if (count < 0 || (stream.SizeKnown() && count > Remaining(stream) / unit))
        ThrowReadError();
    return count;
}

} // namespace

const uint8_t* IEStreamMemory(TStream& stream) {
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream))
        return memory->Memory();
    if (auto* memory = dynamic_cast<TIEMemStream*>(&stream))
        return memory->Memory();
    return nullptr;
}

// ---- TIEMemStream ----

TIEMemStream::TIEMemStream(const void* address, int64_t size)
    : data_(static_cast<const uint8_t*>(address)), size_(address ? std::max<int64_t>(0, size) : 0) {
}

int64_t TIEMemStream::Read(void* buffer, int64_t count) {
    // Seek may leave the position past the end, which would make the remaining length below
    // negative.
    if (count <= 0 || position_ >= size_)
        return 0;
    const int64_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TIEMemStream::Write(const void*, int64_t) {
    return 0;
}

int64_t TIEMemStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == soCurrent ? position_ : origin == soEnd ? size_ : 0;
    // Only the lower bound is enforced; a position past the end is kept, and Read then returns 0.
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
}

void TIEMemStream::SetSize(int64_t) {}

// ---- TIEBufferedReadStream ----

TIEBufferedReadStream::TIEBufferedReadStream(TStream& source, int32_t bufferSize)
    : source_(source), bufferSize_(std::max<int32_t>(1, bufferSize)), position_(source.Position()),
      sourceSize_(source.Size()) {
    Refill();
}

void TIEBufferedReadStream::Refill() {
    buffer_.resize(static_cast<size_t>(bufferSize_));
    // The source normally stands ahead of position_ by the unread part of the buffer, so it must
    // be moved back before reading.
    source_.SetPosition(position_);
    // What the source really gave is what may be handed out: a source that turned out shorter
    // than its size ends the reading instead of exposing stale buffer bytes.
    bufferFill_ = std::max<int64_t>(0, source_.Read(buffer_.data(), bufferSize_));
    bufferIndex_ = 0;
}

int64_t TIEBufferedReadStream::Read(void* buffer, int64_t count) {
    if (count <= 0)
        return 0;
    // A request larger than the buffer enlarges it for good. With a buffer of 4096, a request for
    // 10000 and 6000 bytes left, it grows to 6000. The refill starts again at position_, so bytes
    // buffered but not yet handed out are read anew, not lost.
    if (count > bufferSize_) {
        // A larger buffer than the source still holds would never fill.
        bufferSize_ = std::max(bufferSize_, std::min(count, sourceSize_ - position_));
        Refill();
    }
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t given = 0;
    while (given < count && position_ < sourceSize_) {
        if (bufferIndex_ >= bufferFill_) {
            Refill();
            // The source gave nothing although its recorded size promised more; without this exit
            // the loop would never end.
            if (bufferFill_ == 0)
                break;
        }
        // The smallest of three limits: what the caller still wants, what the buffer still holds,
        // and what lies before the recorded size, even if the source has grown since.
        const int64_t n =
            std::min({count - given, bufferFill_ - bufferIndex_, sourceSize_ - position_});
        std::memcpy(out + given, buffer_.data() + bufferIndex_, static_cast<size_t>(n));
        given += n;
        bufferIndex_ += n;
        position_ += n;
    }
    return given;
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) {
    throw EStreamError(QStringLiteral("TIEBufferedReadStream cannot write!"));
}

int64_t TIEBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == soCurrent ? position_ : origin == soEnd ? sourceSize_ : 0;
    const int64_t target = std::max<int64_t>(0, base + offset);
    // A seek that does not move, such as asking for the current position, keeps the buffer. Any
    // other refills at once, even when the target is already buffered, so many short seeks are
    // costly.
    if (target != position_) {
        position_ = target;
        Refill();
    }
    return position_;
}

// ---- Parameter-stream records ----

void IEWriteAnsiString(TStream& stream, const QByteArray& text) {
    WriteInt32(stream, static_cast<int32_t>(text.size()));
    stream.WriteBuffer(text.constData(), text.size());
}

QByteArray IEReadAnsiString(TStream& stream) {
    const int32_t length = ReadCount(stream, 1);
    QByteArray text;
    streamio::ReadGrowing(stream, text, length);
    return text;
}

void IEWriteWideString(TStream& stream, const QString& text) {
    // The count is in UTF-16 units, so a character outside the basic plane counts as two.
    WriteInt32(stream, static_cast<int32_t>(text.size()));
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i].unicode() & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i].unicode() >> 8);
    }
    stream.WriteBuffer(bytes.constData(), bytes.size());
}

QString IEReadWideString(TStream& stream) {
    const int32_t count = ReadCount(stream, 2);
    QByteArray bytes;
    streamio::ReadGrowing(stream, bytes, int64_t{count} * 2);
    QString text(count, Qt::Uninitialized);
    // The bytes go through uint8_t because char may be signed, and a low byte of 0x80 or more
    // would then spread ones into the high byte.
    for (qsizetype i = 0; i < count; ++i)
        text[i] =
            QChar(static_cast<char16_t>(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
    return text;
}

void IEWriteStringList(TStream& stream, const QByteArrayList& list) {
    WriteInt32(stream, static_cast<int32_t>(list.size()));
    for (const QByteArray& item : list)
        IEWriteAnsiString(stream, item);
}

void IEReadStringList(TStream& stream, QByteArrayList& list) {
    list.clear();
    // Even an empty string takes 4 bytes for its length, so that is the least each item can need.
    const int32_t count = ReadCount(stream, 4);
    for (int32_t i = 0; i < count; ++i)
        list.append(IEReadAnsiString(stream));
}

// ---- Other routines ----

void IEStreamWriteChecked(TStream& stream, bool& failed, const void* data, int64_t length) {
    if (stream.Write(data, length) < length)
        failed = true;
}

int64_t IECopyStream(TStream& destination, TStream& source, int64_t count) {
    // A count of 0 means the whole source, so a caller with a computed length of 0 must skip the
    // call, or everything is copied.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // With an unknown size the count stands as given, and a source that ends early makes
    // ReadBuffer raise. A negative count copies nothing and returns 0.
    if (source.SizeKnown())
        count = std::clamp<int64_t>(count, 0, Remaining(source));
    // A count of 196608 goes in two steps, 196607 bytes and then 1.
    const int64_t block = count < 196608 ? count : 196607;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max<int64_t>(block, 0)));
    for (int64_t left = count; left > 0;) {
        const int64_t n = std::min(left, block);
        source.ReadBuffer(buffer.data(), n);
        destination.WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return std::max<int64_t>(count, 0);
}

void IEWriteLine(TStream& stream, const QByteArray& text) {
    stream.WriteBuffer(text.constData(), text.size());
    stream.WriteBuffer("\r\n", 2);
}

QString IEGUIDToString(const TGUID& g) {
    return QString::asprintf("{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.D1, g.D2, g.D3,
                             g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6],
                             g.D4[7]);
}

void IEFitSizeKeepAspect(int32_t& width, int32_t& height, int32_t boxWidth, int32_t boxHeight) {
    if (width == 0 || height == 0)
        return;
    // The smaller ratio makes both sides fit, and it also enlarges: 10 x 10 in a box of 100 x 50
    // becomes 50 x 50.
    const double scale =
        std::min(static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height);
    const int32_t w = static_cast<int32_t>(std::trunc(width * scale));
    const int32_t h = static_cast<int32_t>(std::trunc(height * scale));
    // A 1000 x 1 image in a box of 100 x 100 scales by 0.1, and its height of 0.1 is cut to 0 and
    // raised to 1.
    width = w == 0 ? 1 : w;
    height = h == 0 ? 1 : h;
}

QString IEFloatToTextDot(double value) {
    return FloatToTextGeneral(value, 15, QLatin1Char('.'));
}

QByteArray IEASCII85Encode(const uint8_t* source, int64_t length) {
    QByteArray out;
    // Five characters per four bytes, a line end for about every 60 bytes, and some room for the
    // last group and the end mark.
    out.reserve(static_cast<qsizetype>(length / 4 * 5 + length / 30 + 16));
    int line = 0;
    for (int64_t i = 0; i < length; i += 4) {
        const int n = static_cast<int>(std::min<int64_t>(4, length - i));
        uint32_t value = 0;
        for (int k = 0; k < 4; ++k)
            value = value << 8 | (k < n ? source[i + k] : 0);
        // Only a full group may be shortened to z, which stands for four bytes; a short group of
        // zeros is written out so that its length survives.
        if (n == 4 && value == 0) {
            out += 'z';
            line += 1;
        } else {
            char digits[5];
            // Digits come out lowest first, so they are stored from the back. A short group of n
            // bytes, padded with zeros, keeps its first n + 1 digits: the single byte 0x41 gives
            // digits 20 and 75, written as "5l".
            for (int k = 4; k >= 0; --k) {
                digits[k] = static_cast<char>(value % 85 + 33);
                value /= 85;
            }
            out.append(digits, n + 1);
            line += n + 1;
        }
        if (line > 74) {
            out += "\r\n";
            line = 0;
        }
    }
    out += "~>\r\n";
    return out;
}

QByteArray IEPackBitsEncode(const uint8_t* source, int64_t length) {
    QByteArray out;
    int64_t i = 0;
    while (i < length) {
        int64_t run = 1;
        // Runs stop at 128, so the count byte 1 - run lies between -1 and -127 and can't be
        // mistaken for the end byte 128.
        while (i + run < length && run < 128 && source[i + run] == source[i])
            ++run;
        if (run >= 2) {
            out += static_cast<char>(1 - run);
            out += static_cast<char>(source[i]);
            i += run;
            continue;
        }
        int64_t end = i + 1;
        // The stretch ends only after the first byte of a repeat: A B B B becomes the literal A B
        // (count byte 1) followed by a run of two B (count byte -1).
        while (end < length && end - i < 128 && source[end] != source[end - 1])
            ++end;
        out += static_cast<char>(end - i - 1);
        out.append(reinterpret_cast<const char*>(source + i), static_cast<qsizetype>(end - i));
        i = end;
    }
    out += static_cast<char>(128);
    return out;
}

void IEWriteBase64Lines(TStream& source, TStream& textFile, int32_t lineLength) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A length of 76 gives 19 groups; one of 0 or less still gives one group per line.
    const int32_t groupsPerLine = std::max<int32_t>(1, (lineLength + 3) / 4);
    int32_t groupsInLine = 0;
    QByteArray line;
    // n is the number of real bytes in the group, and missing ones become "=": the single byte
    // 0x41 gives "QQ==".
    auto writeGroup = [&](const uint8_t* g, int n) {
        const uint32_t v =
            uint32_t(g[0]) << 16 | uint32_t(n > 1 ? g[1] : 0) << 8 | uint32_t(n > 2 ? g[2] : 0);
        line += kAlphabet[v >> 18 & 63];
        line += kAlphabet[v >> 12 & 63];
        line += n > 1 ? kAlphabet[v >> 6 & 63] : '=';
        line += n > 2 ? kAlphabet[v & 63] : '=';
        if (++groupsInLine == groupsPerLine) {
            IEWriteLine(textFile, line);
            line.clear();
            groupsInLine = 0;
        }
    };
    std::vector<uint8_t> chunk(3 * 16384);
    int64_t held = 0; // bytes of an unfinished group carried to the next chunk
    for (;;) {
        // Reads behind the carried bytes. At most 2 are carried, so there is room left, and a read
        // that returns few bytes does no harm.
        const int64_t got =
            source.Read(chunk.data() + held, static_cast<int64_t>(chunk.size()) - held);
        if (got <= 0)
            break;
        const int64_t have = held + got;
        const int64_t whole = have / 3 * 3;
        for (int64_t i = 0; i < whole; i += 3)
            writeGroup(chunk.data() + i, 3);
        held = have - whole;
        // When fewer than 3 bytes are present, whole is 0 and the two areas coincide, hence
        // memmove.
        std::memmove(chunk.data(), chunk.data() + whole, static_cast<size_t>(held));
    }
    // Padding may only stand at the very end, so an incomplete group waits until the source is
    // exhausted.
    if (held > 0)
        writeGroup(chunk.data(), static_cast<int>(held));
    // A last line that came out full has already been written, and an empty source writes nothing.
    if (groupsInLine > 0)
        IEWriteLine(textFile, line);
}

} // namespace orbipix
