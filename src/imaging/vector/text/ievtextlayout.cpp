/*
 * Lays out formatted text in a box and paints it, recording where the characters and the caret
 * ended up. DrawText runs LayoutPass once, or twice when the block is centred vertically, the
 * first time only to measure. A pass measures the characters, breaks them into lines, places and
 * paints them, asks for more height if the box may grow, and finally computes the caret. Lines are
 * broken with widths taken at zoom 1 and the zoom is applied to the results, so breaks do not
 * depend on it. A pass overwrites the position arrays, margins and overflow flag held in the
 * object, so they describe the latest pass. RenderToBackBitmap wraps this for an image and borrows
 * the Zoom member while it paints an enlarged one.
 */
#include "imaging/vector/text/ievtextlayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include "common/cp1252.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/vector/text/ievtextcolor.h"

namespace orbipix {

namespace {

constexpr char16_t kLineFeed = 10;
// A larger Dpi is treated as this one, which bounds the margins derived from it.
constexpr int32_t kMaxDpi = 9600;
constexpr int32_t kMaxArea = 1 << 26; // layout extents and line tops, in pixels
constexpr char16_t kSpace = 32;

// Saturates rather than wraps, so an oversized value does not turn into a small one.
uint16_t Clamp16(int64_t v) {
    return uint16_t(std::clamp<int64_t>(v, 0, 0xFFFF));
}

// NaN gives 0 and the range is clamped first, because casting an out-of-range double is undefined.
int32_t Trunc32(double v) {
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// The layout counts UTF-16 units, so a character stored as a surrogate pair has two indexes and
// two entries in the arrays. Measuring and drawing join the halves again.
bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The font of one character, as the canvas would select it, with its metrics.
struct CharStyle {
    QFont Font;
    int Ascent = 0;
    int Descent = 0;
    int Height = 0;  // text-metric height
    int Leading = 0; // internal leading
    int PixelSize = 1;
    TColor Color = 0;
    TColor Back = 0xFFFFFF;
    uint8_t BrushStyle = bsClear;
    uint8_t Alignment = 0;
};

} // namespace

// Returns the font at the zoom, while pixelSize receives the character height before the zoom.
// Callers derive the internal leading from that value.
QFont IEVMakeTextFont(const TIETextFont& f, double zoom, bool antialias, int& pixelSize) {
    QString name = Cp1252ToUnicode(f.Name);
    QFont font(name.isEmpty() ? QStringLiteral("Arial") : name);
    int px = 16; // the platform's default height for a height of 0
    if (f.Height < 0) {
        // Negated in 64 bits because the lowest 32-bit value has no positive counterpart.
        px = int(std::min<int64_t>(-int64_t(f.Height), 4000));
    } else if (f.Height > 0) {
        // A positive height is the cell height: the character height is the part of it that is
        // not internal leading.
        font.setPixelSize(int(std::min(f.Height, 4000)));
        // The cell is measured at a trial size equal to the requested height, and the size is then
        // reduced in proportion. A height of 20 whose trial cell measures 23 gives 20 * 20 / 23,
        // rounded to 17.
        const QFontMetrics fm(font);
        const int cell = std::max(1, fm.ascent() + fm.descent());
        px = std::max(1, int(std::lround(double(std::min(f.Height, 4000)) * f.Height / cell)));
        px = std::min(px, 4000);
    }
    pixelSize = px;
    // Qt rejects a pixel size of 0, which a small zoom could produce.
    font.setPixelSize(std::max(1, Trunc32(double(px) * zoom)));
    font.setBold((f.Style & 1) != 0);
    font.setItalic((f.Style & 2) != 0);
    font.setUnderline((f.Style & 4) != 0);
    font.setStrikeOut((f.Style & 8) != 0);
    font.setStyleStrategy(antialias ? QFont::PreferAntialias : QFont::NoAntialias);
    return font;
}

namespace {

CharStyle MakeStyle(const TIETextFont& f, TColor back, uint8_t brush, uint8_t align,
                    bool antialias) {
    CharStyle s;
    s.Font = IEVMakeTextFont(f, 1.0, antialias, s.PixelSize);
    const QFontMetrics fm(s.Font);
    s.Ascent = fm.ascent();
    s.Descent = fm.descent();
    s.Height = fm.ascent() + fm.descent();
    // What the cell has beyond the character height: a cell of 19 for a pixel size of 16 gives 3.
    // The placing step raises the baseline from the line's bottom by this much.
    s.Leading = std::abs(s.Height - s.PixelSize);
    s.Color = f.Color;
    s.Back = back;
    s.BrushStyle = brush;
    s.Alignment = align;
    return s;
}

// True only if all three channels differ by at most 10, so 200 and 210 are near but 200 and 211
// are not.
bool Near(TColor a, TColor b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 10)
            return false;
    return true;
}

} // namespace

// False for the hyphen and for Thai, Chinese, Japanese and Korean ranges. The line breaker may
// split between two characters as soon as either of them gives false, so a break is possible
// before a hyphen as well as after it. Surrogate halves give true.
bool IEVKeepsTogether(char16_t c) {
    if (c == 45)
        return false;
    if (c < 0x0E00)
        return true;
    const auto in = [c](char16_t a, char16_t b) { return c >= a && c <= b; };
    return !(in(0x0E00, 0x0E7F) || in(0x3000, 0x30FF) || in(0x4E00, 0x9FFF) || in(0x3400, 0x4DBF) ||
             in(0xFF00, 0xFFEF) || in(0xAC00, 0xD7A3) || in(0x1100, 0x11FF) || in(0x3130, 0x318F));
}

// Scales from 96 DPI: 6 at a Dpi of 144 gives 9. Without a Dpi of its own the layout uses the
// general scaling.
int32_t TIETextLayout::ScaleByOwnDpi(int32_t v) const {
    if (Dpi > 0)
        return Trunc32(std::nearbyint(double(v) * std::min(Dpi, kMaxDpi) / 96));
    return IEScaleByDPI(v);
}

void TIETextLayout::ResizeArrays() {
    // The extra entry is the position after the last character, where a caret at the end of the
    // text stands.
    const size_t n = size_t(CharCount()) + 1;
    CharHeight.assign(n, 0);
    CharWidth.assign(n, 0);
    CharLeading.assign(n, 0);
    // -1 marks a position that was not set; the scaling at the end of a pass skips such entries.
    CharX.assign(n, -1);
    CharY.assign(n, -1);
}

struct TIETextLayout::Line {
    int32_t Start = 0, End = 0; // characters Start .. End - 1
    // Top counts from the top of the first line. MarginY and the centring are added when it is
    // used.
    int32_t Top = 0, Height = 0, Leading = 0;
    bool EndsWithLineFeed = false;
    int32_t Right = 0; // x after the last character (area coordinates)
};

struct TIETextLayout::Glyph {
    int32_t Index = 0;
    int32_t X = 0; // where it is drawn (area coordinates)
    int32_t Baseline = 0;
    int32_t LineTop = 0;
    int32_t LineHeight = 0;
    // The capped justification space after the glyph; a selection's fill includes it to leave no
    // gaps.
    int32_t Extra = 0;
};

// A null canvas, or draw false, still gives the full layout without painting. Only a scale above 1
// has an effect: it multiplies the positions and the requested height.
void TIETextLayout::DrawText(QPainter* canvas, int32_t x0, int32_t y0, int32_t width,
                             int32_t height, bool draw, double scale, bool grow) {
    int32_t bottom = 0;
    int32_t centring = 0;
    if (VCenter != 0) {
        // A first pass without drawing measures the block, which is then centred. It keeps the
        // margins of the drawing pass (they differ for a box that may grow), so that the text
        // of a box being typed into sits where the drawn box will show it.
        if (LayoutPass(nullptr, x0, y0, width, height, false, scale, grow, 0, bottom, true))
            if (bottom > 0 && MarginY + bottom < height)
                centring = (height - MarginY - bottom) / 2;
    }
    LayoutPass(canvas, x0, y0, width, height, draw && canvas != nullptr, scale, grow, centring,
               bottom, false);
}

// Returns false only from a measuring pass whose lines do not fit the height; blockBottom is then
// left as it was. A measuring pass stops before anything is placed, so it leaves the character
// positions unset.
bool TIETextLayout::LayoutPass(QPainter* canvas, int32_t x0, int32_t y0, int32_t width,
                               int32_t height, bool draw, double scale, bool grow, int32_t centring,
                               int32_t& blockBottom, bool measureOnly) {
    const int32_t n = CharCount();
    // Sizes and spacings come from files: bounded so that no sum of them overflows.
    width = std::clamp(width, 0, kMaxArea);
    height = std::clamp(height, 0, kMaxArea);
    x0 = std::clamp(x0, -kMaxArea, kMaxArea);
    y0 = std::clamp(y0, -kMaxArea, kMaxArea);
    // May be negative, which moves the lines closer together.
    const int32_t spacing = std::clamp(LineSpacing, -0xFFFF, 0xFFFF);
    ResizeArrays();
    Overflow = 0;
    if (CollectPlainText != 0)
        PlainText.clear();
    if (BalloonMargins != 0) {
        MarginX = ScaleByOwnDpi(3);
        MarginY = ScaleByOwnDpi(1);
    } else if (NoMargins != 0) {
        MarginX = MarginY = 0;
    } else {
        MarginX = ScaleByOwnDpi(6);
        MarginY = ScaleByOwnDpi(4);
        // Above 96 DPI the margins grow faster than the scale: at 192 MarginX is 12 + 4 = 16 and
        // MarginY 8 + 2 = 10.
        if (Dpi > 96) {
            const int32_t dpi = std::min(Dpi, kMaxDpi);
            MarginX += int32_t(std::nearbyint((dpi - 96) / 96.0 * 4));
            MarginY += int32_t(std::nearbyint((dpi - 96) / 96.0 * 2));
        }
    }
    // A centred box of fixed height gets its vertical space from the centring instead.
    if (VCenter != 0 && !grow)
        MarginY = 0;
    // Can be zero or negative in a narrow box. The breaker then gives each character a line of its
    // own.
    const int32_t usable = width - 2 * MarginX;
    const bool antialias = Antialias != 0;

    // Fonts of the formats, made once per pass.
    const CharStyle boxStyle =
        MakeStyle(Font, TextBrushColor, TextBrushStyle, Alignment, antialias);
    // Filled on first use and never resized, so the references styleOf hands out stay valid for
    // the whole pass.
    std::vector<std::optional<CharStyle>> styles(Formats.size());
    auto styleOf = [&](int32_t i) -> const CharStyle& {
        if (UniformFormat != 0 || Formats.empty())
            return boxStyle;
        // A character without an entry, or with an index outside Formats, falls back to format 0.
        int32_t f = size_t(i) < CharFormats.size() ? CharFormats[size_t(i)] : 0;
        if (f < 0 || size_t(f) >= Formats.size())
            f = 0;
        std::optional<CharStyle>& s = styles[size_t(f)];
        if (!s) {
            const TIECharFormat& cf = Formats[size_t(f)];
            s = MakeStyle(CharFormatFont(cf), CharFormatBackColor(cf), CharFormatBrushStyle(cf),
                          CharFormatAlignment(cf), antialias);
        }
        return *s;
    };

    // Measuring.
    const char16_t* text = reinterpret_cast<const char16_t*>(Text.utf16());
    // Line breaking uses these full widths, since CharWidth saturates at 65535.
    std::vector<int32_t> widths(size_t(n) + 1, 0);
    for (int32_t i = 0; i < n; ++i) {
        const CharStyle& s = styleOf(i);
        const QFontMetrics fm(s.Font);
        const char16_t c = text[i];
        // Control characters below 31 and 127 count as a space, which is also how they are drawn.
        // In a surrogate pair the first half gets 0 and the second the width of the whole pair, so
        // the pair is counted once.
        int32_t w;
        if (c < 31 || c == 127)
            w = fm.horizontalAdvance(QChar(kSpace));
        else if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(text[i + 1]))
            w = 0;
        else if (IsLowSurrogate(c) && i > 0 && IsHighSurrogate(text[i - 1]))
            w = fm.horizontalAdvance(QString(reinterpret_cast<const QChar*>(text + i - 1), 2));
        else
            w = fm.horizontalAdvance(QChar(c));
        widths[size_t(i)] = w;
        CharWidth[size_t(i)] = Clamp16(w);
        if (c == kLineFeed) {
            // A line feed has a small height of its own, so it does not raise a line that has
            // text, but it gives a blank line its height.
            CharHeight[size_t(i)] = Clamp16(ScaleByOwnDpi(10));
        } else if (FixedCharHeight != 0) {
            // The leading stays 0 here, which puts the baseline at the bottom of the line.
            CharHeight[size_t(i)] = Clamp16(FixedCharHeight);
        } else {
            CharHeight[size_t(i)] = Clamp16(s.Height);
            CharLeading[size_t(i)] = Clamp16(s.Leading);
        }
    }
    // Only the first space of a run is a place to break; the others are ordinary characters.
    auto breakSpace = [&](int32_t i) {
        return text[i] == kSpace && (i == 0 || text[i - 1] != kSpace);
    };

