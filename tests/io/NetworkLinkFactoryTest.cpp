// The factory's two network rows, linked on the program's own ports: the
// sender "Castova" sends from 2117 to 127.0.0.1:2118, where "Tonvik Network"
// receives. (The only test that uses those fixed ports.)
#include "framework/FactoryTestSupport.h"

#include "core/OndrelFrame.h"
#include "engine/VSTHostProcessor.h"
#include "framework/ModuleAPIFactory.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "io/NetworkModule.h"
#include "trackers/modules/CastovaModule.h"

#include <gtest/gtest.h>

using factorytest::Describe;
using factorytest::QuietLogger;
using factorytest::RecordingAPI;

namespace
{
// Sends one note frame from a sender module over loopback UDP to a tracker module and checks that
// the voice arrives, with both modules made by the factory. The fixture installs a maker of test
// APIs before each test and removes it afterwards. The sender is built from a plug-in description
// and the tracker by name. Both must exist before a block is played, because the sender's audio
// call emits the datagram and the tracker's audio call then delivers it as a frame.
std::unique_ptr<ModuleAPI> MakeTestAPI(ModuleAPI&, int hostIndex)
{
    return std::make_unique<moduletest::TestModuleAPI>(hostIndex);
}

class NetworkLinkFactory : public ::testing::Test
{
protected:
    void SetUp() override { SetModuleAPIMaker(MakeTestAPI); }
    // The maker is set outside the fixture object, so it would stay in force for later tests if it
    // were not cleared here.
    void TearDown() override { SetModuleAPIMaker(nullptr); }

    QuietLogger logger;
    OndrelEngine engine{logger};
    RecordingAPI api;
};

TEST_F(NetworkLinkFactory, SenderAndTrackerRowsBuildTheirModulesAndLinkOnPorts2117And2118)
{
    juce::String error;
    std::unique_ptr<VSTHostProcessor> sendHost =
        CreateProcessorForDescription(api, engine, Describe("Built-in", "Castova"), LoadData{}, PluginHostID(7), error);
    ASSERT_NE(sendHost, nullptr) << error;
    EXPECT_TRUE(error.isEmpty());
    auto* senderHost = dynamic_cast<ModuleHostProcessor*>(sendHost.get());
    ASSERT_NE(senderHost, nullptr);
    EXPECT_EQ(senderHost->GetName(), "Castova");
    juce::PluginDescription described;
    senderHost->fillInPluginDescription(described);
    EXPECT_EQ(described.descriptiveName, "");
    auto* sender = dynamic_cast<NetworkModule*>(senderHost->GetModule());
    ASSERT_NE(sender, nullptr);
    // Compares addresses: the module must work on the very API object its host hands out, not on a
    // second one.
    EXPECT_EQ(&sender->api, senderHost->GetModuleAPI());

    // The tracker is made by name, also on the description path.
    std::unique_ptr<VSTHostProcessor> trackHost =
        CreateModuleProcessorByName(api, "Tonvik Network", LoadData{}, engine, PluginHostID(1));
    ASSERT_NE(trackHost, nullptr);
    auto* trackerHost = dynamic_cast<ModuleHostProcessor*>(trackHost.get());
    ASSERT_NE(trackerHost, nullptr);
    EXPECT_EQ(trackerHost->GetName(), "Tonvik Network");
    auto* tracker = dynamic_cast<CastovaModule*>(trackerHost->GetModule());
    ASSERT_NE(tracker, nullptr);
    // Stops the test when the port could not be bound, since the exchange below depends on it.
    ASSERT_TRUE(tracker->IsConnected()) << "port 2118 of 127.0.0.1 is held by another program";
    EXPECT_EQ(tracker->GetBoundPort(), 2118);
    EXPECT_EQ(tracker->kind, 9);

    // One block through both hosts.
    OndrelFrame played;
    FrameVoice& v = *played.notes.AppendVoice();
    // Note 64 and pitch 64.3 differ on purpose, so a receiver that rebuilt one from the other
    // would be noticed.
    v.Start(4242, 64, 64.3f, 90.0f, 0.6f, 0, 7);
    SignalBlock block(128);
    block.MakeCleared(SignalBlock::kStereo);
    // This call has to come before the tracker's, which would otherwise find no datagram. The
    // returned pointer shows that the sender passes its input frame on.
    EXPECT_EQ(sendHost->ProcessAudioFrame(block, &played), &played);

    // Left without voices, so the single voice heard below can only have come over the network.
    // The duration is that of 128 samples at 48 kHz, about 2.67 ms.
    OndrelFrame incoming;
    incoming.durationInMs = 128.0f / 48000.0f * 1000.0f;
    const OndrelFrame* heard = trackHost->ProcessAudioFrame(block, &incoming);
    ASSERT_NE(heard, nullptr);
    ASSERT_EQ(heard->notes.count, 1);
    EXPECT_EQ(heard->notes.voices[0].id, 4242);
    EXPECT_EQ(heard->notes.voices[0].note, 64);
    EXPECT_FLOAT_EQ(heard->notes.voices[0].pitch.Newest(), 64.3f);
    EXPECT_EQ(heard->notes.voices[0].extra, 7);

    // Taken out of the rack, the tracker frees the port for the next one.
    EXPECT_FALSE(trackHost->TakeDirtyFlag());
    std::unique_ptr<VSTHostProcessor> next =
        CreateModuleProcessorByName(api, "Tonvik Network", LoadData{}, engine, PluginHostID(1));
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(
        dynamic_cast<CastovaModule*>(dynamic_cast<ModuleHostProcessor*>(next.get())->GetModule())->IsConnected());
}
} // namespace
