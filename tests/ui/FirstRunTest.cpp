// The program's render loop on a real controller: the first-run flow (the
// factory patches unpacked, the terms page as the only view, acceptance once
// per version), the held key, the sprite-server questions and the style.
#include "FrameDriver.h"
#include "app/ControllerTestSupport.h"

#include "core/Texture.h"
#include "engine/StandaloneDeviceHost.h"
#include "framework/InstrumentKind.h"
#include "framework/PatchInfo.h"
#include "render/SpriteServer.h"
#include "ui/EULAView.h"
#include "ui/FactoryPatches.h"
#include "ui/FileSelectorView.h"
#include "ui/MainComponent.h"
#include "ui/Rack.h"
#include "ui/PreferencesView.h"
#include "ui/SpriteServerHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <memory>
#include <set>

using uitest::FrameDriver;

namespace
{
// Paths are relative to the patches folder and use forward slashes. Tests compare the whole set
// with the files found on disk and with the archive's listing, so a missing, renamed or extra
// patch fails, while the order of entries doesn't matter.
const std::set<std::string> kFactoryPatches = {"Factory/Guitars/Clarinety Guitar.patch",
                                               "Factory/Guitars/Edgy Guitar Solo.patch",
                                               "Factory/Guitars/Edgy Guitar.patch",
                                               "Factory/Guitars/Fluty Guitar.patch",
                                               "Factory/Guitars/Reedy Guitar.patch",
                                               "Factory/Guitars/Sustain Guitar.patch",
                                               "Factory/Guitars/Thunder Pad 1.patch",
                                               "Factory/Guitars/Thunder Pad 2.patch",
                                               "Factory/Keys/Acoustic Piano.patch",
                                               "Factory/Keys/Groovy Organ.patch",
                                               "Factory/Keys/Rhodee.patch",
                                               "Factory/Synths/Strum Ill Sing for You.patch",
                                               "Factory/Synths/Synth Backing.patch",
                                               "Factory/Synths/The Elephant Told You.patch"};

// The directory arrives as UTF-8 bytes and is decoded explicitly, because JUCE's plain char
// constructor is meant for ASCII and would garble a path with other letters.
juce::File PatchesFolder()
{
    return juce::File(juce::String::fromUTF8(TonvikInterface::GetPatchesDirectory().c_str()));
}

// The search is recursive and takes any file name, so a leftover that is not a patch also shows up
// in the comparison. Folders themselves are not listed, and a folder without files gives an empty
// set.
std::set<std::string> PatchFilesBelow(const juce::File& folder)
{
    std::set<std::string> names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, true, "*"))
        names.insert(file.getRelativePathFrom(folder).toStdString());
    return names;
}

// A tool that cannot be started yields a bracketed message instead of output. That text matches
// none of the patterns the callers look for, so the test fails and prints the reason.
std::string RunTool(const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start(command))
        return "(could not start " + command[0].toStdString() + ")";
    // Output is read to its end before waiting; a child blocked on a full pipe would otherwise
    // never finish.
    const juce::String output = process.readAllProcessOutput();
    process.waitForProcessToFinish(10000);
    return output.toStdString();
}

bool HasSpriteOf(const std::vector<Sprite>& sprites, const Texture* texture)
{
    return std::any_of(sprites.begin(), sprites.end(),
                       [texture](const Sprite& s) { return s.kind == kSpriteTexture && s.texture == texture; });
}

// The answers are constants that differ from the loop's answers without a server, and the two
// scales differ from each other, so a question forwarded to the wrong method is noticed.
class FakeServer : public SpriteServer
{
public:
    void Attach(juce::Component&) override {}
    void Detach() override {}
    void SetBounds(int, int, int, int) override {}
    float GetDisplayScale() override { return 2.5f; }
    float GetPixelScale() override { return 2.0f; }
    unsigned char IsTextureUploaded(int page) override { return page == 1 ? 1 : 0; }
    bool IsRunning() override { return true; }
    bool GetStats(int& a, int& b, int& c) override
    {
        a = 1200;
        b = 60;
        c = 17;
        return true;
    }
    bool RequestScreenshot() override
    {
        ++screenshots;
        return true;
    }
    int screenshots = 0;
};

