/*
 * Runs three modulated delay voices and mixes them with the input. Each knob value is held twice:
 * in its modulation record and in an atomic (depth, rate, dryWet) that StoreSetting fills.
 * ApplySettings turns depth and rate into a delay and a cut-off for each voice, while
 * ProcessAudioFrame reads dryWet itself for the mix. Code that writes a record directly must
 * follow it with TakeSettingsFromRecords, or the sound keeps the old setting.
 */
#include "effects/ATKChorusModule.h"

#include "core/SignalBlock.h"
#include "effects/ATKMonoChorus.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kDelayRatios[ATKChorusModule::kVoices] = {0.6796f, 1.0f, 1.2817f};
constexpr float kSpeedRatios[ATKChorusModule::kVoices] = {1.1516f, 1.0f, 0.9571f};

std::string NoChorusValueText(double)
{
    return {};
}

} // namespace

const ParameterSpec ATKChorusModule::kTable[3] = {
    ParameterSpec::Knob(kDepth, "DEPTH", 0, DepthText).Default(0.5).At(0.2f, 0.38f, 0.6f, 0.28f),
    ParameterSpec::Knob(kRate, "RATE", 0, RateText).Default(0.2).At(0.2f, 0.11f, 0.6f, 0.28f),
    ParameterSpec::Knob(kDryWet, "DRY / WET", 0, NoChorusValueText).Default(0.75).At(0.2f, 0.71f, 0.6f, 0.28f),
};

ATKChorusModule::ATKChorusModule(ModuleAPI& moduleApi) : ATKEffect(moduleApi)
{
    SetParameterDefaults(kTable);
    // Called from this constructor because virtual calls made in the base constructor would not
    // reach this class's overrides.
    BuildUnitsForEngineRate();
}

// The unit sets go with the base.
ATKChorusModule::~ATKChorusModule() = default;

void ATKChorusModule::ChorusUnits::Clear()
{
    Units::Clear();
    if (centre != nullptr)
        centre->Clear();
}

// ---------------------------------------------------------------------------
// Parameters and settings

float ATKChorusModule::BaseDelaySamples(int voice, int32_t sampleRate, float depthValue)
{
    // The base delay in milliseconds, 1 to 20 for a DEPTH of 0 to 1. At 44100 Hz, DEPTH 0.5 gives
    // 10.5 ms, and voice 0 gets 0.6796 of that: 7.14 ms, or about 314.7 samples.
    const float b = depthValue * 19.0f + 1.0f;
    return static_cast<float>(sampleRate) * (kDelayRatios[std::clamp(voice, 0, kVoices - 1)] * b) / 1000.0f;
}

float ATKChorusModule::WanderCutoff(int voice, float rateValue)
{
    // RATE 0.2 gives 0.58 Hz, which voice 0 raises to about 0.668 Hz.
    const float f = rateValue * 2.4f + 0.1f;
    return kSpeedRatios[std::clamp(voice, 0, kVoices - 1)] * f;
}

std::string ATKChorusModule::DepthText(double v)
{
    return ModulationDepthText(v);
}

std::string ATKChorusModule::RateText(double v)
{
    return ModulationRateText(v);
}

void ATKChorusModule::StoreSetting(int index, double value)
{
    const auto v = static_cast<float>(KnobValue(value));
    switch (index)
    {
        case kDepth: depth.store(v); break;
        case kRate: rate.store(v); break;
        case kDryWet: dryWet.store(v); break;
        default: break;
    }
}

void ATKChorusModule::SetParameter(int index, double value)
{
    // The index is checked before it reaches the records, and a NaN or infinite value leaves both
    // the record and the setting as they were.
    if (!std::isfinite(value) || index < 0 || index >= GetParameterCount())
        return;
    modulations[index].SetValue(KnobValue(value));
    StoreSetting(index, value);
}

void ATKChorusModule::TakeSettingsFromRecords()
{
    for (int i = 0; i < GetParameterCount(); ++i)
        StoreSetting(i, modulations[i].Value());
}

