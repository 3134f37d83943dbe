#pragma once

#include "effects/ATKMonoUnit.h"
#include "effects/amp/ToneStackFilter.h"
#include "effects/atk/ButterworthHighPassCoefficients.h"
#include "effects/atk/ButterworthLowPassCoefficients.h"
#include "effects/atk/DecimationFilter.h"
#include "effects/atk/DempwolfTriodeFunction.h"
#include "effects/atk/IIRFilter.h"
#include "effects/atk/Oversampling6points5order_2.h"
#include "effects/atk/OversamplingFilter.h"
#include "effects/atk/TanhFilter.h"
#include "effects/atk/TransistorClassAFilter.h"
#include "effects/atk/Triode2Filter.h"

#include <cstdint>

// One channel of the tube amp: a fixed filter graph between the unit's
// pointer input and output,
//   input -> 60 Hz high-pass (order 2) -> F x oversampler -> drive stage ->
//   17 kHz low-pass (order 3, at F x rate) -> decimator -> tone stack -> output,
// with the drive stage the cubic shaper (drive type 0), the triode (1) or the
// class-A transistor (2). With F <= 1 the stage follows the high-pass and the
// tone stack the stage; oversampler, low-pass and decimator stay out. Every
// stage is made and set up whichever runs. The chain delays its channel by
// the oversampler's four input samples plus the filters' group delays.
//
// Build connects the graph, sets the rates (the circuit stages solve their
// DC operating points there, so a new setup starts at rest) and the two
// Butterworth filters; Prime sizes every array for ATKMonoUnit::kMaxFrames.
//
// Threads: as every ATKMonoUnit. The tone stack takes new knobs only through
// ToneStackFilter::TakeDesign on the audio thread; the shaper's drive is
// written by the amp before every block.
class AmpSetup : public ATKMonoUnit
{
public:
    enum DriveType
    {
        kShaper = 0,
        kTriode = 1,
        kTransistor = 2,
    };
    static constexpr float kHighPassFrequency = 60.0f;
    static constexpr unsigned int kHighPassOrder = 2;
    static constexpr float kLowPassFrequency = 17000.0f;
    static constexpr unsigned int kLowPassOrder = 3;

    // A built chain for the drive type at the rate, oversampling factor F.
    AmpSetup(int driveType, int32_t sampleRate, int factor);
    ~AmpSetup() override;

    // Connects and sets up the graph at the rate (allocates).
    void Build(int32_t sampleRate) override;
    // A prepare at the same rate keeps the running chain: a restart from the
    // operating point needs a new setup, which the audio thread does not
    // make. A chain fed silence comes to rest at that point by itself.
    void Clear() override;

    int GetDriveType() const { return driveType; }
    int GetFactor() const { return factor; }

    ATK::IIRFilter<ATK::ButterworthHighPassCoefficients<float>> highPass;
    ATK::OversamplingFilter<float, ATK::Oversampling6points5order_2<float>> oversampler;
    ATK::Triode2Filter<double, ATK::DempwolfTriodeFunction<double>> triode;
    ATK::TransistorClassAFilter<double> transistor;
    TanhFilter<double> shaper;
    ATK::DecimationFilter<float> decimator;
    ATK::IIRFilter<ATK::ButterworthLowPassCoefficients<float>> lowPass;
    ToneStackFilter toneStack;

private:
    ATK::BaseFilter& Stage();

    const int driveType;
    const int factor;
};
