/*
 * Averages each voice's recent pitch on the audio side and draws the results as vertical lines on
 * the display. ProcessAudioFrame fills meanPitch and then publishes count; PaintDisplay loads
 * count first and reads that many entries. The static helpers turn a pitch into a position and a
 * thickness without touching module state.
 */
#include "modules/audio/PolyTunerModule.h"

#include "core/CanvasColor.h"
#include "core/OndrelFrame.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "modules/audio/PlaceholderKnob.h"

#include <algorithm>
#include <cmath>

PolyTunerModule::PolyTunerModule(ModuleAPI& moduleApi) : OndrelModule(moduleApi, kModuleKindObserver)
{
    tunerTexture = api.CreateTexture(1);
    if (tunerTexture != nullptr)
    {
        tunerTexture->FillBox(Texture::Rect{0.05f, 0.0f, 0.9f, 1.0f}, 0.1f, 0.0f, 0.1f);
        tunerTexture->DrawText("POLY TUNER", Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.2f, 1, 0);
    }
}

// The textures belong to the API.
PolyTunerModule::~PolyTunerModule() = default;

float PolyTunerModule::MeanPitch(const FrameVoice& voice)
{
    // The lower bound of 1 keeps the division below defined for a voice of age 0, which then
    // yields its newest pitch.
    const int n = std::clamp(voice.age, 1, kMaxMeanFrames);
    float sum = 0.0f;
    for (int k = 0; k < n; ++k)
        sum += voice.pitch.Back(k);
    return sum / static_cast<float>(n);
}

float PolyTunerModule::LineX(float pitch, int lowestNote)
{
    // With lowest note 40, pitch 60 gives 20 * 0.8 / 40 + 0.1 = 0.5, the middle of the display.
    return (pitch - static_cast<float>(lowestNote)) * 0.8f / 40.0f + 0.1f;
}

float PolyTunerModule::LineThickness(float pitch)
{
    // Signed distance to the nearest whole note: 60.25 gives 0.25 and so a thickness of 1.3.
    const float d = pitch - std::floor(pitch + 0.5f);
    return std::fabs(d) * 5.0f + 0.05f;
}

OndrelFrame* PolyTunerModule::ProcessAudioFrame(SignalBlock&, OndrelFrame* frame)
{
    if (frame == nullptr)
    {
        // Without a frame the old lines must go, so the display is told there are none.
        count.exchange(0);
        return frame;
    }
    const int n = std::min(frame->notes.LiveCount(), kMaxLines);
    for (int i = 0; i < n; ++i)
        meanPitch[i] = MeanPitch(frame->notes.voices[i]);
    // Has to follow the loop: a reader that sees the new count then also finds the entries it
    // covers written.
    count.exchange(n);
    return frame;
}

void PolyTunerModule::PaintDisplay(const Sprite& display, MouseState&, RenderLoop*)
{
    api.DrawSprite(display, tunerTexture, 0.0f, 0.0f);
    int low = 40, high = 88;
    api.GetNoteRange(low, high);
    const int n = std::clamp(count.load(std::memory_order_acquire), 0, kMaxLines);
    for (int i = 0; i < n; ++i)
    {
        const float p = meanPitch[i];
        const float x = LineX(p, low);
        // With low at 40 this skips pitches up to 35 and from 85. The negated form also rejects
        // NaN.
        if (!(x > 0.0f && x < 1.0f))
            continue;
        float* line = lines[i];
        line[0] = x;
        line[1] = 0.0f;
        line[2] = x;
        line[3] = 1.0f;
        api.SetColour(PitchToColor(p, 0.5f, 1.0f));
        api.DrawLine(display, line, 2, LineThickness(p), 0.0f, 1.0f, static_cast<uint8_t>(0));
    }
}

void PolyTunerModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr)
        return;
    if (i == 0)
        DrawPlaceholderKnob(*texture, modulations[0].Value(), false, GetStyle());
    else if (i == 1)
        texture->DrawSwitch('P', false, selected, GetStyle());
}

PanelAppearance PolyTunerModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 0.0f;
    return appearance;
}
