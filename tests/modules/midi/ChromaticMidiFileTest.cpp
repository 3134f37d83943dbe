// A glide through the semitone conversion without bends, rendered to legacy
// MIDI by the project's renderer, written as a standard MIDI file with JUCE
// and read back by python3-mido: the first note ends and the next starts in
// the frame whose rounded pitch moves, and the pitch wheel never leaves its
// centre.
#include "MidiModuleTestSupport.h"
#include "tests/support/MidoReader.h"

#include "framework/RenderFrameToMidi.h"
#include "modules/midi/ChromaticConvertFrame.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr int kTicksPerFrame = 128;

// The glide 60.0 -> 60.6 (0.1 per frame), held and released, through the
// conversion without bends (or not at all), rendered to legacy MIDI with the
// bend range given and read back by mido.
std::vector<std::string> RenderGlide(bool convert, int bendRange)
{
    miditest::InputStream s;
    OndrelFrame out, previous;
    VoiceIdMap map;
    VoiceChannelMap channels;
    MidiRenderSettings settings; // legacy, channel 1
    settings.bendRange = bendRange;
    juce::MidiBuffer buffer;
    PrepareMidiBufferForRendering(buffer);
    juce::MidiMessageSequence sequence;

    const float pitches[] = {60.0f, 60.1f, 60.2f, 60.3f, 60.4f, 60.5f, 60.6f, 60.6f, 60.6f};
    const int frames = int(std::size(pitches));
    for (int f = 0; f <= frames; ++f)
    {
        if (f == 0)
            s.Strike(1, pitches[0], 100.0f);
        else if (f < frames)
        {
            s.Next();
            s.Bend(1, pitches[f]);
        }
        else
            s.End(1);
        if (convert)
            ChromaticConvertFrame(s.frame, out, 0, map, false);
        else
            out = s.frame;
        buffer.clear();
        RenderFrameToMidi(out, previous, channels, settings, buffer, nullptr);
        previous = out;
        for (const juce::MidiMessageMetadata m : buffer)
            sequence.addEvent(m.getMessage(), double(f * kTicksPerFrame));
    }
    sequence.updateMatchedPairs();

    return miditest::ReadSequenceWithMido(sequence, 960);
}

std::vector<std::string> Only(const std::vector<std::string>& lines, const char* type)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.find(type) != std::string::npos)
            found.push_back(line);
    return found;
}

void ExpectNoteSteps(const std::vector<std::string>& lines)
{
    const int step = 5 * kTicksPerFrame; // the frame of 60.5, the first that rounds to 61
    const int end = 9 * kTicksPerFrame;
    const std::vector<std::string> expected{
        "0 note_on 60 100",
        std::to_string(step) + " note_off 60",
        std::to_string(step) + " note_on 61",
        std::to_string(end) + " note_off 61",
    };
    const std::vector<std::string> notes = Only(lines, "note_");
    ASSERT_EQ(notes.size(), expected.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(notes[i].rfind(expected[i], 0), 0u) << notes[i] << " vs " << expected[i];
}

// The legacy renderer sends the wheel of a lone voice in every block, at any
// bend range: "no bend" in the file means every pitch-wheel message is the
// centre (mido's pitch 0).
void ExpectOnlyCentredWheels(const std::vector<std::string>& lines)
{
    for (const std::string& line : Only(lines, "pitchwheel"))
        EXPECT_NE(line.find("pitchwheel 0 "), std::string::npos) << line;
}

TEST(ChromaticMidiFile, GlideWithoutBendsBecomesTwoNotesAndNoBend)
{
    for (int bendRange : {0, 2, 48})
    {
        SCOPED_TRACE(bendRange);
        const std::vector<std::string> lines = RenderGlide(true, bendRange);
        ExpectNoteSteps(lines);
        ExpectOnlyCentredWheels(lines);
    }
}

TEST(ChromaticMidiFile, TheRawGlideMovesTheWheel)
{
    // The control: without the conversion the same glide is one bent note.
    const std::vector<std::string> lines = RenderGlide(false, 48);
    EXPECT_EQ(Only(lines, "note_on").size(), 1u);
    int moved = 0;
    for (const std::string& line : Only(lines, "pitchwheel"))
        moved += line.find("pitchwheel 0 ") == std::string::npos ? 1 : 0;
    EXPECT_GE(moved, 6);
}

} // namespace
