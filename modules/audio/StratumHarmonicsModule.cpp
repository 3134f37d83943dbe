#include "modules/audio/StratumHarmonicsModule.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "modules/audio/LoudestVoice.h"
#include "modules/audio/StratumPedalPanel.h"
#include "modules/audio/VoiceSliders.h"

#include <string>

namespace
{
// Parameters 0 to 9 start here.
constexpr double kHarmonicsDefault = 0.5;
constexpr int kHarmonicsDefaulted = 10;

struct HarmonicLabel
{
    const char* interval;
    float height;
    int32_t font;
};
constexpr HarmonicLabel kHarmonicLabels[StratumHarmonicsModule::kHarmonics] = {
    {"Root", 0.54f, 0},  {"Oct", 0.54f, 0},   {"Fifth", 0.54f, 0}, {"Oct", 0.54f, 0},
    {"Third", 0.54f, 0}, {"Fifth", 0.54f, 0}, {"b7th", 0.5f, 1},   {"Oct", 0.54f, 0}};
constexpr float kHarmonicLabelColumn = 0.125f;

const VoiceSliderColumns kHarmonicColumns{0.0f,
                                          0.35f,
                                          1.0f,
                                          0.44f,
                                          0.96f,
                                          0.0f,
                                          0.125f,
                                          1.0f / 9.0f,
                                          StratumHarmonicsModule::kFirstHarmonic,
                                          StratumHarmonicsModule::kHarmonics};
} // namespace

StratumHarmonicsModule::StratumHarmonicsModule(ModuleAPI& moduleApi, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindAudio)
{
    for (int i = 0; i < kHarmonicsDefaulted; ++i)
        modulations[i].SetValue(kHarmonicsDefault);
    sliderTexture = api.CreateTexture(kTextureDrawn);
    labelTexture = api.CreateTexture(kTextureDrawn);
    if (data.state != nullptr)
        LoadState(data);
}

// The textures belong to the API.
StratumHarmonicsModule::~StratumHarmonicsModule() = default;

void StratumHarmonicsModule::BuildPanel(const std::string& displayName)
{
    BuildStratumPedalPanel(*this, displayName);
    const float grey = GetStyle().labelColor;
    if (labelTexture != nullptr)
    {
        labelTexture->Clear();
        for (int i = 0; i < kHarmonics; ++i)
        {
            const float x = float(i) * kHarmonicLabelColumn;
            labelTexture->DrawText("H" + std::to_string(i + 1), Texture::Rect{x, 0.0f, kHarmonicLabelColumn, 0.54f},
                                   grey, 1, 0);
            labelTexture->DrawText(kHarmonicLabels[i].interval,
                                   Texture::Rect{x, 0.4f, kHarmonicLabelColumn, kHarmonicLabels[i].height}, grey, 1,
                                   kHarmonicLabels[i].font);
        }
    }
    if (sliderTexture != nullptr)
    {
        sliderTexture->Clear();
        sliderTexture->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.5f, 0.0f, 0.1f);
    }
}

void StratumHarmonicsModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    api.DrawSprite(panel, labelTexture, 0.0f, 0.22f, 1.0f, 0.11f, 0.0f);
    PaintVoiceSliders(*this, panel, mouse, sliderTexture, kHarmonicColumns, shown, static_cast<float>(sampleRate));
}

void StratumHarmonicsModule::ObserveFrame(OndrelFrame*)
{
    shown = loudest;
}

// The sliders live in the slot's parameter block, which the patch keeps.
bool StratumHarmonicsModule::SaveState(ByteBuffer&, FileTree*)
{
    return true;
}

bool StratumHarmonicsModule::LoadState(const LoadData&)
{
    return true;
}

void StratumHarmonicsModule::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = rate;
}

OndrelFrame* StratumHarmonicsModule::ProcessAudioFrame(SignalBlock&, OndrelFrame* frame)
{
    if (frame != nullptr)
        KeepLoudestVoice(*frame, loudest);
    return frame;
}

void StratumHarmonicsModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr)
        return;
    if (i >= kFirstHarmonic && i < kFirstHarmonic + kHarmonics)
    {
        texture->DrawToggleBox(modulations[i].Value() >= 0.5, GetStyle());
        return;
    }
    DrawLabelledControl(i, texture, selected, "...", 0);
}

PanelAppearance StratumHarmonicsModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = kPanelWidth;
    return appearance;
}
