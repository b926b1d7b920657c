// The system codecs for HEIF-family images (HEIC, HEIF, AVIF): a file held in memory, its
// top-level images, each decoded upright (the container's rotation, mirror and crop applied)
// to 8-bit red, green, blue rows with alpha when it has any. Errors come back as text, never as
// exceptions. One object per thread; different objects may decode at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

namespace orbipix::heif {

enum class TContainer { Unknown, Heif, Avif };

// The kind of an image file from its first bytes (an ISO base-media "ftyp" box): HEIF or AVIF
// when the system codecs can read it.
TContainer DetectContainer(const uint8_t* data, int64_t size);

// Why the codec library could not be used (empty while it can, or before a HEIF-family file was
// first looked at: it is loaded then).
QString LibraryProblem();

class THeifFile {
public:
    THeifFile();
    ~THeifFile();
    THeifFile(const THeifFile&) = delete;
    THeifFile& operator=(const THeifFile&) = delete;

    // Takes the file's bytes; false with error text when they are no readable HEIF file.
    bool Open(std::vector<uint8_t> bytes, QString& error);
    // Whether the file ends before the image data its directory places (the images then decode
    // in part: what the file holds, the rest as the decoder makes it up from nothing).
    bool Cut() const;
    // Top-level images in the order of the file (0 when not open).
    int FrameCount() const;
    // The upright size of an image, without decoding it.
    bool FrameSize(int index, int32_t& width, int32_t& height) const;
    bool HasAlpha(int index) const;
    // The image's first EXIF block as TIFF bytes (from its byte-order mark); empty when none.
    QByteArray ExifBlock(int index) const;
    // The embedded ICC profile; empty when none.
    QByteArray IccProfile(int index) const;

    // Decodes image `index`: allocate(width, height, hasAlpha) is asked once and may refuse
    // (false); then row(y, pixels) gets each row top to bottom as R, G, B (, A) bytes.
    // maxPixels bounds width x height before any pixel memory is taken; the library decodes the
    // tiles of a grid image on up to `threads` threads of its own.
    // thumbnail: the image's thumbnail (its first) instead of the image.
    bool Decode(int index, int64_t maxPixels, int threads,
                const std::function<bool(int32_t width, int32_t height, bool alpha)>& allocate,
                const std::function<void(int32_t y, const uint8_t* pixels)>& row, QString& error,
                bool thumbnail = false) const;
    // The size of the image's thumbnail; false when it has none.
    bool ThumbnailSize(int index, int32_t& width, int32_t& height) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace orbipix::heif
