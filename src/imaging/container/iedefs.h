// Types and program-wide values shared by every imaging unit: pixel colours, the resampling
// filters, the progress event and record, the shared lock and the grey weights.
// The values are set once at start-up, before any worker thread runs, and only read afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace orbipix {

// A colour as the program's settings and widgets hold it: red in the low byte,
// red + 256 * green + 65536 * blue. Values with the top bit set name system colours.
using TColor = uint32_t;

// One pixel of an ie24RGB row: blue, green, red in memory.
struct TRGB {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    friend bool operator==(const TRGB&, const TRGB&) = default;
};
static_assert(sizeof(TRGB) == 3);

// One pixel of an ieRGB48 row: three little-endian words red, green, blue (the opposite channel
// order from TRGB).
struct TRGB48 {
    uint16_t r = 0;
    uint16_t g = 0;
    uint16_t b = 0;
    friend bool operator==(const TRGB48&, const TRGB48&) = default;
};
static_assert(sizeof(TRGB48) == 6);

// One pixel of an ieCMYK row, stored inverted: each byte is 255 minus the ink (255 = no ink).
struct TCMYK {
    uint8_t c = 0;
    uint8_t m = 0;
    uint8_t y = 0;
    uint8_t k = 0;
    friend bool operator==(const TCMYK&, const TCMYK&) = default;
};
static_assert(sizeof(TCMYK) == 4);

// The resampling filters; the ordinal is what settings files and processing calls carry.
enum TResampleFilter : uint8_t {
    rfNone,
    rfTriangle,
    rfHermite,
    rfBell,
    rfBSpline,
    rfLanczos3,
    rfMitchell,
    rfNearest,
    rfLinear,
    rfLanczos1,
    rfLanczos2,
    rfLanczos4,
    rfLanczos5,
    rfFastLinear,
    rfBilinear,
    rfBicubic,
    rfProjectBW,
    rfProjectWB,
    rfFastestLinear,
    rfIEWic,
    rfIEBic,
    rfIEBestBic
};
constexpr int kResampleFilterCount = rfIEBestBic + 1;

// The texts of the imaging units follow the system language; no other language exists.
enum TMsgLanguage : uint8_t { msSystem };

// Progress of a long operation: the reporting object and the percentage done (0 to 100, the
// last calls may report slightly more). An empty function is an unassigned event.
using TIEProgressEvent = std::function<void(void* Sender, int32_t per)>;

// Handed to every format reader and writer. The IO component fills the event, the sender and the
// abort flag before each call; the working values belong to the reader or writer.
struct TIOProgressRecord {
    TIEProgressEvent fOnProgress;
    void* Sender = nullptr;
    // Working values: a row counter, a spare 64-bit value and two reals (usually the percentage
    // step per row).
    int32_t val = 0;
    int64_t tot = 0;
    double per1 = 0;
    double per2 = 0;
    // The caller's abort flag. The reader polls it and stops, keeping what it has read, when it
    // turns true; a reader that cannot decode sets it. May be set from another thread.
    std::atomic<bool>* Aborting = nullptr;

    bool Aborted() const { return Aborting != nullptr && Aborting->load(); }
    void SetAborting() const {
        if (Aborting != nullptr)
            Aborting->store(true);
    }
    // Reports trunc(per1 * row) when an event is assigned.
    void ReportRow(int64_t row) const;
};

// Serialises the thumbnail view's background loading against the thumbnail store it fills.
std::mutex& ImagingLock();

// Weights of every colour-to-grey conversion: grey = (30 R + 59 G + 11 B) div 100.
extern int32_t GreyWeightRed;
extern int32_t GreyWeightGreen;
extern int32_t GreyWeightBlue;

// Bytes per row of a row of `width` pixels of `bitsPerPixel`, padded to `alignBits`
// (32: a multiple of 4 bytes). Computed in 64 bits so that large images do not overflow.
constexpr int64_t IERowLength(int64_t width, int64_t bitsPerPixel, int64_t alignBits = 32) {
    return ((width * bitsPerPixel + alignBits - 1) / alignBits) * (alignBits / 8);
}

} // namespace orbipix
