#pragma once

#include <string>

// The desktop's opener (xdg-open, found on PATH), started as a program with
// one argument and no shell, so nothing in the argument is ever interpreted
// (JUCE's own File::revealToUser and URL launching go through "/bin/sh -c").
// Neither call waits for the opener; its exit is collected in the background.
// Any thread.

// Starts the opener on the argument; true when it was started.
bool StartDesktopOpener(const std::string& argument);

// Shows a folder in the system's file browser: the folder itself, or for a
// file (or a missing entry whose parent folder exists) that parent folder.
// An empty or relative path, or one with neither, starts nothing. True when
// the opener was started.
bool RevealInFileBrowser(const std::string& path);
