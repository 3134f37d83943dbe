#pragma once

// Shared pieces of the module host service tests: a private HOME (so the user
// data folder is a temporary one, never the real ~/.config) and a controller
// that records what the host services ask of it.
#include "core/juce/UserDataDirectory.h"
#include "core/Sprite.h"
#include "framework/ModuleHostController.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace hosttest
{
// Every test program of this folder shares one temporary HOME: the first
// file that asks sets it (named "tonvik_home..."), later ones keep it. The
// folder made here is removed at exit.
inline bool UseTemporaryHome()
{
    static const bool done = [] {
        const char* current = std::getenv("HOME");
        if (current != nullptr && juce::String(current).contains("tonvik_home"))
            return true;
        static juce::File folder = juce::File::createTempFile("tonvik_home");
        folder.createDirectory();
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", folder.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        std::atexit([] { folder.deleteRecursively(); });
        return true;
    }();
    return done;
}

inline juce::File DataFolder()
{
    return GetUserDataFolder();
}

// True when the user data folder lies inside the temporary HOME.
inline bool DataFolderIsTemporary()
{
    const char* home = std::getenv("HOME");
    return home != nullptr && juce::String(home).contains("tonvik_home") &&
           DataFolder().isAChildOf(juce::File(juce::String::fromUTF8(home)));
}

class RecordingController : public ModuleHostController
{
public:
    OndrelEngine* GetEngine() const override { return engine; }
    std::string GetSetting(const std::string& key) override { return key == "threading" ? "automatic" : std::string(); }
    bool QueueCommand(const ControllerCommandRequest& request) override
    {
        commands.push_back(request);
        return true;
    }
    bool QueueDownload(const std::string& url, const std::string& folder, int flag) override
    {
        downloads.push_back(url + "|" + folder + "|" + std::to_string(flag));
        return true;
    }
    const KeyState& GetKeyState() const override { return keys; }
    void SetWindowSize(int w, int h, float d) override
    {
        width = w;
        height = h;
        dpi = d;
    }
    void GetWindowSize(int& w, int& h, float& d) const override
    {
        w = width;
        h = height;
        d = dpi;
    }
    void SetFocusParameter(int h, int p) override
    {
        focusHost = h;
        focusParameter = p;
    }
    void GetFocusParameter(int& h, int& p) const override
    {
        h = focusHost;
        p = focusParameter;
    }
    void ScanForPlugins() override { ++scans; }
    bool HasPluginScan() const override { return scanning; }
    bool GetPluginScanStatus(std::string& text, int& count) override
    {
        text = scanning ? "Scanning x.vst3" : "";
        count = 12;
        return scanning;
    }
    bool AbortPluginScan() override
    {
        ++aborts;
        return false;
    }
    void LogToFile(const std::string& text) override { fileLog.push_back(text); }

    OndrelEngine* engine = nullptr;
    KeyState keys;
    std::vector<ControllerCommandRequest> commands;
    std::vector<std::string> downloads;
    std::vector<std::string> fileLog;
    int width = 0, height = 0;
    float dpi = 80.0f;
    int focusHost = -5, focusParameter = -5;
    int scans = 0, aborts = 0;
    bool scanning = false;
};
} // namespace hosttest
