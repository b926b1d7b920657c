// The glue between libjpeg and the program, shared by the JPEG reader, writer and the faster
// decoder path: an error manager that jumps back to the calling routine instead of exiting, and
// source and destination managers over a TStream. Every call into the codec goes through one of
// the Safe* routines, which hold the jump target and contain no C++ object, so that a codec error
// never unwinds a frame with a destructor. Internal to the IO library.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include <QString>

namespace orbipix {

class TStream;

namespace jpegcodec {

struct TErrorMgr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    std::atomic<bool>* abort = nullptr; // raised on a codec error, when set
    int32_t warnings = 0;
    int32_t lastWarning = 0;
    char message[JMSG_LENGTH_MAX] = {};
    // Scans a progressive or multi-scan file may have before it is refused: thousands of tiny
    // scans would otherwise keep the decoder busy for minutes.
    int32_t maxScans = 500;
    bool tooManyScans = false;
    jpeg_progress_mgr progress{};
};

// Sets up the error manager on a codec object (before it is created).
jpeg_error_mgr* InitErrorMgr(TErrorMgr& err, std::atomic<bool>* abort);
// The scan limit on a created decompressor.
void InstallScanLimit(j_decompress_ptr cinfo, TErrorMgr& err);

// The codec's message of the last error, its placeholders shown as "?".
QString MessageText(const TErrorMgr& err);

// Source manager over a stream from its position; the stream is never seeked. At the end of
// the data it feeds an EOI so that the codec ends cleanly; an empty stream raises the abort flag.
// A stream in memory is read in place, the whole rest at once: the codec's fast Huffman decoding
// needs a few kilobytes of data ahead of it, and a copy would gain nothing.
struct TSource {
    jpeg_source_mgr pub;
    TStream* stream = nullptr;
    std::atomic<bool>* abort = nullptr;
    bool startOfFile = true;
    // The data ended where the codec wanted more: an end marker was made up in its place.
    bool ranOut = false;
    size_t capacity = 0;
    JOCTET* buffer = nullptr; // owned by the caller
};
// Installs (or re-points) the source. The buffer is the caller's and outlives the codec;
// SetSource sizes it for the stream: up to 256 KB, and no more than is left to read.
void SetSource(j_decompress_ptr cinfo, TSource& src, TStream& stream, std::vector<JOCTET>& buffer,
               std::atomic<bool>* abort);

// Destination manager over a stream; a short write raises the abort flag and a codec error.
struct TDest {
    jpeg_destination_mgr pub;
    TStream* stream = nullptr;
    std::atomic<bool>* abort = nullptr;
    size_t capacity = 0;
    JOCTET* buffer = nullptr; // owned by the caller
};
void SetDest(j_compress_ptr cinfo, TDest& dst, TStream& stream, JOCTET* buffer, size_t capacity,
             std::atomic<bool>* abort);

// Each returns false after a codec error (the error manager holds its message).
bool SafeCreateDecompress(j_decompress_ptr cinfo, TErrorMgr& err);
bool SafeReadHeader(j_decompress_ptr cinfo, TErrorMgr& err, bool requireImage, int& result);
bool SafeCalcOutputDimensions(j_decompress_ptr cinfo, TErrorMgr& err);
bool SafeStartDecompress(j_decompress_ptr cinfo, TErrorMgr& err);
bool SafeReadScanlines(j_decompress_ptr cinfo, TErrorMgr& err, JSAMPARRAY rows, JDIMENSION max,
                       JDIMENSION& got);
// Passes over rows by entropy decoding alone; false also when fewer rows were passed.
bool SafeSkipScanlines(j_decompress_ptr cinfo, TErrorMgr& err, JDIMENSION count);
bool SafeFinishDecompress(j_decompress_ptr cinfo, TErrorMgr& err);

bool SafeCreateCompress(j_compress_ptr cinfo, TErrorMgr& err);
bool SafeSetupCompress(j_compress_ptr cinfo, TErrorMgr& err, J_COLOR_SPACE fileSpace);
bool SafeStartCompress(j_compress_ptr cinfo, TErrorMgr& err);
bool SafeWriteMarker(j_compress_ptr cinfo, TErrorMgr& err, int code, const JOCTET* data,
                     unsigned int length);
bool SafeWriteScanlines(j_compress_ptr cinfo, TErrorMgr& err, JSAMPARRAY rows, JDIMENSION count);
bool SafeFinishCompress(j_compress_ptr cinfo, TErrorMgr& err);

} // namespace jpegcodec
} // namespace orbipix
