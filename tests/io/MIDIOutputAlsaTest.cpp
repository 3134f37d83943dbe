// The MIDI output module on the real ALSA sequencer: its own virtual port is
// a source other programs subscribe to, and aseqdump (alsa-utils) reads the
// note the module sends. Runs only where /dev/snd/seq exists.
#include "MidiPortTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace porttest;

namespace
{
// aseqdump's "client:port" address of the first port named name, or empty.
juce::String FindSequencerPort(const juce::String& name)
{
    juce::ChildProcess list;
    if (!list.start(juce::StringArray{"aseqdump", "-l"}))
        return {};
    const juce::StringArray lines = juce::StringArray::fromLines(list.readAllProcessOutput());
    for (const juce::String& line : lines)
        if (line.contains(name))
            return line.trim().upToFirstOccurrenceOf(" ", false, false);
    return {};
}
} // namespace

TEST(MIDIOutputAlsa, AnotherProgramReadsTheNotesFromTheVirtualPort)
{
    if (!juce::File("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer here";
    if (!juce::File("/usr/bin/aseqdump").existsAsFile())
        GTEST_SKIP() << "aseqdump (alsa-utils) is not installed";

    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    PortTestAPI api(7, kHostStandalone);
    MIDIOutputModule module(api, 7, engine, LoadData{}, MidiOutputPorts::System());
    const int own = module.FindDevice(MIDIOutputModule::kVirtualPortName);
    if (own < 0)
        GTEST_SKIP() << "this system has a loop-back port, which the module uses instead";
    module.ChooseDevice(own);
    ASSERT_EQ(module.GetOpenPortNames(), std::vector<std::string>{MIDIOutputModule::kVirtualPortName});

    const juce::String address = FindSequencerPort(MIDIOutputModule::kVirtualPortName);
    ASSERT_TRUE(address.isNotEmpty());
    juce::ChildProcess dump;
    ASSERT_TRUE(dump.start(juce::StringArray{"aseqdump", "-p", address}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    module.Prepare(false, 48000, 128);
    SignalBlock audio(128);
    outputtest::FrameBuilder frame;
    frame.Add(1, 60.0f, 100.0f);
    for (int block = 0; block < 3; ++block)
    {
        OndrelFrame* passed = module.ProcessNoteFrame(frame.frame.get());
        module.ProcessAudioFrame(audio, passed);
        frame.Next();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    dump.kill();
    const juce::String output = dump.readAllProcessOutput();
    EXPECT_TRUE(output.contains("Note on")) << output;
    EXPECT_TRUE(output.contains("note 60")) << output;
}
