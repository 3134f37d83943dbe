#pragma once

#include "app/ThreadCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The commands that clear, save and share the current patch.

// Shows the current patch file selected in the system's file browser; "Please
// save your patch before sharing" when the patch has no file yet. Finishes in
// Invoke.
class TonvikInterface::SharePatchCommand : public TonvikInterface::Command
{
public:
    juce::String Invoke() override;
};

// Closes the plug-in windows and rebuilds the default rack on the thread
// "clearpatchthread". The loader's message is dropped: clearing tells the user
// nothing.
class TonvikInterface::ClearPatchCommand : public ThreadCommand
{
public:
    ClearPatchCommand() : ThreadCommand("clearpatchthread") {}
    ~ClearPatchCommand() override;
    juce::String Invoke() override;

private:
    juce::String Work() override;
};

// Asks for a ".patch" file to save to (starting on the current patch when it
// is a file of the user's own in the patches folder, else in that folder),
// makes it the current patch and writes the rack into it. Finishes when the
// chooser is answered.
class TonvikInterface::SavePatchCommand : public TonvikInterface::Command
{
public:
    juce::String Invoke() override;
    bool IsFinished(juce::String& text) override;

    // Where the chooser starts for the current patch path and patches folder.
    static juce::File ChooserStart(const std::string& currentPatchPath, const juce::File& patchesFolder);

private:
    bool done = false;
    std::unique_ptr<juce::FileChooser> chooser;
};
