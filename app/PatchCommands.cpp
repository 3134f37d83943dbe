/*
 * Clearing loads the empty patch reference on a worker thread, saving writes the rack inside the
 * file chooser's callback, and sharing reveals the file directly from Invoke. Saving and sharing
 * both begin with the controller's current patch path, and a confirmed save replaces that path.
 */
#include "app/PatchCommands.h"

#include "app/MakeFileChooser.h"

juce::String TonvikInterface::SharePatchCommand::Invoke()
{
    const juce::String path = juce::String::fromUTF8(controller->GetCurrentPatchPath().c_str());
    // A relative or empty path names no file: File would assert on it.
    const juce::File file = juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
    // A bare name such as "Default" is not an absolute path, so it ends here just as an empty path
    // does.
    if (file.getFileName().isEmpty())
        return "Please save your patch before sharing";
    file.revealToUser();
    return {};
}

TonvikInterface::ClearPatchCommand::~ClearPatchCommand()
{
    WaitForWork();
}

juce::String TonvikInterface::ClearPatchCommand::Invoke()
{
    controller->CloseAllPluginWindows();
    StartWork();
    return {};
}

juce::String TonvikInterface::ClearPatchCommand::Work()
{
    juce::String dropped;
    // The empty reference makes LoadPatch build the default rack without looking for a file.
    controller->LoadPatch("", dropped);
    return {};
}

juce::File TonvikInterface::SavePatchCommand::ChooserStart(const std::string& currentPatchPath,
                                                           const juce::File& patchesFolder)
{
    const juce::String path = juce::String::fromUTF8(currentPatchPath.c_str());
    // The absolute path test comes first because the File made after it would assert on a relative
    // path. With the patches folder /P, the chooser starts on /P/Mine/a.patch itself, but
    // /P/Factory/a.patch and /Q/a.patch both give /P.
    if (juce::File::isAbsolutePath(path) && juce::File(path).isAChildOf(patchesFolder) && !path.contains("/Factory/") &&
        !path.contains("\\Factory\\"))
        return juce::File(path);
    return patchesFolder;
}

juce::String TonvikInterface::SavePatchCommand::Invoke()
{
    const juce::File patches(juce::String::fromUTF8(TonvikInterface::GetPatchesDirectory().c_str()));
    chooser = MakeFileChooser("Please select the patch file to save...",
                              ChooserStart(controller->GetCurrentPatchPath(), patches), "*.patch");
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::useTreeView,
                         [this](const juce::FileChooser& answered) {
                             const juce::File chosen = answered.getResult();
                             if (IsConfirmed(chosen))
                             {
                                 controller->SetCurrentPatchPath(chosen.getFullPathName().toStdString());
                                 controller->SavePatch(chosen);
                             }
                             // Set after a cancel too; otherwise IsFinished would keep returning
                             // false and the command would never end.
                             done = true;
                         });
    return {};
}

bool TonvikInterface::SavePatchCommand::IsFinished(juce::String&)
{
    return done;
}