void ATKChorusModule::Prepare(bool flag, int32_t sampleRate, int32_t blockSize)
{
    // Comes before the base's prepare, so that a unit set built there already sees the values of
    // the records.
    TakeSettingsFromRecords();
    ATKEffect::Prepare(flag, sampleRate, blockSize);
}

// ---------------------------------------------------------------------------
// Units

std::shared_ptr<ATKEffect::Units> ATKChorusModule::MakeUnits(int32_t sampleRate)
{
    auto set = std::make_shared<ChorusUnits>();
    set->sampleRate = sampleRate;
    // The order of the slots is the voice number that the ratio tables use; ApplySettings lists
    // the voices in the same order.
    std::unique_ptr<ATKMonoUnit>* slots[kVoices] = {&set->left, &set->centre, &set->right};
    for (int voice = 0; voice < kVoices; ++voice)
    {
        auto unit = std::make_unique<ATKMonoChorus>(voice, sampleRate);
        unit->Build(sampleRate);
        *slots[voice] = std::move(unit);
    }
    // The settings go in before Prime, so the units are primed with their real delays and
    // cut-offs.
    ApplySettings(*set);
    for (ATKMonoUnit* unit : {set->left.get(), set->centre.get(), set->right.get()})
        unit->Prime();
    return set;
}

void ATKChorusModule::ApplySettings(Units& set)
{
    // Valid because MakeUnits makes nothing but ChorusUnits, and fills their slots with
    // ATKMonoChorus.
    auto& chorus = static_cast<ChorusUnits&>(set);
    const float depthValue = depth.load();
    const float rateValue = rate.load();
    ATKMonoUnit* voices[kVoices] = {chorus.left.get(), chorus.centre.get(), chorus.right.get()};
    for (int voice = 0; voice < kVoices; ++voice)
    {
        auto* unit = static_cast<ATKMonoChorus*>(voices[voice]);
        if (unit == nullptr)
            continue;
        const float base = BaseDelaySamples(voice, chorus.sampleRate, depthValue);
        // Offset and volume are equal, so the wander scales with the delay: a modulation of m
        // gives base * (1 + m), which stays above zero while m is above -1.
        unit->modulationScale.offset = base;
        unit->modulationScale.volume = base;
        unit->lowpass.cutoff = WanderCutoff(voice, rateValue);
    }
}

OndrelFrame* ATKChorusModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    auto* set = static_cast<ChorusUnits*>(BeginBlock());
    // Without a complete set the block passes through unchanged.
    if (set == nullptr || set->left == nullptr || set->right == nullptr || set->centre == nullptr)
        return frame;
    if (block.kind != SignalBlock::kMono && block.kind != SignalBlock::kStereo)
        return frame;
    SignalBlock::StereoArea* area = block.AsStereo();
    if (area == nullptr)
        return frame;
    // The count is limited to the size of the scratch arrays below.
    const auto n = static_cast<size_t>(std::clamp(area->count, 0, SignalBlock::kMaxFrames));
    float a[SignalBlock::kMaxFrames] = {};
    float b[SignalBlock::kMaxFrames] = {};
    float c[SignalBlock::kMaxFrames] = {};
    // The voices write to scratch arrays because the left input feeds two of them and the dry
    // input is still needed in the mix.
    set->left->Run(area->left, a, n);
    set->right->Run(area->right, c, n);
    set->centre->Run(area->left, b, n);
    const float w = dryWet.load();
    for (size_t i = 0; i < n; ++i)
    {
        // With w at 0.75 each of the two voices counts 0.375 and the dry input 0.25, so the
        // weights add up to 1.
        area->left[i] = (a[i] + b[i]) * w * 0.5f + area->left[i] * (1.0f - w);
        area->right[i] = (b[i] + c[i]) * w * 0.5f + area->right[i] * (1.0f - w);
    }
    return frame;
}

// ---------------------------------------------------------------------------
// Panel

void ATKChorusModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    TendUnits();
    PaintEffectKnobs(kTable, panel, mouse, kDryWet);
}

void ATKChorusModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (i > 7)
    {
        OndrelModule::DrawParameter(i, texture, selected);
        return;
    }
    DrawParameterFace(kTable, i, texture, selected);
}
