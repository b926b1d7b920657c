// Image files for the viewer's tests, written by Qt's own writer or by hand, so the viewer is
// tested against files that its own writers did not make.
#pragma once

#include <vector>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

namespace orbipix::test {

// A BMP file filled with one colour; path is a text path or the bytes of one.
bool WriteSolidBmp(const QString& path, int width, int height, QColor colour);
bool WriteSolidBmpAtBytes(const QByteArray& path, int width, int height, QColor colour);
// An uncompressed RGB TIFF with one page per colour, each width x height; orientation 1..8 adds
// that tag to every page.
bool WriteMultiPageTiff(const QString& path, int width, int height,
                        const std::vector<QColor>& pages, int orientation = 0);
bool WriteBytes(const QString& path, const QByteArray& bytes);
// The picture with an ICC profile embedded: a JPEG written by Qt with the profile in an APP2
// segment, an uncompressed RGB TIFF with the profile tag.
bool WriteJpegWithProfile(const QString& path, const QImage& image, const QByteArray& profile);
bool WriteTiffWithProfile(const QString& path, const QImage& image, const QByteArray& profile);

} // namespace orbipix::test
