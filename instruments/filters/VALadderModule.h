#pragma once

#include "framework/OndrelModule.h"
#include "instruments/filters/VALadderFilter.h"

// The rack's "VA Ladder": one virtual-analogue ladder with fixed settings on
// the chain's audio (four-pole low-pass, cutoff 500 Hz, feedback 0.388,
// saturation 2.1, so loud input is bounded to +-1). A mono block is filtered
// in place; a stereo block is filtered from its left channel and the result
// goes to both channels; other kinds pass. No parameters and no state text:
// it reloads as it was saved.
//
// Threads: Prepare and ProcessAudioFrame on the audio thread (nothing
// allocates); the default panel on the render thread.
class VALadderModule : public OndrelModule
{
public:
    static constexpr double kCutoff = 500.0;
    static constexpr double kResonance = 0.1;
    static constexpr double kSaturationOffset = 0.1;
    static constexpr double kSaturation = 1.0;

    explicit VALadderModule(ModuleAPI& api);

    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    const VALadderFilter& Ladder() const { return ladder; }

private:
    VALadderFilter ladder;
};
