/*
 * Turns four knob values into gains and tone settings and runs each block through input gain, one
 * chain per channel and output gain. Edits from the panel, a saved state or a blob all end in the
 * records and the atomic settings. DRIVE is read from there in each audio pass, while the tone
 * values are built into a separate tone stack that ApplySettings copies into both chains. A design
 * counts only for the rate it was made at, so PaintBody makes a new one when the rate has moved.
 */
#include "effects/amp/PreAmpModule.h"

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "effects/amp/AmpSetup.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
float ReadBlobFloat(const uint8_t* bytes)
{
    // Assembling the value by shifts gives the same result on a host of either byte order; the
    // bytes 00 00 00 3F become 0x3F000000, which is 0.5.
    const uint32_t bits = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

AmpSetup* AmpOf(const std::unique_ptr<ATKMonoUnit>& unit)
{
    // The cast is unchecked and holds because MakeUnits puts nothing but AmpSetup objects into the
    // two slots; a null unit stays null.
    return static_cast<AmpSetup*>(unit.get());
}

// The tone knobs of the settings into a tone stack (values in 0..1 only).
void SetToneKnobs(ToneStackFilter& toneStack, float low, float middle, float high)
{
    toneStack.SetLow(low);
    toneStack.SetMiddle(middle);
    toneStack.SetHigh(high);
}
} // namespace

// The first four rows must stay in the order of the Parameter values, because PaintBody uses the
// parameter number as the row index.
const ParameterSpec PreAmpModule::kTable[6] = {
    ParameterSpec::Knob(kDrive, "DRIVE").Default(0.5).SavedValue("drive").At(0.2f, 0.25f, 0.6f, 0.28f),
    ParameterSpec::Knob(kBass, "BASS").Default(0.5).SavedValue("bass").At(0.025f, 0.55f, 0.45f, 0.22f),
    ParameterSpec::Knob(kMid, "MID").Default(0.5).SavedValue("mid").At(0.275f, 0.77f, 0.45f, 0.22f),
    ParameterSpec::Knob(kTreble, "TREBLE").Default(0.5).SavedValue("treble").At(0.525f, 0.55f, 0.45f, 0.22f),
    ParameterSpec::Knob(5, "..."),
    ParameterSpec::Switch(7, 'S'),
};

PreAmpModule::PreAmpModule(ModuleAPI& moduleApi, int type, const LoadData& data) : ATKEffect(moduleApi), driveType(type)
{
    SetParameterDefaults(kTable);
    // The raw bytes are tried only when no state was loaded, and a blob of the wrong size changes
    // nothing.
    if (data.state == nullptr || !LoadState(data))
        if (data.begin != nullptr && data.end > data.begin)
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
    TakeSettingsFromRecords();
    BuildUnitsForEngineRate();
}

// The chains go with the base's unit sets, the tone designs with their
// hand-over.
PreAmpModule::~PreAmpModule() = default;

// ---------------------------------------------------------------------------
// Gains and settings

double PreAmpModule::InputGain(int type, double drive)
{
    // The added 0.01 keeps the gain above 0 at DRIVE 0, where the triode gets 1.0. At DRIVE 0.5
    // the triode gets (0.125 + 0.01) x 100 = 13.5.
    switch (type)
    {
        case AmpSetup::kTriode: return (drive * drive * drive + 0.01) * 100.0;
        case AmpSetup::kTransistor: return 0.0625 * drive + 0.01;
        default: return 1.0;
    }
}

double PreAmpModule::OutputGain(int type, double g)
{
    // The lower limits inside tanh keep the divisor away from 0. For the triode, g = 13.5 gives
    // tanh(1.35), about 0.874, and so a gain of about 0.0049; as g grows, tanh nears 1 and the
    // gain settles at 1.7 / 400 = 0.00425.
    switch (type)
    {
        case AmpSetup::kTriode: return 1.7 / (400.0 * std::tanh(static_cast<float>(std::max(g / 10.0, 0.1))));
        case AmpSetup::kTransistor: return 16.0 * 1.7 / std::tanh(static_cast<float>(std::max(16.0 * g, 0.01)));
        default: return 1.0;
    }
}

float PreAmpModule::GetSetting(int index) const
{
    return index >= 0 && index < 4 ? settings[index].load() : 0.0f;
}

void PreAmpModule::StoreSetting(int index, double value)
{
    if (index >= 0 && index < 4)
        settings[index].store(static_cast<float>(KnobValue(value)));
}

void PreAmpModule::TakeSettingsFromRecords()
{
    for (int i = 0; i < 4; ++i)
    {
        const double v = KnobValue(modulations[i].Value());
        // The limited value goes back into the record too, so that record and setting agree after
        // a load.
        modulations[i].SetValue(v);
        StoreSetting(i, v);
    }
}

void PreAmpModule::SetParameter(int index, double value)
{
    if (index < 0 || index >= 4)
        return;
    const double v = KnobValue(value);
    modulations[index].SetValue(v);
    StoreSetting(index, v);
    // DRIVE takes no part in the tone stack and is picked up from its setting by the next block.
    if (index != kDrive)
        PublishToneDesign();
}

void PreAmpModule::PublishToneDesign()
{
    const int32_t rate = GetSampleRate();
    // Without a rate there is nothing to design for; toneDesignRate then stays as it was, and
    // PaintBody publishes once a rate is there.
    if (rate <= 0)
        return;
    auto design = std::make_shared<ToneStackFilter>();
    design->SetInputSamplingRate(rate);
    design->SetOutputSamplingRate(rate);
    // All three knobs are set even when one moved, since the new object starts without the current
    // values.
    SetToneKnobs(*design, settings[kBass].load(), settings[kMid].load(), settings[kTreble].load());
    toneDesign.Publish(std::move(design), rate);
    toneDesignRate.store(rate);
}

