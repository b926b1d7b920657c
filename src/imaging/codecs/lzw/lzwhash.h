// The string table of the GIF and TIFF LZW encoders: open addressing over 5003 slots (a prime
// about 80 % above 4096), so that finding "prefix + next byte" costs no table walk.
#pragma once

#include <array>
#include <cstdint>

namespace orbipix {

class TLzwHashTable {
public:
    TLzwHashTable() { Clear(); }

    void Clear() { keys_.fill(-1); }

    // Looks up the string prefix + pixel. Found: true with its code. Not found: false, and
    // the slot where Store puts it stays remembered.
    bool Find(int prefix, int pixel, int& code) {
        key_ = (pixel << 12) + prefix;
        slot_ = (pixel << 4) ^ prefix;
        if (keys_[Index()] == key_) {
            code = codes_[Index()];
            return true;
        }
        if (keys_[Index()] < 0)
            return false;
        const int displacement = slot_ == 0 ? 1 : kSize - slot_;
        do {
            slot_ -= displacement;
            if (slot_ < 0)
                slot_ += kSize;
            if (keys_[Index()] == key_) {
                code = codes_[Index()];
                return true;
            }
        } while (keys_[Index()] >= 0);
        return false;
    }

    // Gives the string of the last failed Find the code.
    void Store(int code) {
        keys_[Index()] = key_;
        codes_[Index()] = static_cast<int16_t>(code);
    }

private:
    static constexpr int kSize = 5003;
    size_t Index() const { return static_cast<size_t>(slot_); }

    std::array<int32_t, kSize> keys_{};
    std::array<int16_t, kSize> codes_{};
    int32_t key_ = 0;
    int slot_ = 0;
};

} // namespace orbipix
