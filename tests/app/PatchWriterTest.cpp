// The patch writer against exact texts, and the ".patch" file against the
// zstd program.
#include "RackTestSupport.h"

#include "app/PatchWriter.h"
#include "framework/ArchiveFileTree.h"
#include "framework/FileTestSupport.h"

#include <atomic>
#include <thread>

using namespace apptest;

namespace
{
// The rack of the "Default" example: Patch Settings in 34, the tracker in 1,
// a Chain in 5, MIDI Control in 32 and Keyboard in 33; the route tree names
// the tracker and one lane with the Chain.
void BuildExampleRack(OndrelPlayer& player)
{
    // The last argument is the module's ID, by which the route tree refers to it; the number
    // before the name is its slot.
    Place(player, 34, "Patch Settings", 4001);
    Place(player, 1, "Tonvik 3", 4002);
    Place(player, 5, "Chain", 4003);
    Place(player, 32, "MIDI Control", 4004);
    Place(player, 33, "Keyboard", 4005);
    // The modules in 34, 32 and 33 are left out of the route tree on purpose. They are still
    // written: 34 comes first, then the routed modules, then 32 and 33.
    SetRoutes(player, {Module(4002), Lane({4003})});
}

// The comparison is byte by byte, so the indents of three blanks and the missing line break after
// the last brace matter.
const char* const kExampleText = "\"Default\" : Patch\n"
                                 "{\n"
                                 "   host 34 : Patch Settings\n"
                                 "   {\n"
                                 "   }\n"
                                 "   host 1 : Tonvik 3\n"
                                 "   {\n"
                                 "   }\n"
                                 "   host 5 : Chain\n"
                                 "   {\n"
                                 "   }\n"
                                 "   host 32 : MIDI Control\n"
                                 "   {\n"
                                 "   }\n"
                                 "   host 33 : Keyboard\n"
                                 "   {\n"
                                 "   }\n"
                                 "}";

// Returns an entry's bytes as text. A missing entry gives a marker naming it, so a failed
// comparison says what was missing instead of crashing on a null pointer.
std::string EntryText(ArchiveFileTree& tree, const juce::String& entry)
{
    FileTree* found = tree.GetFolder(entry);
    if (found == nullptr || found->GetData() == nullptr)
        return "<missing " + entry.toStdString() + ">";
    const ByteBuffer& data = *found->GetData();
    // Built from pointer and size, so the data needs no terminating zero.
    return std::string(reinterpret_cast<const char*>(data.data), static_cast<size_t>(data.size));
}

std::string WrittenText(OndrelPlayer& player, const std::string& name = "Default")
{
    ArchiveFileTree tree;
    // WritePatch() reports success as an empty string, so a failure prints its message here.
    EXPECT_EQ(WritePatch(tree, name, player), "");
    return EntryText(tree, juce::String::fromUTF8((name + ".patch").c_str()));
}
} // namespace

using PatchWriter = ControllerTest;

TEST_F(PatchWriter, DefaultExampleIsWrittenByteExact)
{
    auto controller = MakeController();
    BuildExampleRack(*controller->GetPlayer());
    ArchiveFileTree tree;
    ASSERT_EQ(WritePatch(tree, "Default", *controller->GetPlayer()), "");
    EXPECT_EQ(EntryText(tree, "Default.patch"), kExampleText);
    // Two entries: the resource folder (empty) and the text.
    ASSERT_EQ(tree.GetEntries().size(), 2u);
    EXPECT_EQ(tree.GetEntries().begin()->first, "Default");
    EXPECT_EQ(tree.GetEntries().begin()->second->GetOwnData().size, 0);
}

