// Pieces shared by the sources of TImagoIO's front ends (not for other callers).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>

#include <QString>

#include "common/exceptions.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {
class TIEBitmap;
class TIOParamsVals;
class TStream;
} // namespace orbipix

namespace orbipix::imagoio {

// The optional stream header of JPEG and TIFF streams: a four-letter tag, four zero bytes and
// the length of the data behind it, 32-bit little-endian.
inline constexpr int64_t kStreamHeaderSize = 12;

inline uint32_t StreamHeaderLength(const uint8_t* header) {
    return uint32_t(header[8]) | uint32_t(header[9]) << 8 | uint32_t(header[10]) << 16 |
           uint32_t(header[11]) << 24;
}

// The text an operation's error shows: our exceptions' message, or the library's.
inline QString ErrorOf(const std::exception& e) {
    if (const auto* ours = dynamic_cast<const Exception*>(&e))
        return ours->Message();
    return QString::fromLocal8Bit(e.what());
}

// The registry row of a format the front end names; raises when none is registered.
inline TIOFormatEntry EntryOf(int32_t fileType) {
    std::optional<TIOFormatEntry> entry = FindFileFormatEntry(fileType);
    if (!entry)
        throw Exception(QStringLiteral("Unknown image format"));
    return *entry;
}

// Reads the whole stream (from its start) through the system's codecs into target (24-bit, with
// an alpha channel when the picture has one) and params; fileType becomes the container's code
// when the registry knows it. A picture beyond our own readers' bounds is refused before any
// pixel is decoded. False with the reason in `why`; target and params are then as they were
// except for a target of undefined content.
bool ReadThroughSystemCodecs(TStream& stream, TIEBitmap& target, TIOParamsVals& params,
                             int32_t& fileType, QString& why);

} // namespace orbipix::imagoio
