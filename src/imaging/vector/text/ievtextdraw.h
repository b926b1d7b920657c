// Drawing of the two text kinds for the per-object drawing: the single text (a boxed line of
// text, rotated by its font's escapement or laid character by character along a stored path)
// and the text box (rich text laid out by the text-box layout). The record is read, never
// changed. User-interface thread only (fonts).
#pragma once

#include <vector>

#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QString>

#include "imaging/vector/ievectrecord.h"

namespace orbipix {

struct TIEVTextDrawContext {
    double Zoom = 1.0;               // the drawing scale
    bool MaskPass = false;           // coverage pass: glyphs in MaskColour
    TColor MaskColour = 0xFFFFFF;    // the grey of the object's opacity
    bool Edited = false;             // the object is being edited in place
    QPoint Origin;                   // the drawing origin, added to DrawnBounds
    TIEVRect* DrawnBounds = nullptr; // widened by the characters drawn along a path
    QString* PlainText = nullptr;    // receives a text box's laid-out text when set
};

// Draws an ovkTEXT or ovkMEMO record into target (left, top, right, bottom: target pixels less
// the drawing origin). A single text takes the canvas's pen and brush for its box; the text is
// in the record's pen colour. Other kinds are ignored.
void DrawTextObject(QPainter& canvas, const TIEVRect& target, const TIEVObjectRecord& r,
                    const TIEVTextDrawContext& ctx);

// The escapement (tenths of a degree) of a character drawn from a point in direction (dx, dy)
// for the angle mode (-10: follow the path; any other value is the escapement itself).
int32_t IEVPathCharEscapement(double dx, double dy, int32_t angleMode);

// Where the characters of a path text go: the path in target pixels relative to the box, one
// character every Trunc(path length / count) along it; characters left over at the path's end
// are not drawn.
struct TIEVPathCharPlace {
    int32_t Index = 0; // the character
    QPointF At;        // its baseline centre
    QPointF Toward;    // a point in its direction
};
std::vector<TIEVPathCharPlace> IEVPathCharPlaces(const std::vector<QPointF>& path, int32_t count);

// The top-left corner of a straight single text in its box (text width tw and height th, font
// escapement in tenths of a degree, alignment 0 left, 1 right, else centred).
QPoint IEVSingleTextOffset(double tw, double th, int32_t escapement, uint8_t align, double boxW,
                           double boxH);

// The layout size (zoom-1 units) and paint origin of a text box's text in target (see
// DrawTextObject).
struct TIEVMemoArea {
    int32_t Width = 0;
    int32_t Height = 0;
    QPoint Origin;
};
TIEVMemoArea IEVMemoTextArea(const TIEVRect& target, const TIEVObjectRecord& r, double zoom);

} // namespace orbipix
