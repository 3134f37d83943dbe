#pragma once

#include "engine/PluginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The desktop window in which a rack slot shows its processor's editor. Its
// manager owns it and is the only one that deletes it (the close button asks
// the manager); on deletion it writes its position back into the manager,
// deletes the editor and only then lets go of the processor it keeps alive,
// so an editor never outlives the plug-in it shows. Message thread only.
class PluginManager::VSTPluginWindow : public juce::DocumentWindow
{
public:
    VSTPluginWindow(PluginManager& owner, std::shared_ptr<VSTHostProcessor> shown);
    ~VSTPluginWindow() override;

    // The processor whose editor the window was made for.
    const VSTHostProcessor* GetShownProcessor() const { return processor.get(); }

    float getDesktopScaleFactor() const override { return 1.0f; }
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    juce::BorderSize<int> getContentComponentBorder() override { return {}; }
    void closeButtonPressed() override;

private:
    PluginManager& manager;
    std::shared_ptr<VSTHostProcessor> processor;

    JUCE_DECLARE_NON_COPYABLE(VSTPluginWindow)
};
