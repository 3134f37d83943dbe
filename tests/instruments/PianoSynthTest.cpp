// The piano hosts "mda Piano" and "mda ePiano": the 76-byte state, program
// and parameter texts, editor groups, the description, and notes put on whole
// semitones.
#include "MODTestSupport.h"
#include "SynthTestSupport.h"

#include "instruments/synths/EPianoSynth.h"
#include "instruments/synths/PianoSynth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Copies the raw array into a vector so that whole records can be compared with ==.
std::vector<uint8_t> RecordOf(PianoSynth& host)
{
    uint8_t record[PianoSynth::kStateSize];
    host.GetStateRecord(record);
    return {record, record + PianoSynth::kStateSize};
}

// Blocks of 128 frames of a host at 48 kHz, with a voice at PITCH in every
// frame; the left channel is kept.
std::vector<float> PlayPitch(VSTHostProcessor& host, float pitch, int blocks)
{
    // Prepare comes once, before the first block; the host then keeps its state from block to
    // block, so the result is one continuous take.
    host.Prepare(48000, 128);
    modtest::NotePlayer player;
    std::vector<float> left;
    SignalBlock block(128);
    for (int b = 0; b < blocks; ++b)
    {
        // Next clears the list of played ids and Play adds 7 again. The first pass starts the
        // voice and later passes move the same voice on, so the take is one held note; without the
        // repeated Play, Frame would end it.
        player.Next();
        player.Play(7, pitch, 100.0f);
        block.MakeCleared(SignalBlock::kStereo);
        // The host has to consume the note frame: it hands none on to a following module.
        EXPECT_EQ(host.ProcessAudioFrame(block, player.Frame()), nullptr);
        const SignalBlock::StereoArea* out = block.AsStereo();
        left.insert(left.end(), out->left, out->left + 128);
    }
    return left;
}
} // namespace

// One saved record is restored along three routes, and each must give back the same bytes:
// ReceiveData on a host that already exists, the LoadData constructor, and the text written by
// SaveState. The edits to parameters 2 and 11 follow the program change, so the record has to
// carry values as well as the index.
TEST(PianoSynth, AStateSavedAtProgramThreeRestoresProgramThreeAndItsValues)
{
    PianoSynth first{LoadData{}};
    first.SetCurrentProgram(3);
    first.SetParameterValue(2, 0.123);
    first.SetParameterValue(11, 0.9);
    const std::vector<uint8_t> state = RecordOf(first);
    // The record opens with the program index as a 32-bit integer in its first four bytes.
    int32_t index = -1;
    std::memcpy(&index, state.data(), 4);
    EXPECT_EQ(index, 3);

    PianoSynth raw{LoadData{}};
    EXPECT_TRUE(raw.ReceiveData(state.data(), int32_t(state.size())));
    LoadData data;
    data.begin = state.data();
    data.end = state.data() + state.size();
    PianoSynth made(data);
    for (PianoSynth* host : {&raw, &made})
    {
        EXPECT_EQ(host->engine.GetProgram(), 3);
        EXPECT_EQ(host->GetCurrentProgramName(), first.GetProgramName(3));
        // 0.123 has no exact float form. If the record keeps floats, this near-exact match also
        // needs the first host to report its value at float precision, not the double it was
        // given.
        for (int i = 0; i < 12; ++i)
            EXPECT_DOUBLE_EQ(host->GetParameterValue(i), first.GetParameterValue(i)) << i;
        EXPECT_EQ(RecordOf(*host), state);
    }

    // Saved without a file tree, the record goes inline and comes back.
    ByteBuffer writer;
    // The text is parsed back into LoadData, so this route covers both the writer and the reader.
    ASSERT_TRUE(first.SaveState(writer, nullptr));
    effecttest::ParsedState parsed(writer.ToIndentedText());
    PianoSynth loaded(parsed.data);
    EXPECT_EQ(RecordOf(loaded), state);
}

