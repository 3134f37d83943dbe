#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"

#include <cstdint>

// The rack's "Dynamics": reshapes the loudness and brightness of played notes
// before they become MIDI. The strike gain scales the velocity of new notes,
// the pressure gain their continuous level; both then pass the tone tilt by
// pitch and the compression. The hold keeps the level up after the first
// 20 ms of a note: it falls by at most 20 dB per hold time. The brightness
// knob scales the brightness and tilts the partials' spectrum. A re-struck
// semitone replaces its sounding voice. Output notes keep their input ids and
// carry flag 0.
//
// Parameters (kTable), all read through their modulators: the strike,
// pressure and brightness gains are 2v, the hold time 10000 v squared ms.
//
// Threads: ProcessNoteFrame on the audio thread (allocates nothing); the
// panel on the render thread reads the parameter tables only.
class DynamicsModule : public OndrelModule
{
public:
    static constexpr int kStrike = 0;
    static constexpr int kPressure = 1;
    static constexpr int kBrightness = 2;
    static constexpr int kCompress = 3;
    static constexpr int kHold = 4;
    static constexpr int kTone = 5;
    static constexpr int kIcon = 7;
    // Captions, defaults, the saved keys and the knobs' cells.
    static const ParameterSpec kTable[7];

    DynamicsModule(ModuleAPI& api, const LoadData& data);
    ~DynamicsModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;

    // The tone tilt's gain of a note, 0..1 (tone 0.5: 1 everywhere).
    static double ToneGain(int32_t note, double tone);
    // A level or velocity x after the tone tilt and the compression c.
    static double Shaped(double x, int32_t note, double tone, double compression);
    // The per-frame floor factor of the hold; 0 for no hold.
    static double HoldFactor(double holdMs, float durationInMs);

    double sampleRate = 0.0;
    OndrelFrame output;

private:
    struct Settings
    {
        double strike, pressure, brightness, compression, hold, tone;
    };
    Settings Read() const;
    void Follow(const OndrelFrame& in, const Settings& s);
    void StartNew(const OndrelFrame& in, const Settings& s);
    static void Feed(FrameVoice& voice, const FrameVoice& from, float level, const Settings& s, float durationInMs);
};
