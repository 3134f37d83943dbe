// Note frames to MIDI: channels, legato hand-overs, bends, pressure and the
// controller cache, checked as raw bytes and through JUCE's MPE decoder.
#include "framework/RenderFrameToMidi.h"

#include "core/Modulator.h"
#include "core/OndrelFrame.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;

// A frame under construction: voices start at age 1 and are carried on with Next().
struct FrameBuilder
{
    OndrelFrame frame;

    FrameVoice& Add(int32_t id, int32_t note, float velocity = 100.0f, uint8_t flag = 0, float pitch = -1.0f)
    {
        FrameVoice* v = frame.notes.AppendVoice();
        v->Start(id, note, pitch < 0.0f ? float(note) : pitch, velocity, 0.5f, flag, 0);
        return *v;
    }
    void Remove(int32_t id)
    {
        int32_t keep[kMaxFrameVoices];
        int n = 0;
        for (int i = 0; i < frame.notes.count; ++i)
            if (frame.notes.voices[i].id != id)
                keep[n++] = frame.notes.voices[i].id;
        frame.notes.KeepOnly(keep, n);
    }
    // The next block: every voice one frame older (PushFrame ages it), pitch unchanged.
    void Next()
    {
        for (int i = 0; i < frame.notes.count; ++i)
        {
            FrameVoice& v = frame.notes.voices[i];
            v.PushFrame(v.pitch.Newest(), v.amplitude.Newest(), 0.5f, 5.8f);
        }
    }
    FrameVoice* Voice(int32_t id) { return frame.notes.FindVoice(id); }
};

// One rendering stream as a caller keeps it.
struct Stream
{
    std::unique_ptr<OndrelFrame> previous = std::make_unique<OndrelFrame>();
    VoiceChannelMap map;
    std::unique_ptr<ControllerCache> cache = std::make_unique<ControllerCache>();
    juce::MidiBuffer out;
    MidiRenderSettings settings;
    bool useCache = true;
    std::vector<juce::MidiMessage> all; // every message of every block

    Stream() { PrepareMidiBufferForRendering(out); }

    Messages Render(const OndrelFrame& frame)
    {
        out.clear();
        RenderFrameToMidi(frame, *previous, map, settings, out, useCache ? cache.get() : nullptr);
        *previous = frame;
        Messages result;
        for (const auto metadata : out)
        {
            EXPECT_EQ(metadata.samplePosition, 0);
            result.emplace_back(metadata.data, metadata.data + metadata.numBytes);
            all.push_back(metadata.getMessage());
        }
        return result;
    }
};

Bytes NoteOn(int ch, int note, int vel)
{
    return {uint8_t(0x90 + ch - 1), uint8_t(note), uint8_t(vel)};
}
Bytes NoteOff(int ch, int note)
{
    return {uint8_t(0x80 + ch - 1), uint8_t(note), 0};
}
Bytes Bend(int ch, int value)
{
    return {uint8_t(0xE0 + ch - 1), uint8_t(value & 0x7f), uint8_t(value >> 7)};
}
Bytes Cc(int ch, int number, int value)
{
    return {uint8_t(0xB0 + ch - 1), uint8_t(number), uint8_t(value)};
}
Bytes ChannelPressure(int ch, int value)
{
    return {uint8_t(0xD0 + ch - 1), uint8_t(value)};
}
Bytes PolyPressure(int ch, int note, int value)
{
    return {uint8_t(0xA0 + ch - 1), uint8_t(note), uint8_t(value)};
}

bool IsNoteMessage(const Bytes& m)
{
    return !m.empty() && ((m[0] & 0xF0) == 0x80 || (m[0] & 0xF0) == 0x90);
}

int CountNoteMessages(const Messages& ms)
{
    int n = 0;
    for (const auto& m : ms)
        n += IsNoteMessage(m) ? 1 : 0;
    return n;
}

bool Mentions(const Messages& ms, int note)
{
    for (const auto& m : ms)
        if (m.size() == 3 && ((m[0] & 0xF0) == 0x80 || (m[0] & 0xF0) == 0x90 || (m[0] & 0xF0) == 0xA0) && m[1] == note)
            return true;
    return false;
}

MidiRenderSettings Mpe(int bendRange)
{
    MidiRenderSettings s;
    s.mpe = true;
    s.multiChannel = true;
    s.channel = 0;
    s.bendRange = bendRange;
    return s;
}

MidiRenderSettings MultiChannel(int bendRange)
{
    MidiRenderSettings s = Mpe(bendRange);
    s.mpe = false;
    return s;
}

