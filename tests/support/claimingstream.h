// A stream that holds a few real bytes and claims to be far larger (or of unknown size), as a
// file cut short under its reader or a hostile source does: reading past the real bytes gets
// nothing. Length checks against the claimed size pass, so a reader must still read in step with
// what arrives rather than allocate what a length promises.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/classes.h"

namespace orbipix::test {

class TClaimingStream : public TStream {
public:
    // claimedSize < 0: the size is not known ahead.
    TClaimingStream(std::vector<uint8_t> bytes, int64_t claimedSize)
        : bytes_(std::move(bytes)), claimed_(claimedSize) {}

    int64_t Read(void* buffer, int64_t count) override {
        const int64_t have = int64_t(bytes_.size()) - position_;
        const int64_t n = std::clamp<int64_t>(std::min(count, have), 0, count);
        if (n > 0)
            std::memcpy(buffer, bytes_.data() + position_, size_t(n));
        position_ += n;
        bytesAsked_ = std::max(bytesAsked_, count);
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        position_ = origin == soBeginning ? offset
                    : origin == soCurrent ? position_ + offset
                                          : std::max<int64_t>(claimed_, 0) + offset;
        return position_;
    }
    int64_t Size() override { return claimed_ < 0 ? int64_t(bytes_.size()) : claimed_; }
    bool SizeKnown() const override { return claimed_ >= 0; }

    // The largest count one Read was asked for: a reader that sizes its buffer by the promised
    // length asks for all of it at once.
    int64_t LargestRead() const { return bytesAsked_; }

private:
    std::vector<uint8_t> bytes_;
    int64_t claimed_;
    int64_t position_ = 0;
    int64_t bytesAsked_ = 0;
};

} // namespace orbipix::test
