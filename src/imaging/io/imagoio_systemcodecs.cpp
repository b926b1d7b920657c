// TImagoIO: the second try through the system's codecs (Qt's image plug-ins, in a module loaded
// with the first file that needs them) for a JPEG, TIFF, GIF or PNG file that our own reader
// could not read and whose content is no format we know.
#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio_frontend.h"
#include "imaging/io/qtcodecscalls.h"
#include "platform/sharedlib/sharedlib.h"

namespace orbipix::imagoio {

namespace {

const TQtCodecCalls* Module(QString& problem) {
    static std::once_flag once;
    static const TQtCodecCalls* calls = nullptr;
    static QString why;
    std::call_once(once, [] {
        calls = LoadModuleCalls<TQtCodecCalls>(QStringLiteral("liborbipix_io_qtcodecs.so"),
                                               QStringLiteral(ORBIPIX_MODULE_DIR),
                                               "OrbipixQtCodecCalls", kQtCodecCallsVersion, why);
    });
    problem = why;
    return calls;
}

int64_t ReadAt(void* context, int64_t position, char* data, int64_t count) {
    TStream& stream = *static_cast<TStream*>(context);
    try {
        stream.SetPosition(position);
        return stream.Read(data, count);
    } catch (...) {
        return -1; // Qt takes it as a read error
    }
}

// What a file of `bytes` can carry in the coding the container names (as our own readers judge).
bool Plausible(const QByteArray& format, int64_t pixels, int64_t bytes) {
    if (format == "jpeg" || format == "jpg")
        return limits::Carried(pixels, bytes, limits::kJpegHuffman, limits::kModestPixels);
    if (format == "gif")
        return limits::Carried(pixels, bytes, limits::kGifLzw, limits::kModestPixels);
    // Deflate is the most any other common coding gives.
    return limits::Carried(pixels * 4, bytes, limits::kDeflate);
}

// The size a header declares, judged by our own bounds before any pixel is decoded. A drawing
// may name other files to draw from: a file passed off as a picture must not make us read them.
bool Vet(void* context, const QByteArray& format, int64_t w, int64_t h) {
    const int64_t bytes = *static_cast<const int64_t*>(context);
    if (format == "svg" || format == "svgz")
        return false;
    return w > 0 && h > 0 && w <= limits::kMaxSide && h <= limits::kMaxSide &&
           limits::FitsAllocation(w * 4, h) && Plausible(format, w * h, bytes);
}

} // namespace

bool ReadThroughSystemCodecs(TStream& stream, TIEBitmap& target, TIOParamsVals& params,
                             int32_t& fileType, QString& why) {
    const TQtCodecCalls* calls = Module(why);
    if (calls == nullptr)
        return false;
    int64_t size = stream.Size();
    const TQtCodecSource source{&stream, size, ReadAt};
    TQtCodecPicture picture;
    // The same ceiling as our own allocations.
    calls->Read(source, Vet, &size,
                int32_t(std::min<int64_t>(INT_MAX - 1, limits::MaxAllocation.load() >> 20) + 1),
                picture);
    if (picture.Refused) {
        why = QStringLiteral("The picture is too large or not a picture");
        return false;
    }
    if (!picture.Ok) {
        why = picture.Error;
        return false;
    }
    if (!target.Allocate(picture.Width, picture.Height, ie24RGB)) {
        why = QStringLiteral("Not enough memory for the picture");
        return false;
    }
    target.RemoveAlphaChannel();
    TIEBitmap* a = picture.Alpha ? target.AlphaChannel() : nullptr;
    const auto* in = reinterpret_cast<const uint8_t*>(picture.Rgba.constData());
    for (int32_t y = 0; y < target.Height(); ++y) {
        uint8_t* out = target.Scanline(y);
        uint8_t* outAlpha = a != nullptr ? a->Scanline(y) : nullptr;
        for (int32_t x = 0; x < target.Width(); ++x, in += 4, out += 3) {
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
    params.SamplesPerPixel = picture.Alpha ? 4 : 3;
    params.SetDpiX(int32_t(std::lround(picture.DotsPerMeterX * 0.0254)));
    params.SetDpiY(int32_t(std::lround(picture.DotsPerMeterY * 0.0254)));
    params.SetImageCount(picture.ImageCount);
    params.JPEG_Scale = 1;
    params.JPEG_ScaleUsed = 1;
    params.JPEG_OriginalWidth = target.Width();
    params.JPEG_OriginalHeight = target.Height();
    // The container's own code where the registry knows it.
    if (const auto known =
            FindFileFormatByExt(QStringLiteral(".") + QString::fromLatin1(picture.Format)))
        fileType = known->FileType;
    return true;
}

} // namespace orbipix::imagoio
