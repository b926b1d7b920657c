// Image files for the viewer's tests, written by Qt's own writer or by hand, so the viewer is
// tested against files that its own writers did not make.
#pragma once

#include <vector>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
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

} // namespace orbipix::test
