// The factory patches built into the program. The racks below are their
// source: each is built on a real controller and written by the program's
// own patch writer. The test proves that the built-in archive holds exactly
// these patches and that each loads back.
//
// To rebuild ui/resources/FactoryPatches.zip after changing a rack, run
//   TONVIK_WRITE_FACTORY_PATCHES=1 build/bin/test_ui --gtest_filter=FactoryPatches*
// and build again.
#include "app/ControllerTestSupport.h"

#include "engine/OndrelPlayer.h"
#include "framework/ArchiveFileTree.h"
#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "framework/LoadData.h"
#include "tests/engine/PlayerTestSupport.h"
#include "ui/FactoryPatches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct FactoryRack
{
    const char* folder;
    const char* name;
    std::vector<const char*> modules; // one lane after the tracker: a chain in host 5, these from 6 on
};

const std::vector<FactoryRack>& FactoryRacks()
{
    // Only modules this build has: the instruments and MIDI outputs the
    // names call for join the racks once they exist.
    static const std::vector<FactoryRack> racks = {
        {"Guitars", "Clarinety Guitar", {"Chromatic", "Strike Filter", "Clarinet MOD"}},
        {"Guitars", "Edgy Guitar Solo", {"Pitch Filter", "Strike Filter"}},
        {"Guitars", "Edgy Guitar", {"Chromatic", "Pitch Filter"}},
        {"Guitars", "Fluty Guitar", {"Chromatic", "Scale Filter"}},
        {"Guitars", "Reedy Guitar", {"Strike Filter", "Scale Filter", "Sax MOD"}},
        {"Guitars", "Sustain Guitar", {"Chromatic"}},
        {"Guitars", "Thunder Pad 1", {"Auto Bassist", "Chromatic", "Test Synth"}},
        {"Guitars", "Thunder Pad 2", {"Auto Bassist", "Scale Filter", "Test Synth"}},
        {"Keys", "Acoustic Piano", {"Chromatic", "Strike Filter", "Scale Filter", "mda Piano"}},
        {"Keys", "Groovy Organ", {"Chromatic", "Pitch Filter"}},
        {"Keys", "Rhodee", {"Chromatic", "String Filter", "mda ePiano"}},
        {"Synths", "Strum Ill Sing for You", {"String Filter", "Chromatic"}},
        {"Synths", "Synth Backing", {"Auto Bassist", "Chromatic", "mda JX10"}},
        {"Synths", "The Elephant Told You", {"Pitch Filter", "Scale Filter", "Chromatic", "mda DX10"}},
    };
    return racks;
}

constexpr int kChainHost = 5;

// The chain of every factory lane, with a colour of its own: a new chain
// would take the next hue of the program's running sequence.
struct ChainState
{
    ChainState()
        : root(StateTextParser::Parse("state : S\n{\n   enable : 1.00\n   color :\n   {\n      red : 0.45\n"
                                      "      green : 0.25\n      blue : 0.41\n   }\n}\n"))
    {
        data.state = root.get();
    }
    std::unique_ptr<StateTextNode> root;
    LoadData data;
};

class FactoryPatchesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apptest::ClearDataFolder();
        controller =
            std::make_unique<TonvikInterface>("Tonvik", "3.0.54", juce::AudioProcessor::wrapperType_Standalone, "");
    }
    void TearDown() override { controller.reset(); }

    // The rack of the recipe in player 0: the tracker, then one lane.
    void Build(const FactoryRack& rack)
    {
        OndrelPlayer& player = *controller->GetPlayer();
        controller->BuildDefaultRack(rack.name);
        controller->LoadTrackerModule(LoadData{});
        RouteNode root;
        root.InsertChild(0).moduleId = player.GetHost(1).moduleId.load();
        RouteNode& lane = root.InsertChild(1);
        // A lane begins with its chain: that is where the patch reader starts
        // one again, so the lane the tracker's notes run through comes back.
        const ChainState chain;
        ASSERT_NE(chain.root, nullptr);
        ASSERT_EQ(controller->MakeChainEntry(kChainHost, "Chain", chain.data, false), "") << rack.name;
        lane.SetChild(0, player.GetHost(kChainHost).moduleId.load());
        int host = kChainHost + 1;
        for (const char* module : rack.modules)
        {
            ASSERT_EQ(controller->MakeChainEntry(host, module, LoadData{}, false), "") << rack.name << ": " << module;
            lane.SetChild(lane.children.size(), player.GetHost(host).moduleId.load());
            ++host;
        }
        OndrelPlayer::ScopedRackEdit edit(player);
        edit.Routes() = root;
    }

    // The patch text the writer makes of the recipe now.
    std::string PatchText(const FactoryRack& rack)
    {
        Build(rack);
        const juce::File file = juce::File::createTempFile("").getSiblingFile(rack.name).withFileExtension(".patch");
        EXPECT_TRUE(controller->SavePatch(file));
        const std::string text = TextOf(file, rack.name);
        file.deleteFile();
        return text;
    }

    static std::string TextOf(const juce::File& patch, const std::string& name)
    {
        const auto tree = ArchiveFileTree::FromFile(patch);
        if (tree == nullptr)
            return "(not a patch file)";
        ByteBuffer text;
        if (tree->ReadFile(juce::String(name) + ".patch", text).isNotEmpty())
            return "(no patch text)";
        return std::string(reinterpret_cast<const char*>(text.data), static_cast<size_t>(text.size));
    }

    std::unique_ptr<TonvikInterface> controller;
};
} // namespace

TEST_F(FactoryPatchesTest, TheBuiltInPatchesAreTheRacksWrittenByThePatchWriterAndLoadBack)
{
    if (std::getenv("TONVIK_WRITE_FACTORY_PATCHES") != nullptr)
    {
        const juce::File staging = juce::File::createTempFile("").getSiblingFile("tonvik-factory-patches");
        staging.deleteRecursively();
        juce::ZipFile::Builder zip;
        for (const FactoryRack& rack : FactoryRacks())
        {
            Build(rack);
            const juce::String path = juce::String("Factory/") + rack.folder + "/" + rack.name + ".patch";
            const juce::File file = staging.getChildFile(path);
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE(controller->SavePatch(file)) << rack.name;
            zip.addFile(file, 9, path);
        }
        const juce::File target = juce::File(TONVIK_SOURCE_DIR).getChildFile("ui/resources/FactoryPatches.zip");
        target.deleteFile();
        juce::FileOutputStream out(target);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(zip.writeToStream(out, nullptr));
        out.flush();
        staging.deleteRecursively();
        GTEST_SKIP() << "wrote " << target.getFullPathName() << "; build again to take it in";
    }

    const juce::File patches(juce::String::fromUTF8(TonvikInterface::GetPatchesDirectory().c_str()));
    ASSERT_TRUE(ExtractFactoryPatches(patches));
    for (const FactoryRack& rack : FactoryRacks())
    {
        const juce::File file =
            patches.getChildFile(juce::String("Factory/") + rack.folder + "/" + rack.name + ".patch");
        ASSERT_TRUE(file.existsAsFile()) << rack.name;
        EXPECT_EQ(TextOf(file, rack.name), PatchText(rack)) << rack.name;

        juce::String error;
        controller->BuildDefaultRack("");
        EXPECT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << rack.name << ": " << error;
        EXPECT_EQ(controller->GetPatchInfo().path, file.getFullPathName().toStdString());
        OndrelPlayer& player = *controller->GetPlayer();
        std::vector<int32_t> lane{player.GetHost(kChainHost).moduleId.load()};
        for (size_t i = 0; i < rack.modules.size(); ++i)
        {
            lane.push_back(player.GetHost(static_cast<int>(kChainHost + 1 + i)).moduleId.load());
            EXPECT_NE(lane.back(), 0) << rack.name << " " << i;
        }
        // The lane comes back as it was built, after the tracker's row.
        const RouteNode& routes = player.GetRoutes();
        ASSERT_EQ(routes.children.size(), 2u) << rack.name;
        std::vector<int32_t> loaded;
        for (const RouteNode& node : routes.children[1].children)
            loaded.push_back(node.moduleId);
        EXPECT_EQ(loaded, lane) << rack.name;
    }
}

