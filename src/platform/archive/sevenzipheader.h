// A 7Z archive's header walked before libarchive reads it. libarchive sizes its tables by the
// counts the header declares (files, folders, streams), its name buffer by a declared length and
// its decoders by declared dictionaries, all before the bytes behind them are read; a few hundred
// hostile bytes can so make it allocate gigabytes. The walk follows the grammar libarchive
// reads, bounds every count by the bytes left to hold it and by the archive limits, keeps the
// header inside the file and, when the header is compressed, decodes it (within the bomb limits)
// and walks what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/archive/archivefile.h"

namespace orbipix::archive {

// Copies `size` bytes at `offset` of the archive into `out`; false when they are not all there.
using TReadAt = std::function<bool(int64_t offset, void* out, size_t size)>;

// Reads from `size` bytes in memory, which must outlive the reader.
TReadAt MemoryReadAt(const void* data, size_t size);

struct TSevenZipHeaderCheck {
    // Ok when the archive is not a 7Z one, or its header holds nothing out of bounds.
    TArchiveStatus Status = TArchiveStatus::Ok;
    // The files the header declares, once walked; -1 when it was not (not a 7Z archive, empty,
    // or its header is encrypted, which libarchive refuses before reading it).
    int64_t Files = -1;
};

TSevenZipHeaderCheck CheckSevenZipHeader(const TReadAt& readAt, int64_t archiveSize,
                                         const TArchiveLimits& limits);

} // namespace orbipix::archive
