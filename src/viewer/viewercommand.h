// The viewer's commands and their one table: each command's caption and the keys the viewer's key
// map gives it. The key map finds a key's command here, the menus show a command's caption and
// first key from here. Keys whose meaning depends on the state (an animation playing, the loupe
// shown, full screen, a letter without modifiers that turns the picture) are decided in code
// before the table is asked; so are keys of actions that are not commands (zoom, scroll, step).
// Kept apart from the viewer so that the menus and the command table name commands without the
// whole frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QString>
#include <Qt>

#include "common/shortcuttext.h"

namespace orbipix {

// Commands of the keyboard map and the mouse whose windows belong to other parts of the
// program; the frame asks for them through TFImageViewer::CommandRequested.
enum class TViewerCommand {
    Histogram,
    ImageProperties,
    FileProperties,
    GpsWebMap,
    GpsGlobe,
    LosslessRotateLeft,
    LosslessRotateRight,
    LosslessFlipHorizontal,
    LosslessFlipVertical,
    ResizeWindow,
    CropBoard,
    ColourAdjust,
    LightingAdjust,
    CopyToFolder,
    MoveToFolder,
    Negative,
    DrawingBoard,
    SlideShow,
    SaveAs,
    SharpenBlur,
    Print,
    Wallpaper,
    Undo,
    Redo,
    Help,
    Rename,
    ExternalProgramSettings,
    OpenFile,
    PopupMenu,
    // Windowed: enter full screen; in full screen: back to the window, or end the program
    // when it started in full screen (the main window knows which).
    ToggleFullScreen,
    Email,
    ImportPhotos,
    ScanImages,
    OilPainting,
    Sketch,
    GrayScale,
    Sepia,
    // The settings window on the page last shown.
    Settings,
    About,
    // The browser back and forward keys of keyboards and remote controls: the previous and next
    // image, as the mouse's side buttons.
    BrowserBackward,
    BrowserForward,
};

constexpr size_t kViewerCommandCount = size_t(TViewerCommand::BrowserForward) + 1;

// One key of a command: the key as the key map sees it (a shifted symbol folded to its key, so
// "<" is ","), pressed with exactly these of Shift, Ctrl and Alt, or with any of them held.
struct TCommandKey {
    int Key = 0;
    Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
    bool AnyModifiers = false;
};

constexpr TCommandKey Keyed(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {key, modifiers, false};
}
constexpr TCommandKey KeyedWithAnyModifiers(int key) {
    return {key, Qt::NoModifier, true};
}

// What a command's keys do in locked mode, where files are not changed.
enum class TLockedKeys : uint8_t {
    Act,
    // Left unserved, as keys of no command.
    Pass,
    // Taken and dropped.
    Swallow,
};

struct TCommandRow {
    TViewerCommand Command;
    // As the menus show it; empty for a command no menu row names.
    const char* Caption;
    TLockedKeys Locked;
    // The first is the one the menus show; unused places have Key 0.
    TCommandKey Keys[3] = {};
};

namespace command_keys {
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrlAlt = Qt::ControlModifier | Qt::AltModifier;
using C = TViewerCommand;
using L = TLockedKeys;

// In the order of TViewerCommand.
inline constexpr TCommandRow kViewerCommands[] = {
    {C::Histogram, "Histogram", L::Act, {Keyed(Qt::Key_H, kCtrl)}},
    {C::ImageProperties, "Image Properties", L::Act, {Keyed(Qt::Key_I)}},
    {C::FileProperties, "File Properties", L::Act, {Keyed(Qt::Key_I, kAlt)}},
    {C::GpsWebMap, "", L::Act, {Keyed(Qt::Key_M, kCtrlShift)}},
    {C::GpsGlobe, "", L::Act, {Keyed(Qt::Key_M, kCtrlAlt)}},
    {C::LosslessRotateLeft,
     "Rotate Left",
     L::Act,
     {Keyed(Qt::Key_L, kCtrlShift), Keyed(Qt::Key_Comma, kCtrlShift)}},
    {C::LosslessRotateRight,
     "Rotate Right",
     L::Act,
     {Keyed(Qt::Key_R, kCtrlShift), Keyed(Qt::Key_Period, kCtrlShift)}},
    {C::LosslessFlipHorizontal, "Flip Horizontally", L::Act, {Keyed(Qt::Key_H, kCtrlShift)}},
    {C::LosslessFlipVertical, "Flip Vertically", L::Act, {Keyed(Qt::Key_V, kCtrlShift)}},
    {C::ResizeWindow, "Resize", L::Act, {Keyed(Qt::Key_R, kCtrl)}},
    {C::CropBoard, "Crop Board", L::Act, {Keyed(Qt::Key_X)}},
    {C::ColourAdjust, "Adjust Colors", L::Act, {Keyed(Qt::Key_E, kCtrl)}},
    {C::LightingAdjust, "Adjust Lighting", L::Act, {Keyed(Qt::Key_T, kCtrl)}},
    {C::CopyToFolder, "Copy to Folder...", L::Pass, {Keyed(Qt::Key_C)}},
    {C::MoveToFolder, "Move to Folder...", L::Pass, {Keyed(Qt::Key_M)}},
    {C::Negative, "Negative", L::Pass, {Keyed(Qt::Key_N), Keyed(Qt::Key_I, kCtrl)}},
    {C::DrawingBoard, "Draw", L::Pass, {Keyed(Qt::Key_D)}},
    {C::SlideShow, "Slide Show", L::Act, {Keyed(Qt::Key_S)}},
    {C::SaveAs, "Save As...", L::Act, {Keyed(Qt::Key_S, kCtrl)}},
    {C::SharpenBlur, "Sharpen / Blur", L::Act, {Keyed(Qt::Key_U, kCtrl)}},
    {C::Print, "Print", L::Act, {Keyed(Qt::Key_P, kCtrl)}},
    {C::Wallpaper, "Set as Wallpaper", L::Act, {Keyed(Qt::Key_W, kCtrl)}},
    {C::Undo, "Undo", L::Act, {Keyed(Qt::Key_Z, kCtrl)}},
    {C::Redo, "Redo", L::Act, {Keyed(Qt::Key_Y, kCtrl)}},
    {C::Help, "Help", L::Act, {KeyedWithAnyModifiers(Qt::Key_F1)}},
    {C::Rename, "Rename", L::Swallow, {KeyedWithAnyModifiers(Qt::Key_F2)}},
    // E asks for it when no external program is defined (the key map decides).
    {C::ExternalProgramSettings, "Add/Remove Programs", L::Act, {}},
    {C::OpenFile, "Open", L::Act, {KeyedWithAnyModifiers(Qt::Key_O)}},
    // The menu key and Shift+F10 are the main window's: they open the menu at the keyboard's place.
    {C::PopupMenu, "", L::Act, {}},
    // Taken always, but asked for only with a picture or a file shown, or in full screen; the full
    // screen window serves the keys itself (back to the window).
    {C::ToggleFullScreen,
     "Full Screen",
     L::Act,
     {KeyedWithAnyModifiers(Qt::Key_Return), KeyedWithAnyModifiers(Qt::Key_Enter),
      KeyedWithAnyModifiers(Qt::Key_F)}},
    {C::Email, "Email", L::Act, {}},
    {C::ImportPhotos, "Import Photos and Videos", L::Act, {}},
    {C::ScanImages, "Acquire Images from Scanner", L::Act, {}},
    {C::OilPainting, "Oil Painting", L::Act, {}},
    {C::Sketch, "Sketch", L::Act, {}},
    {C::GrayScale, "Gray Scale", L::Act, {}},
    {C::Sepia, "Sepia", L::Act, {}},
    {C::Settings, "Settings", L::Act, {KeyedWithAnyModifiers(Qt::Key_F12)}},
    {C::About, "About", L::Act, {}},
    // Served even over an animation.
    {C::BrowserBackward, "", L::Act, {KeyedWithAnyModifiers(Qt::Key_Back)}},
    {C::BrowserForward, "", L::Act, {KeyedWithAnyModifiers(Qt::Key_Forward)}},
};
} // namespace command_keys

using command_keys::kViewerCommands;

// The modifiers the table's keys name.
constexpr Qt::KeyboardModifiers kCommandModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

constexpr bool KeyMatches(const TCommandKey& k, int key, Qt::KeyboardModifiers modifiers) {
    return k.Key != 0 && k.Key == key && (k.AnyModifiers || k.Modifiers == modifiers);
}

// The row of the command a key names, or nullptr. `modifiers` holds only Shift, Ctrl and Alt.
constexpr const TCommandRow* CommandOfKey(int key, Qt::KeyboardModifiers modifiers) {
    for (const TCommandRow& row : kViewerCommands)
        for (const TCommandKey& k : row.Keys)
            if (KeyMatches(k, key, modifiers))
                return &row;
    return nullptr;
}

constexpr const TCommandRow& CommandRow(TViewerCommand command) {
    return kViewerCommands[size_t(command)];
}

constexpr bool IsKeyOf(TViewerCommand command, int key, Qt::KeyboardModifiers modifiers) {
    const TCommandRow* row = CommandOfKey(key, modifiers);
    return row && row->Command == command;
}

// The menus' 16-bit form of a key (see shortcuttext.h); 0 for a key the menus do not name.
constexpr uint16_t MenuShortcutOf(const TCommandKey& k) {
    uint16_t code = 0;
    if ((k.Key >= Qt::Key_0 && k.Key <= Qt::Key_9) || (k.Key >= Qt::Key_A && k.Key <= Qt::Key_Z))
        code = uint16_t(k.Key);
    else if (k.Key >= Qt::Key_F1 && k.Key <= Qt::Key_F24)
        code = uint16_t(kVkF1 + (k.Key - Qt::Key_F1));
    else if (k.Key == Qt::Key_Return || k.Key == Qt::Key_Enter)
        code = 13;
    else if (k.Key == Qt::Key_Comma)
        code = 188;
    else if (k.Key == Qt::Key_Period)
        code = 190;
    else
        return 0;
    if (k.Modifiers & Qt::ShiftModifier)
        code |= kShortcutShift;
    if (k.Modifiers & Qt::ControlModifier)
        code |= kShortcutCtrl;
    if (k.Modifiers & Qt::AltModifier)
        code |= kShortcutAlt;
    return code;
}

// The shortcut a menu row of the command shows: its first key's; 0 for a command without keys.
constexpr uint16_t MenuShortcutOf(TViewerCommand command) {
    return MenuShortcutOf(CommandRow(command).Keys[0]);
}

inline QString CommandCaption(TViewerCommand command) {
    return QString::fromLatin1(CommandRow(command).Caption);
}

namespace command_keys {
constexpr bool RowsFollowTheEnum() {
    for (size_t i = 0; i < kViewerCommandCount; ++i)
        if (kViewerCommands[i].Command != TViewerCommand(i))
            return false;
    return true;
}
// A key names one command at most: the key map takes the first it finds.
constexpr bool KeysAreUnique() {
    for (const TCommandRow& row : kViewerCommands)
        for (const TCommandKey& k : row.Keys) {
            if (k.Key == 0)
                continue;
            int found = 0;
            for (const TCommandRow& other : kViewerCommands)
                for (const TCommandKey& o : other.Keys)
                    if (o.Key == k.Key &&
                        (o.AnyModifiers || k.AnyModifiers || o.Modifiers == k.Modifiers))
                        ++found;
            if (found != 1)
                return false;
        }
    return true;
}
} // namespace command_keys

static_assert(sizeof(kViewerCommands) / sizeof(kViewerCommands[0]) == kViewerCommandCount);
static_assert(command_keys::RowsFollowTheEnum());
static_assert(command_keys::KeysAreUnique());

} // namespace orbipix
