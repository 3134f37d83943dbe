// The host services acting on player 0: host table, parameter tables, cables.
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"

#include "ModuleHostTestSupport.h"
#include "engine/OndrelEngine.h"
#include "core/ByteBuffer.h"
#include "engine/OndrelPlayer.h"
#include "tests/engine/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace
{
// Initialised before SetUp reads it, so the home folder is already redirected when the first
// MotherModuleAPI is constructed.
const bool homeSet = hosttest::UseTemporaryHome();

// Wires a recording controller, the API and one player onto an engine rig. The API is given just
// the controller, so it reaches the engine, and through it the player, by way of
// controller.engine.
class PlayerApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with
        // the user's real folder.
        ASSERT_TRUE(homeSet);
        ASSERT_TRUE(hosttest::DataFolderIsTemporary());
        controller.engine = &rig.engine;
        api = std::make_unique<MotherModuleAPI>(&controller, "Tonvik", kInstrumentGuitar,
                                                juce::AudioProcessor::wrapperType_Standalone);
        player = std::make_shared<OndrelPlayer>(api.get(), &rig.engine);
        // The first entry in the engine's list is player 0, the one api->GetPlayer() returns.
        rig.engine.players.push_back(player);
    }
    // Drops the engine's share of the player. Members are destroyed in reverse order, so player
    // goes first, then api; without this the rig would keep the player alive after the API it was
    // built on has gone.
    void TearDown() override { rig.engine.players.clear(); }

    // Gives a reference, not a copy, because tests compare record addresses with cable links. The
    // host must be in range: GetParameterBlock returns null for host 100, and the result is
    // indexed unchecked.
    const ParameterRecord& Edit(int host, int parameter) { return api->GetParameterBlock(host)[parameter]; }

    enginetest::EngineRig rig;
    hosttest::RecordingController controller;
    std::unique_ptr<MotherModuleAPI> api;
    std::shared_ptr<OndrelPlayer> player;
};
} // namespace

TEST_F(PlayerApiTest, ConnectParametersLinksTheTargetToTheSource)
{
    ASSERT_EQ(api->GetPlayer(), player.get());
    // Within host 26 only parameters up to 3 take a cable.
    EXPECT_FALSE(api->ConnectParameters(26, 1, 26, 4));
    EXPECT_EQ(Edit(26, 4).kind, 0);

    // The arguments are source host and parameter, then target host and parameter. The target
    // record (26,3) turns into the cable.
    ASSERT_TRUE(api->ConnectParameters(26, 1, 26, 3));
    const ParameterRecord& cable = Edit(26, 3);
    EXPECT_EQ(cable.kind, kCableKind);
    EXPECT_EQ(cable.link, &Edit(26, 1));
    EXPECT_EQ(cable.linkHost, 26);
    EXPECT_EQ(cable.linkParameter, 1);
    EXPECT_EQ(Edit(26, 1).kind, 0); // the source is left alone

    // From the input slot the first pair is the target.
    ASSERT_TRUE(api->ConnectParameters(5, 2, 32, 7));
    EXPECT_EQ(Edit(5, 2).kind, kCableKind);
    EXPECT_EQ(Edit(5, 2).link, &Edit(32, 7));
    // FindParameter goes from a cable to the pair it follows, so (5,2) gives (32,7).
    // IsParameterLinked asks the reverse, whether a cable follows the given record. A plain record
    // follows nothing and gives (-1,-1).
    EXPECT_EQ(api->FindParameter(Edit(5, 2)), std::make_pair(32, 7));
    EXPECT_EQ(api->FindParameter(Edit(26, 3)), std::make_pair(26, 1));
    EXPECT_TRUE(api->IsParameterLinked(&Edit(26, 1)));
    EXPECT_FALSE(api->IsParameterLinked(&Edit(26, 2)));
    EXPECT_EQ(api->FindParameter(Edit(26, 1)), std::make_pair(-1, -1));

    EXPECT_FALSE(api->ConnectParameters(-1, 0, 3, 1));
    EXPECT_FALSE(api->ConnectParameters(3, 0, 3, 200));
    EXPECT_TRUE(api->CheckConnectionLoops());
}

TEST_F(PlayerApiTest, ACableThatWouldCloseALoopIsRefused)
{
    ASSERT_TRUE(api->ConnectParameters(3, 0, 4, 0));  // (4,0) follows (3,0)
    ASSERT_TRUE(api->ConnectParameters(4, 0, 5, 0));  // (5,0) follows (4,0)
    EXPECT_FALSE(api->ConnectParameters(5, 0, 3, 0)); // (3,0) following (5,0) closes the ring
    EXPECT_EQ(Edit(3, 0).kind, 0);
    EXPECT_TRUE(api->CheckConnectionLoops());
}

TEST_F(PlayerApiTest, DisconnectKeepsTheCablesValue)
{
    ParameterRecord source = api->GetParameterBlock(7)[2];
    source.x1 = 0.7f; // a plain record's value
    ASSERT_TRUE(player->SetParameterRecord(7, 2, source));
    const double sourceValue = Edit(7, 2).Value();
    ASSERT_TRUE(api->ConnectParameters(7, 2, 8, 1));
    ASSERT_DOUBLE_EQ(Edit(8, 1).Value(), sourceValue);

    // Host 0 and plain records are left alone.
    api->Disconnect(PluginHostID(0), 1, 0);
    api->Disconnect(PluginHostID(7), 2, 0);
    EXPECT_EQ(Edit(8, 1).kind, kCableKind);
    EXPECT_EQ(Edit(7, 2).x1, 0.7f);

    // The last argument is the kind the record takes on. For kind 26 the value the cable had,
    // clamped to 0 to 1, goes into t1, and x1 becomes 1.
    api->Disconnect(PluginHostID(8), 1, 26);
    const ParameterRecord& plain = Edit(8, 1);
    EXPECT_EQ(plain.kind, 26);
    EXPECT_EQ(plain.link, nullptr);
    EXPECT_FLOAT_EQ(plain.t1, static_cast<float>(std::clamp(sourceValue, 0.0, 1.0)));
    EXPECT_EQ(plain.x1, 1.0f);
    EXPECT_FALSE(api->IsParameterLinked(&Edit(7, 2)));
}

