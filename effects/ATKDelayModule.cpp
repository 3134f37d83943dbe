/*
 * Runs one delay unit per channel, with feedback and slapback, and mixes it with the input. Delay
 * time, feedback and slapback go from the modulation records through StoreSetting into atomics,
 * and ApplySettings copies those into the delay lines. Dry/wet has no atomic: ProcessAudioFrame
 * reads it from the render records for every block. After records are loaded,
 * TakeSettingsFromRecords must run so that the atomics follow them.
 */
#include "effects/ATKDelayModule.h"

#include "core/ByteBuffer.h"
#include "core/SignalBlock.h"
#include "core/StateTextNode.h"
#include "effects/ATKMonoDelay.h"
#include "framework/ModuleAPI.h"
#include "framework/PortType.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
std::string NoDelayValueText(double)
{
    return {};
}

double ClampUnit(double v)
{
    // std::clamp hands a NaN back unchanged, so callers test for finite values first.
    return std::clamp(v, 0.0, 1.0);
}
} // namespace

// Saved in this order: the cable socket first.
const ParameterSpec ATKDelayModule::kTable[4] = {
    ParameterSpec::Knob(kDryWet, "DRY / WET", 0, NoDelayValueText)
        .Default(1.0)
        .SavedCable("drywet")
        .Port(kPortEnable)
        .At(0.2f, 0.71f, 0.6f, 0.28f),
    ParameterSpec::Knob(kDelayTime, "DELAY TIME", 0, DelayTimeText)
        .Default(0.5)
        .SavedValue("delaytime")
        .At(0.2f, 0.38f, 0.6f, 0.28f),
    ParameterSpec::Knob(kFeedback, "FEEDBACK", 0, NoDelayValueText)
        .Default(0.25)
        .SavedValue("feedback")
        .At(0.025f, 0.11f, 0.45f, 0.22f),
    ParameterSpec::Knob(kSlapback, "SLAPBACK", 0, NoDelayValueText)
        .Default(0.0)
        .SavedValue("slapback")
        .At(0.525f, 0.11f, 0.45f, 0.22f),
};

ATKDelayModule::ATKDelayModule(ModuleAPI& moduleApi, const LoadData& data) : ATKEffect(moduleApi)
{
    SetParameterDefaults(kTable);
    SetParameterPorts(kTable);
    // The packed bytes are read only when there is no state, since LoadState fails in no other
    // case.
    if (data.state == nullptr || !LoadState(data))
        if (data.begin != nullptr && data.end > data.begin)
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
    // Brings the atomics in line with the records, whichever source filled them, before the units
    // are built.
    TakeSettingsFromRecords();
    BuildUnitsForEngineRate();
}

// The unit sets go with the base; the textures belong to the API.
ATKDelayModule::~ATKDelayModule() = default;

// ---------------------------------------------------------------------------
// Parameters and settings

std::string ATKDelayModule::DelayTimeText(double v)
{
    const double seconds = std::max(ClampUnit(std::isfinite(v) ? v : 0.0), kShortestDelay);
    // Rounded before the unit is chosen, so 0.9996 s reads "1.0SEC" and not "1000MS". Tenths of a
    // second are cut, not rounded: 1000 ms gives 1000 / 1000 = 1 and (1000 / 100) % 10 = 0.
    const long ms = std::lround(seconds * 1000.0);
    char text[24];
    if (ms < 1000)
        std::snprintf(text, sizeof text, "%ldMS", ms);
    else
        std::snprintf(text, sizeof text, "%ld.%ldSEC", ms / 1000, (ms / 100) % 10);
    return text;
}

int64_t ATKDelayModule::DelaySamples(int32_t rate, double v)
{
    // The product is cut to whole samples: 0.5 s at 44100 Hz gives 22050.
    const double seconds = std::max(ClampUnit(v), kShortestDelay);
    return static_cast<int64_t>(static_cast<double>(rate) * seconds);
}

void ATKDelayModule::StoreSetting(int index, double value)
{
    const double v = ClampUnit(value);
    switch (index)
    {
        case kDelayTime: delayTime.store(static_cast<float>(std::max(v, kShortestDelay))); break;
        case kFeedback:
            // The second limit is applied after the narrowing to float, so rounding cannot lift
            // the gain above kFeedbackLimit.
            feedbackGain.store(std::min(static_cast<float>(std::min(v, kRecordedFeedbackLimit)), kFeedbackLimit));
            break;
        case kSlapback: slapbackGain.store(static_cast<float>(v)); break;
        default: break;
    }
}

void ATKDelayModule::SetParameter(int index, double value)
{
    if (!std::isfinite(value))
        return;
    switch (index)
    {
        case kDelayTime:
            // The record gets the same lower limit as the setting, so the knob shows the delay
            // that is heard.
            modulations[kDelayTime].SetValue(ClampUnit(std::max(value, kShortestDelay)));
            StoreSetting(kDelayTime, value);
            break;
        case kFeedback:
            modulations[kFeedback].SetValue(ClampUnit(std::min(value, kRecordedFeedbackLimit)));
            StoreSetting(kFeedback, value);
            break;
        // No StoreSetting here, because the audio pass takes this value from the render records.
        case kDryWet: modulations[kDryWet].SetValue(ClampUnit(value)); break;
        case kSlapback:
            modulations[kSlapback].SetValue(ClampUnit(value));
            StoreSetting(kSlapback, value);
            break;
        default: break;
    }
}

