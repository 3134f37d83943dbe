#include "effects/ATKMonoDelay.h"

ATKMonoDelay::ATKMonoDelay() = default;

// The line goes first, then the end filters (member order).
ATKMonoDelay::~ATKMonoDelay() = default;

void ATKMonoDelay::Build(int32_t sampleRate)
{
    lineSize = static_cast<int64_t>(sampleRate) + 100;
    delayLine = std::make_unique<ATK::UniversalFixedDelayLineFilter<float>>(static_cast<std::size_t>(lineSize));
    // Equal rates on both sides before connecting: a connection refuses
    // unequal ones.
    for (ATK::BaseFilter* filter :
         {static_cast<ATK::BaseFilter*>(&input), static_cast<ATK::BaseFilter*>(delayLine.get()),
          static_cast<ATK::BaseFilter*>(&output)})
    {
        filter->SetInputSamplingRate(sampleRate);
        filter->SetOutputSamplingRate(sampleRate);
    }
    delayLine->SetInputPort(0, &input, 0);
    output.SetInputPort(0, delayLine.get(), 0);
    delayLine->Setup();
}

void ATKMonoDelay::Clear()
{
    if (delayLine != nullptr)
        delayLine->Setup();
}
