// The plug-in state: the rack as one zstd frame of its patch image, and the
// rack rebuilt from such a block.
#include "RackTestSupport.h"

#include "core/ByteBuffer.h"
#include "framework/ArchiveFileTree.h"

using namespace apptest;

namespace
{
// The patch text the block carries under name, or "<none>".
std::string PatchTextOf(const ByteBuffer& block, const std::string& name)
{
    // A block that cannot be opened as an archive and an archive without the wanted entry give
    // different markers, so a failing comparison tells which of the two happened.
    auto tree = ArchiveFileTree::FromBlock(block.data, static_cast<size_t>(block.size));
    if (tree == nullptr)
        return "<no archive>";
    // Callers pass the bare patch name and the extension is added here: "Default" looks for the
    // entry "Default.patch".
    FileTree* entry = tree->GetFolder(juce::String::fromUTF8((name + ".patch").c_str()));
    if (entry == nullptr || entry->GetData() == nullptr)
        return "<none>";
    // The length comes from the entry's size, not from a terminating zero, and the bytes are
    // copied because the tree ends with this function.
    return std::string(reinterpret_cast<const char*>(entry->GetData()->data),
                       static_cast<size_t>(entry->GetData()->size));
}
} // namespace

using DAWState = ControllerTest;

// The state goes back into the controller that wrote it, and a second state taken afterwards must
// carry the same text, character for character.
TEST_F(DAWState, RoundTripGivesTheSamePatchText)
{
    auto controller = MakeController();
    controller->BuildDefaultRack({});
    ByteBuffer first;
    ASSERT_TRUE(controller->GetDAWState(controller->GetCurrentPatchPath(), first));
    const std::string text = PatchTextOf(first, "Default");
    // Without this check two blocks that both lack the entry would yield the same marker and the
    // comparison at the end would pass on nothing.
    ASSERT_NE(text.find("host 5 : Chain"), std::string::npos) << text;

    juce::String error;
    ASSERT_TRUE(controller->LoadDAWPatch(first.data, first.size, error)) << error;
    EXPECT_EQ(controller->GetCurrentPatchPath(), "Default");
    EXPECT_FALSE(controller->GetPlayer()->IsLoading());
    ByteBuffer second;
    ASSERT_TRUE(controller->GetDAWState(controller->GetCurrentPatchPath(), second));
    EXPECT_EQ(PatchTextOf(second, "Default"), text);
}

TEST_F(DAWState, PatchNameComesFromTheCurrentPatch)
{
    // Left is the current patch handed to GetDAWState, right the entry name the block must then
    // hold. A full path loses its folders and extension, a plain name stays as it is, and "a-b"
    // and the empty name fall back to "Default".
    const std::pair<const char*, const char*> cases[] = {
        {"/home/player/Patches/My Song 2.patch", "My Song 2"},
        {"INTRODUCTION", "INTRODUCTION"},
        {"Clean Lead 7", "Clean Lead 7"},
        {"a-b", "Default"},
        {"", "Default"},
    };
    auto controller = MakeController();
    for (const auto& [current, name] : cases)
    {
        ByteBuffer block;
        ASSERT_TRUE(controller->GetDAWState(current, block));
        EXPECT_NE(PatchTextOf(block, name), "<none>") << current;
    }
}

// The block holds the text of the default rack under the name of a built-in patch. Slot 31
// therefore tells the two ways of restoring apart, together with the missing log line of the
// builder.
TEST_F(DAWState, ABuiltInNameRestoresFromTheBlocksText)
{
    auto controller = MakeController();
    controller->BuildDefaultRack({});
    ByteBuffer block;
    ASSERT_TRUE(controller->GetDAWState("INTRODUCTION", block));
    juce::String error;
    ASSERT_TRUE(controller->LoadDAWPatch(block.data, block.size, error));
    EXPECT_EQ(controller->GetPatchInfo().path, "INTRODUCTION");
    EXPECT_FALSE(controller->GetPatchInfo().isBuiltIn); // the builder did not run
    EXPECT_EQ(FindLine(LogLines(controller->GetLogFile()), "Loading INTRODUCTION patch"), -1);
    EXPECT_NE(controller->GetSlot(31), nullptr); // the default rack's reverb, from the text
}

