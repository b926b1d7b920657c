#include "ui/controls/controlskin.h"

#include <QWidget>

#include "ui/controls/controlpaint.h"
#include "ui/controls/mybuttons.h"
#include "ui/controls/mypanel.h"
#include "ui/controls/myprogressbar.h"
#include "ui/controls/pngbuttons.h"

namespace orbipix {
namespace {

void SetColours(QWidget* w, const QColor& background, const QColor& text) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::ButtonText, text);
    w->setPalette(pal);
}

} // namespace

void ApplySkinToControls(QWidget* root, TControlSkin skin, const QColor& background,
                         const QColor& text) {
    if (!root)
        return;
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
            if (skin != csBright && panel->Style() == 0) {
                panel->SetStyle(skin == csDark ? 18 : 15);
                SetColours(w, background, text);
            }
        } else if (auto* bar = qobject_cast<TMyProgressBar*>(w)) {
            bar->SetTag(skin == csDark ? 666 : skin == csGray ? 555 : 0);
            QPalette pal = bar->palette();
            pal.setColor(QPalette::WindowText, clWindowText());
            bar->setPalette(pal);
        }
    }
}

} // namespace orbipix
