/*
 * Recolours widgets for the current skin and puts their own looks back when the skin is off.
 * Walk() goes from a widget down its children and SkinOne() changes each by its class, first
 * saving the old value in a dynamic property; a valid saved property therefore means the control
 * is skinned now. An application-wide event filter does the same for controls and windows that
 * appear later. Setting the current skin only stores it, so the apply functions have to run after
 * it. Skin scroll bars come from one shared list, with a mark on the areas where the walk attached
 * them.
 */
#include "ui/controls/skin.h"

#include <memory>

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVariant>
#include <QWidget>

#include "ui/controls/controlpaint.h"
#include "ui/controls/mybuttons.h"
#include "ui/controls/mypanel.h"
#include "ui/controls/myprogressbar.h"
#include "ui/controls/myskinscrollbar.h"
#include "ui/controls/pngbuttons.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {
namespace {

// What the walk changed, kept on the control so that the bright theme can put it back.
constexpr const char* kSavedPalette = "orbipixSkinSavedPalette";
// Tells whether the control had set a palette itself, which decides how RestoreColours() puts it
// back.
constexpr const char* kHadPalette = "orbipixSkinHadPalette";
constexpr const char* kSavedDarkSkin = "orbipixSkinSavedDarkSkin";
constexpr const char* kSavedStyle = "orbipixSkinSavedStyle";
constexpr const char* kSavedTag = "orbipixSkinSavedTag";
// Set only on areas whose bars the walk attached; bars attached through AttachSkinScrollBars() do
// not carry it, so the walk leaves them in place.
constexpr const char* kOwnBars = "orbipixSkinOwnBars";
// A window that took the theme's colours as a whole (ApplySkinColoursToWindow).
constexpr const char* kThemedWindow = "orbipixSkinThemedWindow";
// An image or thumbnail view that shows the skin's view background, and its own background.
constexpr const char* kSkinView = "orbipixSkinView";
constexpr const char* kSavedViewBackground = "orbipixSkinSavedViewBackground";
// The views (in the imaging libraries above this one) offer their background by this property.
constexpr const char* kViewBackground = "viewBackground";

TSkin& Skin() {
    static TSkin skin;
    return skin;
}

// Never deleted, so no destructor of the list runs while the program's other statics are being
// torn down.
TSkinScrollBarList& Bars() {
    static TSkinScrollBarList* bars = new TSkinScrollBarList; // lives until the end
    return *bars;
}

// Averages each channel, rounding down, so 0 and 255 give 127. The alpha of both is ignored and
// the result is opaque.
QColor Between(const QColor& a, const QColor& b) {
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

bool IsTextRole(QPalette::ColorRole role) {
    return role == QPalette::WindowText || role == QPalette::ButtonText || role == QPalette::Text;
}

struct TRole {
    QPalette::ColorRole Role;
    QColor Colour;
};

// Sets roles of the control's palette, keeping the palette it had before the first change.
// Disabled texts stay faint: halfway to the background.
void SetSkinColours(QWidget* w, std::initializer_list<TRole> roles, const QColor& background) {
    // Saves once only. On a change from one skin to another the palette already holds skin
    // colours, and saving again would lose the original.
    if (!w->property(kSavedPalette).isValid()) {
        // Read before setPalette(), which sets this attribute itself.
        w->setProperty(kHadPalette, w->testAttribute(Qt::WA_SetPalette));
        w->setProperty(kSavedPalette, QVariant::fromValue(w->palette()));
    }
    QPalette pal = w->palette();
    for (const TRole& r : roles) {
        pal.setColor(QPalette::Active, r.Role, r.Colour);
        pal.setColor(QPalette::Inactive, r.Role, r.Colour);
        pal.setColor(QPalette::Disabled, r.Role,
                     IsTextRole(r.Role) ? Between(r.Colour, background) : r.Colour);
    }
    // Skips a needless palette change, but still sets an equal palette when the widget had none of
    // its own, so that the colours belong to it.
    if (pal != w->palette() || !w->testAttribute(Qt::WA_SetPalette))
        w->setPalette(pal);
}

void RestoreColours(QWidget* w) {
    const QVariant saved = w->property(kSavedPalette);
    if (!saved.isValid())
        return;
    // A control that only inherited its colours gets an empty palette, so it follows its parent
    // and the application again. Setting the saved copy would freeze the old colours on it.
    w->setPalette(w->property(kHadPalette).toBool() ? saved.value<QPalette>() : QPalette());
    // An invalid value removes the dynamic property, so the next skin saves afresh.
    w->setProperty(kSavedPalette, QVariant());
    w->setProperty(kHadPalette, QVariant());
}

template <typename T>
void SetDarkSkinOf(T* button, const TSkin& skin) {
    // A button with DarkSkin 0 gets 1 in a skin that is not dark and 2 in a dark one; the saved 0
    // survives the change between them and comes back when the skin goes off.
    if (skin.On()) {
        if (!button->property(kSavedDarkSkin).isValid())
            button->setProperty(kSavedDarkSkin, button->DarkSkin());
        button->SetDarkSkin(skin.Dark() ? 2 : 1);
    } else if (const QVariant saved = button->property(kSavedDarkSkin); saved.isValid()) {
        button->SetDarkSkin(saved.toInt());
        button->setProperty(kSavedDarkSkin, QVariant());
    }
}

int32_t SkinTag(const TSkin& skin) {
    return skin.Dark() ? 666 : 555;
}

// A label that writes in a colour of its own (a warning in red, a link in blue) keeps it.
bool HasColourOfItsOwn(const QWidget* w, QPalette::ColorRole role) {
    // The colours of a style sheet cannot be read from the palette, so any style sheet counts as a
    // colour of its own.
    if (!w->styleSheet().isEmpty())
        return true;
    // The colour in the palette was put there by the walk, so it must be free to change with the
    // next skin.
    if (w->property(kSavedPalette).isValid())
        return false;
    // The role has to be set explicitly and be clearly coloured. Black and greys have saturation 0
    // and are recoloured, while pure red has 255 and is kept.
    const QPalette& pal = w->palette();
    return (pal.resolveMask() & (QPalette::ResolveMask(1) << role)) != 0 &&
           pal.color(role).hsvSaturation() > 60;
}

// Once skinned, the control counts as having the role, so each later skin reaches it too.
bool HasOwnRole(const QWidget* w, QPalette::ColorRole role) {
    if (w->property(kSavedPalette).isValid())
        return true;
    return w->testAttribute(Qt::WA_SetPalette) &&
           (w->palette().resolveMask() & (QPalette::ResolveMask(1) << role)) != 0;
}

// Only a dark skin brings its own bars. Bars that are already attached are left as they are and
// get no mark, so leaving the dark skin removes just the ones added here.
void AttachBars(QAbstractScrollArea* area, const TSkin& skin) {
    if (skin.Dark()) {
        if (!Bars().Attached(area)) {
            Bars().AttachControl(area);
            area->setProperty(kOwnBars, true);
        }
    } else if (area->property(kOwnBars).toBool()) {
        Bars().DetachControl(area);
        area->setProperty(kOwnBars, QVariant());
    }
}

// The window's own colours in the skin, from the palette it had before any skin.
void ThemeWindow(QWidget* window, const TSkin& skin) {
    // The same saving as in SetSkinColours(), so RestoreColours() serves both.
    if (!window->property(kSavedPalette).isValid()) {
        window->setProperty(kHadPalette, window->testAttribute(Qt::WA_SetPalette));
        window->setProperty(kSavedPalette, QVariant::fromValue(window->palette()));
    }
    window->setProperty(kThemedWindow, true);
    QPalette pal = window->palette();
    const auto set = [&pal](QPalette::ColorRole role, const QColor& colour) {
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            pal.setColor(group, role, colour);
    };
    set(QPalette::Window, skin.Panel);
    set(QPalette::Button, skin.Panel);
    set(QPalette::WindowText, skin.Text);
    set(QPalette::ButtonText, skin.Text);
    set(QPalette::Base, skin.Edit);
    set(QPalette::Text, skin.Dark() ? skin.Text : QColor(Qt::black));
    // Disabled texts halfway between the text and the window colour: faint on either theme.
    const QColor faint = Between(skin.Text, skin.Panel);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        pal.setColor(QPalette::Disabled, role, faint);
    // Disabled fields take the panel colour as their ground and so merge with the window.
    pal.setColor(QPalette::Disabled, QPalette::Window, skin.Panel);
    pal.setColor(QPalette::Disabled, QPalette::Button, skin.Panel);
    pal.setColor(QPalette::Disabled, QPalette::Base, skin.Panel);
    window->setPalette(pal);
}

// indexOfProperty() finds only properties declared by the class, so a dynamic property of this
// name does not make a widget a view.
bool IsView(const QWidget* w) {
    return w->metaObject()->indexOfProperty(kViewBackground) >= 0;
}

// A view of a window skinned with its views takes the skin's view background; the bright theme
// gives it its own back.
void SkinView(QWidget* w, const TSkin& skin, bool includeViews) {
    if (!IsView(w))
        return;
    if (skin.On()) {
        // A view marked earlier stays skinned in walks that do not ask for views, such as those of
        // the event filter.
        if (!includeViews && !w->property(kSkinView).toBool())
            return;
        w->setProperty(kSkinView, true);
        // Keeps the first background through changes between skins.
        if (!w->property(kSavedViewBackground).isValid())
            w->setProperty(kSavedViewBackground, w->property(kViewBackground));
        if (skin.ViewBackground.isValid())
            w->setProperty(kViewBackground, skin.ViewBackground);
    } else if (const QVariant saved = w->property(kSavedViewBackground); saved.isValid()) {
        // The mark kSkinView stays, so the next skin takes this view up again.
        w->setProperty(kViewBackground, saved);
        w->setProperty(kSavedViewBackground, QVariant());
    }
}

// The change of one control by its class (the first that matches).
void SkinOne(QWidget* w, const TSkin& skin, bool includeViews = false) {
    const bool on = skin.On();
    // Comes before the themed-window branch, which returns early and would otherwise miss a view
    // that is such a window.
    SkinView(w, skin, includeViews);
    // A window themed as a whole is handled by its mark and not by its class; its children are
    // still walked one by one.
    if (w->property(kThemedWindow).toBool()) {
        if (on) {
            ThemeWindow(w, skin);
        } else {
            RestoreColours(w);
            w->setProperty(kThemedWindow, QVariant());
        }
        return;
    }
    // Putting back relies on saved properties alone, so a control never skinned passes through
    // unchanged.
    if (!on) {
        RestoreColours(w);
        if (auto* b = qobject_cast<TMyButton*>(w))
            SetDarkSkinOf(b, skin);
        else if (auto* s = qobject_cast<TPngSpeedButton*>(w))
            SetDarkSkinOf(s, skin);
        else if (auto* bb = qobject_cast<TPngBitBtn*>(w))
            SetDarkSkinOf(bb, skin);
        // Only panels whose style was replaced have a saved one.
        if (auto* panel = qobject_cast<TMyPanel*>(w);
            panel && panel->property(kSavedStyle).isValid()) {
            panel->SetStyle(panel->property(kSavedStyle).toInt());
            panel->setProperty(kSavedStyle, QVariant());
        }
        // The tag goes back the way it was set: through SetTag() on the two bar classes, and as a
        // property on group boxes.
        if (const QVariant tag = w->property(kSavedTag); tag.isValid()) {
            if (auto* bar = qobject_cast<TMyProgressBar*>(w))
                bar->SetTag(tag.toInt());
            else if (auto* track = qobject_cast<TTolvexTrackBar*>(w))
                track->SetTag(tag.toInt());
            else
                w->setProperty("Tag", tag);
            w->setProperty(kSavedTag, QVariant());
        }
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            AttachBars(area, skin);
        return;
    }
    const QColor& panelColour = skin.Panel;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (!HasColourOfItsOwn(label, QPalette::WindowText))
            SetSkinColours(label, {{QPalette::WindowText, skin.Text}}, panelColour);
    } else if (qobject_cast<TMyCheckBox*>(w) || qobject_cast<TMyRadioButton*>(w) ||
               qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        // A box with a strongly coloured text or a style sheet is left out entirely, background
        // included.
        if (!HasColourOfItsOwn(w, QPalette::WindowText))
            SetSkinColours(w,
                           {{QPalette::Window, panelColour},
                            {QPalette::WindowText, skin.Text},
                            {QPalette::ButtonText, skin.Text}},
                           panelColour);
    } else if (auto* b = qobject_cast<TMyButton*>(w)) {
        SetDarkSkinOf(b, skin);
    } else if (auto* s = qobject_cast<TPngSpeedButton*>(w)) {
        SetDarkSkinOf(s, skin);
        // The speed button takes its caption colour from ButtonText when it has drawn no light
        // face, so it needs the palette as well as DarkSkin. TPngBitBtn uses fixed caption colours
        // in a skin and gets only DarkSkin.
        SetSkinColours(w, {{QPalette::Window, panelColour}, {QPalette::ButtonText, skin.Text}},
                       panelColour);
    } else if (auto* bb = qobject_cast<TPngBitBtn*>(w)) {
        SetDarkSkinOf(bb, skin);
    } else if (auto* panel = qobject_cast<TMyPanel*>(w)) {
        const bool skinned = panel->property(kSavedStyle).isValid();
        // Only panels of style 0 are restyled. After that the style is 15 or 18, so the saved
        // style is what lets a change of skin reach them again.
        if (panel->Style() == 0 || skinned) {
            if (!skinned)
                panel->setProperty(kSavedStyle, panel->Style());
            panel->SetStyle(skin.Dark() ? 18 : 15);
            SetSkinColours(w, {{QPalette::Window, panelColour}, {QPalette::WindowText, skin.Text}},
                           panelColour);
        }
    } else if (qobject_cast<QGroupBox*>(w)) {
        // A group box without a Tag saves 0, so there is a valid value to put back.
        if (!w->property(kSavedTag).isValid())
            w->setProperty(kSavedTag, w->property("Tag").isValid() ? w->property("Tag") : 0);
        w->setProperty("Tag", SkinTag(skin));
        SetSkinColours(w, {{QPalette::WindowText, skin.Text}}, panelColour);
    } else if (auto* bar = qobject_cast<TMyProgressBar*>(w)) {
        if (!w->property(kSavedTag).isValid())
            w->setProperty(kSavedTag, bar->Tag());
        bar->SetTag(SkinTag(skin));
        // Uses clWindowText() here, not the skin's text colour.
        SetSkinColours(w, {{QPalette::WindowText, clWindowText()}}, panelColour);
    } else if (auto* track = qobject_cast<TTolvexTrackBar*>(w)) {
        if (!w->property(kSavedTag).isValid())
            w->setProperty(kSavedTag, track->Tag());
        track->SetTag(SkinTag(skin));
    } else if (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
               qobject_cast<QAbstractSpinBox*>(w)) {
        // The fields follow the application's palette; one given a light field of its own
        // takes the skin's.
        if (HasOwnRole(w, QPalette::Base))
            SetSkinColours(w, {{QPalette::Base, skin.Edit}, {QPalette::Text, skin.Text}},
                           skin.Edit);
    } else if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
        // An area that merely inherits its base colour follows the application's palette and is
        // not touched, but its bars are still handled below.
        if (HasOwnRole(w, QPalette::Base))
            SetSkinColours(w, {{QPalette::Base, skin.List}, {QPalette::Text, skin.ListText}},
                           skin.List);
        AttachBars(area, skin);
    }
}

