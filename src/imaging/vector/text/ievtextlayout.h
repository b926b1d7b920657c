// The layout and painting of a text box's rich text: word wrap within the box, per-character
// fonts, paragraph alignment with justification, margins that follow the DPI, the selection
// highlight, caret geometry, growth of the box and painting at the view's zoom. The in-place
// editor lays its text out with it while editing, and the layer draws boxes that are not being
// edited with it. The field names are the editor's, so that its state copies across one to one.
// User-interface thread only (fonts).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QString>

#include "imaging/container/iedefs.h"
#include "imaging/vector/iecharformat.h"
#include "imaging/vector/ievectrecord.h"

class QPainter;

namespace orbipix {

// The text boxes' font is the editor's (iecharformat.h); the old name stays for callers.
using TIEVTextFont = TIETextFont;

// The font at the zoom (pixel size truncated, at least 1); pixelSize receives the character height
// at zoom 1.
QFont IEVMakeTextFont(const TIETextFont& f, double zoom, bool antialias, int& pixelSize);

// Whether the two characters around a point keep together (no line break between them): false
// for the hyphen and for Thai, CJK and Hangul characters.
bool IEVKeepsTogether(char16_t c);

class TIETextLayout {
public:
    // ---- The text and its formats (every index is checked: a bad one means format 0) ----
    QString Text;
    std::vector<int32_t> CharFormats;
    std::vector<TIECharFormat> Formats;
    TIECharFormat CurrentFormat;
    int32_t CaretPos = 0;
    int32_t SelStart = 0; // selected: SelStart .. SelEnd - 1
    int32_t SelEnd = 0;

    // ---- The box's style and options ----
    TIETextFont Font;
    TColor TextBrushColor = 0xFFFFFF;
    uint8_t TextBrushStyle = bsClear;
    TColor BorderPenColor = 0;
    uint8_t BorderPenStyle = psSolid;
    TColor BoxBrushColor = 0xFFFFFF;
    uint8_t BoxBrushStyle = bsSolid;
    uint8_t Alignment = 0;
    uint8_t UniformFormat = 0;
    double Zoom = 1.0;
    int32_t LineSpacing = 0;
    int32_t FixedCharHeight = 0;
    int32_t Dpi = 96; // 0 or less: the program's DPI scaling
    uint8_t VCenter = 0;
    uint8_t BalloonMargins = 0;
    uint8_t NoMargins = 0;
    uint8_t KeepCanvasColours = 0;
    uint8_t OverrideTextColour = 0;
    TColor OverrideColour = 0xFFFFFF;
    uint8_t Antialias = 1;
    uint8_t CollectPlainText = 0;
    int32_t LayoutWidth = 0; // text area at zoom 1; 0: the client size / Zoom
    int32_t LayoutHeight = 0;
    int32_t ClientWidth = 0; // the editor's client size (growth changes the height)
    int32_t ClientHeight = 0;
    // Asks the owner for more height (pixels); the owner sets the new layout height.
    std::function<void(int32_t delta, int32_t& layoutHeight)> OnNeedHeight;

    // ---- Results ----
    std::vector<uint16_t> CharHeight, CharWidth, CharLeading; // CharCount + 1 entries each
    std::vector<int32_t> CharX, CharY;                        // -1: not laid out
    int32_t CaretX = 0, CaretY = 0, CaretHeight = 0;
    int32_t WrapCaretX = -1, WrapCaretY = -1, WrapCaretHeight = 0, WrapCaretIndex = -1;
    int32_t MarginX = 0, MarginY = 0;
    uint8_t Overflow = 0;
    QString PlainText;

    int32_t CharCount() const { return int32_t(Text.size()); }
    int32_t ScaleByOwnDpi(int32_t v) const;

    // Lays the text out in a width x height area (zoom-1 units) whose top-left corner is
    // (x0, y0) on the canvas; draws when `draw` (and a canvas is given); scale > 1 multiplies
    // the positions and the caret; grow lets the box ask for more height.
    void DrawText(QPainter* canvas, int32_t x0, int32_t y0, int32_t width, int32_t height,
                  bool draw, double scale, bool grow);
    // Lays out and draws into `back` (the box's client area at the view's zoom): straight at a
    // zoom up to 1, else at zoom 1 into a smaller image that is then enlarged, so zoomed text
    // shows the same pixels as the merged image.
    void RenderToBackBitmap(QImage& back, bool draw, bool grow);

private:
    struct Line;
    struct Glyph;
    bool LayoutPass(QPainter* canvas, int32_t x0, int32_t y0, int32_t width, int32_t height,
                    bool draw, double scale, bool grow, int32_t centring, int32_t& blockBottom,
                    bool measureOnly);
    void ResizeArrays();
};

} // namespace orbipix
