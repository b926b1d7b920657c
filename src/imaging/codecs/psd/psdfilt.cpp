#include "imaging/codecs/psd/psdfilt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/exceptions.h"
#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/psd/psdcompose.h"
#include "imaging/codecs/tiff/tiffilt.h"
#include "imaging/container/ieconvert.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/processing/ieworkerpool.h"

namespace orbipix {

TIEMyLayer::TIEMyLayer() : Bitmap(std::make_unique<TIEBitmap>()) {}
TIEMyLayer::~TIEMyLayer() = default;

namespace {

// Colour modes of the header.
enum : int32_t {
    kModeBitmap = 0,
    kModeGrey = 1,
    kModeIndexed = 2,
    kModeRGB = 3,
    kModeCMYK = 4,
    kModeMultichannel = 7,
    kModeDuotone = 8,
    kModeLab = 9,
};

// Channel ids of layer records besides the colour channels 0, 1, 2 ...
constexpr int32_t kTransparencyChannel = -1;
constexpr int32_t kUserMaskChannel = -2;

// Short reads end the document: the rows read so far are kept, the abort flag says the rest is
// missing.
struct TTruncated {};

uint16_t BE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t BE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint64_t BE64(const uint8_t* p) {
    return static_cast<uint64_t>(BE32(p)) << 32 | BE32(p + 4);
}

struct TPsdHeader {
    uint16_t version = 0; // 1 PSD, 2 PSB
    int32_t channels = 0;
    int64_t height = 0;
    int64_t width = 0;
    int32_t depth = 0;
    int32_t mode = 0;
};

// The image format each supported depth and colour mode decodes to; ieNull when none.
TIEPixelFormat FormatOf(int32_t depth, int32_t mode) {
    switch (depth) {
    case 1:
        return mode == kModeBitmap ? ie1g : ieNull;
    case 8:
        switch (mode) {
        case kModeGrey:
        case kModeMultichannel:
        case kModeDuotone:
            return ie8g;
        case kModeIndexed:
            return ie8p;
        case kModeRGB:
        case kModeLab:
            return ie24RGB;
        case kModeCMYK:
            return ieCMYK;
        default:
            return ieNull;
        }
    case 16:
        switch (mode) {
        case kModeGrey:
        case kModeDuotone:
            return ie16g;
        case kModeRGB:
            return ieRGB48;
        case kModeCMYK:
            return ieCMYK;
        case kModeLab:
            return ie24RGB;
        default:
            return ieNull;
        }
    case 32:
        return mode == kModeRGB ? ieRGB48 : ieNull;
    default:
        return ieNull;
    }
}

// The number of colour channels of a mode (the channel of a merged image after them is alpha).
int32_t ColourChannels(int32_t mode) {
    switch (mode) {
    case kModeRGB:
    case kModeLab:
        return 3;
    case kModeCMYK:
        return 4;
    case kModeGrey:
    case kModeMultichannel:
    case kModeDuotone:
        return 1;
    default: // bitmap and indexed images carry no alpha
        return std::numeric_limits<int32_t>::max();
    }
}

// 32-bit float samples, 0.0 to 1.0, as the program's integer ranges. Values outside the range
// (and NaN) are held to it.
double FloatLevel(const uint8_t* p) {
    const uint32_t bits = BE32(p);
    float v = 0;
    std::memcpy(&v, &bits, 4);
    if (!(v > 0.0f))
        return 0.0;
    if (v >= 1.0f)
        return 1.0;
    return std::pow(static_cast<double>(v), 256.0 / 563.0);
}

// L*a*b* pixels, as placed by the rows, to colour.
void ConvertLabImage(TIEBitmap& image) {
    if (image.PixelFormat() != ie24RGB)
        return;
    for (int32_t y = 0; y < image.Height(); ++y) {
        uint8_t* p = image.Scanline(y);
        for (int32_t x = 0; x < image.Width(); ++x, p += 3) {
            // a and b are stored with 128 for 0.
            const TRGB c = IELabToRGB({p[0], uint8_t(p[1] - 128), uint8_t(p[2] - 128)});
            std::memcpy(p, &c, 3);
        }
    }
}

// Unpacks one PackBits row of `length` bytes into rowBytes bytes, never past the row's end; the
// bytes the data does not reach are 0.
void UnpackBitsRow(const uint8_t* packed, int64_t length, uint8_t* row, int64_t rowBytes) {
    int64_t i = 0, o = 0;
    while (i < length && o < rowBytes) {
        const int n = packed[i++];
        if (n < 128) {
            const int64_t count = std::min<int64_t>({n + 1, length - i, rowBytes - o});
            std::memcpy(row + o, packed + i, size_t(count));
            i += n + 1;
            o += count;
        } else if (n > 128) {
            if (i >= length)
                break;
            const int64_t count = std::min<int64_t>(257 - n, rowBytes - o);
            std::memset(row + o, packed[i++], size_t(count));
            o += count;
        }
    }
    std::memset(row + o, 0, size_t(rowBytes - o));
}

class TPSDReaderContext {
public:
    TPSDReaderContext(TStream& stream, TIOParamsVals& params, TIOProgressRecord& progress)
        : s_(stream), memory_(dynamic_cast<TMemoryStream*>(&stream)), params_(params),
          progress_(progress), streamSize_(stream.Size()) {}

