/*
 * Runs audio through one ladder whose settings are fixed in Prepare, which must come first. The
 * filter memories carry on from block to block and are shared by mono and stereo blocks.
 */
#include "instruments/filters/VALadderModule.h"

#include "core/SignalBlock.h"
#include "framework/ModuleKinds.h"

#include <algorithm>
#include <initializer_list>

VALadderModule::VALadderModule(ModuleAPI& moduleApi) : OndrelModule(moduleApi, kModuleKindAudio)
{
}

void VALadderModule::Prepare(bool, int32_t rate, int32_t)
{
    // The fallback keeps SetSampleRate from dividing by zero.
    ladder.SetSampleRate(rate > 0 ? rate : 44100);
    ladder.Reset();
    ladder.filterType = VALadderFilter::kLowPass4;
    ladder.cutoff = kCutoff;
    ladder.resonanceMod = 0.0;
    ladder.SetResonance(kResonance);
    ladder.saturationOffset = kSaturationOffset;
    ladder.saturation = kSaturation;
    for (VAOnePoleFilter* s : {&ladder.stage1, &ladder.stage2, &ladder.stage3, &ladder.stage4})
        s->lowPass = true;
    // Has to follow all the settings above: ProcessAudioFrame never updates the coefficients, so
    // these stay in force until the next Prepare.
    ladder.lastCutoff = -1.0;
    ladder.UpdateCoefficients();
}

OndrelFrame* VALadderModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    if (SignalBlock::MonoArea* mono = block.Mono())
    {
        const int n = std::clamp<int>(mono->count, 0, SignalBlock::kMaxFrames);
        for (int i = 0; i < n; ++i)
            mono->samples[i] = static_cast<float>(ladder.ProcessSample(mono->samples[i]));
    }
    else if (SignalBlock::StereoArea* stereo = block.Stereo())
    {
        const int n = std::clamp<int>(stereo->count, 0, SignalBlock::kMaxFrames);
        for (int i = 0; i < n; ++i)
        {
            // Called once per frame, since each call advances the ladder's memories; the right
            // input is not read.
            const float y = static_cast<float>(ladder.ProcessSample(stereo->left[i]));
            stereo->left[i] = y;
            stereo->right[i] = y;
        }
    }
    return frame;
}
