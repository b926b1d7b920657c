#include "imaging/codecs/raw/rawfilt.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <libraw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/classes.h"
#include "common/widefiles.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/raw/crwpreview.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"
#include "platform/sharedlib/sharedlib.h"

namespace orbipix {

namespace {

// Camera files are tens of megabytes; a larger "file" is refused before it is read into memory.
constexpr int64_t kMaxRawFileBytes = int64_t{1} << 31;
// The densest sensor coding (lossless JPEG of smooth data) gives well under 16 samples a byte;
// four times that, for safety. A stub that declares a sensor it does not carry is refused
// before the sensor's buffer is allocated.
constexpr limits::TCodingMax kRawCoding{64, 1};
// Sensors believed whatever the file's size: far smaller than any camera's, large enough for the
// small DNGs that tools write.
constexpr int64_t kModestRawSamples = 512 * 512;

QString MessageOf(int code) {
    switch (code) {
    case LIBRAW_FILE_UNSUPPORTED:
        return QStringLiteral("Not a camera RAW file that can be read");
    case LIBRAW_NO_THUMBNAIL:
        return QStringLiteral("The camera RAW file has no embedded preview");
    case LIBRAW_UNSUPPORTED_THUMBNAIL:
        return QStringLiteral("The camera RAW file's preview is in an unknown form");
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_TOO_BIG:
        return QStringLiteral("The camera RAW image is too large");
    case LIBRAW_CANCELLED_BY_CALLBACK:
        return QStringLiteral("The camera RAW decode was cancelled");
    case LIBRAW_IO_ERROR:
    case LIBRAW_DATA_ERROR:
    case LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE:
    default:
        return QStringLiteral("The camera RAW file is damaged or cut short");
    }
}

// LibRaw reports damaged data on the standard error by default; the caller gets the reason.
void Quiet(void*, const char*, int) {}

// LibRaw is bound when the first camera RAW file is read, not when the program starts; its C
// calls (a handle over the same decoder as its C++ class) are looked up by name.
#define ORBIPIX_LIBRAW_CALLS(X)                                                                    \
    X(libraw_init)                                                                                 \
    X(libraw_close)                                                                                \
    X(libraw_set_dataerror_handler)                                                                \
    X(libraw_open_buffer)                                                                          \
    X(libraw_open_file)                                                                            \
    X(libraw_recycle)                                                                              \
    X(libraw_adjust_sizes_info_only)                                                               \
    X(libraw_unpack)                                                                               \
    X(libraw_unpack_thumb)                                                                         \
    X(libraw_dcraw_process)                                                                        \
    X(libraw_dcraw_make_mem_image)                                                                 \
    X(libraw_dcraw_make_mem_thumb)                                                                 \
    X(libraw_dcraw_clear_mem)
ORBIPIX_LAZY_LIBRARY(TLibRaw, LibRawCalls, ORBIPIX_LIBRAW_LIBRARY, ORBIPIX_LIBRAW_CALLS)

// The calls, once LibRawCalls() is known to have loaded.
const TLibRaw& Lib() {
    return *LibRawCalls();
}

struct TRawCloser {
    void operator()(libraw_data_t* raw) const { Lib().libraw_close(raw); }
};
using TRaw = std::unique_ptr<libraw_data_t, TRawCloser>;

// A decoder, or null when the library cannot be loaded or the decoder made.
TRaw NewLibRaw() {
    if (LibRawCalls() == nullptr)
        return nullptr;
    TRaw raw(Lib().libraw_init(0));
    if (raw)
        Lib().libraw_set_dataerror_handler(raw.get(), Quiet, nullptr);
    return raw;
}

const QString kNoLibRaw = QStringLiteral("The camera RAW library cannot be loaded");

void Fail(TIEBitmap& bitmap, QString& error, const QString& why) {
    bitmap.RemoveAlphaChannel();
    bitmap.Allocate(1, 1, ie24RGB);
    error = why;
}

// Where the library reads a camera file from: bytes in memory, or a file that it opens itself
// and reads only as far as it needs (the headers and the preview of a file tens of megabytes
// long, not the sensor data).
class TRawInput {
public:
    TRawInput(const uint8_t* data, int64_t size) : data_(data), size_(size) {}
    // A file; Usable() is false when it cannot be opened or is no regular file of a size that
    // can be read.
    explicit TRawInput(const QString& path) : path_(EncodeFileName(path)) {
        if (path_.isEmpty())
            return;
        // Not blocking: a pipe under a camera file's name must not hang the open.
        fd_ = ::open(path_.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = int64_t(st.st_size);
    }
    ~TRawInput() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TRawInput(const TRawInput&) = delete;
    TRawInput& operator=(const TRawInput&) = delete;

    bool Usable() const { return data_ != nullptr || fd_ >= 0; }
    int64_t Size() const { return size_; }
    const uint8_t* Data() const { return data_; } // null for a file

    // Copies n bytes at `at`; false when they are not all there.
    bool ReadAt(int64_t at, uint8_t* out, int64_t n) const {
        if (at < 0 || n < 0 || at > size_ || n > size_ - at)
            return false;
        if (n == 0)
            return true; // out may be an empty buffer's null
        if (data_ != nullptr) {
            std::memcpy(out, data_ + at, size_t(n));
            return true;
        }
        int64_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd_, out + done, size_t(n - done), off_t(at + done));
            if (got <= 0)
                return false;
            done += got;
        }
        return true;
    }

