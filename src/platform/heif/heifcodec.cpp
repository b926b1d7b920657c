/*
 * Binds libheif at run time and uses it to open a HEIF-family file held in memory and hand out its
 * pictures, EXIF and ICC bytes. Library() loads the calls once for the process, so DetectContainer
 * and Open test Loaded before any pointer is used. Open must succeed first: it fills an Impl with
 * the bytes, the context reading them and the image IDs. The methods that take an index then get a
 * fresh handle from that Impl on each call.
 */
#include "platform/heif/heifcodec.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <libheif/heif.h>

#include <QStringList>

#include "platform/sharedlib/sharedlib.h"

namespace orbipix::heif {

namespace {

// The library and the codecs it pulls in (several large video decoders) are loaded when the
// first HEIF-family file is looked at, not when the program starts; the library's header gives
// the types of its calls.
#define ORBIPIX_HEIF_CALLS(X)                                                                      \
    X(heif_check_filetype)                                                                         \
    X(heif_context_alloc)                                                                          \
    X(heif_context_free)                                                                           \
    X(heif_context_get_image_handle)                                                               \
    X(heif_context_get_list_of_top_level_image_IDs)                                                \
    X(heif_context_get_number_of_top_level_images)                                                 \
    X(heif_context_read_from_memory_without_copy)                                                  \
    X(heif_context_set_max_decoding_threads)                                                       \
    X(heif_decode_image)                                                                           \
    X(heif_decoding_options_alloc)                                                                 \
    X(heif_decoding_options_free)                                                                  \
    X(heif_get_file_mime_type)                                                                     \
    X(heif_image_get_bits_per_pixel_range)                                                         \
    X(heif_image_get_height)                                                                       \
    X(heif_image_get_plane_readonly)                                                               \
    X(heif_image_get_width)                                                                        \
    X(heif_image_handle_get_color_profile_type)                                                    \
    X(heif_image_handle_get_height)                                                                \
    X(heif_image_handle_get_list_of_metadata_block_IDs)                                            \
    X(heif_image_handle_get_metadata)                                                              \
    X(heif_image_handle_get_metadata_size)                                                         \
    X(heif_image_handle_get_raw_color_profile)                                                     \
    X(heif_image_handle_get_raw_color_profile_size)                                                \
    X(heif_image_handle_get_list_of_thumbnail_IDs)                                                 \
    X(heif_image_handle_get_number_of_thumbnails)                                                  \
    X(heif_image_handle_get_thumbnail)                                                             \
    X(heif_image_handle_get_width)                                                                 \
    X(heif_image_handle_has_alpha_channel)                                                         \
    X(heif_image_handle_release)                                                                   \
    X(heif_image_release)                                                                          \
    X(heif_init)

// One pointer per listed call, typed by decltype from the header's declaration, so nothing here
// links to the library. The :: picks the library's function, as the member bears the same name.
struct TLibrary {
#define ORBIPIX_HEIF_MEMBER(name) decltype(&::name) name = nullptr;
    ORBIPIX_HEIF_CALLS(ORBIPIX_HEIF_MEMBER)
#undef ORBIPIX_HEIF_MEMBER
    bool Loaded = false;
    QString Problem;
};

// The first caller loads the library while other threads wait in call_once. A failed load is not
// tried again, and Problem keeps the reason.
TLibrary& Library() {
    static TLibrary library;
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<TSymbolSlot> calls;
#define ORBIPIX_HEIF_SLOT(name) calls.emplace_back(#name, library.name);
        ORBIPIX_HEIF_CALLS(ORBIPIX_HEIF_SLOT)
#undef ORBIPIX_HEIF_SLOT
        TSharedLibrary loaded =
            TSharedLibrary::Open({QStringLiteral("libheif.so.1")}, calls, library.Problem);
        if (!loaded.IsOpen())
            return;
        // The library and the plug-ins it loads stay for the whole program, never unloaded.
        loaded.KeepLoaded();
        // Initialised before Loaded turns true, since Loaded is what the other functions take as
        // leave to call the library.
        library.heif_init(nullptr);
        library.Loaded = true;
    });
    return library;
}

// The calls, once Library().Loaded is known to be true.
const TLibrary& Lib() {
    return Library();
}

