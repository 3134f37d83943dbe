/*
 * Turns a JUCE key event into the key code, modifier bits and character that views work with. The
 * code is looked up in a fixed table first, then small letters are raised to capitals, and
 * whatever is left keeps JUCE's code.
 */
#include "framework/KeyTranslation.h"

namespace
{
constexpr int32_t kExtended = 0x10000; // the toolkit's flag for keys outside the character set

// The JUCE code is held by reference, so its value is read when a key arrives and not when the
// table is built; the order in which static objects are initialised therefore doesn't matter.
struct KeyRow
{
    const int& juceCode; // JUCE's code on this platform
    int32_t code;        // the code views expect
};

// JUCE's codes are constants of the platform layer, read at translation time.
const KeyRow kTable[] = {
    {juce::KeyPress::escapeKey, 27},
    {juce::KeyPress::returnKey, 13},
    {juce::KeyPress::tabKey, 9},
    {juce::KeyPress::backspaceKey, 8},
    {juce::KeyPress::spaceKey, 32},
    {juce::KeyPress::pageUpKey, kExtended | 0x21},
    {juce::KeyPress::pageDownKey, kExtended | 0x22},
    {juce::KeyPress::endKey, kExtended | 0x23},
    {juce::KeyPress::homeKey, kExtended | 0x24},
    {juce::KeyPress::leftKey, kExtended | 0x25},
    {juce::KeyPress::upKey, kExtended | 0x26},
    {juce::KeyPress::rightKey, kExtended | 0x27},
    {juce::KeyPress::downKey, kExtended | 0x28},
    {juce::KeyPress::insertKey, kExtended | 0x2d},
    {juce::KeyPress::deleteKey, kExtended | 0x2e},
    {juce::KeyPress::F1Key, kExtended | 0x70},
    {juce::KeyPress::F2Key, kExtended | 0x71},
    {juce::KeyPress::F3Key, kExtended | 0x72},
    {juce::KeyPress::F4Key, kExtended | 0x73},
    {juce::KeyPress::F5Key, kExtended | 0x74},
    {juce::KeyPress::F6Key, kExtended | 0x75},
    {juce::KeyPress::F7Key, kExtended | 0x76},
    {juce::KeyPress::F8Key, kExtended | 0x77},
    {juce::KeyPress::F9Key, kExtended | 0x78},
    {juce::KeyPress::F10Key, kExtended | 0x79},
    {juce::KeyPress::F11Key, kExtended | 0x7a},
    {juce::KeyPress::F12Key, kExtended | 0x7b},
};
} // namespace

Keys::KeyPress TranslateKeyPress(const juce::KeyPress& key)
{
    Keys::KeyPress out;
    const int code = key.getKeyCode();
    out.keyCode = code;
    bool listed = false;
    for (const KeyRow& row : kTable)
        if (row.juceCode == code)
        {
            out.keyCode = row.code;
            listed = true;
            break;
        }
    // Tested only when the table had no match, so a listed key keeps its table code. A 'q' (113)
    // becomes 113 - 97 + 65 = 81; capitals and digits pass as they are.
    if (!listed && code >= 'a' && code <= 'z')
        out.keyCode = code - 'a' + 'A'; // letters by their capital codes, as with shift
    out.modifiers = key.getModifiers().getRawFlags() & juce::ModifierKeys::allKeyboardModifiers;
    out.character = static_cast<char16_t>(key.getTextCharacter());
    return out;
}
