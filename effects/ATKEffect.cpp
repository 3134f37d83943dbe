/*
 * Filters a block through one unit per channel and replaces the whole unit set when the sample
 * rate changes. Prepare only records the wanted rate once a set exists; BuildWantedUnits compares
 * it with newestRate, makes a set under buildLock and publishes it, and BeginBlock adopts it and
 * applies the settings before any sample runs. ProcessSignal takes the active set as it stands, so
 * BeginBlock must come first in each block.
 */
#include "effects/ATKEffect.h"

#include "core/SignalBlock.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// The packed state's version as a whole number: halves away from zero, 0 for
// NaN and for values no int holds.
int PackedVersionOf(float version)
{
    // Checked before the cast, because converting a float outside int's range is undefined; 2.0e9
    // still fits a 32-bit int.
    if (!std::isfinite(version) || std::fabs(version) > 2.0e9f)
        return 0;
    return static_cast<int>(std::round(version));
}

float ReadPackedFloat(const uint8_t* bytes)
{
    // Assembled by shifts, so the result does not depend on the host's byte order: 00 00 80 3F
    // becomes 0x3F800000, which is 1.0f.
    uint32_t bits = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                    static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int ClampedFrames(int32_t count)
{
    // The wet arrays hold kMaxFrames samples, and a negative count would turn into a huge size_t
    // in Run.
    return std::clamp(count, 0, SignalBlock::kMaxFrames);
}
} // namespace

ATKEffect::ATKEffect(ModuleAPI& moduleApi) : OndrelModule(moduleApi, kModuleKindAudio)
{
}

// The unit sets go with the hand-over, on this (non-audio) thread.
ATKEffect::~ATKEffect() = default;

// ---------------------------------------------------------------------------
// Unit sets

void ATKEffect::Units::Clear()
{
    for (ATKMonoUnit* unit : {left.get(), right.get()})
        if (unit != nullptr)
            unit->Clear();
}

void ATKEffect::BuildUnitsForEngineRate()
{
    int rate = 0, frames = 0;
    api.GetSampleRate(rate, frames);
    if (rate <= 0)
        return;
    sampleRate.store(rate);
    // Set-up: no audio runs through this module yet.
    std::lock_guard<std::mutex> hold(buildLock);
    // Goes straight into the active slot, with no adoption needed. MakeUnits is pure virtual in
    // this class, so this must be called from the constructor of the class that implements it, not
    // from ATKEffect's.
    units.ActiveSlot() = MakeUnits(rate);
    newestRate.store(rate);
}

void ATKEffect::InstallUnits(int32_t rate)
{
    std::lock_guard<std::mutex> hold(buildLock);
    units.Publish(MakeUnits(rate), rate);
    newestRate.store(rate);
}

bool ATKEffect::BuildWantedUnits()
{
    const int32_t wanted = sampleRate.load();
    // Compares with the newest set built, not the one in use, so a set still waiting for adoption
    // is not built again at every paint. After 44100, a Prepare for 48000 builds once; the next
    // call finds both equal.
    if (wanted <= 0 || wanted == newestRate.load())
        return false;
    InstallUnits(wanted);
    return true;
}

void ATKEffect::TendUnits()
{
    units.CollectRetired();
    BuildWantedUnits();
}

ATKEffect::Units* ATKEffect::BeginBlock()
{
    int64_t tag = 0;
    units.Adopt(tag);
    Units* set = units.Active();
    // Applied after adoption, so a set taken up in this block has the current settings before its
    // first sample.
    if (set != nullptr)
        ApplySettings(*set);
    return set;
}

void ATKEffect::Prepare(int32_t rate)
{
    if (rate <= 0)
        return;
    sampleRate.store(rate);
    int64_t tag = 0;
    const bool adopted = units.Adopt(tag);
    auto& active = units.ActiveSlot();
    if (active == nullptr)
    {
        // A set is already waiting, so a later block adopts it and none is made here.
        if (units.HasPending())
            return;
        // Only reached when the module was made before the engine had a rate:
        // nothing is let go here, the first set is made.
        active = MakeUnits(rate);
        newestRate.store(rate);
        return;
    }
    // A set of another rate keeps running until the one asked for arrives.
    if (active->sampleRate != rate || adopted)
        return;
    // Same rate and not just adopted: old echoes are dropped. A set adopted above has not run yet
    // and needs no clearing.
    active->Clear();
}

void ATKEffect::Prepare(bool, int32_t rate, int32_t)
{
    Prepare(rate);
}

