/*
 * Draws the frames of a transition from the picture Current to the picture Next into Output.
 * Prepare sizes the three frames, Step draws one moment at a progress from 0 to 1024, and RenderAt
 * gets a single moment from a step at 0 and one more. Named types go through the effect table with
 * the progress turned into a percentage; the others are drawn here. Many types only add to what
 * Output already holds, so a run has to start at 0 and go forward. Begin must come before a new
 * run, because the random types count what they have drawn.
 */
#include "imaging/view/transitions/transitionframes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orbipix {

int32_t IENear(double x) {
    return int32_t(std::nearbyint(x));
}

// Computes a * b / c with a 64-bit product, which cannot overflow, and rounds halves away from
// zero: 7 * 1 / 2 gives 4 and -7 * 1 / 2 gives -4. A zero divisor gives -1, which looks the same
// as a true result of -1.
int32_t IEMulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0)
        return -1;
    const int64_t product = int64_t(a) * b;
    int64_t half = std::abs(int64_t(c)) / 2;
    const bool negative = (product < 0) != (c < 0);
    const int64_t q = (std::abs(product) + half) / std::abs(int64_t(c));
    return int32_t(negative ? -q : q);
}

// Returns 0 to n - 1 and advances the caller's state; an n of 0 or less leaves the state alone.
// The state must not be 0, because shifts and xors keep it at 0 and each result would then be 0.
int32_t IERandom(uint64_t& state, int32_t n) {
    if (n <= 0)
        return 0;
    // xorshift64*, then the high bits scaled to the range.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t r = (state * 0x2545F4914F6CDD1Dull) >> 32;
    return int32_t((r * uint64_t(n)) >> 32);
}

TIEProgressExtents IEProgressExtents(int32_t width, int32_t height, int32_t percentage) {
    TIEProgressExtents e;
    const bool wide = width >= height;
    const int32_t longer = wide ? width : height, shorter = wide ? height : width;
    if (longer <= 0)
        return e;
    const int32_t along = IEMulDiv(longer, percentage, 100);
    // Derived from the rounded first extent, so the two keep the frame's proportions and both
    // reach the full side at 100. For 300 by 200 at 50 percent, along is 150 and across is 150 *
    // 200 / 300 = 100.
    const int32_t across = IEMulDiv(along, shorter, longer);
    e.X = wide ? along : across;
    e.Y = wide ? across : along;
    // One ninetieth of the longer side; tiny frames would divide by zero.
    e.S = std::max(IEMulDiv(longer, 1, 90), 1);
    return e;
}

void TIETransitionFrames::Prepare(int32_t width, int32_t height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    // A frame that already fits keeps its pixels; a new one is uninitialized, so Current and Next
    // need filling afterwards. The row copies below count on 3 bytes a pixel.
    for (QImage* frame : {&Output, &Current, &Next})
        if (frame->width() != width_ || frame->height() != height_ ||
            frame->format() != QImage::Format_BGR888)
            *frame = QImage(width_, height_, QImage::Format_BGR888);
    Begin();
}

void TIETransitionFrames::Begin() {
    // Neither the random state nor Output is reset here; the step at 0 restores the picture.
    previousCount_ = 0;
}

void TIETransitionFrames::RenderAt(int32_t type, int32_t percentage) {
    Begin();
    Step(type, 0);
    // The division drops less than one part in 1024, so a named effect gets the same percentage
    // back: 33 becomes 337, and 337 / 1024 rounds to 33 percent.
    const int32_t p = std::clamp(percentage, 0, 100) * 1024 / 100;
    if (p > 0)
        Step(type, p);
}

