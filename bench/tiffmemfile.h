// A memory file for libtiff's client procedures, shared by the benchmarks that race libtiff: a
// write grows `bytes`; a read reads `in` when it is set (a file held elsewhere, not copied),
// else `bytes`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <tiffio.h>

namespace orbipix::bench {

struct TMemFile {
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t>* in = nullptr;
    toff_t at = 0;
    const std::vector<uint8_t>& Data() const { return in ? *in : bytes; }
};

inline tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<TMemFile*>(h);
    const tsize_t left = tsize_t(f->Data().size()) - tsize_t(f->at);
    const tsize_t k = std::max<tsize_t>(0, std::min(n, left));
    std::memcpy(buf, f->Data().data() + f->at, size_t(k));
    f->at += toff_t(k);
    return k;
}
inline tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<TMemFile*>(h);
    if (f->at + toff_t(n) > f->bytes.size())
        f->bytes.resize(size_t(f->at + toff_t(n)));
    std::memcpy(f->bytes.data() + f->at, buf, size_t(n));
    f->at += toff_t(n);
    return n;
}
inline toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<TMemFile*>(h);
    const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : f->Data().size();
    f->at = base + off;
    return f->at;
}
inline int MemClose(thandle_t) {
    return 0;
}
inline toff_t MemSize(thandle_t h) {
    return static_cast<TMemFile*>(h)->Data().size();
}
inline int MemMap(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
inline void MemUnmap(thandle_t, tdata_t, toff_t) {}

inline TIFF* OpenMem(TMemFile& f, const char* mode) {
    f.at = 0;
    return TIFFClientOpen("memory", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                          MemUnmap);
}

} // namespace orbipix::bench