// Copies the message into a QString, so the text outlives a context that may own it.
QString ErrorText(const heif_error& e) {
    return e.message && *e.message ? QString::fromUtf8(e.message)
                                   : QStringLiteral("The HEIF image could not be read");
}

struct HandleDeleter {
    void operator()(heif_image_handle* h) const { Lib().heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { Lib().heif_image_release(i); }
};
using THandle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using TImage = std::unique_ptr<heif_image, ImageDeleter>;

// A cut file is completed with zeros only when what is missing is at most this many times what
// it holds: a few bytes may not claim gigabytes.
constexpr uint64_t kMaxMissingShare = 8;
// Nor beyond the largest file the reader takes.
constexpr uint64_t kMaxCompletedBytes = uint64_t{1} << 30;

// Big-endian unsigned of `bytes` bytes (0, 4 or 8; 0 reads as 0) at p.
uint64_t BigEndian(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    // Each step moves the value up by one byte: 00 00 01 2C gives 0, 0, 1, then 1 * 256 + 44 =
    // 300. Two-byte counts are read this way as well.
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// The end of the furthest item data that the file's "iloc" box places in the file itself (its
// extents by file offset), 0 when there is no such box or it cannot be read whole.
uint64_t ItemDataEnd(const uint8_t* data, size_t size) {
    // The "meta" box among the top-level boxes, then "iloc" among its children.
    const auto find = [&](size_t from, size_t to, const char* type, size_t& body, size_t& end) {
        while (from + 8 <= to) {
            uint64_t length = BigEndian(data + from, 4);
            size_t header = 8;
            // A length of 1 means that the real one follows the type as 8 bytes; 0 means that the
            // box runs to the end of the range.
            if (length == 1) {
                if (from + 16 > to)
                    return false;
                length = BigEndian(data + from + 8, 8);
                header = 16;
            } else if (length == 0) {
                length = to - from;
            }
            // A length shorter than its own header could stall the walk, and one longer than the
            // rest would lead outside the data. Comparing with to - from avoids the overflow that
            // from + length could have.
            if (length < header || length > to - from)
                return false;
            if (std::memcmp(data + from + 4, type, 4) == 0) {
                body = from + header;
                end = from + size_t(length);
                return true;
            }
            from += size_t(length);
        }
        return false;
    };
    size_t meta = 0, metaEnd = 0, at = 0, end = 0;
    // "meta" carries 4 bytes of version and flags before its children, hence the + 4.
    if (!find(0, size, "meta", meta, metaEnd) || !find(meta + 4, metaEnd, "iloc", at, end))
        return 0;
    // Valid only while at stays at or below end, since the unsigned difference would wrap
    // otherwise; so a bound is tested before at moves on.
    const auto need = [&](size_t n) { return n <= end - at; };
    if (!need(6))
        return 0;
    const int version = data[at];
    // Each half byte is a field width in bytes: 0x44 gives 4-byte offsets and 4-byte lengths. The
    // index width exists from version 1 on.
    const int offsetSize = data[at + 4] >> 4, lengthSize = data[at + 4] & 15;
    const int baseSize = data[at + 5] >> 4, indexSize = version >= 1 ? data[at + 5] & 15 : 0;
    const auto sizeOk = [](int n) { return n == 0 || n == 4 || n == 8; };
    if (version > 2 || !sizeOk(offsetSize) || !sizeOk(lengthSize) || !sizeOk(baseSize) ||
        !sizeOk(indexSize))
        return 0;
    at += 6;
    const int countSize = version < 2 ? 2 : 4;
    if (!need(size_t(countSize)))
        return 0;
    const uint64_t items = BigEndian(data + at, countSize);
    at += size_t(countSize);
    uint64_t furthest = 0;
    for (uint64_t i = 0; i < items; ++i) {
        // Item ID, construction method (from version 1), data reference index, base offset and
        // extent count: version 1 with a 4-byte base needs 2 + 2 + 2 + 4 + 2 = 12 bytes. An item
        // takes at least 6 bytes, so a false item count soon runs out of data and ends the loop.
        const size_t fixed = size_t(countSize) + (version >= 1 ? 2 : 0) + 2 + size_t(baseSize) + 2;
        if (!need(fixed))
            return 0;
        at += size_t(countSize);
        // Only method 0 counts offsets from the start of the file, so items with another one do
        // not move the end.
        const int method = version >= 1 ? data[at + 1] & 15 : 0;
        at += version >= 1 ? 2 : 0;
        at += 2; // data reference index
        const uint64_t base = BigEndian(data + at, baseSize);
        at += size_t(baseSize);
        const uint64_t extents = BigEndian(data + at, 2);
        at += 2;
        const size_t each = size_t(indexSize + offsetSize + lengthSize);
        // Dividing avoids overflow, and max avoids a division by zero when all three widths are 0.
        // With 12-byte extents and 30 bytes left, 2 fit and 3 are refused.
        if (extents > (end - at) / std::max<size_t>(each, 1))
            return 0;
        for (uint64_t k = 0; k < extents; ++k, at += each) {
            // The extent's index is stepped over. The limits of 2^40 below keep the sum under
            // 2^42, so it cannot wrap.
            const uint64_t offset = BigEndian(data + at + indexSize, offsetSize);
            const uint64_t length = BigEndian(data + at + indexSize + offsetSize, lengthSize);
            // Offsets and lengths beyond any file of ours are left to the library to refuse.
            if (method == 0 && length > 0 && base < (uint64_t{1} << 40) &&
                offset < (uint64_t{1} << 40) && length < (uint64_t{1} << 40))
                furthest = std::max(furthest, base + offset + length);
        }
    }
    return furthest;
}

} // namespace

// The cheap tests run first, so a file without "ftyp" at byte 4 does not cause the library to
// load. For a file the library surely supports, a missing or other MIME type still counts as Heif;
// only "image/avif" gives Avif.
TContainer DetectContainer(const uint8_t* data, int64_t size) {
    if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0 || !Library().Loaded)
        return TContainer::Unknown;
    const int len = size > (1 << 20) ? (1 << 20) : int(size);
    const heif_filetype_result kind = Lib().heif_check_filetype(data, len);
    if (kind != heif_filetype_yes_supported && kind != heif_filetype_maybe)
        return TContainer::Unknown;
    const char* mime = Lib().heif_get_file_mime_type(data, len);
    // The generic brand (mif1) leaves it open: the brands it lists must name a still picture.
    if (kind == heif_filetype_maybe && (!mime || std::strncmp(mime, "image/", 6) != 0))
        return TContainer::Unknown;
    return mime && std::strcmp(mime, "image/avif") == 0 ? TContainer::Avif : TContainer::Heif;
}

