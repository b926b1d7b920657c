/*
 * Checks the text made for a keyboard shortcut, a 16-bit value that joins a key code with modifier
 * flags.
 */
#include <gtest/gtest.h>

#include "common/shortcuttext.h"

namespace orbipix {
namespace {

TEST(ShortcutText, NamesKeysWithTheirModifiersInOrder) {
    const struct {
        // The flags are or'ed together, so the order in the text is the converter's own: 37 | Alt
        // | Ctrl still gives Ctrl+Alt+Left Arrow.
        uint16_t shortcut;
        const char* text;
    } cases[] = {
        {ShortcutOf('S', kShortcutCtrl | kShortcutShift), "Ctrl+Shift+S"},
        {uint16_t(37 | kShortcutAlt | kShortcutCtrl), "Ctrl+Alt+Left Arrow"},
        {uint16_t(kVkSubtract | kShortcutCtrl), "Ctrl+- "},
        {uint16_t(124), "F13"},
        {uint16_t(101), "5"},
        {kVkDelete, "Del"},
        {kVkAdd, "+"},
        {uint16_t(39), "Right Arrow"},
        {uint16_t(32 | kShortcutShift), "Shift+Space"},
        {FunctionKey(12), "F12"},
        {ShortcutOf('2', kShortcutAlt), "Alt+2"},
        {uint16_t(192 | kShortcutCtrl), "Ctrl+~"},
        {uint16_t(13), "Enter"},
        {uint16_t(8), "BkSp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WideShortCutToText(c.shortcut), QString::fromUtf8(c.text)) << c.shortcut;
}

TEST(ShortcutText, AKeyWithoutANameGivesNoTextEvenWithModifiers) {
    EXPECT_EQ(WideShortCutToText(0), QString());
    // 255 has no key name, so the modifiers are left out too instead of giving a dangling
    // Ctrl+Alt+.
    EXPECT_EQ(WideShortCutToText(uint16_t(255 | kShortcutCtrl | kShortcutAlt)), QString());
}

} // namespace
} // namespace orbipix
