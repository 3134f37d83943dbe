#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Starts the desktop's opener (xdg-open, found on PATH) with the argument as
// its one argument, in a program started without a shell, so nothing in the
// text is ever interpreted. Does not wait for the opener; its exit is
// collected in the background. True when the opener was started. Callers
// check what they hand over: the opener acts on anything it is given.
//
// Threads: any.
bool StartDesktopOpener(const std::string& argument);

// Shows an existing folder in the desktop's file browser: its absolute path
// goes to the opener. False (nothing started) for anything that is not an
// existing folder.
bool RevealFolderToUser(const juce::File& folder);