// Owns the bytes and the context that points into them. Once the context has read them, bytes must
// not be resized or replaced until the context is freed.
struct THeifFile::Impl {
    std::vector<uint8_t> bytes; // the context reads from them without a copy
    bool cut = false;           // the file ended early; bytes were made up to its data's end
    heif_context* ctx = nullptr;
    std::vector<heif_item_id> ids;

    // The body runs before the members are destroyed, so the bytes still exist while the context
    // is freed.
    ~Impl() {
        if (ctx)
            Lib().heif_context_free(ctx);
    }

    // Gives a new handle on each call, released when the caller drops it. It is empty for an index
    // outside ids, so also before a successful Open.
    THandle Handle(int index) const {
        if (!ctx || index < 0 || index >= int(ids.size()))
            return nullptr;
        heif_image_handle* h = nullptr;
        if (Lib().heif_context_get_image_handle(ctx, ids[size_t(index)], &h).code != heif_error_Ok)
            return nullptr;
        return THandle(h);
    }
    // The image's first thumbnail, the file's own smaller picture of it.
    THandle Thumbnail(int index) const {
        const THandle main = Handle(index);
        if (!main || Lib().heif_image_handle_get_number_of_thumbnails(main.get()) < 1)
            return nullptr;
        heif_item_id id = 0;
        if (Lib().heif_image_handle_get_list_of_thumbnail_IDs(main.get(), &id, 1) < 1)
            return nullptr;
        heif_image_handle* h = nullptr;
        if (Lib().heif_image_handle_get_thumbnail(main.get(), id, &h).code != heif_error_Ok)
            return nullptr;
        return THandle(h);
    }
};

THeifFile::THeifFile() : d_(std::make_unique<Impl>()) {}
THeifFile::~THeifFile() = default;

