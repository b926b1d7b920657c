#include "platform/archive/sevenzipheader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include "platform/sharedlib/sharedlib.h"

namespace orbipix::archive {

namespace {

// The decoders of compressed headers, bound when a compressed 7Z header is first checked.
#define ORBIPIX_LZMA_CALLS(X)                                                                      \
    X(lzma_code)                                                                                   \
    X(lzma_end)                                                                                    \
    X(lzma_properties_decode)                                                                      \
    X(lzma_raw_decoder)
ORBIPIX_LAZY_LIBRARY(TLibLzma, LibLzma, ORBIPIX_LIBLZMA_LIBRARY, ORBIPIX_LZMA_CALLS)
#define ORBIPIX_BZIP2_CALLS(X)                                                                     \
    X(BZ2_bzDecompress)                                                                            \
    X(BZ2_bzDecompressEnd)                                                                         \
    X(BZ2_bzDecompressInit)
ORBIPIX_LAZY_LIBRARY(TLibBzip2, LibBzip2, ORBIPIX_LIBBZ2_LIBRARY, ORBIPIX_BZIP2_CALLS)

// The property ids of the header.
enum : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnPackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCRC = 0x0A,
    kFolder = 0x0B,
    kCodersUnPackSize = 0x0C,
    kNumUnPackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kAnti = 0x10,
    kName = 0x11,
    kCTime = 0x12,
    kATime = 0x13,
    kMTime = 0x14,
    kAttributes = 0x15,
    kEncodedHeader = 0x17,
};

// Coder ids.
constexpr uint64_t kCopy = 0;
constexpr uint64_t kLzma = 0x030101;
constexpr uint64_t kLzma2 = 0x21;
constexpr uint64_t kDeflate = 0x040108;
constexpr uint64_t kBzip2 = 0x040202;
constexpr uint64_t kPpmd = 0x030401;
// Every encryption method's id starts so.
constexpr uint64_t kCryptoFamily = 0x06F1;

constexpr uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// A self-extracting archive starts as a program.
constexpr uint8_t kElfSignature[4] = {0x7F, 'E', 'L', 'F'};
// Where libarchive looks for the start header of a self-extracting archive.
constexpr int64_t kSfxFirst = 0x27000;
constexpr int64_t kSfxEnd = 0x60000;
// The description of a compressed header is a few dozen bytes.
constexpr uint64_t kMostEncodedInfo = 64 * 1024;
// A compressed header is never decoded beyond this, whatever the bomb limits allow.
constexpr uint64_t kMostHeader = uint64_t{256} << 20;
// The largest dictionary or model a coder may declare (7-Zip's own largest): libarchive
// allocates it whole before the first byte is decoded.
constexpr uint64_t kMostCoderMemory = uint64_t{1536} << 20;
// Streams a coder may take or give: four at most in any method there is.
constexpr uint64_t kMostCoderStreams = 32;

uint32_t Crc(const uint8_t* data, size_t size) {
    return uint32_t(crc32(0, data, uInt(size)));
}

// Reads a run of the header through a block buffer.
class TCursor {
public:
    TCursor(const TReadAt& readAt, int64_t start, uint64_t length)
        : readAt_(readAt), next_(start), left_(length) {}

    uint64_t Remaining() const { return left_ + uint64_t(end_ - at_); }

    bool Byte(uint8_t& b) {
        if (at_ == end_ && !Fill())
            return false;
        b = *at_++;
        return true;
    }

    bool Skip(uint64_t n) {
        const uint64_t held = uint64_t(end_ - at_);
        if (n <= held) {
            at_ += n;
            return true;
        }
        n -= held;
        at_ = end_;
        if (n > left_)
            return false;
        next_ += int64_t(n);
        left_ -= n;
        return true;
    }

