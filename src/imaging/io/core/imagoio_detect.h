// Finding an image's file type code from its content. Every probe and DetectStreamFormat return
// with the stream at the position it had on entry; a stream shorter than what a probe reads is
// not that format. The extension is only a hint for the weak signatures.
#pragma once

#include <cstdint>

#include <QString>

#include "common/classes.h"

namespace orbipix {

// hint: an upper-case extension with its dot (".JPG"), or empty.
int32_t DetectStreamFormat(TStream& stream, const QString& hint = QString());
// By content first, with the extension as hint; the extension of a format known by name (WebP,
// HEIF, AVIF) names it when the content tells nothing, and the extension of one whose bytes
// cannot tell it (capture files, which hold a PNG; videos) decides alone. strict: the result
// must also be the format that owns the extension. A file that cannot be opened gives 0 (the
// format known by name for such an extension).
int32_t FindFileFormat(const QString& fileName, bool strict = false);

// The extension of a path with its dot ("" when the name part has no dot).
QString ExtractFileExt(const QString& path);

bool IsAviStream(TStream& stream);
bool IsWmfStream(TStream& stream);
bool IsEmfStream(TStream& stream);
// "II" or "MM" with a first directory inside the stream.
bool IsTIFFStream(TStream& stream);
// A TIFF whose first directory has the DNG version tag.
bool IsDNGStream(TStream& stream);
bool IsPNGStream(TStream& stream);
// Offset from the position of the first FF D8 FF in the next 150 bytes, or -1.
int64_t FindJpegStart(TStream& stream);
bool IsTGAStream(TStream& stream);
bool IsJP2Stream(TStream& stream);
bool IsJ2KStream(TStream& stream);
bool IsDcxStream(TStream& stream);

} // namespace orbipix