bool SelfThemed(const QWidget* w) {
    return w->property(kSelfThemedProperty).toBool();
}

// Below a self-themed widget of the same window.
bool InsideSelfThemed(const QWidget* w) {
    // Starts with w itself and stops after its window, so a dialog is not excluded because its
    // parent widget is self-themed.
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (SelfThemed(p))
            return true;
        if (p->isWindow())
            break;
    }
    return false;
}

// Goes parent first, then children. A self-themed widget ends the walk for its whole branch, and
// so does a control whose change throws.
void Walk(QWidget* w, const TSkin& skin, bool includeViews = false) {
    if (SelfThemed(w))
        return;
    try {
        SkinOne(w, skin, includeViews);
    } catch (...) {
        // A failing control leaves its branch as it is.
        return;
    }
    for (QObject* child : w->children()) {
        auto* cw = qobject_cast<QWidget*>(child);
        // Windows of their own are walked when they show.
        if (cw && !cw->isWindow())
            Walk(cw, skin, includeViews);
    }
}

// Catches widgets that no walk has seen: a control when it is polished, and a window with all its
// children when it shows.
class TSkinHook : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // With the skin off there is nothing to do, as new controls already have their own look.
        if ((type == QEvent::Polish || type == QEvent::Show) && watched->isWidgetType() &&
            Skin().On()) {
            auto* w = static_cast<QWidget*>(watched);
            if (type == QEvent::Show) {
                // Tool tips are left to the application's palette, and showing an ordinary child
                // needs no work.
                if (w->isWindow() && w->windowType() != Qt::ToolTip)
                    ApplySkinToForm(w);
            } else if (!InsideSelfThemed(w)) {
                try {
                    // Changes this control alone, since its children get polish events of their
                    // own.
                    SkinOne(w, Skin());
                } catch (...) {
                    // That control keeps its earlier look; the walk goes on to the rest.
                }
            }
        }
        // The event is passed on, so the widget still handles it.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

