// Render servers and command-line exports run hosts without an X display: a
// host that asks the built VST3 for its editor there must get on with the
// audio. The host runs in a child process (this program again, with DISPLAY
// unset), so that a crash fails the test instead of ending the run.
#include "PluginHostSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <vector>

#if defined(TONVIK_VST3_BINARY) && defined(TONVIK_VST2_BINARY)

namespace
{
using plugintest::HostedPlugin;
using plugintest::NoteOn;

constexpr int kBlock = 256;
constexpr const char* kChildVariable = "TONVIK_HEADLESS_HOST_CHILD";
constexpr const char* kNotesLine = "headless notes:";

class HostedPluginHeadless : public plugintest::ArpeggioTest
{
};

// Runs command, returns its output and sets status to its wait status.
std::string RunShell(const std::string& command, int& status)
{
    std::string out;
    status = -1;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char line[4096];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            out += line;
        status = pclose(pipe);
    }
    return out;
}

std::vector<NoteOn> ParseNotes(const std::string& out)
{
    std::vector<NoteOn> notes;
    const size_t at = out.find(kNotesLine);
    if (at == std::string::npos)
        return notes;
    const juce::StringArray words = juce::StringArray::fromTokens(
        juce::String(out.substr(at + std::strlen(kNotesLine))).upToFirstOccurrenceOf("\n", false, false), " ", "");
    for (const auto& word : words)
        if (word.contains("@"))
            notes.push_back({word.fromFirstOccurrenceOf("@", false, false).getLargeIntValue(),
                             word.upToFirstOccurrenceOf("@", false, false).getIntValue()});
    return notes;
}
// The notes that start while the arpeggio plays (its last note ends at
// 3.45 s): what the tracker makes of the reverb's tail after it is left out,
// as it changes with the smallest difference between two runs.
std::vector<NoteOn> Played(const std::vector<NoteOn>& notes)
{
    std::vector<NoteOn> played;
    for (const NoteOn& note : notes)
        if (note.sample < static_cast<int64_t>(3.5 * HostedPlugin::kRate))
            played.push_back(note);
    return played;
}
} // namespace

// The child's part: only runs when the parent test starts it.
TEST_F(HostedPluginHeadless, ChildAsksForTheEditorAndPlays)
{
    if (std::getenv(kChildVariable) == nullptr)
        GTEST_SKIP() << "runs as the child of AskingForTheEditorWithoutADisplayKeepsTheNotes";
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr);

    plugintest::PrivateHome home;
    const plugintest::Format vst3 = plugintest::Formats()[0];
    auto format = vst3.make();
    HostedPlugin host(*format, vst3.file, kBlock);
    ASSERT_TRUE(host.IsReady()) << host.error;
    // JUCE's host asks the plug-in for its view, which builds the editor.
    EXPECT_TRUE(host.instance->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(host.instance->createEditorIfNeeded());
    editor.reset();
    ASSERT_TRUE(host.WaitForMidi()) << "the rack never played";
    const std::vector<NoteOn> notes = host.Play(plugintest::Arpeggio(), [] { return kBlock; });
    std::cout << kNotesLine << plugintest::Describe(notes) << std::endl;
}

TEST_F(HostedPluginHeadless, AskingForTheEditorWithoutADisplayKeepsTheNotes)
{
    // The notes with a display, or at least without asking for the editor:
    // the tracker's hops of two engine blocks meet the recording in one of
    // two ways, so one instance plays it both ways.
    std::vector<NoteOn> references[2];
    {
        plugintest::PrivateHome home;
        const plugintest::Format vst3 = plugintest::Formats()[0];
        auto format = vst3.make();
        HostedPlugin host(*format, vst3.file, kBlock);
        ASSERT_TRUE(host.IsReady()) << host.error;
        ASSERT_TRUE(host.WaitForMidi()) << "the rack never played";
        for (int way = 0; way < 2; ++way)
        {
            // An engine block of silence moves the hops by one engine block.
            if (way > 0)
                host.Block(nullptr, 128);
            references[way] = Played(host.Play(plugintest::Arpeggio(), [] { return 128; }));
            ASSERT_FALSE(references[way].empty());
        }
    }

    const juce::File self = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + kChildVariable + "=1 '" +
                                self.getFullPathName().toStdString() +
                                "' --gtest_filter=HostedPluginHeadless.ChildAsksForTheEditorAndPlays 2>&1";
    int status = -1;
    const std::string out = RunShell(command, status);
    // The shell reports a child killed by a signal as 128 plus the signal.
    ASSERT_TRUE(WIFEXITED(status)) << out;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the host ended with " << WEXITSTATUS(status) << "\n" << out;
    ASSERT_NE(out.find(kNotesLine), std::string::npos) << out;
    const std::vector<NoteOn> notes = Played(ParseNotes(out));
    ASSERT_FALSE(notes.empty()) << out;
    // The way whose first note came in an engine block of the same parity.
    const int way = (references[0][0].sample / 128 - notes[0].sample / 128) % 2 == 0 ? 0 : 1;
    plugintest::ExpectSameNotes(references[way], notes);
}

#endif
