/*
 * Checks how the plug-in editor picks its first size and how that size travels between editor and
 * controller. ChooseSize is tested alone with a table of stored sizes and display areas, then
 * through real editors made by a processor. The controller keeps the width and height while
 * editors come and go: a new editor reads them, and a resize writes them back. The second test
 * therefore closes one editor before it opens the next.
 */
#include "ControllerTestSupport.h"

#include "app/Tvk2AudioProcessorEditor.h"
#include "engine/Tvk2AudioProcessor.h"
#include "render/GLServer.h"
#include "ui/RenderSwitchComponent.h"
#include "ui/TvkLookAndFeel.h"

#include <cstdlib>

using namespace apptest;

// A usable stored size is taken as it is. Otherwise the default is 1320 x 900 standalone or 800 x
// 500 as a plug-in, limited by the display area.
TEST(PluginEditorSize, StoredSizesAndDefaults)
{
    const juce::Rectangle<int> hd(0, 0, 1280, 720);
    const juce::Rectangle<int> large(0, 0, 3840, 2160);
    const juce::Rectangle<int> none;
    struct Case
    {
        int width, height;
        bool standalone;
        juce::Rectangle<int> area;
        juce::Point<int> expected;
    };
    // The limit is nine tenths of the area, rounded: 1280 x 720 gives 1152 x 648, and 801 x 501
    // gives 721 x 451 although 800 x 500 would just fit. A width of 199 or 3000, or a height of
    // 2000, makes the stored size unusable, and an empty area sets no limit.
    const Case cases[] = {
        {2999, 1999, true, hd, {2999, 1999}}, // usable: never limited to the display
        {200, 200, false, hd, {200, 200}},    {3000, 1000, false, large, {800, 500}},
        {199, 500, true, large, {1320, 900}}, {500, 2000, true, none, {1320, 900}},
        {0, 0, true, large, {1320, 900}},     {0, 0, false, large, {800, 500}},
        {0, 0, true, hd, {1152, 648}},        {0, 0, false, juce::Rectangle<int>(0, 0, 801, 501), {721, 451}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tvk2AudioProcessorEditor::ChooseSize(c.width, c.height, c.standalone, c.area), c.expected)
            << c.width << "x" << c.height << (c.standalone ? " standalone" : " plug-in");
}

using PluginEditor = ControllerTest;

TEST_F(PluginEditor, OpensAtTheChosenSizeAndKeepsEveryResize)
{
    // JUCE hands this type to the processor constructed next, so it must be set before the
    // constructor runs. It is put back afterwards so that processors made by later tests are not
    // standalone too.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    Tvk2AudioProcessor processor(1);
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_TRUE(processor.GetController().IsStandalone());
    TonvikInterface& controller = processor.GetController();
    juce::Rectangle<int> area;
    if (const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = primary->userArea;
    // The run on a 1280 x 720 screen names it, so the display part is proven.
    const char* smallDisplay = std::getenv("TONVIK_EXPECT_DISPLAY");
    if (smallDisplay != nullptr)
    {
        EXPECT_EQ(juce::String(area.getWidth()) + "x" + juce::String(area.getHeight()), smallDisplay);
    }

    // A stored size of 0 x 0 is not usable, which forces the first editor to work out a default.
    controller.SetEditorSize(0, 0);
    {
        // The inner block sets the editor's lifetime. The look-and-feel check after it relies on
        // the editor having been destroyed at the closing brace.
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        // Stops the test here if the type is wrong; the reference cast further down would
        // otherwise throw.
        ASSERT_NE(dynamic_cast<Tvk2AudioProcessorEditor*>(editor.get()), nullptr);
        // The expected size comes from the same function and the real display area, so the test
        // holds on screens of different sizes. Fixed numbers are checked only when the environment
        // variable names the display.
        const auto expected = Tvk2AudioProcessorEditor::ChooseSize(0, 0, controller.IsStandalone(), area);
        EXPECT_EQ(editor->getWidth(), expected.x);
        EXPECT_EQ(editor->getHeight(), expected.y);
        // The controller must know the chosen size as soon as the editor exists, without a resize
        // by the user.
        EXPECT_EQ(controller.GetEditorWidth(), expected.x);
        if (smallDisplay != nullptr)
        {
            EXPECT_EQ(editor->getWidth(), 1152);
            EXPECT_EQ(editor->getHeight(), 648);
        }
        auto& content = dynamic_cast<Tvk2AudioProcessorEditor&>(*editor).GetContent();
        EXPECT_EQ(content.getBounds(), editor->getLocalBounds());
        // The sprite user interface, drawn with OpenGL by default, under the
        // program's look-and-feel.
        EXPECT_EQ(content.getParentComponent(), editor.get());
        EXPECT_NE(dynamic_cast<GLServer*>(content.GetSpriteServer()), nullptr);
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &content.GetLookAndFeel());
        EXPECT_TRUE(content.getWantsKeyboardFocus());
        EXPECT_TRUE(content.isOpaque());
        EXPECT_TRUE(editor->isResizable());

        // One resize has to reach two places: the controller, which remembers it for the next
        // editor, and the content, which must fill the editor again.
        editor->setSize(640, 410);
        EXPECT_EQ(controller.GetEditorWidth(), 640);
        EXPECT_EQ(controller.GetEditorHeight(), 410);
        EXPECT_EQ(content.getBounds(), juce::Rectangle<int>(0, 0, 640, 410));
    }
    // The look-and-feel left with its editor.
    EXPECT_EQ(dynamic_cast<TvkLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    // The next editor opens at the last size, a large usable one included.
    controller.SetEditorSize(2999, 1999);
    std::unique_ptr<juce::AudioProcessorEditor> again(processor.createEditor());
    EXPECT_EQ(again->getWidth(), 2999);
    EXPECT_EQ(again->getHeight(), 1999);
}
