// Image files for the viewer's tests, written by Qt's own writer or by hand, so the viewer is
// tested against files that its own writers did not make.
#pragma once

#include <array>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

namespace orbipix::test {

// A BMP file filled with one colour; path is a text path or the bytes of one.
bool WriteSolidBmp(const QString& path, int width, int height, QColor colour);
bool WriteSolidBmpAtBytes(const QByteArray& path, int width, int height, QColor colour);
// An uncompressed RGB TIFF with one page per colour, each width x height; orientation 1..8 adds
// that tag to every page.
bool WriteMultiPageTiff(const QString& path, int width, int height,
                        const std::vector<QColor>& pages, int orientation = 0);
bool WriteBytes(const QString& path, const QByteArray& bytes);
// A looping animated GIF of 40 x 30 frames, one per ImageMagick colour name ("red"), each shown
// for delayCs hundredths of a second; made by ImageMagick, not by our writer.
bool WriteAnimatedGif(const QString& path, const QStringList& colours, int delayCs = 20);
// A looping two-frame GIF of width x height in quadrants, the same on both frames but the
// bottom-right one: top left red, top right blue, bottom left lime, bottom right yellow on the
// first frame and magenta on the second (each shown for delayCs hundredths); made by ImageMagick.
bool WriteQuadrantGif(const QString& path, int width, int height, int delayCs = 10);
// The colour a quadrant GIF holds at a point given as fractions of its size (either frame's at
// the bottom right: yellow there).
QColor QuadrantColourAt(QPointF fraction);
// The picture with an ICC profile embedded: a JPEG written by Qt with the profile in an APP2
// segment, an uncompressed RGB TIFF with the profile tag.
bool WriteJpegWithProfile(const QString& path, const QImage& image, const QByteArray& profile);
bool WriteTiffWithProfile(const QString& path, const QImage& image, const QByteArray& profile);

// ---- pictures whose every turn and mirror looks different ----

// A picture of 3 x 2 flat blocks of six colours far apart; shift moves the colours along the
// blocks, for a second picture of the same kind.
QImage BlockPicture(int width, int height, int shift = 0);
// The colour of the block picture at a point given in fractions of its sides.
QColor BlockColourAt(QPointF fraction, int shift = 0);
// Where a point of a picture as it is to be shown lies in the picture as stored with EXIF
// orientation 1 to 8 (both in fractions of the sides), as the EXIF standard defines the
// orientations by the stored row 0 and column 0: 2 mirrored, 3 half turned, 4 upside down, 5
// row 0 on the left and column 0 on top, 6 row 0 on the right, 7 row 0 on the right and column 0
// at the bottom, 8 row 0 on the left and column 0 at the bottom.
QPointF StoredPointOf(int orientation, QPointF shown);
// The picture as a JPEG with an EXIF block whose only tag is the orientation.
bool WriteJpegWithOrientation(const QString& path, const QImage& image, int orientation);
// An uncompressed RGB TIFF with one page per picture (all of one size), each tagged with the
// orientation when it is 1 to 8.
bool WriteTiffPages(const QString& path, const std::vector<QImage>& pages, int orientation);
// Compares a picture of the view (background black) with the block picture stored with the
// orientation: what is not background must have the proportions of the picture shown upright
// (stored is the stored size) and, away from the block edges, the colours the orientation puts
// there. Empty when it matches, else what differs.
QString CompareShownBlocks(const QImage& view, QSize stored, int orientation, int shift = 0);

// Flat patches of distinct strong colours, kPatchColumns x kPatchRows of them, well inside a
// wide gamut: a conversion moves every patch, and a picture turned or mirrored shows another
// patch where one belongs.
inline constexpr int kPatchColumns = 4, kPatchRows = 3;
inline constexpr std::array<QRgb, kPatchColumns* kPatchRows> kPatches = {
    qRgb(200, 60, 40),  qRgb(60, 180, 70),   qRgb(50, 80, 200),   qRgb(220, 200, 60),
    qRgb(160, 60, 170), qRgb(60, 170, 180),  qRgb(240, 140, 100), qRgb(90, 140, 60),
    qRgb(180, 90, 120), qRgb(120, 200, 230), qRgb(230, 110, 180), qRgb(110, 60, 30)};
QImage PatchPicture(int width, int height);

} // namespace orbipix::test
