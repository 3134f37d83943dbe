#pragma once

// Pieces of the factory and catalogue tests: an engine with a quiet logger, a
// parent module API that keeps its log lines and answers chosen settings, and
// folders of the (temporary) user data folder that are emptied afterwards.
#include "ModuleTestSupport.h"

#include "engine/OndrelEngine.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace factorytest
{
class QuietLogger : public juce::Logger
{
public:
    void logMessage(const juce::String&) override {}
};

class RecordingAPI : public moduletest::TestModuleAPI
{
public:
    RecordingAPI() : moduletest::TestModuleAPI(0) {}
    void LogText(const char* text, bool force) override
    {
        const std::lock_guard<std::mutex> hold(mutex);
        lines.push_back(text);
        forced.push_back(force);
    }
    std::string GetSetting(const std::string& key) override
    {
        const auto found = settings.find(key);
        return found != settings.end() ? found->second : std::string();
    }
    bool IsSandboxed() override { return sandboxed; }

    // The number of lines that contain text.
    int CountLines(const std::string& text)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        int n = 0;
        for (const std::string& line : lines)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<bool> forced;
    std::map<std::string, std::string> settings;
    bool sandboxed = false;
};

// A sub-folder of the user data folder that is removed when the test ends.
class DataSubFolder
{
public:
    explicit DataSubFolder(const char* name)
        : folder((hosttest::UseTemporaryHome(), hosttest::DataFolder().getChildFile(name)))
    {
        folder.deleteRecursively();
    }
    ~DataSubFolder() { folder.deleteRecursively(); }
    juce::File operator/(const char* name) const { return folder.getChildFile(name); }
    juce::File folder;
};

inline juce::PluginDescription Describe(const juce::String& format, const juce::String& identifier,
                                        const juce::String& name = {})
{
    juce::PluginDescription d;
    d.pluginFormatName = format;
    d.fileOrIdentifier = identifier;
    d.name = name;
    return d;
}
} // namespace factorytest