MidiRenderSettings Legacy(int bendRange, int channel)
{
    MidiRenderSettings s;
    s.bendRange = bendRange;
    s.channel = channel;
    return s;
}

// JUCE's MPE decoder with a lower zone of eight member channels.
std::unique_ptr<juce::MPEInstrument> MpeDecoder(int bendRange, const std::vector<juce::MidiMessage>& messages)
{
    juce::MPEZoneLayout layout;
    layout.setLowerZone(8, bendRange, 2);
    auto decoder = std::make_unique<juce::MPEInstrument>(layout);
    for (const auto& m : messages)
        decoder->processNextMidiEvent(m);
    return decoder;
}

Modulator Constant(float value)
{
    Modulator m(0);
    m.x1 = value;
    return m;
}

constexpr int E4 = 64, F4 = 65, G4 = 67;
} // namespace

// Nine voices starting together: the eight lowest ids take channels 2..9 in
// id order, the ninth never sounds, even after a channel frees up.
TEST(RenderFrameToMidi, NineVoicesTakeChannelsTwoToNineAndTheNinthStaysSilent)
{
    for (const bool mpe : {false, true})
    {
        SCOPED_TRACE(mpe ? "MPE" : "multi-channel");
        Stream stream;
        stream.settings = mpe ? Mpe(48) : MultiChannel(48);
        FrameBuilder f;
        // Frame order is the reverse of id order: channels follow the ids.
        for (int k = 8; k >= 0; --k)
            f.Add(2001 + k, 40 + k);
        const Messages first = stream.Render(f.frame);
        Messages noteOns;
        for (const auto& m : first)
            if ((m[0] & 0xF0) == 0x90)
                noteOns.push_back(m);
        ASSERT_EQ(noteOns.size(), 8u);
        for (int k = 0; k < 8; ++k)
            EXPECT_NE(std::find(noteOns.begin(), noteOns.end(), NoteOn(2 + k, 40 + k, 100)), noteOns.end())
                << "voice " << 2001 + k;
        EXPECT_FALSE(Mentions(first, 48));
        for (const auto& m : first)
        {
            if (m[0] >= 0x80 && m[0] < 0xF0)
            {
                EXPECT_TRUE((m[0] & 0x0F) >= 1 && (m[0] & 0x0F) <= 8) << "channel " << (m[0] & 0x0F) + 1;
            }
        }

        // The lowest id ends; its channel is free, but the ninth voice stays out.
        f.Next();
        f.Remove(2001);
        const Messages second = stream.Render(f.frame);
        EXPECT_NE(std::find(second.begin(), second.end(), NoteOff(2, 40)), second.end());
        EXPECT_FALSE(Mentions(second, 48));
        // A voice starting now takes the freed channel at once.
        f.Next();
        f.Add(2100, 70);
        const Messages third = stream.Render(f.frame);
        EXPECT_NE(std::find(third.begin(), third.end(), NoteOn(2, 70, 100)), third.end());
        EXPECT_FALSE(Mentions(third, 48));
        EXPECT_EQ(stream.map.size(), 8);

        // Decoded independently: eight notes on channels 2..9, never note 48.
        auto decoder = MpeDecoder(48, stream.all);
        EXPECT_EQ(decoder->getNumPlayingNotes(), 8);
        for (int i = 0; i < decoder->getNumPlayingNotes(); ++i)
        {
            const juce::MPENote note = decoder->getNote(i);
            EXPECT_GE(note.midiChannel, 2);
            EXPECT_LE(note.midiChannel, 9);
            EXPECT_NE(note.initialNote, 48);
        }

        // An empty frame silences everything that sounds.
        const Messages last = stream.Render(OndrelFrame());
        EXPECT_EQ(CountNoteMessages(last), 8);
        EXPECT_TRUE(stream.map.empty());
        EXPECT_EQ(MpeDecoder(48, stream.all)->getNumPlayingNotes(), 0);
    }
}

// MPE, bend range 48: an ended E4 and a legato F4 in the same block send no
// note messages; F4 keeps E4's channel and note number and bends one semitone.
TEST(RenderFrameToMidi, MpeLegatoWithinHalfTheBendRangeGlides)
{
    Stream stream;
    stream.settings = Mpe(48);
    FrameBuilder f;
    f.Add(1, E4);
    EXPECT_EQ(stream.Render(f.frame), (Messages{Bend(2, 8192), NoteOn(2, E4, 100)}));

    f.Next();
    f.Remove(1);
    f.Add(2, F4, 90.0f, 1);
    EXPECT_EQ(stream.Render(f.frame), (Messages{Bend(2, 8363)}));
    ASSERT_NE(stream.map.Find(2), nullptr);
    EXPECT_EQ(stream.map.Find(2)->channel, 2);
    EXPECT_EQ(stream.map.Find(2)->note, E4);

    auto decoder = MpeDecoder(48, stream.all);
    ASSERT_EQ(decoder->getNumPlayingNotes(), 1);
    const juce::MPENote note = decoder->getNote(0);
    EXPECT_EQ(note.initialNote, E4);
    EXPECT_EQ(note.midiChannel, 2);
    EXPECT_NEAR(note.totalPitchbendInSemitones, 1.0, 0.01);
}