    // layersCut (may be null): see ReadPsdStream.
    void Read(TIEBitmap* bitmap, TIEMyLayerList* layers, bool loadLayers, bool& mergedData,
              bool* layersCut);
    QString Why() const { return why_; }

private:
    // -- reading --
    void Need(void* buffer, int64_t count) {
        if (count < 0 || s_.Read(buffer, count) != count)
            throw TTruncated{};
    }
    // The next count bytes: in place when the file is in memory, else read into buffer.
    const uint8_t* NeedBytes(std::vector<uint8_t>& buffer, int64_t count) {
        if (memory_ != nullptr) {
            const int64_t at = memory_->Position();
            if (count < 0 || count > memory_->Size() - at)
                throw TTruncated{};
            memory_->SetPosition(at + count);
            return memory_->Memory() + at;
        }
        if (static_cast<int64_t>(buffer.size()) < count)
            buffer.resize(static_cast<size_t>(count));
        Need(buffer.data(), count);
        return buffer.data();
    }
    uint8_t U8() {
        uint8_t b = 0;
        Need(&b, 1);
        return b;
    }
    uint16_t U16() {
        uint8_t b[2];
        Need(b, 2);
        return BE16(b);
    }
    uint32_t U32() {
        uint8_t b[4];
        Need(b, 4);
        return BE32(b);
    }
    // A length of 32 bits, or of 64 in PSB where the format widens it.
    int64_t Length(bool wide) {
        if (!wide || header_.version == 1)
            return U32();
        uint8_t b[8];
        Need(b, 8);
        const uint64_t v = BE64(b);
        return v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 2)
                   ? std::numeric_limits<int64_t>::max() / 2
                   : static_cast<int64_t>(v);
    }
    int64_t Left() { return std::max<int64_t>(0, streamSize_ - s_.Position()); }
    // The end of a block of `length` bytes at the position, held to the stream's end.
    int64_t EndOf(int64_t length) {
        const int64_t at = s_.Position();
        return length > streamSize_ - at ? streamSize_ : at + length;
    }
    void SeekTo(int64_t at) { s_.SetPosition(std::min(at, streamSize_)); }

    bool Fail(const QString& why) {
        why_ = why;
        progress_.SetAborting();
        return false;
    }

    bool ReadHeader();
    void ReadColourData();
    void ReadResources(bool& mergedData);
    void ReadResource(uint16_t id, const std::vector<uint8_t>& data, bool& mergedData);
    void ReadLayers(TIEMyLayerList* layers, bool loadLayers);
    bool ReadMerged(TIEBitmap& image);

    // -- pixels --
    // Allocates an image of the document's format (or 8-bit grey for a mask) within the budget
    // of the whole document; false leaves it empty.
    // wholeRows: every byte of the rows is written by the reader (or cleared when it stops early),
    // so memory recycled from an earlier image is not cleared first.
    bool AllocateImage(TIEBitmap& image, int64_t width, int64_t height, TIEPixelFormat format,
                       bool wholeRows = false);
    // Reads the compression and row lengths of `channels` channels of `rows` rows each; false
    // when the compression is not one this reader decodes.
    bool ReadRowTable(int32_t channels, int64_t rows, int64_t rowBytes, int64_t end);
    // Decodes one channel: `role` is the colour channel index, or -1 for alpha, or anything
    // else for a channel whose data is consumed and dropped.
    void DecodeChannel(TIEBitmap* image, int32_t role, bool maskImage, int64_t end);
    // The three colour channels of an 8-bit RGB or Lab picture at once, row by row, when their
    // PackBits data is whole; false (nothing read) otherwise.
    bool DecodeColoursByRow(TIEBitmap& image);
    void PlaceRow(TIEBitmap& image, int32_t y, int32_t role, bool maskImage,
                  const uint8_t* row) const;
    void CountRow(int64_t rows = 1) {
        rowsDone_ += rows;
        if (!progress_.fOnProgress || rowsTotal_ <= 0)
            return;
        const int32_t percent = static_cast<int32_t>(rowsDone_ * 100 / rowsTotal_);
        if (percent != lastPercent_) {
            lastPercent_ = percent;
            progress_.fOnProgress(progress_.Sender, percent);
        }
    }

    TStream& s_;
    TMemoryStream* memory_; // s_, when it holds the whole file in memory
    TIOParamsVals& params_;
    TIOProgressRecord& progress_;
    const int64_t streamSize_;
    TPsdHeader header_;
    std::vector<uint8_t> colourTable_;
    int32_t transparentIndex_ = -1;
    bool thumbnailTaken_ = false;
    TIEBitmap* working_ = nullptr;
    QString why_;

    // The row table of the channels being decoded.
    int32_t compression_ = 0;
    std::vector<int64_t> rowLengths_;
    size_t nextRow_ = 0;
    std::vector<uint8_t> row_, packed_;