double ATKEffect::KnobValue(double v)
{
    // The finite test is needed because clamp passes NaN through; infinity gives 0 as well, not 1.
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

std::string ATKEffect::ModulationDepthText(double v)
{
    // A knob at 0.5 gives 10.5, which rounds to "11ms".
    return std::to_string(std::lround(KnobValue(v) * 19.0 + 1.0)) + "ms";
}

std::string ATKEffect::ModulationRateText(double v)
{
    // A knob at 0.5 gives 1.3, shown as "1 Hz".
    return std::to_string(std::lround(KnobValue(v) * 2.4 + 0.1)) + " Hz";
}

void ATKEffect::PaintEffectKnobs(const ParameterTable& table, const Sprite& panel, MouseState& mouse, int cableIndex)
{
    for (const ParameterSpec& row : table)
    {
        if (!row.hasKnob)
            continue;
        const int i = row.index;
        const Sprite cell = api.LayoutRect(panel, row.knobX, row.knobY, row.knobW, row.knobH, 0.0f);
        // The knob edits the record itself; SetParameter then carries the new value into the
        // setting the audio thread reads.
        if (api.Knob(cell, i, modulations[i], mouse))
            SetParameter(i, modulations[i].Value());
        if (parameterTextures[i] != nullptr)
        {
            const float meter = i == cableIndex ? static_cast<float>(modulations[i].Value()) : 0.0f;
            api.DrawSprite(cell, parameterTextures[i], 1.0f, meter);
        }
        if (i == cableIndex)
            api.RegisterWidget(PluginHostID(0), i, cell);
    }
}

// ---------------------------------------------------------------------------
// Packed state

bool ATKEffect::ReceiveData(const uint8_t* bytes, int32_t size)
{
    if (bytes == nullptr || size < 5)
        return false;
    if (PackedVersionOf(ReadPackedFloat(bytes)) != GetStateVersion())
        return false;
    const int count = GetParameterCount();
    // Three parameters need exactly 16 bytes, 4 for the version and 12 for the values.
    if (size - 4 != 4 * count)
        return false;
    // Values are collected and checked first, so a bad last one leaves the earlier parameters
    // unchanged.
    std::vector<double> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const float v = ReadPackedFloat(bytes + 4 + 4 * i);
        if (!std::isfinite(v))
            return false;
        values[static_cast<size_t>(i)] = std::clamp(static_cast<double>(v), 0.0, 1.0);
    }
    for (int i = 0; i < count; ++i)
        SetParameter(i, values[static_cast<size_t>(i)]);
    return true;
}

// ---------------------------------------------------------------------------
// Audio

void ATKEffect::ProcessSignal(SignalBlock& block, float dryGain, float wetGain)
{
    Units* set = units.Active();
    if (set == nullptr || set->left == nullptr)
        return;
    if (block.kind == SignalBlock::kMono)
    {
        SignalBlock::MonoArea* area = block.AsMono();
        const int n = ClampedFrames(area->count);
        float wet[SignalBlock::kMaxFrames] = {};
        set->left->Run(area->samples, wet, static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            area->samples[i] = area->samples[i] * dryGain + wet[i] * wetGain;
        return;
    }
    if (block.kind != SignalBlock::kStereo)
        return;
    SignalBlock::StereoArea* area = block.AsStereo();
    const int n = ClampedFrames(area->count);
    float wetLeft[SignalBlock::kMaxFrames] = {};
    float wetRight[SignalBlock::kMaxFrames] = {};
    set->left->Run(area->left, wetLeft, static_cast<size_t>(n));
    // Without a right unit wetRight stays zero, and the right channel keeps only its dry part.
    if (set->right != nullptr)
        set->right->Run(area->right, wetRight, static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        area->left[i] = area->left[i] * dryGain + wetLeft[i] * wetGain;
        area->right[i] = area->right[i] * dryGain + wetRight[i] * wetGain;
    }
}

OndrelFrame* ATKEffect::ProcessAudioFrame(SignalBlock& block, OndrelFrame*)
{
    Units* set = BeginBlock();
    const int n = block.FrameLimit();
    if (set == nullptr || set->left == nullptr || n > SignalBlock::kMaxFrames)
        return nullptr;
    float left[SignalBlock::kMaxFrames] = {};
    // The unit set, not the block's kind, decides between the stereo and the mono path.
    if (set->right != nullptr)
    {
        SignalBlock::StereoArea* area = block.AsStereo();
        if (area == nullptr)
            return nullptr;
        float right[SignalBlock::kMaxFrames] = {};
        set->left->Run(area->left, left, static_cast<size_t>(n));
        set->right->Run(area->right, right, static_cast<size_t>(n));
        block.SetStereo(left, right);
        return nullptr;
    }
    SignalBlock::MonoArea* area = block.AsMono();
    if (area == nullptr)
        return nullptr;
    set->left->Run(area->samples, left, static_cast<size_t>(n));
    block.SetMono(left);
    return nullptr;
}
