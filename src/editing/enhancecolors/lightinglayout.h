// Where the lighting page puts its controls in the bottom panel, for a panel width: shadows over
// highlights in the first column, contrast over saturation in the second, the view-mode buttons
// and Reset right of them, and the compare button, OK, Cancel and "Keep Settings" at the right
// (or, on a narrow panel, in a row below). Pixels at 96 DPI; Qt scales them with the screen.
#pragma once

#include <array>
#include <cstdint>

#include <QRect>
#include <QSize>

namespace orbipix {

struct TLightingLayout {
    int32_t PanelHeight = 64;
    // Rows in the order shadows, highlights, contrast, saturation.
    std::array<QRect, 4> Label, Slider, Edit, Reset;
    std::array<QRect, 3> Modes; // actual size, best fit, side by side
    QRect ZoomLabel, BntReset, Compare, OK, Cancel, Keep;
};

// `compare`, `button` (OK and Cancel) and `keep` are the sizes those controls ask for.
TLightingLayout LightingLayout(int32_t panelWidth, QSize compare, QSize button, QSize keep);

} // namespace orbipix
