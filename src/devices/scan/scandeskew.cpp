/*
 * Measures how far a scanned page is turned and straightens it. DetectSkewAngle works on a black
 * and white copy, at most 4000 pixels a side, where FindPageContent locates the dark pixels so
 * that the angle is taken from that part alone. The angle and content centre it returns fit the
 * parameters of RotateAroundContent, which changes the caller's bitmap and fills the new corners
 * with the colour from EstimatePaperColor. A centre of (-1, -1) is a valid input there and means a
 * turn about the middle of the page. No state is kept between calls.
 */
#include "devices/scan/scandeskew.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/processing/imagoproc.h"

namespace orbipix {

namespace {

// Skew detection looks at a copy no larger than this.
constexpr int32_t kDetectMaxSide = 4000;
// The canvas is not enlarged for the turn beyond this many pixels.
constexpr int64_t kMaxEnlargedPixels = 200000000;

// A clear bit is black, and the highest bit of a byte is its leftmost pixel: x = 10 reads byte 1
// with mask 0x20.
bool IsDark(const uint8_t* row, int32_t x) {
    return (row[x >> 3] & (0x80 >> (x & 7))) == 0;
}

// Red goes into the lowest byte: (255, 240, 230) gives 0xE6F0FF.
TColor RGBColor(int32_t r, int32_t g, int32_t b) {
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

} // namespace

// Counts black pixels per row and column, then walks inwards from each side until the share set by
// percent is reached. An empty Box can mean unsuitable input, a blank or small page, or a box as
// large as the page, so callers must read it as "do not crop", not as "no content".
TPageContent FindPageContent(TIEBitmap& bw, int32_t percent, int32_t margin, int64_t fullWidth,
                             int64_t fullHeight) {
    TPageContent result;
    const int32_t w = bw.Width(), h = bw.Height();
    if (bw.PixelFormat() != ie1g || w < 100 || h < 100)
        return result;
    std::vector<int64_t> rows(size_t(h), 0), cols(size_t(w), 0);
    int64_t dark = 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = bw.Scanline(y);
        for (int32_t x = 0; x < w; ++x)
            if (IsDark(row, x)) {
                ++rows[size_t(y)];
                ++cols[size_t(x)];
            }
        dark += rows[size_t(y)];
    }
    // Of 1000 x 1000 pixels, 900 black ones still make a blank page and 901 do not.
    if (double(dark) / (double(w) * h) <= 0.0009) {
        result.Blank = true;
        return result;
    }
    if (dark < 100 || fullWidth * fullHeight > 100000000)
        return result;
    // 5000 black pixels and 1 per cent give a limit of 50. With the 100 pixels required above, 1
    // per cent is at least 1, so empty outer rows, whose running count is 0, cannot end the
    // search.
    const int64_t limit = dark * percent / 100;
    // The first index, counted from one end, at which the running count reaches the limit.
    auto reach = [limit](const std::vector<int64_t>& counts, bool fromEnd, int32_t fallback) {
        int64_t sum = 0;
        const int32_t n = int32_t(counts.size());
        for (int32_t i = 0; i < n; ++i) {
            const int32_t at = fromEnd ? n - 1 - i : i;
            sum += counts[size_t(at)];
            if (sum >= limit)
                return at;
        }
        return fallback;
    };
    // A limit reached in row 120 with a margin of 50 gives top 70; reached in row 30 it would give
    // -20, which is held at 0.
    const int32_t top = std::max(0, reach(rows, false, 0) - margin);
    const int32_t bottom = std::min(h - 1, reach(rows, true, h - 1) + margin);
    const int32_t left = std::max(0, reach(cols, false, 0) - margin);
    const int32_t right = std::min(w - 1, reach(cols, true, w - 1) + margin);
    if (right < left || bottom < top)
        return result;
    // A QRect made from two points includes both, so right = w - 1 gives the full width w. The
    // comparison with the whole page below relies on this.
    const QRect box(QPoint(left, top), QPoint(right, bottom));
    // Both sides must be short: a single line of text across the page is low but wide and still
    // gets its box.
    if (box.width() < std::lround(w * 0.3) && box.height() < std::lround(h * 0.3)) {
        result.Small = true;
        return result;
    }
    if (box != QRect(0, 0, w, h))
        result.Box = box;
    return result;
}

TSkew DetectSkewAngle(TIEBitmap& page) {
    TSkew skew;
    const TIEPixelFormat format = page.PixelFormat();
    if ((format != ie24RGB && format != ie1g) || page.Width() < 1 || page.Height() < 1)
        return skew;
    try {
        TIEBitmap work;
        work.Assign(&page);
        TImagoProc proc;
        proc.AttachIEBitmap(&work);
        // One factor for both sides keeps the proportions, and with them the angle: 5000 x 8000 is
        // scaled by 0.5 to 2500 x 4000. The lower bound of 1 keeps a very thin strip from
        // vanishing.
        if (work.Width() > kDetectMaxSide || work.Height() > kDetectMaxSide) {
            const double scale = std::min(double(kDetectMaxSide) / work.Width(),
                                          double(kDetectMaxSide) / work.Height());
            proc.Resample(std::max(1, int32_t(std::lround(work.Width() * scale))),
                          std::max(1, int32_t(std::lround(work.Height() * scale))), rfLinear);
        }
        if (work.PixelFormat() != ie1g)
            proc.ConvertToBWThreshold(-1);
        bool small = false;
        if (work.Width() > 200 && work.Height() > 200) {
            const int32_t workW = work.Width(), workH = work.Height();
            // The size of the page itself is passed because the pixel limit in FindPageContent
            // applies to the scan, not to the reduced copy.
            const TPageContent content =
                FindPageContent(work, 1, int32_t(std::lround(std::min(workW, workH) * 0.05)),
                                page.Width(), page.Height());
            if (content.Blank)
                return skew;
            small = content.Small;
            if (!content.Box.isEmpty() && content.Box.left() >= 0 && content.Box.top() >= 0) {
                // The box is in pixels of the copy, the centre in pixels of the page: left 100 and
                // width 2000 in a copy 2500 wide have their middle at 1100, which is 2200 on a
                // page 5000 wide.
                skew.Centre = QPoint(
                    int(std::lround(double(page.Width()) *
                                    (content.Box.left() + content.Box.width() / 2) / workW)),
                    int(std::lround(double(page.Height()) *
                                    (content.Box.top() + content.Box.height() / 2) / workH)));
                proc.Crop(content.Box.left(), content.Box.top(), content.Box.right(),
                          content.Box.bottom());
            }
        }
        double angle = proc.SkewDetection(0, 20, true);
        // A half turn leaves the slope of a line unchanged, so the second angle needs no change of
        // sign.
        if (angle == 0 && !small) {
            // Some pages show their lines only the other way round.
            proc.Rotate(180);
            angle = proc.SkewDetection(0, 20, true);
        }
        if (small && std::abs(angle) > 3)
            return {0, skew.Centre};
        // NaN gets past the test above, since comparing it with 3 is false, and is stopped here.
        if (!std::isfinite(angle))
            return {0, skew.Centre};
        skew.Angle = angle;
    } catch (...) {
        // No angle found is no skew: the page is kept as scanned.
        skew.Angle = 0;
    }
    return skew;
}

TColor EstimatePaperColor(TIEBitmap& page) {
    const TColor white = RGBColor(255, 255, 255);
    const int32_t w = page.Width(), h = page.Height();
    if (page.PixelFormat() != ie24RGB || int64_t(w) * h < 100)
        return white;
    std::array<std::array<int64_t, 256>, 3> histogram{};
    int64_t count = 0;
    auto take = [&](const TRGB& p) {
        // A pixel counts only when all three channels are light, so the three histograms hold the
        // same number of samples.
        if (p.r >= 230 && p.g >= 230 && p.b >= 230) {
            ++histogram[0][p.r];
            ++histogram[1][p.g];
            ++histogram[2][p.b];
            ++count;
        }
    };
    for (int32_t y : {0, h - 1}) {
        const TRGB* row = page.Row<TRGB>(y);
        for (int32_t x = 0; x < w; ++x)
            take(row[x]);
    }
    for (int32_t y = 0; y < h; ++y) {
        const TRGB* row = page.Row<TRGB>(y);
        take(row[0]);
        take(row[w - 1]);
    }
    if (count < 40)
        return white;
    // Rare values go first: each sweep takes one count from every non-empty bin.
    const int64_t remove = std::llround(0.4 * double(count)) + 1;
    std::array<int32_t, 3> mean{};
    for (size_t c = 0; c < 3; ++c) {
        auto& bins = histogram[c];
        int64_t removed = 0;
        // Take 900 samples of 250 and 100 of 240, with 401 to remove: 100 sweeps take 200 and
        // empty bin 240, the other 201 come from bin 250, and the 599 left have a mean of 250.
        while (removed < remove) {
            bool any = false;
            for (size_t v = 0; v < 256 && removed < remove; ++v)
                if (bins[v] > 0) {
                    --bins[v];
                    ++removed;
                    any = true;
                }
            if (!any)
                break;
        }
        int64_t n = 0, sum = 0;
        for (size_t v = 0; v < 256; ++v) {
            n += bins[v];
            sum += bins[v] * int64_t(v);
        }
        // About 40 per cent are gone by now, so at least 68 samples are needed at the start to
        // keep 40.
        if (n < 40)
            return white;
        mean[c] = int32_t(std::llround(double(sum) / double(n)));
        if (mean[c] < 240 || mean[c] > 255)
            return white;
    }
    return RGBColor(mean[0], mean[1], mean[2]);
}

void RotateAroundContent(TIEBitmap& page, double angle, QPoint centre,
                         const TIEProgressEvent& progress) {
    // Read before the canvas grows, while the outer rows and columns are still those of the scan.
    const TColor background = EstimatePaperColor(page);
    TImagoProc proc;
    proc.AttachIEBitmap(&page);
    proc.OnProgress = progress;
    proc.SetBackground(background);
    const int32_t w = page.Width(), h = page.Height();
    const int32_t halfW = int32_t(std::lround(w / 2.0)), halfH = int32_t(std::lround(h / 2.0));
    bool enlarged = false;
    std::array<QPoint, 4> corners;
    QPoint pivot;
    if (centre.x() > 0 && centre.y() > 0 && centre != QPoint(halfW, halfH)) {
        // Twice the offset is added on one side. For width 1000 and centre 400, dx is 100, the
        // canvas becomes 1200 wide and the page starts at 200, which puts the centre at 600, the
        // new middle.
        const int32_t dx = halfW - centre.x(), dy = halfH - centre.y();
        const int64_t newW = int64_t(w) + 2 * int64_t(std::abs(dx));
        const int64_t newH = int64_t(h) + 2 * int64_t(std::abs(dy));
        if (newW * newH < int64_t(kMaxEnlargedPixels) + 1 && newW <= INT32_MAX &&
            newH <= INT32_MAX) {
            // The content's centre becomes the canvas's, so that it stays put through the turn.
            proc.ImageResize(int32_t(newW), int32_t(newH),
                             dx > 0    ? 2
                             : dx == 0 ? 1
                                       : 0,
                             dy > 0    ? 2
                             : dy == 0 ? 1
                                       : 0);
            // The corners hold only for a canvas of exactly the requested size; otherwise the page
            // is turned without the final crop.
            if (page.Width() == newW && page.Height() == newH) {
                enlarged = true;
                const int32_t left = dx > 0 ? 2 * dx : 0, top = dy > 0 ? 2 * dy : 0;
                const int32_t right = left + w - 1, bottom = top + h - 1;
                corners = {QPoint(left, top), QPoint(right, top), QPoint(left, bottom),
                           QPoint(right, bottom)};
                pivot = QPoint(int32_t(newW / 2), int32_t(newH / 2));
            }
        }
    }
    const int32_t beforeW = page.Width(), beforeH = page.Height();
    proc.Rotate(angle, true, 2, background);
    if (!enlarged)
        return;
    // Back to the turned outline of the page as scanned: the growth of the canvas goes again.
    const double a = -angle * std::numbers::pi / 180;
    // With y running downwards a counter-clockwise turn needs the negated angle: at 90 degrees the
    // point (1, 0) right of the pivot goes to (0, -1) above it.
    const double cosA = std::cos(a), sinA = std::sin(a);
    // Half the growth of the canvas carries the corners over to the turned page: from 1200 to 1260
    // wide the shift is 30.
    const int32_t shiftX = (page.Width() - beforeW) / 2, shiftY = (page.Height() - beforeH) / 2;
    int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    for (const QPoint& p : corners) {
        const double rx = p.x() - pivot.x(), ry = p.y() - pivot.y();
        const int32_t x = pivot.x() + int32_t(std::lround(cosA * rx - sinA * ry)) + shiftX;
        const int32_t y = pivot.y() + int32_t(std::lround(sinA * rx + cosA * ry)) + shiftY;
        x1 = std::min(x1, x);
        y1 = std::min(y1, y);
        x2 = std::max(x2, x);
        y2 = std::max(y2, y);
    }
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, page.Width() - 1);
    y2 = std::min(y2, page.Height() - 1);
    if (x2 > x1 && y2 > y1)
        proc.Crop(x1, y1, x2, y2);
}

} // namespace orbipix
