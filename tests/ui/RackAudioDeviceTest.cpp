// The rack's sample-rate warning with the standalone program's processor
// running on the silent test device: 96 kHz warns, switching the device to
// 48 kHz closes the warning and rebuilds the rack.
#include "FrameDriver.h"
#include "app/ControllerTestSupport.h"

#include "engine/OndrelEngine.h"
#include "engine/SilentAudioDeviceType.h"
#include "engine/Tvk2AudioProcessor.h"
#include "ui/BufferSizeWarningView.h"
#include "ui/EULAView.h"
#include "ui/MainComponent.h"
#include "ui/Rack.h"

#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
// Runs frames until the condition holds; false after about five seconds.
template <typename Condition>
bool FramesUntil(uitest::FrameDriver& driver, MainComponent& loop, Condition condition)
{
    // At most 500 rounds with a 10 ms wait each, which gives the five seconds; the time spent in
    // the frames comes on top.
    for (int i = 0; i < 500; ++i)
    {
        driver.Run(loop);
        if (condition())
            return true;
        // Lets the message thread handle what is waiting between two frames, such as device
        // changes. The condition is tested before this wait, so one met by the first frame costs
        // no delay.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    return false;
}

// Here the sample rate takes the real way in: from the device through the processor player and the
// processor to the engine, where the rack's frames find it.
TEST(RackAudioDevice, NinetySixKilohertzWarnsUntilTheDeviceRunsAtFortyEight)
{
    apptest::ClearDataFolder();
    EULAView::WriteMarker();

    // The wrapper type is a setting that the next processor picks up in its constructor. It is set
    // right before and put back right after, so that processors made later do not inherit it.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<Tvk2AudioProcessor>(1);
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    TonvikInterface& controller = processor->GetController();
    OndrelEngine& engine = *controller.GetEngine();

    // Declared before the devices, so that the device stops before the
    // player goes.
    juce::AudioProcessorPlayer player;
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType(std::make_unique<SilentAudioDeviceType>(juce::Array<double>{96000.0, 48000.0}, 2, 2));
    // The silent type is chosen before initialise opens a device, so that the machine's own audio
    // hardware stays out of the test. The calls that open or set up the device answer with an
    // error text, which is empty on success.
    devices.setCurrentAudioDeviceType(SilentAudioDeviceType::kTypeName, false);
    ASSERT_TRUE(devices.initialise(1, 2, nullptr, true).isEmpty());
    juce::AudioDeviceManager::AudioDeviceSetup setup = devices.getAudioDeviceSetup();
    setup.sampleRate = 96000.0;
    setup.bufferSize = 128;
    ASSERT_TRUE(devices.setAudioDeviceSetup(setup, true).isEmpty());
    player.setProcessor(processor.get());
    devices.addAudioCallback(&player);

    MainComponent loop(controller, nullptr);
    uitest::FrameDriver driver;
    // Looks the warning up anew on each call, since a stored pointer would dangle once the view
    // closes. It gives nullptr unless two views are open and the upper one is this warning.
    const auto warning = [&loop]() {
        return loop.GetViewCount() == 2 ? dynamic_cast<BufferSizeWarningView*>(loop.GetView(1)) : nullptr;
    };
    ASSERT_TRUE(FramesUntil(driver, loop,
                            [&]() {
                                // The null test has to come before IsForSampleRate, as the warning
                                // may not be open yet in the first frames.
                                return engine.GetSampleRate() == 96000 && engine.GetHostBlockSize() == 128 &&
                                       warning() != nullptr && warning()->IsForSampleRate();
                            }))
        << engine.GetSampleRate() << " " << engine.GetHostBlockSize() << " " << loop.GetViewCount();
    driver.Run(loop);
    EXPECT_EQ(warning()->GetShownMessage(), "Your interface runs an unsupported samplerate (96 KHz). This BETA "
                                            "version only run at 44.1KHz or 48Khz.");

    setup = devices.getAudioDeviceSetup();
    setup.sampleRate = 48000.0;
    ASSERT_TRUE(devices.setAudioDeviceSetup(setup, true).isEmpty());
    // The count is zero only between the closing of the views and the arrival of the new rack.
    // FramesUntil tests the condition after each frame, so it stops in that gap.
    ASSERT_TRUE(FramesUntil(driver, loop, [&]() { return loop.GetViewCount() == 0; }));
    EXPECT_EQ(engine.GetSampleRate(), 48000);
    driver.Run(loop);
    ASSERT_EQ(loop.GetViewCount(), 1);
    EXPECT_NE(dynamic_cast<Rack*>(loop.GetView(0)), nullptr);
    for (int i = 0; i < 5; ++i)
        driver.Run(loop);
    EXPECT_EQ(loop.GetViewCount(), 1);

    // The callback is removed first, so that no audio block reaches the player while its processor
    // is taken away. An assertion that fails earlier skips these lines; the order of the
    // declarations then does the cleaning up.
    devices.removeAudioCallback(&player);
    player.setProcessor(nullptr);
    devices.closeAudioDevice();
}
} // namespace
