// A played note through the vibrato, rendered to legacy MIDI by the
// project's renderer, written as a standard MIDI file with JUCE and read back
// by python3-mido: the pitch wheel rests for half a second, then swings at
// 3.5 Hz by half a semitone either way.
#include "MidiModuleTestSupport.h"
#include "tests/support/MidoReader.h"
#include "SwingMeasure.h"

#include "framework/RenderFrameToMidi.h"
#include "modules/midi/VibratoModule.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int kRate = 48000;
constexpr int kBlock = 128;

TEST(VibratoMidiFile, ThePitchWheelSwingsAt3Point5HzAfterHalfASecond)
{
    miditest::Apis apis;
    VibratoModule module(apis.proxy, LoadData{});
    module.Prepare(false, kRate, kBlock);
    apis.parent.Publish();

    miditest::InputStream s;
    s.frame.durationInMs = float(kBlock * 1000.0 / kRate);
    OndrelFrame previous;
    VoiceChannelMap channels;
    MidiRenderSettings settings; // legacy, channel 1
    settings.bendRange = 2;
    settings.sampleRate = kRate;
    settings.blockLength = kBlock;
    juce::MidiBuffer buffer;
    PrepareMidiBufferForRendering(buffer);
    juce::MidiMessageSequence sequence;
    // One tick per sample: a frame is 128 ticks.
    const int frames = 2 * kRate / kBlock;
    for (int f = 0; f <= frames; ++f)
    {
        if (f == 0)
            s.Strike(1, 64.0f, 90.0f);
        else if (f < frames)
            s.Next();
        else
            s.End(1);
        const OndrelFrame& out = *module.ProcessNoteFrame(&s.frame);
        buffer.clear();
        RenderFrameToMidi(out, previous, channels, settings, buffer, nullptr);
        previous = out;
        for (const juce::MidiMessageMetadata m : buffer)
            sequence.addEvent(m.getMessage(), double(f * kBlock));
    }
    sequence.updateMatchedPairs();
    const std::vector<std::string> lines = miditest::ReadSequenceWithMido(sequence, 960);

    std::vector<std::string> notes;
    std::vector<double> seconds, wheel;
    for (const std::string& line : lines)
    {
        std::istringstream in(line);
        long tick = 0;
        std::string type;
        int value = 0, velocity = 0;
        in >> tick >> type >> value >> velocity;
        if (type == "pitchwheel")
        {
            seconds.push_back(double(tick) / kRate);
            wheel.push_back(value);
        }
        else if (type.rfind("note_", 0) == 0)
            notes.push_back(line);
    }
    ASSERT_EQ(notes.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(notes[0], "0 note_on 64 90");
    EXPECT_EQ(notes[1].rfind(std::to_string(frames * kBlock) + " note_off 64", 0), 0u) << notes[1];

    // Half a semitone of a two-semitone range is a quarter of 8192.
    const miditest::Swing swing = miditest::MeasureSwing(seconds, wheel, 0.0, 0.5);
    EXPECT_GE(swing.start, 0.5);
    EXPECT_LE(swing.start, 0.51);
    EXPECT_GE(swing.crossings, 5);
    EXPECT_NEAR(swing.hz, 3.5, 0.02);
    EXPECT_NEAR(swing.highest, 2048.0, 2.0);
    EXPECT_NEAR(swing.lowest, -2048.0, 2.0);
}
} // namespace