    // The header's variable-length number: the leading one bits of the first byte say how many
    // bytes follow, the rest of it is the top of the value.
    bool Number(uint64_t& v) {
        uint8_t first = 0;
        if (!Byte(first))
            return false;
        v = 0;
        uint8_t mask = 0x80;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                v += uint64_t(first & (mask - 1)) << (8 * i);
                return true;
            }
            uint8_t b = 0;
            if (!Byte(b))
                return false;
            v |= uint64_t(b) << (8 * i);
            mask >>= 1;
        }
        return true;
    }

    // n flags, one bit each from the high bit of each byte on; `set` counts those set and
    // `flags`, when given, receives them.
    bool Bits(uint64_t n, uint64_t& set, std::vector<bool>* flags = nullptr) {
        set = 0;
        if (flags)
            flags->clear();
        for (uint64_t i = 0; i < n; i += 8) {
            uint8_t b = 0;
            if (!Byte(b))
                return false;
            const int take = int(std::min<uint64_t>(8, n - i));
            for (int k = 0; k < take; ++k) {
                const bool on = (b >> (7 - k)) & 1;
                set += on;
                if (flags)
                    flags->push_back(on);
            }
        }
        return true;
    }

private:
    bool Fill() {
        if (left_ == 0)
            return false;
        if (buffer_.empty())
            buffer_.resize(64 * 1024);
        const size_t n = size_t(std::min<uint64_t>(left_, buffer_.size()));
        if (!readAt_(next_, buffer_.data(), n)) {
            left_ = 0;
            return false;
        }
        next_ += int64_t(n);
        left_ -= n;
        at_ = buffer_.data();
        end_ = at_ + n;
        return true;
    }

    const TReadAt& readAt_;
    int64_t next_;
    uint64_t left_;
    std::vector<uint8_t> buffer_;
    const uint8_t* at_ = nullptr;
    const uint8_t* end_ = nullptr;
};

struct TCoder {
    uint64_t Id = 0;
    uint64_t In = 1;
    uint64_t Out = 1;
    std::vector<uint8_t> Props;
};

struct TFolder {
    uint64_t Out = 0;
    uint64_t Packed = 0;
    uint64_t UnpackStreams = 1;
    bool Digest = false;
};

// What is kept of a streams description: every folder's counts, and the whole first folder,
// which for a compressed header is the one that decodes it.
struct TStreams {
    uint64_t PackPos = 0;
    uint64_t PackStreams = 0;
    uint64_t FirstPackSize = 0;
    std::vector<TFolder> Folders;
    std::vector<TCoder> FirstCoders;
    std::vector<uint64_t> FirstUnpackSizes;
    std::vector<uint64_t> FirstBoundOuts;
};

// The size of what a folder gives: the unpack size of its one output no other coder takes.
uint64_t FolderOutput(const TStreams& s) {
    for (size_t n = s.FirstUnpackSizes.size(); n-- > 0;)
        if (std::find(s.FirstBoundOuts.begin(), s.FirstBoundOuts.end(), n) ==
            s.FirstBoundOuts.end())
            return s.FirstUnpackSizes[n];
    return 0;
}

// Walks the grammar libarchive reads. Every function returns false to stop; the status then
// says why (damage unless set otherwise).
class TWalker {
public:
    TWalker(const TArchiveLimits& limits, uint64_t headerOffset)
        : most_(uint64_t(std::max<int32_t>(limits.MaxEntries, 0))), headerOffset_(headerOffset) {}

    TArchiveStatus Status() const { return status_; }

    bool Header(TCursor& c, int64_t& files) {
        uint8_t b = 0;
        if (!c.Byte(b) || b != kHeader || !c.Byte(b))
            return false;
        if (b == kArchiveProperties) {
            for (;;) {
                uint64_t size = 0;
                if (!c.Byte(b))
                    return false;
                if (b == 0)
                    break;
                if (!c.Number(size))
                    return false;
            }
            if (!c.Byte(b))
                return false;
        }
        if (b == kMainStreamsInfo) {
            TStreams main;
            if (!StreamsInfo(c, main) || !c.Byte(b))
                return false;
        }
        files = 0;
        if (b != kEnd && !FilesInfo(c, b, files))
            return false;
        return c.Byte(b) && b == kEnd;
    }

