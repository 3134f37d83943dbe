// The MIDI device module on the system's ALSA sequencer: aplaymidi plays a
// MIDI file into "Midi Through", which the module listens to. Runs only where
// /dev/snd/seq and aplaymidi exist (snd-seq-dummy gives the through port).
#include "tests/io/MIDIDeviceTestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <thread>

namespace
{
TEST(MIDIDeviceAlsa, AplaymidiIntoMidiThroughReachesTheModule)
{
    if (!juce::File("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer here";
    juce::ChildProcess which;
    if (!which.start("which aplaymidi") || which.readAllProcessOutput().trim().isEmpty())
        GTEST_SKIP() << "aplaymidi is not installed (alsa-utils)";

    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    devicetest::DeviceAPI api;
    MIDIDeviceModule module(api, engine, LoadData{});
    std::string through;
    for (const std::string& name : module.GetDeviceList())
        if (name.rfind("Midi Through", 0) == 0)
            through = name;
    if (through.empty())
        GTEST_SKIP() << "no Midi Through port (snd-seq-dummy)";
    const auto list = module.GetDeviceList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == through)
            module.deviceSelector.DoAction(static_cast<int>(i));
    ASSERT_EQ(module.GetOpenInputNames().size(), 1u);

    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::controllerEvent(1, 7, 64), 0.0);
    track.addEvent(juce::MidiMessage::noteOn(1, 64, static_cast<juce::uint8>(100)), 0.0);
    track.addEvent(juce::MidiMessage::noteOff(1, 64), 960.0); // two beats at 120 BPM: one second
    juce::MidiFile file;
    file.setTicksPerQuarterNote(480);
    file.addTrack(track);
    const juce::TemporaryFile temporary(".mid");
    {
        juce::FileOutputStream out(temporary.getFile());
        ASSERT_TRUE(out.openedOk());
        file.writeTo(out);
    }
    juce::ChildProcess player;
    ASSERT_TRUE(
        player.start(juce::StringArray{"aplaymidi", "-p", "Midi Through:0", temporary.getFile().getFullPathName()}));

    OndrelFrame rack;
    rack.durationInMs = 128.0f / 48.0f;
    bool sounded = false;
    // Bounds that only a failing run reaches: aplaymidi may start late on a
    // loaded machine.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end && !sounded)
    {
        const OndrelFrame* out = module.ProcessNoteFrame(&rack);
        sounded = out->notes.count == 1 && out->notes.voices[0].note == 64;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_TRUE(sounded);
    EXPECT_NEAR(module.processor->ValueHistory(7)[63], 64.0f / 127.0f, 1e-6);
    player.waitForProcessToFinish(30000);
    // The note-off reaches the module on its input thread, after aplaymidi
    // sent it: blocks run until it has arrived.
    module.ProcessNoteFrame(&rack);
    int sounding = module.ProcessNoteFrame(&rack)->notes.count;
    const auto released = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sounding != 0 && std::chrono::steady_clock::now() < released)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        sounding = module.ProcessNoteFrame(&rack)->notes.count;
    }
    EXPECT_EQ(sounding, 0);
}
} // namespace
