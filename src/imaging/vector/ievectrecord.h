// The record of one vector object of the layer: its kind, geometry, pens, texts, pictures and
// the options of every kind. The same record is the layer's record of defaults (handle -1), the
// stream reader's temporary record and the unit of the undo snapshots. A record is a value: its
// owned parts (texts, font, points, formats, shadow) are copied with it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QPoint>
#include <QString>

#include "imaging/container/iedefs.h"

namespace orbipix {

enum TIEVObjectKind : uint8_t {
    ovkNONE,      // no object; in a stream, a group of child records
    ovkLINE,      // straight line or curve with line-end shapes
    ovkBOX,       // rectangle (rounded, highlighter)
    ovkELLIPSE,   // ellipse (magnifying lens)
    ovkARC,       // elliptic arc
    ovkBITMAP,    // picture of the shared bitmap table
    ovkTEXT,      // single-line text
    ovkRULER,     // measuring ruler
    ovkPOLYLINE,  // polyline or freehand stroke
    ovkANGLE,     // angle measure through three points
    ovkMEMO,      // multi-line text box, optionally a balloon
    ovkLABELLINE, // line carrying a text label
};
constexpr uint8_t kIEVLastKind = ovkLABELLINE;

// Measure units of the rulers and the measure tools.
enum TIEUnits : uint8_t {
    ieuPIXELS,
    ieuINCHES,
    ieuKM,
    ieuMETERS,
    ieuCENTIMETERS,
    ieuMILLIMETERS,
    ieuMICRONS,
    ieuNANOMETERS,
};

// Pen and brush styles as the records store them (a byte each).
constexpr uint8_t psSolid = 0;
constexpr uint8_t psClear = 5;
constexpr uint8_t bsSolid = 0;
constexpr uint8_t bsClear = 1;

// Bits of TIEVObjectRecord::Flags.
constexpr uint8_t ievfSelectable = 1;
constexpr uint8_t ievfMovable = 2;
constexpr uint8_t ievfSizeable = 4;
constexpr uint8_t ievfVisible = 8;

// An angle point whose x is this has not been placed yet.
constexpr int32_t kIEVUnplacedPoint = -1000000;

// A rectangle by its left, top, right and bottom values as stored (no inclusive/exclusive
// convention of its own: each user says which it means).
struct TIEVRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const TIEVRect&) const = default;
};

struct TIEVPointF {
    double X = 0;
    double Y = 0;
    bool operator==(const TIEVPointF&) const = default;
};

// The 60-byte font record the objects and their streams carry (laid out as a Windows LOGFONTA;
// the face is 8-bit text, NUL-terminated within its 32 bytes when shorter).
struct TLogFontA {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    std::array<char, 32> lfFaceName{};
    bool operator==(const TLogFontA&) const = default;

    // The face up to its NUL (all 32 bytes when there is none).
    QByteArray FaceName() const;
    // Keeps at most 31 bytes, so that the face always ends in a NUL.
    void SetFaceName(const QByteArray& face);
};
static_assert(sizeof(TLogFontA) == 60);

// One character format of a text box, kept whole: this layer stores, copies and streams the
// 280 bytes and leaves their meaning to the text-box editor.
struct TIECharFormat {
    std::array<uint8_t, 280> Bytes{};
    bool operator==(const TIECharFormat&) const = default;
};

// The soft shadow of an object.
struct TIEVSoftShadow {
    uint8_t Enabled = 0;
    double Radius = 3.0;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
    int32_t Intensity = 100; // darkness 0..100
    bool operator==(const TIEVSoftShadow&) const = default;
};

