// The theme walk for the own controls: after a window is built, gives each own control below it
// the looks of the theme (0 bright, 1 gray, 2 dark), as the program's themes do.
#pragma once

#include <cstdint>

#include <QColor>

class QWidget;

namespace orbipix {

enum TControlSkin : int32_t { csBright = 0, csGray = 1, csDark = 2 };

// background and text are the theme's window and text colours.
void ApplySkinToControls(QWidget* root, TControlSkin skin, const QColor& background,
                         const QColor& text);

} // namespace orbipix