TEST(PianoSynth, RecordsOfAnotherSizeOrAnIndexOutsideTheProgramsAreIgnored)
{
    struct Case
    {
        bool piano;
        int index;
        int size;
    };
    // Each host gets a valid index with a size one byte short and one byte long, then the right
    // size with a bad index. With 8 piano programs the valid indexes are 0 to 7, so 8 is the first
    // one outside; with 5 e-piano programs it is 5.
    const Case cases[] = {{true, 3, 75},  {true, 3, 77},  {true, 8, 76},  {true, -1, 76},
                          {false, 5, 76}, {false, 2, 75}, {false, 2, 77}, {false, -2, 76}};
    for (const Case& c : cases)
    {
        PianoSynth piano{LoadData{}};
        EPianoSynth epiano{LoadData{}};
        // The cast gives both branches a common base type; the two host classes alone would not
        // convert to each other in the conditional.
        VSTHostProcessor& host = c.piano ? static_cast<VSTHostProcessor&>(piano) : epiano;
        std::vector<uint8_t> bytes(size_t(c.size), 0);
        std::memcpy(bytes.data(), &c.index, 4);
        const float value = 0.01f;
        // The index and 12 floats fill bytes 0 to 51; the rest of the record stays zero.
        for (int i = 0; i < 12 && 4 + 4 * i + 4 <= c.size; ++i)
            std::memcpy(bytes.data() + 4 + 4 * i, &value, 4);
        const std::string what =
            std::string(c.piano ? "piano " : "e-piano ") + std::to_string(c.index) + "/" + std::to_string(c.size);
        // Taken before the call, because a refused record must leave no trace: program 0 stays
        // selected and the value is unchanged. A host therefore has to check size and index before
        // it copies anything.
        const double before = host.GetParameterValue(0);
        EXPECT_FALSE(host.ReceiveData(bytes.data(), c.size)) << what;
        EXPECT_EQ(c.piano ? piano.engine.GetProgram() : epiano.engine.GetProgram(), 0) << what;
        EXPECT_EQ(host.GetParameterValue(0), before) << what;
    }
}

// Checks both sides of each table's end: the last valid index (7 and 4) has a name of its own,
// while the next one, and -1 for the piano, read "Default" rather than reaching outside the table.
TEST(PianoSynth, ProgramNamesBeyondTheTableReadDefault)
{
    PianoSynth piano{LoadData{}};
    EPianoSynth epiano{LoadData{}};
    EXPECT_EQ(piano.GetNumPrograms(), 8);
    EXPECT_EQ(epiano.GetNumPrograms(), 5);
    EXPECT_EQ(piano.GetProgramName(8), "Default");
    EXPECT_EQ(piano.GetProgramName(-1), "Default");
    EXPECT_EQ(epiano.GetProgramName(5), "Default");
    EXPECT_NE(piano.GetProgramName(7), "Default");
    EXPECT_NE(epiano.GetProgramName(4), "Default");
    EXPECT_EQ(piano.GetCurrentProgramName(), piano.GetProgramName(0));
    EXPECT_EQ(piano.GetName(), "MDA Piano");
    EXPECT_EQ(piano.GetVendor(), "Piano");
    EXPECT_EQ(epiano.GetName(), "MDA E-Piano");
    EXPECT_EQ(epiano.GetVendor(), "E-Piano/Rhodes");
    EXPECT_EQ(piano.GetNumParameters(), 12);
    EXPECT_EQ(piano.GetParameterName(2), "Hardness Offset");
}

TEST(PianoSynth, ParameterTextsAreTheValueABlankAndTheUnit)
{
    PianoSynth piano{LoadData{}};
    EPianoSynth epiano{LoadData{}};
    piano.SetParameterValue(0, 0.5);
    piano.SetParameterValue(9, 0.5);
    EXPECT_EQ(piano.GetParameterText(0), "50 %");
    EXPECT_EQ(piano.GetParameterText(9), "+0.0 cent");
    // Parameter 8 is not set here, so this text shows the value a new piano starts with.
    EXPECT_EQ(piano.GetParameterText(8), "32 voices");
    epiano.SetParameterValue(5, 0.65);
    EXPECT_EQ(epiano.GetParameterText(5), "4.19 Hz");
    // The label is the unit alone, without the value and the blank.
    EXPECT_EQ(epiano.GetParameterLabel(5), "Hz");
}

