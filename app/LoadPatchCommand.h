#pragma once

#include "app/ThreadCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

// Loads a patch on the thread "loadpatchthread": a path, a name inside the
// patches folder or a built-in patch name; an empty path asks the user for a
// patch file first (a cancel finishes without a text). The loader's message
// is the command's text.
class TonvikInterface::LoadPatchCommand : public ThreadCommand
{
public:
    explicit LoadPatchCommand(std::string pathOrName);
    ~LoadPatchCommand() override;

    juce::String Invoke() override;
    const std::string& GetPath() const { return path; }

private:
    juce::String Work() override;

    std::string path;
    std::unique_ptr<juce::FileChooser> chooser;
};
