// Reading another stream through a block buffer, so that a reader's small reads (a length byte,
// a header field, a data block of a few hundred bytes) cost a copy instead of a system call.
// Reads larger than a block go straight to the stream beneath.
#pragma once

#include <cstdint>
#include <memory>

#include "common/classes.h"

namespace orbipix {

// Read only (writes take nothing). While it lives the stream beneath belongs to it: its position
// is where the last block was read, not where the reader stands. The destructor puts it where
// the reader stands, so that a caller finds the stream just behind what was read.
class TBufferedReadStream : public TStream {
public:
    static constexpr int64_t kBlockSize = 256 * 1024;

    explicit TBufferedReadStream(TStream& source, int64_t blockSize = kBlockSize);
    ~TBufferedReadStream() override;
    TBufferedReadStream(const TBufferedReadStream&) = delete;
    TBufferedReadStream& operator=(const TBufferedReadStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    bool SizeKnown() const override { return source_.SizeKnown(); }

private:
    // Reads from the stream beneath at `at`; keeps track of where it then stands.
    int64_t ReadSource(int64_t at, void* buffer, int64_t count);

    TStream& source_;
    int64_t blockSize_;
    // Made at the first read, not zeroed, and no larger than a stream of known size: a small
    // file costs no quarter-megabyte of fresh memory.
    std::unique_ptr<uint8_t[]> block_;
    int64_t capacity_ = 0;
    int64_t blockStart_ = 0; // position of block_[0] in the stream beneath
    int64_t blockLength_ = 0;
    int64_t position_ = 0;
    int64_t sourcePosition_ = 0;
    int64_t size_ = -1; // not asked yet
};

} // namespace orbipix
