// The factory makes "Microphone" by name, hosted under the row's name, and
// the host's audio pass brings the chosen device channel into the block.
#include "tests/framework/FactoryTestSupport.h"

#include "SineInputDeviceType.h"

#include "core/OndrelFrame.h"
#include "engine/VSTHostProcessor.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "modules/audio/AudioInputDevices.h"
#include "modules/audio/MicrophoneModule.h"

#include <gtest/gtest.h>

#include <typeinfo>

TEST(MicrophoneFactory, TheNameMakesTheModuleWhoseHostCarriesTheDeviceChannel)
{
    const int type = AudioInputDevices::AddDeviceType(
        [] { return std::make_unique<SineInputDeviceType>("Factory Sine", "Factory Mic", 1, 0, 0.25f); });
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    factorytest::RecordingAPI api;
    {
        auto made = CreateModuleProcessorByName(api, "Microphone", LoadData{}, engine, PluginHostID(7));
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->GetName(), "Microphone");
        ASSERT_NE(host->GetModule(), nullptr);
        OndrelModule& module = *host->GetModule();
        ASSERT_EQ(typeid(module), typeid(MicrophoneModule));
        EXPECT_EQ(host->GetModuleKind(), kModuleKindAudio);
        auto& mic = static_cast<MicrophoneModule&>(module);
        EXPECT_EQ(mic.GetDevice(), nullptr); // nothing opened until the user picks a device

        mic.SetAudioInputDevice("Factory Mic");
        ASSERT_TRUE(SineInputDeviceType::Deliver("Factory Mic", 128));
        api.audio = api.edit; // published, as the player does
        SignalBlock block(128);
        OndrelFrame frame;
        host->ProcessAudioFrame(block, &frame);
        ASSERT_NE(block.Mono(), nullptr);
        for (int i = 0; i < 128; ++i)
            ASSERT_NEAR(block.Mono()->samples[i], SineInputDeviceType::Sine(0.25f, i), 1e-6f) << i;
    }
    AudioInputDevices::RemoveDeviceType(type);
}
