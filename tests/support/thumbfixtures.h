// Pictures for the thumbnail tests: no two corners alike and no mirror symmetry, so that a
// turned, flipped or shifted thumbnail shows; written through the program's own IO component.
#pragma once

#include <cstdint>
#include <memory>

#include <QDir>
#include <QString>
#include <QStringList>

#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"

namespace orbipix::test {

// Smooth ramps (red across, green down) with a blue block in the top-left quarter and a
// seed-dependent level, so every picture of a folder differs.
inline std::unique_ptr<TIEBitmap> ThumbFixture(int32_t width, int32_t height, int32_t seed) {
    auto bitmap = std::make_unique<TIEBitmap>(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y) {
        TRGB* row = bitmap->Row<TRGB>(y);
        for (int32_t x = 0; x < width; ++x) {
            const bool block = x < width / 3 && y < height / 4;
            row[x].r = uint8_t(x * 255 / std::max(width - 1, 1));
            row[x].g = uint8_t(y * 255 / std::max(height - 1, 1));
            row[x].b = uint8_t(block ? 230 : (seed * 37) % 200);
        }
    }
    return bitmap;
}

// Writes the picture; the format follows the extension.
inline bool SaveFixture(TIEBitmap& bitmap, const QString& path) {
    std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(&bitmap);
    io->IOParams().JPEG_Quality = 95;
    io->SaveToFile(path);
    return !io->AbortFlag();
}

// count pictures named pic-NNN.EXT in folder, sizes cycling through a few shapes (landscape,
// portrait, small), alternating the extensions given.
inline QStringList WriteFixtureFolder(const QString& folder, int32_t count,
                                      const QStringList& extensions) {
    static const int32_t sizes[][2] = {{160, 120}, {90, 150}, {40, 30}, {200, 90}};
    QStringList files;
    for (int32_t i = 0; i < count; ++i) {
        const auto& s = sizes[i % 4];
        auto picture = ThumbFixture(s[0], s[1], i);
        const QString path = QDir(folder).filePath(QStringLiteral("pic-%1.%2")
                                                       .arg(i, 3, 10, QLatin1Char('0'))
                                                       .arg(extensions[i % extensions.size()]));
        if (!SaveFixture(*picture, path))
            return {};
        files.append(path);
    }
    return files;
}

} // namespace orbipix::test
