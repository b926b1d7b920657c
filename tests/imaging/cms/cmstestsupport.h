// Profiles, images and reference conversions for the colour-management tests. The profiles come
// from Debian's icc-profiles-free; the reference is Little CMS's own TIFF applier (tificc) with
// the same intent, on a TIFF that ImageMagick makes from the same pixels with the profile
// embedded.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/cms/iedisplayprofile.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/iotestsupport.h"

namespace orbipix::test {

inline const QString kWideProfile =
    QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"); // wide-gamut RGB
inline const QString kLStarProfile = QStringLiteral("/usr/share/color/icc/LStar-RGB.icc");

// The bytes of a profile; the test fails naming the package when it is missing.
inline QByteArray ProfileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << path.toStdString() << " is missing (Debian package icc-profiles-free)";
        return {};
    }
    return f.readAll();
}

// A copy of a version 2 profile whose English description reads `description`, cut or padded
// to the length of the one it had (its text is replaced in place: "desc", 4 reserved bytes, the
// text's length with its final zero, the text).
inline QByteArray WithDescription(QByteArray profile, QByteArray description) {
    const qsizetype at = profile.indexOf(QByteArray("desc\0\0\0\0", 8));
    EXPECT_GE(at, 0) << "no description of version 2";
    if (at < 0 || at + 12 > profile.size())
        return profile;
    const auto* p = reinterpret_cast<const uint8_t*>(profile.constData()) + at + 8;
    const qsizetype length = qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    EXPECT_GT(length, 1);
    if (length < 2 || at + 12 + length > profile.size())
        return profile;
    profile.replace(at + 12, length - 1, description.leftJustified(length - 1, ' ', true));
    return profile;
}

// Every byte different along both axes, with greys and saturated colours.
inline void FillColourRamp(TIEBitmap& b) {
    for (int32_t y = 0; y < b.Height(); ++y) {
        uint8_t* row = b.Scanline(y);
        for (int32_t x = 0; x < b.Width(); ++x) {
            row[x * 3 + 0] = uint8_t(x * 7 + y);
            row[x * 3 + 1] = uint8_t(y * 5 + x / 3);
            row[x * 3 + 2] = uint8_t((x + y) % 3 == 0 ? x * 3 : 255 - y);
        }
    }
}

inline std::vector<uint8_t> PixelsOf(TIEBitmap& b) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < b.Height(); ++y) {
        // One address per row: rows paged from a file stay mapped only until the next one.
        const uint8_t* row = b.Scanline(y);
        out.insert(out.end(), row, row + size_t(b.Width()) * 3);
    }
    return out;
}

inline QString Program(const char* name) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        ADD_FAILURE() << name << " is not installed (scripts/debian-packages.txt)";
    return path;
}

// Writes the 24-bit image as a TIFF with the profile embedded, through ImageMagick (which
// embeds a profile given to an image that has none). Empty on failure.
inline QString TiffWithProfile(TIEBitmap& bgr, const QString& profile, const QTemporaryDir& dir,
                               const QString& name) {
    const QString ppm = dir.filePath(name + QStringLiteral(".ppm"));
    QFile f(ppm);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QByteArray("P6\n") + QByteArray::number(bgr.Width()) + ' ' +
            QByteArray::number(bgr.Height()) + "\n255\n");
    for (int32_t y = 0; y < bgr.Height(); ++y) {
        const uint8_t* row = bgr.Scanline(y);
        QByteArray rgb(bgr.Width() * 3, Qt::Uninitialized);
        for (int32_t x = 0; x < bgr.Width(); ++x) {
            rgb[x * 3] = char(row[x * 3 + 2]);
            rgb[x * 3 + 1] = char(row[x * 3 + 1]);
            rgb[x * 3 + 2] = char(row[x * 3]);
        }
        f.write(rgb);
    }
    f.close();
    const QString tif = dir.filePath(name + QStringLiteral(".tif"));
    if (!RunTool(ImageMagick(), {ppm, QStringLiteral("-profile"), profile,
                                 QStringLiteral("-compress"), QStringLiteral("none"), tif}))
        return {};
    return tif;
}

// The pixels of the TIFF converted from its embedded profile to sRGB by tificc (perceptual),
// as 8-bit RGB; empty on failure.
inline std::vector<uint8_t> TificcToSRGB(const QString& tif, const QTemporaryDir& dir) {
    const QString out = dir.filePath(QStringLiteral("tificc-out.tif"));
    if (!RunTool(Program("tificc"), {QStringLiteral("-t0"), tif, out}))
        return {};
    QByteArray rgb;
    if (!RunTool(ImageMagick(),
                 {out, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")},
                 &rgb))
        return {};
    return std::vector<uint8_t>(rgb.begin(), rgb.end());
}

// Blue-green-red pixels as red-green-blue.
inline std::vector<uint8_t> SwapToRGB(std::vector<uint8_t> bgr) {
    for (size_t i = 0; i + 2 < bgr.size(); i += 3)
        std::swap(bgr[i], bgr[i + 2]);
    return bgr;
}

// Every window is on monitor 0, whose profile is the wide-gamut one.
class TOneWideMonitor final : public TDisplayProfileProvider {
public:
    int32_t MonitorFromWindow(const QWindow*) override { return 0; }
    QString MonitorProfileFileName(int32_t) override { return QStringLiteral("/p/wide.icc"); }
    QByteArray ReadProfile(const QString&) override { return ProfileBytes(kWideProfile); }
};

} // namespace orbipix::test