// A block that cannot be restored leaves the rack a new plug-in instance
// plays (the mini patch, with its MIDI output), never the standalone's
// default rack, which sends no MIDI and plays the dry guitar loud; the log
// says why the block was refused.
TEST_F(DAWState, UnreadableBlocksLeaveTheRackOfANewInstance)
{
    auto controller = MakeController();
    // This block opens as an archive but holds two patches, so it is refused with another error
    // than bytes that are no archive at all.
    ArchiveFileTree two;
    const std::string text = "\"A\" : Patch\n{\n}";
    two.WriteBytes("A.patch", text.data(), static_cast<int32_t>(text.size()));
    two.WriteBytes("B.patch", text.data(), static_cast<int32_t>(text.size()));
    ByteBuffer twoEntries;
    ASSERT_TRUE(two.SerialiseArchive(twoEntries));
    const std::string garbage = "not a zstd frame";

    // The cases only borrow their bytes: twoEntries and garbage have to outlive the loop below.
    struct Case
    {
        const void* data;
        int size;
        const char* error;
    };
    const Case cases[] = {
        {twoEntries.data, twoEntries.size, "Wrong patch format"},
        {garbage.data(), static_cast<int>(garbage.size()), "Unknown format"},
        {nullptr, 0, "Unknown format"},
    };
    for (const Case& c : cases)
    {
        // Slot 20 is filled anew for each case, since the refusal before it emptied the slot.
        // Finding it empty afterwards shows that the old rack was really replaced.
        Place(*controller->GetPlayer(), 20, "Twenty", 9020);
        juce::String error;
        EXPECT_FALSE(controller->LoadDAWPatch(c.data, c.size, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(controller->GetCurrentPatchPath(), "TONVIK MINI");
        EXPECT_EQ(controller->GetSlot(20), nullptr);
        EXPECT_NE(controller->GetSlot(5), nullptr);
        EXPECT_NE(controller->GetSlot(11), nullptr); // MIDI Output
        EXPECT_EQ(controller->GetSlot(31), nullptr); // no default rack
        EXPECT_FALSE(controller->GetPlayer()->IsLoading());
        // The size is part of the expected line, which keeps the cases apart in a log that one
        // controller goes on writing: the 16 bytes of garbage give "Plug-in state of 16 bytes
        // refused (Unknown format)", the null block the same with 0.
        const std::string refused = "Plug-in state of " + std::to_string(c.size) + " bytes refused (" + c.error + ")";
        EXPECT_TRUE(LogLines(controller->GetLogFile()).joinIntoString("\n").contains(refused)) << refused;
    }
}

TEST_F(DAWState, CarriesAndRestoresTheRecordsOfModulesWithoutStateText)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    controller->BuildDefaultRack("Knobs");
    ASSERT_EQ(controller->MakeChainEntry(5, "Chord Name", LoadData{}, false), "");
    ASSERT_EQ(controller->MakeChainEntry(6, "Vibrato", LoadData{}, false), "");
    SetRoutes(player, {Lane({player.GetHost(5).moduleId.load(), player.GetHost(6).moduleId.load()})});
    player.GetParameterBlock(5)[5].SetValue(0.9);
    player.GetParameterBlock(6)[3].SetValue(0.15);
    // The cable runs from parameter 5 of host 5 to parameter 2 of host 6. After the reload,
    // FindParameter on the record at the receiving end must answer with the pair (5, 5).
    ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(5, 5, 6, 2));
    ByteBuffer block;
    ASSERT_TRUE(controller->GetDAWState("Knobs", block));
    const std::string text = PatchTextOf(block, "Knobs");
    // The match runs from the opening to the closing brace, so p5 has to be the only parameter
    // written in that section; the spaces after the value belong to the format too.
    EXPECT_NE(text.find("      parameters :\n      {\n         p5 : 0.90         \n      }\n"), std::string::npos)
        << text;

    // A second controller does the loading, so the values and the cable can only come from the
    // block.
    auto restored = MakeController();
    juce::String error;
    ASSERT_TRUE(restored->LoadDAWPatch(block.data, block.size, error)) << error;
    OndrelPlayer& back = *restored->GetPlayer();
    ASSERT_NE(restored->GetSlot(6), nullptr);
    EXPECT_FLOAT_EQ(back.GetParameterBlock(5)[5].x1, 0.9f);
    EXPECT_FLOAT_EQ(back.GetParameterBlock(6)[3].x1, 0.15f);
    EXPECT_EQ(restored->GetModuleHost()->FindParameter(back.GetParameterBlock(6)[2]), std::make_pair(5, 5));
    ByteBuffer again;
    ASSERT_TRUE(restored->GetDAWState("Knobs", again));
    EXPECT_EQ(PatchTextOf(again, "Knobs"), text);
}
