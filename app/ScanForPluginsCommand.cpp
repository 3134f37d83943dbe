/*
 * Starts a plug-in scan, either directly or after the user has picked a folder, and reports when
 * it is over. Invoke does not wait for the scan or the dialog; IsFinished has to be polled.
 */
#include "app/ScanForPluginsCommand.h"

#include "app/MakeFileChooser.h"

TonvikInterface::ScanForPluginsCommand::ScanForPluginsCommand(bool cleanFirst, bool startScanner, std::string key)
    : clean(cleanFirst), scan(startScanner), settingKey(std::move(key))
{
}

TonvikInterface::ScanForPluginsCommand::~ScanForPluginsCommand() = default;

juce::String TonvikInterface::ScanForPluginsCommand::Invoke()
{
    if (settingKey.empty())
    {
        controller->ScanForPlugins(clean, scan, "");
        done = true;
        return {};
    }
    chooser = MakeFileChooser("Select a folder", juce::File::getSpecialLocation(juce::File::userHomeDirectory), "*");
    chooser->launchAsync(juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::useTreeView,
                         [this](const juce::FileChooser& answered) {
                             const juce::File folder = answered.getResult();
                             if (IsConfirmed(folder))
                             {
                                 const std::string path = folder.getFullPathName().toStdString();
                                 controller->SetSetting(settingKey, path);
                                 controller->ScanForPlugins(clean, scan, path);
                             }
                             // A cancel also sets this, otherwise the command would never count as
                             // finished.
                             done = true;
                         });
    return {};
}

bool TonvikInterface::ScanForPluginsCommand::IsFinished(juce::String&)
{
    // Both conditions are needed: done is set as soon as the scan has been requested, while the
    // scan state alone would read as finished when the dialog is still open.
    return done && !controller->IsPluginScanRunning();
}
