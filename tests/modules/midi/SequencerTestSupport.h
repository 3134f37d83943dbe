#pragma once

// The step grids under test: a module API whose transport the test drives as
// the engine's own clock does (128-frame blocks at 48 kHz, the position in
// quarter notes from the samples played and the tempo), and the host's
// per-block order: the note pass, then the display update under the lock.
#include "MidiModuleTestSupport.h"
#include "tests/support/MidoReader.h"

#include "core/TransportState.h"
#include "framework/RenderFrameToMidi.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace seqtest
{
constexpr int kRate = 48000;
constexpr int kBlock = 128;

class TransportAPI : public miditest::TableAPI
{
public:
    TransportState GetPosition() override { return transport; }

    void Play(double quarters = 0.0)
    {
        transport.playing = true;
        samples = static_cast<int64_t>(quarters * 60.0 / transport.tempo * kRate);
        transport.ppqPosition = quarters;
    }
    void Stop() { transport.playing = false; }
    // The end of one engine block: the position moves on while playing.
    void Advance()
    {
        if (!transport.playing)
            return;
        samples += kBlock;
        transport.ppqPosition = static_cast<double>(samples) / kRate * (transport.tempo / 60.0);
    }
    // The position as sixteenth steps.
    double Steps() const { return transport.ppqPosition * 4.0; }

    TransportState transport; // 120 BPM, 4/4, stopped at 0
    int64_t samples = 0;
};

struct Rig
{
    Rig() : proxy(&parent, 5) {}
    TransportAPI parent;
    SecretModuleAPI proxy;
};

// One engine block through a module: its note pass, the display update (the
// host's lock was free) and the transport's advance.
template <class Module>
OndrelFrame* RunBlock(Rig& rig, Module& module, OndrelFrame& input)
{
    OndrelFrame* out = module.ProcessNoteFrame(&input);
    module.ObserveFrame(out);
    rig.parent.Advance();
    return out;
}

// A grid module playing what the guitarist holds: strings struck with ids
// 1, 2, ... and blocks run with the input one frame older each block.
template <class Module>
class PlayedGrid : public ::testing::Test
{
protected:
    // Pattern 0 emptied (the caller sets its cells, then publishes them
    // with ObserveFrame).
    void ClearPattern()
    {
        for (auto& row : m.grid[0])
            for (uint8_t& cell : row)
                cell = 0;
    }
    // Blocks until the transport reaches the step (in sixteenths); each
    // frame's output noted by the callback with the step position the
    // module saw.
    template <class Each>
    void RunUntil(double steps, Each each)
    {
        while (rig.parent.Steps() < steps)
        {
            const double at = rig.parent.Steps();
            const OndrelFrame* out = RunBlock(rig, m, played.frame);
            each(at, *out);
            played.Next();
        }
    }
    void Hold(std::initializer_list<float> pitches)
    {
        for (float p : pitches)
            played.Strike(++lastId, p);
    }

    Rig rig;
    ModuleAPI& api = rig.proxy;
    Module m{api, LoadData{}};
    miditest::InputStream played;
    int32_t lastId = 0;
};

// The sprites of one panel paint (pointer idle, away from the grid) that
// show the texture.
inline std::vector<Sprite> PaintedWith(OndrelModule& module, ModuleAPI& api, const Sprite& panel,
                                       const Texture* texture)
{
    api.ClearSprites();
    MouseState idle;
    module.PaintBody(panel, idle, nullptr);
    std::vector<Sprite> found;
    for (const Sprite& s : api.GetSprites())
        if (s.kind == kSpriteTexture && s.texture == texture)
            found.push_back(s);
    return found;
}

// The rectangle of grid cell (step, row) in a panel: the grid covers
// (0, 0.11, 1, height) of it, row 0 at the bottom.
inline Sprite GridCell(const Sprite& panel, float height, int rows, int step, int row)
{
    return panel.SubRect(0.0f, 0.11f, 1.0f, height)
        .SubRect(static_cast<float>(step) / 16.0f, static_cast<float>(rows - 1 - row) / static_cast<float>(rows),
                 1.0f / 16.0f, 1.0f / static_cast<float>(rows));
}

inline void ExpectSameRect(const Sprite& a, const Sprite& b)
{
    EXPECT_NEAR(a.xx, b.xx, 1e-3f);
    EXPECT_NEAR(a.yy, b.yy, 1e-3f);
    EXPECT_NEAR(a.ww, b.ww, 1e-3f);
    EXPECT_NEAR(a.hh, b.hh, 1e-3f);
}

// A note message as mido reads it back.
struct MidoNote
{
    int tick = 0; // samples since the transport started
    std::string type;
    int note = 0;
    int velocity = 0;
};

// Blocks through the module until the transport reaches the step (in
// sixteenths), each output rendered to legacy MIDI at its block's first
// sample, written as a standard MIDI file whose ticks are samples (24000 per
// quarter at 120 BPM and 48 kHz) and read back by mido. input(at) gives the
// block's input frame at the step position at; it may change it freely.
template <class Module, class Input>
std::vector<MidoNote> RenderStepsWithMido(Rig& rig, Module& module, double untilStep, Input input)
{
    OndrelFrame previous;
    VoiceChannelMap channels;
    MidiRenderSettings settings;
    juce::MidiBuffer buffer;
    PrepareMidiBufferForRendering(buffer);
    juce::MidiMessageSequence sequence;
    while (rig.parent.Steps() < untilStep)
    {
        const double tick = static_cast<double>(rig.parent.samples);
        const OndrelFrame* out = RunBlock(rig, module, input(rig.parent.Steps()));
        buffer.clear();
        RenderFrameToMidi(*out, previous, channels, settings, buffer, nullptr);
        previous = *out;
        for (const juce::MidiMessageMetadata e : buffer)
            sequence.addEvent(e.getMessage(), tick);
    }
    sequence.updateMatchedPairs();
    std::vector<MidoNote> notes;
    for (const std::string& line : miditest::ReadSequenceWithMido(sequence, 24000))
    {
        std::istringstream in(line);
        MidoNote n;
        in >> n.tick >> n.type >> n.note >> n.velocity;
        if (n.type == "note_on" && n.velocity == 0)
            n.type = "note_off";
        if (n.type == "note_on" || n.type == "note_off")
            notes.push_back(n);
    }
    return notes;
}

// The note-ons of a rendering.
inline std::vector<MidoNote> NoteOns(const std::vector<MidoNote>& notes)
{
    std::vector<MidoNote> ons;
    for (const MidoNote& n : notes)
        if (n.type == "note_on")
            ons.push_back(n);
    return ons;
}
} // namespace seqtest
