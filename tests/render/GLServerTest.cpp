// The OpenGL sprite server's frame on the test context: the settle time
// after a resize, the view walk (keys, pointer mute, places on the stack),
// packing before drawing, one draw call per batch, the vertex limit, the
// figures it reports and the display-change log.
#include "../framework/ModuleHostTestSupport.h"
#include "GlTarget.h"
#include "ServerTestViews.h"

#include "core/GlobalFPS.h"
#include "core/Texture.h"
#include "framework/MotherModuleAPI.h"
#include "framework/View.h"
#include "render/DisplayReport.h"
#include "render/GLServer.h"
#include "ui/RenderComponent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using rendertest::Rgba;
using rendertest::Target;
using servertest::LoggingApi;
using servertest::PanelView;
using servertest::Place;
using servertest::TestLoop;

namespace
{
// The servers' clock in these tests: seconds the test sets.
double& TestSeconds()
{
    static double now = 1000.0;
    return now;
}
double TestClock()
{
    return TestSeconds();
}

class GLServerTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 160, kHeight = 100;

    void SetUp() override
    {
        ASSERT_EQ(target.Error(), "");
        ASSERT_TRUE(target.Ready());
    }
    void TearDown() override
    {
        if (server != nullptr)
            server->openGLContextClosing();
    }
    // The server on the test clock, with its GL objects, not sized yet.
    void Make()
    {
        server = std::make_unique<GLServer>(api, loop, nullptr, 0);
        server->clock = &TestClock;
        server->newOpenGLContextCreated();
    }
    // The server with its GL objects, sized, past the settle time.
    void Start()
    {
        Make();
        server->SetBounds(kWidth, kHeight, kWidth, kHeight);
        TestSeconds() += 0.12;
    }
    // Runs the message loop until the text is logged, for up to ms.
    bool DispatchUntilLogged(const std::string& text, int ms)
    {
        for (int waited = 0; waited < ms && !api.Logged(text); waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return api.Logged(text);
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            server->renderOpenGL();
    }
    int DrawCalls()
    {
        int a = 0, b = 0, c = -1;
        EXPECT_TRUE(server->GetStats(a, b, c));
        return c;
    }
    // The pixel at (x, y) counted from the top, as the sprites have it.
    Rgba At(int x, int y) const { return target.At(x, kHeight - 1 - y); }

    Target target{kWidth, kHeight};
    LoggingApi api;
    TestLoop loop{api};
    std::unique_ptr<GLServer> server;
};

void ExpectGrey(const Rgba& seen, int grey, const char* where)
{
    EXPECT_NEAR(seen.r, grey, 1) << where;
    EXPECT_NEAR(seen.g, grey, 1) << where;
    EXPECT_NEAR(seen.b, grey, 1) << where;
}
} // namespace

TEST_F(GLServerTest, NoFrameUntilATenthOfASecondAfterSetBounds)
{
    Make();
    EXPECT_TRUE(api.Logged("Created OPENGL context"));
    server->SetBounds(kWidth, kHeight, 0, 0);
    Frames(1);
    EXPECT_EQ(loop.GetFrameCount(), 0);
    TestSeconds() += 0.099;
    Frames(1);
    EXPECT_EQ(loop.GetFrameCount(), 0);
    TestSeconds() += 0.021;
    Frames(1);
    EXPECT_EQ(loop.GetFrameCount(), 1);
    EXPECT_EQ(api.controller.width, kWidth);
    EXPECT_EQ(api.controller.height, kHeight);

    // An empty width or height stops the frame as well.
    for (const auto& size : {std::pair<int, int>{0, kHeight}, std::pair<int, int>{kWidth, 0}})
    {
        server->SetBounds(size.first, size.second, 0, 0);
        TestSeconds() += 0.12;
        Frames(2);
        EXPECT_EQ(loop.GetFrameCount(), 1) << size.first << "x" << size.second;
    }
}