    // Line breaking.
    std::vector<Line> lines;
    // Covers the whole text, not one line: Overflow is set only if a character is too wide before
    // any other has fitted.
    bool anyFitted = false;
    // Every way out of the inner loop leaves End beyond Start, so each line takes at least one
    // character and the loop ends.
    for (int32_t s = 0, top = 0; s < n;) {
        Line line;
        line.Start = s;
        line.End = n;
        int32_t x = 0;
        for (int32_t i = s; i < n; ++i) {
            const char16_t c = text[i];
            if (c == kLineFeed) {
                line.End = i + 1;
                line.EndsWithLineFeed = true;
                break;
            }
            // The 2 is the gap between the margin and the first character. With 100 usable pixels,
            // a character 10 wide still fits at x = 80 (92) but not at x = 88 (100).
            if (x + widths[size_t(i)] + 2 >= usable) {
                if (breakSpace(i) && i > s) {
                    line.End = i + 1; // the space hangs at the end of the line
                    break;
                }
                // A line's first character stays on it even when it does not fit; otherwise the
                // same empty line would repeat forever.
                if (i == s) {
                    if (!anyFitted)
                        Overflow = 1;
                    line.End = i + 1;
                    break;
                }
                // If the search below finds no break, the word is cut before the character that
                // did not fit. In "ab cd" with no room for the d, the search steps back to the
                // space, so the line keeps "ab " and the next one starts at the c.
                line.End = i;
                for (int32_t j = i; j > s; --j)
                    if (breakSpace(j - 1) ||
                        !(IEVKeepsTogether(text[j - 1]) && IEVKeepsTogether(text[j]))) {
                        line.End = j;
                        break;
                    }
                break;
            }
            x += widths[size_t(i)];
            anyFitted = true;
        }
        for (int32_t i = line.Start; i < line.End; ++i) {
            // The tallest character and the largest leading may come from different characters.
            line.Height = std::max<int32_t>(line.Height, CharHeight[size_t(i)]);
            line.Leading = std::max<int32_t>(line.Leading, CharLeading[size_t(i)]);
        }
        line.Top = top;
        top =
            int32_t(std::clamp<int64_t>(int64_t(top) + line.Height + spacing, -kMaxArea, kMaxArea));
        s = line.End;
        lines.push_back(line);
        // The leading stands on both sides and cancels out: the pass fails once a line's bottom
        // plus both margins exceeds the height.
        if (measureOnly &&
            line.Top + MarginY + line.Height - line.Leading > height - MarginY - line.Leading)
            return false; // the block does not fit: no centring
    }
    // An empty text, or one of line feeds only, still has the height of the next character.
    const CharStyle current = MakeStyle(CharFormatFont(CurrentFormat), 0, bsClear, 0, antialias);
    // Also stays true for an empty text, as the loop has nothing to look at.
    bool onlyLineFeeds = true;
    for (int32_t i = 0; i < n && onlyLineFeeds; ++i)
        onlyLineFeeds = text[i] == kLineFeed;
    if (measureOnly) {
        // An empty text measures 0, which DrawText does not centre. In a box that may grow, the
        // height of the current format replaces it below, so that the caret is centred before
        // anything is typed.
        blockBottom = lines.empty() ? 0 : MarginY + lines.back().Top + lines.back().Height;
        if (onlyLineFeeds && grow)
            blockBottom = std::abs(CharFormatFont(CurrentFormat).Height);
        return true;
    }

