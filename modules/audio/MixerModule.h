#pragma once

#include "framework/OndrelModule.h"
#include "modules/audio/MixerScope.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Mixer
{
// The rack's "Mixer": the mixing desk of the section after the three chains.
// The output stage hands it a four-bus block (buses 0..2 the outputs of
// chains A, B and C, bus 3 a fourth bus); it applies a fader (MixerFaderLaw)
// and a constant-power pan to each chain bus, sums the four buses (bus 3 at
// unity), applies the output fader and leaves one stereo block. Every gain
// change is ramped linearly across one block from the previous block's gain;
// a new mixer starts from silence. Any other block is refused through
// ModuleAPI::Assert and passes unchanged.
//
// Parameters: 0..2 the faders of chains A..C, 3 the output fader, 4..6 the
// pans of chains A..C (kTable). A fader that follows a cable from another
// parameter of this same mixer plays (and shows) MixerFaderLaw::
// LinkedPosition of the value the cable brings.
//
// State: blocks "chainA", "chainB", "chainC" with "gain" and "pan", and
// "output" with "gain", each value or cable through SaveParameterCable.
//
// Threads: ProcessAudioFrame on the audio thread (allocates nothing; it is
// the only writer of the gains and of the scope); the panel (MixerPanel.cpp)
// on the render thread under the host's lock reads the scope without a lock.
class MixerModule : public OndrelModule
{
public:
    static constexpr int kChainFaders = 3;
    static constexpr int kOutputFader = 3;
    static constexpr int kFirstPan = 4;
    static constexpr int kBuses = 4;
    static constexpr int kScopePoints = MixerScope::kPoints;
    // Defaults, state keys and port types of parameters 0..6.
    static const ParameterSpec kTable[7];

    MixerModule(ModuleAPI& api, const LoadData& data);
    ~MixerModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // Appends scope i (0..3) as one curve across the rectangle's middle 90 %;
    // larger i draws nothing. Render thread.
    void DrawScope(const Sprite& rect, int i);

    // The position fader i (0..3) plays and shows from a parameter record:
    // its value, or the linked position when the record is a cable from this
    // mixer's own host.
    double FaderPosition(const ParameterRecord& record) const;

    const MixerScope& GetScope() const { return scope; }
    int GetSampleRate() const { return sampleRate; }
    bool IsAmpLayout() const { return ampLayout; }
    const std::vector<int>& GetChainHosts() const { return chainHosts; }
    const float* GetScopeCurve(int i) const { return scopeCurves[i]; }

private:
    // Multiplies n samples by the gain ramped from `from` to `to`.
    static void Ramp(float* samples, int n, float from, float to);

    int ownHost = 0;
    // Per bus 0..3: the gains of this block and of the previous one.
    float targetLeft[kBuses] = {}, targetRight[kBuses] = {};
    float previousLeft[kBuses] = {}, previousRight[kBuses] = {};
    // The mix, built here so that the block keeps its four buses until the end.
    float mixLeft[SignalBlock::kMaxFrames] = {};
    float mixRight[SignalBlock::kMaxFrames] = {};
    MixerScope scope;
    int sampleRate = 0;

    // Panel state (render thread).
    float faderArea[4] = {0.1f, 0.13f, 0.8f, 0.4f};
    int scopeCount = kScopePoints;
    float scopeCurves[kBuses][kScopePoints] = {};
    Texture* meterTexture = nullptr;
    std::vector<int> chainHosts;
    bool ampLayout = false;
};
} // namespace Mixer
