// Small streams and byte encoders shared by the format readers and writers: a read-only view of
// a memory block, a buffered reader over another stream, the length-prefixed records of the
// parameter streams, and the ASCII85, PackBits and base64 encoders of the PostScript, PDF and
// text exporters. Each object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include "common/classes.h"

namespace orbipix {

// The bytes of a stream that lies whole in memory (a memory stream or a view of a memory block),
// else nullptr: readers read such a stream in place instead of copying it.
const uint8_t* IEStreamMemory(TStream& stream);

// Reads a memory block that it neither copies nor owns (it must outlive the stream). Writing
// writes nothing, resizing is ignored; reading and seeking work as on a memory stream.
class TIEMemStream : public TStream {
public:
    TIEMemStream(const void* address, int64_t size);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }
    void SetSize(int64_t newSize) override;
    const uint8_t* Memory() const { return data_; }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t position_ = 0;
};

// Reads another stream (not owned, and moved by nobody else meanwhile) through a buffer, from
// the source's position at creation to the size it had then. Writing raises.
class TIEBufferedReadStream : public TStream {
public:
    TIEBufferedReadStream(TStream& source, int32_t bufferSize);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return sourceSize_; }

private:
    void Refill();

    TStream& source_;
    int64_t bufferSize_;
    std::vector<uint8_t> buffer_;
    int64_t bufferFill_ = 0;  // bytes the last refill got
    int64_t bufferIndex_ = 0; // next byte of the buffer to hand out
    int64_t position_;
    int64_t sourceSize_;
};

// ---- Parameter-stream records (little-endian); a read past the end raises EReadError ----

// 32-bit byte length, then the bytes.
void IEWriteAnsiString(TStream& stream, const QByteArray& text);
QByteArray IEReadAnsiString(TStream& stream);
// 32-bit count of UTF-16 units, then the units.
void IEWriteWideString(TStream& stream, const QString& text);
QString IEReadWideString(TStream& stream);
// 32-bit count, then each string as by IEWriteAnsiString. Reading clears the list first.
void IEWriteStringList(TStream& stream, const QByteArrayList& list);
void IEReadStringList(TStream& stream, QByteArrayList& list);

// ---- Other routines ----

// Writes; sets failed (and never clears it) when fewer than length bytes were written.
void IEStreamWriteChecked(TStream& stream, bool& failed, const void* data, int64_t length);
// Copies count bytes from source's position (0: the whole source from its start), no more than
// a source of known size still holds; short reads or writes raise. Returns the count copied.
int64_t IECopyStream(TStream& destination, TStream& source, int64_t count);
// The text followed by CR LF.
void IEWriteLine(TStream& stream, const QByteArray& text);

struct TGUID {
    uint32_t D1;
    uint16_t D2;
    uint16_t D3;
    uint8_t D4[8];
};
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case.
QString IEGUIDToString(const TGUID& guid);
// Scales width x height to fit the box keeping the aspect ratio, each side at least 1; nothing
// when either side is 0.
void IEFitSizeKeepAspect(int32_t& width, int32_t& height, int32_t boxWidth, int32_t boxHeight);
// The shortest text of a float (up to 15 significant digits) with a full stop as decimal point.
QString IEFloatToTextDot(double value);

// ASCII85 text of the bytes: "z" for a group of four zero bytes, CR LF after a group that takes
// the line past 74 characters, and "~>" CR LF at the end.
QByteArray IEASCII85Encode(const uint8_t* source, int64_t length);
// PackBits of the bytes, ended by the end-of-data byte 128.
QByteArray IEPackBitsEncode(const uint8_t* source, int64_t length);
// Base64 of the source from its position to its end, in lines of lineLength / 4 groups (rounded
// up) ending in CR LF, the last line too.
void IEWriteBase64Lines(TStream& source, TStream& textFile, int32_t lineLength);

} // namespace orbipix