    int64_t rowsTotal_ = 0, rowsDone_ = 0;
    int32_t lastPercent_ = -1;
    int64_t allocated_ = 0;   // pixel bytes of the document's images so far
    bool damaged_ = false;    // a layer channel held fewer rows than its layer
    bool mergedRead_ = false; // the merged image was allocated and its rows begun
    bool sectionCut_ = false; // the file ended inside the layer section, its layers not asked for
};

bool TPSDReaderContext::ReadHeader() {
    uint8_t h[26];
    if (s_.Read(h, 26) != 26)
        return Fail(QStringLiteral("The PSD file is too short for its header"));
    TPsdHeader& v = header_;
    v.version = BE16(h + 4);
    v.channels = BE16(h + 12);
    v.height = BE32(h + 14);
    v.width = BE32(h + 18);
    v.depth = BE16(h + 22);
    v.mode = BE16(h + 24);
    if (std::memcmp(h, "8BPS", 4) != 0 || (v.version != 1 && v.version != 2))
        return Fail(QStringLiteral("Not a PSD file"));
    if (v.channels < 1 || v.channels > 24 || v.depth < 1 || (v.depth > 16 && v.depth != 32) ||
        v.mode > 9)
        return Fail(QStringLiteral("The PSD file has an impossible channel count, depth or "
                                   "colour mode (%1 channels, %2 bits, mode %3)")
                        .arg(v.channels)
                        .arg(v.depth)
                        .arg(v.mode));
    if (v.width < 1 || v.height < 1 || v.width > limits::kMaxSide || v.height > limits::kMaxSide)
        return Fail(QStringLiteral("The PSD image's size %1 x %2 is beyond the limits")
                        .arg(v.width)
                        .arg(v.height));
    return true;
}

void TPSDReaderContext::ReadColourData() {
    const int64_t length = U32();
    const int64_t start = s_.Position();
    const int64_t end = EndOf(length);
    if (length == 768) {
        colourTable_.resize(768);
        Need(colourTable_.data(), 768);
    }
    SeekTo(end);
    if (end - length < start)
        throw TTruncated{};
}

void TPSDReaderContext::ReadResource(uint16_t id, const std::vector<uint8_t>& data,
                                     bool& mergedData) {
    const int size = static_cast<int>(data.size());
    switch (id) {
    case 1005: // resolution: 16.16 fixed values at 0 and 8
        if (size > 15) {
            params_.DpiX = static_cast<int32_t>(BE32(data.data()) >> 16);
            params_.DpiY = static_cast<int32_t>(BE32(data.data() + 8) >> 16);
        }
        break;
    case 1028:
        params_.IPTC_Info.LoadFromBuffer(data.data(), size);
        break;
    case 1036: // a JPEG thumbnail behind a 28-byte header
        if (size > 27) {
            TMemoryStream jpeg(std::vector<uint8_t>(data.begin() + 28, data.end()));
            if (!params_.EXIF_Bitmap)
                params_.EXIF_Bitmap = std::make_shared<TIEBitmap>();
            TIOParamsVals scratch;
            std::atomic<bool> abort{false};
            TIOProgressRecord progress;
            progress.Aborting = &abort;
            bool read = false;
            try {
                read = ReadJpegStream(jpeg, nullptr, *params_.EXIF_Bitmap, scratch, progress, false,
                                      false, false, false, true, true);
            } catch (const std::exception&) {
                read = false; // a damaged thumbnail is only a missing one
            }
            if (read && params_.GetThumbnail && working_ != nullptr) {
                working_->Assign(params_.EXIF_Bitmap.get());
                thumbnailTaken_ = true;
            }
        }
        break;
    case 1039:
        params_.GetInputICC().LoadFromBuffer(data.data(), size);
        break;
    case 1047:
        if (size >= 2)
            transparentIndex_ = BE16(data.data());
        break;
    case 1057: // version info: byte 4 says whether the merged image is real
        if (size > 4)
            mergedData = data[4] != 0;
        break;
    case 1058: {
        const int32_t dpiX = params_.DpiX, dpiY = params_.DpiY;
        if (ReadExifBlock(data.data(), size, params_)) {
            params_.DpiX = dpiX;
            params_.DpiY = dpiY;
        }
        break;
    }
    case 1060:
        params_.XMP_Info = QByteArray(reinterpret_cast<const char*>(data.data()), size);
        break;
    default:
        break;
    }
}

void TPSDReaderContext::ReadResources(bool& mergedData) {
    const int64_t length = U32();
    const int64_t start = s_.Position();
    const int64_t end = EndOf(length);
    while (s_.Position() < end) {
        if (s_.Position() % 2 != 0) {
            U8();
            if (s_.Position() >= end)
                break;
        }
        uint8_t head[6];
        if (end - s_.Position() < 6)
            break;
        Need(head, 6);
        if (std::memcmp(head, "8BIM", 4) != 0)
            break;
        const uint16_t id = BE16(head + 4);
        const int64_t nameLength = U8();
        // The name with its length byte takes an even number of bytes.
        SeekTo(s_.Position() + nameLength + ((nameLength + 1) % 2));
        if (s_.Position() + 4 > end)
            break;
        const int64_t size = U32();
        if (size < 1 || size > end - s_.Position())
            break;
        std::vector<uint8_t> data(static_cast<size_t>(size));
        Need(data.data(), size);
        ReadResource(id, data, mergedData);
    }
    SeekTo(end);
    if (end - length < start)
        throw TTruncated{};
}

bool TPSDReaderContext::AllocateImage(TIEBitmap& image, int64_t width, int64_t height,
                                      TIEPixelFormat format, bool wholeRows) {
    const int64_t rowBytes = limits::RowBytes(width, IEBitsPerPixel(format));
    int64_t bytes = 0;
    if (width < 1 || height < 1 || width > limits::kMaxSide || height > limits::kMaxSide ||
        !limits::Mul(rowBytes, height, bytes) || bytes > limits::MaxAllocation.load() - allocated_)
        return false;
    if (wholeRows ? !bmpfilt::AllocateWholeRows(image, static_cast<int32_t>(width),
                                                static_cast<int32_t>(height), format)
                  : !image.AllocateZero(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                        format))
        return false;
    allocated_ += bytes;
    if (format == ie8p) {
        // A document without a table of 768 bytes gets a grey ramp rather than colours read
        // outside the table.
        for (int32_t i = 0; i < 256; ++i) {
            const bool table = colourTable_.size() == 768;
            const uint8_t r = table ? colourTable_[size_t(i)] : uint8_t(i);
            const uint8_t g = table ? colourTable_[size_t(256 + i)] : uint8_t(i);
            const uint8_t b = table ? colourTable_[size_t(512 + i)] : uint8_t(i);
            image.SetPaletteColor(i, TRGB{b, g, r});
        }
        if (transparentIndex_ >= 0 && transparentIndex_ < 256)
            image.GetAlphaChannel(); // filled per row from the indexes
    }
    return true;
}

bool TPSDReaderContext::ReadRowTable(int32_t channels, int64_t rows, int64_t rowBytes,
                                     int64_t end) {
    compression_ = U16();
    rowLengths_.clear();
    nextRow_ = 0;
    int64_t count = 0;
    if (!limits::Mul(channels, rows, count))
        return false;
    if (compression_ == 0) {
        // Raw rows: a table that costs nothing to make, but only as long as the data can be.
        if (rowBytes > 0 && count > (end - s_.Position()) / rowBytes + 1)
            count = (end - s_.Position()) / rowBytes + 1;
        rowLengths_.assign(static_cast<size_t>(std::max<int64_t>(count, 0)), rowBytes);
        return true;
    }
    if (compression_ != 1)
        return false;
    const int entry = header_.version == 2 ? 4 : 2;
    int64_t tableBytes = 0;
    if (!limits::Mul(count, entry, tableBytes) || tableBytes > end - s_.Position())
        throw TTruncated{};
    std::vector<uint8_t> table(static_cast<size_t>(tableBytes));
    Need(table.data(), tableBytes);
    rowLengths_.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < rowLengths_.size(); ++i)
        rowLengths_[i] = entry == 4 ? BE32(&table[4 * i]) : BE16(&table[2 * i]);
    return true;
}

