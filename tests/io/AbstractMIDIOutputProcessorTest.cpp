// The output modules' renderer: reset and set-up sequences on a change of
// format, bend range or channel, legacy chromatic conversion, per-note
// channels and knob controllers, checked as raw bytes, against the bytes of
// juce::MPEMessages, and decoded by JUCE's MPEInstrument and python3-mido.
#include "OutputModuleTestSupport.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace outputtest;

namespace
{
Messages ResetControllers()
{
    Messages m;
    for (int c = 1; c <= 16; ++c)
        m.push_back(Cc(c, 0x78, 0));
    for (int c = 1; c <= 16; ++c)
        m.push_back(Cc(c, 0x79, 0));
    return m;
}

Messages ClearedZones()
{
    return {Cc(1, 0x64, 6), Cc(1, 0x65, 0), Cc(1, 0x06, 0), Cc(16, 0x64, 6), Cc(16, 0x65, 0), Cc(16, 0x06, 0)};
}

Messages Append(Messages a, const Messages& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Messages Head(const Messages& m, size_t n)
{
    return Messages(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(std::min(n, m.size())));
}

// Note-ons as status and note (velocities come from the strike source).
Messages NoteOns(const Messages& messages)
{
    Messages out;
    for (const auto& m : OfKind(messages, 0x90))
        out.push_back({m[0], m[1]});
    return out;
}
Bytes On(int channel, int note)
{
    return {static_cast<uint8_t>(0x90 + channel - 1), static_cast<uint8_t>(note)};
}

bool Contains(const Messages& messages, const Bytes& m)
{
    return std::find(messages.begin(), messages.end(), m) != messages.end();
}

// python3-mido's reading of the bytes, one message per line.
std::vector<std::string> MidoDecode(const Messages& messages)
{
    const juce::File hex = juce::File::createTempFile(".hex");
    hex.replaceWithText(Hex(messages));
    const juce::File script = juce::File::createTempFile(".py");
    script.replaceWithText("import sys, mido\n"
                           "p = mido.Parser()\n"
                           "p.feed(bytes.fromhex(open(sys.argv[1]).read()))\n"
                           "for m in p:\n"
                           "    d = m.dict()\n"
                           "    d.pop('time', None)\n"
                           "    print(' '.join(str(d[k]) for k in sorted(d)))\n");
    juce::ChildProcess python;
    std::vector<std::string> lines;
    if (!python.start(juce::StringArray{"/usr/bin/python3", script.getFullPathName(), hex.getFullPathName()}))
        return lines;
    const juce::String text = python.readAllProcessOutput();
    python.waitForProcessToFinish(10000);
    hex.deleteFile();
    script.deleteFile();
    for (const auto& line : juce::StringArray::fromLines(text.trim()))
        lines.push_back(line.toStdString());
    return lines;
}

} // namespace

// The very first block of a new module: every channel silenced and reset, the
// MPE zone layout for bend range 48, then the notes. MPEInstrument, starting
// from no zones, reads the lower zone and both bend ranges from these bytes.
TEST(AbstractMIDIOutputProcessor, FirstBlockSetsUpTheMpeZoneBeforeTheNotes)
{
    Rig rig;
    FrameBuilder f;
    f.Add(1001, 60.0f);
    const Messages first = rig.Block(f);

    const Messages expected = Append(Append(ResetControllers(), ClearedZones()),
                                     {Cc(1, 0x64, 6), Cc(1, 0x65, 0), Cc(1, 0x06, 8), Cc(2, 0x64, 0), Cc(2, 0x65, 0),
                                      Cc(2, 0x06, 0x30), Cc(1, 0x64, 0), Cc(1, 0x65, 0), Cc(1, 0x06, 2)});
    ASSERT_EQ(Hex(Head(first, expected.size())), Hex(expected));
    // Then the note itself on the first member channel.
    EXPECT_EQ(NoteOns(first), (Messages{On(2, 60)}));

    juce::MPEInstrument instrument; // no zones until the bytes set one up
    for (const auto& m : rig.module->all)
        instrument.processNextMidiEvent(m);
    const juce::MPEZoneLayout layout = instrument.getZoneLayout();
    ASSERT_TRUE(layout.getLowerZone().isActive());
    EXPECT_EQ(layout.getLowerZone().numMemberChannels, 8);
    EXPECT_EQ(layout.getLowerZone().perNotePitchbendRange, 48);
    EXPECT_EQ(layout.getLowerZone().masterPitchbendRange, 2);
    EXPECT_FALSE(layout.getUpperZone().isActive());
    ASSERT_EQ(instrument.getNumPlayingNotes(), 1);
    EXPECT_EQ(instrument.getNote(0).initialNote, 60);
    EXPECT_EQ(instrument.getNote(0).midiChannel, 2);

    // Only once.
    f.Next();
    const Messages second = rig.Block(f);
    EXPECT_TRUE(OfKind(second, 0xB0).empty()) << Hex(second);
}

// The sequence is written without allocating; its bytes are JUCE's own for
// the MPE zone layout and the zone clearing, for every bend range a state can
// hold (the zone keeps ranges within 0..96).
TEST(AbstractMIDIOutputProcessor, ResetSequenceMatchesJuceMpeMessages)
{
    for (const int range : {0, 1, 2, 3, 12, 48, 96, 120})
    {
        SCOPED_TRACE(range);
        juce::MidiBuffer ours;
        ours.ensureSize(4096);
        {
            tonvik::test::ScopedAllocationCount count;
            AbstractMIDIOutputModule::AbstractProcessor::AppendResetSequence(ours, true, range);
            EXPECT_EQ(count.Allocations(), 0);
        }
        juce::MPEZoneLayout layout;
        layout.setLowerZone(8, range, 2);
        juce::MidiBuffer juceBytes;
        for (const auto& m : ResetControllers())
            juceBytes.addEvent(juce::MidiMessage(m[0], m[1], m[2]), 0);
        juceBytes.addEvents(juce::MPEMessages::setZoneLayout(layout), 0, -1, 0);
        EXPECT_EQ(Hex(Flatten(ours)), Hex(Flatten(juceBytes)));

        juce::MidiBuffer plain;
        AbstractMIDIOutputModule::AbstractProcessor::AppendResetSequence(plain, false, range);
        juce::MidiBuffer cleared;
        for (const auto& m : ResetControllers())
            cleared.addEvent(juce::MidiMessage(m[0], m[1], m[2]), 0);
        cleared.addEvents(juce::MPEMessages::clearAllZones(), 0, -1, 0);
        const Messages plainBytes = Flatten(plain);
        const Messages clearedBytes = Flatten(cleared);
        ASSERT_EQ(plainBytes.size(), clearedBytes.size() + 6);
        EXPECT_EQ(Hex(Head(plainBytes, clearedBytes.size())), Hex(clearedBytes));
        const Messages rpn(plainBytes.begin() + static_cast<std::ptrdiff_t>(clearedBytes.size()), plainBytes.end());
        EXPECT_EQ(Hex(rpn), Hex({Cc(1, 0x65, 0), Cc(1, 0x64, 0), Cc(1, 0x06, range & 0x7f), Cc(1, 0x26, 0),
                                 Cc(1, 0x65, 0x7F), Cc(1, 0x64, 0x7F)}));
    }
}

// MPE -> multi-channel: one reset ending in pitch-bend sensitivity 48 and the
// null parameter (mido reads the same controllers); back to MPE repeats the
// zone layout; a pressure-mode change resets nothing.
TEST(AbstractMIDIOutputProcessor, FormatChangesResetOncePressureChangesNever)
{
    Rig rig;
    rig.EmptyBlock();
    EXPECT_TRUE(rig.EmptyBlock().empty());

    rig.SetMode(MidiOutputMode::MultiChannel);
    const Messages multi = rig.EmptyBlock();
    const Messages expectedTail{Cc(1, 0x65, 0), Cc(1, 0x64, 0),    Cc(1, 0x06, 0x30),
                                Cc(1, 0x26, 0), Cc(1, 0x65, 0x7F), Cc(1, 0x64, 0x7F)};
    ASSERT_EQ(Hex(multi), Hex(Append(Append(ResetControllers(), ClearedZones()), expectedTail)));
    const std::vector<std::string> decoded = MidoDecode(multi);
    ASSERT_EQ(decoded.size(), multi.size()) << "python3-mido with /usr/bin/python3";
    EXPECT_EQ(decoded[0], "0 120 control_change 0");
    EXPECT_EQ(decoded[15], "15 120 control_change 0");
    EXPECT_EQ(decoded[16], "0 121 control_change 0");
    EXPECT_EQ(
        std::vector<std::string>(decoded.end() - 6, decoded.end()),
        (std::vector<std::string>{"0 101 control_change 0", "0 100 control_change 0", "0 6 control_change 48",
                                  "0 38 control_change 0", "0 101 control_change 127", "0 100 control_change 127"}));
    EXPECT_TRUE(rig.EmptyBlock().empty());

    rig.module->aftertouchSelector.DoAction(2);
    EXPECT_TRUE(rig.EmptyBlock().empty());
    rig.module->releasePressureSelector.DoAction(1);
    EXPECT_TRUE(rig.EmptyBlock().empty());

    rig.SetMode(MidiOutputMode::Mpe);
    const Messages back = rig.EmptyBlock();
    ASSERT_EQ(back.size(), 32u + 6u + 9u);
    EXPECT_EQ(Hex(Messages(back.end() - 3, back.end())), Hex({Cc(1, 0x64, 0), Cc(1, 0x65, 0), Cc(1, 0x06, 2)}));

    rig.module->bendRangeSelector.DoAction(5); // 12
    const Messages range = rig.EmptyBlock();
    ASSERT_EQ(range.size(), 32u + 6u + 9u);
    EXPECT_TRUE(Contains(range, Cc(2, 0x06, 12)));
}

// A change of format while two notes sound: the reset first, then a note-off
// for each; the held notes stay silent, a note started later sounds.
TEST(AbstractMIDIOutputProcessor, FormatChangeEndsTheSoundingNotes)
{
    Rig rig;
    FrameBuilder f;
    f.Add(1001, 60.0f);
    f.Add(1002, 64.0f);
    EXPECT_EQ(NoteOns(rig.Block(f)), (Messages{On(2, 60), On(3, 64)}));
    f.Next();
    rig.Block(f);

    rig.SetMode(MidiOutputMode::MultiChannel);
    f.Next();
    const Messages change = rig.Block(f);
    ASSERT_EQ(change.size(), 44u + 2u) << Hex(change);
    EXPECT_EQ(Hex(Messages(change.begin() + 44, change.end())), Hex({NoteOff(2, 60), NoteOff(3, 64)}));

    f.Next();
    EXPECT_TRUE(OfKind(rig.Block(f), 0x90).empty());
    f.Add(1003, 67.0f);
    const Messages later = rig.Block(f);
    ASSERT_EQ(OfKind(later, 0x90).size(), 1u);
    EXPECT_EQ(OfKind(later, 0x90)[0][1], 67);
}

// Legacy, bend range 2, one note: a drift to 62.4 bends on, 62.6 strikes 63
// and ends 60; the bends follow the note struck. With two notes every
// semitone change strikes, and the bends stay centred.
TEST(AbstractMIDIOutputProcessor, LegacyRestrikesBeyondTheBendRange)
{
    Rig rig;
    rig.SetMode(MidiOutputMode::Legacy);
    rig.module->bendRangeSelector.DoAction(2);
    rig.EmptyBlock();

    FrameBuilder f;
    f.Add(1001, 60.0f);
    const Messages start = rig.Block(f);
    EXPECT_EQ(NoteOns(start), (Messages{On(1, 60)}));
    for (const float pitch : {60.5f, 61.4f, 62.0f, 62.4f})
    {
        f.Next();
        f.SetPitch(1001, pitch);
        const Messages drift = rig.Block(f);
        EXPECT_TRUE(OfKind(drift, 0x90).empty()) << pitch;
        EXPECT_TRUE(OfKind(drift, 0x80).empty()) << pitch;
        const int bend = static_cast<int>(std::floor((1.0 + (pitch - 60.0) / 2.0) * 8192.0 + 0.5));
        EXPECT_EQ(Hex(OfKind(drift, 0xE0)), Hex({Bend(1, std::min(bend, 16383))})) << pitch;
    }
    f.Next();
    f.SetPitch(1001, 62.6f);
    const Messages strike = rig.Block(f);
    EXPECT_EQ(Hex(OfKind(strike, 0x80)), Hex({NoteOff(1, 60)}));
    EXPECT_EQ(NoteOns(strike), (Messages{On(1, 63)}));
    EXPECT_EQ(Hex(OfKind(strike, 0xE0)),
              Hex({Bend(1, static_cast<int>(std::floor((1.0 - 0.4 / 2.0) * 8192.0 + 0.5)))}));
    ASSERT_NE(rig.module->lastRendered, nullptr);
    EXPECT_EQ(rig.module->lastRendered->notes.count, 1);
    EXPECT_EQ(rig.module->lastRendered->notes.voices[0].note, 63);
    EXPECT_EQ(rig.module->lastRendered->notes.voices[0].age, 1);

    // Two notes: 60.4 -> 60.6 re-strikes at 61, pitch wheels stay centred.
    FrameBuilder g;
    g.Add(2001, 60.4f);
    g.Add(2002, 67.0f);
    rig.Block(g);
    g.Next();
    g.SetPitch(2001, 60.6f);
    const Messages two = rig.Block(g);
    EXPECT_TRUE(Contains(NoteOns(two), On(1, 61))) << Hex(two);
    EXPECT_TRUE(Contains(two, NoteOff(1, 60))) << Hex(two);
    const Messages bends = OfKind(two, 0xE0);
    ASSERT_FALSE(bends.empty());
    for (const auto& b : bends)
        EXPECT_EQ(b, Bend(1, 8192));
}

// A note that slides on without a new attack (flag 1) is re-struck as a
// legato hand-over: the new note starts before the old one ends.
TEST(AbstractMIDIOutputProcessor, LegacyLegatoRestrikeStartsBeforeItEnds)
{
    Rig rig;
    rig.SetMode(MidiOutputMode::Legacy);
    rig.module->bendRangeSelector.DoAction(2);
    rig.EmptyBlock();
    FrameBuilder f;
    f.Add(1001, 60.0f, 100.0f, 1);
    rig.Block(f);
    f.Next();
    f.SetPitch(1001, 62.6f);
    const Messages strike = rig.Block(f);
    Messages notes;
    for (const auto& m : strike)
        if ((m[0] & 0xE0) == 0x80)
            notes.push_back({m[0], m[1]});
    EXPECT_EQ(notes, (Messages{On(1, 63), {0x80, 60}})) << Hex(strike);
}

// Legacy sounds at most eight notes: a ninth new note makes no voice of its
// own and follows the eighth, which still starts.
TEST(AbstractMIDIOutputProcessor, LegacyNinthNoteMakesNoVoice)
{
    Rig rig;
    rig.SetMode(MidiOutputMode::Legacy);
    rig.EmptyBlock();
    FrameBuilder f;
    for (int k = 0; k < 9; ++k)
        f.Add(3001 + k, 48.0f + 2.0f * static_cast<float>(k));
    const Messages block = rig.Block(f);
    const Messages ons = OfKind(block, 0x90);
    ASSERT_EQ(ons.size(), 8u) << Hex(block);
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(Contains(NoteOns(block), On(1, 48 + 2 * k))) << k;
    EXPECT_EQ(rig.module->lastRendered->notes.count, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rig.module->lastRendered->notes.voices[i].age, 1);
}

// Multi-channel: each new note on the lowest free channel of 2..9, a freed
// channel is taken again, a ninth note sends nothing; every block bends each
// note on its own channel.
TEST(AbstractMIDIOutputProcessor, MultiChannelTakesTheLowestFreeChannel)
{
    Rig rig;
    rig.SetMode(MidiOutputMode::MultiChannel);
    rig.EmptyBlock();
    FrameBuilder f;
    for (int k = 0; k < 8; ++k)
    {
        f.Next();
        f.Add(4001 + k, 50.0f + static_cast<float>(k));
        const Messages block = rig.Block(f);
        EXPECT_EQ(NoteOns(block), (Messages{On(2 + k, 50 + k)})) << k;
        EXPECT_EQ(OfKind(block, 0xE0).size(), static_cast<size_t>(k + 1));
    }
    f.Next();
    f.Add(4100, 70.0f);
    const Messages ninth = rig.Block(f);
    EXPECT_TRUE(OfKind(ninth, 0x90).empty());
    for (const auto& m : ninth)
    {
        if ((m[0] & 0xF0) == 0x80 || (m[0] & 0xF0) == 0xA0)
        {
            EXPECT_NE(m[1], 70) << Hex({m});
        }
    }

    f.Next();
    f.Remove(4003); // channel 4
    f.Remove(4100);
    f.Add(4200, 72.0f);
    const Messages again = rig.Block(f);
    EXPECT_EQ(Hex(OfKind(again, 0x80)), Hex({NoteOff(4, 52)}));
    EXPECT_EQ(NoteOns(again), (Messages{On(4, 72)}));

    // JUCE's decoder in its per-channel (legacy) mode holds the eight notes,
    // each bent on its own channel.
    juce::MPEInstrument instrument;
    instrument.enableLegacyMode(48, juce::Range<int>(1, 17));
    for (const auto& m : rig.module->all)
        instrument.processNextMidiEvent(m);
    EXPECT_EQ(instrument.getNumPlayingNotes(), 8);
    EXPECT_TRUE(instrument.getNote(4, 72).isValid());
    EXPECT_FALSE(instrument.getNote(4, 52).isValid());
    EXPECT_EQ(instrument.getNote(2, 50).pitchbend.as14BitInt(), 8192);
}

// Knob assignments give controller pairs in slot order, at most four, plug-in
// parameters and empty slots left out; the pairs' values go out on channel 1.
TEST(AbstractMIDIOutputProcessor, KnobAssignmentsGiveControllerPairs)
{
    struct Case
    {
        std::vector<int32_t> assignments;
        std::vector<std::pair<int, int>> pairs; // controller, parameter
    };
    const std::vector<Case> cases{
        {{-1000, -7, 5, -11, -1, -2}, {{7, 11}, {11, 13}, {1, 14}, {2, 15}}},
        {{-1000, -1000, -1000, -1000, -1000, -1000}, {}},
        {{-1, -2, -3, -4, -5, -6}, {{1, 10}, {2, 11}, {3, 12}, {4, 13}}},
        {{-128, 0, 999, -127, -1000, -64}, {{127, 13}, {64, 15}}},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        for (int k = 0; k < 6; ++k)
            rig.Processor().knobAssignments[k].exchange(c.assignments[static_cast<size_t>(k)]);
        ControllerSlot slots[4];
        rig.Processor().CollectControllerSlots(slots);
        std::vector<std::pair<int, int>> got;
        for (const ControllerSlot& s : slots)
            if (s.number != 0)
                got.emplace_back(s.number, static_cast<int>(s.modulator - rig.module->renderModulations));
        EXPECT_EQ(got, c.pairs);
        for (size_t k = got.size(); k < 4; ++k)
            EXPECT_EQ(slots[k].modulator, nullptr);
    }

    Rig rig;
    rig.SetMode(MidiOutputMode::MultiChannel);
    const int32_t assignments[6] = {-1000, -7, 5, -11, -1, -2};
    for (int k = 0; k < 6; ++k)
    {
        rig.Processor().knobAssignments[k].exchange(assignments[k]);
        rig.Edit(10 + k) = Modulator(0);
        rig.Edit(10 + k).SetValue(0.1 * (k + 1));
    }
    rig.Publish();
    const Messages block = rig.EmptyBlock();
    ASSERT_EQ(block.size(), 44u + 4u);
    const Messages knobs(block.begin() + 44, block.end());
    EXPECT_EQ(Hex(knobs), Hex({Cc(1, 7, 25), Cc(1, 11, 51), Cc(1, 1, 64), Cc(1, 2, 76)}));
    EXPECT_TRUE(rig.EmptyBlock().empty()); // unchanged values are not repeated

    // After a reset (here of the bend range) the receiver has reset its
    // controllers: the knobs' values follow the reset again.
    rig.module->bendRangeSelector.DoAction(5);
    const Messages again = rig.EmptyBlock();
    ASSERT_EQ(again.size(), 44u + 4u);
    EXPECT_EQ(Hex(Messages(again.begin() + 44, again.end())), Hex(knobs));
}

// Once prepared, a processor allocates nothing while notes are held, bend
// and come and go, in every mode.
TEST(AbstractMIDIOutputProcessor, HeldNotesAllocateNothing)
{
    for (const MidiOutputMode mode : {MidiOutputMode::Legacy, MidiOutputMode::MultiChannel, MidiOutputMode::Mpe})
    {
        Rig rig;
        rig.SetMode(mode);
        rig.Processor().knobAssignments[0].exchange(-1);
        rig.module->record = false;
        FrameBuilder f;
        for (int k = 0; k < 6; ++k)
            f.Add(5001 + k, 45.0f + 3.0f * static_cast<float>(k));
        rig.Block(f);
        tonvik::test::ScopedAllocationCount count;
        for (int block = 0; block < 200; ++block)
        {
            f.Next();
            for (int k = 0; k < f.frame->notes.count; ++k)
                f.frame->notes.voices[k].SetCurrentPitch(45.0f + 3.0f * static_cast<float>(k) +
                                                         1.4f * std::sin(0.05f * static_cast<float>(block + k)));
            if (block % 50 == 25)
            {
                f.Remove(f.frame->notes.voices[0].id);
                f.Add(6000 + block, 70.0f);
            }
            rig.Block(f);
        }
        EXPECT_EQ(count.Allocations(), 0) << static_cast<int>(mode);
        EXPECT_EQ(rig.module->calls, 201);
    }
}