// MPE, bend range 4: the first hand-over glides; at the second G4 lies three
// semitones from the sounding E4 (more than 2), so E4 stops and G4 starts.
TEST(RenderFrameToMidi, MpeLegatoBeyondHalfTheBendRangeRestrikes)
{
    Stream stream;
    stream.settings = Mpe(4);
    FrameBuilder f;
    f.Add(1, E4);
    stream.Render(f.frame);
    f.Next();
    f.Remove(1);
    f.Add(2, F4, 100.0f, 1);
    EXPECT_EQ(stream.Render(f.frame), (Messages{Bend(2, 8192 + 2048)}));

    f.Next();
    f.Remove(2);
    f.Add(3, G4, 80.0f, 1);
    EXPECT_EQ(stream.Render(f.frame), (Messages{NoteOff(2, E4), Bend(2, 8192), NoteOn(2, G4, 80)}));

    auto decoder = MpeDecoder(4, stream.all);
    ASSERT_EQ(decoder->getNumPlayingNotes(), 1);
    EXPECT_EQ(decoder->getNote(0).initialNote, G4);
}

// Without MPE a legato pair starts the new note before stopping the old one,
// on the same channel, and the voice pass sends no second note-on.
TEST(RenderFrameToMidi, MultiChannelLegatoOverlapsOnTheSameChannel)
{
    Stream stream;
    stream.settings = MultiChannel(48);
    FrameBuilder f;
    f.Add(1, E4);
    stream.Render(f.frame);
    f.Next();
    f.Remove(1);
    f.Add(2, F4, 90.0f, 1);
    EXPECT_EQ(stream.Render(f.frame), (Messages{NoteOn(2, F4, 90), NoteOff(2, E4), Bend(2, 8192)}));
}

// Pairing: only legato-flagged new voices, nearest distinct rounded pitch
// within the limit, lower new id on a tie.
TEST(RenderFrameToMidi, MatchFrameNotesPairsGreedilyByDistance)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, float>> ended;         // id, pitch
        std::vector<std::tuple<int, float, int>> started; // id, pitch, flag
        int limit;
        std::vector<std::pair<int, int>> pairs; // new, ended
        std::vector<int> endedLeft, newLeft;
    };
    const std::vector<Case> cases = {
        {"no flag never pairs", {{1, 64}}, {{2, 65, 0}}, 12, {}, {1}, {2}},
        {"same rounded pitch never pairs", {{1, 64.2f}}, {{2, 63.6f, 1}}, 12, {}, {1}, {2}},
        {"beyond the limit", {{1, 64}}, {{2, 66, 1}}, 1, {}, {1}, {2}},
        {"tie: lower new id", {{1, 64}}, {{3, 66, 1}, {2, 62, 1}}, 12, {{2, 1}}, {}, {3}},
        {"nearest first", {{1, 60}, {5, 70}}, {{7, 69, 1}, {8, 62, 1}}, 12, {{7, 5}, {8, 1}}, {}, {}},
        {"half rounds away from zero", {{1, 64}}, {{2, 64.5f, 1}}, 12, {{2, 1}}, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameBuilder previous, current;
        for (auto [id, pitch] : c.ended)
            previous.Add(id, int(pitch + 0.5f), 100.0f, 0, pitch);
        for (auto [id, pitch, flag] : c.started)
            current.Add(id, int(pitch + 0.5f), 100.0f, uint8_t(flag), pitch);
        FrameIds ended, started;
        FramePairList pairs;
        MatchFrameNotes(current.frame, previous.frame, ended, pairs, started, c.limit);
        std::vector<std::pair<int, int>> gotPairs;
        for (int i = 0; i < pairs.size(); ++i)
            gotPairs.emplace_back(pairs[i].newId, pairs[i].endedId);
        EXPECT_EQ(gotPairs, c.pairs);
        EXPECT_EQ(std::vector<int>(ended.ids, ended.ids + ended.count), c.endedLeft);
        EXPECT_EQ(std::vector<int>(started.ids, started.ids + started.count), c.newLeft);
    }
}

