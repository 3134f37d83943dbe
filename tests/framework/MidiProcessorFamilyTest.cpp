/*
 * Takes a chord wheel processor through the factory, a rack slot, its parameters and its saved
 * state, then checks the notices that MidiProcessor sends for the notes of a frame. ThreeNotes is
 * the input of both the slot test and the frame test. LittleEndianFloats builds state bytes
 * independently of the processor, and RecordingMidiProcessor logs the notices in order. Processing
 * takes a frame by pointer and returns another one, so the tests look at its address as well as
 * its contents.
 */
#include "FactoryTestSupport.h"

#include "tests/support/AllocationCounter.h"
#include "engine/PluginManager.h"
#include "framework/ChordWheelProcessor.h"
#include "framework/ModuleFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using factorytest::QuietLogger;
using factorytest::RecordingAPI;

namespace
{
// Shifting the bits out low byte first gives the same bytes on any host: 1.0f, or 0x3F800000,
// becomes 00 00 80 3F.
std::vector<uint8_t> LittleEndianFloats(std::initializer_list<float> values)
{
    std::vector<uint8_t> bytes;
    for (float v : values)
    {
        uint32_t w = 0;
        std::memcpy(&w, &v, 4);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return bytes;
}

// The voices have ids 100 to 102 and a pitch 0.25 above their note, all at level 90. The range,
// context bytes and controller hold distinct values, so they can be recognised in an output frame.
OndrelFrame ThreeNotes()
{
    OndrelFrame f;
    f.lowestNote = 30;
    f.highestNote = 90;
    f.contextByte1 = 7;
    f.contextByte2 = 9;
    f.controllers.push_back(64, 127);
    const int notes[] = {40, 47, 52};
    for (int i = 0; i < 3; ++i)
        f.notes.AppendVoice()->Start(100 + i, notes[i], float(notes[i]) + 0.25f, 90.0f, 0.5f, 0, 0);
    return f;
}

// Records the per-note notices the frame pass sends.
class RecordingMidiProcessor : public MidiProcessor
{
public:
    RecordingMidiProcessor() : MidiProcessor(5)
    {
        // Room is reserved up front because the recording itself runs inside the pass whose
        // allocations are counted. Clearing a vector keeps this capacity.
        calls.reserve(64);
        lastEnded.reserve(16);
    }
    void NoteStarted(int32_t id, int32_t note, float level) override { calls.push_back({'S', id, note, level}); }
    void NoteHeld(int32_t id, int32_t note, float level) override { calls.push_back({'H', id, note, level}); }
    void NoteBend(int32_t id, int32_t note, double s) override { calls.push_back({'B', id, note, float(s)}); }
    void ProcessFrame(const OndrelFrame& frame, const std::vector<int32_t>& ended) override
    {
        // Copies the ended ids into the reserved space, then lets the base class handle the frame
        // as usual.
        lastEnded = ended;
        MidiProcessor::ProcessFrame(frame, ended);
    }
    void GetParameterValues(juce::MemoryBlock&) override {}

    struct Call
    {
        char what;
        int32_t id, note;
        float value;
    };
    std::vector<Call> calls;
    std::vector<int32_t> lastEnded;
};
} // namespace

TEST(ChordWheel, FactoryMakesItAndItsSlotStopsEveryNote)
{
    QuietLogger logger;
    OndrelEngine engine{logger};
    RecordingAPI api;
    std::unique_ptr<VSTHostProcessor> made =
        CreateModuleProcessorByName(api, "Deded Iruvi", LoadData{}, engine, PluginHostID(4));
    // This plain pointer stays valid after made is moved into the slot, because the object itself
    // does not move. It must not be used once the slot lets go of the processor.
    auto* wheel = dynamic_cast<ChordWheelProcessor*>(made.get());
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->GetTypeNumber(), 13);
    EXPECT_EQ(wheel->root, 0);
    EXPECT_EQ(wheel->mode, 0);
    EXPECT_EQ(wheel->GetName(), "Deded Iruvi");
    EXPECT_EQ(wheel->GetVendor(), "Corvane");
    EXPECT_EQ(wheel->GetPluginIdentifier(), "Deded Iruvi");

