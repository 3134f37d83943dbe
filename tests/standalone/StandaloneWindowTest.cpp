// The built standalone program in a fresh home, on the silent test device and
// the X display the tests run on (Xvfb with Mesa): its window shows the
// first-run terms page through OpenGL. ImageMagick's import takes the
// window's picture; the text column holds bright glyph pixels and the margin
// beside it the renderer's clear grey. Once the window shows, the
// introduction patch is loaded, once.
#include "DesktopTool.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
struct Window
{
    juce::String id;
    int width = 0, height = 0;
};

// The program's top-level window as xwininfo lists it ("Tonvik 3" class),
// none of the earlier ones.
Window FindWindow(const juce::StringArray& earlier)
{
    for (const juce::String& line : juce::StringArray::fromLines(RunTool({"xwininfo", "-root", "-tree"})))
        if (line.contains("(\"Tonvik 3\" \"Tonvik 3\")") &&
            !earlier.contains(line.trim().upToFirstOccurrenceOf(" ", false, false)))
        {
            Window window;
            window.id = line.trim().upToFirstOccurrenceOf(" ", false, false);
            const juce::String geometry =
                line.fromLastOccurrenceOf(")", false, false).trim().upToFirstOccurrenceOf("+", false, false);
            window.width = geometry.upToFirstOccurrenceOf("x", false, false).getIntValue();
            window.height = geometry.fromFirstOccurrenceOf("x", false, false).getIntValue();
            return window;
        }
    return {};
}

struct Probe
{
    int brightInColumn = 0;    // pixels at 200 or more in the text column
    int brightInMargin = 0;    // pixels above 60 in the left margin
    int clearGreyInMargin = 0; // pixels of the 0.1 clear grey (25 or 26) there
    int marginPixels = 0;
};

Probe Look(const juce::Image& image)
{
    Probe probe;
    const int w = image.getWidth(), h = image.getHeight();
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const juce::uint8 level = pixels.getPixelColour(x, y).getRed();
            if (x >= w * 17 / 100 && x < w * 83 / 100 && y < h * 87 / 100)
                probe.brightInColumn += level >= 200 ? 1 : 0;
            if (x < w * 12 / 100)
            {
                ++probe.marginPixels;
                probe.brightInMargin += level > 60 ? 1 : 0;
                probe.clearGreyInMargin += level == 25 || level == 26 ? 1 : 0;
            }
        }
    return probe;
}
} // namespace

TEST(StandaloneWindow, TheFirstFramesShowTheTermsPageThroughOpenGL)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", "").isEmpty())
        GTEST_SKIP() << "no X display (the suite runs under xvfb-run)";
    const juce::File home = juce::File::createTempFile("tonvik window");
    ASSERT_TRUE(home.createDirectory());

    const juce::StringArray earlier = ProgramWindowIds();
    juce::ChildProcess program;
    const KilledAtEnd killed(program);
    ASSERT_TRUE(program.start(juce::StringArray{"env", "HOME=" + home.getFullPathName(),
                                                "XDG_CONFIG_HOME=" + home.getChildFile(".config").getFullPathName(),
                                                "TONVIK_TEST_AUDIO_DEVICE=1", "TONVIK_TEST_CLOSE_AFTER_MS=600000",
                                                TONVIK_STANDALONE_PROGRAM},
                              0));

    // The window is mapped small first and then takes the editor's size.
    Window window;
    for (int i = 0; i < 300 && window.width <= 400; ++i)
    {
        juce::Thread::sleep(100);
        window = FindWindow(earlier);
    }
    ASSERT_FALSE(window.id.isEmpty()) << "no program window appeared";
    ASSERT_GT(window.width, 400);
    ASSERT_GT(window.height, 300);

    // The first frame packs and uploads the page (about a second under
    // software GL on a busy machine): pictures are taken until the text shows.
    const juce::File picture = home.getChildFile("window.png");
    Probe probe;
    juce::Image image;
    for (int attempt = 0; attempt < 240 && probe.brightInColumn < 2000; ++attempt)
    {
        juce::Thread::sleep(250);
        picture.deleteFile();
        RunTool({"import", "-window", window.id, picture.getFullPathName()});
        image = juce::ImageFileFormat::loadFrom(picture);
        if (image.isValid())
            probe = Look(image);
    }
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), window.width);
    EXPECT_GT(probe.brightInColumn, 2000);
    EXPECT_EQ(probe.brightInMargin, 0);
    EXPECT_GT(probe.clearGreyInMargin, probe.marginPixels * 8 / 10);

    // The introduction patch followed the first show, once.
    const juce::File log = home.getChildFile(".config/Corvane/Tonvik Log Standalone.txt");
    for (int i = 0; i < 100 && !log.loadFileAsString().contains("Loading Patch: INTRODUCTION"); ++i)
        juce::Thread::sleep(100);
    juce::Thread::sleep(1500);
    int introductions = 0;
    for (const juce::String& line : juce::StringArray::fromLines(log.loadFileAsString()))
        introductions += line == "Loading Patch: INTRODUCTION" ? 1 : 0;
    EXPECT_EQ(introductions, 1) << log.loadFileAsString();

    program.kill();
    home.deleteRecursively();
}
