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
#include "ui/FactoryPatches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct FactoryRack
{
    const char* folder;
    const char* name;
    std::vector<const char*> modules; // one lane after the tracker, hosts 5 on
};

const std::vector<FactoryRack>& FactoryRacks()
{
    // Only modules this build has: the instruments and MIDI outputs the
    // names call for join the racks once they exist.
    static const std::vector<FactoryRack> racks = {
        {"Guitars", "Clarinety Guitar", {"Chain", "Chromatic", "Strike Filter", "Clarinet MOD"}},
        {"Guitars", "Edgy Guitar Solo", {"Pitch Filter", "Strike Filter"}},
        {"Guitars", "Edgy Guitar", {"Chromatic", "Pitch Filter"}},
        {"Guitars", "Fluty Guitar", {"Chromatic", "Scale Filter"}},
        {"Guitars", "Reedy Guitar", {"Chain", "Strike Filter", "Scale Filter", "Sax MOD"}},
        {"Guitars", "Sustain Guitar", {"Chromatic"}},
        {"Guitars", "Thunder Pad 1", {"Auto Bassist", "Chromatic"}},
        {"Guitars", "Thunder Pad 2", {"Auto Bassist", "Scale Filter"}},
        {"Keys", "Acoustic Piano", {"Chromatic", "Strike Filter", "Scale Filter"}},
        {"Keys", "Groovy Organ", {"Chromatic", "Pitch Filter"}},
        {"Keys", "Rhodee", {"Chromatic", "String Filter"}},
        {"Synths", "Strum Ill Sing for You", {"String Filter", "Chromatic"}},
        {"Synths", "Synth Backing", {"Auto Bassist", "Chromatic"}},
        {"Synths", "The Elephant Told You", {"Pitch Filter", "Scale Filter", "Chromatic"}},
    };
    return racks;
}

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
        int host = 5;
        for (const char* module : rack.modules)
        {
            // A "Chain" opens the lane the patch keeps; its colour is fixed, as
            // a new one takes the next colour of the program.
            LoadData data;
            std::unique_ptr<StateTextNode> chainState;
            if (std::string(module) == "Chain")
            {
                chainState = ChainState();
                data.state = chainState.get();
            }
            ASSERT_EQ(controller->MakeChainEntry(host, module, data, false), "") << rack.name << ": " << module;
            lane.SetChild(lane.children.size(), player.GetHost(host).moduleId.load());
            ++host;
        }
        OndrelPlayer::ScopedRackEdit edit(player);
        edit.Routes() = root;
    }

    static std::unique_ptr<StateTextNode> ChainState()
    {
        static const std::string text = "{\ncolor :\n{\nred : 0.41\ngreen : 0.25\nblue : 0.45\n}\n}\n";
        StateTextParser parser(text.data(), static_cast<int32_t>(text.size()));
        auto state = std::make_unique<StateTextNode>();
        return parser.ParseBlock(*state) ? std::move(state) : nullptr;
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
        for (size_t i = 0; i < rack.modules.size(); ++i)
            EXPECT_NE(player.GetHost(static_cast<int>(5 + i)).moduleId.load(), 0) << rack.name << " " << i;
    }
}
