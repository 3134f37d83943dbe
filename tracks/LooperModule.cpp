/*
 * Builds the looper on the shared recorder base, then creates its six textures and fills them
 * once, so that painting only has to draw them. A texture that could not be created stays null and
 * is left unfilled.
 */
#include "tracks/LooperModule.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"

LooperModule::LooperModule(ModuleAPI& moduleApi, int32_t maxRecordSeconds, const LoadData& data)
    : LiveTracksModule(moduleApi, maxRecordSeconds, data)
{
    const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    background = api.CreateTexture(1);
    beatBox = api.CreateTexture(1);
    overlayStrip = api.CreateTexture(1);
    frame = api.CreateTexture(1);
    dimFrame = api.CreateTexture(1);
    disc = api.CreateTexture(1);
    if (background != nullptr)
        background->FillBox(whole, 0.05f, 0.0f, 0.25f);
    if (beatBox != nullptr)
    {
        beatBox->FillBox(whole, 0.1f, 0.0f, 0.5f);
        beatBox->SetBoxLevel(whole, 1.0f);
    }
    if (overlayStrip != nullptr)
    {
        overlayStrip->FillBox(whole, 0.0f, 0.0f, 0.35f);
        overlayStrip->FillEllipse(Texture::Rect{0.1f, 0.45f, 0.8f, 0.1f}, 0.0f, 0.75f, true);
    }
    if (frame != nullptr)
        frame->FillBox(whole, 0.05f, 0.02f, 1.0f);
    if (dimFrame != nullptr)
        dimFrame->FillBox(whole, 0.05f, 0.02f, 0.5f);
    if (disc != nullptr)
        for (int step = 0; step < 20; ++step)
        {
            // Ellipses shrink towards the centre: step 0 covers the whole square at 0.25, step 19
            // has an inset of 0.475 and a size of 0.05 at 0.75. Dividing by 20 keeps the last one
            // from shrinking to nothing.
            const float inset = 0.5f * static_cast<float>(step) / 20.0f;
            disc->FillEllipse(Texture::Rect{inset, inset, 1.0f - 2.0f * inset, 1.0f - 2.0f * inset}, 0.0f,
                              0.25f + 0.5f * static_cast<float>(step) / 19.0f, false);
        }
}
