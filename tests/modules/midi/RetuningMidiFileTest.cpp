// Retuned notes rendered to MPE by the project's renderer (bend range 48),
// written as a standard MIDI file with JUCE and read back by python3-mido:
// every note's key plus its wheel is the retuned pitch to within one bend
// step, a bent note's wheel following the pitch between the retuned keys.
#include "MidiModuleTestSupport.h"
#include "tests/support/MidoReader.h"

#include "framework/RenderFrameToMidi.h"
#include "modules/midi/RetuningModule.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int kTicksPerFrame = 128;
constexpr int kBendRange = 48;

TEST(RetuningMidiFile, EveryNoteBendsToItsRetunedPitch)
{
    miditest::Apis apis;
    RetuningModule module(apis.proxy, LoadData{});
    module.SetStepCount(7); // E, F+71, G+43, ... over 12 semitones
    module.modulations[3].SetValue(0.9);
    apis.parent.Publish();

    // Retuned pitches worked out by hand for 7 steps from key centre 40.
    const double step = 12.0 / 7;
    const std::vector<std::vector<float>> notes = {
        {41.0f, 41.0f, 41.0f},                        // step 1
        {43.0f, 43.0f, 43.0f},                        // step 3, raised by 0.4 of 2 steps
        {45.0f, 45.25f, 45.5f, 45.75f, 46.0f, 46.0f}, // step 5 bent up to step 6
    };
    const double p45 = 40 + 5 * step, p46 = 40 + 6 * step;
    const std::vector<std::vector<double>> expected = {
        {40 + step, 40 + step, 40 + step},
        {40 + 3 * step + 0.4 * 2 * step, 40 + 3 * step + 0.8 * step, 40 + 3 * step + 0.8 * step},
        {p45, 0.75 * p45 + 0.25 * p46, 0.5 * (p45 + p46), 0.25 * p45 + 0.75 * p46, p46, p46},
    };

    miditest::InputStream s;
    OndrelFrame previous;
    VoiceChannelMap channels;
    MidiRenderSettings settings;
    settings.mpe = true;
    settings.bendRange = kBendRange;
    juce::MidiBuffer buffer;
    PrepareMidiBufferForRendering(buffer);
    juce::MidiMessageSequence sequence;
    std::map<int, double> expectedAt; // frame -> retuned pitch
    int frame = 0;
    const auto render = [&] {
        const OndrelFrame& out = *module.ProcessNoteFrame(&s.frame);
        buffer.clear();
        RenderFrameToMidi(out, previous, channels, settings, buffer, nullptr);
        previous = out;
        for (const juce::MidiMessageMetadata m : buffer)
            sequence.addEvent(m.getMessage(), double(frame * kTicksPerFrame));
        ++frame;
    };
    for (size_t k = 0; k < notes.size(); ++k)
    {
        const int32_t id = int32_t(k + 1);
        for (size_t f = 0; f < notes[k].size(); ++f)
        {
            if (f == 0)
                s.Strike(id, notes[k][0]);
            else
            {
                s.Next();
                s.Bend(id, notes[k][f]);
            }
            expectedAt[frame] = expected[k][f];
            render();
        }
        s.End(id);
        render(); // the note ends
        render(); // a silent frame between notes
    }
    sequence.updateMatchedPairs();
    const std::vector<std::string> lines = miditest::ReadSequenceWithMido(sequence, 960);

    // The key of each note from its note-on; the wheel of each frame from the
    // last wheel message at that frame's tick.
    std::map<int, int> keyFrom; // note-on frame -> key
    std::map<int, int> wheelAt; // frame -> wheel
    for (const std::string& line : lines)
    {
        std::istringstream in(line);
        int tick = 0, a = 0, b = 0;
        std::string type;
        in >> tick >> type >> a >> b;
        if (type == "note_on" && b > 0)
            keyFrom[tick / kTicksPerFrame] = a;
        else if (type == "pitchwheel")
            wheelAt[tick / kTicksPerFrame] = a;
    }
    ASSERT_EQ(keyFrom.size(), notes.size()) << ::testing::PrintToString(lines);
    int checked = 0;
    for (const auto& [f, pitch] : expectedAt)
    {
        auto key = keyFrom.upper_bound(f);
        ASSERT_NE(key, keyFrom.begin());
        --key;
        if (key->first == f)
        {
            EXPECT_EQ(key->second, int(std::floor(pitch + 0.5))) << "frame " << f;
        }
        auto wheel = wheelAt.upper_bound(f);
        ASSERT_NE(wheel, wheelAt.begin()) << "frame " << f;
        --wheel;
        const double sounding = key->second + wheel->second * double(kBendRange) / 8192.0;
        EXPECT_NEAR(sounding, pitch, double(kBendRange) / 8192.0) << "frame " << f;
        ++checked;
    }
    EXPECT_EQ(checked, 12);
}
} // namespace