// The server pointer starts as null, which gives a test the case without a server until it sets
// one. Shortcut keys are recorded but reported as not handled, so the pushed keys can also be
// found in the loop's queue.
class FakeOwner : public SpriteServerHost
{
public:
    SpriteServer* GetSpriteServer() override { return server; }
    bool HandleShortcutKey(const Keys::KeyPress& key) override
    {
        shortcuts.push_back(key.keyCode);
        return false;
    }
    SpriteServer* server = nullptr;
    std::vector<int> shortcuts;
};

class FirstRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder is cleared before the controller exists, so each test begins as a first run
        // with no marker or patches from the test before.
        apptest::ClearDataFolder();
        controller =
            std::make_unique<TonvikInterface>("Tonvik", "3.0.54", juce::AudioProcessor::wrapperType_Standalone, "");
        // The loop is built on a reference to the controller and a pointer to the owner, so both
        // must outlive it. TearDown therefore releases the loop first, and a test that replaces
        // the two has to keep the same order.
        loop = std::make_unique<MainComponent>(*controller, &owner);
    }
    void TearDown() override
    {
        loop.reset();
        controller.reset();
    }

    // The result is null unless the terms are the only view, so a non-null result checks both at
    // once. A frame can close the view, so ask again after each frame instead of keeping the
    // pointer.
    EULAView* Terms() { return loop->GetViewCount() == 1 ? dynamic_cast<EULAView*>(loop->GetView(0)) : nullptr; }
    // Frames with the pointer resting in the bottom quarter until the button
    // shows; the number of frames that took.
    int ScrollToTheEnd()
    {
        driver.Run(*loop); // the page arrives at the end of the first frame
        // The bottom quarter of the 700-pixel area starts at y 525, so 600 lies well inside it.
        loop->InputMove(500, 600);
        // The limit of 100 frames ends the wait if the button never shows; -1 reports that as well
        // as the terms vanishing or another view joining them.
        for (int frame = 1; frame <= 100; ++frame)
        {
            driver.Run(*loop);
            if (Terms() == nullptr || driver.drawn.size() != 1)
                return -1;
            if (HasSpriteOf(driver.drawn[0], Terms()->GetAcceptButton()))
                return frame;
        }
        return -1;
    }
    // Move, press and release are all handed over between two frames. The views react only when
    // the next frame is run, so callers follow this with driver.Run.
    void ClickAt(const Sprite& rect)
    {
        loop->InputMove(static_cast<int>(rect.xx + rect.ww / 2), static_cast<int>(rect.yy + rect.hh / 2));
        loop->InputPress(false);
        loop->InputRelease(false, false);
    }

    FakeOwner owner;
    std::unique_ptr<TonvikInterface> controller;
    std::unique_ptr<MainComponent> loop;
    FrameDriver driver;
};
} // namespace

TEST_F(FirstRunTest, TheFirstFrameUnpacksTheFactoryPatchesOverOldOnesAndShowsOnlyTheTerms)
{
    // The old file bears a factory name, so the comparison of names alone would pass even if
    // unpacking skipped existing files. Its content has to be checked too.
    const juce::File stale = PatchesFolder().getChildFile("Factory/Keys/Rhodee.patch");
    stale.getParentDirectory().createDirectory();
    stale.replaceWithText("old");

    driver.Run(*loop);
    EXPECT_EQ(PatchFilesBelow(PatchesFolder()), kFactoryPatches);
    EXPECT_NE(stale.loadFileAsString(), "old");
    ASSERT_NE(Terms(), nullptr);
    EXPECT_EQ(Terms()->GetKind(), 0);
    EXPECT_FALSE(EULAView::GetMarkerFile().exists());
}