    bool StreamsInfo(TCursor& c, TStreams& s) {
        uint8_t b = 0;
        if (!c.Byte(b))
            return false;
        if (b == kPackInfo) {
            if (!PackInfo(c, s) || !c.Byte(b))
                return false;
        }
        if (b == kUnPackInfo) {
            if (!CodersInfo(c, s))
                return false;
            uint64_t packed = 0;
            for (const TFolder& f : s.Folders) {
                packed += f.Packed;
                if (packed > s.PackStreams)
                    return false;
            }
            if (!c.Byte(b))
                return false;
        }
        if (b == kSubStreamsInfo) {
            if (!SubStreamsInfo(c, s) || !c.Byte(b))
                return false;
        }
        return b == kEnd;
    }

    bool Fail(TArchiveStatus status) {
        status_ = status;
        return false;
    }

private:
    // A count of items each of which takes at least a byte of what is left, and of which the
    // archive limits allow at most `most`.
    bool Count(const TCursor& c, uint64_t n, uint64_t most) {
        if (n > c.Remaining())
            return false;
        if (n > most)
            return Fail(TArchiveStatus::TooManyEntries);
        return true;
    }

    bool Digests(TCursor& c, uint64_t n, std::vector<bool>* defined = nullptr) {
        uint8_t all = 0;
        if (n == 0 || !c.Byte(all))
            return false;
        uint64_t set = n;
        if (all == 0) {
            if (!c.Bits(n, set, defined))
                return false;
        } else if (defined) {
            defined->assign(n, true);
        }
        return c.Skip(4 * set);
    }

    bool PackInfo(TCursor& c, TStreams& s) {
        uint64_t n = 0;
        uint8_t b = 0;
        if (!c.Number(s.PackPos) || !c.Number(n) || n == 0 || !Count(c, n, 4 * most_))
            return false;
        s.PackStreams = n;
        // Sizes are needed: without them libarchive has no stream to read.
        if (!c.Byte(b) || b != kSize)
            return false;
        uint64_t end = s.PackPos;
        for (uint64_t i = 0; i < n; ++i) {
            uint64_t size = 0;
            if (!c.Number(size))
                return false;
            if (i == 0)
                s.FirstPackSize = size;
            if (size > UINT64_MAX - end || (end += size) > headerOffset_)
                return false;
        }
        if (!c.Byte(b))
            return false;
        if (b == kEnd)
            return true;
        return b == kCRC && Digests(c, n) && c.Byte(b) && b == kEnd;
    }

    bool Folder(TCursor& c, TFolder& folder, std::vector<TCoder>* keep,
                std::vector<uint64_t>* boundOuts) {
        uint64_t coders = 0;
        if (!c.Number(coders) || coders > 4)
            return false;
        uint64_t in = 0;
        uint64_t out = 0;
        for (uint64_t i = 0; i < coders; ++i) {
            TCoder coder;
            uint8_t main = 0;
            if (!c.Byte(main) || (main & 0x80))
                return false;
            for (int k = 0; k < (main & 0x0F); ++k) {
                uint8_t b = 0;
                if (!c.Byte(b))
                    return false;
                coder.Id = (coder.Id << 8) | b;
            }
            if ((main & 0x10) && (!c.Number(coder.In) || !c.Number(coder.Out) ||
                                  coder.In > kMostCoderStreams || coder.Out > kMostCoderStreams))
                return false;
            if (main & 0x20) {
                uint64_t size = 0;
                if (!c.Number(size) || size > c.Remaining())
                    return false;
                // Only the first bytes say what the coder allocates.
                const uint64_t held = std::min<uint64_t>(size, 8);
                coder.Props.resize(size_t(held));
                for (uint8_t& p : coder.Props)
                    if (!c.Byte(p))
                        return false;
                if (!c.Skip(size - held))
                    return false;
            }
            if (!CoderMemoryFits(coder))
                return Fail(TArchiveStatus::MemberTooLarge);
            in += coder.In;
            out += coder.Out;
            if (keep)
                keep->push_back(std::move(coder));
        }
        if (out == 0 || in < out - 1)
            return false;
        const uint64_t pairs = out - 1;
        for (uint64_t i = 0; i < pairs; ++i) {
            uint64_t inIndex = 0;
            uint64_t outIndex = 0;
            if (!c.Number(inIndex) || !c.Number(outIndex))
                return false;
            if (boundOuts)
                boundOuts->push_back(outIndex);
        }
        folder.Out = out;
        folder.Packed = in - pairs;
        if (folder.Packed > 1) {
            for (uint64_t i = 0; i < folder.Packed; ++i) {
                uint64_t index = 0;
                if (!c.Number(index))
                    return false;
            }
        }
        return true;
    }