// Legacy, two voices, bend range 12: a centred wheel per voice before the
// voice pass and no per-voice bends; velocities limited to 1..127.
TEST(RenderFrameToMidi, LegacyCentresTheWheelForChordsAndLimitsVelocities)
{
    Stream stream;
    stream.settings = Legacy(12, 3);
    FrameBuilder f;
    f.Add(1, 60, 0.2f);
    f.Add(2, 64, 130.0f, 0, 64.4f);
    EXPECT_EQ(stream.Render(f.frame), (Messages{Bend(3, 8192), Bend(3, 8192), NoteOn(3, 60, 1), NoteOn(3, 64, 127)}));
    f.Next();
    EXPECT_EQ(stream.Render(f.frame), (Messages{Bend(3, 8192), Bend(3, 8192)}));

    // One voice left: its own bend (0.4 of 12 semitones) goes out.
    f.Next();
    f.Remove(1);
    EXPECT_EQ(stream.Render(f.frame), (Messages{NoteOff(3, 60), Bend(3, 8465)}));

    // Bend range 0: no centring and every bend is the centre.
    Stream flat;
    flat.settings = Legacy(0, 1);
    FrameBuilder g;
    g.Add(1, 60);
    g.Add(2, 61);
    EXPECT_EQ(flat.Render(g.frame), (Messages{NoteOn(1, 60, 100), NoteOn(1, 61, 100)}));
}

// Pressure mode 1 in MPE without lift-off pressure: channel pressure 0 before
// a new note and before its note-off; with lift-off only the note-off.
// Without MPE the pressure follows the note-on.
TEST(RenderFrameToMidi, PressureByModeAndLiftOff)
{
    const Modulator pressure = Constant(0.5f); // 64
    for (const bool liftOff : {false, true})
    {
        Stream stream;
        stream.settings = Mpe(48);
        stream.settings.pressure = &pressure;
        stream.settings.liftOffPressure = liftOff;
        FrameBuilder f;
        f.Add(1, E4);
        EXPECT_EQ(stream.Render(f.frame),
                  (Messages{Bend(2, 8192), ChannelPressure(2, 0), ChannelPressure(2, 64), NoteOn(2, E4, 100)}));
        const Messages end = stream.Render(OndrelFrame());
        if (liftOff)
            EXPECT_EQ(end, (Messages{NoteOff(2, E4)}));
        else
            EXPECT_EQ(end, (Messages{ChannelPressure(2, 0), NoteOff(2, E4)}));
    }

    struct Case
    {
        MidiRenderSettings settings;
        int mode;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {MultiChannel(48), 1, ChannelPressure(2, 64)}, {MultiChannel(48), 2, PolyPressure(2, E4, 64)},
        {Legacy(48, 1), 1, PolyPressure(1, E4, 64)},   {Legacy(48, 1), 2, PolyPressure(1, E4, 64)},
        {Mpe(48), 2, PolyPressure(2, E4, 64)},
    };
    for (const Case& c : cases)
    {
        Stream stream;
        stream.settings = c.settings;
        stream.settings.pressure = &pressure;
        stream.settings.pressureMode = c.mode;
        FrameBuilder f;
        f.Add(1, E4);
        const Messages ms = stream.Render(f.frame);
        ASSERT_EQ(ms.size(), 3u);
        if (c.settings.mpe)
            EXPECT_EQ(ms[1], c.expected);
        else
            EXPECT_EQ(ms[2], c.expected) << "pressure follows the note-on";
        // Pressure 0 is clamped up to 1 while the note sounds.
        const Modulator silent = Constant(0.0f);
        stream.settings.pressure = &silent;
        f.Next();
        const Messages next = stream.Render(f.frame);
        EXPECT_EQ(next.back().back(), 1);
    }
}