TEST_F(PatchWriter, SavedFileIsOneZstdFrameOfTheImage)
{
    auto controller = MakeController();
    BuildExampleRack(*controller->GetPlayer());
    filetest::TempFolder temp;
    // Another extension: the file is written as ".patch" under the same name.
    ASSERT_TRUE(controller->SavePatch(temp / "Default.txt"));
    // The requested name ended in ".txt"; the extension is replaced and not appended, and no file
    // is left under the requested name.
    const juce::File patch = temp / "Default.patch";
    ASSERT_TRUE(patch.existsAsFile());
    EXPECT_FALSE((temp / "Default.txt").exists());

    const juce::File listing = temp / "listing.txt";
    // The zstd program serves as an independent reader. Its error output goes into the same
    // listing, so the failure messages below show it.
    ASSERT_TRUE(filetest::Shell("zstd -lv " + filetest::Quoted(patch) + " > " + filetest::Quoted(listing) + " 2>&1"));
    const juce::String listed = listing.loadFileAsString();
    EXPECT_TRUE(listed.contains("# Zstandard Frames: 1")) << listed;
    ASSERT_TRUE(
        filetest::Shell("zstd -q -d -c " + filetest::Quoted(patch) + " > " + filetest::Quoted(temp / "image.bin")));
    // Unpacked separately, so that the size stated in the listing can be compared with the number
    // of bytes that really come out.
    const filetest::Bytes image = filetest::Read(temp / "image.bin");
    EXPECT_TRUE(listed.contains("Decompressed Size: ") &&
                listed.contains("(" + juce::String(static_cast<int>(image.size())) + " B)"))
        << listed;

    // The range taken below needs at least eight bytes, so the test has to stop here if there are
    // fewer.
    ASSERT_GE(image.size(), 8u);
    EXPECT_EQ(filetest::Bytes(image.begin(), image.begin() + 8),
              (filetest::Bytes{0xC0, 0x02, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00}));
    const std::string bytes(image.begin(), image.end());
    // The terminating zero is part of the search. Without it, "Default" would also be found at the
    // start of "Default.patch".
    EXPECT_NE(bytes.find(std::string("Default") + '\0'), std::string::npos);
    EXPECT_NE(bytes.find(std::string("Default.patch") + '\0'), std::string::npos);
    EXPECT_NE(bytes.find(kExampleText), std::string::npos);
}

TEST_F(PatchWriter, SlotsNamesAndStatesAsTheTextWritesThem)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();

    // An empty rack: slot 34 as "None", no blocks for empty 32 and 33.
    EXPECT_EQ(WrittenText(player, "Empty"), "\"Empty\" : Patch\n{\n   host 34 : None\n   {\n   }\n}");

    // This module alone has content: a state line that must appear inside its block, and a
    // resource file that must land in the patch's folder.
    auto state = Place(player, 5, "Tube_Amp v1.2", 501);
    state->lines = {{"level", 7}};
    state->resource = "impulse.wav";
    Place(player, 6, "Délai", 502);
    Place(player, 7, "Fuzz: Big", 503);
    Place(player, 41, "LiveTrack", 541); // beyond slot 35: kept
    Place(player, 20, "Off The Tree", 520);
    // The zeros are places in a lane without a module and leave nothing in the text. The module
    // 520 in slot 20 is in no lane, so it is not written at all.
    SetRoutes(player, {Lane({501, 0, 502, 503}), Lane({0, 541})});

    ArchiveFileTree tree;
    ASSERT_EQ(WritePatch(tree, "Mix", player), "");
    const std::string text = EntryText(tree, "Mix.patch");
    // The six blanks after "level : 7" belong to the expected text; an editor that trims them
    // breaks the test.
    EXPECT_EQ(text, "\"Mix\" : Patch\n{\n"
                    "   host 34 : None\n   {\n   }\n"
                    "   host 5 : \"Tube_Amp v1.2\"\n   {\n      level : 7      \n   }\n"
                    "   host 6 : \"Délai\"\n   {\n   }\n"
                    "   host 7 : \"Fuzz: Big\"\n   {\n   }\n"
                    "   host 41 : LiveTrack\n   {\n   }\n"
                    "}");
    // The entry holds the UTF-8 bytes of the text; the resource went into the
    // patch's folder.
    EXPECT_EQ(tree.GetFolder("Mix.patch")->GetData()->size, static_cast<int32_t>(text.size()));
    ASSERT_NE(tree.GetFolder("Mix"), nullptr);
    EXPECT_TRUE(tree.GetFolder("Mix")->Exists("impulse.wav"));
}