void TPSDReaderContext::PlaceRow(TIEBitmap& image, int32_t y, int32_t role, bool maskImage,
                                 const uint8_t* row) const {
    const int32_t w = image.Width();
    const int32_t depth = maskImage ? 8 : header_.depth;
    if (role < 0) { // alpha
        TIEBitmap* a = image.GetAlphaChannel();
        if (a == nullptr)
            return;
        uint8_t* out = a->Scanline(y);
        for (int32_t x = 0; x < w; ++x)
            out[x] = depth == 8    ? row[x]
                     : depth == 16 ? row[2 * x]
                                   : static_cast<uint8_t>(FloatLevel(row + 4 * x) * 255.0);
        return;
    }
    uint8_t* out = image.Scanline(y);
    switch (image.PixelFormat()) {
    case ie1g: {
        const int64_t bytes = std::min<int64_t>((w + 7) / 8, image.RowLen());
        for (int64_t i = 0; i < bytes; ++i)
            out[i] = static_cast<uint8_t>(~row[i]);
        break;
    }
    case ie8g:
        std::memcpy(out, row, static_cast<size_t>(w));
        break;
    case ie8p:
        std::memcpy(out, row, static_cast<size_t>(w));
        if (transparentIndex_ >= 0 && image.HasAlphaChannel()) {
            uint8_t* a = image.GetAlphaChannel()->Scanline(y);
            for (int32_t x = 0; x < w; ++x)
                a[x] = row[x] == transparentIndex_ ? 0 : 255;
        }
        break;
    case ie16g: {
        auto* o = reinterpret_cast<uint16_t*>(out);
        for (int32_t x = 0; x < w; ++x)
            o[x] = BE16(row + 2 * x);
        break;
    }
    case ie24RGB: { // RGB into blue, green, red; L, a, b in order (converted at the end)
        uint8_t* o = out + (header_.mode == kModeLab ? role : 2 - role);
        if (depth == 8) {
            for (int32_t x = 0; x < w; ++x)
                o[3 * x] = row[x];
            break;
        }
        const int step = depth / 8;
        for (int32_t x = 0; x < w; ++x)
            o[3 * x] = row[step * x];
        break;
    }
    case ieCMYK: {
        const int step = depth / 8;
        for (int32_t x = 0; x < w; ++x)
            out[4 * x + role] = row[step * x];
        break;
    }
    case ieRGB48: {
        auto* o = reinterpret_cast<uint16_t*>(out);
        for (int32_t x = 0; x < w; ++x)
            o[3 * x + role] =
                depth == 16 ? BE16(row + 2 * x)
                            : static_cast<uint16_t>(std::trunc(FloatLevel(row + 4 * x) * 65535.0));
        break;
    }
    default:
        break;
    }
}

