// The slide show's text overlay: the slide's place in the show and the date the photo was taken,
// drawn right-aligned near the bottom-right corner of the slide in white over a soft black shadow.
#pragma once

#include <cstdint>

#include <QDateTime>
#include <QImage>
#include <QString>

namespace orbipix {

class TProgramSettings;

struct TOverlayFields {
    bool ShowNumber = false; // "Show File Index"
    bool ShowDate = false;   // "Show Date Time Photo Taken"
    int32_t Number = 0;      // 1-based place in the show
    int32_t Total = 0;
    QDateTime Taken; // invalid: no date
};

// "n / total", then a carriage return and the date as yyyy-mm-dd and the short time when the
// date is shown (so with the number off the first line is empty).
QString BuildOverlayText(const TOverlayFields& fields);
// "yyyy:mm:dd hh:nn:ss"; invalid on any error.
QDateTime ParseExifDateTime(const QString& text);
// Where the overlay's top-left corner goes on a picture (bottom-right, 10 pixels from the right
// edge and 4 from the bottom).
QPoint OverlayPosition(int32_t overlayWidth, int32_t overlayHeight, int32_t pictureWidth,
                       int32_t pictureHeight);
// Stores the overlay's look (the "SS_Text" settings), as the show does each time it is made.
void StoreOverlaySettings(TProgramSettings& settings);
// Draws the text onto the slide, white with a soft black shadow, partly transparent; nothing
// when it is empty once trimmed. `dpi` picks the shadow's distance and blur (2 pixels from 192
// dots per inch, else 1).
void DrawOverlay(QImage& slide, const QString& text, int32_t dpi = 96);

} // namespace orbipix
