#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "modules/audio/SplitterBank.h"

#include <cstdint>
#include <memory>
#include <string>

class DFTAnalyzer;

// "Stratum AMP" (also "AudioUnit:Effects/aumf,SA10,Crvn"), the front module
// of the transient/tonal family: on a stereo block of exactly 256 frames it
// splits the left channel by the frame's voices, one SplitterVoiceRenderer per
// sounding note, into the transient part (left) and the tonal part (right).
// Every other block, among them the engine's 128-frame blocks, passes
// unchanged, so in the running program the panel shows "NOT WORKING YET!".
// A renderer whose note is gone is released and deleted once silent; a new
// onset takes over the first released renderer before a new one is made.
// The spectrum analyser is prepared with the module but not run.
//
// Threads: ProcessAudioFrame on the audio thread (allocation-free: the
// renderers come from the bank's pool, made by Prepare); Prepare before the
// first audio pass; the panel on the render thread.
class StratumAmp2Module : public OndrelModule
{
public:
    static constexpr int kSplitFrames = 256;
    static constexpr double kAnalyserTopHz = 11025.0;
    static constexpr uint32_t kWarningColour = 0xffa09032;

    explicit StratumAmp2Module(ModuleAPI& api);
    ~StratumAmp2Module() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // The split of one 256-frame stereo block (left in, left transient and
    // right tonal out) by the frame's voices.
    void Split(float* left, float* right, const OndrelFrame* frame);

    Texture* warningTexture = nullptr;
    std::shared_ptr<DFTAnalyzer> analyser;
    double sampleRate = 0.0;
    double blockDurationMs = 0.0;
    SplitterBank bank;

private:
    SplitterVoiceRenderer* Find(int32_t note);
    float input[kSplitFrames] = {};
    bool seen[128] = {};
};