    // Placing (and drawing).
    std::vector<Glyph> glyphs;
    for (size_t li = 0; li < lines.size(); ++li) {
        Line& line = lines[li];
        int32_t last = line.End - 1;
        // With mixed formats the line's last character decides, and this is read while last still
        // includes the line feed.
        const uint8_t align = UniformFormat != 0 ? Alignment : styleOf(last).Alignment;
        if (line.EndsWithLineFeed)
            --last; // the line feed is no part of the line's width
        int32_t used = 0;
        for (int32_t i = line.Start; i <= last; ++i)
            used += widths[size_t(i)];
        // A line holding just a line feed has last before Start, hence the range check. A space at
        // the end of the line is left out of the alignment, so that the visible text meets the
        // edge.
        const bool hanging = last >= line.Start && text[last] == kSpace;
        const int32_t hangWidth = hanging ? widths[size_t(last)] : 0;
        const int32_t rightEdge = MarginX + 2 + used;
        int32_t offset = 0, charExtra = 0, spaceExtra = 0, spaceMore = 0;
        if (align == 1) {
            // With MarginX 6, 100 usable pixels and a text 40 wide, rightEdge is 48 and the offset
            // 106 - 48 - 1 = 57. The text then covers 65 up to 105, one pixel short of the margin.
            offset = usable + MarginX - rightEdge - 1 + hangWidth;
        } else if (align == 2) {
            offset = (usable + MarginX - rightEdge) / 2 + hangWidth / 2;
        } else if (align == 3 && !line.EndsWithLineFeed && line.End < n) {
            const int32_t d = used - hangWidth;
            int32_t f = 0, g = 0;
            for (int32_t i = line.Start; i <= last - (hanging ? 1 : 0); ++i)
                (text[i] == kSpace ? g : f) += 1;
            const int32_t room = usable - d;
            // A space takes five times the share of another character. With 47 pixels to spare, 10
            // characters and 2 spaces, h = 47 / 20 = 2, so characters get 2 and spaces 10. The
            // remaining 7 pixels add 3 to each space, and one stays unused. If h is 0, the spaces
            // alone share the room.
            const int32_t h = f + 5 * g > 0 ? room / (f + 5 * g) : 0;
            if (h > 0) {
                spaceExtra = 5 * h;
                charExtra = h;
            } else if (g > 0) {
                spaceExtra = room / g;
            }
            const int32_t remainder = room - g * spaceExtra - f * charExtra;
            if (remainder > 0 && g > 0)
                spaceMore = remainder / g;
        }
        const int32_t top = line.Top + MarginY + centring;
        // One baseline serves the whole line, so characters of different sizes stand on it
        // together.
        const int32_t baseline = top + line.Height - line.Leading;
        // Lets a line that runs slightly over the bottom still be drawn; a centred box grants a
        // quarter of it. Lines beyond it, except the first, lose only their glyphs and still get
        // positions for the caret.
        const int32_t allowance =
            std::max<int32_t>(MarginY + 8, int32_t(std::nearbyint(line.Height / 2.0)));
        const bool visible = li == 0 || baseline <= height - MarginY - line.Leading +
                                                        (VCenter != 0 ? allowance / 4 : allowance);
        // The layout takes the full justification extras; the glyphs are drawn with them
        // capped, so that a sparse line does not tear its words apart.
        int32_t x = offset, drawnX = offset;
        for (int32_t i = line.Start; i < line.End; ++i) {
            CharX[size_t(i)] = x + MarginX + 2;
            CharY[size_t(i)] = top;
            int32_t extra = 0, drawnExtra = 0;
            if (i <= last - (hanging ? 1 : 0)) {
                const int32_t w = widths[size_t(i)];
                extra = text[i] == kSpace ? spaceExtra + spaceMore : charExtra;
                // For example, a character 20 wide is drawn with at most 3 extra pixels, and a
                // space with at most three times its width.
                drawnExtra = text[i] == kSpace ? std::min(extra, 3 * w)
                                               : std::min(extra, int32_t(std::nearbyint(w * 0.15)));
            }
            if (draw && visible && text[i] != kLineFeed)
                glyphs.push_back({i, drawnX + MarginX + 2, baseline, top, line.Height, drawnExtra});
            x += widths[size_t(i)] + extra;
            drawnX += widths[size_t(i)] + drawnExtra;
            if (CollectPlainText != 0)
                PlainText += QChar(text[i]);
        }
        line.Right = x + MarginX + 2;
        // Turns the wrapping into real line ends, so the collected text ends every line with a
        // line feed.
        if (CollectPlainText != 0 && !line.EndsWithLineFeed)
            PlainText += QChar(kLineFeed);
    }
    // After a final line feed the end position is the start of a new line below. An empty text has
    // no lines, and its entry stays at -1.
    const size_t endIndex = size_t(n);
    if (!lines.empty()) {
        const Line& end = lines.back();
        const bool newLine = end.EndsWithLineFeed;
        CharX[endIndex] = newLine ? MarginX + 2 : end.Right;
        CharY[endIndex] = newLine ? end.Top + end.Height + spacing + MarginY + centring
                                  : end.Top + MarginY + centring;
    }