    static bool CoderMemoryFits(const TCoder& coder) {
        const std::vector<uint8_t>& p = coder.Props;
        uint64_t bytes = 0;
        if ((coder.Id == kLzma || coder.Id == kPpmd) && p.size() >= 5)
            bytes = LittleEndian(p.data() + 1, 4);
        else if (coder.Id == kLzma2 && !p.empty() && p[0] <= 40)
            bytes = p[0] == 40 ? 0xFFFFFFFFu : uint64_t(2 | (p[0] & 1)) << (p[0] / 2 + 11);
        return bytes <= kMostCoderMemory;
    }

    bool CodersInfo(TCursor& c, TStreams& s) {
        uint8_t b = 0;
        uint64_t n = 0;
        if (!c.Byte(b) || b != kFolder || !c.Number(n) || !Count(c, n, 4 * most_) || !c.Byte(b))
            return false;
        if (b == 0) {
            s.Folders.resize(size_t(n));
            for (uint64_t i = 0; i < n; ++i)
                if (!Folder(c, s.Folders[i], i == 0 ? &s.FirstCoders : nullptr,
                            i == 0 ? &s.FirstBoundOuts : nullptr))
                    return false;
        } else {
            uint64_t index = 0;
            if (b != 1 || !c.Number(index) || n != 0)
                return false;
        }
        if (!c.Byte(b) || b != kCodersUnPackSize)
            return false;
        for (size_t i = 0; i < s.Folders.size(); ++i) {
            for (uint64_t k = 0; k < s.Folders[i].Out; ++k) {
                uint64_t size = 0;
                if (!c.Number(size))
                    return false;
                if (i == 0)
                    s.FirstUnpackSizes.push_back(size);
            }
        }
        if (!c.Byte(b))
            return false;
        if (b == kEnd)
            return true;
        std::vector<bool> defined;
        if (b != kCRC || !Digests(c, n, &defined))
            return false;
        for (size_t i = 0; i < s.Folders.size(); ++i)
            s.Folders[i].Digest = defined[i];
        return c.Byte(b) && b == kEnd;
    }

    bool SubStreamsInfo(TCursor& c, TStreams& s) {
        uint8_t type = 0;
        if (!c.Byte(type))
            return false;
        if (type == kNumUnPackStream) {
            uint64_t total = 0;
            for (TFolder& f : s.Folders) {
                if (!c.Number(f.UnpackStreams) || !Count(c, f.UnpackStreams, 4 * most_))
                    return false;
                total += f.UnpackStreams;
                if (!Count(c, total, 4 * most_))
                    return false;
            }
            if (!c.Byte(type))
                return false;
        }
        if (type == kSize) {
            for (const TFolder& f : s.Folders) {
                for (uint64_t k = 1; k < f.UnpackStreams; ++k) {
                    uint64_t size = 0;
                    if (!c.Number(size))
                        return false;
                }
            }
            if (!c.Byte(type))
                return false;
        }
        if (type == kCRC) {
            uint64_t digests = 0;
            for (const TFolder& f : s.Folders)
                if (f.UnpackStreams != 1 || !f.Digest)
                    digests += f.UnpackStreams;
            if (!Digests(c, digests) || !c.Byte(type))
                return false;
        }
        return type == kEnd;
    }

