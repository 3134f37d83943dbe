// Patch loading by reference and the patch reader, with patch files written
// by the program itself, by hand and by the zstd program.
#include "RackTestSupport.h"
#include "ResourceFolderSupport.h"

#include "app/PatchReference.h"
#include "framework/ArchiveFileTree.h"
#include "framework/FileTestSupport.h"
#include "framework/MotherModuleAPI.h"
#include "framework/SafeLoadPolicy.h"

using namespace apptest;

namespace
{
// The directory arrives as UTF-8 bytes and is converted explicitly, because a juce::String built
// straight from a char pointer expects plain ASCII and would garble other characters in the path.
juce::File PatchesFolder()
{
    return juce::File(juce::String::fromUTF8(TonvikInterface::GetPatchesDirectory().c_str()));
}

// A plain-text patch file in folder.
juce::File WriteTextPatch(const juce::File& folder, const juce::String& fileName, const std::string& text)
{
    // fileName may contain subfolders, as in "Plain/notes.txt", so the parent folder is created
    // before the write, which would fail without it.
    const juce::File file = folder.getChildFile(fileName);
    file.getParentDirectory().createDirectory();
    // The bytes are written by length and unconverted, so text that is not valid UTF-8 reaches the
    // reader exactly as the test spelled it.
    file.replaceWithData(text.data(), text.size());
    return file;
}

// A patch text named name holding the host lines.
std::string PatchText(const std::string& name, const std::string& lines)
{
    // Nothing is put between lines and the closing brace, so the host lines must end with their
    // own newline. PatchText("Bad", "   stray\n") gives four lines: the header, "{", "   stray"
    // and "}".
    return "\"" + name + "\" : Patch\n{\n" + lines + "}";
}

// Saves a rack of one Chain lane as the file relative to the patches folder.
juce::File SaveChainPatch(TonvikInterface& controller, const juce::String& relative)
{
    OndrelPlayer& player = *controller.GetPlayer();
    // The controller's current rack is thrown away here, so several patches saved in a row all
    // start from the same default rack.
    controller.BuildDefaultRack("building");
    controller.MakeChainEntry(5, "Chain", LoadData{}, false);
    // The id is read after MakeChainEntry because each load gives the host a new one; an id taken
    // earlier would not name the Chain just made.
    SetRoutes(player, {Lane({player.GetHost(5).moduleId.load()})});
    const juce::File file = PatchesFolder().getChildFile(relative);
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE(controller.SavePatch(file));
    // The writer gives every file the extension ".patch"; other spellings
    // are made by renaming.
    if (!file.existsAsFile())
    {
        // For "d.PATCH" the writer has made "d.patch", which is moved to the spelling asked for.
        // Where file names ignore case the first check already finds the file and no move happens.
        EXPECT_TRUE(file.withFileExtension(".patch").moveFileTo(file));
    }
    return file;
}

// Empties the module host's log and returns what it held, one character at a time until ReadLog
// reports nothing left. A call whose result is ignored sets a starting point: the next call
// returns just what was logged in between.
std::string ModuleLog(TonvikInterface& controller)
{
    std::string text;
    char c = 0;
    while (controller.GetModuleHost()->ReadLog(&c))
        text += c;
    return text;
}

// Records what the slot is restored with.
class StateProbe : public NamedHost
{
public:
    // The name is the one the patch text gives for host 32, so the probe stands in for the module
    // that line asks for.
    StateProbe() : NamedHost("MIDI Control") {}
    bool LoadState(const LoadData& data) override
    {
        ++loads;
        // Both flags describe the latest load, while loads counts them all; a test that trusts the
        // flags should also check that there was one load.
        sawState = data.state != nullptr;
        sawResource = data.folder != nullptr && data.folder->Exists("notes.txt");
        return true;
    }
    int loads = 0;
    bool sawState = false;
    bool sawResource = false;
};
} // namespace

class LoadPatch : public ControllerTest
{
protected:
    // The folder is emptied before each test because the tests choose patches by index, step and
    // date, and a file left by an earlier one would shift the results.
    void SetUp() override
    {
        ControllerTest::SetUp();
        PatchesFolder().deleteRecursively();
        PatchesFolder().createDirectory();
    }
};

