#pragma once

#include "app/ThreadCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

// The commands that hand a resource file to the processor of a rack slot of
// player 0 (through the slot's plug-in manager). The processor's answer is
// the command's text; an empty slot answers "Loading resource to noone".

// Hands the path to slot host on the thread "loadresource".
class TonvikInterface::LoadResourceCommand : public ThreadCommand
{
public:
    LoadResourceCommand(int hostIndex, std::string filePath);
    ~LoadResourceCommand() override;
    juce::String Invoke() override;

private:
    juce::String Work() override;

    const int host;
    const std::string path;
};

// Lets the user choose a file ("Select a file", the given patterns, starting
// in the home folder), then hands it to slot host on the thread
// "browseresource". A cancel ends the command without a text.
class TonvikInterface::BrowseResourceCommand : public ThreadCommand
{
public:
    BrowseResourceCommand(int hostIndex, std::string filePatterns);
    ~BrowseResourceCommand() override;
    juce::String Invoke() override;

private:
    juce::String Work() override;

    const int host;
    const std::string patterns;
    std::string chosenPath;
    std::unique_ptr<juce::FileChooser> chooser;
};

// What slot host of the controller's player 0 answers to the resource path.
juce::String LoadResourceIntoSlot(TonvikInterface& controller, int host, const std::string& path);