const TSkin& CurrentSkin() {
    return Skin();
}

// Repaints nothing. Call ApplySkinToAllWindows() afterwards to bring open windows to the new skin.
void SetCurrentSkin(const TSkin& skin) {
    Skin() = skin;
}

// Builds the palette for the whole application. The base palette is used only when the skin is
// off, and then returned as it is.
QPalette SkinPalette(const TSkin& skin, const QPalette& base) {
    if (!skin.On())
        return base;
    const QColor button = skin.Window.isValid() ? skin.Window : skin.Panel;
    // Qt derives the remaining roles, such as the bevel shades, from these two colours; the lines
    // below replace the ones the skin decides.
    QPalette pal(button, skin.Panel);
    const QColor faint = Between(skin.Text, skin.Panel);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::WindowText, skin.Text);
        pal.setColor(group, QPalette::ButtonText, skin.Text);
        pal.setColor(group, QPalette::Text, skin.Text);
        pal.setColor(group, QPalette::Base, skin.Edit);
        // A slightly different ground for every second row: a fifth lighter in a dark skin, a
        // little darker otherwise.
        pal.setColor(group, QPalette::AlternateBase,
                     skin.Dark() ? skin.Edit.lighter(120) : skin.Edit.darker(105));
        pal.setColor(group, QPalette::ToolTipBase,
                     skin.Dark() ? skin.Panel : QColor(255, 255, 225));
        pal.setColor(group, QPalette::ToolTipText, skin.Dark() ? skin.Text : QColor(Qt::black));
        pal.setColor(group, QPalette::Highlight,
                     skin.Dark() ? QColor(0x60, 0x60, 0x60) : QColor(0x33, 0x99, 0xFF));
        pal.setColor(group, QPalette::HighlightedText, Qt::white);
        pal.setColor(group, QPalette::PlaceholderText, faint);
        pal.setColor(group, QPalette::Link,
                     skin.Dark() ? QColor(0x8A, 0xB4, 0xF8) : QColor(0x00, 0x00, 0xEE));
        pal.setColor(group, QPalette::BrightText, Qt::white);
    }
    pal.setColor(QPalette::Disabled, QPalette::Base, skin.Edit);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        pal.setColor(QPalette::Disabled, role, faint);
    // No embossed shadow under disabled texts: on a dark face it blurs them.
    pal.setColor(QPalette::Disabled, QPalette::Light, skin.Panel);
    return pal;
}

