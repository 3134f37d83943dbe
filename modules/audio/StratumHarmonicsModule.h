#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"

#include <string>

// "Harmonics" (module kind 1), a panel of the Stratum AMP family: eight
// sliders, parameters 1 to 8, one per harmonic ("H1" ... "H8", labelled with
// the interval each sounds). It changes neither audio nor notes; its values
// reach other modules through cables and the player's tables. Under each
// slider the box shows the value the parameter has for the loudest voice of
// the last frame (modules/audio/LoudestVoice.h); a frame without voices
// keeps the previous one. It asks for split input. It keeps no state text:
// the patch keeps its sliders and cables in the slot's parameter block.
//
// Threads: ProcessAudioFrame on the audio thread keeps the loudest voice
// (allocation-free); ObserveFrame, on the audio thread under the host's lock,
// hands that copy to the panel, which paints on the render thread under the
// same lock.
class StratumHarmonicsModule : public OndrelModule
{
public:
    static constexpr int kFirstHarmonic = 1;
    static constexpr int kHarmonics = 8;
    static constexpr float kPanelWidth = 3.0f;

    StratumHarmonicsModule(ModuleAPI& api, const LoadData& data);
    ~StratumHarmonicsModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void ObserveFrame(OndrelFrame* frame) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    bool UsesSplitInput() override { return true; }
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    double sampleRate = 0.0;
    Texture* sliderTexture = nullptr;
    Texture* labelTexture = nullptr;
    // The audio pass's copy of the loudest voice, and the one the panel shows.
    FrameVoice loudest;
    FrameVoice shown;
};