QString LibraryProblem() {
    return Library().Problem;
}

bool THeifFile::Open(std::vector<uint8_t> bytes, QString& error) {
    // A fresh Impl drops any earlier file, and as ids is filled last, a failed Open leaves an
    // object with no frames.
    d_ = std::make_unique<Impl>();
    if (!Library().Loaded) {
        error = QStringLiteral("HEIF images cannot be read: ") + Library().Problem;
        return false;
    }
    d_->bytes = std::move(bytes);
    if (d_->bytes.size() < 12 || d_->bytes.size() > size_t(INT32_MAX)) {
        error = QStringLiteral("Not a HEIF file");
        return false;
    }
    // A file that ends before the image data its directory places: the library refuses it, so
    // the missing bytes are given as zeros (the decoder then shows what it has and makes up the
    // rest), within a few times what the file holds.
    const uint64_t needed = ItemDataEnd(d_->bytes.data(), d_->bytes.size());
    // The first test keeps the subtraction from wrapping. A file of 100,000 bytes that needs
    // 500,000 lacks 400,000, within 8 * 100,000, and is completed; one of 1,000 bytes that needs
    // 10,000 lacks 9,000, more than 8,000, and goes to the library as it is.
    if (needed > d_->bytes.size() && needed <= kMaxCompletedBytes &&
        needed - d_->bytes.size() <= kMaxMissingShare * d_->bytes.size()) {
        // Growing may move the buffer, so it has to happen before the context is given its
        // address.
        d_->bytes.resize(size_t(needed), 0);
        d_->cut = true;
    }
    d_->ctx = Lib().heif_context_alloc();
    if (!d_->ctx) {
        error = QStringLiteral("Out of memory");
        return false;
    }
    const heif_error e = Lib().heif_context_read_from_memory_without_copy(
        d_->ctx, d_->bytes.data(), d_->bytes.size(), nullptr);
    if (e.code != heif_error_Ok) {
        // The text is taken before the context is freed, as the message may go with it. The null
        // pointer then keeps ~Impl from freeing the context twice.
        error = ErrorText(e);
        Lib().heif_context_free(d_->ctx);
        d_->ctx = nullptr;
        return false;
    }
    const int n = Lib().heif_context_get_number_of_top_level_images(d_->ctx);
    if (n > 0) {
        // The second resize cuts the list to the number of IDs really written.
        d_->ids.resize(size_t(n));
        d_->ids.resize(
            size_t(Lib().heif_context_get_list_of_top_level_image_IDs(d_->ctx, d_->ids.data(), n)));
    }
    if (d_->ids.empty()) {
        error = QStringLiteral("The HEIF file holds no image");
        return false;
    }
    return true;
}

bool THeifFile::Cut() const {
    return d_ && d_->cut;
}

int THeifFile::FrameCount() const {
    return int(d_->ids.size());
}

bool THeifFile::FrameSize(int index, int32_t& width, int32_t& height) const {
    const THandle h = d_->Handle(index);
    if (!h)
        return false;
    width = Lib().heif_image_handle_get_width(h.get());
    height = Lib().heif_image_handle_get_height(h.get());
    return width > 0 && height > 0;
}

bool THeifFile::HasAlpha(int index) const {
    const THandle h = d_->Handle(index);
    return h && Lib().heif_image_handle_has_alpha_channel(h.get());
}

QByteArray THeifFile::ExifBlock(int index) const {
    const THandle h = d_->Handle(index);
    if (!h)
        return {};
    heif_item_id id = 0;
    if (Lib().heif_image_handle_get_list_of_metadata_block_IDs(h.get(), "Exif", &id, 1) < 1)
        return {};
    const size_t size = Lib().heif_image_handle_get_metadata_size(h.get(), id);
    // The 4-byte offset must be there to be read, and 64 MiB bounds the memory that a size stated
    // by the file can claim.
    if (size < 4 || size > size_t(64) << 20)
        return {};
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (Lib().heif_image_handle_get_metadata(h.get(), id, data.data()).code != heif_error_Ok)
        return {};
    // The block starts with the 32-bit big-endian offset of the TIFF header behind it.
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    const uint64_t skip =
        (uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3]);
    if (skip > size - 4 - 8)
        return {};
    // Drops the 4-byte offset field and the bytes it counts: with an offset of 6 the result starts
    // at byte 10.
    return data.mid(qsizetype(4 + skip));
}