void ApplySkinToControl(QWidget* control, bool includeViews) {
    if (control)
        Walk(control, Skin(), includeViews);
}

// Gives a view its bright background whatever the skin is now. With a skin on, the colour is kept
// as the saved one and shows when the skin goes off; otherwise it shows at once and any old saved
// value is dropped.
void SetSkinViewBackground(QWidget* view, const QColor& bright) {
    if (!view || !IsView(view))
        return;
    view->setProperty(kSkinView, true);
    const TSkin& skin = Skin();
    if (skin.On() && skin.ViewBackground.isValid()) {
        view->setProperty(kSavedViewBackground, bright);
        view->setProperty(kViewBackground, skin.ViewBackground);
    } else {
        view->setProperty(kSavedViewBackground, QVariant());
        view->setProperty(kViewBackground, bright);
    }
}

void ApplySkinToForm(QWidget* form, bool includeViews) {
    if (!form)
        return;
    // A window never skinned has nothing to put back in the bright theme.
    if (!Skin().On() && !form->property("orbipixSkinned").toBool())
        return;
    // The mark lets one bright pass through to put things back and is cleared by it, so further
    // bright calls return at the test above.
    form->setProperty("orbipixSkinned", Skin().On() ? QVariant(true) : QVariant());
    // A window that took the application's colours before keeps them when the application's
    // palette changes after (they count as its own): it takes them anew.
    if (!form->testAttribute(Qt::WA_SetPalette))
        form->setPalette(QPalette());
    ApplySkinToControl(form, includeViews);
}