TEST_F(FirstRunTest, TheBuiltInArchiveListsTheFourteenPatchesInTheirFolders)
{
    size_t size = 0;
    const unsigned char* bytes = GetFactoryPatchArchive(size);
    const juce::File zip = juce::File::createTempFile(".zip");
    ASSERT_TRUE(zip.replaceWithData(bytes, size));
    // An external unzip reads the archive, so this check does not depend on the program's own
    // unpacking code.
    const std::string listing = RunTool({"unzip", "-l", zip.getFullPathName()});
    zip.deleteFile();

    std::set<std::string> listed;
    // A listing row is a length, two blank-separated fields and the path. Requiring the Factory
    // folder and the .patch ending skips the heading, the totals and folder rows, and the path may
    // contain spaces.
    const std::regex entry(R"(\d+\s+\S+\s+\S+\s+(Factory/.+\.patch)\s*$)");
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
    {
        std::smatch match;
        if (std::regex_search(line, match, entry))
            listed.insert(match[1]);
    }
    EXPECT_EQ(listed, kFactoryPatches) << listing;
}

TEST_F(FirstRunTest, TheButtonShowsAfter63FramesAndAcceptingWritesTheMarkerOnce)
{
    // Hovering scrolls one unit a frame, so 63 frames bring the offset from 0 to -63, the same
    // lower limit that the wheel test reaches.
    EXPECT_EQ(ScrollToTheEnd(), 63);
    ASSERT_NE(Terms(), nullptr);
    EXPECT_FLOAT_EQ(Terms()->GetScrollOffset(), -63.0f);

    ClickAt(EULAView::AcceptButtonRect(driver.area));
    driver.Run(*loop);
    // The view is taken off the stack at the end of the frame that handles the click, and nothing
    // replaces it within that frame.
    EXPECT_EQ(loop->GetViewCount(), 0);

    const juce::File marker = EULAView::GetMarkerFile();
    EXPECT_EQ(marker.getParentDirectory().getFileName(), "Tonvik 3");
    EXPECT_EQ(marker.getParentDirectory().getParentDirectory().getFileName(), "EULA");
    EXPECT_EQ(marker.getFileName(), "3.0.54.txt");
    // The raw bytes are examined because loading as text could hide a byte order mark. xxd breaks
    // its output into lines, which are joined before comparing.
    const std::string hex =
        juce::String(RunTool({"xxd", "-p", marker.getFullPathName()})).removeCharacters("\n").toStdString();
    // Fourteen characters become 28 hex digits, and group size 0 keeps JUCE from putting spaces
    // between them.
    const std::string prefix = juce::String::toHexString("EULA accepted ", 14, 0).toStdString();
    EXPECT_EQ(hex.substr(0, prefix.size()), prefix) << hex;
    // Without at least one byte, size() - 2 below would wrap around and substr would throw.
    ASSERT_GE(hex.size(), 2u);
    EXPECT_NE(hex.substr(hex.size() - 2), "0a");
    EXPECT_NE(hex.substr(hex.size() - 2), "0d");
    const std::string text = marker.loadFileAsString().toStdString();
    // The whole text must match: day and hour may have one or two digits, and am or pm follows the
    // seconds without a space.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(EULA accepted \d{1,2} \w{3} \d{4} \d{1,2}:\d{2}:\d{2}[ap]m)")))
        << text;

    // Accepted: the next frames neither unpack nor show the terms.
    PatchesFolder().getChildFile("Factory").deleteRecursively();
    driver.Run(*loop);
    driver.Run(*loop);
    EXPECT_FALSE(PatchesFolder().getChildFile("Factory").exists());
    EXPECT_EQ(Terms(), nullptr);
    EXPECT_EQ(marker.loadFileAsString().toStdString(), text);
}

