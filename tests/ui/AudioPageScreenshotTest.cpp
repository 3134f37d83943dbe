// A screenshot of the standalone program's audio page: its sprites go
// through the texture atlas and the lit canvas into an OpenGL frame buffer
// (under Xvfb: Mesa's software renderer), and pixel probes find the APPLY
// button and the four device selectors drawn over the backdrop.
#include "PagesOnlyLoop.h"
#include "../render/GlxTestContext.h"
#include "FrameDriver.h"
#include "PageScreenshot.h"
#include "app/ControllerTestSupport.h"

#include "engine/JuceAudioSystem.h"
#include "engine/SilentAudioDeviceType.h"
#include "render/AtlasPage.h"
#include "render/LitCanvas.h"
#include "render/TextureAtlas.h"
#include "ui/AudioDevicesView.h"
#include "ui/EULAView.h"
#include "ui/MainComponent.h"

#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace uitest;

TEST(AudioPageScreenshot, TheApplyButtonAndTheFourDeviceSelectorsAreDrawnOverTheBackdrop)
{
    GlxTestContext context;
    ASSERT_EQ(context.Error(), "");
    juce::gl::loadFunctions();

    apptest::ClearDataFolder();
    EULAView::WriteMarker();
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType(std::make_unique<SilentAudioDeviceType>());
    devices.setCurrentAudioDeviceType(SilentAudioDeviceType::kTypeName, false);
    ASSERT_EQ(devices.initialise(1, 2, nullptr, true), "");
    JuceAudioSystem system(devices);

    auto controller = apptest::MakeController(juce::AudioProcessor::wrapperType_Standalone);
    {
        uitest::PagesOnlyLoop loop(*controller, nullptr);
        auto* page = new AudioDevicesView(&loop, *controller, [&system]() -> AudioSystemManager* { return &system; });
        loop.OpenView(page);
        FrameDriver driver;
        driver.area = Sprite(kWidth, kHeight);
        driver.Run(loop);
        driver.Run(loop);
        ASSERT_EQ(loop.GetView(0), page);
        const std::vector<Sprite> sprites = driver.drawn.at(0);

        const PageShot shot = ShootPage(*page, sprites, page->GetBackdrop(), "AudioDevicesPage.png");
        ASSERT_FALSE(shot.picture.empty());
        const auto& screenshot = shot.picture;
        const auto& backdrop = shot.backdrop;

        const AudioDevicesView::Layout cells = AudioDevicesView::LayoutFor(driver.area);
        EXPECT_GT(ChangedShare(screenshot, backdrop, cells.button), 0.5) << "APPLY";
        for (const auto index : {AudioDevicesView::kInputDevice, AudioDevicesView::kOutputDevice,
                                 AudioDevicesView::kInputChannel, AudioDevicesView::kBufferSize})
            EXPECT_GT(ChangedShare(screenshot, backdrop, cells.selectors[index]), 0.5) << "selector " << index;
        // Beside the square nothing covers the backdrop.
        EXPECT_LT(ChangedShare(screenshot, backdrop, Sprite(driver.area, 0.0f, 0.3f, 0.1f, 0.4f)), 0.01);
    }
    controller.reset();
    devices.closeAudioDevice();
}