namespace {

void CopyFrame(QImage& dst, const QImage& src) {
    const int32_t h = std::min(dst.height(), src.height());
    const size_t bytes = size_t(std::min(dst.width(), src.width())) * 3;
    // Goes row by row because QImage pads its lines to 4 bytes, so the pixel data is not one
    // unbroken block.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(dst.scanLine(y), src.constScanLine(y), bytes);
}

// Copies rectangle (x, y, w, h) of `src` to the same place of `dst`.
void BlitSame(QImage& dst, const QImage& src, int32_t x, int32_t y, int32_t w, int32_t h) {
    IEStretchCopy(dst, {x, y, x + w, y + h}, src, {x, y, x + w, y + h});
}

} // namespace

void TIETransitionFrames::DrawCurrentAtStart(int32_t p) {
    if (p == 0)
        CopyFrame(Output, Current);
}

void TIETransitionFrames::Blend(const QImage& a, const QImage& b, int32_t p) {
    // The weights add up to 1024, so the shift by 10 divides by their sum. At p = 256 the values
    // 100 and 200 give (100 * 768 + 200 * 256) >> 10 = 125. A p above 1024 would wrap wa; Step
    // clamps it.
    const uint32_t wb = uint32_t(p), wa = 1024 - wb;
    const size_t bytes = size_t(width_) * 3;
    for (int32_t y = 0; y < height_; ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        uchar* out = Output.scanLine(y);
        for (size_t i = 0; i < bytes; ++i)
            out[i] = uchar((ra[i] * wa + rb[i] * wb) >> 10);
    }
}

// Fade-out (toColor): the picture gives way to the background with the progress; fade-in: the
// background gives way to the picture.
void TIETransitionFrames::BlendWithColor(const QImage& picture, int32_t p, bool toColor) {
    // The background's share is p for a fade-out and the remainder for a fade-in, so p = 256 gives
    // 256 or 768.
    const uint32_t wc = toColor ? uint32_t(p) : uint32_t(1024 - p), wp = 1024 - wc;
    const bool bgr = Output.format() != QImage::Format_RGB888;
    const uint32_t c0 = bgr ? qBlue(Background) : qRed(Background), c1 = qGreen(Background),
                   c2 = bgr ? qRed(Background) : qBlue(Background);
    const uint32_t k0 = c0 * wc, k1 = c1 * wc, k2 = c2 * wc;
    for (int32_t y = 0; y < height_; ++y) {
        const uchar* in = picture.constScanLine(y);
        uchar* out = Output.scanLine(y);
        for (int32_t x = 0; x < width_; ++x, in += 3, out += 3) {
            out[0] = uchar((k0 + in[0] * wp) >> 10);
            out[1] = uchar((k1 + in[1] * wp) >> 10);
            out[2] = uchar((k2 + in[2] * wp) >> 10);
        }
    }
}

