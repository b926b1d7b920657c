/*
 * Serves reads from one block of the source held in memory. Two positions are kept apart:
 * position_ is where the reader stands, sourcePosition_ where the source was left. Seek moves only
 * the first, and ReadSource brings the source into line when bytes are really needed.
 */
#include "common/bufferedreadstream.h"

#include <algorithm>
#include <cstring>

namespace orbipix {

TBufferedReadStream::TBufferedReadStream(TStream& source, int64_t blockSize)
    : source_(source), blockSize_(std::max<int64_t>(blockSize, 16)) {
    position_ = sourcePosition_ = blockStart_ = source_.Position();
}

TBufferedReadStream::~TBufferedReadStream() {
    try {
        if (sourcePosition_ != position_)
            source_.SetPosition(position_);
    } catch (...) { // nothing to report it to; the read itself is over
    }
}

int64_t TBufferedReadStream::ReadSource(int64_t at, void* buffer, int64_t count) {
    if (sourcePosition_ != at)
        sourcePosition_ = source_.Seek(at, soBeginning);
    // A source that can't reach the position gives no bytes, which Read takes as the end.
    if (sourcePosition_ != at)
        return 0;
    const int64_t got = std::max<int64_t>(0, source_.Read(buffer, count));
    sourcePosition_ += got;
    return got;
}

int64_t TBufferedReadStream::Read(void* buffer, int64_t count) {
    if (count <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    const int64_t blockSize = blockSize_;
    // With 16-byte blocks, a read of 20 at position 10 in block 0..15 copies 6 bytes, refills at
    // 16 and copies the other 14.
    while (done < count) {
        const int64_t inBlock = position_ - blockStart_;
        if (inBlock >= 0 && inBlock < blockLength_) {
            const int64_t n = std::min(count - done, blockLength_ - inBlock);
            std::memcpy(out + done, block_.get() + inBlock, static_cast<size_t>(n));
            done += n;
            position_ += n;
            continue;
        }
        const int64_t left = count - done;
        if (left >= blockSize) { // straight into the caller's buffer
            // One read only: a short result goes back to the caller as it is. The block is left
            // untouched and still serves its own range after a seek back.
            const int64_t got = ReadSource(position_, out + done, left);
            done += got;
            position_ += got;
            break;
        }
        if (!block_) {
            capacity_ =
                source_.SizeKnown() ? std::clamp<int64_t>(Size(), 16, blockSize) : blockSize;
            block_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity_));
        }
        blockStart_ = position_;
        // A length of 0 also marks the block as holding nothing, so old bytes are not served for
        // the new start.
        blockLength_ = ReadSource(position_, block_.get(), capacity_);
        if (blockLength_ == 0)
            break;
    }
    return done;
}

int64_t TBufferedReadStream::Write(const void*, int64_t) {
    return 0;
}

int64_t TBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case soBeginning:
        position_ = offset;
        break;
    case soCurrent:
        position_ += offset;
        break;
    case soEnd:
        position_ = Size() + offset;
        break;
    }
    // A position before the start is clamped, as in the file and memory streams.
    position_ = std::max<int64_t>(0, position_);
    return position_;
}

int64_t TBufferedReadStream::Size() {
    // Asked once: a file being read keeps its size, and asking costs a system call.
    if (size_ < 0)
        size_ = source_.Size();
    return size_;
}

} // namespace orbipix
