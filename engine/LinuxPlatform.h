#pragma once

#include "engine/Platform.h"

#include <memory>
#include <mutex>
#include <vector>

// The platform on Linux: JUCE's high-resolution ticks and dynamic libraries.
// Native windows are not re-parented (JUCE places plug-in editors itself).
class LinuxPlatform : public Platform
{
public:
    LinuxPlatform();
    ~LinuxPlatform() override;

    juce::String GetName() override { return "Linux"; }
    bool IsMessageThread() override;
    int64_t GetTicks() override;
    int64_t GetTicksPerSecond() override;
    juce::String GetInstanceId() override { return instanceId; }
    bool SetParentWindow(void* parent, void* child) override;
    // Libraries that made an object stay loaded as long as the platform
    // lives, since the object needs its code.
    void* CreateFromLibrary(const juce::String& path) override;

private:
    const juce::String instanceId;
    std::mutex librariesLock;
    std::vector<std::unique_ptr<juce::DynamicLibrary>> libraries;
};
