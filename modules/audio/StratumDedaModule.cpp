#include "modules/audio/StratumDedaModule.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "modules/audio/LoudestVoice.h"
#include "modules/audio/StratumPedalPanel.h"
#include "modules/audio/VoiceSliders.h"

namespace
{
// Parameters 0 to 9 start here.
constexpr double kBowDefault = 0.5;
constexpr int kBowDefaulted = 10;
constexpr const char* kBowLetters[StratumDedaModule::kSliders] = {"A", "S", "R"};

const VoiceSliderColumns kBowColumns{
    0.0f, 0.22f, 1.0f, 0.44f, 0.96f, 0.15f, 0.25f, 0.2f, StratumDedaModule::kAttack, StratumDedaModule::kSliders};
} // namespace

StratumDedaModule::StratumDedaModule(ModuleAPI& moduleApi, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindAudio)
{
    for (int i = 0; i < kBowDefaulted; ++i)
        modulations[i].SetValue(kBowDefault);
    bannerTexture = api.CreateTexture(kTextureDrawn);
    sliderTexture = api.CreateTexture(kTextureDrawn);
    emptyTexture = api.CreateTexture(kTextureDrawn);
    if (data.state == nullptr || !LoadState(data))
        if (data.begin != nullptr && data.end > data.begin)
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
}

// The tables free their buffers with them; the textures belong to the API.
StratumDedaModule::~StratumDedaModule() = default;

void StratumDedaModule::BuildPanel(const std::string& displayName)
{
    if (bannerTexture != nullptr)
    {
        bannerTexture->Clear();
        bannerTexture->DrawBanner("SNEAK PEEK");
    }
    BuildStratumPedalPanel(*this, displayName);
    if (sliderTexture != nullptr)
    {
        sliderTexture->Clear();
        sliderTexture->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.5f, 0.0f, 0.1f);
    }
}

void StratumDedaModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    api.DrawSprite(panel, emptyTexture, 0.0f, 0.22f, 1.0f, 0.11f, 0.0f);
    int rate = 0, frames = 0;
    api.GetSampleRate(rate, frames);
    PaintVoiceSliders(*this, panel, mouse, sliderTexture, kBowColumns, loudest, static_cast<float>(rate));
    api.DrawSprite(panel, bannerTexture, 0.05f, 0.83f, 0.9f, 0.11f, 0.0f);
}

void StratumDedaModule::ObserveFrame(OndrelFrame* frame)
{
    if (frame != nullptr)
        KeepLoudestVoice(*frame, loudest);
}

bool StratumDedaModule::SaveState(ByteBuffer&, FileTree*)
{
    return false;
}

bool StratumDedaModule::LoadState(const LoadData&)
{
    return false;
}

bool StratumDedaModule::ReceiveData(const uint8_t*, int32_t)
{
    return false;
}

void StratumDedaModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr)
        return;
    if (i >= kAttack && i < kAttack + kSliders)
    {
        texture->DrawToggleBox(modulations[i].Value() >= 0.5, GetStyle());
        texture->DrawText(kBowLetters[i - kAttack], Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, GetStyle().labelColor, 1, 0);
        return;
    }
    DrawLabelledControl(i, texture, selected, "...", 0);
}
