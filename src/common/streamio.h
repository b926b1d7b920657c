// Little-endian values on a TStream, and length-prefixed blocks whose length comes from the
// data itself and so is checked against what the stream still holds before anything is
// allocated.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <QByteArray>
#include <QString>

#include "common/classes.h"
#include "common/exceptions.h"

namespace orbipix::streamio {

inline void WriteU8(TStream& s, uint8_t v) {
    s.WriteBuffer(&v, 1);
}
inline void WriteI32(TStream& s, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    s.WriteBuffer(b, 4);
}
inline void WriteF64(TStream& s, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(u >> (8 * i));
    s.WriteBuffer(b, 8);
}

inline uint8_t ReadU8(TStream& s) {
    uint8_t v;
    s.ReadBuffer(&v, 1);
    return v;
}
inline int32_t ReadI32(TStream& s) {
    uint8_t b[4];
    s.ReadBuffer(b, 4);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
}
inline double ReadF64(TStream& s) {
    uint8_t b[8];
    s.ReadBuffer(b, 8);
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u |= uint64_t(b[i]) << (8 * i);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

// Bytes still to be read; a count read from the data must not exceed it.
inline int64_t Remaining(TStream& s) {
    const int64_t left = s.Size() - s.Position();
    return left > 0 ? left : 0;
}

// A count or length read from the stream, refused when it is negative or when `unit` bytes per
// item would run past the end of the stream.
inline int32_t ReadCount(TStream& s, int64_t unit = 1) {
    const int32_t n = ReadI32(s);
    if (n < 0 || (unit > 0 && int64_t(n) > Remaining(s) / unit))
        throw EReadError(QStringLiteral("Stream read error"));
    return n;
}

// Reads count bytes into `out` (a byte vector or QByteArray), growing it a step at a time with
// what arrives: a length that the data does not back fails once the bytes run out, having cost
// one step of memory rather than the whole promised size.
template <class Bytes>
void ReadGrowing(TStream& s, Bytes& out, int64_t count) {
    constexpr int64_t kStep = int64_t{1} << 20;
    out.resize(0);
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(count - done, kStep);
        out.resize(static_cast<decltype(out.size())>(done + n));
        s.ReadBuffer(out.data() + done, n);
        done += n;
    }
}

inline std::vector<uint8_t> ReadBytes(TStream& s, int64_t n) {
    std::vector<uint8_t> out;
    ReadGrowing(s, out, n);
    return out;
}

// A narrow string: 32-bit length, then the bytes.
inline void WriteNarrow(TStream& s, const QByteArray& v) {
    WriteI32(s, static_cast<int32_t>(v.size()));
    s.WriteBuffer(v.constData(), v.size());
}
inline QByteArray ReadNarrow(TStream& s) {
    const int32_t n = ReadCount(s);
    QByteArray v;
    ReadGrowing(s, v, n);
    return v;
}

// A wide string: 32-bit length in characters, then UTF-16 little-endian.
inline void WriteWide(TStream& s, const QString& v) {
    WriteI32(s, static_cast<int32_t>(v.size()));
    for (QChar c : v) {
        const uint16_t u = c.unicode();
        const uint8_t b[2] = {uint8_t(u), uint8_t(u >> 8)};
        s.WriteBuffer(b, 2);
    }
}
inline QString ReadWide(TStream& s) {
    const int32_t n = ReadCount(s, 2);
    const std::vector<uint8_t> raw = ReadBytes(s, int64_t{n} * 2);
    QString v(n, Qt::Uninitialized);
    for (size_t i = 0; i < size_t(n); ++i)
        v[qsizetype(i)] = QChar(uint16_t(raw[2 * i] | raw[2 * i + 1] << 8));
    return v;
}

} // namespace orbipix::streamio