    int OpenIn(libraw_data_t& raw) const {
        if (data_ != nullptr)
            return Lib().libraw_open_buffer(&raw, const_cast<uint8_t*>(data_), size_t(size_));
        // The file this input opened and checked, not whatever the name points to by now.
        const QByteArray own = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd_);
        return Lib().libraw_open_file(
            &raw, ::access(own.constData(), R_OK) == 0 ? own.constData() : path_.constData());
    }

private:
    const uint8_t* data_ = nullptr;
    int64_t size_ = 0;
    QByteArray path_;
    int fd_ = -1;
};

// The colour filter pattern entry (tag 33422) of a file in TIFF form, checked before the
// library parses it: the library reads the pattern by the entry's type into a buffer it does
// not clear, so that an entry whose type was changed (a BYTE pattern of 4 made SHORT, now
// naming an offset past the end) left it reading memory never written, and the file read or
// failed at random. Empty when every such entry is sound, else the reason. Only the
// directories are read.
QString DamagedColourFilter(const TRawInput& in) {
    const int64_t size = in.Size();
    uint8_t head[8];
    if (size < 8 || !in.ReadAt(0, head, 8) ||
        !((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')))
        return {};
    const bool little = head[0] == 'I';
    const auto u16 = [&](const uint8_t* p) {
        return little ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
    };
    const auto u32 = [&](const uint8_t* p) {
        return little ? uint32_t(u16(p)) | u16(p + 2) << 16 : u16(p) << 16 | u16(p + 2);
    };
    if (u16(head + 2) != 42)
        return {};
    // The directories: the chain from the header, the sub-directories and the EXIF one, each
    // visited once and a bounded number in all.
    std::vector<int64_t> pending{u32(head + 4)};
    std::vector<int64_t> seen;
    std::vector<uint8_t> entries;
    uint8_t word[4 * 64];
    while (!pending.empty() && seen.size() < 256) {
        const int64_t at = pending.back();
        pending.pop_back();
        if (at < 8 || at + 2 > size || std::find(seen.begin(), seen.end(), at) != seen.end())
            continue;
        seen.push_back(at);
        if (!in.ReadAt(at, word, 2))
            continue;
        const int64_t count = u16(word);
        // The entries that lie inside the file, and the next directory's offset when it does.
        const int64_t whole = std::min<int64_t>(count, (size - at - 2) / 12);
        const bool next = at + 2 + 12 * count + 4 <= size;
        entries.resize(size_t(12 * whole + (next ? 4 : 0)));
        if (!in.ReadAt(at + 2, entries.data(), int64_t(entries.size())))
            continue;
        for (int64_t i = 0; i < whole; ++i) {
            const uint8_t* e = entries.data() + 12 * i;
            const uint32_t tag = u16(e), type = u16(e + 2), n = u32(e + 4), value = u32(e + 8);
            if (tag == 33422) {
                if (type != 1 && type != 7) // BYTE, or UNDEFINED as some writers put it
                    return QStringLiteral("The camera RAW file's colour filter pattern has "
                                          "type %1, not bytes")
                        .arg(type);
                if (n > 4 && int64_t{value} + n > size)
                    return QStringLiteral("The camera RAW file's colour filter pattern lies "
                                          "past its end");
            } else if ((tag == 330 || tag == 34665) && (type == 4 || type == 13)) {
                if (n == 1)
                    pending.push_back(value);
                const int64_t listed =
                    n > 1 && int64_t{value} < size
                        ? std::min<int64_t>({int64_t{n}, 64, (size - int64_t{value}) / 4})
                        : 0;
                if (listed > 0 && in.ReadAt(value, word, 4 * listed))
                    for (int64_t k = 0; k < listed; ++k)
                        pending.push_back(u32(word + 4 * k));
            }
        }
        if (next)
            pending.push_back(u32(entries.data() + 12 * whole));
    }
    return {};
}

// Opens the buffer and checks what it declares against the limits, before anything large is
// allocated.
bool Open(libraw_data_t& raw, const TRawInput& in, QString& error) {
    const int64_t size = in.Size();
    if (!in.Usable() || size <= 0 || size > kMaxRawFileBytes) {
        error = MessageOf(LIBRAW_FILE_UNSUPPORTED);
        return false;
    }
    if (error = DamagedColourFilter(in); !error.isEmpty())
        return false;
    const int code = in.OpenIn(raw);
    if (code != LIBRAW_SUCCESS) {
        error = MessageOf(code);
        return false;
    }
    const auto& s = raw.sizes;
    const int64_t samples = int64_t(s.raw_width) * int64_t(s.raw_height);
    if (s.raw_width == 0 || s.raw_height == 0 || s.width == 0 || s.height == 0 ||
        int64_t(s.width) > limits::kMaxSide || int64_t(s.height) > limits::kMaxSide ||
        samples > limits::kMaxBmpPixels) {
        error = MessageOf(LIBRAW_TOO_BIG);
        return false;
    }
    // 16-bit samples, and the four-channel work image of the development.
    if (!limits::FitsAllocation(int64_t(s.raw_width) * 2, s.raw_height) ||
        !limits::FitsAllocation(int64_t(s.width) * 8, s.height)) {
        error = MessageOf(LIBRAW_TOO_BIG);
        return false;
    }
    if (!limits::Carried(samples, size, kRawCoding, kModestRawSamples)) {
        error = MessageOf(LIBRAW_DATA_ERROR);
        return false;
    }
    return true;
}

void SetCamera(libraw_data_t& raw, TIOParamsVals& params) {
    QByteArray camera(raw.idata.make);
    const QByteArray model(raw.idata.model);
    if (!model.isEmpty())
        camera += (camera.isEmpty() ? "" : " ") + model;
    params.RAW_Camera = camera;
}

// The developed image (or a pixel preview) as 8-bit RGB rows into a 24-bit bitmap.
bool CopyImage(const libraw_processed_image_t& image, TIEBitmap& bitmap) {
    const int32_t w = image.width, h = image.height, colors = image.colors;
    if (image.bits != 8 || (colors != 1 && colors != 3) || w <= 0 || h <= 0 ||
        int64_t(image.data_size) < int64_t(w) * h * colors ||
        !limits::FitsAllocation(limits::RowBytes(w, 24), h) || !bitmap.Allocate(w, h, ie24RGB))
        return false;
    bitmap.RemoveAlphaChannel();
    const uint8_t* in = image.data;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = bitmap.Scanline(y);
        for (int32_t x = 0; x < w; ++x, in += colors, out += 3) {
            out[0] = in[colors == 3 ? 2 : 0];
            out[1] = in[colors == 3 ? 1 : 0];
            out[2] = in[0];
        }
    }
    return true;
}

void Apply(const TRawDevelop& d, libraw_output_params_t& p) {
    p.half_size = d.HalfSize ? 1 : 0;
    p.use_camera_wb = d.CameraWhite ? 1 : 0;
    p.use_auto_wb = d.AutoWhite ? 1 : 0;
    p.bright = float(d.Brightness);
    p.user_qual = d.Quick ? 0 : 3;
}

void Finish(TIEBitmap& bitmap, TIOParamsVals& params) {
    params.Width = bitmap.Width();
    params.Height = bitmap.Height();
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.FileType = ioRAW;
}

} // namespace

TRawDevelop RawDevelopOf(const TIOParamsVals& params) {
    TRawDevelop d;
    d.HalfSize = params.RAW_HalfSize;
    d.CameraWhite = params.RAW_UseCameraWB;
    d.AutoWhite = params.RAW_UseAutoWB;
    d.Brightness = params.RAW_Bright > 0 ? params.RAW_Bright : 1.0;
    d.Quick = params.RAW_QuickInterpolate;
    return d;
}

QString RawDevelopOptions(const TRawDevelop& d) {
    QString out = QStringLiteral("-T");
    if (d.CameraWhite)
        out += QStringLiteral(" -w");
    if (d.AutoWhite)
        out += QStringLiteral(" -a");
    if (qRound(d.Brightness * 1000) != 1000)
        out += QStringLiteral(" -b ") + QString::number(d.Brightness, 'f', 2);
    out += d.Quick ? QStringLiteral(" -q 0") : QStringLiteral(" -q 3");
    if (d.HalfSize)
        out += QStringLiteral(" -h");
    return out;
}

bool DecodeRawBuffer(const uint8_t* data, int64_t size, const TRawDevelop& develop,
                     TIEBitmap& bitmap, TIOParamsVals& params, QString& error) {
    const TRaw raw = NewLibRaw();
    if (!raw) {
        Fail(bitmap, error, kNoLibRaw);
        return false;
    }
    Apply(develop, raw->params);
    if (!Open(*raw, TRawInput(data, size), error)) {
        Fail(bitmap, error, error);
        return false;
    }
    int code = Lib().libraw_unpack(raw.get());
    if (code == LIBRAW_SUCCESS)
        code = Lib().libraw_dcraw_process(raw.get());
    libraw_processed_image_t* image = nullptr;
    if (code == LIBRAW_SUCCESS)
        image = Lib().libraw_dcraw_make_mem_image(raw.get(), &code);
    const bool ok = image && code == LIBRAW_SUCCESS && CopyImage(*image, bitmap);
    Lib().libraw_dcraw_clear_mem(image);
    if (!ok) {
        Fail(bitmap, error, MessageOf(code == LIBRAW_SUCCESS ? LIBRAW_TOO_BIG : code));
        return false;
    }
    SetCamera(*raw, params);
    Finish(bitmap, params);
    return true;
}

namespace {

bool DecodePreviewAt(const TRawInput& in, int32_t jpegScale, TIEBitmap& bitmap,
                     TIOParamsVals& params, QString& error, QByteArray* jpeg) {
    if (jpeg)
        jpeg->clear();
    const uint8_t* const data = in.Data();
    const int64_t size = in.Size();
    // CRW heap files hold their previews as heap records (copied only for them: other camera
    // files are tens of megabytes), read from memory only.
    uint8_t signature[14];
    if (data == nullptr && in.ReadAt(0, signature, 14) &&
        std::equal(signature + 6, signature + 14, "HEAPCCDR")) {
        Fail(bitmap, error, MessageOf(LIBRAW_FILE_UNSUPPORTED));
        return false;
    }
    if (data != nullptr && size >= 14 && std::equal(data + 6, data + 14, "HEAPCCDR")) {
        TMemoryStream crw(std::vector<uint8_t>(data, data + size));
        int64_t offset = 0, length = 0;
        if (FindCRWEmbeddedJpeg(crw, offset, length)) {
            if (!LoadCRWEmbeddedJpeg(bitmap, crw)) {
                Fail(bitmap, error, MessageOf(LIBRAW_DATA_ERROR));
                return false;
            }
            if (jpeg)
                *jpeg = QByteArray(reinterpret_cast<const char*>(data + offset), length);
            Finish(bitmap, params);
            return true;
        }
    }
    const TRaw raw = NewLibRaw();
    if (!raw) {
        Fail(bitmap, error, kNoLibRaw);
        return false;
    }
    if (!in.Usable() || size <= 0 || size > kMaxRawFileBytes) {
        Fail(bitmap, error, MessageOf(LIBRAW_FILE_UNSUPPORTED));
        return false;
    }
    if (const QString damaged = DamagedColourFilter(in); !damaged.isEmpty()) {
        Fail(bitmap, error, damaged);
        return false;
    }
    int code = in.OpenIn(*raw);
    const auto& t = raw->thumbnail;
    if (code == LIBRAW_SUCCESS && (t.tlength == 0 || int64_t(t.tlength) > size))
        code = LIBRAW_NO_THUMBNAIL;
    if (code == LIBRAW_SUCCESS)
        code = Lib().libraw_unpack_thumb(raw.get());
    if (code != LIBRAW_SUCCESS || !t.thumb) {
        Fail(bitmap, error, MessageOf(code == LIBRAW_SUCCESS ? LIBRAW_NO_THUMBNAIL : code));
        return false;
    }
    bool ok = false;
    if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
        TMemoryStream s(std::vector<uint8_t>(t.thumb, t.thumb + t.tlength));
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        TIOParamsVals jpegParams;
        jpegParams.JPEG_Scale = uint8_t(std::clamp(jpegScale, 1, 4));
        try {
            ok = ReadJpegStream(s, nullptr, bitmap, jpegParams, progress, false, false, false,
                                false, true, false) &&
                 !abort;
        } catch (const std::exception&) {
            ok = false;
        }
        if (ok && jpeg)
            *jpeg = QByteArray(t.thumb, t.tlength);
    } else if (t.tformat == LIBRAW_THUMBNAIL_BITMAP) {
        libraw_processed_image_t* image = Lib().libraw_dcraw_make_mem_thumb(raw.get(), &code);
        ok = image && code == LIBRAW_SUCCESS && CopyImage(*image, bitmap);
        Lib().libraw_dcraw_clear_mem(image);
    } else {
        code = LIBRAW_UNSUPPORTED_THUMBNAIL;
    }
    if (!ok) {
        Fail(bitmap, error, MessageOf(code == LIBRAW_SUCCESS ? LIBRAW_DATA_ERROR : code));
        return false;
    }
    SetCamera(*raw, params);
    Finish(bitmap, params);
    return true;
}

} // namespace