// The pads sound: a note played into the loaded "Thunder Pad" racks comes out
// of their Test Synth.
TEST_F(FactoryPatchesTest, ThePadPatchesSoundAPlayedNote)
{
    const juce::File patches(juce::String::fromUTF8(TonvikInterface::GetPatchesDirectory().c_str()));
    ASSERT_TRUE(ExtractFactoryPatches(patches));
    for (const char* name : {"Thunder Pad 1", "Thunder Pad 2"})
    {
        juce::String error;
        const juce::File file = patches.getChildFile(juce::String("Factory/Guitars/") + name + ".patch");
        ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << name << ": " << error;
        OndrelPlayer& player = *controller->GetPlayer();
        ASSERT_NE(player.GetSlot(8).GetProcessor(), nullptr) << name;
        EXPECT_EQ(player.GetSlot(8).GetProcessor()->GetName(), "Test Synth") << name;

        controller->EnableOutputProcessing(true);
        auto tracker = std::make_shared<playertest::FakeTracker>();
        player.GetSlot(1).SetProcessor(tracker);
        tracker->AddVoice(4001, 40.0f, 100.0f);
        SignalBlock in{128};
        SignalBlock::StereoArea out{};
        ControllerList controllers;
        double power = 0.0;
        for (int block = 0; block < 30; ++block)
        {
            out.count = 128;
            player.Process(in, out, -1, controllers, nullptr, block, 48000, -1, -1, -1);
            tracker->out.notes.AgeAll();
            for (int i = 0; block >= 10 && i < 128; ++i)
                power += double(out.left[i]) * out.left[i] + double(out.right[i]) * out.right[i];
        }
        EXPECT_GT(power, 1e-4) << name;
    }
}

// The patches with a built-in synth sound a note a stand-in tracker plays
// through their lane.
TEST_F(FactoryPatchesTest, ThePatchesWithASynthSoundAPlayedNote)
{
    const juce::File patches(juce::String::fromUTF8(TonvikInterface::GetPatchesDirectory().c_str()));
    ASSERT_TRUE(ExtractFactoryPatches(patches));
    int synths = 0;
    for (const FactoryRack& rack : FactoryRacks())
    {
        const bool hasSynth = std::any_of(rack.modules.begin(), rack.modules.end(),
                                          [](const char* module) { return std::strncmp(module, "mda ", 4) == 0; });
        if (!hasSynth)
            continue;
        ++synths;
        juce::String error;
        controller->BuildDefaultRack("");
        const juce::File file =
            patches.getChildFile(juce::String("Factory/") + rack.folder + "/" + rack.name + ".patch");
        ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << rack.name << ": " << error;
        controller->EnableOutputProcessing(true);
        OndrelPlayer& player = *controller->GetPlayer();
        SignalBlock in(128);
        SignalBlock::StereoArea out{};
        ControllerList controllers;
        // The loaded rack is taken in at the first block; the stand-in
        // tracker replaces the patch's after it.
        out.count = 128;
        player.Process(in, out, -1, controllers, nullptr, 0, 48000, -1, -1, -1);
        auto tracker = std::make_shared<playertest::FakeTracker>();
        player.GetSlot(1).SetProcessor(tracker);
        tracker->AddVoice(4001, 45.0f, 100.0f);
        float peak = 0.0f;
        for (int b = 1; b < 40; ++b)
        {
            out.count = 128;
            player.Process(in, out, -1, controllers, nullptr, b, 48000, -1, -1, -1);
            tracker->out.notes.AgeAll();
            for (int i = 0; i < 128; ++i)
                peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
        }
        EXPECT_GT(peak, 1e-3f) << rack.name;
    }
    EXPECT_EQ(synths, 4);
}