    // Drawing, at zoom 1 or with every glyph scaled by the zoom.
    if (draw && !glyphs.empty()) {
        canvas->save();
        const double z = Zoom > 0 && std::isfinite(Zoom) ? Zoom : 1.0;
        const TColor boxBack = BoxBrushStyle == bsClear ? TextBrushColor : BoxBrushColor;
        // Read before the loop, which changes the pen for each glyph.
        const QColor keptPen = canvas->pen().color(), keptBrush = canvas->brush().color();
        std::optional<int32_t> fontOf;
        for (const Glyph& g : glyphs) {
            const int32_t i = g.Index;
            if (IsHighSurrogate(text[i]) && i + 1 < n && IsLowSurrogate(text[i + 1]))
                continue; // drawn with its second half
            const CharStyle& s = styleOf(i);
            const int32_t fmt = UniformFormat != 0
                                    ? -1
                                    : (size_t(i) < CharFormats.size() ? CharFormats[size_t(i)] : 0);
            // The font is set only when the format index changes. The optional starts empty, so
            // the first glyph sets it even for -1, the index of uniform text.
            if (fontOf != fmt) {
                QFont f = s.Font;
                if (z != 1.0)
                    f.setPixelSize(std::max(1, Trunc32(f.pixelSize() * z)));
                canvas->setFont(f);
                fontOf = fmt;
            }
            // The override below has the last word on the glyph colour, but it does not affect the
            // backgrounds.
            QColor color = KeepCanvasColours != 0 ? keptPen : IEVToQColor(s.Color);
            if (OverrideTextColour != 0)
                color = IEVToQColor(OverrideColour);
            const double gx = x0 + g.X * z;
            const int32_t w = widths[size_t(i)] + g.Extra;
            const bool selected = i >= SelStart && i < SelEnd;
            if (selected) {
                int grey = s.BrushStyle == bsClear ? 168 : 198;
                const TColor greyColor = TColor(grey) * 0x010101u;
                const TColor textColor = TColor(color.red()) | (TColor(color.green()) << 8) |
                                         (TColor(color.blue()) << 16);
                // The selection grey becomes 50 darker when it would hide the text or merge with
                // the box, for example 198 becomes 148.
                if (Near(greyColor, textColor) || Near(greyColor, boxBack))
                    grey -= 50;
                // A selection fills the full line height and the justification gap, while a plain
                // background covers just the character's own cell.
                canvas->fillRect(QRectF(gx, y0 + g.LineTop * z, w * z, g.LineHeight * z),
                                 QColor(grey, grey, grey));
            } else if (s.BrushStyle == bsSolid) {
                const QColor back = KeepCanvasColours != 0 ? keptBrush : IEVToQColor(s.Back);
                canvas->fillRect(QRectF(gx, y0 + (g.Baseline - s.Ascent) * z, widths[size_t(i)] * z,
                                        (s.Ascent + s.Descent) * z),
                                 back);
            }
            canvas->setPen(color);
            QString glyph = text[i] == kSpace || text[i] < 31 || text[i] == 127
                                ? QString(QChar(kSpace))
                                : QString(QChar(text[i]));
            if (IsLowSurrogate(text[i]) && i > 0 && IsHighSurrogate(text[i - 1]))
                glyph = QString(reinterpret_cast<const QChar*>(text + i - 1), 2);
            canvas->drawText(QPointF(gx, y0 + g.Baseline * z), glyph);
        }
        canvas->restore();
    }