bool DecodeRawPreview(const uint8_t* data, int64_t size, TIEBitmap& bitmap, TIOParamsVals& params,
                      QString& error, QByteArray* jpeg) {
    return DecodePreviewAt(TRawInput(data, size), 1, bitmap, params, error, jpeg);
}

bool DecodeRawPreviewScaled(const uint8_t* data, int64_t size, int32_t jpegScale, TIEBitmap& bitmap,
                            TIOParamsVals& params, QString& error) {
    return DecodePreviewAt(TRawInput(data, size), jpegScale, bitmap, params, error, nullptr);
}

bool DecodeRawPreviewScaledFile(const QString& path, int32_t jpegScale, TIEBitmap& bitmap,
                                TIOParamsVals& params, QString& error) {
    return DecodePreviewAt(TRawInput(path), jpegScale, bitmap, params, error, nullptr);
}

bool ReadRawParams(const uint8_t* data, int64_t size, bool halfSize, TIOParamsVals& params,
                   QString& error) {
    const TRaw raw = NewLibRaw();
    if (!raw) {
        error = kNoLibRaw;
        return false;
    }
    raw->params.half_size = halfSize ? 1 : 0;
    if (!Open(*raw, TRawInput(data, size), error))
        return false;
    Lib().libraw_adjust_sizes_info_only(raw.get());
    const auto& s = raw->sizes;
    params.Width = s.iwidth;
    params.Height = s.iheight;
    SetCamera(*raw, params);
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.FileType = ioRAW;
    return true;
}

