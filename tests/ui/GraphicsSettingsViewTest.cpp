// The graphics settings page on a real controller: the depth choice, the
// style file it writes (compared byte for byte with cmp), the notice in its
// place, and the style a restarted controller reads back from the file.
#include "PagesOnlyLoop.h"
#include "FrameDriver.h"
#include "app/ControllerTestSupport.h"

#include "core/ByteBuffer.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/MotherModuleAPI.h"
#include "framework/WarningView.h"
#include "ui/EULAView.h"
#include "ui/GraphicsSettingsView.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <algorithm>

using uitest::FrameDriver;

namespace
{
// The tests drive the graphics settings page with mouse and key input, frame by frame, and check
// what reaches the disk and what a new controller reads back. The fixture holds a controller, a
// loop built on it and a frame driver; Restart rebuilds the first two, Open puts the page on the
// loop's stack, and Click aims at a rectangle of the page's layout. Written files are judged by
// comparing them with fixture files. The data folder has to be cleared and the marker written
// before a controller is made, since the style is read at its start.
juce::File Fixture(const char* name)
{
    return juce::File(TONVIK_SOURCE_DIR).getChildFile("tests/ui/fixtures").getChildFile(name);
}

juce::File StyleFile()
{
    return apptest::PreferencesFolder().getChildFile(GraphicsSettingsView::kFileName);
}

// The exit code of cmp on the two files (0: the same bytes), with its output.
int Compare(const juce::File& a, const juce::File& b, juce::String& output)
{
    juce::ChildProcess cmp;
    // A cmp that cannot be started gives -1, which no test takes for equality, so a missing tool
    // fails the test instead of passing it.
    if (!cmp.start(juce::StringArray{"cmp", a.getFullPathName(), b.getFullPathName()}))
        return -1;
    // Reading the output blocks until cmp ends, so the exit code asked for below is that of a
    // finished process.
    output = cmp.readAllProcessOutput();
    cmp.waitForProcessToFinish(10000);
    return static_cast<int>(cmp.getExitCode());
}

bool AnyTextureSays(const std::vector<Sprite>& sprites, const char* text)
{
    // The null check has to come before GetLayer, and only layer 0 of each texture is searched.
    return std::any_of(sprites.begin(), sprites.end(), [text](const Sprite& s) {
        return s.kind == kSpriteTexture && s.texture != nullptr && s.texture->GetLayer(0)->ContainsText(text);
    });
}

class GraphicsSettingsViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apptest::ClearDataFolder();
        EULAView::WriteMarker();
        Restart();
    }
    void TearDown() override
    {
        // The loop was built on a reference to the controller, so it goes first.
        loop.reset();
        controller.reset();
    }
    // A new controller reads the style file as the program does at start.
    void Restart()
    {
        loop.reset();
        controller.reset();
        controller = apptest::MakeController(juce::AudioProcessor::wrapperType_Standalone);
        loop = std::make_unique<uitest::PagesOnlyLoop>(*controller, nullptr);
    }
    GraphicsSettingsView* Open()
    {
        auto* page = new GraphicsSettingsView(loop.get(), *controller);
        // The first frame only brings the page onto the stack; the second is the first one that
        // runs with it there.
        loop->OpenView(page);
        driver.Run(*loop); // the page arrives at the end of the frame
        driver.Run(*loop);
        // Null when the stack holds anything but one settings page, so callers assert on the
        // result before they use it.
        return loop->GetViewCount() == 1 ? dynamic_cast<GraphicsSettingsView*>(loop->GetView(0)) : nullptr;
    }
    void Click(const Sprite& rect)
    {
        // The pointer moves to the middle of the rectangle, cut to whole pixels (x 10 and width 5
        // give 12), before the press, because press and release carry no position of their own.
        // The frame that follows lets the views react before a test looks at them.
        loop->InputMove(static_cast<int>(rect.xx + rect.ww / 2), static_cast<int>(rect.yy + rect.hh / 2));
        loop->InputPress(false);
        loop->InputRelease(false, false);
        driver.Run(*loop);
    }
    // Computed from the driver's own area, so that clicks land where the page lays out its cells
    // in the drawn frames.
    GraphicsSettingsView::Layout Cells() const { return GraphicsSettingsView::LayoutFor(driver.area); }

    std::unique_ptr<TonvikInterface> controller;
    std::unique_ptr<MainComponent> loop;
    FrameDriver driver;
};
} // namespace

