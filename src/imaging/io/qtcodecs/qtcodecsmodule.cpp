// The module of Qt's image plug-ins (see qtcodecscalls.h).
#include <algorithm>

#include <QIODevice>
#include <QImage>
#include <QImageReader>

#include "imaging/io/qtcodecscalls.h"

namespace orbipix::imagoio {

namespace {

// The caller's bytes as Qt reads them, without a copy; read only.
class TSourceDevice : public QIODevice {
public:
    // Keeps only a reference, so the source has to outlive the device; Read holds both for a
    // single call.
    explicit TSourceDevice(const TQtCodecSource& source) : source_(source) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return source_.Size; }

protected:
    // The request is cut to what is left after the device position: at 90 of 100 bytes, a request
    // for 50 becomes 10. At the end it answers 0 without calling the source, and a source's -1
    // passes on as Qt's own error value.
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 count = std::min<qint64>(maxSize, source_.Size - pos());
        return count <= 0 ? 0 : source_.Read(source_.Context, pos(), data, count);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const TQtCodecSource& source_;
};

void Read(const TQtCodecSource& source, TQtCodecVet vet, void* vetContext, int32_t allocationMB,
          TQtCodecPicture& picture) {
    picture = TQtCodecPicture{};
    TSourceDevice device(source);
    if (!device.open(QIODevice::ReadOnly)) {
        picture.Error = QStringLiteral("The file could not be read");
        return;
    }
    QImageReader reader(&device);
    reader.setAutoTransform(false); // orientation is the viewer's business, as for our readers
    // A static setting in Qt: it holds for every reader in the process, not just this one.
    reader.setAllocationLimit(allocationMB);
    picture.Format = reader.format().toLower();
    if (picture.Format.isEmpty()) {
        picture.Error = reader.errorString();
        return;
    }
    const QSize size = reader.size();
    // Formats that don't tell their size ahead of decoding give an invalid QSize, so the vet can
    // be handed -1 by -1.
    if (!vet(vetContext, picture.Format, size.width(), size.height())) {
        picture.Refused = true;
        return;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        picture.Error = reader.errorString();
        return;
    }
    // Asked before the conversion, because RGBA8888 has an alpha channel whatever the picture had.
    picture.Alpha = image.hasAlphaChannel();
    image = image.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) {
        picture.Error = QStringLiteral("Not enough memory for the picture");
        return;
    }
    picture.Width = image.width();
    picture.Height = image.height();
    // Widened before multiplying: 40000 x 20000 pixels take 3,200,000,000 bytes, too many for 32
    // bits.
    const qsizetype row = qsizetype(picture.Width) * 4;
    picture.Rgba.resize(row * picture.Height);
    for (int y = 0; y < picture.Height; ++y)
        std::copy_n(image.constScanLine(y), row, picture.Rgba.data() + row * y);
    picture.DotsPerMeterX = image.dotsPerMeterX();
    picture.DotsPerMeterY = image.dotsPerMeterY();
    // Qt answers 0 for formats without animation and -1 on an error; both count as one picture.
    picture.ImageCount = std::max(1, reader.imageCount());
    picture.Ok = true;
}

} // namespace

} // namespace orbipix::imagoio

extern "C" __attribute__((visibility("default"))) const orbipix::imagoio::TQtCodecCalls*
OrbipixQtCodecCalls() {
    static const orbipix::imagoio::TQtCodecCalls calls{orbipix::imagoio::kQtCodecCallsVersion,
                                                       orbipix::imagoio::Read};
    return &calls;
}
