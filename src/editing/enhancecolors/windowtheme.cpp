/*
 * Recolours a window by changing a copy of its palette, then passes the same skin and colours to
 * ApplySkinToControls; a null window or invalid colour changes nothing.
 */
#include "editing/enhancecolors/windowtheme.h"

#include <QPalette>
#include <QWidget>

namespace orbipix {

void ApplyWindowTheme(QWidget* window, const TWindowTheme& theme) {
    if (!window || !theme.Window.isValid() || !theme.Text.isValid())
        return;
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, theme.Window);
    pal.setColor(QPalette::Button, theme.Window);
    pal.setColor(QPalette::WindowText, theme.Text);
    pal.setColor(QPalette::ButtonText, theme.Text);
    if (theme.Skin == csDark) {
        pal.setColor(QPalette::Base, theme.Window.darker(125));
        pal.setColor(QPalette::Text, theme.Text);
    }
    // For csDark, 160 divides the brightness by 1.6 (240 becomes 150); a factor below 100 makes
    // darker() lighten instead.
    pal.setColor(QPalette::Disabled, QPalette::WindowText,
                 theme.Text.darker(theme.Skin == csDark ? 160 : 60));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText,
                 pal.color(QPalette::Disabled, QPalette::WindowText));
    window->setPalette(pal);
    ApplySkinToControls(window, theme.Skin, theme.Window, theme.Text);
}

} // namespace orbipix