TEST_F(FirstRunTest, AClickOnTheButtonsPlaceBeforeTheEndDoesNothing)
{
    driver.Run(*loop);
    // The click needs the frame before it, since the page only arrives during that frame. A single
    // frame is far from the 63 that reveal the button, so its place is still inactive.
    ClickAt(EULAView::AcceptButtonRect(driver.area));
    driver.Run(*loop);
    ASSERT_NE(Terms(), nullptr);
    EXPECT_FALSE(HasSpriteOf(driver.drawn.at(0), Terms()->GetAcceptButton()));
    EXPECT_FALSE(EULAView::GetMarkerFile().exists());
}

TEST_F(FirstRunTest, EscapeWritesNothingAndTheNextFrameUnpacksAndAsksAgain)
{
    driver.Run(*loop);
    EULAView* first = Terms();
    ASSERT_NE(first, nullptr);
    // The folder is removed between frames so that its absence after the Escape frame proves that
    // this frame did not unpack.
    PatchesFolder().getChildFile("Factory").deleteRecursively();

    EXPECT_TRUE(loop->PushKey({View::kKeyEscape, 0, 27}));
    driver.Run(*loop);
    EXPECT_EQ(loop->GetViewCount(), 0);
    EXPECT_FALSE(EULAView::GetMarkerFile().exists());
    EXPECT_FALSE(PatchesFolder().getChildFile("Factory").exists());

    // With no view and no marker, this frame starts the first-run flow over. The offset of 0 below
    // shows a page that begins at the top again.
    driver.Run(*loop);
    EXPECT_EQ(PatchFilesBelow(PatchesFolder()), kFactoryPatches);
    ASSERT_NE(Terms(), nullptr);
    EXPECT_FLOAT_EQ(Terms()->GetScrollOffset(), 0.0f);
}

TEST_F(FirstRunTest, TheMarkerOfAnotherVersionDoesNotCount)
{
    // The marker's file name is the version, so a file for 3.0.53 can stand beside the one looked
    // for, 3.0.54.txt, without being taken for it.
    EULAView::GetMarkerFile().getSiblingFile("3.0.53.txt").replaceWithText("EULA accepted earlier");
    driver.Run(*loop);
    EXPECT_NE(Terms(), nullptr);

    EULAView::WriteMarker();
    // The rebuild flag makes the loop replace the view it already shows; with the marker now in
    // place the result is the rack instead of the terms.
    driver.Run(*loop, true);
    ASSERT_EQ(loop->GetViewCount(), 1);
    EXPECT_NE(dynamic_cast<Rack*>(loop->GetView(0)), nullptr);
}

TEST_F(FirstRunTest, WheelScrollingIsClampedAndMovesTheThumb)
{
    driver.Run(*loop);
    loop->InputMove(500, 350); // the middle: no hover scrolling
    // One wheel unit moves the page by four, so -2 gives -8. The -100 below would give -400 and
    // stops at -63, and +100 from there stops at 0.
    loop->InputWheel(0.0f, -2.0f);
    driver.Run(*loop);
    EXPECT_FLOAT_EQ(Terms()->GetScrollOffset(), -8.0f);
    loop->InputWheel(0.0f, -100.0f);
    driver.Run(*loop);
    EXPECT_FLOAT_EQ(Terms()->GetScrollOffset(), -63.0f);
    loop->InputWheel(0.0f, 100.0f);
    driver.Run(*loop);
    EXPECT_FLOAT_EQ(Terms()->GetScrollOffset(), 0.0f);
}

// ---------------------------------------------------------------------------
// Keys, server questions, style

TEST_F(FirstRunTest, PushedKeysGoToTheShortcutsAndTheQueueWhichDropsTheHundredth)
{
    // The queue holds 99 keys, codes 1000 to 1098. Key 1099 is dropped from it, yet PushKey still
    // returns true, the shortcuts still see it and it becomes the held key.
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(loop->PushKey({1000 + i, 0, 0}));
    EXPECT_EQ(owner.shortcuts.size(), 100u);
    KeyState keys;
    loop->DrainKeys(keys);
    ASSERT_EQ(keys.keys.size(), 99u);
    EXPECT_EQ(keys.keys.back().keyCode, 1098);
    EXPECT_EQ(loop->GetHeldKey().keyCode, 1099);
}