TEST_F(GLServerTest, BaseAndOverlayDrawFromTheirPagesAndAChangedViewWaitsAFrame)
{
    loop.prepareBase = [this](PanelView& base) { base.opens = loop.Make(1, 90, Place(0.5f, 0.5f, 0.5f, 0.5f)); };
    Start();
    Frames(1); // the base view is queued and opened
    ASSERT_EQ(loop.GetViewCount(), 1);
    Frames(1); // it draws changed: packed and uploaded, not drawn; opens the overlay
    ASSERT_EQ(loop.GetViewCount(), 2);
    EXPECT_EQ(DrawCalls(), 0);
    EXPECT_TRUE(server->IsRunning());
    ExpectGrey(At(20, 20), 26, "nothing drawn yet");

    Frames(1); // the base view is drawn, the new overlay only packed
    EXPECT_EQ(DrawCalls(), 1);
    ExpectGrey(At(20, 20), 200, "base panel");
    ExpectGrey(At(120, 80), 26, "overlay not drawn yet");
    EXPECT_GT(loop.At(1)->panel->atlasWidth, 0);

    Frames(1);
    EXPECT_EQ(DrawCalls(), 2);
    EXPECT_FALSE(server->IsRunning()); // nothing left to upload
    ExpectGrey(At(20, 20), 200, "base panel");
    ExpectGrey(At(120, 80), 90, "overlay panel");
    ExpectGrey(At(120, 20), 26, "clear colour");
    EXPECT_EQ(server->IsTextureUploaded(0), 0);
    EXPECT_EQ(server->IsTextureUploaded(5), 0);
    EXPECT_FLOAT_EQ(server->GetDisplayScale(), 1.0f);
    EXPECT_FLOAT_EQ(server->GetPixelScale(), 2.0f);

    // A view that reports a change is packed again but not drawn.
    loop.At(1)->MarkChanged();
    Frames(1);
    EXPECT_EQ(DrawCalls(), 1);
    ExpectGrey(At(120, 80), 26, "changed overlay");
}

TEST_F(GLServerTest, KeysReachOnlyTheTopViewAndACapturingViewMutesThoseBelow)
{
    loop.prepareBase = [this](PanelView& base) { base.opens = loop.Make(1, 90, Place(0.5f, 0.5f, 0.5f, 0.5f)); };
    Start();
    Frames(2);
    ASSERT_EQ(loop.GetViewCount(), 2);
    struct Case
    {
        bool topCaptures;
        uint8_t baseMute;
    };
    for (const Case& c : {Case{true, 1}, Case{false, 0}})
    {
        loop.At(1)->captures = c.topCaptures;
        ASSERT_TRUE(loop.QueueKey(Keys::KeyPress{65, 0, u'a'}));
        Frames(1);
        EXPECT_EQ(loop.At(1)->seenKeys, 1);
        EXPECT_EQ(loop.At(0)->seenKeys, 0);
        EXPECT_EQ(loop.At(1)->seenMute, 0);
        EXPECT_EQ(loop.At(0)->seenMute, c.baseMute) << c.topCaptures;
    }
}

TEST_F(GLServerTest, AViewWhoseLayerDoesNotMatchItsPlaceClosesAllViews)
{
    loop.baseLayer = 1;
    Start();
    Frames(1);
    ASSERT_EQ(loop.GetViewCount(), 1);
    Frames(1);
    EXPECT_EQ(loop.GetViewCount(), 0);
    EXPECT_EQ(DrawCalls(), 0);
}

TEST_F(GLServerTest, EveryBatchIsOneDrawCall)
{
    static float samples[3] = {0.2f, 0.8f, 0.4f};
    loop.prepareBase = [](PanelView& base) {
        base.extra = [](ModuleAPI& a, const Sprite& layout, SecretTexture& panel) {
            a.DrawSprite(layout.SubRect(0.5f, 0.0f, 0.2f, 0.2f), &panel, 0.0f, 1.0f);         // another value
            a.AddCircle(0.3f, 0.3f, 0.8f, 0.4f);                                              // a light
            a.DrawSprite(layout.SubRect(0.7f, 0.0f, 0.2f, 0.2f), &panel, 0.0f, 1.0f);         // lit by it
            a.DrawLine(layout.SubRect(0.0f, 0.6f, 1.0f, 0.3f), samples, 3, 0.1f, 0.0f, 1.0f); // a curve
            a.AddCircle(0.5f, 0.5f, 0.5f, 0.5f); // a light with nothing after it
            a.SetColour(CanvasColor{0, 255, 0, 255});
            a.DrawSprite(layout.SubRect(0.0f, 0.9f, 0.1f, 0.1f), &panel, 0.0f, 1.0f); // another colour
        };
    };
    Start();
    Frames(3);
    ASSERT_EQ(loop.GetViewCount(), 1);
    // panel | value 1 | (light alone: no vertices) | panel in that light | curve |
    // (light alone) | green
    EXPECT_EQ(DrawCalls(), 5);
}