TEST_F(LoadPatch, EmptyReferenceLoadsTheDefaultRack)
{
    auto controller = MakeController();
    // Slot 20 is not filled by the default rack, so finding it empty afterwards shows that the
    // rack was rebuilt and not just added to.
    Place(*controller->GetPlayer(), 20, "Twenty", 8020);
    juce::String error;
    EXPECT_TRUE(controller->LoadPatch("", error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(controller->GetSlot(20), nullptr);
    EXPECT_NE(controller->GetSlot(5), nullptr); // the default rack's Chain
    EXPECT_FALSE(controller->GetPlayer()->IsLoading());
}

TEST_F(LoadPatch, NumbersStepsAndRecentChooseFromTheSortedList)
{
    auto controller = MakeController();
    // Keeps the files in the order they were saved, which differs from the sorted order that
    // numbers and steps refer to.
    juce::Array<juce::File> files;
    for (const char* name :
         {"b.patch", "a.patch", "sub/c.patch", "d.PATCH", "e.patch", "f.patch", "g.patch", "h.patch"})
        files.add(SaveChainPatch(*controller, name));
    const juce::Array<juce::File> sorted = PatchReference::ListPatches(PatchesFolder());
    ASSERT_EQ(sorted.size(), 8);
    EXPECT_EQ(sorted[0].getFileName(), "a.patch");
    EXPECT_EQ(sorted[3].getFileName(), "e.patch"); // "d.PATCH" sorts before "e", "sub/" after "h"
    EXPECT_EQ(sorted[7].getFileName(), "c.patch");

    const auto path = [&](int i) { return sorted[i].getFullPathName().toStdString(); };
    struct Step
    {
        const char* reference;
        int expected; // index into sorted
    };
    juce::String error;
    // Sets the starting point for the table below: index 7, the last of the eight patches.
    ASSERT_TRUE(controller->LoadPatch("7", error));
    EXPECT_EQ(controller->GetCurrentPatchPath(), path(7));
    // Each row starts from the patch the row before it loaded, so their order matters. A signed
    // number moves from the current index and wraps over the 8 files: 7 + 1 gives 0, 0 - 1 gives
    // 7, 5 + 3 gives 0, and 0 - 10 gives -10, which wraps to 6. An unsigned number is an index by
    // itself.
    const Step steps[] = {{"+1", 0}, {"-1", 7}, {"-2", 5}, {"+0", 5}, {"+3", 0}, {"0", 0}, {"-10", 6}};
    for (const Step& s : steps)
    {
        EXPECT_TRUE(controller->LoadPatch(s.reference, error)) << s.reference << " " << error;
        EXPECT_EQ(controller->GetCurrentPatchPath(), path(s.expected)) << s.reference;
    }

    // A current patch that is not in the list: +1 the first, -1 the one
    // before the last.
    controller->BuildDefaultRack("elsewhere");
    // The results fit a current index of -1 for a patch outside the list: -1 + 1 is 0, and -1 - 1
    // is -2, which wraps to 6. The rack is rebuilt before each step because a successful load
    // makes its patch the current one.
    ASSERT_TRUE(controller->LoadPatch("+1", error));
    EXPECT_EQ(controller->GetCurrentPatchPath(), path(0));
    controller->BuildDefaultRack("elsewhere");
    ASSERT_TRUE(controller->LoadPatch("-1", error));
    EXPECT_EQ(controller->GetCurrentPatchPath(), path(6));

    // Recent: the latest modification time.
    for (int i = 0; i < files.size(); ++i)
        files[i].setLastModificationTime(juce::Time(2020, 1, 1 + i, 12, 0));
    // files[3] is "d.PATCH", which is neither first nor last in either order. Without this line
    // the newest file would be the last one saved, "h.patch", so a choice by position cannot pass
    // for a choice by date.
    files[3].setLastModificationTime(juce::Time(2024, 6, 1, 12, 0));
    ASSERT_TRUE(controller->LoadPatch("Recent", error));
    EXPECT_EQ(controller->GetCurrentPatchPath(), files[3].getFullPathName().toStdString());

    // Out of range or overflowing numbers choose nothing, or the first.
    EXPECT_FALSE(controller->LoadPatch("8", error));
    // Eight patches have the indexes 0 to 7, so 8 is the first one out of range. Unlike a step it
    // does not wrap, and the failed load also clears the current path.
    EXPECT_EQ(controller->GetCurrentPatchPath(), "");
    EXPECT_TRUE(controller->LoadPatch("99999999999999999999", error)); // counts as 0
    EXPECT_EQ(controller->GetCurrentPatchPath(), path(0));
}

TEST_F(LoadPatch, StepsWithAnEmptyListFallBackToTheDefaultRack)
{
    auto controller = MakeController();
    // With no patches there is no list size to wrap a step by and no newest file to pick, so these
    // references must all fail cleanly. Plain names that match no file end the same way, with the
    // default rack and no current path.
    for (const char* reference : {"+1", "-1", "3", "Recent", "missing.patch", "notes.txt"})
    {
        juce::String error;
        EXPECT_FALSE(controller->LoadPatch(reference, error)) << reference;
        EXPECT_EQ(controller->GetCurrentPatchPath(), "") << reference;
        EXPECT_NE(controller->GetSlot(5), nullptr) << reference;
    }
}

TEST_F(LoadPatch, ARenamedPatchFileStillLoads)
{
    auto controller = MakeController();
    const juce::File saved = SaveChainPatch(*controller, "Original.patch");
    const juce::File renamed = PatchesFolder().getChildFile("Renamed.patch");
    // Only the file name changes; the text inside stays as it was saved, so loading must not
    // depend on the two agreeing.
    ASSERT_TRUE(saved.moveFileTo(renamed));
    juce::String error;
    EXPECT_TRUE(controller->LoadPatch("Renamed.patch", error)) << error;
    EXPECT_EQ(controller->GetCurrentPatchPath(), renamed.getFullPathName().toStdString());
    EXPECT_NE(controller->GetSlot(5), nullptr);
    // Loading gives the Chain a new id, so the expected text is built from the host's record after
    // the load. Describe writes a lane as its module ids in brackets.
    EXPECT_EQ(Describe(controller->GetPlayer()->GetRoutes()),
              "[" + std::to_string(controller->GetPlayer()->GetHost(5).moduleId.load()) + "]");
}

TEST_F(LoadPatch, APlainTextPatchLoadsWithItsSiblingFolder)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    auto probe = std::make_shared<StateProbe>();
    // The probe has to be in its slot before the load, since the test is about a module that is
    // already there receiving the patch's state.
    player.GetSlot(32).SetProcessor(probe);
    const juce::File file =
        WriteTextPatch(PatchesFolder(), "Plain.patch",
                       PatchText("Plain", "   host 32 : MIDI Control\n   {\n      learn : 1\n   }\n"
                                          "   host 5 : Chain\n   {\n   }\n   host 12 : Chain\n   {\n   }\n"));
    // The folder carries the patch's name, "Plain", and lies beside the patch file. That is where
    // the probe looks for "notes.txt" through the folder it is handed.
    WriteTextPatch(PatchesFolder(), "Plain/notes.txt", "resource");
    juce::String error;
    EXPECT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(probe->loads, 1);
    EXPECT_TRUE(probe->sawState);
    EXPECT_TRUE(probe->sawResource);
    EXPECT_EQ(controller->GetSlot(32), probe); // restored, not replaced
    // Each Chain opens a lane of its own here, in the order 5, 12. Host 32 is restored but does
    // not appear in the routes.
    EXPECT_EQ(Describe(player.GetRoutes()), "[" + std::to_string(player.GetHost(5).moduleId.load()) + "][" +
                                                std::to_string(player.GetHost(12).moduleId.load()) + "]");
}

// A plain-text patch's name names its resource folder beside the patch
// file. The committed patch "../outside" (ZynReverb with its state in
// "plugin 13.bin") gets no folder: the file of that name outside the patch's
// folder is never opened and the reader logs why. The same patch named
// "Escape" reads the file from its own folder.
TEST_F(LoadPatch, APatchNameNeverLeadsOutOfThePatchFolder)
{
    auto controller = MakeController();
    if (!ListZynReverb(*controller))
        GTEST_SKIP() << "zynaddsubfx-vst is not installed";
    struct Case
    {
        const char* name;
        const char* stateFolder;
        bool opened;
    };
    // The patch lies in "shared", so "../outside" would lead to the folder "outside" directly
    // under the patches folder. The second row puts the file where the name "Escape" leads and
    // proves that the watch does notice a permitted read.
    const Case cases[] = {{"../outside", "outside", false}, {"Escape", "shared/Escape", true}};
    for (const Case& c : cases)
    {
        std::string text = EscapingPatchText();
        ASSERT_NE(text.find("../outside"), std::string::npos);
        // The 10 is the length of "../outside"; it has to change together with the searched text,
        // or part of the old name would stay in the patch.
        text.replace(text.find("../outside"), 10, c.name);
        const juce::File file = WriteTextPatch(PatchesFolder(), "shared/Escape.patch", text);
        const juce::File state =
            WriteTextPatch(PatchesFolder(), juce::String(c.stateFolder) + "/plugin 13.bin", "not a plug-in state");
        // The watch starts after the state file is written, so that the folder exists and the
        // test's own write is not counted as an open.
        FolderOpenWatch watch(state.getParentDirectory());
        ASSERT_TRUE(watch.IsWatching());
        // Drops earlier log lines, so that the refusal logged in the first case is not found again
        // in the second.
        ModuleLog(*controller);
        juce::String error;
        // A refused folder does not fail the load: the patch still loads and slot 13 is still
        // filled, without the state from that file.
        EXPECT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << c.name << ": " << error;
        EXPECT_NE(controller->GetSlot(13), nullptr) << c.name;
        EXPECT_EQ(watch.Opens("plugin 13.bin") > 0, c.opened) << c.name;
        EXPECT_EQ(ModuleLog(*controller).find("is not a folder name") != std::string::npos, !c.opened) << c.name;
    }
}

// Patch text is 8-bit text: a name whose bytes are not UTF-8 reads as their
// Latin-1 characters (JUCE's UTF-8 reading wrote past its buffer on such
// bytes; the committed patch is the one the patch fuzz harness found).
TEST_F(LoadPatch, NamesThatAreNotUtf8ReadAsLatin1)
{
    auto controller = MakeController();
    const juce::File found = juce::File(TONVIK_SOURCE_DIR).getChildFile("tests/app/fixtures/not-utf8-names.patch");
    const juce::File copy = PatchesFolder().getChildFile("Found.patch");
    // Works on a copy, so the committed fixture stays untouched and the load runs from the patches
    // folder like the others.
    ASSERT_TRUE(found.copyFileTo(copy));
    juce::String error;
    EXPECT_FALSE(controller->LoadPatch(copy.getFullPathName().toStdString(), error));

    // The text stops after the host line, with no block and no closing brace, so the load fails.
    // The error message then quotes the name, which is how the test sees how its bytes were read.
    const juce::File file = WriteTextPatch(PatchesFolder(), "Bytes.patch",
                                           "\"Bytes\" : Patch\n{\n   host 5 : \"Chain\xff\xbf\xbf\xbf\xe9\"\n");
    EXPECT_FALSE(controller->LoadPatch(file.getFullPathName().toStdString(), error));
    juce::String name = "Chain";
    // In Latin-1 a byte's value is its character code, so the five bytes become five characters
    // and 0xe9 becomes U+00E9. UTF-8 decoding would not give this text.
    for (const int byte : {0xff, 0xbf, 0xbf, 0xbf, 0xe9})
        name += juce::String::charToString(static_cast<juce::juce_wchar>(byte));
    EXPECT_EQ(error, "Error loading plugin " + name + " in patch Bytes.patch");
}

TEST_F(LoadPatch, ReaderRoutesLanesMixerAndHighSlots)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    // Mixes the cases that decide a module's lane: Chains below the mixer, a module following a
    // Chain, the mixer under a wrong host number, modules after the mixer, and hosts from 36 up.
    const juce::File file = WriteTextPatch(PatchesFolder(), "Routes.patch",
                                           PatchText("Routes", "   host 5 : Chain\n   {\n   }\n"
                                                               "   host 7 : \"Reverb:hall.wav\"\n   {\n   }\n"
                                                               "   host 12 : Chain\n   {\n   }\n"
                                                               "   host 9 : Mixer\n   {\n   }\n"
                                                               "   host 27 : Chain\n   {\n   }\n"
                                                               "   host 31 : Reverb\n   {\n   }\n"
                                                               "   host 36 : Chain\n   {\n   }\n"
                                                               "   host 44 : Chain\n   {\n   }\n"
                                                               "   host 45 : Chain\n   {\n   }\n"));
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch("Routes.patch", error));
    // "Mixer" loads into slot 26, whatever host its line names, and leads the
    // lane after the chains.
    EXPECT_EQ(error, "");
    ASSERT_NE(controller->GetSlot(26), nullptr);
    EXPECT_EQ(controller->GetSlot(26)->GetName(), "Mixer");
    EXPECT_EQ(controller->GetSlot(9), nullptr);
    const auto id = [&](int host) { return std::to_string(player.GetHost(host).moduleId.load()); };
    // An id of 0 means an empty host. It is ruled out here because the expected routes below are
    // built from the same ids and would not reveal a module that failed to load.
    EXPECT_NE(id(26), "0");
    EXPECT_NE(id(36), "0"); // loaded, but slots 32 to 39 never enter the tree
    // Host 7 joins the lane opened by host 5, and host 12 opens the second. Hosts 27 and 31 follow
    // the mixer, so the Chain in 27 opens no lane. Hosts 44 and 45 share a last lane that begins
    // with an entry of id 0.
    EXPECT_EQ(Describe(player.GetRoutes()), "[" + id(5) + "," + id(7) + "][" + id(12) + "][" + id(26) + "," + id(27) +
                                                "," + id(31) + "][0," + id(44) + "," + id(45) + "]");
}

