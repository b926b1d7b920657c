// PAM files, the tool's interchange format: "P7", TUPLTYPE RGB_ALPHA, MAXVAL 255, rows top to
// bottom, bytes R, G, B, A.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "imaging/container/ieutils.h"

namespace orbipix::tool {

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