QByteArray THeifFile::IccProfile(int index) const {
    const THandle h = d_->Handle(index);
    if (!h)
        return {};
    // These two types carry ICC bytes; a colour description by code numbers (nclx) gives an empty
    // result.
    const heif_color_profile_type type = Lib().heif_image_handle_get_color_profile_type(h.get());
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    const size_t size = Lib().heif_image_handle_get_raw_color_profile_size(h.get());
    if (size == 0 || size >= 1000000) // larger ones are not taken as a profile
        return {};
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (Lib().heif_image_handle_get_raw_color_profile(h.get(), data.data()).code != heif_error_Ok)
        return {};
    return data;
}

bool THeifFile::ThumbnailSize(int index, int32_t& width, int32_t& height) const {
    const THandle h = d_->Thumbnail(index);
    if (!h)
        return false;
    width = Lib().heif_image_handle_get_width(h.get());
    height = Lib().heif_image_handle_get_height(h.get());
    return width > 0 && height > 0;
}

// Checks the stated size before decoding and the decoded size before allocate, and delivers rows
// only once allocate agreed. A false return thus means that no row was delivered.
bool THeifFile::Decode(int index, int64_t maxPixels, int threads,
                       const std::function<bool(int32_t, int32_t, bool)>& allocate,
                       const std::function<void(int32_t, const uint8_t*)>& row, QString& error,
                       bool thumbnail) const {
    const THandle h = thumbnail ? d_->Thumbnail(index) : d_->Handle(index);
    if (!h) {
        error = thumbnail ? QStringLiteral("The HEIF image %1 has no thumbnail").arg(index)
                          : QStringLiteral("The HEIF file has no image %1").arg(index);
        return false;
    }
    const int64_t w0 = Lib().heif_image_handle_get_width(h.get());
    const int64_t h0 = Lib().heif_image_handle_get_height(h.get());
    if (w0 < 1 || h0 < 1 || w0 * h0 > maxPixels) {
        error = QStringLiteral("The HEIF image is too large or empty");
        return false;
    }
    const bool alpha = Lib().heif_image_handle_has_alpha_channel(h.get()) != 0;
    // This changes the context shared by all images of the object, although Decode is const, so
    // two threads may not decode through one object.
    Lib().heif_context_set_max_decoding_threads(d_->ctx, std::max(1, threads));
    heif_decoding_options* options = Lib().heif_decoding_options_alloc();
    // Deeper samples, such as 10-bit ones, are brought down to 8 bits here; the bit depth test
    // further down relies on it.
    options->convert_hdr_to_8bit = 1;
    heif_image* raw = nullptr;
    const heif_error e = Lib().heif_decode_image(
        h.get(), &raw, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
    Lib().heif_decoding_options_free(options);
    // Takes ownership before the error test, so that a picture handed out along with an error is
    // released too.
    const TImage img(raw);
    if (e.code != heif_error_Ok || !img) {
        error = ErrorText(e);
        return false;
    }
    // The decoded size may differ from the one the handle stated, so it is checked against
    // maxPixels again, and it is what allocate gets.
    const int32_t width = Lib().heif_image_get_width(img.get(), heif_channel_interleaved);
    const int32_t height = Lib().heif_image_get_height(img.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane =
        Lib().heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
    if (!plane || width < 1 || height < 1 || int64_t(width) * height > maxPixels ||
        Lib().heif_image_get_bits_per_pixel_range(img.get(), heif_channel_interleaved) != 8) {
        error = QStringLiteral("The HEIF image could not be decoded");
        return false;
    }
    if (!allocate(width, height, alpha)) {
        error = QStringLiteral("Not enough memory for the image");
        return false;
    }
    // Rows lie stride bytes apart, which may be more than their pixels need: with a stride of 32,
    // 10 RGB pixels use 30 bytes and row 3 starts at byte 96. The pointers end with img at the
    // return, so row must copy what it keeps.
    for (int32_t y = 0; y < height; ++y)
        row(y, plane + int64_t(y) * stride);
    return true;
}

} // namespace orbipix::heif
