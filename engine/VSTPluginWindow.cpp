#include "engine/VSTPluginWindow.h"

PluginManager::VSTPluginWindow::VSTPluginWindow(PluginManager& owner, std::shared_ptr<VSTHostProcessor> shown)
    : juce::DocumentWindow({}, juce::Colours::white, juce::DocumentWindow::closeButton, true), manager(owner),
      processor(std::move(shown))
{
}

PluginManager::VSTPluginWindow::~VSTPluginWindow()
{
    // A window that never showed an editor has no place worth keeping.
    if (getContentComponent() != nullptr)
    {
        manager.windowX = getX();
        manager.windowY = getY();
    }
    // The editor goes before the processor reference this window holds.
    clearContentComponent();
}

void PluginManager::VSTPluginWindow::closeButtonPressed()
{
    manager.CloseWindow();
}
