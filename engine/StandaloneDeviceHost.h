#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// What the controller looks for among the desktop's windows in the standalone
// program: the window that owns the audio device manager the program plays on.
class StandaloneDeviceHost
{
public:
    virtual ~StandaloneDeviceHost() = default;
    // Null while the window has no plug-in holder.
    virtual juce::AudioDeviceManager* GetStandaloneDeviceManager() = 0;
    // Opens the program's own audio device settings dialog (message thread);
    // false while the window has no plug-in holder.
    virtual bool ShowAudioSettingsDialog() { return false; }

    // The first desktop component that is such a host; null when none is.
    static StandaloneDeviceHost* FindOnDesktop();
};
