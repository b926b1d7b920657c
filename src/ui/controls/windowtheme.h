// The program's theme as the adjustment windows take it from their opener: the skin of the own
// controls and the window's colours (an invalid colour leaves the application's palette).
#pragma once

#include <QColor>

#include "ui/controls/controlskin.h"

class QWidget;

namespace orbipix {

struct TWindowTheme {
    TControlSkin Skin = csBright;
    QColor Window; // window and panel background
    QColor Text;
};

// Colours the window and its controls after the theme; a later theme change recolours them (the
// program's skin walk).
void ApplyWindowTheme(QWidget* window, const TWindowTheme& theme);

} // namespace orbipix
