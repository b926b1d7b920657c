// The text of a menu shortcut shown right of a menu item's caption. Shortcuts are 16-bit values:
// the virtual-key code in the low byte, with Shift 0x2000, Ctrl 0x4000 and Alt 0x8000.
#pragma once

#include <cstdint>

#include <QString>

namespace orbipix {

constexpr uint16_t kShortcutShift = 0x2000;
constexpr uint16_t kShortcutCtrl = 0x4000;
constexpr uint16_t kShortcutAlt = 0x8000;

// Virtual-key codes the menus name.
constexpr uint16_t kVkDelete = 46;
constexpr uint16_t kVkAdd = 107;
constexpr uint16_t kVkSubtract = 109;
constexpr uint16_t kVkF1 = 112;

constexpr uint16_t ShortcutOf(char letterOrDigit, uint16_t modifiers = 0) {
    return uint16_t(uint8_t(letterOrDigit) | modifiers);
}
constexpr uint16_t FunctionKey(int n, uint16_t modifiers = 0) {
    return uint16_t((kVkF1 + n - 1) | modifiers);
}

// "Ctrl+", "Alt+", "Shift+" (in that order) and the key's name; empty for a key without a name
// and for 0.
QString WideShortCutToText(uint16_t shortcut);

} // namespace orbipix
