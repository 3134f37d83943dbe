#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "framework/ParameterSpec.h"

#include <string>

// "Swell", a pedal of the Stratum AMP family that works on the split block
// the output stage hands to split-input modules: it slows the rise and fall
// of every partial's magnitude, the more the higher the partial, so notes
// swell in. With the knob at k a partial of F Hz comes within 1 % of a new
// magnitude in F k^2 10 + 1 blocks (k = 0: at once); a magnitude below
// -90 dB silences the partial and forgets its memory. Other blocks and the
// note frame pass unchanged. The module keeps no state text of its own: the
// patch keeps its knob in the slot's parameter block.
//
// Threads: ProcessAudioFrame on the audio thread (allocates nothing; the
// 128 smoothed magnitudes are a member); the panel on the render thread.
class StratumSwellModule : public OndrelModule
{
public:
    static constexpr int kSwell = 1;
    static constexpr int kBins = 128;
    static const ParameterSpec kTable[1];

    StratumSwellModule(ModuleAPI& api, const LoadData& data);
    ~StratumSwellModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    bool UsesSplitInput() override { return true; }
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    double sampleRate = 0.0;
    float smoothed[kBins] = {};
};
