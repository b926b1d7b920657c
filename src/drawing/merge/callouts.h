// Callouts: a frame picture (a picture object with the highlight flag, painted from a shape file
// of the "Callout" data folder in the callout's colours) and a text box in the shape's text area,
// both under one group id. The frame's style text is the shape's list index as three digits and
// the shape file's base name, whose last eight characters are four two-digit percentages: the
// text area's left, top, right and bottom within the frame.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include "imaging/container/iedefs.h"
#include "imaging/vector/ievectrecord.h"

namespace orbipix {

class TIEBitmap;
class TIEVObjectStore;

// The folders a "Callout" folder is looked for in: beside the program, in the share folder
// beside its bin folder ("../share/orbipix", where it is installed), then the data folders.
QStringList CalloutFolderCandidates();
// The shape files (".png" or ".wmf", any case; no folders or hidden files) of the first
// candidate folder that exists, with full paths, sorted.
QStringList LoadCalloutFiles(const QStringList& folders = CalloutFolderCandidates());

// "007" + base name for index 7.
QByteArray CalloutStyleText(int32_t index, const QString& shapeFile);
// The shape index in a frame's style text: its first three characters as a number when the
// text has at least four characters, else (or when they are no number) 0.
int32_t CalloutShapeIndex(const QByteArray& styleText);
// The text area of a frame at (left, top, width, height); nothing when the style text is
// shorter than 11 characters or a percentage is not a non-negative number.
std::optional<QRect> ParseCalloutTextArea(int32_t left, int32_t top, int32_t width, int32_t height,
                                          const QByteArray& styleText);

// The frame around a text box: the frame is moved and grown until its text area holds the
// text box. A shape whose text area cannot grow (equal percentages) stops at a bound instead
// of looping for ever.
QRect FitCalloutFrame(const QRect& textBox, const QByteArray& styleText);
// A growing text box pushes its frame's top up (never above 0) and makes it taller; left and
// width stay. Bounded as above.
QRect GrowCalloutFrame(const QRect& frame, const QRect& textBox, const QByteArray& styleText);

// Outline pixels: opaque (alpha above 100) and dark (red, green and blue at most 100).
// Widens the outline by n pixels in every direction (diagonals included) and enlarges the
// picture by n on every side, the new area black and transparent. Needs 24-bit with alpha.
void ThickenCalloutOutline(TIEBitmap& bitmap, int32_t n);
// Paints a shape in the callout's colours (alpha kept): outline and transparent pixels take the
// border colour, the rest the fill; a border width of 0 paints everything in the fill colour,
// one above 1 first widens the outline by min(10, width - 1). Only 24-bit with alpha.
void RecolourCalloutPicture(TIEBitmap& bitmap, TColor border, int32_t borderWidth, TColor fill);

// The first object of the kind with the highlight flag in the group (id above 0) in z-order,
// `except` left out; -1 when there is none.
int32_t CalloutGroupMember(const TIEVObjectStore& store, int32_t groupId, TIEVObjectKind kind,
                           int32_t except = -1);
// The frame of a callout text box (same group id, a picture with the highlight flag), or -1.
int32_t CalloutFrameOfTextBox(const TIEVObjectStore& store, int32_t textBox);
// The text box of a callout frame, or -1.
int32_t CalloutTextBoxOfFrame(const TIEVObjectStore& store, int32_t frame);

// Adds the text box of a callout frame: the template gives the font, its colours, alignment and
// shadow values; the box lies in the frame's text area, clear, borderless, opaque, with its
// shadow off and the highlight flag on. The frame and the box take ++groupCounter. Returns the
// new box, or -1 (no group id used) when the frame's text area does not parse.
int32_t AddCalloutTextBox(TIEVObjectStore& store, int32_t frame, int32_t& groupCounter,
                          const TIEVObjectRecord& textBoxTemplate);

// Loads a shape file (PNG or WMF) as a 24-bit picture with an alpha channel; false when it
// cannot be read.
bool LoadCalloutShape(const QString& file, TIEBitmap& bitmap);
// The box of an object as left, top, width, height (width = X2 - X1), and back.
QRect CalloutObjectRect(const TIEVObjectRecord& r);
void SetCalloutObjectRect(TIEVObjectRecord& r, const QRect& rect);
// Shape `index` of `files` chosen for a callout frame: a frame that has it already, an index
// outside the list or a file that cannot be read change nothing (false). Otherwise the style
// text, the picture (painted in the frame's colours, its width in page units) and, when the
// callout has its text box, the frame's place around it change.
bool SetCalloutShape(TIEVObjectStore& store, int32_t frame, int32_t index, const QStringList& files,
                     int32_t penFactor);
// Reloads a frame's shape (its own index, or listIndex when that reads 0) and paints it in the
// given colours and width (page units). False when the shape cannot be had.
bool RepaintCalloutFrame(TIEVObjectStore& store, int32_t frame, int32_t listIndex,
                         const QStringList& files, TColor border, int32_t borderWidth, TColor fill);
// The text box of a callout grew while typed into: its frame follows (GrowCalloutFrame). False
// when the object is no callout text box or its frame is missing.
bool FollowCalloutTextGrowth(TIEVObjectStore& store, int32_t textBox);
// A callout frame dragged whole (grip 3) takes its text box along unless that is selected too
// (the view then moves both).
void MoveCalloutTextBoxWithFrame(TIEVObjectStore& store, int32_t hobj, int32_t grip, int32_t dx,
                                 int32_t dy);

} // namespace orbipix