// Joins each frame from two pictures at an edge that moves with p. The whole output is rewritten,
// so a step does not depend on earlier ones.
void TIETransitionFrames::CopyRows(int32_t type, int32_t p) {
    const int32_t W = width_, H = height_;
    const size_t row = size_t(W) * 3;
    // These range tests need the four sideways types to be numbered together, with the two
    // left-to-right ones first.
    if (type >= iettMoveLeftRight1 && type <= iettMoveRightLeft2) {
        const bool nextFirst = type <= iettMoveLeftRight2;
        const int32_t c = nextFirst ? (p * W) >> 10 : ((1024 - p) * W) >> 10;
        // Reading the tail of the first picture makes it move with the edge; reading its start
        // keeps it still. The second picture is read from column 0 and so moves with the edge. For
        // iettMoveLeftRight1 with W = 200 and p = 256, c is 50: columns 150 to 199 of Next come
        // first, then columns 0 to 149 of Current.
        const bool firstTail = type == iettMoveLeftRight1 || type == iettMoveRightLeft1;
        const QImage& first = nextFirst ? Next : Current;
        const QImage& second = nextFirst ? Current : Next;
        for (int32_t y = 0; y < H; ++y) {
            uchar* out = Output.scanLine(y);
            const uchar* a = first.constScanLine(y) + (firstTail ? size_t(W - c) * 3 : 0);
            std::memcpy(out, a, size_t(c) * 3);
            std::memcpy(out + size_t(c) * 3, second.constScanLine(y), size_t(W - c) * 3);
        }
        return;
    }
    // Whole rows: the top n rows and the rest.
    int32_t n = 0;
    const QImage* top = nullptr;
    const QImage* rest = nullptr;
    int32_t topFrom = 0, restFrom = 0;
    switch (type) {
    case iettMoveUpDown1:
        n = (p * H) >> 10;
        top = &Next, topFrom = H - n, rest = &Current, restFrom = 0;
        break;
    case iettMoveUpDown2:
        n = (p * H) >> 10;
        top = &Next, topFrom = 0, rest = &Current, restFrom = 0;
        break;
    case iettMoveDownUp1:
        n = ((1024 - p) * H) >> 10;
        top = &Current, topFrom = H - n, rest = &Next, restFrom = 0;
        break;
    default: // iettMoveDownUp2
        n = ((1024 - p) * H) >> 10;
        // Starting at row n keeps Next still while Current moves up off it. iettMoveRightLeft2
        // does the reverse: Next slides in over a still Current.
        top = &Current, topFrom = H - n, rest = &Next, restFrom = n;
        break;
    }
    for (int32_t y = 0; y < n; ++y)
        std::memcpy(Output.scanLine(y), top->constScanLine(topFrom + y), row);
    for (int32_t y = n; y < H; ++y)
        std::memcpy(Output.scanLine(y), rest->constScanLine(restFrom + y - n), row);
}

void TIETransitionFrames::RandomPoints(int32_t p) {
    if (p == 0) {
        CopyFrame(Output, Current);
        return;
    }
    // This is the number of points per row since the start, growing with the square of p; only the
    // difference from the last step is drawn. Columns can repeat, so the total may pass the width:
    // for a width of 180 it is 256 at p = 512 and 1024 at the end.
    const int32_t total = IENear(double(width_) * p * (double(p) / 180.0) / 1024.0);
    const int32_t fresh = total - previousCount_;
    previousCount_ = total;
    for (int32_t y = 0; y < height_; ++y) {
        const uchar* in = Next.constScanLine(y);
        uchar* out = Output.scanLine(y);
        for (int32_t i = 0; i < fresh; ++i) {
            const int32_t x = IERandom(random_, width_) * 3;
            out[x] = in[x];
            out[x + 1] = in[x + 1];
            out[x + 2] = in[x + 2];
        }
    }
}

void TIETransitionFrames::RandomBoxes(int32_t p) {
    DrawCurrentAtStart(p);
    if (p == 0)
        return;
    const int32_t cells = (width_ * height_) / 64;
    const int32_t total = IENear(double(p) * cells * (double(p) / 180.0) / 1024.0);
    for (int32_t i = previousCount_; i < total; ++i) {
        // Clearing the low three bits puts the box on a grid of 8, so 77 becomes 72. A box at the
        // edge can reach past the frame, as 96 to 104 does in a width of 100.
        const int32_t x = IERandom(random_, width_) & ~7;
        const int32_t y = IERandom(random_, height_) & ~7;
        BlitSame(Output, Next, x, y, 8, 8);
    }
    previousCount_ = total;
}

// Draws upright and level lines only; other pairs of points draw nothing. The bounds tests matter
// because a wipe's edge can equal the frame's width or height.
void TIETransitionFrames::RedLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const bool bgr = Output.format() != QImage::Format_RGB888;
    const uchar red[3] = {uchar(bgr ? 0 : 255), 0, uchar(bgr ? 255 : 0)};
    if (x0 == x1) { // a column; the end point is not drawn
        if (x0 < 0 || x0 >= width_)
            return;
        for (int32_t y = std::max(y0, 0); y < std::min(y1, height_); ++y)
            std::memcpy(Output.scanLine(y) + x0 * 3, red, 3);
    } else if (y0 == y1) {
        if (y0 < 0 || y0 >= height_)
            return;
        uchar* out = Output.scanLine(y0);
        for (int32_t x = std::max(x0, 0); x < std::min(x1, width_); ++x)
            std::memcpy(out + x * 3, red, 3);
    }
}

