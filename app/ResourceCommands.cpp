/*
 * Gives a resource file to whatever sits in a rack slot, with the path either supplied up front or
 * picked by the user in a dialog. Invoke only sets things going and returns an empty text; the
 * hand-over itself happens in Work, which both commands route through the same helper, so their
 * answers agree.
 */
#include "app/ResourceCommands.h"

#include "app/MakeFileChooser.h"
#include "engine/PluginManager.h"

juce::String LoadResourceIntoSlot(TonvikInterface& controller, int host, const std::string& path)
{
    PluginManager* slot = controller.GetRackSlot(host);
    if (slot == nullptr)
        return "Loading resource to noone";
    return slot->LoadResource(path);
}

TonvikInterface::LoadResourceCommand::LoadResourceCommand(int hostIndex, std::string filePath)
    : ThreadCommand("loadresource"), host(hostIndex), path(std::move(filePath))
{
}

TonvikInterface::LoadResourceCommand::~LoadResourceCommand()
{
    // Work reads host and path on the command's thread. Waiting in the base destructor would be
    // too late, because these members are destroyed before it runs.
    WaitForWork();
}

juce::String TonvikInterface::LoadResourceCommand::Invoke()
{
    StartWork();
    return {};
}

juce::String TonvikInterface::LoadResourceCommand::Work()
{
    return LoadResourceIntoSlot(*controller, host, path);
}

TonvikInterface::BrowseResourceCommand::BrowseResourceCommand(int hostIndex, std::string filePatterns)
    : ThreadCommand("browseresource"), host(hostIndex), patterns(std::move(filePatterns))
{
}

TonvikInterface::BrowseResourceCommand::~BrowseResourceCommand()
{
    WaitForWork();
}

juce::String TonvikInterface::BrowseResourceCommand::Invoke()
{
    chooser = MakeFileChooser("Select a file", juce::File::getSpecialLocation(juce::File::userHomeDirectory),
                              juce::String::fromUTF8(patterns.c_str()));
    // launchAsync returns before the user answers, so the chooser lives in a member; a local one
    // would be destroyed, and the dialog with it, when Invoke returns.
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [this](const juce::FileChooser& answered) {
                             const juce::File chosen = answered.getResult();
                             if (!IsConfirmed(chosen))
                             {
                                 FinishWithoutWork();
                                 return;
                             }
                             // Set before StartWork because Work reads it on the other thread.
                             chosenPath = chosen.getFullPathName().toStdString();
                             StartWork();
                         });
    return {};
}

juce::String TonvikInterface::BrowseResourceCommand::Work()
{
    return LoadResourceIntoSlot(*controller, host, chosenPath);
}