namespace {

bool ReadFacts(const TRawInput& in, TRawFacts& facts, QString& error) {
    facts = {};
    const int64_t size = in.Size();
    // One decoder (costly to make) opened three times: LibRaw works the sizes out for one
    // setting per open.
    const TRaw raw = NewLibRaw();
    if (!raw) {
        error = kNoLibRaw;
        return false;
    }
    for (const bool half : {false, true}) {
        Lib().libraw_recycle(raw.get());
        raw->params.half_size = half ? 1 : 0;
        if (!Open(*raw, in, error))
            return false;
        Lib().libraw_adjust_sizes_info_only(raw.get());
        const auto& s = raw->sizes;
        (half ? facts.HalfWidth : facts.Width) = s.iwidth;
        (half ? facts.HalfHeight : facts.Height) = s.iheight;
        if (half)
            continue;
        // LibRaw's flip codes against the EXIF orientations they come from.
        static constexpr int32_t kOrientationOfFlip[8] = {1, 2, 4, 3, 5, 8, 6, 7};
        facts.Orientation = kOrientationOfFlip[s.flip & 7];
    }
    // The preview's size from its own header: the container's figures are not always filled.
    TIEBitmap probe;
    TIOParamsVals previewParams;
    QString ignored;
    Lib().libraw_recycle(raw.get());
    raw->params.half_size = 0;
    const auto& t = raw->thumbnail;
    if (!DamagedColourFilter(in).isEmpty() || in.OpenIn(*raw) != LIBRAW_SUCCESS || t.tlength == 0 ||
        int64_t(t.tlength) > size || Lib().libraw_unpack_thumb(raw.get()) != LIBRAW_SUCCESS ||
        !t.thumb)
        return true;
    if (t.tformat == LIBRAW_THUMBNAIL_BITMAP) {
        facts.PreviewWidth = t.twidth;
        facts.PreviewHeight = t.theight;
    } else if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
        TMemoryStream s(std::vector<uint8_t>(t.thumb, t.thumb + t.tlength));
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        try {
            if (ReadJpegStream(s, nullptr, probe, previewParams, progress, true, false, false,
                               false, true, false) &&
                !abort) {
                facts.PreviewWidth = previewParams.JPEG_OriginalWidth;
                facts.PreviewHeight = previewParams.JPEG_OriginalHeight;
            }
        } catch (const std::exception&) {
            // A preview that cannot be probed has no size: the facts say so and the RAW data is
            // used.
        }
    }
    if (facts.PreviewWidth <= 0 || facts.PreviewHeight <= 0)
        facts.PreviewWidth = facts.PreviewHeight = 0;
    return true;
}

} // namespace