void ATKDelayModule::TakeSettingsFromRecords()
{
    for (const int i : {kDelayTime, kFeedback, kSlapback})
    {
        const double v = modulations[i].Value();
        // A record that is not finite counts as 0, which StoreSetting still raises to
        // kShortestDelay for the delay time.
        StoreSetting(i, std::isfinite(v) ? v : 0.0);
    }
}

// ---------------------------------------------------------------------------
// Units

std::shared_ptr<ATKEffect::Units> ATKDelayModule::MakeUnits(int32_t rate)
{
    auto set = std::make_shared<Units>();
    set->sampleRate = rate;
    for (std::unique_ptr<ATKMonoUnit>* slot : {&set->left, &set->right})
    {
        auto unit = std::make_unique<ATKMonoDelay>();
        unit->Build(rate);
        // Only the blend is set here; the delay and the two gains are left to ApplySettings.
        unit->delayLine->SetBlend(1.0f);
        unit->Prime();
        *slot = std::move(unit);
    }
    return set;
}

void ATKDelayModule::ApplySettings(Units& set)
{
    // Prefers the module's current rate and falls back on the set's own while none is known.
    const int32_t rate = sampleRate.load() > 0 ? sampleRate.load() : set.sampleRate;
    const int64_t wanted = DelaySamples(rate, delayTime.load());
    const float feedback = feedbackGain.load();
    const float slapback = slapbackGain.load();
    for (ATKMonoUnit* unit : {set.left.get(), set.right.get()})
    {
        auto* delay = static_cast<ATKMonoDelay*>(unit);
        if (delay == nullptr || delay->delayLine == nullptr)
            continue;
        // A set of an older rate runs until the new one arrives: its line
        // bounds the delay.
        const int64_t samples = std::clamp<int64_t>(wanted, 1, delay->GetLineSize() - 1);
        // The clamp above keeps this at 1 or more, so the cast cannot wrap. It needs a line of at
        // least two samples, as std::clamp requires its lower bound not to exceed the upper.
        delay->delayLine->SetDelay(static_cast<std::size_t>(samples));
        delay->delayLine->SetFeedback(feedback);
        delay->delayLine->SetFeedforward(slapback);
    }
}

OndrelFrame* ATKDelayModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    BeginBlock();
    double w = renderModulations[kDryWet].Value();
    // A value that is not finite plays fully wet. Otherwise the two gains add up to 1: a w of 0.25
    // gives 0.75 dry and 0.25 wet.
    w = std::isfinite(w) ? ClampUnit(w) : 1.0;
    ProcessSignal(block, static_cast<float>(1.0 - w), static_cast<float>(w));
    return frame;
}

// ---------------------------------------------------------------------------
// State

bool ATKDelayModule::SaveState(ByteBuffer& writer, FileTree*)
{
    // Saving and loading use the same table, so a changed row affects both.
    SaveParameters(writer, kTable);
    return true;
}

bool ATKDelayModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    LoadParameters(*data.state, kTable);
    SetParameterPorts(kTable);
    // Without this the audio pass would keep the settings from before the load.
    TakeSettingsFromRecords();
    return true;
}

// ---------------------------------------------------------------------------
// Panel

void ATKDelayModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    TendUnits();
    for (const int i : {kDelayTime, kFeedback, kDryWet, kSlapback})
    {
        // Looked up by parameter index because the rows stand in saving order. The result is used
        // unchecked, so every index in this loop needs a row in kTable.
        const ParameterSpec* row = ParameterTable(kTable).Find(i);
        const Sprite cell = api.LayoutRect(panel, row->knobX, row->knobY, row->knobW, row->knobH, 0.0f);
        // The knob works on the record itself; passing the value on to SetParameter applies the
        // limits and updates the atomic.
        if (api.Knob(cell, i, modulations[i], mouse))
            SetParameter(i, modulations[i].Value());
        if (parameterTextures[i] != nullptr)
        {
            // Only dry/wet passes its value on to the drawing; the other knobs pass 0.
            const float meter = i == kDryWet ? static_cast<float>(modulations[i].Value()) : 0.0f;
            api.DrawSprite(cell, parameterTextures[i], 1.0f, meter);
        }
        // Dry/wet is the one row with a port, and the only knob registered as a widget.
        if (i == kDryWet)
            api.RegisterWidget(PluginHostID(0), kDryWet, cell);
    }
}

void ATKDelayModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // Indices above 7 go to the base class, as they have no row in this table.
    if (i > 7)
    {
        OndrelModule::DrawParameter(i, texture, selected);
        return;
    }
    DrawParameterFace(kTable, i, texture, selected);
}
