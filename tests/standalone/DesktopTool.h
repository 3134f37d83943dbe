#pragma once

#include <juce_core/juce_core.h>

// Runs a desktop tool (xwininfo, import, xdotool, sox) and returns what it
// printed. A tool that hangs (an X request that never returns on a loaded
// machine) is ended after 20 s, so a test goes on to its next step instead of
// waiting for ever.
inline juce::String RunTool(juce::StringArray command)
{
    command.insert(0, "20");
    command.insert(0, "timeout");
    juce::ChildProcess process;
    if (!process.start(command))
        return {};
    const juce::String output = process.readAllProcessOutput();
    process.waitForProcessToFinish(10000);
    return output;
}

// The ids of the program's top-level windows ("Tonvik 3" class) that xwininfo
// lists now. A program a test killed keeps its window until it has wholly
// ended, which a loaded machine can delay into the next test: a test takes
// these before it starts the program and never takes one of them for its own.
inline juce::StringArray ProgramWindowIds()
{
    juce::StringArray ids;
    for (const juce::String& line : juce::StringArray::fromLines(RunTool({"xwininfo", "-root", "-tree"})))
        if (line.contains("(\"Tonvik 3\" \"Tonvik 3\")"))
            ids.add(line.trim().upToFirstOccurrenceOf(" ", false, false));
    return ids;
}

// A started program that is killed, and waited for until it has ended, when
// the test leaves (also through a failed assertion).
struct KilledAtEnd
{
    explicit KilledAtEnd(juce::ChildProcess& p) : process(p) {}
    ~KilledAtEnd()
    {
        process.kill();
        process.waitForProcessToFinish(30000);
    }
    juce::ChildProcess& process;
};
