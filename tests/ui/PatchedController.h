#pragma once

#include "app/ControllerTestSupport.h"
#include "engine/OndrelPlayer.h"
#include "ui/EULAView.h"

#include <gtest/gtest.h>

#include <memory>

namespace uitest
{
// The standalone program's controller in a fresh data folder with the terms
// accepted and a built-in patch loaded; every slot is prepared at 48 kHz in
// 128-frame blocks, as the engine does on its first block, so module panels
// draw. Null (with a test failure) when the patch does not load.
inline std::unique_ptr<TonvikInterface> PatchedController(const char* patch)
{
    apptest::ClearDataFolder();
    EULAView::WriteMarker();
    auto controller = apptest::MakeController(juce::AudioProcessor::wrapperType_Standalone);
    juce::String error;
    const bool loaded = controller->LoadPatch(patch, error);
    EXPECT_TRUE(loaded) << patch << ": " << error;
    EXPECT_EQ(error, "");
    if (!loaded)
        return nullptr;
    OndrelPlayer& player = *controller->GetPlayer();
    for (int host = 0; host < OndrelPlayer::kSlots; ++host)
        if (auto processor = player.GetSlot(host).GetProcessor())
            processor->Prepare(48000, 128);
    return controller;
}
} // namespace uitest
