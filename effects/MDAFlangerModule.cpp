/*
 * Flanges both channels with one shared sweep: each sample enters a ring, is read back at a moving
 * fractional delay, and is subtracted from the dry signal and fed back. Knob values reach the
 * audio thread through the atomic settings, which SweepFor turns into gains and delays once per
 * block. The unit sets of ATKEffect stay empty; only its stored sample rate is used.
 */
#include "effects/MDAFlangerModule.h"

#include "core/SignalBlock.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cmath>

namespace
{
std::string NoFlangerValueText(double)
{
    return {};
}

// Masking replaces a modulus only while kRingSize is a power of two; it also wraps -1 to the last
// slot.
constexpr int32_t kRingMask = MDAFlangerModule::kRingSize - 1;
} // namespace

const ParameterSpec MDAFlangerModule::kTable[3] = {
    ParameterSpec::Knob(kDepth, "DEPTH", 0, DepthText).Default(0.5).At(0.2f, 0.38f, 0.6f, 0.28f),
    ParameterSpec::Knob(kRate, "RATE", 0, RateText).Default(0.5).At(0.2f, 0.11f, 0.6f, 0.28f),
    ParameterSpec::Knob(kDryWet, "DRY / WET", 0, NoFlangerValueText).Default(0.47).At(0.2f, 0.71f, 0.6f, 0.28f),
};

MDAFlangerModule::MDAFlangerModule(ModuleAPI& moduleApi)
    : ATKEffect(moduleApi), bufferLeft(kRingSize, 0.0f), bufferRight(kRingSize, 0.0f)
{
    SetParameterDefaults(kTable);
    int rate = 0, frames = 0;
    api.GetSampleRate(rate, frames);
    if (rate > 0)
        sampleRate.store(rate);
}

MDAFlangerModule::~MDAFlangerModule() = default;

// ---------------------------------------------------------------------------
// Parameters and settings

MDAFlangerModule::Sweep MDAFlangerModule::SweepFor(int32_t rate, double depthKnob, double rateKnob, double dryWetKnob)
{
    // The fallback keeps the division below defined while no rate is known.
    const float fs = rate > 0 ? static_cast<float>(rate) : 44100.0f;
    const auto depthSetting = static_cast<float>(0.5 * KnobValue(depthKnob));
    const auto rateSetting = static_cast<float>(0.6 * KnobValue(rateKnob));
    const auto mix = static_cast<float>(KnobValue(dryWetKnob));
    Sweep s;
    // The phase covers a span of 2, so the power of ten is the number of sweeps per second. RATE
    // 0.5 gives 10^-1.1, about 0.08 Hz, or one sweep in 12.6 seconds.
    s.step = 2.0f * std::pow(10.0f, 3.0f * rateSetting - 2.0f) / fs;
    // The longest delay in samples, equal to base plus depth: DEPTH 0.5 gives 125 and DEPTH 1
    // gives 500, which the ring must be able to hold.
    const float d = 2000.0f * depthSetting * depthSetting;
    s.base = d - d * kDelay;
    s.depth = d - s.base;
    s.wetGain = mix;
    s.dryGain = 1.0f - mix;
    // A RATE knob below about 0.017 stops the sweep; ProcessAudioFrame takes the zero step as the
    // sign to hold the phase at 0.
    if (rateSetting < 0.01f)
        s.step = 0.0f;
    // Maps 0..1 to -0.95..0.95, so the loop gain stays below 1 and the echoes die away.
    s.feedbackGain = 1.9f * kFeedback - 0.95f;
    return s;
}

std::string MDAFlangerModule::DepthText(double v)
{
    return ModulationDepthText(v);
}

std::string MDAFlangerModule::RateText(double v)
{
    return ModulationRateText(v);
}

float MDAFlangerModule::GetSetting(int index) const
{
    return index >= 0 && index < 3 ? settings[index].load() : 0.0f;
}

