// Where a reader hands the rows of the picture it decodes when the caller does not want the
// whole picture in memory, such as a command that writes the rows to a file as they come.
#pragma once

#include <cstdint>

namespace orbipix {

class TIEBitmap;

class TIERowSink {
public:
    virtual ~TIERowSink() = default;
    // Rows [first, first + count) of a picture `height` rows tall, held in rows 0 .. count - 1 of
    // `band`, whose width, pixel format, palette and alpha channel are the picture's. Every row
    // comes once, in order from the top. False stops the read, which then fails.
    virtual bool TakeRows(TIEBitmap& band, int32_t height, int32_t first, int32_t count) = 0;
};

} // namespace orbipix
