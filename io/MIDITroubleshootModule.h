#pragma once

#include "io/AbstractMIDIOutputModule.h"

#include <atomic>

// "MIDI Troubleshooter": shows what a MIDI output would send. It is an output
// module with the output settings (mode, bend range, pressure, channel): the
// family renders each note frame into MIDI, and this module reads that MIDI
// instead of sending it anywhere. Per MIDI channel 1..8 it keeps the sounding
// note, the bend in semitones, the velocity, the channel pressure and CC 74,
// and its panel draws them over a strip of 24 keys (notes 40..63): two rings
// per sounding channel, placed by note + bend, raised by CC 74, a white one
// sized by velocity and a dark red one by pressure. Nothing is saved.
//
// Threads: OutputMidi on the audio thread writes the channel values, each a
// single atomic word; the panel reads them on the render thread without a
// lock (a frame may show values of two blocks). The rings are the painter's.
class MIDITroubleshootModule : public AbstractMIDIOutputModule
{
public:
    static constexpr int kChannels = 8;
    static constexpr int kKeys = 24;
    static constexpr int kLowestKey = 40;
    static constexpr int kRingPoints = 16;

    MIDITroubleshootModule(ModuleAPI& api, OndrelEngine& engine);
    ~MIDITroubleshootModule() override = default;

    // The module's panel, then the 24 key cells on the body texture.
    void BuildPanel(const std::string& displayName) override;
    // The panel and key strip, the output settings in the left 0.4, then the
    // rings of every sounding channel.
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    // 9 units wide, dark grey.
    PanelAppearance GetPanelStyle() override;
    // Reads in; the audio block is left alone and nothing is sent.
    void OutputMidi(SignalBlock& block, const OndrelFrame& rendered, const juce::MidiBuffer& in,
                    juce::MidiBuffer& spare) override;

    // Ring centre in panel fractions: note 40 on the first key's centre, each
    // semitone one key to the right (nothing clamps); CC 74 raises it.
    static float RingCentreX(float note, float bend);
    static float RingCentreY(float brightness);

    // Channel c (0..7) as the last block left it; note 0 is silent.
    std::atomic<float> note[kChannels];
    std::atomic<float> bend[kChannels];
    std::atomic<float> velocity[kChannels];
    std::atomic<float> pressure[kChannels];
    std::atomic<float> brightness[kChannels];
    // Outline points (x, y) of each channel's rings, set by PaintBody.
    float velocityRing[kChannels][kRingPoints][2] = {};
    float pressureRing[kChannels][kRingPoints][2] = {};
};
