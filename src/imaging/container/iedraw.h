// Images on canvases: a TIEBitmap as a QImage, stretched drawing, nearest-neighbour scaling, and
// two small canvas helpers (a 3D frame, a text box). A canvas is a QPainter.
#pragma once

#include <cstdint>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include "imaging/container/iedefs.h"

class QPainter;

namespace orbipix {

class TIEBitmap;

// The rectangle x1..x2 - 1, y1..y2 - 1 of an image as a QImage (x2 or y2 of 0: the full width or
// height): 1-bit as mono (0 black, 1 white), palette as indexed, grey as 8-bit grey, 24-bit as
// blue-green-red; other formats through a 24-bit copy.
QImage IEBitmapToQImage(TIEBitmap& bitmap, int32_t x1 = 0, int32_t y1 = 0, int32_t x2 = 0,
                        int32_t y2 = 0);
// Draws `image`'s rectangle (srcx, srcy, srcwidth, srcheight) stretched by nearest neighbour
// into (x, y, width, height) of the canvas.
void IEStretchDIB(QPainter& canvas, const QImage& image, int32_t x, int32_t y, int32_t width,
                  int32_t height, int32_t srcx, int32_t srcy, int32_t srcwidth, int32_t srcheight);
// Draws the rectangle (srcx, srcy, width, height) of `bitmap` 1:1 at (x, y).
void IEDrawBitmapRect(QPainter& canvas, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t srcx, int32_t srcy, TIEBitmap& bitmap);

// Nearest-pixel scaling of any pixel format: `target` keeps its size and takes the source's
// format (and palette). Progress per target row. Returns the target.
TIEBitmap* StretchNearest(TIEBitmap* source, TIEBitmap* target, void* sender = nullptr,
                          const TIEProgressEvent& onProgress = {});

// Left and top edges in topLeft, bottom and right edges in bottomRight (colours as TColor).
void IEDraw3DFrame(QPainter& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   TColor bottomRight, TColor topLeft);
// A framed text box at (x, y), moved inside width x height; the canvas area it covers is saved in
// `backup` (24-bit) first so the caller can restore it.
void IEDrawTextBox(QPainter& canvas, int32_t& x, int32_t& y, TColor bottomRight, TColor topLeft,
                   int32_t height, int32_t width, QImage& backup, const QBrush& brush,
                   const QFont& font, const QString& text);

} // namespace orbipix
