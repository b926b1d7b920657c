// Track bars and toolbar items sized for screens above 96 DPI: a style of our own over the
// application's gives a slider its scaled thumb and a tool button its scaled item margins.
// User-interface thread only.
#pragma once

#include <cstdint>

class QToolBar;
class QWidget;

namespace orbipix {

// Above 96 DPI every standard slider in the control and below it gets a thumb ScaleByDPI(18)
// thick (the program's own track bars draw their thumbs themselves and are left alone).
void ScaleTrackBarThumbs(QWidget* control);
// The thumb thickness a slider was given; 0 when none.
int32_t TrackBarThumbLength(const QWidget* slider);

// Every tool button of the toolbar that still has the design margins of the kind (the margins
// the toolbar's buttons are made with) gets the kind's scaled margins (ScaledToolbarItemMargins);
// a second call leaves them alone.
void ScaleToolbarItemMargins(QToolBar* toolbar, int32_t kind);
// The margin style of the main toolbar at a DPI level: none (0) at level 0, then 3, 1, 6, 7, 7.
int32_t MainToolbarMarginStyle(int32_t dpiLevel);

} // namespace orbipix
