#include "ui/controls/windowtheme.h"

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
    // Disabled texts halfway between the text and the window colour: faint on either theme
    // (a darker or lighter text alone stays black on the gray theme).
    const QColor faint((theme.Text.red() + theme.Window.red()) / 2,
                       (theme.Text.green() + theme.Window.green()) / 2,
                       (theme.Text.blue() + theme.Window.blue()) / 2);
    // Setting a role without a group set it for the disabled group too: lists and edits would
    // keep their bright text when disabled.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        pal.setColor(QPalette::Disabled, role, faint);
    window->setPalette(pal);
    ApplySkinToControls(window, theme.Skin, theme.Window, theme.Text);
}

} // namespace orbipix
