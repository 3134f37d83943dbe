#pragma once

#include "app/TonvikInterface.h"
#include "core/juce/UserDataDirectory.h"
#include "framework/MotherModuleAPI.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace apptest
{
// The tests of this program run with HOME in a folder of their own, so that
// nothing touches the real ~/.config. A death-test child inherits the
// parent's folder through TONVIK_TEST_HOME, so both see the same files.
class TemporaryHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (const char* inherited = std::getenv("TONVIK_TEST_HOME"))
        {
            folder = inherited;
            owned = false;
        }
        else
        {
            char pattern[] = "/tmp/tonvik-app-home-XXXXXX";
            if (mkdtemp(pattern) == nullptr)
                return;
            folder = pattern;
            owned = true;
            setenv("TONVIK_TEST_HOME", pattern, 1);
        }
        setenv("HOME", folder.c_str(), 1);
    }
    void TearDown() override
    {
        if (owned && !folder.empty())
            std::filesystem::remove_all(folder);
    }

    static inline std::string folder;
    static inline bool owned = false;
};

inline juce::File DataFolder()
{
    return GetUserDataFolder();
}

inline juce::File PreferencesFolder()
{
    return DataFolder().getChildFile("Preferences");
}

// Empties the user data folder, so every test starts from a fresh install.
inline void ClearDataFolder()
{
    for (const auto& child : DataFolder().findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        child.isDirectory() ? (void)child.deleteRecursively() : (void)child.deleteFile();
}

inline void WritePreferencesFile(const juce::String& name, const juce::String& text)
{
    PreferencesFolder().createDirectory();
    ASSERT_TRUE(PreferencesFolder().getChildFile(name).replaceWithText(text, false, false, nullptr));
}

inline juce::StringArray LogLines(const juce::File& log)
{
    juce::StringArray lines;
    lines.addLines(log.loadFileAsString());
    return lines;
}

// Index of the first line at or after start that begins with prefix; -1 when
// none does.
inline int FindLine(const juce::StringArray& lines, const juce::String& prefix, int start = 0)
{
    for (int i = juce::jmax(0, start); i < lines.size(); ++i)
        if (lines[i].startsWith(prefix))
            return i;
    return -1;
}

inline std::unique_ptr<TonvikInterface>
MakeController(juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_VST3,
               const juce::String& product = "Tonvik")
{
    return std::make_unique<TonvikInterface>(product, "3.0.54", wrapper, "");
}

// Takes everything waiting in the module log ring of the controller.
inline std::string TakeModuleLog(TonvikInterface& controller)
{
    std::string text;
    char c = 0;
    while (controller.GetModuleHost()->ReadLog(&c))
        text += c;
    return text;
}

// Runs the controller's timer until its command queue is idle (a thread
// command ends on its own thread); false after about ten seconds.
inline bool TickUntilIdle(TonvikInterface& controller)
{
    for (int i = 0; i < 1000; ++i)
    {
        controller.timerCallback();
        if (controller.IsIdle())
            return true;
        juce::Thread::sleep(10);
    }
    return false;
}

// A fixture that starts every test with an empty user data folder.
class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TemporaryHome::folder.empty());
        ClearDataFolder();
    }
};
} // namespace apptest