TEST_F(PlayerApiTest, HostTableIsFoundByIndexAndModuleId)
{
    player->GetHost(3).moduleId = 42;
    player->GetHost(40).moduleId = 43; // beyond the looked-up hosts
    player->GetHost(12).moduleId = 44;
    EXPECT_EQ(api->GetHostEntry(3), &player->GetHost(3));
    EXPECT_EQ(api->GetHostEntry(100), nullptr);
    EXPECT_EQ(api->GetHostEntry(-1), nullptr);
    EXPECT_EQ(api->FindHostEntry(42), &player->GetHost(3));
    EXPECT_EQ(api->FindHostEntry(43), nullptr);
    EXPECT_EQ(api->FindHostEntry(0), nullptr);

    std::map<int, HostEntry*> entries;
    // A stale null under 44 shows that ListHostEntries assigns; a map insert would leave an
    // existing key as it was. Id 43 on host 40 is left out, hence two entries.
    entries[44] = nullptr; // overwritten
    api->ListHostEntries(entries);
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[42], &player->GetHost(3));
    EXPECT_EQ(entries[44], &player->GetHost(12));

    api->SetHostColour(3, Color(0xff102030));
    EXPECT_EQ(player->GetHost(3).colour, Color(0xff102030));
    api->SetHostColour(100, Color(0xff102030)); // ignored

    api->SetPortType(4, 9, 6);
    EXPECT_EQ(api->GetPortType(4, 9), 6);
    EXPECT_EQ(player->GetPortType(4, 9), 6);
    api->SetPortType(4, 100, 6);
    EXPECT_EQ(api->GetPortType(4, 100), 0);

    EXPECT_EQ(api->GetChainTree(), &player->GetRoutes());
    EXPECT_EQ(api->GetPlayerRecord(), &player->GetRackLock());
    EXPECT_EQ(api->GetCpuLoadHistory(), player->ReadCpuLoads());
    EXPECT_FALSE(api->IsMultiThreaded());
    EXPECT_EQ(api->GetParameterBlock(100), nullptr);

    // Empty slots count as bypassed and save nothing; a hosted plug-in is
    // never bypassed.
    ByteBuffer state;
    EXPECT_TRUE(api->IsHostBypassed(3));
    EXPECT_TRUE(api->IsHostBypassed(100));
    EXPECT_FALSE(api->SaveHostState(3, state, 0));
    player->GetSlot(3).SetProcessor(std::make_shared<playertest::TestHost>());
    EXPECT_FALSE(api->IsHostBypassed(3));
    EXPECT_TRUE(api->IsHostBypassed(4));
    player->GetSlot(3).SetProcessor(nullptr);
}

TEST_F(PlayerApiTest, SnapshotPublishesTheEditTableToTheAudioTable)
{
    ParameterRecord r = api->GetParameterBlock(9)[0];
    r.x1 = 0.3f;
    ASSERT_TRUE(player->SetParameterRecord(9, 0, r));
    // SetParameterRecord changes the edit table alone. The drawn table follows after
    // SnapshotParameters has published a copy and the player has taken it with TakeParameterTable,
    // which the test calls itself because no audio block runs here.
    EXPECT_NE(api->GetDrawnParameterBlock(9)[0].x1, 0.3f);
    EXPECT_TRUE(api->SnapshotParameters());
    ASSERT_TRUE(player->TakeParameterTable());
    EXPECT_EQ(api->GetDrawnParameterBlock(9)[0].x1, 0.3f);
}

TEST_F(PlayerApiTest, AChainSlotIsMadeThroughARackEditThatPublishesTheTree)
{
    {
        OndrelPlayer::ScopedRackEdit edit(*player);
        RouteNode group;
        group.children.resize(2);
        group.children[0].moduleId = 10; // the chain strip
        group.children[1].moduleId = 11;
        edit.Routes().children = {group};
    }
    // The group starts with two children, so index 4 needs three more nodes, at 2, 3 and 4. The
    // result is the node id of child 4; 0 means failure.
    const uint64_t slot = api->EnsureChainSlot(10, 4);
    ASSERT_NE(slot, 0u);
    ASSERT_EQ(player->GetRoutes().children[0].children.size(), 5u);
    EXPECT_EQ(slot, player->GetRoutes().children[0].children[4].nodeId);
    EXPECT_EQ(player->GetRoutes().children[0].children[4].moduleId, 0);
    // The audio thread's copy already has the slot.
    EXPECT_EQ(player->GetPublishedRack()->routes.children[0].children.size(), 5u);

    EXPECT_EQ(api->EnsureChainSlot(10, 1), player->GetRoutes().children[0].children[1].nodeId) << "an existing slot";
    EXPECT_EQ(player->GetRoutes().children[0].children.size(), 5u);
    EXPECT_EQ(api->EnsureChainSlot(99, 1), 0u) << "no group holds that module";
    EXPECT_EQ(api->EnsureChainSlot(10, -1), 0u);
}
