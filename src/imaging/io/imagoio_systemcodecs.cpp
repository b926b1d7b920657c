// TImagoIO: the second try through the system's codecs (Qt's image plug-ins) for a JPEG, TIFF,
// GIF or PNG file that our own reader could not read and whose content is no format we know.
#include <algorithm>
#include <climits>

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QImageReader>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio_frontend.h"

namespace orbipix::imagoio {

namespace {

// The stream as Qt reads it, without a copy: from its start to its end, read only.
class TStreamDevice : public QIODevice {
public:
    explicit TStreamDevice(TStream& stream) : stream_(stream), size_(stream.Size()) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }
    bool seek(qint64 pos) override {
        if (pos < 0 || pos > size_)
            return false;
        stream_.SetPosition(pos);
        return QIODevice::seek(pos);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        try {
            stream_.SetPosition(pos());
            return stream_.Read(data, std::min(maxSize, size_ - pos()));
        } catch (...) {
            return -1; // Qt takes it as a read error
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    TStream& stream_;
    const qint64 size_;
};

// What a file of `bytes` can carry in the coding the container names (as our own readers judge).
bool Plausible(const QByteArray& format, int64_t pixels, int64_t bytes) {
    if (format == "jpeg" || format == "jpg")
        return limits::Carried(pixels, bytes, limits::kJpegHuffman, limits::kModestPixels);
    if (format == "gif")
        return limits::Carried(pixels, bytes, limits::kGifLzw, limits::kModestPixels);
    // Deflate is the most any other common coding gives.
    return limits::Carried(pixels * 4, bytes, limits::kDeflate);
}

} // namespace

bool ReadThroughSystemCodecs(TStream& stream, TIEBitmap& target, TIOParamsVals& params,
                             int32_t& fileType, QString& why) {
    stream.SetPosition(0);
    TStreamDevice device(stream);
    if (!device.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("The file could not be read");
        return false;
    }
    QImageReader reader(&device);
    reader.setAutoTransform(false); // orientation is the viewer's business, as for our readers
    // The same ceiling as our own allocations.
    reader.setAllocationLimit(
        int(std::min<int64_t>(INT_MAX, limits::MaxAllocation.load() >> 20) + 1));
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty()) {
        why = reader.errorString();
        return false;
    }
    // A drawing may name other files to draw from: a file passed off as a picture must not make
    // the viewer read them.
    if (format == "svg" || format == "svgz") {
        why = QStringLiteral("The file is a drawing, not a picture");
        return false;
    }
    // The size before any pixel, judged by our own bounds.
    const QSize size = reader.size();
    const int64_t w = size.width(), h = size.height();
    if (w <= 0 || h <= 0 || w > limits::kMaxSide || h > limits::kMaxSide ||
        !limits::FitsAllocation(w * 4, h) || !Plausible(format, w * h, device.size())) {
        why = QStringLiteral("The picture of %1 x %2 is too large").arg(w).arg(h);
        return false;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        why = reader.errorString();
        return false;
    }
    const bool alpha = image.hasAlphaChannel();
    image = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull() || !target.Allocate(image.width(), image.height(), ie24RGB)) {
        why = QStringLiteral("Not enough memory for the picture");
        return false;
    }
    target.RemoveAlphaChannel();
    TIEBitmap* a = alpha ? target.AlphaChannel() : nullptr;
    const int step = alpha ? 4 : 3;
    for (int32_t y = 0; y < target.Height(); ++y) {
        const uchar* in = image.constScanLine(y);
        uint8_t* out = target.Scanline(y);
        uint8_t* outAlpha = a != nullptr ? a->Scanline(y) : nullptr;
        for (int32_t x = 0; x < target.Width(); ++x, in += step, out += 3) {
            out[0] = in[2]; // our rows hold blue, green, red
            out[1] = in[1];
            out[2] = in[0];
            if (outAlpha != nullptr)
                outAlpha[x] = in[3];
        }
    }
    if (a != nullptr)
        a->SetFull(false);
    params.Width = target.Width();
    params.Height = target.Height();
    params.BitsPerSample = 8;
    params.SamplesPerPixel = alpha ? 4 : 3;
    params.SetDpiX(int32_t(std::lround(image.dotsPerMeterX() * 0.0254)));
    params.SetDpiY(int32_t(std::lround(image.dotsPerMeterY() * 0.0254)));
    params.SetImageCount(std::max(1, reader.imageCount()));
    params.JPEG_Scale = 1;
    params.JPEG_ScaleUsed = 1;
    params.JPEG_OriginalWidth = target.Width();
    params.JPEG_OriginalHeight = target.Height();
    // The container's own code where the registry knows it.
    if (const auto known = FindFileFormatByExt(QStringLiteral(".") + QString::fromLatin1(format)))
        fileType = known->FileType;
    return true;
}

} // namespace orbipix::imagoio
