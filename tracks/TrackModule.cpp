/*
 * Sets up the track's textures and panel style, and sounds the frame's voices as sums of sine
 * partials. Amplitude and phase of each partial are kept from block to block, so the sound
 * continues smoothly where the last block ended.
 */
#include "tracks/TrackModule.h"

#include "core/CanvasColor.h"
#include "core/OndrelFrame.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kCycle = 6.28318530718f; // radians
} // namespace

TrackModule::TrackModule(ModuleAPI& moduleApi, int32_t maxRecordSeconds, const LoadData& data)
    : LiveTracksModule(moduleApi, maxRecordSeconds, data)
{
    const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    hoverBox = api.CreateTexture(1);
    beatBox = api.CreateTexture(1);
    gridLine = api.CreateTexture(1);
    beatLine = api.CreateTexture(1);
    edge = api.CreateTexture(1);
    if (hoverBox != nullptr)
        hoverBox->SetBoxLevel(whole, 0.1f);
    if (beatBox != nullptr)
    {
        beatBox->FillBox(whole, 0.1f, 0.0f, 0.5f);
        beatBox->SetBoxLevel(whole, 1.0f);
    }
    if (gridLine != nullptr)
        gridLine->FillBox(whole, 0.0f, 0.0f, 0.2f);
    if (beatLine != nullptr)
        beatLine->FillBox(whole, 0.0f, 0.0f, 0.35f);
    if (edge != nullptr)
        edge->FillBox(whole, 0.0f, 0.0f, 1.0f);
}

// The textures belong to the API.
TrackModule::~TrackModule() = default;

PanelAppearance TrackModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 20.0f;
    appearance.second = 1;
    appearance.colour = Color(0xff000000);
    appearance.switchMode = 1;
    return appearance;
}

void TrackModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // Without a texture the knob also takes the shared path.
    if (i == kKnob && texture != nullptr)
        texture->DrawSwitch('s', false, selected, GetStyle());
    else
        DrawLoopParameter(i, texture, selected);
}

void TrackModule::OpenTempoList(BPMSelector& selector)
{
    selectedRegion = selector.tag;
}

// A region's tempo is only shown and chosen.
void TrackModule::TempoChosen(BPMSelector&, int32_t)
{
}

OndrelFrame* TrackModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    SignalBlock::StereoArea* out = block.AsStereo();
    // Anything but a stereo block is left untouched, and a pending reset waits for the next stereo
    // one.
    if (out == nullptr)
        return frame;
    // The partials are added onto the output, so it must start from zero.
    std::fill(std::begin(out->left), std::end(out->left), 0.0f);
    std::fill(std::begin(out->right), std::end(out->right), 0.0f);
    const int n = std::clamp(static_cast<int>(block.frames), 0, static_cast<int>(SignalBlock::kMaxFrames));

    if (resynthesisReset)
    {
        // Starting from zero amplitude makes the next notes glide in from silence instead of from
        // old values.
        for (int v = 0; v < kVoices + 2; ++v)
            for (int h = 0; h <= kPartials; ++h)
                amplitude[v][h] = phase[v][h] = 0.0f;
        resynthesisReset = false;
    }
    if (n == 0)
        return frame;

    const int voices = frame != nullptr ? frame->notes.LiveCount() : 0;
    // All voice places are run, not just the live ones: a place without a voice keeps targets of
    // 0, so what still sounds there fades out in this block.
    for (int v = 0; v < kVoices; ++v)
    {
        float target[kPartials + 1] = {};
        float increment[kPartials + 1] = {};
        if (v < voices)
        {
            const FrameVoice& voice = frame->notes.voices[v];
            // Phase is counted in turns per sample: 440 Hz at 48,000 samples per second gives
            // about 0.00917, and partial 3 advances three times as fast.
            const float cycles = static_cast<float>(NoteToFrequency(voice.pitch.Newest()) / sampleRate);
            for (int h = 1; h <= kPartials; ++h)
            {
                target[h] = voice.partials[h - 1].rawAmplitude;
                increment[h] = static_cast<float>(h) * cycles;
            }
        }
        for (int h = 1; h <= kPartials; ++h)
        {
            float a = amplitude[v][h];
            float p = phase[v][h];
            // The first sample still uses the old amplitude, and the target is reached after n
            // steps: from 0 to 0.5 over 250 samples is 0.002 each.
            const float step = (target[h] - a) / static_cast<float>(n);
            for (int k = 0; k < n; ++k)
            {
                out->left[k] += a * std::sin(kCycle * p);
                a += step;
                p += increment[h];
            }
            // Whole turns are dropped, 5.25 becoming 0.25, so the float keeps its precision over
            // long notes. A phase that is not finite restarts at 0, as it would otherwise spoil
            // every later block.
            phase[v][h] = std::isfinite(p) ? p - std::trunc(p) : 0.0f;
            amplitude[v][h] = a;
        }
    }
    return frame;
}