TEST_F(LoadPatch, DamagedLinesAndTexts)
{
    struct Case
    {
        const char* lines; // between the patch's braces
        bool loads;
        const char* error;
    };
    // A bad host number skips that entry and reports it, but the load goes on. A damaged block
    // ends the load: in the fourth row three braces open after the host line and just two close,
    // counting the one PatchText adds. An unlisted plug-in is reported without failing, and a
    // stray line is passed over silently.
    const Case cases[] = {
        {"   host 0 : Chain\n   {\n   }\n   host 5 : Chain\n   {\n   }\n", true, "Error parsing patch"},
        {"   host 150 : Chain\n   {\n   }\n", true, "Error parsing patch"},
        {"   host 99999999999999 : Chain\n   {\n   }\n", true, "Error parsing patch"},
        {"   host 5 : Chain\n   {\n      a : { { b : 1\n   }\n", false,
         "Error loading plugin Chain in patch Bad.patch"},
        {"   host 5 : Chain\n   a : 1\n", false, "Error loading plugin Chain in patch Bad.patch"},
        {"   host 5 : Echo (0_5)\n   {\n   }\n", true,
         "The plug-in \"Echo (0_5)\" is not in the scanned plug-in list: scan for plug-ins, then load it again."},
        {"   stray\n   host 5 : Chain\n   {\n   }\n", true, ""},
    };
    for (const Case& c : cases)
    {
        // A new controller for each row keeps modules and the current path of one load from
        // showing up in the checks of the next.
        auto controller = MakeController();
        WriteTextPatch(PatchesFolder(), "Bad.patch", PatchText("Bad", c.lines));
        juce::String error;
        EXPECT_EQ(controller->LoadPatch("Bad.patch", error), c.loads) << c.lines;
        EXPECT_EQ(error, c.error) << c.lines;
        // A failed load leaves the default rack and no current patch.
        if (!c.loads)
        {
            EXPECT_EQ(controller->GetCurrentPatchPath(), "");
        }
    }

    auto controller = MakeController();
    // These texts bypass PatchText because the damage is in what it would write correctly: the
    // type word in the header and the final brace. The two faults give differently worded
    // messages.
    const std::pair<const char*, const char*> texts[] = {
        {"\"Bad\" : Patsch\n{\n}", "Error Parsing patch: Bad.patch"},
        {"\"Bad\" : Patch\n{\n   host 5 : Chain\n   {\n   }\n", "Error reading Patch: Bad.patch"},
    };
    for (const auto& [text, message] : texts)
    {
        WriteTextPatch(PatchesFolder(), "Bad.patch", text);
        juce::String error;
        EXPECT_FALSE(controller->LoadPatch("Bad.patch", error)) << text;
        EXPECT_EQ(error, message);
        EXPECT_EQ(controller->GetCurrentPatchPath(), "");
        EXPECT_NE(controller->GetSlot(5), nullptr); // the default rack
    }
}