TEST_F(GraphicsSettingsViewTest, ApplyWritesTheStyleFileAndTheRestartNoticeTakesThePagesPlace)
{
    struct Case
    {
        const char* what;
        bool clickTheReel; // a click steps DEFAULT to FLAT
        const char* fixture;
        bool flat;
        float background;
    };
    const Case cases[] = {
        {"untouched", false, "style_default.txt", false, 0.2f},
        {"flat chosen", true, "style_flat.txt", true, 0.15f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        apptest::ClearDataFolder();
        EULAView::WriteMarker();
        // Each case starts without a style file. Otherwise the file left by the first case would
        // fail the check below that choosing alone writes nothing.
        Restart();
        GraphicsSettingsView* page = Open();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetKind(), 1);
        EXPECT_EQ(page->GetDepthSelector().SelectedIndex(), GraphicsSettingsView::kDefault);
        EXPECT_TRUE(page->GetDepthTexture()->GetLayer(0)->ContainsText("DEFAULT"));
        EXPECT_TRUE(page->GetCaption()->GetLayer(0)->ContainsText("STYLE"));
        if (c.clickTheReel)
        {
            Click(Cells().depth);
            EXPECT_EQ(page->GetDepthSelector().SelectedIndex(), GraphicsSettingsView::kFlat);
        }
        EXPECT_FALSE(StyleFile().exists());

        Click(Cells().apply);
        juce::String output;
        EXPECT_EQ(Compare(StyleFile(), Fixture(c.fixture), output), 0) << output;

        // The notice stands alone on the stack now.
        ASSERT_EQ(loop->GetViewCount(), 1);
        // The page is off the stack by now, so its pointer is not used from here on.
        auto* notice = dynamic_cast<WarningView*>(loop->GetView(0));
        ASSERT_NE(notice, nullptr);
        // The notice needs a frame of its own before its sprites can be found in the driver's
        // drawn list.
        driver.Run(*loop);
        EXPECT_TRUE(AnyTextureSays(driver.drawn.at(0), GraphicsSettingsView::kRestartNotice));

        // The new controller has only the file to go by, so the values below prove the round trip
        // through the disk. The style reference stays good until the next Restart destroys its
        // owner.
        Restart();
        const Canvas2::Style& style = controller->GetModuleHost()->GetStyle();
        EXPECT_EQ(style.flat != 0, c.flat);
        EXPECT_FLOAT_EQ(style.backgroundColor, c.background);
        EXPECT_FLOAT_EQ(style.scale, 1.0f);
    }
}

TEST_F(GraphicsSettingsViewTest, TheChoiceStartsFromTheCurrentStyleAndApplyKeepsIt)
{
    // Written without a page, then loaded by the restart; the assertion on flat makes sure the
    // page really opens on a flat style.
    ASSERT_TRUE(GraphicsSettingsView::WriteStyleFile(GraphicsSettingsView::kFlat));
    Restart();
    ASSERT_EQ(controller->GetModuleHost()->GetStyle().flat, 1);
    GraphicsSettingsView* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetDepthSelector().SelectedIndex(), GraphicsSettingsView::kFlat);
    // With the file gone, the comparison can only succeed if Apply writes it again, from the
    // choice the page took over from the running controller.
    StyleFile().deleteFile();
    Click(Cells().apply);
    juce::String output;
    EXPECT_EQ(Compare(StyleFile(), Fixture("style_flat.txt"), output), 0) << output;
}

TEST_F(GraphicsSettingsViewTest, TheFileIsWrittenIntoAMissingPreferencesFolderAndEscapeWritesNothing)
{
    GraphicsSettingsView* page = Open();
    ASSERT_NE(page, nullptr);
    loop->PushKey({View::kKeyEscape, 0, 27});
    driver.Run(*loop);
    EXPECT_EQ(loop->GetViewCount(), 0);
    EXPECT_FALSE(StyleFile().exists());

    // With the whole folder removed, the write succeeds only if it creates the folder first.
    apptest::PreferencesFolder().deleteRecursively();
    ASSERT_TRUE(GraphicsSettingsView::WriteStyleFile(GraphicsSettingsView::kDefault));
    juce::String output;
    EXPECT_EQ(Compare(StyleFile(), Fixture("style_default.txt"), output), 0) << output;
}

TEST(GraphicsSettingsStyleText, TheDepthWordsAndTheOptionTexts)
{
    // 7 is no item of the selector and must fall back to the word "default".
    for (const auto& [depth, word] :
         {std::pair{GraphicsSettingsView::kFlat, "flat"}, {GraphicsSettingsView::kDefault, "default"}, {7, "default"}})
    {
        ByteBuffer bytes;
        GraphicsSettingsView::WriteStyleText(bytes, depth);
        const std::string expected =
            std::string("style : Style\n{\n   depth : ") + word + "\n   brightness : 0.200000\n}\n";
        // The buffer counts a closing zero byte: the flat text has 59 characters, so the size is
        // 60. The text is compared without that byte, which is then checked by itself.
        ASSERT_EQ(bytes.size, static_cast<int32_t>(expected.size() + 1));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data), expected.size()), expected);
        EXPECT_EQ(bytes.data[expected.size()], 0);
    }
    GraphicsSettingsView::DepthSelector selector;
    EXPECT_EQ(selector.GetNumItems(), 2);
    EXPECT_EQ(selector.GetItemName(0), "FLAT");
    EXPECT_EQ(selector.GetItemName(1), "DEFAULT");
    // Index 2 is one past the last item and gives a placeholder text.
    EXPECT_EQ(selector.GetItemName(2), "?");
}
