// The legato module's output through the project's MPE renderer (bend range
// 48), decoded by JUCE's MPEInstrument: a note that steals another, and a
// note that starts in the frame another ends, become a legato hand-over on
// the sounding channel (a pitch bend, no note-off and no note-on); the same
// input without the module restrikes.
#include "MidiModuleTestSupport.h"

#include "framework/RenderFrameToMidi.h"
#include "modules/midi/LegatoModule.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using miditest::InputStream;

namespace
{
constexpr int kBendRange = 48;

// Renders successive frames as one MPE stream and decodes everything sent.
class MpeStream
{
public:
    MpeStream()
    {
        settings.mpe = true;
        settings.bendRange = kBendRange;
        PrepareMidiBufferForRendering(buffer);
        juce::MPEZoneLayout layout;
        layout.setLowerZone(8, kBendRange, 2);
        decoder = std::make_unique<juce::MPEInstrument>(layout);
    }
    // The messages of one frame.
    std::vector<juce::MidiMessage> Render(const OndrelFrame& frame)
    {
        buffer.clear();
        RenderFrameToMidi(frame, previous, channels, settings, buffer, nullptr);
        previous = frame;
        std::vector<juce::MidiMessage> messages;
        for (const juce::MidiMessageMetadata m : buffer)
        {
            messages.push_back(m.getMessage());
            decoder->processNextMidiEvent(m.getMessage());
        }
        return messages;
    }

    MidiRenderSettings settings;
    juce::MidiBuffer buffer;
    OndrelFrame previous;
    VoiceChannelMap channels;
    std::unique_ptr<juce::MPEInstrument> decoder;
};

int NoteMessages(const std::vector<juce::MidiMessage>& messages)
{
    int n = 0;
    for (const auto& m : messages)
        n += m.isNoteOnOrOff() ? 1 : 0;
    return n;
}

int Bends(const std::vector<juce::MidiMessage>& messages)
{
    int n = 0;
    for (const auto& m : messages)
        n += m.isPitchWheel() ? 1 : 0;
    return n;
}

struct Case
{
    const char* what;
    int range;        // stealing range of the module
    bool releaseOld;  // the old string ends in the frame the new one starts
    int rawNoteCount; // note messages of that frame without the module
};

class LegatoMpe : public ::testing::TestWithParam<Case>
{
protected:
    miditest::Apis apis;
};

TEST_P(LegatoMpe, HandOverIsABendWithoutNoteMessages)
{
    const Case& c = GetParam();
    for (const bool throughModule : {true, false})
    {
        SCOPED_TRACE(throughModule ? "through the module" : "raw input");
        LegatoModule module(apis.proxy, LoadData{});
        module.stealingRange.store(c.range);
        apis.parent.Publish();
        MpeStream stream;
        const auto render = [&](InputStream& s) {
            return stream.Render(throughModule ? *module.ProcessNoteFrame(&s.frame) : s.frame);
        };

        InputStream s;
        s.Strike(1, 60.0f, 50.0f);
        EXPECT_EQ(NoteMessages(render(s)), 1);
        s.Next();
        render(s);

        s.Next();
        if (c.releaseOld)
            s.End(1);
        s.Strike(2, 62.0f, 90.0f);
        const std::vector<juce::MidiMessage> messages = render(s);
        if (!throughModule)
        {
            EXPECT_EQ(NoteMessages(messages), c.rawNoteCount);
            continue;
        }
        EXPECT_EQ(NoteMessages(messages), 0);
        EXPECT_GE(Bends(messages), 1);
        ASSERT_EQ(stream.decoder->getNumPlayingNotes(), 1);
        const juce::MPENote note = stream.decoder->getNote(0);
        EXPECT_EQ(note.initialNote, 60);
        EXPECT_NEAR(note.totalPitchbendInSemitones, 2.0, 0.01);

        // 62 released: the stolen 60 (still held) comes back the same way.
        s.Next();
        s.End(2);
        const std::vector<juce::MidiMessage> back = render(s);
        if (c.releaseOld)
        {
            EXPECT_EQ(stream.decoder->getNumPlayingNotes(), 0);
            continue;
        }
        EXPECT_EQ(NoteMessages(back), 0);
        ASSERT_EQ(stream.decoder->getNumPlayingNotes(), 1);
        EXPECT_NEAR(stream.decoder->getNote(0).totalPitchbendInSemitones, 0.0, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LegatoMpe, ::testing::Values(Case{"steal", 2, false, 1}, Case{"handover", 0, true, 2}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });
} // namespace