void TIETransitionFrames::PanZoom(int32_t p) {
    // A missing picture, like an empty rectangle below, leaves Output as it was, and Step still
    // returns true.
    if (!PanZoomSource || PanZoomSource->isNull())
        return;
    auto edge = [p](int32_t start, int32_t end) {
        // Moves linearly from start to end and drops the fraction: 100 to 200 at p = 512 gives
        // 150.
        return int32_t(std::trunc(start - double(p) * (start - end) / 1024.0));
    };
    const int32_t left = std::max(edge(PanZoomStart.Left, PanZoomEnd.Left), 0);
    const int32_t top = std::max(edge(PanZoomStart.Top, PanZoomEnd.Top), 0);
    const int32_t right = edge(PanZoomStart.Right, PanZoomEnd.Right);
    const int32_t bottom = edge(PanZoomStart.Bottom, PanZoomEnd.Bottom);
    const int32_t w = std::min(PanZoomSource->width() - 1, right - left);
    const int32_t h = std::min(PanZoomSource->height() - 1, bottom - top);
    if (w <= 0 || h <= 0)
        return;
    IEStretchCopy(Output, {0, 0, width_, height_}, *PanZoomSource, {left, top, left + w, top + h});
}

// Returns false when Output is null, the sizes differ, the type is unknown or its table slot has
// no procedure. The drawing loops use the size set by Prepare, so frames replaced by the caller
// must keep that size.
bool TIETransitionFrames::Step(int32_t type, int32_t p) {
    p = std::clamp(p, 0, 1024);
    const int32_t W = width_, H = height_;
    if (Output.isNull() || Current.size() != Output.size() || Next.size() != Output.size())
        return false;
    if (type >= kIEFirstNamedTransition && type <= kIELastNamedTransition) {
        // The canvas handed to the effects has no Current, so it is put into Output here. This
        // returns true before the table slot is looked at.
        if (p == 0) {
            CopyFrame(Output, Current);
            return true;
        }
        const TIEEffect& effect = IEEffectTable()[type - 1];
        if (!effect.Procedure)
            return false;
        TIEEffectCanvas canvas{&Output, &Next, &region_, &region2_, &snapshot_, &random_};
        // Rounding to whole percents means neighbouring steps can draw the same extents: p = 5
        // gives 0 and p = 6 gives 1.
        effect.Procedure(canvas, IENear(double(p) / 1024.0 * 100.0));
        return true;
    }
    switch (type) {
    case iettCrossDissolve:
        Blend(Current, Next, p);
        break;
    case iettFadeOut:
        BlendWithColor(Current, p, true);
        break;
    case iettFadeIn:
        BlendWithColor(Next, p, false);
        break;
    case iettFadeOutIn:
        // Each half runs at double speed and they meet at the plain background: p = 512 is a
        // fade-in at 0, and p = 768 is one at 512.
        if (p < 512)
            BlendWithColor(Current, 2 * p, true);
        else
            BlendWithColor(Next, 2 * p - 1024, false);
        break;
    case iettLeftRight1:
    case iettLeftRight2: {
        DrawCurrentAtStart(p);
        const int32_t x = (p * W) >> 10;
        // Also covers the red line that the step before left at a smaller x. At p = 1024 x equals
        // W, and RedLine draws nothing.
        BlitSame(Output, Next, 0, 0, x, H);
        if (type == iettLeftRight2)
            RedLine(x, 0, x, H);
        break;
    }
    case iettRightLeft1:
    case iettRightLeft2: {
        DrawCurrentAtStart(p);
        const int32_t x = IENear(double(W) * (1024 - p) / 1024.0);
        BlitSame(Output, Next, x, 0, IENear(double(p) * W / 1024.0), H);
        if (type == iettRightLeft2)
            RedLine(x, 0, x, H);
        break;
    }
    case iettUpDown1:
    case iettUpDown2: {
        DrawCurrentAtStart(p);
        const int32_t y = IENear(double(p) * H / 1024.0);
        BlitSame(Output, Next, 0, 0, W, y);
        if (type == iettUpDown2)
            RedLine(0, y, W, y);
        break;
    }
    case iettDownUp1:
    case iettDownUp2: {
        DrawCurrentAtStart(p);
        const int32_t y = IENear(double(H) * (1024 - p) / 1024.0);
        BlitSame(Output, Next, 0, y, W, IENear(double(p) * H / 1024.0));
        if (type == iettDownUp2)
            RedLine(0, y, W, y);
        break;
    }
    case iettFromUpLeft:
    case iettFromUpRight:
    case iettFromBottomLeft:
    case iettFromBottomRight: {
        DrawCurrentAtStart(p);
        // The offsets start at a whole frame and end at 0, where Next lies in place. With W = 200,
        // p = 256 gives dx = 150.
        const int32_t dx = ((1024 - p) * W) >> 10, dy = ((1024 - p) * H) >> 10;
        const bool right = type == iettFromUpRight || type == iettFromBottomRight;
        const bool bottom = type == iettFromBottomLeft || type == iettFromBottomRight;
        IEBlitAt(Output, Next, right ? dx : -dx, bottom ? dy : -dy);
        break;
    }
    case iettMoveLeftRight1:
    case iettMoveLeftRight2:
    case iettMoveRightLeft1:
    case iettMoveRightLeft2:
    case iettMoveUpDown1:
    case iettMoveUpDown2:
    case iettMoveDownUp1:
    case iettMoveDownUp2:
        CopyRows(type, p);
        break;
    case iettRandomPoints:
        RandomPoints(p);
        break;
    case iettRandomBoxes:
        RandomBoxes(p);
        break;
    case iettCenter1: {
        DrawCurrentAtStart(p);
        // The window is centred and shows Next unscaled: W = 200 at p = 512 gives x = 50 and a
        // width of 100.
        const int32_t x = W / 2 - ((p * (W / 2)) >> 10), y = H / 2 - ((p * (H / 2)) >> 10);
        BlitSame(Output, Next, x, y, (p * W) >> 10, (p * H) >> 10);
        break;
    }
    case iettCenter2: {
        // Next is laid down at each step because the window of Current shrinks, and the border it
        // gives up must show Next.
        CopyFrame(Output, Next);
        const int32_t d = 1024 - p;
        const int32_t x = W / 2 - ((d * (W / 2)) >> 10), y = H / 2 - ((d * (H / 2)) >> 10);
        BlitSame(Output, Current, x, y, (d * W) >> 10, (d * H) >> 10);
        break;
    }
    case iettCenterZoom1:
    case iettCenterZoom2: {
        const bool in = type == iettCenterZoom1;
        if (in)
            DrawCurrentAtStart(p);
        else
            CopyFrame(Output, Next);
        // The whole picture is scaled to this share of the frame: with W = 200, iettCenterZoom1 at
        // p = 256 gives w = 50 and x = 75. For iettCenterZoom2 the share runs down to 0 instead.
        const int32_t share = in ? p : 1024 - p;
        const int32_t w = (share * W) >> 10, h = (share * H) >> 10;
        const int32_t x = (W - w) / 2, y = (H - h) / 2;
        const QImage& picture = in ? Next : Current;
        IEStretchCopy(Output, {x, y, x + w, y + h}, picture, {0, 0, W, H});
        break;
    }
    case iettPanZoom:
        PanZoom(p);
        break;
    default:
        return false;
    }
    return true;
}

} // namespace orbipix