    bool FilesInfo(TCursor& c, uint8_t id, int64_t& files) {
        uint64_t n = 0;
        if (id != kFilesInfo || !c.Number(n) || !Count(c, n, most_))
            return false;
        files = int64_t(n);
        uint64_t empty = 0;
        for (;;) {
            uint8_t type = 0;
            uint64_t size = 0;
            if (!c.Byte(type))
                return false;
            if (type == kEnd)
                return true;
            if (!c.Number(size) || size > c.Remaining())
                return false;
            uint64_t set = 0;
            switch (type) {
            case kEmptyStream:
                if (!c.Bits(n, empty))
                    return false;
                break;
            case kEmptyFile:
            case kAnti:
                if (empty == 0 ? !c.Skip(size) : !c.Bits(empty, set))
                    return false;
                break;
            case kCTime:
            case kATime:
            case kMTime: {
                uint8_t all = 0;
                uint8_t external = 0;
                uint64_t index = 0;
                set = n;
                if (!c.Byte(all) || (all == 0 && !c.Bits(n, set)) || !c.Byte(external) ||
                    (external != 0 && !c.Number(index)) || !c.Skip(8 * set))
                    return false;
                break;
            }
            case kName: {
                // A byte that says whether the names are elsewhere, then UTF-16 names of at
                // least one character and a terminator each.
                uint8_t external = 0;
                if (size == 0 || !c.Byte(external))
                    return false;
                const uint64_t length = size - 1;
                if ((length & 1) || length < n * 4 || !c.Skip(length))
                    return false;
                break;
            }
            case kAttributes: {
                uint8_t all = 0;
                uint8_t external = 0;
                set = n;
                if (!c.Byte(all) || !c.Byte(external) || (all == 0 && !c.Bits(n, set)) ||
                    !c.Skip(4 * set))
                    return false;
                break;
            }
            default:
                if (!c.Skip(size))
                    return false;
                break;
            }
        }
    }

    uint64_t most_;
    uint64_t headerOffset_;
    TArchiveStatus status_ = TArchiveStatus::Damaged;
};

// Runs one decoder over the whole packed header: `step` fills what room it is given, says how
// much it wrote, and returns < 0 on an error, > 0 at the stream's end.
template <typename Step>
void Decode(uint64_t size, std::vector<uint8_t>& out, Step step) {
    out.clear();
    while (out.size() < size) {
        const size_t at = out.size();
        const size_t room = size_t(std::min<uint64_t>(size - at, 1 << 20));
        out.resize(at + room);
        size_t wrote = 0;
        const int r = step(out.data() + at, room, wrote);
        out.resize(at + wrote);
        if (r != 0 || wrote == 0)
            return;
    }
}