    juce::PluginDescription d;
    wheel->fillInPluginDescription(d);
    EXPECT_EQ(d.pluginFormatName, "Notewright");
    EXPECT_EQ(d.category, "Notewright");
    EXPECT_EQ(d.manufacturerName, "Corvane");
    EXPECT_EQ(d.version, "1.0");
    EXPECT_EQ(d.fileOrIdentifier, "Deded Iruvi");
    EXPECT_EQ(d.lastFileModTime, juce::Time(2015, 1, 1, 1, 1, 0, 0, true));
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 0);
    EXPECT_EQ(d.numOutputChannels, 0);

    // In a rack slot, whatever Root and Mode say.
    PluginManager slot;
    slot.SetProcessor(std::shared_ptr<VSTHostProcessor>(std::move(made)));
    SignalBlock block;
    block.frames = 128;
    for (float rootValue : {0.0f, 5.0f / 11.0f, 1.0f})
    {
        wheel->SetParameterValue(0, rootValue);
        wheel->SetParameterValue(1, 1.0);
        OndrelFrame in = ThreeNotes();
        const OndrelFrame* out = slot.Process(block, 0, 48000, &in);
        ASSERT_NE(out, nullptr);
        // The result is a separate frame without notes that still carries the note range, context
        // bytes and controllers of the input. The three notes are kept in storedFrame.
        EXPECT_NE(out, &in);
        EXPECT_EQ(out->notes.count, 0);
        EXPECT_EQ(out->lowestNote, 30);
        EXPECT_EQ(out->highestNote, 90);
        EXPECT_EQ(out->contextByte1, 7);
        EXPECT_EQ(out->contextByte2, 9);
        ASSERT_EQ(out->controllers.size(), 1);
        EXPECT_EQ(out->controllers[0].value, 127);
        EXPECT_EQ(wheel->storedFrame.notes.count, 3);
    }
    EXPECT_TRUE(wheel->prepared.load());
    // Comes after the last use of wheel, since the slot's share is what keeps the processor alive.
    slot.SetProcessor(nullptr);
}

TEST(ChordWheel, ParameterValuesNamesAndRanges)
{
    ChordWheelProcessor w;
    struct Case
    {
        int parameter;
        double value;
        int root, mode;
        double reported;
    };
    // One processor runs through the cases in order, so root and mode carry over from row to row.
    // A root value is scaled by 11 and rounded: 0.5 gives 5.5, so index 6, which reads back as 6 /
    // 11. Parameter 5 does not exist, so setting it changes nothing and it reads as 0.
    const Case cases[] = {
        {0, 1.0 / 11.0, 1, 0, 1.0 / 11.0},
        {0, 1.0, 11, 0, 1.0},
        {0, 0.5, 6, 0, 6.0 / 11.0},
        {0, 2.0, 11, 0, 1.0}, // limited: 22 would index past the names
        {0, -0.5, 0, 0, 0.0},
        {1, 0.4, 0, 0, 0.0},
        {1, 0.5, 0, 1, 1.0},
        {1, 7.0, 0, 1, 1.0},
        {1, std::numeric_limits<double>::quiet_NaN(), 0, 1, 1.0}, // not a number: unchanged
        {0, std::numeric_limits<double>::infinity(), 0, 1, 0.0},
        {5, 0.7, 0, 1, 0.0},
    };
    for (const Case& c : cases)
    {
        w.SetParameterValue(c.parameter, c.value);
        EXPECT_EQ(w.root, c.root) << c.parameter << " " << c.value;
        EXPECT_EQ(w.mode, c.mode) << c.parameter << " " << c.value;
        EXPECT_NEAR(w.GetParameterValue(c.parameter), c.reported, 1e-7) << c.parameter << " " << c.value;
    }
    w.SetParameterValue(0, 1.0 / 11.0);
    EXPECT_STREQ(ChordWheelProcessor::kRootNames[size_t(w.root)], "G");
    // This compares exactly, so the division has to be done in float; dividing as double would
    // give a slightly different number.
    EXPECT_EQ(w.GetParameterValue(0), double(1.0f / 11.0f)); // single-precision division

    EXPECT_EQ(w.GetNumParameters(), 2);
    EXPECT_EQ(w.GetParameterName(0), "Root");
    EXPECT_EQ(w.GetParameterName(1), "Mode");
    EXPECT_EQ(w.GetParameterName(2), "");

    std::vector<std::string> names{"kept"};
    // An unknown parameter returns false and leaves the caller's list as it was.
    EXPECT_FALSE(w.GetParameterValueNames(2, names));
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    names.clear();
    EXPECT_TRUE(w.GetParameterValueNames(0, names));
    // The names go up in fifths, so root is not a count of semitones: index 3 is A.
    EXPECT_EQ(names, (std::vector<std::string>{"C", "G", "D", "A", "E", "B", "F#", "C#", "G#", "D#", "A#", "F"}));
    names.clear();
    EXPECT_TRUE(w.GetParameterValueNames(1, names));
    EXPECT_EQ(names, (std::vector<std::string>{"Major", "Minor"}));

    // Start values outside the expected results show that the call really writes them. A step of 1
    // / 11 gives twelve positions from 0 to 1, one for each root name.
    double lo = -1, hi = -1, step = -1;
    bool integer = false;
    w.GetParameterRange(0, lo, hi, step, integer);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 1.0);
    EXPECT_EQ(step, double(1.0f / 11.0f));
    EXPECT_TRUE(integer);
    w.GetParameterRange(1, lo, hi, step, integer);
    EXPECT_EQ(step, 1.0);
    EXPECT_EQ(w.GetEditorWidth(7), 7);
}