// One vector object. Fields in their declared order; positions are bitmap pixels. Byte fields
// that hold a switch keep the stored byte as it is, so that a record read and written again is
// unchanged. Texts: nil and empty are the same except for Text, where nil means "no text".
struct TIEVObjectRecord {
    int32_t X1 = 0;
    int32_t Y1 = 0;
    int32_t X2 = 63;
    int32_t Y2 = 63;
    TIEVObjectKind Kind = ovkNONE;
    int32_t Opacity = 255;
    uint8_t StartShape = 0;
    uint8_t EndShape = 0;
    int32_t ShapeWidth = 10;
    int32_t ShapeHeight = 20;
    TColor LabelColor = 0xFFFFFF;
    uint8_t LabelOptionA = 0;
    uint8_t LabelOptionB = 1;
    TColor PenColor = 0;
    uint8_t PenStyle = psSolid;
    int32_t PenWidth = 1;
    int32_t PenOption = 0;
    TColor BrushColor = 0xFFFFFF;
    uint8_t BrushStyle = bsClear;
    uint8_t Highlight = 0;
    double ArcStart = 0.0;
    double ArcEnd = 6.283185307179586;
    int32_t BitmapIndex = -1;
    uint8_t PictureOption = 0;
    std::optional<QString> Text;
    std::optional<TLogFontA> LogFont;
    uint8_t TextAlign = 0;
    uint8_t AutoSize = 0;
    uint8_t MemoOption = 1;
    std::vector<TIEVPointF> TextPath; // its size is TextPathCount
    int32_t TextPathOffset = -10;
    std::vector<int32_t> CharFormats; // one format index per character of Text; empty: none
    std::vector<TIECharFormat> Formats;
    int32_t LineSpacing = 0;
    TColor BorderColor = 0xFFFFFF;
    uint8_t BorderStyle = psSolid;
    int32_t BorderWidth = 0;
    QByteArray StyleText;
    QString ExtraText;
    QString ExtraText2;
    QByteArray FontName;
    QString LineText;
    int32_t GroupId = 0;
    int32_t ObjectId = 0;
    uint8_t Flags = ievfSelectable | ievfMovable | ievfSizeable | ievfVisible;
    uint8_t RulerUnit = ieuPIXELS;
    uint8_t RulerType = 2;
    std::vector<QPoint> Points; // its size is PointCount
    TIEVRect PointsFrame;
    uint8_t Closed = 0;
    std::vector<QPoint> DrawPoints;
    std::array<QPoint, 3> AnglePoints{QPoint(0, 0), QPoint(50, 0), QPoint(50, 50)};
    TIEVRect DragStartRect;
    TIEVRect LabelRect;
    int32_t DrawValue = 0;
    TIEVSoftShadow Shadow;
    int32_t TailX = 0;
    int32_t TailY = 0;
    int32_t TailSide = 0;
    double TailBaseStart = 70.0;
    double TailBaseEnd = 80.0;
    double TailPercent = 92.0;
    uint8_t TailPlaced = 0;
    uint8_t SecondTail = 1;
    int32_t Tail2X = 0;
    int32_t Tail2Y = 0;
    int32_t Tail2Side = 0;
    double Tail2BaseStart = 20.0;
    double Tail2BaseEnd = 30.0;
    uint8_t Tail2Placed = 0;
    int32_t Curve1DX = 0;
    int32_t Curve1DY = 0;
    uint8_t Curve1 = 0;
    int32_t Curve2DX = 0;
    int32_t Curve2DY = 0;
    uint8_t Curve2 = 0;
    uint8_t PictureFlagA = 0;
    uint8_t PictureFlagB = 0;
    uint8_t PictureFlagC = 0;
    int32_t PictureValueA = 0;
    int32_t PictureValueB = 0;
    int32_t EmojiSize = 1;
    int32_t PictureColor = 0xFFFFFF;
    uint8_t FramedPicture = 0;
    uint8_t FrameOption = 0;
    int32_t FrameValue = 0;
    uint8_t FrameFlag = 0;
    int32_t EmojiCode = 0;
    uint8_t OptionFlagE = 0;
    uint8_t OptionFlagF = 0;
    uint8_t FixedPolyline = 0;
    uint8_t SmoothPolyline = 0;
    int32_t LineMode = 0;
    uint8_t OptionFlagA = 0;
    uint8_t Freehand = 0;
    int32_t OutlineWidth = 0;
    TColor OutlineColor = 0xFFFFFF;
    uint8_t OptionFlagB = 0;
    int32_t OptionValueA = 5;
    int32_t TextFontHeight = -27;
    int32_t TextFontStyle = 0;
    int32_t LineTextAlign = 1;
    TColor TextColor = 0;
    int32_t LineTextHeight = 0;
    int32_t GeometryHash = 0;
    TIEVRect CurveBounds;
    int32_t OptionValueD = 0;
    uint8_t Magnifier = 0;
    int32_t MagnifierZoom = 1;
    uint8_t OptionFlagC = 0;
    int32_t HighlightMode = 0;
    uint8_t OptionFlagD = 1;
    int32_t CreationDpi = 96;
    int32_t DrawValue2 = 0;

    int32_t TextPathCount() const { return int32_t(TextPath.size()); }
    int32_t PointCount() const { return int32_t(Points.size()); }
    bool IsSelectable() const { return (Flags & ievfSelectable) != 0; }
    bool IsVisible() const { return (Flags & ievfVisible) != 0; }
    // Width and height as X2 - X1 + 1 and Y2 - Y1 + 1 (zero or negative for reversed corners).
    int32_t Width() const { return int32_t(int64_t(X2) - X1 + 1); }
    int32_t Height() const { return int32_t(int64_t(Y2) - Y1 + 1); }
    // Puts the corners in order (X1 <= X2, Y1 <= Y2).
    void OrderCorners();
    // Drops the texts, font, formats, text path and point lists (and the closed flag); the
    // picture reference is the store's to release.
    void ClearOwnedParts();
};

// Kinds whose corners are the start and the end of a directed line: never reordered.
bool IEVIsDirectedKind(TIEVObjectKind kind);

// The record of defaults of a new layer: the values above, the face "Arial" at the canvas
// font's defaults (8 points at 96 DPI, regular) and the given pen colour, creation DPI and
// ruler unit.
TIEVObjectRecord IEVDefaultRecord(TColor penColor, int32_t creationDpi, TIEUnits rulerUnit);

} // namespace orbipix