// A cached controller is sent on change only; a controller nobody produces
// any more goes back to 0 in the next block, on every channel.
TEST(RenderFrameToMidi, CachedControllersAreSentOnceAndSweptBackToZero)
{
    const Modulator knob = Constant(64.0f / 127.0f);
    Stream stream;
    stream.settings = Mpe(48);
    stream.settings.slots[0] = {20, &knob};
    EXPECT_EQ(stream.Render(OndrelFrame()), (Messages{Cc(1, 20, 64)}));
    EXPECT_EQ(stream.Render(OndrelFrame()), (Messages{}));
    EXPECT_EQ(stream.Render(OndrelFrame()), (Messages{}));
    stream.settings.slots[0].number = 21;
    EXPECT_EQ(stream.Render(OndrelFrame()), (Messages{Cc(1, 21, 64), Cc(1, 20, 0)}));

    // Without a cache: every block, and no sweep.
    stream.useCache = false;
    EXPECT_EQ(stream.Render(OndrelFrame()), (Messages{Cc(1, 21, 64)}));
    EXPECT_EQ(stream.Render(OndrelFrame()), (Messages{Cc(1, 21, 64)}));

    // A legacy stream on channel 12: its controller also returns to 0 when the
    // slot goes quiet (no controller is left hanging on channels 10..16).
    Stream legacy;
    legacy.settings = Legacy(12, 12);
    legacy.settings.slots[2] = {7, &knob};
    EXPECT_EQ(legacy.Render(OndrelFrame()), (Messages{Cc(12, 7, 64)}));
    EXPECT_EQ(legacy.Render(OndrelFrame()), (Messages{}));
    legacy.settings.slots[2] = {};
    EXPECT_EQ(legacy.Render(OndrelFrame()), (Messages{Cc(12, 7, 0)}));
    EXPECT_EQ(legacy.Render(OndrelFrame()), (Messages{}));
}

// Per-voice controllers and controller 74 go to each voice's channel, before
// its bend and note-on; a timbre source with level 0 sends nothing.
TEST(RenderFrameToMidi, PerVoiceControllersAndTimbreFollowTheVoiceChannel)
{
    Modulator velocityLevel(1); // a per-voice source
    ASSERT_TRUE(velocityLevel.IsPerVoice());
    const Modulator timbre = Constant(1.0f);
    Stream stream;
    stream.settings = Mpe(48);
    stream.settings.slots[1] = {30, &velocityLevel};
    stream.settings.timbre = &timbre;
    FrameBuilder f;
    f.Add(1, 50);
    f.Add(2, 55);
    const Messages ms = stream.Render(f.frame);
    const auto expected = [&](int id) {
        const FrameVoice* v = f.Voice(id);
        return int(std::floor(127.0 * velocityLevel.VoiceValue(v, 0, 44100.0f, 0.0f) + 0.5));
    };
    const int v1 = std::clamp(expected(1), 0, 127), v2 = std::clamp(expected(2), 0, 127);
    Messages want;
    if (v1 > 0)
        want.push_back(Cc(2, 30, v1));
    want.insert(want.end(), {Bend(2, 8192), Cc(2, 74, 127), NoteOn(2, 50, 100)});
    if (v2 > 0)
        want.push_back(Cc(3, 30, v2));
    want.insert(want.end(), {Bend(3, 8192), Cc(3, 74, 127), NoteOn(3, 55, 100)});
    EXPECT_EQ(ms, want);

    Modulator quiet = Constant(0.0f);
    stream.settings.timbre = &quiet;
    stream.settings.slots[1] = {};
    f.Next();
    const Messages next = stream.Render(f.frame);
    for (const auto& m : next)
        EXPECT_FALSE(m.size() == 3 && (m[0] & 0xF0) == 0xB0 && m[1] == 74);
}

// While notes are held (and while they start, glide and end) nothing is
// allocated, in every mode, with all sources and the cache in use.
TEST(RenderFrameToMidi, DoesNotAllocate)
{
    const Modulator half = Constant(0.5f);
    Modulator perVoice(1);
    for (int mode = 0; mode < 3; ++mode)
    {
        Stream stream;
        stream.settings = mode == 0 ? Legacy(12, 1) : (mode == 1 ? MultiChannel(48) : Mpe(48));
        stream.settings.pressure = &half;
        stream.settings.timbre = &half;
        stream.settings.glide = &half;
        stream.settings.strike = &half;
        stream.settings.slots[0] = {1, &half};
        stream.settings.slots[1] = {2, &perVoice};
        auto f = std::make_unique<FrameBuilder>();
        for (int k = 0; k < 16; ++k)
            f->Add(3000 + k, 40 + k);
        stream.Render(f->frame);
        tonvik::test::ScopedAllocationCount count;
        for (int block = 0; block < 50; ++block)
        {
            f->Next();
            if (block % 10 == 5)
            {
                f->Remove(f->frame.notes.voices[0].id);
                f->Add(4000 + block, 45, 100.0f, 1, 45.3f);
            }
            stream.out.clear();
            RenderFrameToMidi(f->frame, *stream.previous, stream.map, stream.settings, stream.out, stream.cache.get());
            *stream.previous = f->frame;
        }
        stream.out.clear();
        RenderFrameToMidi(OndrelFrame(), *stream.previous, stream.map, stream.settings, stream.out, stream.cache.get());
        EXPECT_EQ(count.Allocations(), 0) << "mode " << mode;
        EXPECT_TRUE(stream.map.empty());
    }
}