TEST_F(FirstRunTest, ReleaseKeyAcceptsOnlyTheHeldKey)
{
    struct Case
    {
        const char* what;
        Keys::KeyPress held;
        Keys::KeyPress released;
        bool accepted;
    };
    // Code and modifiers must be equal, while characters are compared only when both are non-zero.
    // A release with code 0 and no modifiers is refused because it looks the same as no key being
    // held.
    const Case cases[] = {
        {"the same key", {65, 1, u'A'}, {65, 1, u'A'}, true},
        {"no character on release", {65, 1, u'A'}, {65, 1, 0}, true},
        {"no character held", {65, 0, 0}, {65, 0, u'a'}, true},
        {"code 0 without modifiers", {0, 0, 0}, {0, 0, 0}, false},
        {"other modifiers", {65, 1, u'A'}, {65, 0, u'A'}, false},
        {"another character", {65, 0, u'a'}, {65, 0, u'b'}, false},
        {"another code", {65, 0, u'a'}, {66, 0, u'a'}, false},
        {"code 0 with a modifier held", {0, 2, 0}, {0, 2, 0}, true},
    };
    for (const Case& c : cases)
    {
        // Each push replaces the held key, so a case whose release was refused leaves nothing
        // behind for the next.
        loop->PushKey(c.held);
        EXPECT_EQ(loop->ReleaseKey(c.released), c.accepted) << c.what;
        const Keys::KeyPress after = loop->GetHeldKey();
        EXPECT_EQ(after.keyCode, c.accepted ? 0 : c.held.keyCode) << c.what;
        // The modifiers are checked as well because in the last case the code is 0 before and
        // after; only the change from 2 to 0 shows that the key was let go.
        EXPECT_EQ(after.modifiers, c.accepted ? 0 : c.held.modifiers) << c.what;
    }
    EXPECT_FALSE(loop->ReleaseKey({65, 1, u'A'})); // nothing held any more
}

TEST_F(FirstRunTest, ServerQuestionsAreForwardedAndNeutralWithoutAServer)
{
    int a = 0, b = 0, c = 0;
    EXPECT_FLOAT_EQ(loop->GetDisplayScale(), 1.0f);
    EXPECT_FALSE(loop->IsTextureUploaded(1));
    EXPECT_FALSE(loop->IsServerRunning());
    EXPECT_FALSE(loop->GetServerStats(a, b, c));
    EXPECT_FALSE(loop->RequestScreenshot());

    FakeServer server;
    // The server is set after the loop was built and after it answered without one, so the loop
    // has to ask its owner at each question and must not keep an earlier answer.
    owner.server = &server;
    EXPECT_FLOAT_EQ(loop->GetDisplayScale(), 2.5f);
    EXPECT_TRUE(loop->IsTextureUploaded(1));
    EXPECT_FALSE(loop->IsTextureUploaded(0));
    EXPECT_TRUE(loop->IsServerRunning());
    EXPECT_TRUE(loop->GetServerStats(a, b, c));
    EXPECT_EQ(a, 1200);
    EXPECT_EQ(b, 60);
    EXPECT_EQ(c, 17);
    EXPECT_TRUE(loop->RequestScreenshot());
    EXPECT_EQ(server.screenshots, 1);
}

