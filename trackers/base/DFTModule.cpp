/*
 * Turns each audio block into three magnitude spectra and one level for the stages that read them.
 * Prepare only publishes a new analysis; ProcessAudioFrame adopts it at the start of a step, mixes
 * the block to mono, advances the analysis and then points spectra at the results. The remaining
 * methods convert between magnitudes, decibels and a level scale set by noiseFloor, which must be
 * negative because they divide by its negation.
 */
#include "trackers/base/DFTModule.h"

#include "core/CanvasColor.h"
#include "framework/ModuleKinds.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kLevelLowHz = 70;
constexpr int kLevelTopBin = 511;
constexpr float kSilenceDb = -100.0f;
} // namespace

DFTModule::DFTModule(ModuleAPI& moduleApi) : OndrelModule(moduleApi, kModuleKindInstrument)
{
}

DFTModule::~DFTModule() = default;

void DFTModule::Prepare(bool, int32_t rate, int32_t)
{
    // A rate of zero or less is ignored, and the analysis already in use carries on.
    if (rate <= 0)
        return;
    // A Prepare that comes before the previous one was taken up replaces it;
    // nobody uses a pending analysis, so it goes here, with a retired one.
    analyses.Publish(std::make_shared<MultiResolutionSpectrum>(static_cast<double>(rate)), rate);
}

void DFTModule::InstallPending()
{
    int64_t rate = 0;
    if (!analyses.Adopt(rate))
        return;
    sampleRate = analyses.Active()->SampleRate();
    // The bin pointers in current still lead into the analysis just replaced, so readers get null
    // until this step has filled them again.
    spectra = nullptr;
}

OndrelFrame* DFTModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame*)
{
    InstallPending();
    MultiResolutionSpectrum* analysis = analyses.Active();
    if (analysis == nullptr)
        return &frame;

    std::fill(std::begin(mono), std::end(mono), 0.0f);
    block.MixToMono(mono);
    analysis->Step(mono);

    current.bins[kLong] = analysis->Spectrum(MultiResolutionSpectrum::kLong);
    current.bins[kMedium] = analysis->Spectrum(MultiResolutionSpectrum::kMedium);
    current.bins[kShort] = analysis->Spectrum(MultiResolutionSpectrum::kShort);
    spectra = &current;
    UpdateLevel();
    return &frame;
}

void DFTModule::UpdateLevel()
{
    // First bin of the level range: at 48000 Hz, 70 * 4096 / 48000 = 5.97 gives bin 6. At very low
    // rates this passes bin 511, and the level is then that of silence.
    const long k0 = std::lround(kLevelLowHz * double(MultiResolutionSpectrum::kSize) / sampleRate);
    if (k0 > kLevelTopBin || k0 < 0)
    {
        level = GainToDB(0.0f, kSilenceDb);
        return;
    }
    const float* medium = current.bins[kMedium];
    const float peak = *std::max_element(medium + k0, medium + kLevelTopBin + 1);
    level = GainToDB(peak, kSilenceDb);
}

void DFTModule::BuildPanel(const std::string&)
{
}

void DFTModule::PaintBody(const Sprite&, MouseState&, RenderLoop*)
{
}

double DFTModule::LevelAboveFloor(double magnitude) const
{
    const double floor = noiseFloor;
    // Written as a negated comparison so that a NaN magnitude also gives 0. With a floor of -80,
    // magnitude 0.01 is -40 dB and yields (-40 + 80) / 80 = 0.5.
    if (!(magnitude > std::pow(10.0, floor / 20.0)))
        return 0.0;
    return (20.0 * std::log10(magnitude) - floor) / -floor;
}

double DFTModule::FloorGain(double offsetDb) const
{
    return DBToGain(static_cast<float>(noiseFloor + offsetDb), kSilenceDb);
}

double DFTModule::LevelAboveFloorRaw(double magnitude) const
{
    // The 1e-6 limit keeps the logarithm finite for zero; with a floor of -80 the lowest result is
    // (-120 + 80) / 80 = -0.5.
    return (20.0 * std::log10(std::max(magnitude, 1e-6)) - noiseFloor) / -noiseFloor;
}

double DFTModule::DecibelsToLevel(double decibels) const
{
    return decibels / -noiseFloor;
}
