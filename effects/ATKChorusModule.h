#pragma once

#include "effects/ATKEffect.h"
#include "framework/ParameterSpec.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The rack's "Chorus": three chorus voices (ATKMonoChorus), each the signal
// through a line whose delay wanders randomly around a base delay by up to
// +-99 %. With B = 1 + 19 DEPTH ms and F = 0.1 + 2.4 RATE Hz the voices have
// the base delays 0.6796 B, B and 1.2817 B and the wander cut-offs 1.1516 F,
// F and 0.9571 F. The left voice runs on the left input into A, the centre
// voice on the left input into B, the right voice on the right input into C;
// with w the DRY / WET value the outputs are
//   left = (1 - w) left + w (A + B) / 2, right = (1 - w) right + w (B + C) / 2,
// so the right input never reaches the left output. A mono block comes out
// stereo; the note frame passes on.
//
// Settings: depth 0.5, rate 0.2 and dry/wet 0.75 at construction, also the
// records' defaults. A knob change or a packed state (version 1, three values)
// writes the record and the setting; a prepare takes the settings from the
// records, so records restored with a patch are heard before a knob moves.
// There is no state text of its own.
//
// Threads: as ATKEffect. The audio pass brings the settings into the voices
// at the start of every block.
class ATKChorusModule : public ATKEffect
{
public:
    enum Parameter
    {
        kDepth = 0,
        kRate = 1,
        kDryWet = 2,
    };
    static const ParameterSpec kTable[3];
    static constexpr int kVoices = 3;

    // The three voices and the centre one the base set has no slot for.
    struct ChorusUnits : Units
    {
        void Clear() override;
        std::unique_ptr<ATKMonoUnit> centre;
    };

    explicit ATKChorusModule(ModuleAPI& api);
    ~ATKChorusModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    int GetStateVersion() const override { return 1; }
    int GetParameterCount() const override { return 3; }
    void SetParameter(int index, double value) override;

    // Voice v's (0 left, 1 centre, 2 right) base delay in samples at the rate
    // for a DEPTH value.
    static float BaseDelaySamples(int voice, int32_t rate, float depth);
    // Voice v's wander cut-off in Hz for a RATE value.
    static float WanderCutoff(int voice, float rate);
    // DEPTH's value text ("1ms" .. "20ms") and RATE's ("0 Hz" .. "3 Hz").
    static std::string DepthText(double v);
    static std::string RateText(double v);

    float GetDepthSetting() const { return depth.load(); }
    float GetRateSetting() const { return rate.load(); }
    float GetDryWetSetting() const { return dryWet.load(); }

protected:
    std::shared_ptr<Units> MakeUnits(int32_t sampleRate) override;
    void ApplySettings(Units& set) override;

private:
    void TakeSettingsFromRecords();
    void StoreSetting(int index, double value);

    std::atomic<float> depth{0.5f};
    std::atomic<float> rate{0.2f};
    std::atomic<float> dryWet{0.75f};
};
