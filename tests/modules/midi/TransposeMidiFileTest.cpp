// Transposed notes rendered to legacy MIDI by the project's renderer, written
// as a standard MIDI file with JUCE and read back by python3-mido: the file
// holds the shifted note numbers, and a shift change mid-note ends the note
// and strikes the new one at the current level.
#include "MidiModuleTestSupport.h"
#include "tests/support/MidoReader.h"

#include "framework/RenderFrameToMidi.h"
#include "modules/midi/TransposeModule.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Plays one note through TransposeModule for eight frames, renders each output frame to MIDI
// against the one before it, and compares the note lines read back from the file. Frame f is
// stamped f * 128 ticks, so the shift change in frame 3 lands on tick 384 and the end in frame 7
// on tick 896.
constexpr int kTicksPerFrame = 128;

// Drops the lines that are not note events and keeps the order of the rest, which matters where
// two events share a tick.
std::vector<std::string> NoteLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.find("note_") != std::string::npos)
            found.push_back(line);
    return found;
}

TEST(TransposeMidiFile, TheFileHoldsTheShiftedNotesAndTheRestrike)
{
    miditest::Apis apis;
    TransposeModule module(apis.proxy, LoadData{});
    module.modulations[TransposeModule::kSwitch].SetValue(1.0);
    module.modulations[TransposeModule::kOctaves].SetValue(0.5);         // 0
    module.modulations[TransposeModule::kSemitones].SetValue(19.0 / 24); // +7
    apis.parent.Publish();

    miditest::InputStream s;
    OndrelFrame previous;
    VoiceChannelMap channels;
    MidiRenderSettings settings; // legacy, channel 1
    juce::MidiBuffer buffer;
    PrepareMidiBufferForRendering(buffer);
    juce::MidiMessageSequence sequence;
    for (int f = 0; f < 8; ++f)
    {
        if (f == 0)
            s.Strike(1, 40.0f, 100.0f);
        else if (f < 7)
            s.Next();
        else
            s.End(1);
        if (f == 3)
        {
            // The level changes in the same frame as the shift, so the new strike must carry 64
            // and not the original 100: 40 + 7 + 12 gives note 59.
            s.Level(1, 64.0f);
            module.modulations[TransposeModule::kOctaves].SetValue(0.75); // +1 octave
            apis.parent.Publish();
        }
        const OndrelFrame& out = *module.ProcessNoteFrame(&s.frame);
        // Without this, events of earlier frames would be added to the sequence again.
        buffer.clear();
        RenderFrameToMidi(out, previous, channels, settings, buffer, nullptr);
        // A copy is needed, because out refers to the module's own frame, which the next call
        // changes.
        previous = out;
        for (const juce::MidiMessageMetadata m : buffer)
            sequence.addEvent(m.getMessage(), double(f * kTicksPerFrame));
    }
    sequence.updateMatchedPairs();
    const std::vector<std::string> lines = miditest::ReadSequenceWithMido(sequence, 960);

    const int restrike = 3 * kTicksPerFrame;
    const int end = 7 * kTicksPerFrame;
    const std::vector<std::string> expected{
        "0 note_on 47 100",
        std::to_string(restrike) + " note_off 47",
        std::to_string(restrike) + " note_on 59 64",
        std::to_string(end) + " note_off 59",
    };
    const std::vector<std::string> notes = NoteLines(lines);
    ASSERT_EQ(notes.size(), expected.size()) << ::testing::PrintToString(lines);
    // Only the start of the line is compared, so a release velocity after a note_off does not
    // matter.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(notes[i].rfind(expected[i], 0), 0u) << notes[i] << " vs " << expected[i];
}
} // namespace