void MDAFlangerModule::SetParameter(int index, double value)
{
    // A value that is not finite is ignored here and does not become KnobValue's 0.
    if (!std::isfinite(value) || index < 0 || index >= GetParameterCount())
        return;
    const double v = KnobValue(value);
    modulations[index].SetValue(v);
    settings[index].store(static_cast<float>(v));
}

void MDAFlangerModule::TakeSettingsFromRecords()
{
    for (int i = 0; i < GetParameterCount(); ++i)
        settings[i].store(static_cast<float>(KnobValue(modulations[i].Value())));
}

void MDAFlangerModule::Prepare(bool flag, int32_t rate, int32_t blockSize)
{
    TakeSettingsFromRecords();
    ATKEffect::Prepare(flag, rate, blockSize);
}

// No units: the sample loop is the module's own.
std::shared_ptr<ATKEffect::Units> MDAFlangerModule::MakeUnits(int32_t)
{
    // With a null set BeginBlock would skip ApplySettings, so that one can stay empty.
    return nullptr;
}

void MDAFlangerModule::ApplySettings(Units&)
{
}

// ---------------------------------------------------------------------------
// Audio

OndrelFrame* MDAFlangerModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame*)
{
    if (block.kind != SignalBlock::kMono && block.kind != SignalBlock::kStereo)
        return nullptr;
    SignalBlock::StereoArea* area = block.AsStereo();
    if (area == nullptr)
        return nullptr;
    const Sweep s =
        SweepFor(sampleRate.load(), settings[kDepth].load(), settings[kRate].load(), settings[kDryWet].load());
    // Phase 0 is the peak of the sweep, so a stopped sweep rests at the longest delay.
    if (s.step == 0.0f)
        phase = 0.0f;
    const int n = std::clamp(area->count, 0, SignalBlock::kMaxFrames);
    float* left = area->left;
    float* right = area->right;
    float* ringLeft = bufferLeft.data();
    float* ringRight = bufferRight.data();
    for (int i = 0; i < n; ++i)
    {
        const float xL = left[i];
        const float xR = right[i];
        phase += s.step;
        // The delay curve depends on the phase squared, so the jump from just above 1 to just
        // above -1 causes no step in the delay.
        if (phase > 1.0f)
            phase -= 2.0f;
        // Writing runs backwards through the ring, so the sample k steps old lies at writeIndex +
        // k, and a delay of 0 reads the sample just written.
        writeIndex = (writeIndex - 1) & kRingMask;
        ringLeft[writeIndex] = xL + s.feedbackGain * lastLeft;
        ringRight[writeIndex] = xR + s.feedbackGain * lastRight;
        const float t = (1.0f - phase * phase) * s.depth + s.base;
        // The delay is split for linear interpolation: 12.25 reads three quarters of the sample 12
        // back and one quarter of the one 13 back.
        const auto k = static_cast<int32_t>(t);
        const float f = t - static_cast<float>(k);
        const int32_t a = (writeIndex + k) & kRingMask;
        const int32_t b = (a + 1) & kRingMask;
        lastLeft = ringLeft[a] + f * (ringLeft[b] - ringLeft[a]);
        lastRight = ringRight[a] + f * (ringRight[b] - ringRight[a]);
        left[i] = xL * s.dryGain - s.wetGain * lastLeft;
        right[i] = xR * s.dryGain - s.wetGain * lastRight;
    }
    // The negated comparison is also true for NaN, so the feedback memory restarts from 0 then, as
    // it does for tiny values.
    if (!(std::fabs(static_cast<double>(lastLeft)) > 1e-10))
    {
        lastLeft = 0.0f;
        lastRight = 0.0f;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Panel

void MDAFlangerModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    PaintEffectKnobs(kTable, panel, mouse, kDryWet);
}

// DEPTH and RATE are drawn unselected, DRY / WET selected, whatever the caller
// asks.
void MDAFlangerModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (i > 7)
    {
        OndrelModule::DrawParameter(i, texture, selected);
        return;
    }
    DrawParameterFace(kTable, i, texture, i == kDryWet);
}
