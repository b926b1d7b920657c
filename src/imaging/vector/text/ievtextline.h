// Text carried along a line object (line mode 100): the glyph outlines bent along the line's
// Bezier, and the lengthening a line needs for its whole text to fit. User-interface thread only
// (fonts).
#pragma once

#include <optional>

#include <QByteArray>
#include <QFont>
#include <QPainterPath>
#include <QPoint>
#include <QString>

#include "imaging/vector/ievectrecord.h"

namespace orbipix {

// Font style bits of the text lines (and the text-box fonts).
constexpr int kIEVFontBold = 1;
constexpr int kIEVFontItalic = 2;
constexpr int kIEVFontUnderline = 4;
constexpr int kIEVFontStrikeOut = 8;

// The font of the named family (8-bit name; "Arial" when the family is not installed) at a pixel
// size (at least 1) with the style bits above.
QFont IEVLineTextFont(const QByteArray& family, double pixelSize, int styleBits);

// The glyph path of `text` along the curve pa, ca, cb, pb (ca next to pa, cb next to pb), in
// the font at |height * scale| pixels, block centred along the curve; alignment (1 centre, 2 far,
// else near) places the lines of a multi-line text relative to each other. Characters that do
// not fit are dropped up to the next line feed (every line keeps its first character).
//  - normal mode: the path (winding fill; empty for an empty text), nothing on a fault; endPoint
//    is set to (0, 0);
//  - fit mode: no path; endPoint is the line's lengthened right end (one font height per step,
//    at most 50 steps), or (0, 0) when the text already fitted.
std::optional<QPainterPath> BuildTextAlongLinePath(QPoint pa, QPoint ca, QPoint cb, QPoint pb,
                                                   const QString& text, const QByteArray& fontName,
                                                   int fontStyle, int alignment, int fontHeight,
                                                   double scale, bool fitMode, QPoint& endPoint);

// The glyph outline of a mode-100 line's text (its LineText, FontName, TextFontStyle,
// LineTextAlign and |TextFontHeight|) along p1 .. p2 at the drawing scale; c1, c2 are its
// control points when curved (a straight line has them on its ends). False when there is no
// text or the layout failed.
bool IEVLineTextGlyphs(const TIEVObjectRecord& r, QPointF p1, QPointF c1, QPointF c2, QPointF p2,
                       bool curved, double scale, QPainterPath& glyphs);

// The text that fits in width w (the fitting pass alone); fits is false when anything was dropped.
QString IEVFitLineText(const QString& text, const QFont& font, double w, bool& fits);

} // namespace orbipix
