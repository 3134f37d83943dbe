/*
 * Stores a folder picked by the user as a setting. Invoke opens the dialog, Answered filters the
 * result and either ends the command or passes the path on through chosenPath, and Work writes the
 * setting.
 */
#include "app/SelectFolderCommand.h"

#include "app/MakeFileChooser.h"

TonvikInterface::SelectFolderCommand::SelectFolderCommand(std::string settingKey)
    : ThreadCommand(kThreadName), key(std::move(settingKey))
{
}

TonvikInterface::SelectFolderCommand::~SelectFolderCommand()
{
    // The chooser goes first: its callback captures this and could otherwise still start work
    // after the wait. The wait then keeps key and chosenPath alive until Work has finished with
    // them.
    chooser.reset();
    WaitForWork();
}

bool TonvikInterface::SelectFolderCommand::IsStorablePath(const std::string& path)
{
    // A path with spaces or single quotes passes; one such as My "old" songs is refused.
    return path.find_first_of("\"\r\n") == std::string::npos;
}

juce::String TonvikInterface::SelectFolderCommand::Invoke()
{
    chooser = MakeFileChooser("Select a folder", juce::File::getSpecialLocation(juce::File::userHomeDirectory), "*");
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories |
                             juce::FileBrowserComponent::useTreeView,
                         [this](const juce::FileChooser& answered) { Answered(answered.getResult()); });
    return {};
}

void TonvikInterface::SelectFolderCommand::Answered(const juce::File& chosen)
{
    if (!IsConfirmed(chosen))
    {
        FinishWithoutWork();
        return;
    }
    const std::string path = chosen.getFullPathName().toStdString();
    if (!IsStorablePath(path))
    {
        controller->Log("Folder not taken for " + juce::String(key) +
                        ", its name holds a double quote or a line end: " + juce::String::fromUTF8(path.c_str()));
        FinishWithoutWork();
        return;
    }
    chosenPath = path;
    StartWork();
}

juce::String TonvikInterface::SelectFolderCommand::Work()
{
    controller->SetSetting(key, chosenPath);
    return {};
}