TEST(PianoSynth, EditorGroupsForTwoAndThreeColumns)
{
    PianoSynth piano{LoadData{}};
    EPianoSynth epiano{LoadData{}};
    struct Case
    {
        VSTHostProcessor* host;
        int columns;
        std::vector<int> groups;
    };
    // Entries from 0 to 11 are parameter indexes, and the negative ones stand between them as
    // marks. Both two-column lists leave out parameter 8. The e-piano gives the same list for four
    // columns as for three.
    const Case cases[] = {
        {&piano, 3, {0, 1, -1, 2, 3, -2, 4, 5, -1, 6, 7, -2, 8, -1, 9, 10, 11}},
        {&piano, 2, {0, 1, -1, 2, 3, -1, 4, 5, -2, 6, -1, 7, -1, 9, 10, 11}},
        {&piano, 4, {0, 1, 2, -2, 3, 4, 5, -2, 6, 7, 8, -2, 9, 10, 11}},
        {&epiano, 2, {0, 1, -1, 2, 3, -1, 4, -1, 5, -2, 6, -1, 7, -1, 9, 10, -1, 11}},
        {&epiano, 3, {0, 1, -1, 6, 7, -2, 2, 3, -1, 4, 5, -2, 9, 10, -1, 11, -1, 8}},
        {&epiano, 4, {0, 1, -1, 6, 7, -2, 2, 3, -1, 4, 5, -2, 9, 10, -1, 11, -1, 8}},
    };
    for (const Case& c : cases)
    {
        std::vector<int> groups;
        c.host->GetParameterGroups(c.columns, groups);
        // With four columns the piano has to give what Processor2 gives, so the expected list is
        // computed. The qualified call bypasses the virtual override and reaches the base version
        // directly.
        if (c.host == &piano && c.columns == 4)
        {
            std::vector<int> chain;
            c.host->Processor2::GetParameterGroups(4, chain);
            EXPECT_EQ(groups, chain);
            continue;
        }
        EXPECT_EQ(groups, c.groups) << c.host->GetName() << " " << c.columns;
    }
}

TEST(PianoSynth, TheDescriptionIsABuiltInInstrumentWithoutInputs)
{
    PianoSynth piano{LoadData{}};
    EPianoSynth epiano{LoadData{}};
    for (JUCEVSTHostProcessor* host :
         {static_cast<JUCEVSTHostProcessor*>(&piano), static_cast<JUCEVSTHostProcessor*>(&epiano)})
    {
        juce::PluginDescription d;
        host->fillInPluginDescription(d);
        EXPECT_EQ(d.name.toStdString(), host->GetName());
        EXPECT_EQ(d.descriptiveName.toStdString(), host->GetVendor());
        EXPECT_EQ(d.pluginFormatName, "Built-in");
        EXPECT_EQ(d.category, "Synths");
        EXPECT_EQ(d.manufacturerName, "Corvane");
        EXPECT_EQ(d.version, "1.0");
        EXPECT_EQ(d.fileOrIdentifier.toStdString(), host->GetName());
        // juce::Time counts months from 0, so month 1 is February: 1 February 2016, 01:01:00. The
        // last argument selects local time, and getHours also reads local time, so the hour check
        // holds in any time zone.
        EXPECT_EQ(d.lastFileModTime, juce::Time(2016, 1, 1, 1, 1, 0, 0, true));
        EXPECT_EQ(d.lastFileModTime.getMonth(), 1);
        EXPECT_EQ(d.lastFileModTime.getHours(), 1);
        EXPECT_TRUE(d.isInstrument);
        EXPECT_EQ(d.numInputChannels, 0);
        EXPECT_EQ(d.numOutputChannels, 2);
        EXPECT_FALSE(d.hasSharedContainer);
        EXPECT_TRUE(host->acceptsMidi());
        EXPECT_TRUE(host->producesMidi());
    }
}

// A voice 30 cents sharp plays the nearest semitone: the same sound as the
// voice on the semitone, at its pitch.
TEST(PianoSynth, ANoteThirtyCentsSharpSoundsAtTheNearestSemitone)
{
    PianoSynth sharp{LoadData{}};
    PianoSynth exact{LoadData{}};
    EPianoSynth sharpE{LoadData{}};
    EPianoSynth exactE{LoadData{}};
    // 120 blocks of 128 frames make 15360 samples, or 0.32 s at 48 kHz. Every take comes from a
    // fresh host, so no earlier note can colour the exact comparison.
    const std::vector<float> sharpTake = PlayPitch(sharp, 57.3f, 120);
    EXPECT_EQ(sharpTake, PlayPitch(exact, 57.0f, 120));
    EXPECT_EQ(PlayPitch(sharpE, 57.3f, 120), PlayPitch(exactE, 57.0f, 120));
    const double hz = synthtest::LowestPartialHz(sharpTake, 2048, 12000, 48000.0);
    // Equal takes alone could both be off pitch, so the pitch is measured as well. A note left at
    // 57.3 would be 0.3 semitones away and fail the 0.1 limit.
    EXPECT_NEAR(synthtest::SemitonesFrom(hz, 57), 0.0, 0.1) << hz;
}
