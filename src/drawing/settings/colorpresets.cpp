/*
 * Turns colours into short hexadecimal preset lines and back, holds the tables of the built-in
 * lists and paints the preset pictures. The tables go through BuildList, which pairs two colour
 * columns and hands each pair to Line2 or Line3; shaded outlines and highlight colours are added
 * by loops of their own. For a picture, DrawPresetCell makes the image, reads the line and picks
 * the fields by the line's length, then DrawPresetPicture chooses the shape by list code. The pen
 * factor is applied in the former for text boxes and in the latter for shapes and outlined
 * letters, so a change to widths concerns both.
 */
#include "drawing/settings/colorpresets.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include "common/dpiscale.h"
#include "common/textkeys.h"
#include "imaging/vector/draw/ievdrawcolor.h"
#include "imaging/vector/draw/ievdrawprims.h"

namespace orbipix {
namespace {

int32_t S(int32_t n) {
    return ScaleByDPI(n);
}

// Red is in the lowest byte and blue in the third, so the bytes are taken apart one by one:
// 0x0080FF gives red 255, green 128, blue 0. Bits above the third byte are dropped and the result
// is opaque.
QColor ToQColor(TColor c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The tables write colours red first, the reverse of the byte order ToQColor takes apart, so
// "FF8000" is 0x0080FF as a TColor. Table text has to pass through here and must not be copied
// into numeric constants digit by digit.
TColor Hex(const char* rgb) {
    return HexRGBToColor(QByteArray(rgb));
}

QString ColorText(TColor c) {
    return QString::fromLatin1(ColorToHexRGB(c));
}

// An unfit width is replaced by 1, not moved to the nearest limit: 10 is written as "A", but 11
// and -1 both become "1". One digit is all a line has room for, and ParsePresetLine depends on
// that fixed length.
QString WidthDigit(int32_t width) {
    return QString::fromLatin1(NibbleToHex(width < 0 || width > 10 ? 1 : width));
}

// Reading treats unfit digits differently from WidthDigit: "F" is a valid digit of value 15 and is
// lowered to 10, while a character such as "G" takes the fallback 1.
int32_t ReadWidthDigit(QStringView digit) {
    return std::clamp(HexDigitValue(digit.toLatin1(), 1), 0, 10);
}

// Rows of a built-in list as its tables give them: one column may hold several values (one line
// each), the others one value for all of those lines.
struct TRows {
    // Must hold at least one value, since BuildList reads element 0 whenever the column has no
    // more than one.
    std::vector<const char*> first;
    // When both columns hold several values they must be equally long, because they are then read
    // by the same index.
    std::vector<const char*> second;
    // Null in the tables of two-colour lines; Line2 takes the argument only to have the same form
    // as Line3.
    const char* text;
    int32_t width;
};

// Expands each row into as many lines as its longer column has values, in table order. A row with
// first {"F5FFF5"} and second {"8000FF", "5506BC"} gives two lines, F5FFF5 with 8000FF and then
// F5FFF5 with 5506BC. The order matters to the user, as the panel shows the lines in the order of
// the text.
template <class Make>
QString BuildList(std::initializer_list<TRows> rows, Make make) {
    QString list;
    for (const TRows& r : rows) {
        const size_t n = std::max(r.first.size(), r.second.size());
        for (size_t i = 0; i < n; ++i) {
            // A column of one value repeats it for every line of the row; a longer one is stepped
            // through.
            const char* a = r.first.size() > 1 ? r.first[i] : r.first[0];
            const char* b = r.second.empty()      ? nullptr
                            : r.second.size() > 1 ? r.second[i]
                                                  : r.second[0];
            // The last line gets its CR LF too, so results can be joined with += without a check
            // for a missing line break.
            list += make(a, b, r.text, r.width) + QStringLiteral("\r\n");
        }
    }
    return list;
}

// Fits the row form of BuildList to MakePresetLine3; the table order border, background, text is
// also the order within the line.
QString Line3(const char* border, const char* background, const char* text, int32_t width) {
    return MakePresetLine3(Hex(border), Hex(background), Hex(text), width);
}

// The text box list; the callout list differs in three lines.
QString TextBoxList(bool callout) {
    using L = std::vector<const char*>;
    // L names the vector type because a bare braced list cannot be an operand of ?:. The callout's
    // first row is the one row where both columns vary together: 333333 goes with FFFFFF and
    // 555555 with FFFFC8. Both variants keep the same number of lines, so a row added here
    // lengthens both lists.
    return BuildList(
        {
            {callout ? L{"333333", "555555"} : L{"555555"},
             callout ? L{"FFFFFF", "FFFFC8"} : L{"FFFFC8", "FFFF80"}, "333333", 1},
            {{"555555"}, {"FFF2AB", "FFCCE5", "FDAFAF"}, "333333", 1},
            {{"800C09"}, {"F67D7B"}, "292929", 1},
            {{"17637B"}, {"B3E1F1"}, "333333", 1},
            {{"007B44"}, {"79FFC4"}, "333333", 1},
            {{"27721B"}, {"CBF1C4"}, "333333", 1},
            {{"31720A"}, {"CBF9AE"}, "333333", 1},
            {{"268A00"}, {"A9FF88"}, "333333", 1},
            {{"555555"}, {callout ? "FFFF80" : "FFFFFF"}, "333333", 1},
            {{"FF0000"}, {"FFFFC8"}, "333333", 2},
            {{"FF5C0B"}, {"FFFFC8"}, "000000", 2},
            {{"8000FF", "0010E4", "0080FF", "248700"}, {"FFFFC8"}, "333333", 2},
            {{"8C000B"}, {"F40012"}, "FFFFFF", 1},
            {{"A52B01"}, {"FF3E01"}, "FFFFFF", 1},
            {{"6B1034"}, {"B11A57"}, "FFFFFF", 1},
            {{"990099"}, {"FF00FF"}, "292929", 1},
            {{"883600"}, {"FF6900"}, "292929", 1},
            {{"827B00"}, {"FFF200"}, "333333", 1},
            {{"4D0099"}, {"8000FF"}, "FFFFFF", 1},
            {{"004D99"}, {"0080FF"}, "FFFFFF", 1},
            {{"008C8C"}, {"00FFFF"}, "292929", 1},
            {{"17755B"}, {"2FFFA6"}, "292929", 1},
            {{"008000"}, {"00FF00"}, "292929", 1},
            {{"165100"}, {"2C9F00"}, "FFFFFF", 1},
            {{"FFFFE1"}, {"E70012", "FF3E01"}, "FFFFFF", 3},
            {{"FFFFFF"}, {"B11A57"}, "FFFFFF", 3},
            {{"F5FFFF"}, {"7719AA"}, "FFFFFF", 3},
            {{"F5FFF5"}, {"8000FF", "5506BC"}, "FFFFFF", 3},
            {{"F5FFFF"}, {"0010E4", "0078D7"}, "FFFFFF", 3},
            {{"F5FFF5"}, {"0080FF", "00A680", "0D618B"}, "FFFFFF", 3},
            {{"F5FFFF"}, {"248700"}, "FFFFFF", 3},
            {{"FFFFFF"}, {"F40012", "FF3E01", "B11A57", "DF007F"}, "FFFFFF", 0},
            {{"FFFFFF"}, {"FF6900"}, "292929", 0},
            {{"FFFFFF"}, {"FFF200"}, "333333", 0},
            {{"FFFFFF"}, {"FFCC00", "FF00FF"}, "292929", 0},
            {{"FFFFFF"}, {"BD08FF", "8000FF", "7719AA", "5506BC"}, "FFFFFF", 0},
            {{"FFFFFF"}, {"97D7FF", "00FFFF"}, "333333", 0},
            {{"FFFFFF"},
             {"0010E4", "08379E", "0078D7", "0080FF", "0D618B", "00792B", "248700", "24A133",
              "00A680", "03C04A", "57BB10"},
             "FFFFFF",
             0},
            {{"FFFFFF"}, {"00FF00", "97D700", "2FD5A6"}, "292929", 0},
            {{"FFFFFF"}, {"1E1E1E"}, "FFFFFF", 0},
        },
        Line3);
}

QString Line2(const char* first, const char* second, const char*, int32_t width) {
    return MakePresetLine2(Hex(first), Hex(second), width);
}

// Text colours whose outline is the same colour with its lightness scaled.
struct TShadedRows {
    std::vector<const char*> colours;
    // The values in use, 0.45 to 0.6, make the outline darker than its text.
    double factor;
};

void FillRect(QPainter& p, const QRectF& r, TColor fill) {
    p.fillRect(r, ToQColor(fill));
}

enum TShapeKind { skRectangle, skRoundRectangle, skEllipse };

// A shape of the layer's primitives: filled in one colour and, for a pen width above 0, framed
// in another. corner: the size of a rounded corner's arc.
void DrawShape(QPainter& p, TShapeKind kind, const QRect& box, TColor fill, TColor frame,
               int32_t penWidth, bool antialias, double corner = 0) {
    // The pen carries the frame and the brush the inside; callers that want no frame pass a width
    // of 0.
    TIEVPen pen;
    pen.Color = ToQColor(frame);
    // A negative width is treated as no frame.
    pen.Width = std::max(0, penWidth);
    const QColor brush = ToQColor(fill);
    // Whatever the primitives change on the painter is undone afterwards, so the letter that may
    // follow starts from the painter's former state.
    p.save();
    switch (kind) {
    case skRectangle:
        // right() and bottom() return exactly the corner the QRect was built from, without the
        // extra pixel a left-plus-width sum would give, so the edges are those the caller worked
        // out.
        GPDrawRectangle(p, box.left(), box.top(), box.right(), box.bottom(), pen, brush, antialias);
        break;
    case skRoundRectangle:
        GPDrawRoundRectangle(p, box.left(), box.top(), box.right(), box.bottom(), corner, corner,
                             pen, brush, antialias);
        break;
    case skEllipse:
        GPDrawEllipse(p, box.left(), box.top(), box.right(), box.bottom(), pen, brush, antialias);
        break;
    }
    p.restore();
}

// A letter centred in the picture's area (size x (size - S(10))).
void DrawCentredLetter(QPainter& p, const QString& letter, int32_t points, TColor colour,
                       int32_t size) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(points);
    font.setBold(true);
    SetFontAntialiased(font);
    p.save();
    p.setFont(font);
    p.setPen(ToQColor(colour));
    // Measured for the painter's own device, so that the point size is turned into pixels with the
    // same resolution as in drawing.
    const QFontMetrics m(font, p.device());
    const int x = (size - m.horizontalAdvance(letter)) / 2;
    // The picture is S(10) lower than it is wide, hence the smaller height here and the full size
    // for x.
    const int y = (size - S(10) - m.height()) / 2;
    // drawText takes the baseline, while y is the top of the text: the ascent leads from one to
    // the other.
    p.drawText(QPoint(x, y + m.ascent()), letter);
    p.restore();
}

// The letter "A" laid along the straight line from (S(0), S(46)) to (S(56), S(46)), centred on
// it with its baseline on the line, 25 points high: outlined first, then filled.
void DrawLetterAlongLine(QPainter& p, TColor textColour, TColor outline, int32_t width,
                         int32_t penFactor) {
    QFont font(QStringLiteral("Arial"));
    // Points become pixels by hand, 72 points to the inch: 25 points are 33 pixels at 96 DPI and
    // 50 at 144. A pixel size keeps the path independent of the resolution a device would report.
    font.setPixelSize(std::abs(static_cast<int>(std::lround(25.0 * ScreenDPI() / 72.0))));
    font.setBold(true);
    const QString letter = QStringLiteral("A");
    const QPointF from(S(0), S(46));
    const QPointF to(S(56), S(46));
    const double advance = QFontMetricsF(font).horizontalAdvance(letter);
    QPainterPath path;
    // Half of the room left over by the letter goes on each side. With a line from 0 to 56 and an
    // advance of 24 the letter starts at 16.
    path.addText(QPointF((from.x() + to.x() - advance) / 2, from.y()), font, letter);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    if (width > 0) {
        // The extra half pixel or three quarters is added on each side before doubling. Width 1
        // gives a pen of (0.5 + 0.75) * 2 = 2.5 at factor 1, and of 2 * (0.5 + 0.5) * 2 = 4 at
        // factor 2.
        const double k = penFactor > 1.5 ? 0.5 : 0.75;
        p.strokePath(path, QPen(ToQColor(outline), penFactor * ((width * 0.5 + k) * 2),
                                Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    // The stroke is centred on the letter's edge, so its inner half lies over the letter. Filling
    // last covers that half; in the other order the outline would eat into the strokes of the
    // letter.
    p.fillPath(path, ToQColor(textColour));
    p.restore();
}

// Paints the item that stands for adding a preset: a white disc with a black frame and a plus
// sign. The disc and the sign are placed from the same size, so the bitmap must already measure
// size x (size - S(10)).
void DrawPlusPicture(QImage& bitmap, int32_t size, TColor background) {
    bitmap.fill(ToQColor(background));
    QPainter p(&bitmap);
    // Where S leaves numbers unchanged and size is 56, the circle's box runs from (12, 7) to (44,
    // 38).
    DrawShape(p, skEllipse,
              QRect(QPoint(S(12), S(7)), QPoint(size - S(12), size - S(10) - S(7) - 1)), clWhite,
              clBlack, S(1), true);
    DrawCentredLetter(p, QStringLiteral("+"), 16, clBlack, size);
}

} // namespace

// The lengths follow from six characters per colour and one for the width: 3 * 6 + 1 = 19, 2 * 6 +
// 1 = 13, and 6 for a single colour without a width. ParsePresetLine tells the layouts apart by
// these numbers alone, so a new layout needs a length of its own.
int32_t PresetLineLength(int32_t listCode) {
    switch (listCode) {
    case plcTextBox:
    case plcTextBoxRound:
    case plcCallout:
        return 19;
    case plcTextAlongLine:
    case plcTextPage:
    case plcLine:
    case plcShape:
    case plcShapeRound:
    case plcEllipse:
        return 13;
    case plcHighlight:
        return 6;
    default:
        return 0;
    }
}

QString MakePresetLine3(TColor border, TColor background, TColor text, int32_t width) {
    return ColorText(border) + ColorText(background) + ColorText(text) + WidthDigit(width);
}

QString MakePresetLine2(TColor first, TColor second, int32_t width) {
    return ColorText(first) + ColorText(second) + WidthDigit(width);
}

// Only the result of the scaling is stored, not the factor: once written, the line is an ordinary
// two-colour preset and the outline no longer follows the colour.
QString MakeShadedPresetLine(TColor colour, int32_t width, double factor) {
    return MakePresetLine2(colour, ScaleColorLightness(colour, factor), width);
}

// Goes by length alone and does not look at whether the characters are hexadecimal; the colours
// are left to HexRGBToColor. Fields the layout lacks keep their initial values, so a 6-character
// line has width 0 and a white second colour, and a 13-character line a white text colour.
std::optional<TPresetFields> ParsePresetLine(const QString& line) {
    const auto colour = [&](int from) { return HexRGBToColor(line.mid(from, 6).toLatin1()); };
    TPresetFields f;
    switch (line.size()) {
    case 6:
        f.First = colour(0);
        return f;
    case 13:
        f.First = colour(0);
        f.Second = colour(6);
        // Two colours fill positions 0 to 11, so the digit is at 12; after three colours it is at
        // 18.
        f.Width = ReadWidthDigit(QStringView(line).mid(12, 1));
        return f;
    case 19:
        f.First = colour(0);
        f.Second = colour(6);
        f.Text = colour(12);
        f.Width = ReadWidthDigit(QStringView(line).mid(18, 1));
        return f;
    // The empty "+" line ends here as well, which is why DrawPresetCell deals with it before
    // parsing.
    default:
        return std::nullopt;
    }
}

// Stricter than ParsePresetLine: a well-formed 13-character line is refused for a text box code,
// which needs 19.
std::optional<TPresetFields> ParsePresetLineFor(const QString& line, int32_t listCode) {
    const int32_t length = PresetLineLength(listCode);
    // Codes without presets have length 0, as has the empty "+" line; testing for 0 first keeps
    // the two from counting as a match.
    if (length == 0 || line.size() != length)
        return std::nullopt;
    return ParsePresetLine(line);
}

QString DefaultTextBoxPresets() {
    return TextBoxList(false);
}

QString DefaultCalloutPresets() {
    return TextBoxList(true);
}

// Joins three groups in the order they are shown: wide white outlines of width 5, outlines of
// width 1 in a darker shade of the text colour, then light text on coloured outlines of width 3
// mixed with further pairs of width 1.
QString DefaultTextPresets() {
    QString list = BuildList({{{"FF0000", "FF3E01", "E70012", "DF007F", "8000FF", "5506BC",
                                "0010E4", "0078D7", "0080FF", "00A680", "0D618B", "248700"},
                               {"FFFFFF"},
                               nullptr,
                               5}},
                             Line2);
    // Each colour has a factor chosen for it, so the outline is worked out when the list is built
    // and no second column is needed.
    const TShadedRows shaded[] = {
        {{"FF0000", "FF3E01"}, 0.55},
        {{"DE216C"}, 0.6},
        {{"FF00FF"}, 0.5},
        {{"BD08FF", "9F40FF"}, 0.6},
        {{"FF6900", "FFC800", "FFF200", "AFFB00"}, 0.5},
        {{"97D700"}, 0.55},
        {{"409FFF"}, 0.5},
        {{"3AD500"}, 0.55},
        {{"00FF00"}, 0.5},
        {{"2FFFA6"}, 0.45},
        {{"00FFFF"}, 0.5},
        {{"FFFFFF"}, 0.45},
    };
    // Adds its own CR LF, as these lines do not pass through BuildList.
    for (const TShadedRows& rows : shaded)
        for (const char* c : rows.colours)
            list += MakeShadedPresetLine(Hex(c), 1, rows.factor) + QStringLiteral("\r\n");
    list += BuildList(
        {
            {{"1E1E1E"}, {"FFFFFF"}, nullptr, 1},
            {{"FFFFF0"}, {"FF0000"}, nullptr, 3},
            {{"FFFFFF"}, {"FF3E01"}, nullptr, 3},
            {{"FFFFF0"}, {"EA0012"}, nullptr, 3},
            {{"FFFFFF"}, {"DF007F", "8000FF", "5506BC", "0010E4"}, nullptr, 3},
            {{"F5FFFF"}, {"2040FF"}, nullptr, 3},
            {{"FAFFFF"}, {"0080FF"}, nullptr, 3},
            {{"F5FFFF"}, {"00A680"}, nullptr, 3},
            {{"FFFFFF"}, {"0D618B"}, nullptr, 3},
            {{"F5FFFF"}, {"248700"}, nullptr, 3},
            {{"F40012"}, {"FFFFFF"}, nullptr, 1},
            {{"FF3E01"}, {"FFFFE1"}, nullptr, 1},
            {{"FF6900", "B11A57", "DF007F", "FF00FF", "BD08FF", "0010E4", "08379E",
              "0078D7", "0080FF", "5506BC", "8000FF", "0D618B", "00792B", "248700",
              "24A133", "00A680", "03C04A", "57BB10", "97D700", "2FD5A6"},
             {"FFFFFF"},
             nullptr,
             1},
        },
        Line2);
    return list;
}

// The second colour and the width 0 are there to fill the 13-character layout that
// PresetLineLength demands for lines; the picture of a line uses the first colour alone.
QString DefaultLinePresets() {
    return BuildList(
        {{{"FF0000", "ED1C24", "FFFF00", "00FFFF", "00FF00", "0000FF", "FF3E01", "B11A57",
           "7719AA", "8000FF", "5506BC", "0010E4", "0078D7", "0080FF", "409FFF", "00A680",
           "248700", "3AD500", "DE216C", "FF00FF", "BD08FF", "9F40FF", "FF6900", "FFC800",
           "FFF200", "AFFB00", "97D700", "2FFFA6", "FFFFFF", "1E1E1E"},
          {"FFFFFF"},
          nullptr,
          0}},
        Line2);
}

// Each line is border, then fill. In the last row the border is white with width 0, so those
// shapes are drawn without a frame, although the line still has to carry a border colour.
QString DefaultShapePresets() {
    return BuildList(
        {
            {{"555555"}, {"FFFFC8", "FFFF80", "FFF2AB", "FFCCE5", "FDAFAF"}, nullptr, 1},
            {{"800C09"}, {"F67D7B"}, nullptr, 1},
            {{"17637B"}, {"B3E1F1"}, nullptr, 1},
            {{"007B44"}, {"79FFC4"}, nullptr, 1},
            {{"27721B"}, {"CBF1C4"}, nullptr, 1},
            {{"31720A"}, {"CBF9AE"}, nullptr, 1},
            {{"268A00"}, {"A9FF88"}, nullptr, 1},
            {{"555555"}, {"FFFFFF"}, nullptr, 1},
            {{"FF0000", "FF5C0B", "8000FF", "0010E4", "0080FF", "248700"}, {"FFFFFF"}, nullptr, 3},
            {{"8C000B"}, {"F40012"}, nullptr, 1},
            {{"A52B01"}, {"FF3E01"}, nullptr, 1},
            {{"6B1034"}, {"B11A57"}, nullptr, 1},
            {{"990099"}, {"FF00FF"}, nullptr, 1},
            {{"883600"}, {"FF6900"}, nullptr, 1},
            {{"827B00"}, {"FFF200"}, nullptr, 1},
            {{"4D0099"}, {"8000FF"}, nullptr, 1},
            {{"004D99"}, {"0080FF"}, nullptr, 1},
            {{"008C8C"}, {"00FFFF"}, nullptr, 1},
            {{"17755B"}, {"2FFFA6"}, nullptr, 1},
            {{"008000"}, {"00FF00"}, nullptr, 1},
            {{"165100"}, {"2C9F00"}, nullptr, 1},
            {{"FFFFFF"}, {"E70012", "FF3E01", "B11A57"}, nullptr, 3},
            {{"F5FFFF"}, {"7719AA"}, nullptr, 3},
            {{"F5FFF5"}, {"8000FF", "5506BC"}, nullptr, 3},
            {{"F5FFFF"}, {"0010E4", "0078D7"}, nullptr, 3},
            {{"F5FFF5"}, {"0080FF", "00A680", "0D618B"}, nullptr, 3},
            {{"F5FFFF"}, {"248700"}, nullptr, 3},
            {{"FFFFFF"},
             {"F40012", "FF3E01", "B11A57", "DF007F", "FF6900", "FFF200", "FFCC00", "FF00FF",
              "BD08FF", "8000FF", "7719AA", "5506BC", "97D7FF", "00FFFF", "0010E4", "08379E",
              "0078D7", "0080FF", "0D618B", "00792B", "248700", "24A133", "00A680", "03C04A",
              "57BB10", "00FF00", "97D700", "2FD5A6", "1E1E1E"},
             nullptr,
             0},
        },
        Line2);
}

// Highlight lines have no width digit, so they are written straight from ColorText; going through
// MakePresetLine2 would make them 13 characters long and no longer fit their list code.
QString DefaultHighlightPresets() {
    QString list;
    for (const char* c :
         {"FFFF00", "00FF00", "00FFFF", "FF00FF", "FF0000", "FFFFFF", "FF8080", "FF5B5B", "FF2F3F",
          "FF3E01", "EC008C", "BD08FF", "FFFF80", "FFF200", "FFCC00", "F7AC08", "FF8040", "FF6AFF",
          "80FFFF", "82FF82", "79FFC4", "00FFCC", "97D7FF", "44C8F5", "8000FF", "0080FF", "29ACEB",
          "2FD5A6", "37D24A", "03C04A", "00A680", "26E600", "97D700", "70EB14", "80FF00"})
        list += ColorText(Hex(c)) + QStringLiteral("\r\n");
    return list;
}

// S(2) is scaled before doubling, so both margins are the same whole number of pixels. Where S
// leaves numbers unchanged this is 60 - 4 = 56, and the picture is 56 x 46.
int32_t PresetPictureSize() {
    return S(60) - 2 * S(2);
}

// The line's length decides which fields are passed on, the list code which shape is drawn with
// them. A line that cannot be read leaves the caller's bitmap as it was, so the image is replaced
// only after parsing has succeeded.
void DrawPresetCell(const QString& line, int32_t listCode, QImage& bitmap, int32_t size,
                    TColor background, int32_t penFactor) {
    if (line.isEmpty()) {
        bitmap = QImage(size, size - S(10), QImage::Format_RGB888);
        DrawPlusPicture(bitmap, size, background);
        return;
    }
    const std::optional<TPresetFields> f = ParsePresetLine(line);
    if (!f)
        return;
    // A new image has undefined pixels; DrawPresetPicture fills it with the background before
    // anything else.
    bitmap = QImage(size, size - S(10), QImage::Format_RGB888);
    switch (line.size()) {
    case 6:
        DrawPresetPicture(listCode, f->First, bitmap, size, 0, background, clWhite, clWhite,
                          penFactor);
        break;
    case 13:
        // The width goes on unscaled, because the shapes and the outlined letter multiply it by
        // penFactor themselves. Scaling here too would turn 3 at factor 2 into 12 where 6 is
        // meant.
        DrawPresetPicture(listCode, f->First, bitmap, size, f->Width, background, clWhite,
                          f->Second, penFactor);
        break;
    default:
        // Text boxes and callouts use the width as it comes, so it is scaled here: a digit of 2 at
        // factor 2 becomes a frame of 4.
        DrawPresetPicture(listCode, f->First, bitmap, size, f->Width * penFactor, background,
                          f->Text, f->Second, penFactor);
        break;
    }
}

// For two-colour shapes first is the frame and second the inside, while for letters first is the
// text and second the outline. The argument text matters only to the cases that draw a letter in a
// box.
void DrawPresetPicture(int32_t listCode, TColor first, QImage& bitmap, int32_t size, int32_t width,
                       TColor background, TColor text, TColor second, int32_t penFactor) {
    // QImage is null when it could not be created, for instance with a height of zero or less, and
    // a painter cannot be opened on it.
    if (bitmap.isNull())
        return;
    bitmap.fill(ToQColor(background));
    QPainter p(&bitmap);
    // An odd pen centred on the edge reaches one pixel further out: the box ends one earlier.
    const int32_t d = width % 2 != 0 ? 1 : 0;
    // With size 56 and S leaving numbers unchanged, an even width gives a box from (5, 5) to (51,
    // 41), and width 1 one that ends at (50, 40).
    const QRect box(QPoint(S(5), S(5)), QPoint(size - S(5) - d, size - S(10) - S(5) - d));
    // The arc grows with the pen factor, 22 at factor 1 and 44 at factor 2, so the corners keep
    // their proportion to the frame.
    const double corner = std::nearbyint(22.0 * penFactor);
    switch (listCode) {
    case plcHighlight:
        // Frame width 0 leaves a plain area of the colour; antialiasing is off here and for the
        // rectangles, whose straight edges need no smoothing.
        DrawShape(p, skRectangle, box, first, first, 0, false);
        break;
    case plcShape:
        DrawShape(p, skRectangle, box, second, first, width * penFactor, false);
        break;
    case plcShapeRound:
        DrawShape(p, skRoundRectangle, box, second, first, width * penFactor, true, corner);
        break;
    case plcEllipse:
        DrawShape(p, skEllipse, box, second, first, width * penFactor, true);
        break;
    case plcLine:
        // A plain bar stands for the line: neither the outline colour nor the width appears in it.
        FillRect(p, QRectF(S(10), S(19), S(35), S(6)), first);
        break;
    case plcTextAlongLine:
    case plcTextPage:
        // The width is passed without the factor, which DrawLetterAlongLine applies after adding
        // its own margin.
        DrawLetterAlongLine(p, first, second, width, penFactor);
        break;
    case plcTextBoxRound:
        DrawShape(p, skRoundRectangle, box, second, first, width, true, corner);
        DrawCentredLetter(p, QStringLiteral("A"), 12, text, size);
        break;
    case plcCallout:
        DrawShape(p, skEllipse, box, second, first, width, true);
        DrawCentredLetter(p, QStringLiteral("A"), 12, text, size);
        break;
    // Takes the square text box and also any code not named above, so an unknown code still gets a
    // picture.
    default:
        DrawShape(p, skRectangle, box, second, first, width, false);
        DrawCentredLetter(p, QStringLiteral("A"), 12, text, size);
        break;
    }
}

} // namespace orbipix
