/*
 * Wires one chorus voice so that filtered, scaled noise drives the delay input of the line the
 * audio passes through. The constructor connects the filters, Build then sets their rates and the
 * voice's place in the noise, and Prime comes last because it runs the finished graph.
 */
#include "effects/ATKMonoChorus.h"

#include <cmath>

ATKMonoChorus::ATKMonoChorus(int32_t voice, int32_t sampleRate)
    : delayLine(static_cast<int64_t>(sampleRate / 16)), voiceIndex(voice)
{
    delayLine.centralDelay = sampleRate / 32;
    // All rates are still 0 here, so the connections are accepted.
    lowpass.SetInputPort(0, &noise, 0);
    modulationScale.SetInputPort(0, &lowpass, 0);
    delayLine.SetInputPort(0, &input, 0);
    delayLine.SetInputPort(1, &modulationScale, 0);
    output.SetInputPort(0, &delayLine, 0);

    noise.SetVolume(1.0f);
    noise.SetOffset(0.0f);
    lowpass.cutoff = 1.0f;
    delayLine.centralDelay = 0;
    // Blend 0 with feedforward 1 lets only the delayed signal out, and zero feedback keeps it to a
    // single repeat.
    delayLine.blend = 0.0f;
    delayLine.feedback = 0.0f;
    delayLine.feedforward = 1.0f;
    // Noise at its limits of -0.99 and 0.99 gives delays of 10.1 and 29.9 samples.
    modulationScale.volume = 10.0f;
    modulationScale.offset = 20.0f;
}

// Members go in reverse order.
ATKMonoChorus::~ATKMonoChorus() = default;

int64_t ATKMonoChorus::NoiseSkip(int32_t voice)
{
    // The voice must not be negative: the root would be NaN, which has no integer value.
    return static_cast<int64_t>(std::floor(100.0 * std::sqrt(static_cast<double>(voice))));
}

void ATKMonoChorus::Build(int32_t sampleRate)
{
    if (sampleRate != input.GetOutputSamplingRate())
    {
        for (ATK::BaseFilter* filter :
             {static_cast<ATK::BaseFilter*>(&input), static_cast<ATK::BaseFilter*>(&noise),
              static_cast<ATK::BaseFilter*>(&lowpass), static_cast<ATK::BaseFilter*>(&modulationScale),
              static_cast<ATK::BaseFilter*>(&delayLine), static_cast<ATK::BaseFilter*>(&output)})
        {
            filter->SetInputSamplingRate(sampleRate);
            filter->SetOutputSamplingRate(sampleRate);
        }
    }
    delayLine.Setup();
    const int64_t skip = NoiseSkip(voiceIndex);
    if (skip > 0)
        noise.Process(static_cast<std::size_t>(skip));
}

void ATKMonoChorus::Clear()
{
    // Noise and low-pass keep their state, so the wander goes on from where it was.
    delayLine.Setup();
}

void ATKMonoChorus::Prime()
{
    ATKMonoUnit::Prime();
    const float silence[kMaxFrames] = {};
    float scratch[kMaxFrames];
    Run(silence, scratch, kMaxFrames);
    Clear();
}
