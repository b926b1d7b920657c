/*
 * Connects libjpeg to the program's streams and turns its fatal errors into false returns.
 * InitErrorMgr, SetSource and SetDest fill the library's callback tables, and the callbacks cast
 * the library's pointers back to the wrapper structs to reach the stream, buffer and flags. A
 * Safe* routine arms err.jump, calls the library, and gets control back through ErrorExit when the
 * call fails. The error manager must be attached to cinfo before the create call, which can itself
 * fail; source, destination and scan limit come after it, because creation clears the other
 * fields.
 */
#include "imaging/codecs/jpeg/jpegcodec.h"

#include <algorithm>
#include <cstring>

#include "common/classes.h"
#include "imaging/container/iestreams.h"

namespace orbipix::jpegcodec {

namespace {

// Error exit: remember the message and jump back to the Safe* routine that called the codec.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
    if (err->abort)
        err->abort->store(true);
    const int code = err->pub.msg_code;
    const char* text = nullptr;
    // Only codes inside the library's own message table are looked up; code 0 or one beyond the
    // table ends up as "Corrupted".
    if (code > 0 && code <= err->pub.last_jpeg_message)
        text = err->pub.jpeg_message_table[code];
    if (code == JMSG_COPYRIGHT || code == JMSG_VERSION)
        text = "";
    if (err->tooManyScans)
        text = "Too many scans in the JPEG data";
    // Placeholders are not filled in: the parameters of a hostile file are not worth showing.
    size_t o = 0;
    if (!text)
        text = "Corrupted";
    // A conversion becomes one question mark: for "0x%02x" the inner loop passes "02", the "x" is
    // dropped by the outer step, and "0x?" remains. The bound keeps one byte for the terminator.
    for (const char* p = text; *p && o + 1 < sizeof err->message; ++p) {
        if (*p == '%') {
            ++p;
            while (*p && std::strchr("0123456789.-+ #lhz", *p))
                ++p;
            if (!*p)
                break;
            err->message[o++] = '?';
        } else {
            err->message[o++] = *p;
        }
    }
    err->message[o] = 0;
    // The jump target must belong to a Safe* routine still on the call stack, so library calls
    // that can fail have to go through one.
    std::longjmp(err->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
    // Level -1 is libjpeg's corrupt-data warning: it is counted and decoding goes on. Trace
    // messages, level 0 and up, are dropped.
    if (level == -1) {
        ++err->warnings;
        err->lastWarning = err->pub.msg_code;
    }
}

void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* buffer) {
    buffer[0] = 0;
}
void ResetErrorMgr(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
    err->warnings = 0;
    err->lastWarning = 0;
    err->pub.num_warnings = 0;
    err->pub.msg_code = 0;
}

void ProgressMonitor(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
    // With maxScans 100, scan 100 still passes and scan 101 stops the decode. The flag is set
    // before ERREXIT because ErrorExit reads it to replace the text of the borrowed error code.
    if (d->input_scan_number > err->maxScans) {
        err->tooManyScans = true;
        ERREXIT(cinfo, JERR_NOTIMPL);
    }
}

// A file's source buffer: at most a quarter megabyte, of which the first read takes a quarter, so
// that a caller that wants only the header reads no more than that.
constexpr int64_t kMostSourceBuffer = 256 * 1024;
constexpr size_t kFirstRead = 64 * 1024;

void InitSource(j_decompress_ptr cinfo) {
    // Bytes still in the buffer are kept, so an image following another in the same stream starts
    // with what was already read.
    reinterpret_cast<TSource*>(cinfo->src)->startOfFile = true;
}

// Never suspends: it returns TRUE with at least two bytes. A memory stream is handed over whole
// without copying; other streams go through the buffer.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<TSource*>(cinfo->src);
    int64_t got = 0;
    if (const uint8_t* memory = IEStreamMemory(*src->stream)) {
        const int64_t at = src->stream->Position();
        const int64_t size = src->stream->Size();
        if (at >= 0 && at < size) {
            // The position moves to the end at once, so the next call finds nothing left and falls
            // through to the made-up EOI. Until then the stream's position says nothing about how
            // far the decoder has got.
            src->stream->SetPosition(size);
            src->startOfFile = false;
            src->pub.next_input_byte = memory + at;
            src->pub.bytes_in_buffer = size_t(size - at);
            return TRUE;
        }
    } else {
        const size_t want = src->startOfFile ? std::min(src->capacity, kFirstRead) : src->capacity;
        try {
            got = src->stream->Read(src->buffer, int64_t(want));
        } catch (...) {
            got = 0; // a stream that fails to read ends the data here
        }
    }
    if (got <= 0) {
        // Only a stream without a first byte raises the abort flag. Data that ends later sets just
        // ranOut, and the EOI marker lets the decoder finish with what it has.
        if (src->startOfFile && src->abort)
            src->abort->store(true);
        src->ranOut = true;
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->startOfFile = false;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = size_t(got);
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<TSource*>(cinfo->src);
    if (count <= 0)
        return;
    // Skipping 100000 bytes with 65536 buffered drops those, refills, and steps 34464 into the new
    // data. Past the end each refill yields two bytes, so the loop still ends.
    while (size_t(count) > src->pub.bytes_in_buffer) {
        count -= long(src->pub.bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

void InitDestination(j_compress_ptr cinfo) {
    auto* dst = reinterpret_cast<TDest*>(cinfo->dest);
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = dst->capacity;
}

// Writes n bytes of the buffer; false on a short write or a stream error.
bool Flush(TDest* dst, size_t n) {
    int64_t written = 0;
    try {
        written = dst->stream->Write(dst->buffer, int64_t(n));
    } catch (...) {
        written = -1;
    }
    return written == int64_t(n);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dst = reinterpret_cast<TDest*>(cinfo->dest);
    // The whole capacity is written, whatever free_in_buffer says: libjpeg does not keep that
    // field current when it makes this call.
    if (!Flush(dst, dst->capacity)) {
        if (dst->abort)
            dst->abort->store(true);
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = dst->capacity;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* dst = reinterpret_cast<TDest*>(cinfo->dest);
    // The last, partly filled buffer: capacity 65536 with 60000 free writes 5536 bytes.
    const size_t n = dst->capacity - dst->pub.free_in_buffer;
    if (n > 0 && !Flush(dst, n)) {
        if (dst->abort)
            dst->abort->store(true);
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = dst->capacity;
}

} // namespace

jpeg_error_mgr* InitErrorMgr(TErrorMgr& err, std::atomic<bool>* abort) {
    // The defaults come first, since they supply the message table that ErrorExit reads; the
    // handlers after it replace the ones that would print or exit the process.
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.pub.format_message = FormatMessage;
    err.pub.reset_error_mgr = ResetErrorMgr;
    err.pub.trace_level = 0;
    err.abort = abort;
    err.warnings = 0;
    err.lastWarning = 0;
    err.message[0] = 0;
    err.tooManyScans = false;
    return &err.pub;
}

// Call it after SafeCreateDecompress, which would clear the progress pointer. maxScans is not
// assigned here.
void InstallScanLimit(j_decompress_ptr cinfo, TErrorMgr& err) {
    err.progress.progress_monitor = ProgressMonitor;
    cinfo->progress = &err.progress;
}

QString MessageText(const TErrorMgr& err) {
    return QString::fromLatin1(err.message);
}

void SetSource(j_decompress_ptr cinfo, TSource& src, TStream& stream, std::vector<JOCTET>& buffer,
               std::atomic<bool>* abort) {
    int64_t want = kMostSourceBuffer;
    if (IEStreamMemory(stream) != nullptr) {
        want = 2; // only the EOI fed at the end
    } else if (stream.SizeKnown()) {
        try {
            want = std::clamp<int64_t>(stream.Size() - stream.Position(), 4096, kMostSourceBuffer);
        } catch (...) {
            want = 4096; // a stream that cannot tell fails at its first read instead
        }
    }
    // The buffer only grows, so it can serve several images. The source keeps a raw pointer into
    // it: the caller must not resize it while decoding.
    if (buffer.size() < size_t(want))
        buffer.resize(size_t(want));
    src.pub.init_source = InitSource;
    src.pub.fill_input_buffer = FillInputBuffer;
    src.pub.skip_input_data = SkipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = TermSource;
    src.pub.next_input_byte = nullptr;
    // Zero bytes available makes the decoder's first access call FillInputBuffer.
    src.pub.bytes_in_buffer = 0;
    src.stream = &stream;
    src.abort = abort;
    src.buffer = buffer.data();
    src.capacity = buffer.size();
    src.startOfFile = true;
    src.ranOut = false;
    cinfo->src = &src.pub;
}

void SetDest(j_compress_ptr cinfo, TDest& dst, TStream& stream, JOCTET* buffer, size_t capacity,
             std::atomic<bool>* abort) {
    dst.pub.init_destination = InitDestination;
    dst.pub.empty_output_buffer = EmptyOutputBuffer;
    dst.pub.term_destination = TermDestination;
    dst.stream = &stream;
    dst.abort = abort;
    dst.buffer = buffer;
    dst.capacity = capacity;
    cinfo->dest = &dst.pub;
}

// The routines below hold the jump target of the error exit. They must keep no object with a
// destructor, and nothing they change before the call is read after a jump.

bool SafeCreateDecompress(j_decompress_ptr cinfo, TErrorMgr& err) {
    if (setjmp(err.jump))
        return false;
    jpeg_create_decompress(cinfo);
    return true;
}

bool SafeReadHeader(j_decompress_ptr cinfo, TErrorMgr& err, bool requireImage, int& result) {
    if (setjmp(err.jump))
        return false;
    // Without requireImage a tables-only stream is accepted, and result tells which was found.
    result = jpeg_read_header(cinfo, requireImage ? TRUE : FALSE);
    return true;
}

bool SafeCalcOutputDimensions(j_decompress_ptr cinfo, TErrorMgr& err) {
    if (setjmp(err.jump))
        return false;
    jpeg_calc_output_dimensions(cinfo);
    return true;
}

bool SafeStartDecompress(j_decompress_ptr cinfo, TErrorMgr& err) {
    if (setjmp(err.jump))
        return false;
    jpeg_start_decompress(cinfo);
    return true;
}

bool SafeReadScanlines(j_decompress_ptr cinfo, TErrorMgr& err, JSAMPARRAY rows, JDIMENSION max,
                       JDIMENSION& got) {
    if (setjmp(err.jump))
        return false;
    // May deliver fewer rows than max, so callers advance by got.
    got = jpeg_read_scanlines(cinfo, rows, max);
    return true;
}

bool SafeSkipScanlines(j_decompress_ptr cinfo, TErrorMgr& err, JDIMENSION count) {
    if (setjmp(err.jump))
        return false;
    // Also false, with no new message, when fewer rows than asked were left to skip.
    return jpeg_skip_scanlines(cinfo, count) == count;
}

bool SafeFinishDecompress(j_decompress_ptr cinfo, TErrorMgr& err) {
    if (setjmp(err.jump))
        return false;
    jpeg_finish_decompress(cinfo);
    return true;
}

bool SafeCreateCompress(j_compress_ptr cinfo, TErrorMgr& err) {
    if (setjmp(err.jump))
        return false;
    jpeg_create_compress(cinfo);
    return true;
}

bool SafeSetupCompress(j_compress_ptr cinfo, TErrorMgr& err, J_COLOR_SPACE fileSpace) {
    if (setjmp(err.jump))
        return false;
    // The defaults depend on the input colour space, which the caller sets beforehand, and choose
    // a file colour space themselves; the wanted one must therefore follow. Quality and similar
    // settings belong after this call, or they are overwritten.
    jpeg_set_defaults(cinfo);
    jpeg_set_colorspace(cinfo, fileSpace);
    return true;
}

bool SafeStartCompress(j_compress_ptr cinfo, TErrorMgr& err) {
    if (setjmp(err.jump))
        return false;
    jpeg_start_compress(cinfo, TRUE);
    return true;
}

bool SafeWriteMarker(j_compress_ptr cinfo, TErrorMgr& err, int code, const JOCTET* data,
                     unsigned int length) {
    if (setjmp(err.jump))
        return false;
    // libjpeg accepts markers only between the start of compression and the first scanline, with
    // at most 65533 data bytes.
    jpeg_write_marker(cinfo, code, data, length);
    return true;
}

bool SafeWriteScanlines(j_compress_ptr cinfo, TErrorMgr& err, JSAMPARRAY rows, JDIMENSION count) {
    if (setjmp(err.jump))
        return false;
    jpeg_write_scanlines(cinfo, rows, count);
    return true;
}

bool SafeFinishCompress(j_compress_ptr cinfo, TErrorMgr& err) {
    if (setjmp(err.jump))
        return false;
    // Runs TermDestination, so a failed write of the last bytes shows up here; output is complete
    // only once this returns true.
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace orbipix::jpegcodec
