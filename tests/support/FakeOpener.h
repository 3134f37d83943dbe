#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace testsupport
{
// An "xdg-open" of our own first on PATH that writes, per call, the number of
// its arguments and its first argument ("2|/a b") as one line to a file.
class FakeOpener
{
public:
    FakeOpener() : folder(juce::File::createTempFile("tonvik_opener"))
    {
        folder.createDirectory();
        const juce::File script = folder.getChildFile("xdg-open");
        script.replaceWithText("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"" + calls().getFullPathName() + "\"\n",
                               false, false, "\n");
        script.setExecutePermission(true);
        const char* path = std::getenv("PATH");
        oldPath = path != nullptr ? path : "";
        setenv("PATH", (folder.getFullPathName() + ":" + juce::String(oldPath)).toRawUTF8(), 1);
    }
    ~FakeOpener()
    {
        setenv("PATH", oldPath.c_str(), 1);
        folder.deleteRecursively();
    }
    juce::File calls() const { return folder.getChildFile("calls.txt"); }

    // The lines written once n calls arrived (waits up to 30 s: only a failing test waits that long).
    juce::StringArray WaitForCalls(int n) const
    {
        for (int i = 0; i < 3000; ++i)
        {
            juce::StringArray lines;
            calls().readLines(lines);
            lines.removeEmptyStrings();
            if (lines.size() >= n)
                return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

private:
    juce::File folder;
    std::string oldPath;
};
} // namespace testsupport
