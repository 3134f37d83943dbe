#pragma once

#include "app/ThreadCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

// Lets the user choose a folder ("Select a folder", starting in the home
// folder, folders only, in a tree view) and stores its full path in the
// controller's settings under the key, on the thread "selectfolder". A
// cancelled chooser finishes the command and leaves the setting alone. A
// folder whose path holds a double quote or a line end is refused (logged,
// setting unchanged): the folders file keeps values between double quotes
// without escaping, so such a path would not read back as written.
//
// Threads: Invoke and the chooser's answer on the message thread (the
// controller's timer); the store on the command's own thread.
class TonvikInterface::SelectFolderCommand : public ThreadCommand
{
public:
    static constexpr const char* kThreadName = "selectfolder";

    explicit SelectFolderCommand(std::string settingKey);
    ~SelectFolderCommand() override;

    juce::String Invoke() override;

    // Whether a folder path can be kept in the folders file and read back
    // unchanged: no double quote, no line end.
    static bool IsStorablePath(const std::string& path);

private:
    juce::String Work() override;
    void Answered(const juce::File& chosen);

    const std::string key;
    std::string chosenPath;
    std::unique_ptr<juce::FileChooser> chooser;
};
