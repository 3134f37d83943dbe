#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"

#include <atomic>
#include <cstdint>
#include <string>

// The rack's "Gain": one knob in dB (-40 to +10) and an on/off switch. The
// same smoothed gain scales the notes of the frame (velocity and level by its
// square root, partial amplitudes by the gain itself) and the rack audio
// that passes the module; the knob shows the output level as its meter. At
// the knob's bottom (below -39.5 dB) the notes leave the frame at once and
// the audio fades out. The gain follows its target by 2 % per frame, also
// while the switch is off, so switching off glides the audio back to unity.
//
// Parameters (kTable, read through their modulators): 0 the switch ("enable",
// on above 0.5, lit from 0.5), 1 the knob ("gain", dB = 50 v - 40, default
// 0.8 = 0 dB). Both are saved as values or cables.
//
// Threads: ProcessNoteFrame and ProcessAudioFrame on the audio thread
// (allocate nothing; only they touch the smoothed gain); the panel on the
// render thread reads the meter level, which the audio pass exchanges
// atomically.
class GainModule : public OndrelModule
{
public:
    static constexpr int kEnable = 0;
    static constexpr int kGain = 1;
    static const ParameterSpec kTable[2];

    GainModule(ModuleAPI& api, const LoadData& data);
    ~GainModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // The knob's dB for a value v: clamp(v, 0, 1) as the 32-bit float the
    // record holds, x 50 - 40 (so a stored 0.01 lies a hair below -39.5).
    static double DecibelsOf(double v);
    // The target gain of an enabled module: 0 below -39.5 dB, else the dB as a factor.
    static double TargetGain(double v);
    // The knob's value text: "MUTE" at -40 dB (rounded) and below, else "-39dB" etc.
    static std::string ValueText(double v);

    double GetSmoothedGain() const { return smoothed; }
    float GetMeterLevel() const { return meter.load(std::memory_order_relaxed); }

    OndrelFrame output;

private:
    double smoothed = 1.0;
    std::atomic<float> meter{0.0f};
};
