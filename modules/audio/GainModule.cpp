/*
 * Applies one smoothed gain to the notes of a frame and to the audio of a block, and paints the
 * knob and switch that set it. ProcessNoteFrame reads the modulators and moves the gain one step
 * towards its target; ProcessAudioFrame uses the value it finds and does not move it. The gain
 * therefore stands still unless the note pass runs. The audio pass leaves its level in an atomic
 * that PaintBody hands to the knob drawing.
 */
#include "modules/audio/GainModule.h"

#include "core/CanvasColor.h"
#include "core/SignalBlock.h"
#include "core/StateTextNode.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "modules/audio/PlaceholderKnob.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// The share of the old gain kept per note pass: half the distance to the target is left after
// about 34 calls, 1 % after about 228. The glide time thus depends on how often frames come.
constexpr double kSmoothing = 0.98;
constexpr double kMuteBelowDb = -39.5;
constexpr float kMinusInfinityDb = -100.0f;
} // namespace

const ParameterSpec GainModule::kTable[2] = {
    ParameterSpec::Switch(kEnable, ' ').KeepFace().Default(1.0).SavedCable("enable").Port(kPortValue),
    ParameterSpec::Knob(kGain, "GAIN", 51, ValueText).KeepFace().Default(0.8).SavedCable("gain"),
};

// Defaults go in before the state is read. LoadState returns false when there is no state object,
// and then the raw bytes, if there are any, go to ReceiveData instead.
GainModule::GainModule(ModuleAPI& moduleApi, const LoadData& data) : OndrelModule(moduleApi, kModuleKindMidi)
{
    SetParameterDefaults(kTable);
    SetParameterPorts(kTable);
    if (!LoadState(data) && data.begin != nullptr && data.end > data.begin)
        ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
}

// The textures belong to the API.
GainModule::~GainModule() = default;

double GainModule::DecibelsOf(double v)
{
    return static_cast<double>(static_cast<float>(std::clamp(v, 0.0, 1.0))) * 50.0 - 40.0;
}

// For example 0.5 gives -15 dB, a factor of about 0.18, and 1 gives +10 dB, about 3.16. The muted
// result is exactly 0.0, which ProcessNoteFrame compares against.
double GainModule::TargetGain(double v)
{
    const double db = DecibelsOf(v);
    return db < kMuteBelowDb ? 0.0 : static_cast<double>(DBToGain(static_cast<float>(db), kMinusInfinityDb));
}

std::string GainModule::ValueText(double v)
{
    // Halves round up, so -39.5 dB would read -39 and anything below it -40. The text therefore
    // says "MUTE" just where TargetGain returns 0.
    const int rounded = static_cast<int>(std::floor(DecibelsOf(v) + 0.5));
    if (rounded <= -40)
        return "MUTE";
    char text[16];
    std::snprintf(text, sizeof(text), "%idB", rounded);
    return text;
}

void GainModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const Sprite area = api.LayoutRect(panel, 0.05f, 0.0f, 0.9f, 1.0f, 0.0f);
    const Sprite knob = api.LayoutRect(area, 0.0f, 0.3f, 1.0f, 0.3f, 1.0f);
    api.Knob(knob, kGain, modulations[kGain], mouse);
    if (parameterTextures[kGain] != nullptr)
        api.DrawSprite(knob, parameterTextures[kGain], 0.0f, meter.load(std::memory_order_relaxed));
    // The switch is lit from 0.5, where the note pass still counts it as off.
    const Sprite cell = api.LayoutRect(panel, 0.0f, 0.705f, 1.0f, 0.29f, 0.0f);
    const float lit = modulations[kEnable].Value() >= 0.5 ? 1.0f : 0.0f;
    DrawSwitch(cell, parameterTextures[kEnable], kEnable, lit, ' ', mouse);
    api.RegisterWidget(PluginHostID(0), kEnable, cell);
}

void GainModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // The placeholder is drawn when the table's own face reports that it did not draw, and then
    // for a real texture and a valid index.
    if (DrawParameterFace(kTable, i, texture, selected) || texture == nullptr || i < 0 || i >= kParameters)
        return;
    DrawPlaceholderKnob(*texture, modulations[i].Value(), selected, GetStyle());
}

PanelAppearance GainModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 1.5f;
    return appearance;
}

bool GainModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveParameters(writer, kTable);
    return true;
}

bool GainModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    LoadParameters(*data.state, kTable);
    SetParameterPorts(kTable);
    return true;
}

OndrelFrame* GainModule::ProcessNoteFrame(OndrelFrame* frame)
{
    const bool enabled = renderModulations[kEnable].Value() > 0.5;
    const double target = enabled ? TargetGain(renderModulations[kGain].Value()) : 1.0;
    // Runs before the early returns, so the gain also moves without a frame, while switched off
    // and while muted; the audio pass depends on that for its glides.
    smoothed = smoothed * kSmoothing + (1.0 - kSmoothing) * target;
    if (frame == nullptr)
        return &output;
    // Works on a copy, so the caller's frame stays as it was. The returned pointer is to this
    // member, which the next frame overwrites; without an input frame it still holds the previous
    // content.
    output = *frame;
    if (!enabled)
        return &output;
    if (target == 0.0)
    {
        output.notes.count = 0;
        return &output;
    }
    // With a gain of 0.25 the velocity is halved while the partial amplitudes fall to a quarter.
    const float level = static_cast<float>(std::sqrt(smoothed));
    const float partialGain = static_cast<float>(smoothed);
    for (int i = 0, n = output.notes.LiveCount(); i < n; ++i)
    {
        FrameVoice& voice = output.notes.voices[i];
        voice.velocity *= level;
        // A newest amplitude below 1 counts as 1 here: 0.3 at level 0.5 becomes 0.5, not 0.15.
        voice.SetCurrentAmplitude(std::max(voice.amplitude.Newest(), 1.0f) * level);
        for (FramePartial& partial : voice.partials)
        {
            partial.amplitude *= partialGain;
            partial.rawAmplitude *= partialGain;
        }
    }
    return &output;
}

OndrelFrame* GainModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    SignalBlock::StereoArea* area = block.AsStereo();
    // Without a stereo area nothing is scaled and the meter keeps its last value.
    if (area == nullptr)
        return frame;
    const int n = std::clamp(block.FrameLimit(), 0, SignalBlock::kMaxFrames);
    const float gain = static_cast<float>(smoothed);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        area->left[i] *= gain;
        area->right[i] *= gain;
        // The meter measures the sum of both channels after the gain: equal channels add up,
        // opposite ones cancel.
        const double s = static_cast<double>(area->left[i]) + static_cast<double>(area->right[i]);
        sum += s * s;
    }
    const float rms = n > 0 ? static_cast<float>(std::sqrt(sum / n)) : 0.0f;
    // The inverse of the knob's dB scale, so meter and knob share their positions: an RMS of 1 is
    // 0 dB and gives 0.8, +10 dB gives 1. Levels below -40 dB come out negative.
    meter.exchange((GainToDB(rms, kMinusInfinityDb) + 40.0f) / 50.0f);
    return frame;
}