bool ReadRawFacts(const uint8_t* data, int64_t size, TRawFacts& facts, QString& error) {
    return ReadFacts(TRawInput(data, size), facts, error);
}

bool ReadRawFactsFile(const QString& path, TRawFacts& facts, QString& error) {
    return ReadFacts(TRawInput(path), facts, error);
}

bool IsRawStream(TStream& stream) {
    const int64_t at = stream.Position();
    uint8_t b[16] = {};
    int64_t got = 0;
    try {
        got = stream.Read(b, sizeof b);
    } catch (const std::exception&) {
        got = 0;
    }
    stream.SetPosition(at);
    if (got < 16)
        return false;
    const auto is = [&b](int at, const char* magic) {
        return std::memcmp(b + at, magic, std::strlen(magic)) == 0;
    };
    if (IsTIFFStream(stream))
        return true;
    return is(6, "HEAPCCDR") || is(0, "FUJIFILM") || is(0, "IIRO") || is(0, "IIRS") ||
           is(0, "MMOR") || std::memcmp(b, "IIU\0", 4) == 0 || is(0, "FOVb") ||
           std::memcmp(b, "\0MRM", 4) == 0 || is(4, "ftypcrx ");
}

namespace {

void ReadRawStream(TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly,
                   TIOProgressRecord& r) {
    const int64_t at = s.Position();
    const int64_t size = s.Size() - at;
    const auto fail = [&](const QString& why) {
        if (!paramsOnly) {
            b.RemoveAlphaChannel();
            b.Allocate(1, 1, ie24RGB);
        }
        p.Width = 0;
        p.Height = 0;
        r.SetAborting();
        throw Exception(why);
    };
    // What lies under a RAW name may be another format (a JPEG saved as ".nef").
    const int32_t held = DetectStreamFormat(s);
    s.SetPosition(at);
    if (held != ioUnknown && held != ioTIFF && held != ioRAW) {
        const std::optional<TIOFormatEntry> entry = FindFileFormatEntry(held);
        if (entry && entry->CanRead()) {
            entry->ReadProc(s, b, p, paramsOnly, r);
            return;
        }
    }
    if (size <= 0 || size > kMaxRawFileBytes)
        fail(MessageOf(LIBRAW_FILE_UNSUPPORTED));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (s.Read(bytes.data(), size) != size)
        fail(MessageOf(LIBRAW_IO_ERROR));
    QString error;
    bool ok = false;
    if (paramsOnly)
        ok = ReadRawParams(bytes.data(), size, p.RAW_HalfSize, p, error);
    else if (p.GetThumbnail)
        ok = DecodeRawPreview(bytes.data(), size, b, p, error);
    else
        ok = DecodeRawBuffer(bytes.data(), size, RawDevelopOf(p), b, p, error);
    if (!ok)
        fail(error);
    // A heap file keeps its camera facts in records of its own, not in TIFF directories.
    const bool tiff = size >= 4 && (std::memcmp(bytes.data(), "II*\0", 4) == 0 ||
                                    std::memcmp(bytes.data(), "MM\0*", 4) == 0);
    if (!tiff)
        ReadCRWMetadata(bytes.data(), size, p);
    r.ReportRow(0);
}

} // namespace

const TIOFormatCodec& RawFormatCodec() {
    static const TIOFormatCodec codec{ReadRawStream, {}, IsRawStream};
    return codec;
}

} // namespace orbipix
