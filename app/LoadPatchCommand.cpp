/*
 * Gets a patch reference, from the constructor or from a file chooser, and has a worker thread
 * load it. Invoke returns without waiting in both cases; Work then passes path to LoadPatch, so
 * path must be final before StartWork is called.
 */
#include "app/LoadPatchCommand.h"

#include "app/MakeFileChooser.h"

TonvikInterface::LoadPatchCommand::LoadPatchCommand(std::string pathOrName)
    : ThreadCommand("loadpatchthread"), path(std::move(pathOrName))
{
}

TonvikInterface::LoadPatchCommand::~LoadPatchCommand()
{
    WaitForWork();
}

juce::String TonvikInterface::LoadPatchCommand::Invoke()
{
    controller->CloseAllPluginWindows();
    if (!path.empty())
    {
        StartWork();
        return {};
    }
    const juce::File folder(juce::String::fromUTF8(TonvikInterface::GetPatchesDirectory().c_str()));
    // launchAsync returns at once and the dialog lives only as long as its FileChooser, so the
    // chooser is a member and not a local.
    chooser = MakeFileChooser("Select the patch file to load...", folder, "*.patch");
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                             juce::FileBrowserComponent::useTreeView,
                         [this](const juce::FileChooser& answered) {
                             const juce::File chosen = answered.getResult();
                             if (!IsConfirmed(chosen))
                             {
                                 // No thread was started, so Work will never end the command; a
                                 // cancel has to end it here.
                                 FinishWithoutWork();
                                 return;
                             }
                             path = chosen.getFullPathName().toStdString();
                             StartWork();
                         });
    return {};
}

juce::String TonvikInterface::LoadPatchCommand::Work()
{
    juce::String message;
    controller->LoadPatch(path, message);
    return message;
}
