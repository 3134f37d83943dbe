// The OpenGL server in a real window under JUCE's own OpenGL context (Mesa's
// software renderer under Xvfb): two pages render, and each screenshot
// request writes the next numbered PNG on the desktop, which Pillow and
// pngcheck read back.
#include "ServerTestViews.h"

#include "render/GLServer.h"
#include "tests/support/WindowManagerAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using servertest::LoggingApi;
using servertest::Place;
using servertest::TestLoop;

namespace
{
// The window opens under Xvfb without a window manager.
[[maybe_unused]] const bool atomsCreated = [] {
    tonvik_test::CreateWindowManagerAtoms();
    return true;
}();

constexpr int kWidth = 240, kHeight = 150;

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const juce::uint32 end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return true;
}

// Runs a command and returns its exit code and output.
std::pair<int, std::string> RunCommand(const juce::StringArray& command)
{
    juce::ChildProcess child;
    if (!child.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {-1, "could not start " + command[0].toStdString()};
    const std::string out = child.readAllProcessOutput().toStdString();
    child.waitForProcessToFinish(30000);
    return {static_cast<int>(child.getExitCode()), out};
}

// Size and the RGB of four pixels (x, y from the top), as Pillow reads them.
std::string ReadWithPillow(const juce::File& png)
{
    const char* script = "import sys\n"
                         "from PIL import Image\n"
                         "im = Image.open(sys.argv[1]).convert('RGB')\n"
                         "w, h = im.size\n"
                         "spots = [(20, 20), (200, 120), (200, 20), (20, 120)]\n"
                         "print(w, h, ' '.join('%d,%d,%d' % im.getpixel(p) for p in spots))\n";
    return RunCommand({"/usr/bin/python3", "-c", script, png.getFullPathName()}).second;
}
} // namespace

TEST(GLServerWindow, TwoPagesRenderAndScreenshotsAreNumberedOnTheDesktop)
{
    LoggingApi api;
    TestLoop loop(api);
    // The base page shows grey 200 over the top-left quarter and opens an
    // overlay with grey 90 over the bottom-right quarter.
    loop.prepareBase = [&loop](servertest::PanelView& base) {
        base.opens = loop.Make(1, 90, Place(0.5f, 0.5f, 0.5f, 0.5f));
    };
    const juce::File desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
    desktop.deleteRecursively();

    juce::Component window;
    window.setOpaque(true);
    window.setSize(kWidth, kHeight);
    window.addToDesktop(0);
    window.setVisible(true);
    {
        GLServer server(api, loop, &window, 0);
        EXPECT_TRUE(api.Logged("Begin initialising OPENGL"));
        EXPECT_TRUE(api.Logged("End initialising OPENGL"));
        server.Attach(window);
        server.SetBounds(kWidth, kHeight, kWidth, kHeight);
        ASSERT_TRUE(PumpUntil([&] { return loop.GetFrameCount() >= 6; }, 30000)) << "no frames";
        EXPECT_TRUE(api.Logged("Created OPENGL context"));
        EXPECT_TRUE(PumpUntil([&] { return api.Logged("Display change: "); }, 30000));
        EXPECT_TRUE(api.Logged("Display change: 240x150"));

        int potential = 0, fps = 0, calls = -1;
        ASSERT_TRUE(server.GetStats(potential, fps, calls));
        EXPECT_EQ(calls, 2);

        for (const char* name : {"Tvk3Screenshot.png", "Tvk3Screenshot(2).png"})
        {
            const juce::File expected = desktop.getChildFile(name);
            ASSERT_TRUE(server.RequestScreenshot());
            ASSERT_TRUE(PumpUntil([&] { return server.LastScreenshot() == expected; }, 10000)) << name;
            ASSERT_TRUE(expected.existsAsFile()) << name;
        }
        server.Detach();
    }
    window.removeFromDesktop();

    for (const char* name : {"Tvk3Screenshot.png", "Tvk3Screenshot(2).png"})
    {
        const juce::File png = desktop.getChildFile(name);
        const auto check = RunCommand({"pngcheck", png.getFullPathName()});
        EXPECT_EQ(check.first, 0) << check.second;
        // Base panel, overlay panel, and the clear grey 0.1 where nothing lies.
        const std::string seen = ReadWithPillow(png);
        EXPECT_TRUE(seen == "240 150 200,200,200 90,90,90 26,26,26 26,26,26\n" ||
                    seen == "240 150 200,200,200 90,90,90 25,25,25 25,25,25\n")
            << seen;
    }
}

TEST(GLServerWindow, ACappedServerDrawsWhenItsTimerAsks)
{
    LoggingApi api;
    TestLoop loop(api);
    juce::Component window;
    window.setOpaque(true);
    window.setSize(kWidth, kHeight);
    window.addToDesktop(0);
    window.setVisible(true);
    {
        GLServer server(api, loop, &window, 30);
        server.Attach(window);
        server.SetBounds(kWidth, kHeight, kWidth, kHeight);
        ASSERT_TRUE(PumpUntil([&] { return loop.GetFrameCount() >= 5; }, 30000)) << "no frames";
        EXPECT_TRUE(PumpUntil([&] { return api.Logged("Display change: 240x150"); }, 30000));
        // Without the timer's repaints no further frame would come.
        const int64_t seen = loop.GetFrameCount();
        EXPECT_TRUE(PumpUntil([&] { return loop.GetFrameCount() >= seen + 3; }, 10000));
        server.Detach();
    }
    window.removeFromDesktop();
}