    // Growth: the box asks for the height its text needs.
    if (grow && !lines.empty()) {
        const Line& end = lines.back();
        const int32_t bottom = MarginY + end.Top + end.Height;
        // Leaves a tenth of the last line's height, rounded up, and a margin below the text. With
        // MarginY 4 and a last line at 20 with height 16, this is 40 + 2 + 4 = 46, or 92 at zoom
        // 2.
        double needed = std::ceil(double(bottom + (end.Height + 9) / 10 + MarginY) * Zoom);
        if (scale > 1)
            needed = std::nearbyint(needed * scale);
        const int32_t want = Trunc32(needed);
        if (want > ClientHeight) {
            // ClientHeight is raised before the callback, so a layout started from there does not
            // ask for the same height again. This branch only enlarges the box, and it leaves
            // before the caret is updated.
            const int32_t delta = want - ClientHeight;
            ClientHeight = want;
            if (OnNeedHeight)
                OnNeedHeight(delta, LayoutHeight);
            return true; // the resize lays out again
        }
    }

    // Caret geometry.
    const int32_t caret = std::clamp(CaretPos, 0, n);
    const auto zoomValue = [this](int32_t v) { return Trunc32(v * Zoom); };
    // The second caret place, at the end of the previous line, exists only where a line was
    // wrapped. An index of -1 says there is none.
    WrapCaretX = WrapCaretY = -1;
    WrapCaretHeight = 0;
    WrapCaretIndex = -1;
    // Keeps this value when the caret stands after the last character, which belongs to no line.
    size_t caretLine = lines.size();
    for (size_t li = 0; li < lines.size(); ++li)
        if (caret >= lines[li].Start && caret < lines[li].End)
            caretLine = li;
    // The caret is on a blank line if there is no text, if it follows a final line feed, or if it
    // stands on a line feed that begins the text or follows another.
    const bool emptyLine =
        n == 0 || (caret == n && text[n - 1] == kLineFeed) ||
        (caret < n && text[caret] == kLineFeed && (caret == 0 || text[caret - 1] == kLineFeed));
    if (emptyLine) {
        // A blank line has no text to align, so the format for the next typed character decides
        // where the caret stands.
        const uint8_t a = CharFormatAlignment(CurrentFormat);
        const int32_t x = a == 2   ? MarginX + usable / 2
                          : a == 1 ? MarginX + usable - 1
                                   : MarginX + 2;
        CaretX = zoomValue(x);
        CaretY = zoomValue(caret < n               ? CharY[size_t(caret)]
                           : CharY[size_t(n)] >= 0 ? CharY[size_t(n)]
                                                   : MarginY + centring);
        CaretHeight = zoomValue(current.Height);
    } else if (caretLine < lines.size()) {
        CaretX = zoomValue(CharX[size_t(caret)]);
        CaretY = zoomValue(CharY[size_t(caret)]);
        CaretHeight = zoomValue(lines[caretLine].Height);
        // At a wrap the same index is both the start of this line and the end of the one before,
        // so both places are reported.
        if (caretLine > 0 && caret == lines[caretLine].Start &&
            !lines[caretLine - 1].EndsWithLineFeed) {
            const Line& prev = lines[caretLine - 1];
            // A hanging space may reach past the box, so the caret is held inside it.
            WrapCaretX = zoomValue(std::min(prev.Right, width - 1));
            WrapCaretY = zoomValue(prev.Top + MarginY + centring);
            WrapCaretHeight = zoomValue(prev.Height);
            WrapCaretIndex = caret;
        }
    } else {
        // The text is not empty here, as that case counts as a blank line above, so lines.back()
        // exists.
        CaretX = zoomValue(CharX[size_t(n)]);
        CaretY = zoomValue(CharY[size_t(n)]);
        CaretHeight = zoomValue(lines.back().Height);
    }
    if (Zoom != 1.0)
        for (size_t i = 0; i < CharX.size(); ++i)
            if (CharX[i] >= 0) {
                CharX[i] = zoomValue(CharX[i]);
                CharY[i] = zoomValue(CharY[i]);
            }
    if (scale > 1) {
        for (size_t i = 0; i < CharX.size(); ++i)
            if (CharX[i] >= 0) {
                CharX[i] = Trunc32(CharX[i] * scale);
                CharY[i] = Trunc32(CharY[i] * scale);
            }
        CaretX = Trunc32(CaretX * scale);
        CaretY = Trunc32(CaretY * scale);
        CaretHeight = Trunc32(CaretHeight * scale);
    }
    // Written after the scaling, because the caret values are already scaled and would otherwise
    // be multiplied twice. On a blank line this replaces the left-aligned position with the
    // aligned one.
    CharX[size_t(caret)] = CaretX;
    CharY[size_t(caret)] = CaretY;
    return true;
}