void ApplySkinColoursToWindow(QWidget* window, const TSkin& skin) {
    if (!window)
        return;
    // Marks the window first, so the walk below themes it as a whole. With the skin off, the walk
    // finds an earlier mark, restores the colours and removes it. The skin passed in is used
    // throughout, not the current one.
    if (skin.On())
        ThemeWindow(window, skin);
    Walk(window, skin);
}

void ApplySkinToAllWindows() {
    // Hidden top-level windows are in this list too, so they are up to date before they show
    // again.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowType() != Qt::ToolTip)
            ApplySkinToForm(w);
}

void InstallSkinHook() {
    static TSkinHook* hook = nullptr;
    // A second call does nothing, and neither does one made before the application object exists;
    // that one can be repeated later.
    if (hook || !qApp)
        return;
    hook = new TSkinHook(qApp);
    qApp->installEventFilter(hook);
}

void AttachSkinScrollBars(std::initializer_list<QAbstractScrollArea*> controls,
                          std::function<void(QWidget*)> onUse) {
    // Outside a dark skin the controls keep their standard bars and onUse is not kept.
    if (!Skin().Dark())
        return;
    for (QAbstractScrollArea* control : controls)
        if (control) {
            // A control the walk gave bars gets them again with the callback.
            if (control->property(kOwnBars).toBool()) {
                // Removing the mark hands the bars over to the caller: the walk no longer detaches
                // them, so DetachSkinScrollBars() has to.
                Bars().DetachControl(control);
                control->setProperty(kOwnBars, QVariant());
            }
            Bars().AttachControl(control, onUse);
        }
}

void DetachSkinScrollBars(std::initializer_list<QAbstractScrollArea*> controls) {
    for (QAbstractScrollArea* control : controls)
        if (control) {
            // Detaches whoever attached the bars. While the skin is dark, a later walk over the
            // control attaches them again.
            Bars().DetachControl(control);
            control->setProperty(kOwnBars, QVariant());
        }
}

bool HasSkinScrollBars(const QAbstractScrollArea* control) {
    return control && Bars().Attached(control);
}

} // namespace orbipix