TEST(ChordWheel, StateIsTwoLittleEndianFloats)
{
    ChordWheelProcessor w;
    w.SetParameterValue(0, 3.0 / 11.0);
    w.SetParameterValue(1, 1.0);
    juce::MemoryBlock saved;
    w.GetParameterValues(saved);
    const std::vector<uint8_t> expected = LittleEndianFloats({3.0f / 11.0f, 1.0f});
    ASSERT_EQ(saved.getSize(), expected.size());
    EXPECT_EQ(std::memcmp(saved.getData(), expected.data(), expected.size()), 0);

    ChordWheelProcessor restored;
    // Reading back scales and rounds again, so the stored 3 / 11 returns as root 3.
    EXPECT_TRUE(restored.ReceiveData(static_cast<const uint8_t*>(saved.getData()), int32_t(saved.getSize())));
    EXPECT_EQ(restored.root, 3);
    EXPECT_EQ(restored.mode, 1);

    struct Case
    {
        std::vector<uint8_t> bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // State has to be exactly eight bytes holding two finite numbers. In the last row the root is
    // a valid 0 and only the mode is infinite, yet root stays 3 below: both values are checked
    // before either is applied.
    const Case refused[] = {
        {LittleEndianFloats({1.0f, 0.0f, 1.0f})}, // 12 bytes
        {LittleEndianFloats({1.0f})},
        {{}},
        {LittleEndianFloats({nan, 0.0f})},
        {LittleEndianFloats({0.0f, std::numeric_limits<float>::infinity()})},
    };
    for (const Case& c : refused)
    {
        EXPECT_FALSE(restored.ReceiveData(c.bytes.data(), int32_t(c.bytes.size()))) << c.bytes.size();
        EXPECT_EQ(restored.root, 3);
        EXPECT_EQ(restored.mode, 1);
    }
    const std::vector<uint8_t> eight = LittleEndianFloats({1.0f, 0.0f});
    EXPECT_TRUE(restored.ReceiveData(eight.data(), 8));
    EXPECT_EQ(restored.root, 11);
    EXPECT_EQ(restored.mode, 0);
}

TEST(MidiProcessor, FramePassReportsNotesAndEndedVoicesWithoutAllocating)
{
    RecordingMidiProcessor p;
    SignalBlock block;
    OndrelFrame first = ThreeNotes();
    // Voice 1 is put under the lowest reported level, so its 0.25 arrives as 1, while the 80 of
    // voice 2 passes unchanged.
    first.notes.voices[1].amplitude.SetNewest(0.25f); // levels are at least 1
    first.notes.voices[2].amplitude.SetNewest(80.0f);
    p.ProcessAudioFrame(block, &first);
    ASSERT_EQ(p.calls.size(), 9u);
    // Notices come voice by voice, three for a new note: started, held, bent. Entries 3 to 5
    // therefore belong to voice 1, and entry 7 is the held notice of voice 2.
    const char order[] = {'S', 'H', 'B', 'S', 'H', 'B', 'S', 'H', 'B'};
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(p.calls[i].what, order[i]) << i;
    EXPECT_EQ(p.calls[0].id, 100);
    EXPECT_EQ(p.calls[0].note, 40);
    EXPECT_FLOAT_EQ(p.calls[0].value, 90.0f);
    EXPECT_FLOAT_EQ(p.calls[3].value, 1.0f);
    EXPECT_FLOAT_EQ(p.calls[7].value, 80.0f);
    // The bend is the pitch less the note number: 40.25 - 40.
    EXPECT_FLOAT_EQ(p.calls[2].value, 0.25f);
    EXPECT_TRUE(p.lastEnded.empty());

    // The next block: the middle voice is gone, the others are held.
    OndrelFrame second = first;
    second.notes.KeepOnly({100, 102});
    // Ageing makes the kept voices count as old, so they are held and not started a second time.
    second.notes.AgeAll();
    p.calls.clear();
    const OndrelFrame* out = nullptr;
    {
        // Counts only this call: the frame copy and the cleared log come before the scope, and the
        // checks that build vectors come after it.
        tonvik::test::ScopedAllocationCount count;
        out = p.ProcessAudioFrame(block, &second);
        EXPECT_EQ(count.Allocations(), 0);
    }
    EXPECT_EQ(out, &p.outputFrame);
    // Voice 101 was in the first frame and is gone from the second, which is how the pass knows
    // that it ended.
    EXPECT_EQ(p.lastEnded, std::vector<int32_t>{101});
    // Two notices for each of the two voices left, so entry 2 is the held notice of voice 102.
    ASSERT_EQ(p.calls.size(), 4u); // held and bent, not started again
    EXPECT_EQ(p.calls[0].what, 'H');
    EXPECT_EQ(p.calls[2].id, 102);
    EXPECT_EQ(p.GetVendor(), "Corvane");
    EXPECT_EQ(p.getTotalNumInputChannels(), 0);
}