void TPSDReaderContext::DecodeChannel(TIEBitmap* image, int32_t role, bool maskImage, int64_t end) {
    const bool usable = image != nullptr && !image->IsEmpty();
    const int64_t height = usable ? image->Height() : 0;
    const int32_t depth = maskImage ? 8 : header_.depth;
    const int64_t rowBytes = usable ? IERowLength(image->Width(), depth, 8) : 0;
    if (usable && static_cast<int64_t>(row_.size()) < rowBytes)
        row_.resize(static_cast<size_t>(rowBytes));
    const TIEPixelFormat format = usable ? image->PixelFormat() : ieNull;
    const int32_t colours = format == ie1g || format == ie8p || format == ie8g || format == ie16g
                                ? 1
                            : format == ieCMYK ? 4
                                               : 3;
    const bool placed = usable && (role == -1 || (role >= 0 && role < colours));
    for (int64_t y = 0; y < height; ++y) {
        if (progress_.Aborted())
            return;
        if (nextRow_ >= rowLengths_.size())
            throw TTruncated{};
        const int64_t length = rowLengths_[nextRow_++];
        if (length > end - s_.Position())
            throw TTruncated{};
        if (compression_ == 0) {
            const int64_t take = std::min(length, rowBytes);
            Need(row_.data(), take);
            std::fill(row_.begin() + take, row_.begin() + rowBytes, uint8_t{0});
            SeekTo(s_.Position() + (length - take));
        } else {
            UnpackBitsRow(NeedBytes(packed_, length), length, row_.data(), rowBytes);
        }
        if (placed)
            PlaceRow(*image, static_cast<int32_t>(y), role, maskImage, row_.data());
        if (role >= 0)
            CountRow();
    }
    if (placed && role == -1 && image->HasAlphaChannel())
        image->GetAlphaChannel()->UpdateFullFlag();
}

bool TPSDReaderContext::DecodeColoursByRow(TIEBitmap& image) {
    // Channel after channel, each channel would be a pass of its own over the whole image that
    // writes every third byte; row by row the three rows are unpacked into small buffers and
    // put together in one pass, and rows are independent, so they go to the workers.
    const int64_t w = header_.width, h = header_.height;
    if (header_.depth != 8 || compression_ != 1 || image.PixelFormat() != ie24RGB ||
        (header_.mode != kModeRGB && header_.mode != kModeLab) || nextRow_ != 0 ||
        rowLengths_.size() < size_t(3 * h) || image.Width() != w || image.Height() != h)
        return false;
    // Where each channel row's data starts, from the start of the data.
    std::vector<int64_t> at(size_t(3 * h) + 1, 0);
    for (size_t k = 0; k < size_t(3 * h); ++k)
        at[k + 1] = at[k] + rowLengths_[k];
    const int64_t start = s_.Position();
    if (at.back() > streamSize_ - start)
        return false; // cut short: the planar order decides which rows are whole
    const bool lab = header_.mode == kModeLab;
    const int32_t workers =
        image.Location() == ieMemory ? std::clamp<int32_t>(IEWorkerCount, 1, kIEPoolMaxWorkers) : 1;
    constexpr int64_t kBandRows = 256, kTaskRows = 16;
    std::array<std::vector<uint8_t>, 3> bandData;
    int64_t y0 = 0;
    for (; y0 < h && !progress_.Aborted(); y0 += kBandRows) {
        const int64_t rows = std::min(kBandRows, h - y0);
        // The band's data of each channel lies in one run of the file.
        std::array<const uint8_t*, 3> data{};
        for (int c = 0; c < 3; ++c) {
            const int64_t from = at[size_t(c * h + y0)], to = at[size_t(c * h + y0 + rows)];
            SeekTo(start + from);
            data[size_t(c)] = NeedBytes(bandData[size_t(c)], to - from);
        }
        const int32_t tasks = int32_t((rows + kTaskRows - 1) / kTaskRows);
        IERunTasks(tasks, std::min(workers, tasks) - 1, [&](int32_t task) {
            std::vector<uint8_t> channelRows(size_t(3 * w));
            const int64_t end = std::min(rows, (task + 1) * kTaskRows);
            for (int64_t r = task * kTaskRows; r < end; ++r) {
                const int64_t y = y0 + r;
                for (int c = 0; c < 3; ++c) {
                    const size_t k = size_t(c * h + y);
                    UnpackBitsRow(data[size_t(c)] + (at[k] - at[size_t(c * h + y0)]),
                                  rowLengths_[k], &channelRows[size_t(c * w)], w);
                }
                // RGB goes to blue, green, red; L, a, b in order (converted at the end).
                const uint8_t* first = &channelRows[size_t(lab ? 0 : 2 * w)];
                const uint8_t* second = &channelRows[size_t(w)];
                const uint8_t* third = &channelRows[size_t(lab ? 2 * w : 0)];
                uint8_t* o = image.Scanline(int32_t(y));
                for (int64_t x = 0; x < w; ++x, o += 3) {
                    o[0] = first[x];
                    o[1] = second[x];
                    o[2] = third[x];
                }
            }
        });
        CountRow(3 * rows);
    }
    if (y0 < h) // stopped: the rows not reached are cleared
        bmpfilt::ClearRows(image, int32_t(y0), int32_t(h));
    rowsDone_ = std::max(rowsDone_, 3 * h);
    nextRow_ = size_t(3 * h);
    SeekTo(start + at.back());
    return true;
}

