/*
 * Walks the widgets below a window and hands the theme to each own control in the form it takes: a
 * skin number, a panel style, a tag or palette colours. Push buttons get only the number, as they
 * paint their faces in fixed colours. The enum's values are passed on as they are, so they have to
 * match what SetDarkSkin expects.
 */
#include "ui/controls/controlskin.h"

#include <QWidget>

#include "ui/controls/controlpaint.h"
#include "ui/controls/mybuttons.h"
#include "ui/controls/mypanel.h"
#include "ui/controls/myprogressbar.h"
#include "ui/controls/pngbuttons.h"

namespace orbipix {
namespace {

// Works on a copy of the palette and sets it back, so the roles not named here keep their colours.
// For black text on 240 the faint colour is 120.
void SetColours(QWidget* w, const QColor& background, const QColor& text) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, background);
    // The disabled texts stay faint (halfway to the background) for the control and for every
    // list or edit it holds, which take its palette.
    const QColor faint((text.red() + background.red()) / 2, (text.green() + background.green()) / 2,
                       (text.blue() + background.blue()) / 2);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText}) {
        pal.setColor(QPalette::Active, role, text);
        pal.setColor(QPalette::Inactive, role, text);
        pal.setColor(QPalette::Disabled, role, faint);
    }
    // Replaces the disabled edit text only where it looks the same as the active one; a palette
    // that already tells them apart is kept.
    if (pal.color(QPalette::Disabled, QPalette::Text) ==
        pal.color(QPalette::Active, QPalette::Text))
        pal.setColor(QPalette::Disabled, QPalette::Text, faint);
    w->setPalette(pal);
}

} // namespace

void ApplySkinToControls(QWidget* root, TControlSkin skin, const QColor& background,
                         const QColor& text) {
    if (!root)
        return;
    // Finds children at any depth, but not the root itself.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (qobject_cast<TMyCheckBox*>(w) || qobject_cast<TMyRadioButton*>(w)) {
            SetColours(w, background, text);
        } else if (auto* b = qobject_cast<TMyButton*>(w)) {
            b->SetDarkSkin(skin);
        } else if (auto* s = qobject_cast<TPngSpeedButton*>(w)) {
            s->SetDarkSkin(skin);
            SetColours(w, background, text);
        } else if (auto* bb = qobject_cast<TPngBitBtn*>(w)) {
            bb->SetDarkSkin(skin);
        } else if (auto* panel = qobject_cast<TMyPanel*>(w)) {
            // Only panels still at style 0 are changed, so a style chosen by the window survives,
            // and a second walk skips those already restyled.
            if (skin != csBright && panel->Style() == 0) {
                panel->SetStyle(skin == csDark ? 18 : 15);
                SetColours(w, background, text);
            }
        } else if (auto* bar = qobject_cast<TMyProgressBar*>(w)) {
            bar->SetTag(skin == csDark ? 666 : skin == csGray ? 555 : 0);
            QPalette pal = bar->palette();
            // The bar's text colour is black in all three themes, whatever text colour was passed
            // in.
            pal.setColor(QPalette::WindowText, clWindowText());
            bar->setPalette(pal);
        }
    }
}

} // namespace orbipix