// ---------------------------------------------------------------------------
// Chains

std::shared_ptr<ATKEffect::Units> PreAmpModule::MakeUnits(int32_t rate)
{
    auto set = std::make_shared<Units>();
    set->sampleRate = rate;
    for (std::unique_ptr<ATKMonoUnit>* slot : {&set->left, &set->right})
    {
        auto amp = std::make_unique<AmpSetup>(driveType, rate, kOversampling);
        // A new chain starts with the current knobs and need not wait for a published design.
        SetToneKnobs(amp->toneStack, settings[kBass].load(), settings[kMid].load(), settings[kTreble].load());
        amp->Prime();
        *slot = std::move(amp);
    }
    return set;
}

void PreAmpModule::ApplySettings(Units& set)
{
    int64_t tag = 0;
    toneDesign.Adopt(tag);
    const ToneStackFilter* design = toneDesign.Active();
    // Coefficients depend on the sampling rate, so a design made for another rate is left alone
    // and the chains keep what they have.
    if (design == nullptr || design->GetInputSamplingRate() != set.sampleRate)
        return;
    for (AmpSetup* amp : {AmpOf(set.left), AmpOf(set.right)})
        if (amp != nullptr && !amp->toneStack.HasKnobsOf(*design))
            amp->toneStack.TakeDesign(*design);
}

OndrelFrame* PreAmpModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    // Set ahead of the size check, so the frame is marked even when its block passes untouched.
    if (frame != nullptr)
        frame->flags |= 1u;
    if (block.frames > SignalBlock::kMaxFrames)
        return frame;
    Units* set = BeginBlock();
    // Read once, so that both gains and both channels use the same DRIVE even if the knob moves
    // during the block.
    const float drive = settings[kDrive].load();
    const double g = InputGain(driveType, drive);
    block.ApplyGain(static_cast<float>(g));

    AmpSetup* left = set != nullptr ? AmpOf(set->left) : nullptr;
    AmpSetup* right = set != nullptr ? AmpOf(set->right) : nullptr;
    const auto run = [drive](AmpSetup* amp, float* samples, int32_t count) {
        // The area's own count is limited separately from block.frames, because it decides how
        // much is written into the fixed-size copy below.
        const int n = std::clamp(count, 0, SignalBlock::kMaxFrames);
        if (amp == nullptr || n == 0)
            return;
        // The chain's result goes back into the same array it came from, so its input is read from
        // a copy.
        float copy[SignalBlock::kMaxFrames];
        std::copy(samples, samples + n, copy);
        // Written for every drive type, though the shaper is part of the chain for type 0 only.
        amp->shaper.drive = drive;
        amp->Run(copy, samples, static_cast<size_t>(n));
    };
    if (SignalBlock::StereoArea* stereo = block.Stereo())
    {
        run(left, stereo->left, stereo->count);
        run(right, stereo->right, stereo->count);
    }
    else if (SignalBlock::MonoArea* mono = block.Mono())
    {
        run(left, mono->samples, mono->count);
    }

    block.ApplyGain(static_cast<float>(OutputGain(driveType, g)));
    return frame;
}

// ---------------------------------------------------------------------------
// State

bool PreAmpModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveParameters(writer, kTable);
    return true;
}

bool PreAmpModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    // The order matters: the records are filled first, the settings are taken from them, and the
    // design is then made from the settings.
    LoadParameters(*data.state, kTable);
    TakeSettingsFromRecords();
    PublishToneDesign();
    return true;
}

bool PreAmpModule::ReceiveData(const uint8_t* bytes, int32_t size)
{
    // Only the exact size is accepted, since the loop reads four bytes at offsets 0, 4, 8 and 12.
    if (bytes == nullptr || size != kBlobSize)
        return false;
    for (int i = 0; i < 4; ++i)
    {
        const double v = KnobValue(ReadBlobFloat(bytes + 4 * i));
        modulations[i].SetValue(v);
        StoreSetting(i, v);
    }
    // One design after the loop covers all three tone values, where calling SetParameter for each
    // would publish three.
    PublishToneDesign();
    return true;
}

// ---------------------------------------------------------------------------
// Panel

void PreAmpModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    TendUnits();
    toneDesign.CollectRetired();
    // Catches a rate that was set or changed after the last design; at the start both are 0 until
    // a rate arrives.
    if (toneDesignRate.load() != GetSampleRate())
        PublishToneDesign();
    for (const int i : {kDrive, kBass, kMid, kTreble})
    {
        const ParameterSpec& row = kTable[i];
        const Sprite cell = api.LayoutRect(panel, row.knobX, row.knobY, row.knobW, row.knobH, 0.0f);
        // The value is read back from the record and sent through SetParameter, so a panel edit
        // gets the same limits, setting and tone design as any other.
        if (api.Knob(cell, i, modulations[i], mouse))
            SetParameter(i, modulations[i].Value());
        if (parameterTextures[i] != nullptr)
            api.DrawSprite(cell, parameterTextures[i], 1.0f, static_cast<float>(modulations[i].Value()));
    }
}

void PreAmpModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (i > 7)
    {
        OndrelModule::DrawParameter(i, texture, selected);
        return;
    }
    DrawParameterFace(kTable, i, texture, selected);
}
