/*
 * Builds a skin from a theme and colours a window with it; a null window, the bright skin or an
 * invalid colour changes nothing.
 */
#include "ui/controls/windowtheme.h"

#include <QWidget>

#include "ui/controls/skin.h"

namespace orbipix {

void ApplyWindowTheme(QWidget* window, const TWindowTheme& theme) {
    if (!window || theme.Skin == csBright || !theme.Window.isValid() || !theme.Text.isValid())
        return;
    TSkin skin;
    skin.Kind = theme.Skin;
    skin.Text = theme.Text;
    skin.Window = theme.Window;
    skin.Shade = theme.Window;
    skin.Panel = theme.Window;
    // darker(125) divides the brightness by 1.25, so 100 becomes 80 and fields stand out from the
    // window.
    skin.Edit = theme.Skin == csDark ? theme.Window.darker(125) : QColor(Qt::white);
    skin.List = skin.Edit;
    skin.ListText = theme.Skin == csDark ? theme.Text : QColor(Qt::black);
    // The bright theme leaves the application's colours.
    if (skin.On())
        ApplySkinColoursToWindow(window, skin);
}

} // namespace orbipix
