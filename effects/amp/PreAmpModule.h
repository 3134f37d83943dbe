#pragma once

#include "effects/ATKEffect.h"
#include "effects/amp/ToneStackFilter.h"
#include "engine/ProcessorHandOver.h"
#include "framework/LoadData.h"
#include "framework/ParameterSpec.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The rack's "Tube Amp" (module kind 1): an input gain set by DRIVE, one
// AmpSetup per channel (high-pass, 2x oversampled drive stage, low-pass,
// decimator, three-knob tone stack) and an output gain that follows the
// input gain. The factory makes it with drive type 1 (the triode); types 0
// (cubic shaper) and 2 (class-A transistor) are built as well.
//
// Gains for a DRIVE value d: type 1 g = (d^3 + 0.01) x 100 and
// h = 1.7 / (400 tanh(max(g / 10, 0.1))); type 2 g = 0.0625 d + 0.01 and
// h = 16 x 1.7 / tanh(max(16 g, 0.01)); type 0 both 1. A block of more than
// 256 frames passes untouched; any kind but mono and stereo is only scaled by
// g and h. A mono block runs the left chain only.
//
// Parameters (kTable), 0..1, all 0.5 when made: 0 DRIVE "drive", read at the
// start of every block; 1 BASS "bass", 2 MID "mid", 3 TREBLE "treble", the
// tone stack of both chains. The state text holds the four values with two
// decimals (a value that is no number loads as 0, others clamped); a
// 16-byte blob of four little-endian floats sets them too, clamped, and any
// other size is refused.
//
// Threads: as ATKEffect. A knob, a load or a blob writes the record and an
// atomic setting; a tone knob also designs a tone stack with the new values
// aside (ToneStackFilter, never on the audio thread) and hands it over; both
// chains take it over at the start of the next block. No value outside 0..1
// reaches a tone-stack setter.
class PreAmpModule : public ATKEffect
{
public:
    enum Parameter
    {
        kDrive = 0,
        kBass = 1,
        kMid = 2,
        kTreble = 3,
    };
    static const ParameterSpec kTable[6];
    static constexpr int kOversampling = 2;
    static constexpr int kBlobSize = 16;

    PreAmpModule(ModuleAPI& api, int driveType, const LoadData& data);
    ~PreAmpModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    bool ReceiveData(const uint8_t* bytes, int32_t size) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    int GetStateVersion() const override { return 1; }
    int GetParameterCount() const override { return 4; }
    // The record gets the value clamped to 0..1 (0 when it is no number);
    // a tone value is handed to both chains from the next block on.
    void SetParameter(int index, double value) override;

    // The gains around the chains for a drive type.
    static double InputGain(int driveType, double drive);
    static double OutputGain(int driveType, double inputGain);

    int GetDriveType() const { return driveType; }
    float GetSetting(int index) const;
    // The tone design the chains take over next (null before the first);
    // only while no audio runs (tests).
    std::shared_ptr<ToneStackFilter> InstalledToneDesign() const { return toneDesign.Installed(); }

protected:
    std::shared_ptr<Units> MakeUnits(int32_t sampleRate) override;
    void ApplySettings(Units& set) override;

private:
    void StoreSetting(int index, double value);
    void TakeSettingsFromRecords();
    // Designs a tone stack with the current tone settings at the rate of the
    // last Prepare and hands it over (not on the audio thread).
    void PublishToneDesign();

    const int driveType;
    std::atomic<float> settings[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    ProcessorHandOver<ToneStackFilter> toneDesign;
    std::atomic<int32_t> toneDesignRate{0};
};