bool TPSDReaderContext::ReadMerged(TIEBitmap& image) {
    const TIEPixelFormat format = FormatOf(header_.depth, header_.mode);
    if (format == ieNull)
        return Fail(QStringLiteral("PSD images of %1 bits in colour mode %2 are not supported")
                        .arg(header_.depth)
                        .arg(header_.mode));
    image.RemoveAlphaChannel();
    // Three-channel pictures have every byte written by one channel's row; the rows the data
    // does not reach are cleared below.
    const bool wholeRows = format == ie24RGB;
    if (!AllocateImage(image, header_.width, header_.height, format, wholeRows))
        return Fail(QStringLiteral("The PSD image of %1 x %2 pixels is too large to load")
                        .arg(header_.width)
                        .arg(header_.height));
    mergedRead_ = true;
    rowsDone_ = 0;
    const int64_t rowBytes = IERowLength(header_.width, header_.depth, 8);
    if (!ReadRowTable(header_.channels, header_.height, rowBytes, streamSize_))
        return Fail(QStringLiteral("The PSD merged image has an unknown compression (%1)")
                        .arg(compression_));
    rowsTotal_ = int64_t{header_.channels} * header_.height;
    rowsDone_ = 0;
    const int32_t colours = ColourChannels(header_.mode);
    if (colours < header_.channels)
        image.GetAlphaChannel();
    // Colour rows are placed channel after channel, so the count of rows placed says which
    // are not.
    const auto clearUnplaced = [&] {
        if (!wholeRows)
            return;
        const int64_t h = header_.height;
        for (int64_t k = std::max<int64_t>(rowsDone_, 0); k < 3 * h; ++k) {
            const int64_t role = k / h;
            uint8_t* o = image.Scanline(static_cast<int32_t>(k % h)) +
                         (header_.mode == kModeLab ? role : 2 - role);
            for (int64_t x = 0; x < header_.width; ++x)
                o[3 * x] = 0;
        }
    };
    try {
        const int32_t first = wholeRows && DecodeColoursByRow(image) ? 3 : 0;
        for (int32_t c = first; c < header_.channels && !progress_.Aborted(); ++c)
            DecodeChannel(&image, c < colours ? c : c == colours ? -1 : -3, false, streamSize_);
    } catch (...) {
        clearUnplaced();
        throw;
    }
    clearUnplaced();
    if (header_.mode == kModeLab)
        ConvertLabImage(image);
    return true;
}

uint8_t BlendCode(const uint8_t* key) {
    return PsdBlendModeCode(reinterpret_cast<const char*>(key));
}