TEST_F(GLServerTest, EachRendererStopsAtItsVertexLimitAcrossTheFrame)
{
    // Four batches of 1,000 quads (6,000 vertices each), then one more quad:
    // the fourth would bring the lit canvas to 24,000 vertices.
    loop.prepareBase = [](PanelView& base) {
        base.extra = [](ModuleAPI& a, const Sprite& layout, SecretTexture& panel) {
            for (int batch = 0; batch < 4; ++batch)
                for (int i = 0; i < 1000; ++i)
                    a.DrawSprite(layout.SubRect(0.0f, 0.0f, 0.1f, 0.1f), &panel, 0.0f, batch % 2 == 0 ? 1.0f : 0.5f);
            a.DrawSprite(layout.SubRect(0.0f, 0.0f, 0.1f, 0.1f), &panel, 0.0f, 1.0f);
        };
    };
    Start();
    Frames(3);
    // The panel itself, then 1,000-quad batches up to 18,006 vertices.
    EXPECT_EQ(DrawCalls(), 4);
}

TEST_F(GLServerTest, FrameRateTermsAreBoundedAtBothEnds)
{
    struct Case
    {
        double dt, term;
    };
    const Case cases[] = {{0.0, 2.0}, {0.0049, 2.0}, {0.005, 2.0}, {0.02, 0.5}, {1.0, 0.01}, {3.0, 0.01}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(GLServer::FrameRateTerm(c.dt), c.term) << c.dt;

    Start();
    Frames(20);
    int potential = 0, fps = 0, calls = 0;
    ASSERT_TRUE(server->GetStats(potential, fps, calls));
    EXPECT_GE(fps, 1);
    EXPECT_LE(fps, 200);
    EXPECT_EQ(globalFPS.load(), fps);
    EXPECT_EQ(potential % 100, 0);
}

TEST_F(GLServerTest, ASizeChangeIsLoggedOnTheMessageThread)
{
    Start();
    Frames(1);
    EXPECT_FALSE(api.Logged("Display change: "));
    EXPECT_TRUE(DispatchUntilLogged("Display change: 160x100", 30000));
    EXPECT_GE(api.controller.dpi, 10.0f);
}

// The first frame with the new size may come long after SetBounds (a slow
// context, a loaded machine): the change is logged all the same.
TEST_F(GLServerTest, ASizeFirstDrawnAfterTheWatchHasEndedIsStillLogged)
{
    Start();
    // No frame while the watch runs out: its timer's next ticks stop it.
    TestSeconds() += 2.3;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_FALSE(api.Logged("Display change: "));
    Frames(1);
    EXPECT_TRUE(DispatchUntilLogged("Display change: 160x100", 30000));
    // The next frame hands the display's dots per inch to the modules.
    Frames(1);
    const juce::Displays::Display* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_FLOAT_EQ(api.controller.dpi, static_cast<float>(display->dpi));
}

TEST(DisplayReport, TheChangeTextNamesSizeAndScale)
{
    struct Case
    {
        double scale;
        const char* text;
    };
    const Case cases[] = {{1.0, "Display change: 1320x900"},
                          {2.0, "Display change: 1320x900, Retina"},
                          {1.5, "Display change: 1320x900, scale 1.5"}};
    for (const Case& c : cases)
        EXPECT_EQ(DisplayChangeText(1320, 900, c.scale), c.text);
}

// Mesa told to offer only GLSL 1.50 refuses the programs' "#version 330": the
// test runs itself again that way in a child process.
TEST_F(GLServerTest, FailingShadersAreLoggedAndFramesGoOn)
{
    if (std::getenv("TONVIK_SHADERS_REFUSED") == nullptr)
    {
        const juce::File self = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
        juce::ChildProcess child;
        ASSERT_TRUE(child.start(juce::StringArray{"env", "MESA_GLSL_VERSION_OVERRIDE=150", "TONVIK_SHADERS_REFUSED=1",
                                                  self.getFullPathName(),
                                                  "--gtest_filter=GLServerTest.FailingShadersAreLoggedAndFramesGoOn"}));
        const juce::String output = child.readAllProcessOutput();
        child.waitForProcessToFinish(60000);
        EXPECT_EQ(child.getExitCode(), 0u) << output;
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output;
        return;
    }
    Start();
    EXPECT_TRUE(api.Logged("Error! Failed to create OPENGL context:\n"));
    // The header, then the compile or link errors' own text.
    EXPECT_NE(api.LineStarting("Error! Failed to create OPENGL context:\n").find("Error in"), std::string::npos);
    EXPECT_FALSE(api.Logged("Created OPENGL context"));
    Frames(4);
    EXPECT_EQ(loop.GetFrameCount(), 4);
    EXPECT_EQ(loop.GetViewCount(), 1);
}