TEST_F(FirstRunTest, ThemeColoursStyleAndThePagesByKind)
{
    // The table is indexed by theme colour and needs an entry for each one the loop visits. Entry
    // 5 is only a placeholder; its expected value is computed from float levels in the comparison.
    const uint32_t expected[] = {
        0xff242424, 0xccffffff, 0xff222222, 0xff868686, 0xff333333, 0x00000000 /* from levels */,
        0xffee8434, 0xffc95d63, 0xff266dd3, 0xff704890, 0xff8063ca, 0xff2e8b57,
        0xff808080};
    for (int i = 0; i < RenderComponent::kThemeColours; ++i)
        EXPECT_EQ(loop->GetThemeColour(i), i == 5 ? ColourFromFloats(0.7f, 0.5f, 0.4f, 1.0f) : Color(expected[i])) << i;

    Canvas2::Style flat;
    flat.flat = 1;
    flat.scale = 1.5f;
    loop->SetGraphicsSettings(flat);
    EXPECT_EQ(controller->GetModuleHost()->GetStyle().flat, 1);
    EXPECT_FLOAT_EQ(loop->GetGraphicsSettings().scale, 1.5f);
    // Comparing addresses shows that the loop and the module host share one style object, so a
    // change through either is seen by both.
    EXPECT_EQ(&loop->GetGraphicsSettings(), &controller->GetModuleHost()->GetStyle());

    // Kind 3 (the plug-in view) is not built yet.
    for (const int kind : {0, 2, 3, 5})
        EXPECT_EQ(loop->CreateView(kind, 5), nullptr) << kind;
    // CreateView and CreateFileSelector return raw pointers that belong to the caller here, so
    // each goes straight into a unique_ptr.
    std::unique_ptr<View> menu(loop->CreateView(MainComponent::kPreferencesPage, 5));
    EXPECT_NE(dynamic_cast<PreferencesView*>(menu.get()), nullptr);
    std::unique_ptr<View> selector(loop->CreateFileSelector("/tmp"));
    auto* files = dynamic_cast<FileSelectorView*>(selector.get());
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->GetFolder(), juce::File("/tmp"));
}

TEST_F(FirstRunTest, ViewsReadTheControllersPatchRecord)
{
    controller->GetPatchInfo().path = "INTRODUCTION";
    controller->GetPatchInfo().rows = 1;
    driver.Run(*loop);
    ASSERT_NE(Terms(), nullptr);
    const PatchInfo& info = Terms()->GetAPI()->GetPatchInfo();
    EXPECT_EQ(info.path, "INTRODUCTION");
    EXPECT_EQ(info.rows, 1);
    // The view's API hands out the controller's own record and not a copy, so later changes by the
    // controller reach the views.
    EXPECT_EQ(&info, &controller->GetPatchInfo());

    // An API built with a null host still answers, with a record whose path is empty.
    MotherModuleAPI alone(nullptr, "Tonvik", kInstrumentGuitar, 0);
    EXPECT_EQ(alone.GetPatchInfo().path, "");
}

namespace
{
// A window of the desktop that stands in for the standalone program's main
// window and counts the dialogs it is asked for.
class DeviceWindow : public juce::Component, public StandaloneDeviceHost
{
public:
    DeviceWindow()
    {
        // The window is never passed to the loop. Being on the desktop is what lets the program
        // find it, so the destructor takes it off again before the next test.
        setSize(50, 50);
        addToDesktop(0);
    }
    ~DeviceWindow() override { removeFromDesktop(); }
    juce::AudioDeviceManager* GetStandaloneDeviceManager() override { return nullptr; }
    bool ShowAudioSettingsDialog() override
    {
        ++dialogs;
        return true;
    }
    int dialogs = 0;
};
} // namespace

TEST_F(FirstRunTest, OpenAudioSettingsShowsTheShellsDialogLaterAndOnlyInTheStandaloneProgram)
{
    DeviceWindow window;
    loop->OpenAudioSettings();
    // The request is only posted at first: the count stays 0 until the message loop has run, here
    // for 100 milliseconds.
    EXPECT_EQ(window.dialogs, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_EQ(window.dialogs, 1);

    loop.reset();
    controller.reset();
    // Only the wrapper type changes, and the window is still on the desktop. The count staying at
    // 1 therefore shows that the plug-in format, not a missing window, keeps the dialog from
    // opening.
    controller = std::make_unique<TonvikInterface>("Tonvik", "3.0.54", juce::AudioProcessor::wrapperType_VST3, "");
    loop = std::make_unique<MainComponent>(*controller, &owner);
    loop->OpenAudioSettings();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_EQ(window.dialogs, 1);
}
