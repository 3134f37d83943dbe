#pragma once

#include "FrameDriver.h"

#include "app/TonvikInterface.h"
#include "engine/OndrelEngine.h"
#include "ui/MainComponent.h"
#include "ui/Rack.h"

#include <juce_events/juce_events.h>

namespace uitest
{
// The rack of a patched controller after 30 frames in an area of the given
// size, the engine running at 48 kHz in 128-frame blocks and the pointer
// resting near the bottom edge, as after opening the window.
struct DrawnRack
{
    DrawnRack(TonvikInterface& controller, int width, int height) : loop(controller, nullptr)
    {
        OndrelEngine& engine = *controller.GetEngine();
        engine.Prepare(48000);
        engine.hostBlockSize.store(128);
        driver.area = Sprite(static_cast<float>(width), static_cast<float>(height));
        loop.InputMove(width / 2, height - 5);
        for (int i = 0; i < 30; ++i)
        {
            driver.Run(loop);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
    }

    MainComponent loop;
    FrameDriver driver;
};
} // namespace uitest