// Decodes a header compressed by one coder; false when the coder is not one of those that
// compress headers, or cannot start. What a failing stream gave before it failed is kept: the
// walk then says whether the header was whole.
bool DecodeHeader(const TCoder& coder, const std::vector<uint8_t>& packed, uint64_t size,
                  std::vector<uint8_t>& out) {
    if (coder.In != 1 || coder.Out != 1)
        return false;
    if (coder.Id == kCopy) {
        out.assign(packed.begin(),
                   packed.begin() + ptrdiff_t(std::min<uint64_t>(size, packed.size())));
        return true;
    }
    if (coder.Id == kLzma || coder.Id == kLzma2) {
        const TLibLzma* lib = LibLzma();
        if (!lib || coder.Props.empty())
            return false;
        lzma_filter filters[2] = {
            {coder.Id == kLzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr},
            {LZMA_VLI_UNKNOWN, nullptr}};
        if (lib->lzma_properties_decode(&filters[0], nullptr, coder.Props.data(),
                                        coder.Props.size()) != LZMA_OK)
            return false;
        auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
        // No more history than the header's own length can reach back.
        options->dict_size = uint32_t(
            std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min<uint64_t>(options->dict_size, size)));
        lzma_stream stream = LZMA_STREAM_INIT;
        const lzma_ret started = lib->lzma_raw_decoder(&stream, filters);
        std::free(options);
        if (started != LZMA_OK)
            return false;
        stream.next_in = packed.data();
        stream.avail_in = packed.size();
        Decode(size, out, [&](uint8_t* to, size_t room, size_t& wrote) {
            stream.next_out = to;
            stream.avail_out = room;
            const lzma_ret r = lib->lzma_code(&stream, LZMA_RUN);
            wrote = room - stream.avail_out;
            return r == LZMA_OK ? 0 : r == LZMA_STREAM_END ? 1 : -1;
        });
        lib->lzma_end(&stream);
        return true;
    }
    if (coder.Id == kDeflate) {
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return false;
        stream.next_in = const_cast<Bytef*>(packed.data());
        stream.avail_in = uInt(packed.size());
        Decode(size, out, [&](uint8_t* to, size_t room, size_t& wrote) {
            stream.next_out = to;
            stream.avail_out = uInt(room);
            const int r = inflate(&stream, Z_NO_FLUSH);
            wrote = room - stream.avail_out;
            return r == Z_OK ? 0 : r == Z_STREAM_END ? 1 : -1;
        });
        inflateEnd(&stream);
        return true;
    }
    if (coder.Id == kBzip2) {
        const TLibBzip2* lib = LibBzip2();
        bz_stream stream{};
        if (!lib || lib->BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
            return false;
        stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(packed.data()));
        stream.avail_in = unsigned(packed.size());
        Decode(size, out, [&](uint8_t* to, size_t room, size_t& wrote) {
            stream.next_out = reinterpret_cast<char*>(to);
            stream.avail_out = unsigned(room);
            const int r = lib->BZ2_bzDecompress(&stream);
            wrote = room - stream.avail_out;
            return r == BZ_OK ? 0 : r == BZ_STREAM_END ? 1 : -1;
        });
        lib->BZ2_bzDecompressEnd(&stream);
        return true;
    }
    return false;
}

// The start header of a self-extracting archive: the first signature after the program whose
// own checksum holds, as libarchive finds it; -1 when there is none.
int64_t FindSfxStart(const TReadAt& readAt, int64_t archiveSize) {
    if (archiveSize < kSfxFirst + 32)
        return -1;
    std::vector<uint8_t> area(size_t(std::min(archiveSize, kSfxEnd + 32) - kSfxFirst));
    if (!readAt(kSfxFirst, area.data(), area.size()))
        return -1;
    for (size_t i = 0; i + 32 <= area.size(); ++i)
        if (std::memcmp(&area[i], kSignature, 6) == 0 &&
            Crc(&area[i + 12], 20) == LittleEndian(&area[i + 8], 4))
            return kSfxFirst + int64_t(i);
    return -1;
}

// How large a compressed header may decode: what the bomb limits allow a member of an archive
// of this size, and never more than kMostHeader.
uint64_t HeaderCap(int64_t archiveSize, const TArchiveLimits& limits) {
    const uint64_t ratio = uint64_t(std::max<int64_t>(limits.MaxExpansionRatio, 1));
    const uint64_t bySize =
        uint64_t(archiveSize) > kMostHeader / ratio ? kMostHeader : uint64_t(archiveSize) * ratio;
    const uint64_t floor = uint64_t(std::max<int64_t>(limits.RatioFloorBytes, 0));
    return std::min(kMostHeader, std::max(floor, bySize));
}

} // namespace

TReadAt MemoryReadAt(const void* data, size_t size) {
    return [bytes = static_cast<const uint8_t*>(data), size](int64_t offset, void* out, size_t n) {
        if (offset < 0 || uint64_t(offset) > size || n > size - size_t(offset))
            return false;
        std::memcpy(out, bytes + offset, n);
        return true;
    };
}

