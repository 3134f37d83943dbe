#pragma once

#include "framework/OndrelModule.h"
#include "instruments/filters/StateSpaceLadder.h"

#include <memory>

// The rack's "WOOG Filter": a state-space ladder (StateSpaceLadder) run at
// twice the rate with tanh on three states. The discrete system is made from
// the knobs at the start of every block, so a knob change acts from the next
// block. A mono block is filtered in place; a stereo block is filtered from
// its left channel and the result goes to both; other kinds pass.
//
// Parameters (plain values 0..1): 0 cutoff, 20 x 1000^v Hz; 2 feedback q
// (no control on the panel); 4 section damping r, clamped to 0.25..1.25;
// 6 drive, 0.1 x 100^(v^0.33). No state text of its own: the host keeps the
// turned records.
//
// Threads: Prepare and ProcessAudioFrame on the audio thread (nothing
// allocates); the panel on the render thread, sharing only the records.
class WernerMoogModule : public OndrelModule
{
public:
    static constexpr int kCutoff = 0;
    static constexpr int kFeedback = 2;
    static constexpr int kDamping = 4;
    static constexpr int kDrive = 6;

    explicit WernerMoogModule(ModuleAPI& api);
    ~WernerMoogModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // The knobs' units for values v.
    static double CutoffHz(double v);
    static double Damping(double v);
    static double Feedback(double v);
    static double DriveOf(double v);

    const StateSpaceLadder& Filter() const { return *filter; }

private:
    int32_t sampleRate = 44100;
    std::unique_ptr<StateSpaceLadder> filter;
};
