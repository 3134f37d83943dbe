#include "modules/audio/StratumHarmonicEQModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "modules/audio/HarmonicEQEntryPoints.h"
#include "modules/audio/LoudestVoice.h"
#include "modules/audio/ScriptedParameterRecords.h"
#include "modules/audio/VoiceSliders.h"

#include <algorithm>
#include <cctype>

namespace
{
constexpr const char* kEqEffectName = "Stratum Harmonic EQ";
constexpr int32_t kEqAttackMs = 7;
constexpr int32_t kEqReleaseMs = 100;
constexpr double kEqQuality = 10.0;

constexpr const char* kEqIntervals[StratumHarmonicEQModule::kSliders] = {"Root",  "Oct",   "Fifth", "Oct",
                                                                         "Third", "Fifth", "b7th",  "Oct"};
constexpr float kEqLabelStep = 0.125f;

const VoiceSliderColumns kEqColumns{0.0f,
                                    0.27f,
                                    1.0f,
                                    0.39f,
                                    0.9f,
                                    0.0f,
                                    0.125f,
                                    1.0f / 9.0f,
                                    StratumHarmonicEQModule::kFirstSlider,
                                    StratumHarmonicEQModule::kSliders};

std::string EqUpper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}
} // namespace

StratumHarmonicEQModule::StratumHarmonicEQModule(ModuleAPI& moduleApi, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindAudio)
{
    name = kEqEffectName;
    attackMs = kEqAttackMs;
    releaseMs = kEqReleaseMs;
    quality = kEqQuality;
    entries = HarmonicEQ::Table();
    sliderTexture = api.CreateTexture(kTextureDrawn);
    GatherParameterNames();
    entries.construct();
    CopyValuesToRecords();
    if (data.state != nullptr)
        LoadState(data);
    for (int i = 0; i < kParameterCount; ++i)
        followed[i] = GetParameter(i);
}

// The shared state must not keep pointing at this effect's attack time.
StratumHarmonicEQModule::~StratumHarmonicEQModule()
{
    HarmonicEQ::ForgetAttack(&attackMs);
}

double StratumHarmonicEQModule::GetParameter(int i) const
{
    return entries.getParameterValue(i);
}

void StratumHarmonicEQModule::SetParameter(int i, double value)
{
    ScriptedParameterRecords::SetShared(*this, *this, kParameterCount, i, value);
}

void StratumHarmonicEQModule::CopyValuesToRecords()
{
    ScriptedParameterRecords::CopySharedToRecords(*this, *this, kParameterCount);
}

std::string StratumHarmonicEQModule::StateKey(int i) const
{
    if (i < 0 || i >= GetParameterCount())
        return std::string();
    const std::string& text = parameterNames[static_cast<size_t>(i)];
    return text.find(' ') != std::string::npos ? "\"" + text + "\"" : text;
}

// ---------------------------------------------------------------------------
// State

bool StratumHarmonicEQModule::SaveState(ByteBuffer& writer, FileTree*)
{
    ScriptedParameterRecords::SaveShared(*this, *this, kParameterCount, writer, [this](int i) { return StateKey(i); });
    return true;
}

bool StratumHarmonicEQModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    ScriptedParameterRecords::LoadShared(*this, *this, kParameterCount, *data.state,
                                         [this](int i) { return StateKey(i); });
    return true;
}

// ---------------------------------------------------------------------------
// Audio

void StratumHarmonicEQModule::Prepare(bool, int32_t rate, int32_t)
{
    ScriptedNHXEffect::Prepare(rate);
}

OndrelFrame* StratumHarmonicEQModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    if (frame != nullptr)
        KeepLoudestVoice(*frame, loudest);
    // A cabled parameter follows its source into the shared value.
    ScriptedParameterRecords::FollowCabledRecords(renderModulations, *this, followed, kParameterCount);
    Process(block, frame);
    return frame;
}

void StratumHarmonicEQModule::ObserveFrame(OndrelFrame*)
{
    shown = loudest;
}

// ---------------------------------------------------------------------------
// Panel

void StratumHarmonicEQModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    const float grey = GetStyle().labelColor;
    if (bodyTexture != nullptr)
        for (int i = 0; i < kSliders; ++i)
        {
            const float x = float(i) * kEqLabelStep;
            bodyTexture->DrawText("H" + std::to_string(i + 1), Texture::Rect{x, 0.5f, kEqLabelStep, 0.27f}, grey, 1, 1);
            bodyTexture->DrawText(kEqIntervals[i], Texture::Rect{x, 0.7f, kEqLabelStep, 0.27f}, grey, 1, 1);
        }
    if (sliderTexture != nullptr)
    {
        sliderTexture->Clear();
        sliderTexture->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.5f, 0.0f, 0.1f);
    }
}

void StratumHarmonicEQModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    // Another instance (or a program) may have changed the shared values.
    CopyValuesToRecords();
    OndrelModule::PaintBody(panel, mouse, loop);
    const uint32_t changed =
        PaintVoiceSliders(*this, panel, mouse, sliderTexture, kEqColumns, shown, static_cast<float>(sampleRate));
    for (int p = kFirstSlider; p < kFirstSlider + kSliders; ++p)
        if ((changed & (1u << p)) != 0)
            entries.setParameterValue(p, modulations[p].Value());
}

void StratumHarmonicEQModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr || i < 0 || i >= kParameterCount || i >= GetParameterCount())
    {
        OndrelModule::DrawParameter(i, texture, selected);
        return;
    }
    const double value = modulations[i].Value();
    if (i >= kFirstSlider && i < kFirstSlider + kSliders)
    {
        texture->DrawToggleBox(value >= 0.5, GetStyle());
        return;
    }
    const std::string caption = EqUpper(parameterNames[static_cast<size_t>(i)]);
    texture->DrawKnob(static_cast<float>(value), 0, selected, GetStyle(), caption.c_str(),
                      EqUpper(FormatParameterText(i)).c_str());
}
