/*
 * Checks how TranslateKeyPress turns a JUCE key press into the key code, modifier bits and
 * character that views receive. One table holds the input and the three expected results, and a
 * single loop runs its rows.
 */
#include "framework/KeyTranslation.h"

#include <gtest/gtest.h>

TEST(KeyTranslation, KeysArriveWithTheCodesViewsExpect)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    struct Case
    {
        int juceCode;
        int modifiers;
        juce::juce_wchar character;
        int32_t code;
        int32_t bits;
        const char* what;
    };
    // Letters use their capital as code, so 'p' and shift 'P' both give 'P' and differ in bits and
    // character. Shift is 1, ctrl 2 and alt 4, while held mouse buttons add nothing. Navigation
    // and function keys lie above 65536, as page up does at 65536 + 33, which keeps them apart
    // from character codes.
    const Case cases[] = {
        {KeyPress::escapeKey, 0, 27, 27, 0, "Escape"},
        {KeyPress::returnKey, 0, 13, 13, 0, "Enter"},
        {KeyPress::tabKey, 0, 9, 9, 0, "Tab"},
        {KeyPress::backspaceKey, 0, 8, 8, 0, "Backspace"},
        {KeyPress::spaceKey, 0, ' ', 32, 0, "space"},
        {KeyPress::pageUpKey, 0, 0, 65569, 0, "page up"},
        {KeyPress::pageDownKey, 0, 0, 65570, 0, "page down"},
        {KeyPress::endKey, 0, 0, 65571, 0, "end"},
        {KeyPress::homeKey, 0, 0, 65572, 0, "home"},
        {KeyPress::leftKey, 0, 0, 65573, 0, "left"},
        {KeyPress::upKey, 0, 0, 65574, 0, "up"},
        {KeyPress::rightKey, 0, 0, 65575, 0, "right"},
        {KeyPress::downKey, 0, 0, 65576, 0, "down"},
        {KeyPress::insertKey, 0, 0, 65581, 0, "insert"},
        {KeyPress::deleteKey, 0, 0, 65582, 0, "delete"},
        {KeyPress::F1Key, 0, 0, 65648, 0, "F1"},
        {KeyPress::F12Key, 0, 0, 65659, 0, "F12"},
        {'p', 0, 'p', 'P', 0, "p"},
        {'P', ModifierKeys::shiftModifier, 'P', 'P', 1, "shift P"},
        {'a', ModifierKeys::ctrlModifier, 1, 'A', 2, "ctrl A"},
        {'z', ModifierKeys::altModifier, 'z', 'Z', 4, "alt Z"},
        {'5', 0, '5', '5', 0, "5"},
        {KeyPress::downKey, ModifierKeys::shiftModifier | ModifierKeys::leftButtonModifier, 0, 65576, 1,
         "shift down with a mouse button held"},
        {KeyPress::escapeKey, ModifierKeys::rightButtonModifier, 27, 27, 0, "Escape with a mouse button held"},
    };
    for (const Case& c : cases)
    {
        const Keys::KeyPress k = TranslateKeyPress(KeyPress(c.juceCode, ModifierKeys(c.modifiers), c.character));
        EXPECT_EQ(k.keyCode, c.code) << c.what;
        EXPECT_EQ(k.modifiers, c.bits) << c.what;
        // The character passes through as JUCE gave it: ctrl A has code 'A' but character 1.
        EXPECT_EQ(k.character, char16_t(c.character)) << c.what;
    }
}