TSevenZipHeaderCheck CheckSevenZipHeader(const TReadAt& readAt, int64_t archiveSize,
                                         const TArchiveLimits& limits) {
    uint8_t start[32];
    if (archiveSize < 32 || !readAt(0, start, 32))
        return {};
    int64_t base = 0;
    if (std::memcmp(start, kSignature, 6) != 0) {
        const bool program =
            (start[0] == 'M' && start[1] == 'Z') || std::memcmp(start, kElfSignature, 4) == 0;
        base = program ? FindSfxStart(readAt, archiveSize) : -1;
        if (base < 0 || !readAt(base, start, 32))
            return {};
    }
    const uint64_t offset = LittleEndian(start + 12, 8);
    const uint64_t size = LittleEndian(start + 20, 8);
    const uint32_t crc = uint32_t(LittleEndian(start + 28, 4));
    if (size == 0)
        return {};
    // The header lies after the start header and inside the file: libarchive takes its
    // declared size as the bound of every length inside it.
    const uint64_t room = uint64_t(archiveSize - base - 32);
    if (offset > room || size > room - offset)
        return {TArchiveStatus::Damaged};
    const int64_t at = base + 32 + int64_t(offset);
    uint8_t first = 0;
    if (!readAt(at, &first, 1))
        return {TArchiveStatus::ReadError};
    TWalker walker(limits, offset);
    TSevenZipHeaderCheck result;
    if (first == kHeader) {
        TCursor c(readAt, at, size);
        if (!walker.Header(c, result.Files))
            return {walker.Status()};
        return result;
    }
    if (first != kEncodedHeader || size > kMostEncodedInfo)
        return {TArchiveStatus::Damaged};
    // A compressed header: first the description of its one stream, which libarchive checks
    // against the start header's checksum before it decodes anything.
    std::vector<uint8_t> info(size_t(size), 0);
    if (!readAt(at, info.data(), info.size()))
        return {TArchiveStatus::ReadError};
    if (Crc(info.data(), info.size()) != crc)
        return {TArchiveStatus::Damaged};
    const TReadAt infoReader = MemoryReadAt(info.data(), info.size());
    TCursor c(infoReader, 1, size - 1);
    TStreams s;
    if (!walker.StreamsInfo(c, s))
        return {walker.Status()};
    if (s.PackStreams == 0 || s.Folders.empty() || s.FirstPackSize == 0 || s.PackPos > offset ||
        s.FirstPackSize > offset - s.PackPos)
        return {TArchiveStatus::Damaged};
    // An encrypted header is refused by libarchive before it is decoded.
    for (const TCoder& coder : s.FirstCoders)
        if ((coder.Id >> 16) == kCryptoFamily)
            return {};
    const uint64_t decodedSize = FolderOutput(s);
    if (decodedSize > HeaderCap(archiveSize, limits) || s.FirstPackSize > kMostHeader)
        return {TArchiveStatus::HeaderTooLarge};
    // A header behind a chain of coders (filters), or compressed by a method only libarchive
    // decodes, cannot be walked, and is not read.
    if (s.FirstCoders.size() != 1)
        return {TArchiveStatus::NotArchive};
    std::vector<uint8_t> packed(size_t(s.FirstPackSize), 0);
    if (!readAt(base + 32 + int64_t(s.PackPos), packed.data(), packed.size()))
        return {TArchiveStatus::Damaged};
    std::vector<uint8_t> header;
    if (!DecodeHeader(s.FirstCoders.front(), packed, decodedSize, header))
        return {TArchiveStatus::NotArchive};
    const TReadAt headerReader = MemoryReadAt(header.data(), header.size());
    TCursor h(headerReader, 0, header.size());
    if (!walker.Header(h, result.Files))
        return {walker.Status()};
    return result;
}

} // namespace orbipix::archive