void TPSDReaderContext::ReadLayers(TIEMyLayerList* layers, bool loadLayers) {
    const int64_t length = Length(true);
    if (length == 0)
        return;
    const int64_t end = EndOf(length);
    // A section cut short is reported once whatever of it could be read has been.
    const bool cut = length > streamSize_ - s_.Position();
    const auto finish = [&] {
        SeekTo(end);
        if (cut) {
            sectionCut_ = layers == nullptr;
            throw TTruncated{};
        }
    };
    if (layers == nullptr)
        return finish();
    TIEMyLayerList& list = *layers;
    const int64_t infoLength = Length(true);
    const int64_t infoEnd = std::min(EndOf(infoLength), end);
    if (infoLength == 0)
        return finish();
    const int32_t count = std::abs(static_cast<int32_t>(static_cast<int16_t>(U16())));
    if (count > 1 && !loadLayers)
        return finish();
    struct TChannel {
        int32_t id;
        int64_t length;
    };
    struct TRecord {
        TIEMyLayer* layer = nullptr;
        int64_t width = 0, height = 0;
        int32_t maskLeft = 0, maskTop = 0;
        int64_t maskWidth = 0, maskHeight = 0;
        std::vector<TChannel> channels;
    };
    std::vector<TRecord> records;
    const size_t firstLayer = list.size();
    for (int32_t r = 0; r < count; ++r) {
        TRecord rec;
        uint8_t rect[16];
        Need(rect, 16);
        const int32_t top = static_cast<int32_t>(BE32(rect)),
                      left = static_cast<int32_t>(BE32(rect + 4)),
                      bottom = static_cast<int32_t>(BE32(rect + 8)),
                      right = static_cast<int32_t>(BE32(rect + 12));
        rec.width = std::max<int64_t>(0, int64_t{right} - left);
        rec.height = std::max<int64_t>(0, int64_t{bottom} - top);
        const int32_t channels = U16();
        const int64_t entry = header_.version == 2 ? 10 : 6;
        if (int64_t{channels} * entry > infoEnd - s_.Position())
            throw TTruncated{};
        for (int32_t c = 0; c < channels; ++c) {
            const int32_t id = static_cast<int16_t>(U16());
            rec.channels.push_back({id, Length(true)});
        }
        uint8_t fixed[12];
        Need(fixed, 12); // "8BIM", blend key, opacity, clipping, flags, filler
        const int64_t extra = U32();
        const int64_t extraEnd = std::min(EndOf(extra), infoEnd);
        auto layer = std::make_unique<TIEMyLayer>();
        layer->PosX = left;
        layer->PosY = top;
        layer->BlendMode = BlendCode(fixed + 4);
        layer->Opacity = fixed[8] / 255.0;
        layer->BaseClip = fixed[9] == 0;
        layer->Visible = (fixed[10] & 2) == 0;
        if (extraEnd - s_.Position() >= 4) {
            const int64_t maskLength = U32();
            const int64_t maskEnd = std::min(EndOf(maskLength), extraEnd);
            if (maskLength >= 16 && maskEnd - s_.Position() >= 16) {
                uint8_t m[16];
                Need(m, 16);
                const int32_t mt = static_cast<int32_t>(BE32(m)),
                              ml = static_cast<int32_t>(BE32(m + 4)),
                              mb = static_cast<int32_t>(BE32(m + 8)),
                              mr = static_cast<int32_t>(BE32(m + 12));
                rec.maskLeft = ml;
                rec.maskTop = mt;
                rec.maskWidth = std::max<int64_t>(0, int64_t{mr} - ml);
                rec.maskHeight = std::max<int64_t>(0, int64_t{mb} - mt);
            }
            SeekTo(maskEnd);
            if (extraEnd - s_.Position() >= 4) {
                const int64_t rangesLength = U32();
                SeekTo(std::min(EndOf(rangesLength), extraEnd));
            }
            if (extraEnd - s_.Position() >= 1) {
                const int64_t nameLength = std::min<int64_t>(U8(), extraEnd - s_.Position());
                QByteArray name(static_cast<qsizetype>(nameLength), '\0');
                Need(name.data(), nameLength);
                layer->Name = name;
            }
        }
        SeekTo(extraEnd);
        rec.layer = layer.get();
        list.push_back(std::move(layer));
        records.push_back(std::move(rec));
    }
    rowsTotal_ = 0;
    rowsDone_ = 0;
    for (const TRecord& rec : records)
        rowsTotal_ += std::max(rec.height, rec.maskHeight) * int64_t(rec.channels.size());
    const TIEPixelFormat format = FormatOf(header_.depth, header_.mode);
    for (TRecord& rec : records) {
        TIEMyLayer* layer = rec.layer;
        bool allocated = false;
        const int64_t rowsBefore = rowsDone_;
        for (const TChannel& ch : rec.channels) {
            const int64_t channelStart = s_.Position();
            const int64_t channelEnd = EndOf(ch.length);
            if (progress_.Aborted())
                return;
            TIEBitmap* target = nullptr;
            bool mask = false;
            int64_t w = rec.width, h = rec.height;
            if (ch.id == kUserMaskChannel) {
                auto maskLayer = std::make_unique<TIEMyLayer>();
                maskLayer->PosX = rec.maskLeft;
                maskLayer->PosY = rec.maskTop;
                maskLayer->IsMask = true;
                maskLayer->Visible = false;
                if (AllocateImage(*maskLayer->Bitmap, rec.maskWidth, rec.maskHeight, ie8g))
                    target = maskLayer->Bitmap.get();
                auto at = std::find_if(list.begin() + static_cast<std::ptrdiff_t>(firstLayer),
                                       list.end(), [&](const auto& l) { return l.get() == layer; });
                list.insert(at + 1, std::move(maskLayer));
                mask = true;
                w = rec.maskWidth;
                h = rec.maskHeight;
            } else if (format != ieNull) {
                if (!allocated)
                    allocated = AllocateImage(*layer->Bitmap, w, h, format);
                if (allocated)
                    target = layer->Bitmap.get();
            }
            const int32_t role = ch.id == kUserMaskChannel       ? 0
                                 : ch.id == kTransparencyChannel ? -1
                                 : ch.id >= 0                    ? ch.id
                                                                 : -3;
            try {
                const int64_t rowBytes = IERowLength(w, mask ? 8 : header_.depth, 8);
                if (ch.length >= 2 && ReadRowTable(1, target ? h : 0, rowBytes, channelEnd))
                    DecodeChannel(target, role, mask, channelEnd);
            } catch (const TTruncated&) {
                // A channel shorter than its rows keeps what it has; the next one starts where
                // the record says.
                damaged_ = true;
            }
            // Each channel is found by its declared length, whatever its rows held.
            SeekTo(channelStart + std::min(ch.length, streamSize_ - channelStart));
            if (channelStart + ch.length > streamSize_) {
                // A layer the file ends before any of its colour rows would show as a blank
                // rectangle over the others: it goes, as a layer without pixels does.
                if (rowsDone_ == rowsBefore)
                    layer->Bitmap = std::make_unique<TIEBitmap>();
                throw TTruncated{};
            }
        }
        if (allocated && header_.mode == kModeLab)
            ConvertLabImage(*layer->Bitmap);
    }
    finish();
}

