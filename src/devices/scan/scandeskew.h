// Straightening scanned pages: finding the printed content of a page, its skew angle and the
// colour of its paper, and turning the page about the content's centre so that the content stays
// where it was on the page and the page grows no more than the turned outline needs.
#pragma once

#include <cstdint>

#include <QPoint>
#include <QRect>

#include "imaging/container/ieutils.h"

namespace orbipix {

struct TPageContent {
    bool Blank = false; // black pixels at most 0.09 % of all
    bool Small = false; // the box narrower than 30 % of the width and lower than 30 % of the height
    QRect Box;          // the content box (with its margin), empty when none was found
};

// Where the black pixels of a 1-bit page lie: the box inside which all but `percent` per cent of
// them fall on each side, widened by `margin` and kept inside the page. Pages under 100 x 100
// pixels, other formats and full-size scans above 100,000,000 pixels give nothing.
TPageContent FindPageContent(TIEBitmap& bw, int32_t percent, int32_t margin, int64_t fullWidth,
                             int64_t fullHeight);

struct TSkew {
    double Angle = 0;         // degrees, positive when the lines descend to the right
    QPoint Centre = {-1, -1}; // the content's centre in page pixels, (-1, -1) when unknown
};

// The skew of a page (ie24RGB or ie1g; others give 0). Blank pages give 0, as do pages with
// little content that seem turned by more than 3 degrees.
TSkew DetectSkewAngle(TIEBitmap& page);

// The paper's colour from the pixels of the page's outer rows and columns that are nearly white,
// rare values left out; white unless it is clearly a light paper (every channel 240..255).
TColor EstimatePaperColor(TIEBitmap& page);

// Turns the page by angle degrees (counter-clockwise) about the content centre, filling with the
// paper's colour; progress in per cent of the turn.
void RotateAroundContent(TIEBitmap& page, double angle, QPoint centre,
                         const TIEProgressEvent& progress = {});

// Whether deskew turns a page skewed by angle: only between 0.05 and 15 degrees, both excluded.
inline bool DeskewWanted(double angle) {
    const double a = angle < 0 ? -angle : angle;
    return a > 0.05 && a < 15;
}

} // namespace orbipix
