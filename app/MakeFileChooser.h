#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The file chooser every command opens: the system's own dialog, packages not
// treated as folders, no parent component. The caller launches it
// asynchronously with its flags.
inline std::unique_ptr<juce::FileChooser> MakeFileChooser(const juce::String& title, const juce::File& initial,
                                                          const juce::String& patterns)
{
    return std::make_unique<juce::FileChooser>(title, initial, patterns, true, false, nullptr);
}

// A chooser's answer counts as confirmed when it names a file.
inline bool IsConfirmed(const juce::File& chosen)
{
    return chosen != juce::File();
}
