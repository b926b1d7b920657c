// The program-wide skin: the theme's switches and colours, set by the main window when it applies
// a theme, and the walk that gives a window and its controls the skin's looks (labels, check
// boxes, group boxes, panels, buttons, edits, lists, scroll bars and the own controls). Every
// window takes it when it is shown (the application-wide hook) and again when the theme changes
// while it is open; whatever the walk changed goes back when the bright theme returns.
// User-interface thread only.
#pragma once

#include <functional>
#include <initializer_list>

#include <QColor>
#include <QPalette>

#include "ui/controls/controlskin.h"

class QAbstractScrollArea;
class QWidget;

namespace orbipix {

struct TSkin {
    // csBright: the skin switch is off.
    TControlSkin Kind = csBright;
    QColor Text;     // text on panels
    QColor Window;   // window and toolbar background
    QColor Shade;    // third colour of the viewer's panels
    QColor Panel;    // panels and the faces of the skinned windows
    QColor List;     // list and tree background
    QColor ListText; // list and tree text
    QColor Edit;     // edit and combo box fields
    QColor ViewBackground;
    bool On() const { return Kind != csBright; }
    bool Dark() const { return Kind == csDark; }
};

const TSkin& CurrentSkin();
void SetCurrentSkin(const TSkin& skin);

// The application's palette in the skin; the bright skin gives base back.
QPalette SkinPalette(const TSkin& skin, const QPalette& base);

// A widget with this property set true colours itself on a theme change: the walk leaves it and
// everything below it alone.
inline constexpr const char* kSelfThemedProperty = "orbipixSelfThemed";

// Gives the control and every control below it the current skin by class; in the bright theme
// puts back what an earlier walk changed. includeViews also gives image and thumbnail views the
// skin's view background.
void ApplySkinToControl(QWidget* control, bool includeViews);
// The same for a window; a window never skinned is left as it is in the bright theme. A view
// skinned once with includeViews keeps the skin's view background on every later walk.
void ApplySkinToForm(QWidget* form, bool includeViews = false);
// Gives an image or thumbnail view its own background for the bright theme; while a skin is on
// it shows the skin's view background instead, now and after every theme change.
void SetSkinViewBackground(QWidget* view, const QColor& bright);
// A window given the skin's colours as a whole (its face, buttons, fields and texts) and its
// controls the skin: a later walk in another theme recolours it again, the bright theme gives
// it its own colours back.
void ApplySkinColoursToWindow(QWidget* window, const TSkin& skin);
// Every open window again, after a theme change.
void ApplySkinToAllWindows();

// From now on every window takes the current skin when it is shown, and every control made
// later when it is first polished.
void InstallSkinHook();

// The dark theme's painted scroll bars for up to five controls (null ones skipped); in another
// theme nothing. onUse runs with the control when one of its bars is used.
void AttachSkinScrollBars(std::initializer_list<QAbstractScrollArea*> controls,
                          std::function<void(QWidget*)> onUse = {});
void DetachSkinScrollBars(std::initializer_list<QAbstractScrollArea*> controls);
bool HasSkinScrollBars(const QAbstractScrollArea* control);

} // namespace orbipix
