/*
 * Wires one amp channel's filters into a chain between the unit's input and output, with Stage
 * choosing the one drive stage that joins it. The constructor runs Build itself, so a new object
 * is connected and has its rates. Build connects first, sets rates second and gives the two
 * Butterworth filters their frequencies and orders last.
 */
#include "effects/amp/AmpSetup.h"

AmpSetup::AmpSetup(int type, int32_t sampleRate, int oversampling) : driveType(type), factor(oversampling)
{
    Build(sampleRate);
}

// The filters go before the end filters of the base.
AmpSetup::~AmpSetup() = default;

ATK::BaseFilter& AmpSetup::Stage()
{
    switch (driveType)
    {
        case kTransistor: return transistor;
        case kTriode: return triode;
        default: return shaper;
    }
}

void AmpSetup::Build(int32_t fs)
{
    // Connected while every rate is still 0, which satisfies the equal-rate
    // rule of a connection.
    highPass.SetInputPort(0, &input, 0);
    if (factor > 1)
    {
        oversampler.SetInputPort(0, &highPass, 0);
        Stage().SetInputPort(0, &oversampler, 0);
        lowPass.SetInputPort(0, &Stage(), 0);
        decimator.SetInputPort(0, &lowPass, 0);
        toneStack.SetInputPort(0, &decimator, 0);
    }
    else
    {
        Stage().SetInputPort(0, &highPass, 0);
        toneStack.SetInputPort(0, &Stage(), 0);
    }
    output.SetInputPort(0, &toneStack, 0);

    const int64_t rate = fs;
    // With factor 2 at 48000 the part from the oversampler's output to the decimator's input runs
    // at 96000; a factor of 1 or less leaves one rate throughout.
    const int64_t fast = factor > 1 ? rate * factor : rate;
    const auto rates = [](ATK::BaseFilter& filter, int64_t in, int64_t out) {
        // While the output rate is still 0 this call copies the input rate into it, so the next
        // line must follow to set the real one.
        filter.SetInputSamplingRate(in);
        filter.SetOutputSamplingRate(out);
    };
    rates(input, rate, rate);
    rates(highPass, rate, rate);
    rates(oversampler, rate, fast);
    rates(shaper, fast, fast);
    rates(transistor, fast, fast);
    rates(triode, fast, fast);
    rates(lowPass, fast, fast);
    rates(decimator, fast, rate);
    rates(toneStack, rate, rate);
    rates(output, rate, rate);

    lowPass.SetCutFrequency(kLowPassFrequency);
    lowPass.SetOrder(kLowPassOrder);
    highPass.SetCutFrequency(kHighPassFrequency);
    highPass.SetOrder(kHighPassOrder);
}

void AmpSetup::Clear()
{
}
