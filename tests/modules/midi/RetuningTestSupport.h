#pragma once

// Pieces of the tuning-module tests: an API that keeps the commands and
// messages a module sends, a folder of real Scala files written for a test,
// and scale texts.
#include "MidiModuleTestSupport.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace retuningtest
{
struct Command
{
    int host;
    int kind;
    std::string text;
};

class TuningAPI : public miditest::TableAPI
{
public:
    void RunCommand(int h, CommandKind k, const std::string& text) override { commands.push_back({h, k, text}); }
    void PostMessage(const std::string& text) override { messages.push_back(text); }

    std::vector<Command> commands;
    std::vector<std::string> messages;
};

struct Apis
{
    Apis() : proxy(&parent, 5) {}
    TuningAPI parent;
    SecretModuleAPI proxy;
};

// A folder of its own, removed with everything in it.
class TuningFolder
{
public:
    // A random name: test programs run side by side, and two of them picking
    // the same free name would delete each other's files.
    TuningFolder() : folder(juce::File::createTempFile("tonvik_tunings")) { folder.createDirectory(); }
    ~TuningFolder() { folder.deleteRecursively(); }

    // Writes the text as the named file and returns its full path.
    std::string Write(const std::string& name, const std::string& text) const
    {
        const juce::File file = folder.getChildFile(name);
        file.replaceWithText(text, false, false, "\n");
        return file.getFullPathName().toStdString();
    }
    std::string Path(const std::string& name) const
    {
        return folder.getChildFile(name).getFullPathName().toStdString();
    }

    juce::File folder;
};

// A Scala scale of the steps given, one line each, as written.
inline std::string ScaleText(const std::vector<std::string>& steps)
{
    std::string text = "! test.scl\n!\nA test scale\n " + std::to_string(steps.size()) + "\n!\n";
    for (const std::string& step : steps)
        text += " " + step + "\n";
    return text;
}

// 12-tone equal temperament in cents with step k (1..11) replaced.
inline std::string TwelveWith(int k, const std::string& step)
{
    std::vector<std::string> steps;
    for (int i = 1; i <= 11; ++i)
        steps.push_back(i == k ? step : std::to_string(100 * i) + ".0");
    steps.push_back("2/1");
    return ScaleText(steps);
}
} // namespace retuningtest
