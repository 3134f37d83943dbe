/*
 * Maps control values to the units of a StateSpaceLadder and filters the audio with it.
 * ProcessAudioFrame rebuilds the discrete system once per block from renderModulations, so
 * parameters are constant within a block while the filter state runs on across blocks. Prepare has
 * to come first, as it sets the rate and designs the oversamplers.
 */
#include "instruments/filters/WernerMoogModule.h"

#include "core/SignalBlock.h"
#include "core/Texture.h"
#include "framework/ModuleKinds.h"

#include <algorithm>
#include <cmath>

WernerMoogModule::WernerMoogModule(ModuleAPI& moduleApi)
    : OndrelModule(moduleApi, kModuleKindAudio), filter(std::make_unique<StateSpaceLadder>())
{
}

WernerMoogModule::~WernerMoogModule() = default;

double WernerMoogModule::CutoffHz(double v)
{
    // Equal steps of v give equal frequency ratios: 0 gives 20 Hz, 0.5 gives 632 Hz and 1 gives
    // 20,000 Hz.
    return 20.0 * std::pow(1000.0, std::clamp(v, 0.0, 1.0));
}

double WernerMoogModule::Damping(double v)
{
    // Limits without scaling, so all values up to 0.25 give the same damping.
    return std::clamp(v, 0.25, 1.25);
}

double WernerMoogModule::Feedback(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

double WernerMoogModule::DriveOf(double v)
{
    // Runs from 0.1 to 10 and so never reaches 0, by which Discretise would divide. The exponent
    // 0.33 makes the rise steep at first: 0.5 already gives 3.9.
    return 0.1 * std::pow(100.0, std::pow(std::clamp(v, 0.0, 1.0), 0.33));
}

// The panel is the standard body and the three knobs.
void WernerMoogModule::BuildPanel(const std::string&)
{
}

void WernerMoogModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    DrawKnob(panel, mouse, kDrive, 0.2f, 0.21f, 0.6f, 0.28f, 0.0f);
    DrawKnob(panel, mouse, kCutoff, 0.05f, 0.53f, 0.4f, 0.18f, 0.0f);
    DrawKnob(panel, mouse, kDamping, 0.3f, 0.68f, 0.4f, 0.18f, 0.0f);
}

void WernerMoogModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr || i < 0 || i >= kParameters)
        return;
    texture->DrawKnob(static_cast<float>(modulations[i].Value()), 0, selected, GetStyle(), "...", nullptr);
}

void WernerMoogModule::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = rate > 0 ? rate : 44100;
    filter->Prepare(sampleRate);
}

OndrelFrame* WernerMoogModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    const ParameterRecord* r = renderModulations;
    filter->Discretise(CutoffHz(r[kCutoff].Value()), Feedback(r[kFeedback].Value()), Damping(r[kDamping].Value()),
                       DriveOf(r[kDrive].Value()), sampleRate);
    if (SignalBlock::MonoArea* mono = block.Mono())
    {
        // A negative count becomes 0, and samples beyond kMaxFrames stay unfiltered.
        const int n = std::clamp<int>(mono->count, 0, SignalBlock::kMaxFrames);
        for (int i = 0; i < n; ++i)
            mono->samples[i] = filter->Process(mono->samples[i]);
    }
    else if (SignalBlock::StereoArea* stereo = block.Stereo())
    {
        const int n = std::clamp<int>(stereo->count, 0, SignalBlock::kMaxFrames);
        for (int i = 0; i < n; ++i)
        {
            const float y = filter->Process(stereo->left[i]);
            stereo->left[i] = y;
            stereo->right[i] = y;
        }
    }
    return frame;
}