TEST_F(LoadPatch, ModuleLibraryOutsideTheModulesFolderIsRefused)
{
    auto controller = MakeController();
    filetest::TempFolder outside;
    const juce::File library = outside / "Evil.so";
    library.replaceWithText("not a library");
    // Covers both ways out of the modules folder: an absolute path to a file that exists, and a
    // relative path that climbs with "..".
    WriteTextPatch(PatchesFolder(), "Library.patch",
                   PatchText("Library", "   host 6 : \"" + library.getFullPathName().toStdString() +
                                            "\"\n   {\n   }\n   host 7 : \"../../Escape.dylib\"\n   {\n   }\n"));
    ModuleLog(*controller); // drop what start-up logged
    juce::String error;
    EXPECT_TRUE(controller->LoadPatch("Library.patch", error));
    // Both libraries are refused, yet the load succeeds and error holds the message for host 7,
    // the later one. The refusal of host 6 is therefore looked for in the log.
    EXPECT_TRUE(error.startsWith("The module library \"../../Escape.dylib\" was not loaded")) << error;
    EXPECT_EQ(controller->GetSlot(6), nullptr);
    EXPECT_EQ(controller->GetSlot(7), nullptr);
    const std::string log = ModuleLog(*controller);
    EXPECT_NE(log.find("Refused to load a module library from outside the module library folder: " +
                       library.getFullPathName().toStdString()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("../../Escape.dylib"), std::string::npos);
}

TEST_F(LoadPatch, LegacyPatchThatIsNoXmlLeavesTheDefaultRack)
{
    auto controller = MakeController();
    // The file is named ".opatch" and holds no XML, so the load must end with the message for that
    // format and without a current patch.
    WriteTextPatch(PatchesFolder(), "Old.opatch", "not xml at all");
    juce::String error;
    EXPECT_FALSE(controller->LoadPatch("Old.opatch", error));
    EXPECT_EQ(error, ".opatch file couldnt be read");
    EXPECT_TRUE(controller->GetCurrentPatchPath().empty());
}

// A patch naming a module this build cannot make loads without it, and the
// log names it.
TEST_F(LoadPatch, AModuleThatCannotBeMadeIsLogged)
{
    auto controller = MakeController();
    WriteTextPatch(PatchesFolder(), "Missing.patch",
                   PatchText("Missing", "   host 5 : Chain\n   {\n   }\n   host 7 : \"No Such Module\"\n   {\n   }\n"));
    juce::String error;
    EXPECT_TRUE(controller->LoadPatch("Missing.patch", error));
    EXPECT_EQ(controller->GetSlot(7), nullptr);
    const juce::StringArray lines = LogLines(controller->GetLogFile());
    // Reads the controller's log file, not the module host's log that ModuleLog empties. The text
    // after the colon is left out of the comparison.
    EXPECT_GE(FindLine(lines, "Error: the module No Such Module could not be made: "), 0) << lines.joinIntoString("\n");
}