// With draw false the image keeps its content, but the layout and caret are still computed.
void TIETextLayout::RenderToBackBitmap(QImage& back, bool draw, bool grow) {
    if (back.isNull())
        return;
    const double zoom = Zoom > 0 && std::isfinite(Zoom) ? Zoom : 1.0;
    // The stored layout size is used only if both its sides are positive. Otherwise the image size
    // is taken back to zoom 1: 300 pixels at zoom 2 give 150.
    const int32_t w = LayoutWidth > 0 && LayoutHeight > 0
                          ? LayoutWidth
                          : int32_t(std::nearbyint(back.width() / zoom));
    const int32_t h = LayoutWidth > 0 && LayoutHeight > 0
                          ? LayoutHeight
                          : int32_t(std::nearbyint(back.height() / zoom));
    if (zoom <= 1.00001) {
        QPainter painter(&back);
        DrawText(&painter, 0, 0, w, h, draw, 0, grow);
        return;
    }
    // Zoomed in: the text is drawn at 100 % and enlarged, as the merged image will show it.
    const QSize small(std::max(1, int(std::nearbyint(back.width() / zoom))),
                      std::max(1, int(std::nearbyint(back.height() / zoom))));
    QImage zoomBitmap = back.scaled(small, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The zoom goes in as DrawText's scale instead, so the glyphs are painted at their plain size
    // while the positions and caret come back enlarged. The member must be restored afterwards.
    Zoom = 1.0;
    {
        // The inner block ends this painter before the bitmap is read for enlarging.
        QPainter painter(&zoomBitmap);
        DrawText(&painter, 0, 0, w, h, draw, zoom, grow);
    }
    Zoom = zoom;
    if (draw)
        back = zoomBitmap.scaled(back.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace orbipix
