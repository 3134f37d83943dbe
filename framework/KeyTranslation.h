#pragma once

#include "core/Sprite.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Key events as views and modules see them (Keys::KeyPress): the key codes of
// the window toolkit the program was designed on (Escape 27, Enter 13, page
// up 65569, page down 65570, end 65571, home 65572, left 65573, up 65574,
// right 65575, down 65576, delete 65582, insert 65581, F1 65648 up, letters
// by their capital codes) whatever codes JUCE reports on this platform, the
// keyboard modifier bits of juce::ModifierKeys (shift 1, ctrl 2, alt 4; no
// mouse-button bits) and the typed character.
//
// Whoever reads the window's key events (the main component, on the message
// thread) translates each one here before it goes into the frame's KeyState.
// Codes the table does not list pass unchanged.
Keys::KeyPress TranslateKeyPress(const juce::KeyPress& key);
