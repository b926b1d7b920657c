// PAM files, the tool's interchange format: "P7", TUPLTYPE RGB_ALPHA, MAXVAL 255, rows top to
// bottom, bytes R, G, B, A.
#pragma once

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>

#include "common/filesave.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_rowsink.h"

namespace orbipix::tool {

// Writes a PAM file from rows handed in order from the top (a reader's, or an image's own):
// gathered into blocks of about a megabyte, the file takes its name only when Finish sees
// every row written.
class TPamRowWriter : public TIERowSink {
public:
    explicit TPamRowWriter(const QString& path);
    ~TPamRowWriter() override;
    TPamRowWriter(const TPamRowWriter&) = delete;
    TPamRowWriter& operator=(const TPamRowWriter&) = delete;

    bool TakeRows(TIEBitmap& band, int32_t height, int32_t first, int32_t count) override;
    // True when any row came.
    bool Started() const { return rowsDone_ > 0; }
    // True once a write failed or the rows came out of order; Finish then gives the reason.
    bool Failed() const { return failed_; }
    // The picture's size and the pixel format of its rows, once started.
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    TIEPixelFormat PixelFormat() const { return format_; }
    // Names the file when every row was written; false with `error` set otherwise.
    bool Finish(QString& error);

private:
    bool Flush();

    QString path_;
    std::unique_ptr<TWholeFileWriter> file_; // made with the first row
    QByteArray block_;
    qsizetype used_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t rowsDone_ = 0;
    TIEPixelFormat format_ = ie24RGB;
    bool failed_ = false;
    QString error_;
};

// Writes any image as RGB_ALPHA: 1-bit as 0/255, palettes expanded, 16-bit samples v as
// (v x 255 + 32767) div 65535, floats as round(v x 255) clamped, CMYK through the container's
// CMYK conversion; alpha from the alpha channel, else 255. False with `error` set on failure.
bool WritePam(const QString& path, TIEBitmap& image, QString& error);
QByteArray EncodePam(TIEBitmap& image);

// Writes width x height R, G, B, A bytes as they are.
bool WritePamRgba(const QString& path, int32_t width, int32_t height, const uint8_t* rgba,
                  QString& error);

// Reads a P7 file (GRAYSCALE, GRAYSCALE_ALPHA, RGB or RGB_ALPHA tuples, any MAXVAL up to 65535)
// into an ie24RGB image, with an alpha channel when any alpha sample is below 255.
bool ReadPam(const QString& path, TIEBitmap& image, QString& error);
bool DecodePam(const QByteArray& data, TIEBitmap& image, QString& error);

// One row of any image as R, G, B, A bytes (4 x width), by the rules of WritePam.
void RowToRGBA(TIEBitmap& image, int32_t y, uint8_t* rgba);

} // namespace orbipix::tool