TEST_F(PatchWriter, LabelsAreBareOnlyForLettersDigitsAndBlanks)
{
    // An underscore, dot, bracket, colon or accented letter is enough to put a name in quotes, and
    // so is an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"Patch Settings", "Patch Settings"}, {"Tonvik 3", "Tonvik 3"}, {"a_b", "\"a_b\""},     {"v1.2", "\"v1.2\""},
        {"Echo (0_5)", "\"Echo (0_5)\""},     {"x:y", "\"x:y\""},       {"Délai", "\"Délai\""}, {"", "\"\""},
    };
    for (const auto& [name, label] : cases)
        EXPECT_EQ(PatchModuleLabel(name), label) << name;
}

TEST_F(PatchWriter, DoubleQuotesInNamesFailTheSaveWithAMessage)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    Place(player, 5, "The \"Big\" Verb", 601);
    SetRoutes(player, {Lane({601})});
    filetest::TempFolder temp;
    EXPECT_FALSE(controller->SavePatch(temp / "Quoted.patch"));
    EXPECT_FALSE((temp / "Quoted.patch").exists());
    EXPECT_TRUE(juce::String(controller->GetModuleHost()->TakeMessage()).contains("The \"Big\" Verb"));

    // With no routes the module in slot 5 is no longer written, so the next failure can only come
    // from the patch's own name.
    SetRoutes(player, {});
    EXPECT_FALSE(controller->SavePatch(temp / "Say \"hi\".patch"));
    EXPECT_TRUE(juce::String(controller->GetModuleHost()->TakeMessage()).contains("double quote"));
    ByteBuffer state;
    // Slot 33 is written without being routed, so its name is enough to make the save fail. The
    // output buffer must then stay empty.
    Place(player, 33, "Key\"board", 602);
    EXPECT_FALSE(controller->GetDAWState("", state));
    EXPECT_EQ(state.size, 0);
}

TEST_F(PatchWriter, FailedWriteIsReportedAndKeepsTheOldFile)
{
    auto controller = MakeController();
    BuildExampleRack(*controller->GetPlayer());
    filetest::TempFolder temp;
    // A folder stands where the file would go.
    ASSERT_TRUE((temp / "Blocked.patch").createDirectory());
    // The folder cannot be replaced by a file, which makes the write fail; it must still be there
    // afterwards.
    EXPECT_FALSE(controller->SavePatch(temp / "Blocked.patch"));
    EXPECT_TRUE((temp / "Blocked.patch").isDirectory());
    EXPECT_TRUE(juce::String(controller->GetModuleHost()->TakeMessage()).startsWith("Could not write the patch file"));
}

// A load holds the rack lock for its whole length and may wait for the
// message thread; the state a host asks for meanwhile must not wait for it.
TEST_F(PatchWriter, WritingDoesNotWaitForALoadInProgress)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    BuildExampleRack(player);
    // Both flags are shared between the two threads, so they have to be atomic.
    std::atomic<bool> locked{false}, release{false};
    std::thread loader([&] {
        const juce::ScopedLock hold(player.GetRackLock());
        locked = true;
        while (!release)
            juce::Thread::sleep(1);
    });
    // Waits until the other thread really holds the lock; otherwise the state might be written
    // before there is anything to wait for.
    while (!locked)
        juce::Thread::sleep(1);
    ByteBuffer state;
    // The lock is released only after this call returns, so a writer that waited for it would hang
    // the test instead of failing a check.
    const bool written = controller->GetDAWState("", state);
    // The thread is released and joined before the first ASSERT. An ASSERT leaves the function,
    // and destroying a thread that is still joinable ends the program.
    release = true;
    loader.join();
    ASSERT_TRUE(written);
    auto tree = ArchiveFileTree::FromBlock(state.data, static_cast<size_t>(state.size));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(EntryText(*tree, "Default.patch"), kExampleText);
}