void TPSDReaderContext::Read(TIEBitmap* bitmap, TIEMyLayerList* layers, bool loadLayers,
                             bool& mergedData, bool* layersCut) {
    if (progress_.fOnProgress)
        progress_.fOnProgress(progress_.Sender, 0);
    if (!ReadHeader())
        return;
    // An image that wraps an outside picture is decoded into one of our own first.
    std::unique_ptr<TIEBitmap> own;
    working_ = bitmap;
    if (bitmap != nullptr && bitmap->Location() == ieTBitmap) {
        own = std::make_unique<TIEBitmap>();
        working_ = own.get();
    }
    params_.SetImageCount(1);
    params_.Width = static_cast<int32_t>(header_.width);
    params_.Height = static_cast<int32_t>(header_.height);
    params_.BitsPerSample = header_.depth;
    params_.SamplesPerPixel = header_.channels;
    params_.DpiX = 96;
    params_.DpiY = 96;
    bool truncated = false;
    const size_t firstLayer = layers != nullptr ? layers->size() : 0;
    try {
        ReadColourData();
        ReadResources(mergedData);
        if (thumbnailTaken_)
            loadLayers = false;
        if (!mergedData && (!params_.GetThumbnail || !thumbnailTaken_))
            loadLayers = true;
        ReadLayers(layers, loadLayers);
        const bool readMerged = (!loadLayers || layers == nullptr || layers->empty()) &&
                                working_ != nullptr && !(params_.GetThumbnail && thumbnailTaken_);
        if (readMerged)
            ReadMerged(*working_);
    } catch (const TTruncated&) {
        truncated = true;
    }
    if (layers != nullptr) {
        // Layers without pixels go, and with them a mask that follows one of no size.
        for (size_t i = firstLayer; i < layers->size();) {
            TIEBitmap& b = *(*layers)[i]->Bitmap;
            if (b.Width() == 0 || b.Height() == 0) {
                const bool maskFollows =
                    !(*layers)[i]->IsMask && i + 1 < layers->size() && (*layers)[i + 1]->IsMask;
                layers->erase(layers->begin() + static_cast<std::ptrdiff_t>(i),
                              layers->begin() +
                                  static_cast<std::ptrdiff_t>(i + (maskFollows ? 2 : 1)));
            } else {
                ++i;
            }
        }
    }
    // Pixels read before the data broke off are kept, the rest zero, and said to be cut; a
    // document that broke off before any is refused.
    const bool kept = mergedRead_ || (layers != nullptr && layers->size() > firstLayer);
    if ((truncated || damaged_) && why_.isEmpty() && rowsDone_ > 0 && kept &&
        !progress_.Aborted()) {
        params_.ReadIncomplete = true;
    } else if (truncated && sectionCut_ && layersCut != nullptr && why_.isEmpty() &&
               !progress_.Aborted()) {
        why_ = QStringLiteral("The PSD file is truncated");
        *layersCut = true;
    } else {
        if (truncated && why_.isEmpty())
            Fail(QStringLiteral("The PSD file is truncated"));
        if (damaged_ && why_.isEmpty())
            Fail(QStringLiteral("A layer of the PSD file holds fewer rows than its size"));
    }
    if (own != nullptr)
        bitmap->Assign(own.get());
}

} // namespace

uint8_t PsdBlendModeCode(const char key[4]) {
    static constexpr struct {
        char key[5];
        uint8_t code;
    } kModes[] = {{"diff", 2},
                  {"fdiv", 3},
                  {"mul ", 4},
                  {"lite", 8},
                  {"dark", 9},
                  {"scrn", 11},
                  {"smud", 13},
                  {"over", 14},
                  {"hLit", 15},
                  {"sLit", 17},
                  {"div ", 18},
                  {"idiv", 19},
                  {"vLit", 25},
                  {"pLit", 27},
                  {"lLit", 30},
                  {"hue ", 34},
                  {"sat ", 35},
                  {"colr", 36},
                  {"lum ", 37},
                  {"lddg", 1},
                  {"lbrn", 28},
                  {"fsub", kPsdBlendSubtract},
                  {"hMix", kPsdBlendHardMix},
                  {"diss", kPsdBlendDissolve},
                  {"lgCl", kPsdBlendLighterColour},
                  {"dkCl", kPsdBlendDarkerColour}};
    for (const auto& m : kModes)
        if (std::memcmp(m.key, key, 4) == 0)
            return m.code;
    return 0;
}

bool IsPsdStream(TStream& stream) {
    const int64_t at = stream.Position();
    uint8_t h[26] = {};
    const bool ok = stream.Read(h, 26) == 26 && std::memcmp(h, "8BPS", 4) == 0 &&
                    (BE16(h + 4) == 1 || BE16(h + 4) == 2);
    stream.SetPosition(at);
    return ok;
}

void ReadPsdStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEMyLayerList* layers, bool loadLayers, bool& mergedData,
                   TIOProgressRecord& progress, QString* why, bool* layersCut) {
    mergedData = true;
    if (layersCut != nullptr)
        *layersCut = false;
    TPSDReaderContext context(stream, params, progress);
    context.Read(bitmap, layers, loadLayers, mergedData, layersCut);
    if (why != nullptr)
        *why = context.Why();
}

const TIOFormatCodec& PsdFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            bool merged = true;
            bool layersCut = false;
            QString why;
            const int64_t at = s.Position();
            ReadPsdStream(s, paramsOnly ? nullptr : &b, p, nullptr, false, merged, r, &why,
                          &layersCut);
            if (r.Aborted() && !why.isEmpty())
                throw Exception(why);
            // The merged image is not real, or the file ends before it: the picture is composed
            // from the layers (those read, when the file is cut).
            if ((!merged || layersCut) && !paramsOnly && !r.Aborted()) {
                s.SetPosition(at);
                TIEMyLayerList layers;
                TIOParamsVals layerParams;
                ReadPsdStream(s, nullptr, layerParams, &layers, true, merged, r, nullptr);
                if (!r.Aborted() && ComposePsdLayers(layers, p.Width, p.Height, b)) {
                    p.ReadIncomplete = layersCut || layerParams.ReadIncomplete;
                } else if (layersCut) {
                    // Nothing of the layers either: the document is refused as cut.
                    r.SetAborting();
                    throw Exception(why);
                }
            }
        },
        {}, // read only
        IsPsdStream};
    return codec;
}

} // namespace orbipix
