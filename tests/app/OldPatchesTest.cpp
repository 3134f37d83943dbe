// Patches written before slot blocks could keep the parameter records of
// modules without state text of their own: the factory patches of
// ui/resources/FactoryPatches.zip and one text of each built-in rack, as the
// program wrote them then (tests/app/fixtures/old-patches, one "<name>.patch"
// patch text each). Beside each, "<name>.rack" lists the modules and records
// 0..23 the program loaded from it then. Each must still load to exactly
// those, and saving it untouched must give back its text byte for byte.
#include "RackTestSupport.h"

#include "framework/ArchiveFileTree.h"

#include <cstdio>
#include <map>

using namespace apptest;

namespace
{
juce::File FixtureFolder()
{
    return juce::File(TONVIK_SOURCE_DIR).getChildFile("tests/app/fixtures/old-patches");
}

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The route tree by slot numbers: module ids differ from run to run.
std::string DescribeRoutes(const RouteNode& node, const std::map<int32_t, int>& slots)
{
    std::string text;
    for (const RouteNode& child : node.children)
    {
        const auto found = slots.find(child.moduleId);
        text += "[" + (child.moduleId == 0    ? std::string("-")
                       : found != slots.end() ? std::to_string(found->second)
                                              : "?");
        text += DescribeRoutes(child, slots) + "]";
    }
    return text;
}

// Every module of player 0 with its records 0..23 (kind, value, cable), then
// the route tree.
std::string DescribeRack(TonvikInterface& controller)
{
    OndrelPlayer& player = *controller.GetPlayer();
    std::string text;
    std::map<int32_t, int> slots;
    for (int slot = 0; slot < OndrelPlayer::kSlots; ++slot)
    {
        const auto processor = player.GetSlot(slot).GetProcessor();
        if (processor == nullptr)
            continue;
        if (const int32_t id = player.GetHost(slot).moduleId.load(); id != 0)
            slots.emplace(id, slot);
        text += "host " + std::to_string(slot) + " : " + processor->GetName() + "\n";
        const ParameterRecord* records = player.GetParameterBlock(slot);
        for (int i = 0; i < 24; ++i)
        {
            const ParameterRecord& r = records[i];
            text += "   " + std::to_string(i) + " kind " + std::to_string(r.kind) + " value " + Number(r.x1);
            const auto source = controller.GetModuleHost()->FindParameter(r);
            if (source.first >= 0)
                text += " cable " + std::to_string(source.first) + " " + std::to_string(source.second);
            text += "\n";
        }
    }
    return text + "routes " + DescribeRoutes(player.GetRoutes(), slots) + "\n";
}

std::string FileBytes(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return "(unreadable)";
    return std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
}

std::string PatchText(const juce::File& file, const juce::String& name)
{
    const auto tree = ArchiveFileTree::FromFile(file);
    if (tree == nullptr)
        return "(not a patch file)";
    ByteBuffer text;
    if (tree->ReadFile(name + ".patch", text).isNotEmpty())
        return "(no patch text)";
    return std::string(reinterpret_cast<const char*>(text.data), static_cast<size_t>(text.size));
}
} // namespace

using OldPatches = ControllerTest;

TEST_F(OldPatches, LoadTheSameRacksAndSaveUntouchedToTheSameText)
{
    const juce::Array<juce::File> fixtures = FixtureFolder().findChildFiles(juce::File::findFiles, false, "*.patch");
    ASSERT_EQ(fixtures.size(), 20); // 14 factory patches, 6 built-in racks
    const juce::File work = TestWorkFolder("tonvik-old-patches");
    ASSERT_TRUE(work.isDirectory());
    for (const juce::File& fixture : fixtures)
    {
        const juce::String name = fixture.getFileNameWithoutExtension();
        SCOPED_TRACE(name.toStdString());
        const juce::File copy = work.getChildFile(fixture.getFileName());
        ASSERT_TRUE(fixture.copyFileTo(copy));

        ClearDataFolder(); // each patch on a fresh install
        auto controller = MakeController();
        juce::String error;
        ASSERT_TRUE(controller->LoadPatch(copy.getFullPathName().toStdString(), error)) << error;
        EXPECT_EQ(DescribeRack(*controller), FileBytes(fixture.withFileExtension(".rack")));

        const juce::File saved = work.getChildFile("saved").getChildFile(fixture.getFileName());
        ASSERT_TRUE(saved.getParentDirectory().createDirectory());
        ASSERT_TRUE(controller->SavePatch(saved));
        EXPECT_EQ(PatchText(saved, name), FileBytes(fixture));
        saved.deleteFile();
    }
    work.deleteRecursively();
}
