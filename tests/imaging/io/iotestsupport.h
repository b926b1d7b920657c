// Helpers of the IO tests: running the independent tools (ImageMagick, libtiff's tools) on
// files made at test time, reading whole files, and images as 8-bit RGBA.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/container/ieconvert.h"
#include "imaging/container/ieutils.h"
#include "support/childprocess.h"

namespace orbipix::test {

// Stands in for the colour engine's converter while a test runs, and puts the real one back.
class TConverterGuard {
public:
    explicit TConverterGuard(TConvertToSRGBProc converter)
        : saved_(EmbeddedProfileConverter.exchange(converter)) {}
    ~TConverterGuard() { EmbeddedProfileConverter.store(saved_); }
    TConverterGuard(const TConverterGuard&) = delete;
    TConverterGuard& operator=(const TConverterGuard&) = delete;

private:
    TConvertToSRGBProc saved_;
};

// The ImageMagick command line program, empty when it is not installed.
inline QString ImageMagick() {
    for (const char* name : {"magick", "convert"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// Runs a program; true when it exits with 0. Its standard output goes to output when given.
// Started by fork (RunChild), which the race checker follows, never by QProcess.
inline bool RunTool(const QString& program, const QStringList& arguments,
                    QByteArray* output = nullptr) {
    return RunChild(program, arguments, output) == 0;
}

inline std::vector<uint8_t> ReadWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// An image in the canonical form of the corpus reference decodes: 8-bit RGBA, top row first,
// 16-bit samples v as (v x 255 + 32767) div 65535, CMYK through the program's conversion, alpha
// 255 without an alpha channel.
inline std::vector<uint8_t> ToRGBA(TIEBitmap& b) {
    std::vector<uint8_t> out;
    const int32_t w = b.Width(), h = b.Height();
    TIEBitmap* alpha = b.HasAlphaChannel() ? b.GetAlphaChannel() : nullptr;
    const auto to8 = [](uint16_t v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); };
    out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = b.Scanline(y);
        for (int32_t x = 0; x < w; ++x) {
            TRGB c;
            switch (b.PixelFormat()) {
            case ie1g:
                c.r = c.g = c.b = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                break;
            case ie8p:
                c = b.GetPaletteColor(row[x]);
                break;
            case ie8g:
                c.r = c.g = c.b = row[x];
                break;
            case ie16g:
                c.r = c.g = c.b = to8(reinterpret_cast<const uint16_t*>(row)[x]);
                break;
            case ieCMYK:
                c = CMYKToRGB(reinterpret_cast<const TCMYK*>(row)[x]);
                break;
            case ieRGB48: {
                const auto* p = reinterpret_cast<const uint16_t*>(row) + 3 * x;
                c = TRGB{to8(p[2]), to8(p[1]), to8(p[0])};
                break;
            }
            default:
                c = reinterpret_cast<const TRGB*>(row)[x];
            }
            out.insert(out.end(), {c.r, c.g, c.b, alpha ? alpha->Scanline(y)[x] : uint8_t{255}});
        }
    }
    return out;
}

// ImageMagick's decode of image `frame` of the file, as 8-bit RGBA; empty without ImageMagick.
// Files it warns about end with a non-zero exit code and still give their pixels.
inline std::vector<uint8_t> ImageMagickRGBA(const QString& path, int32_t frame = 0) {
    const QString program = ImageMagick();
    if (program.isEmpty())
        return {};
    QByteArray out;
    RunChild(program,
             {path + QStringLiteral("[%1]").arg(frame), QStringLiteral("-depth"),
              QStringLiteral("8"), QStringLiteral("rgba:-")},
             &out);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Largest difference of two equally long sample lists; 256, more than any two samples differ,
// when the lengths differ or the lists are empty (a failed decode never passes).
inline int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int{a[i]} - int{b[i]}));
    return most;
}

// A 24-bit image coloured by colour(x, y).
inline std::unique_ptr<TIEBitmap> Image24(int32_t width, int32_t height,
                                          const std::function<TRGB(int32_t, int32_t)>& colour) {
    auto b = std::make_unique<TIEBitmap>(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            b->Row<TRGB>(y)[x] = colour(x, y);
    return b;
}

// Gives the image an alpha channel of alpha(x, y).
inline void SetAlpha(TIEBitmap& b, const std::function<uint8_t(int32_t, int32_t)>& alpha) {
    TIEBitmap* a = b.GetAlphaChannel();
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x)
            a->Scanline(y)[x] = alpha(x, y);
    a->SetFull(false);
}

} // namespace orbipix::test
