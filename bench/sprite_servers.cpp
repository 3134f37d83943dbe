// One frame of the sprite servers for a scene of 30 knob panels, stage by
// stage, against the 16.7 ms of a 60 Hz frame: the view walk (draw and
// batch), packing a changed view into its atlas page, rasterising and
// uploading that page, a steady OpenGL frame (walk, batches, vertex upload,
// draws; Mesa's renderer on the X display), and one round of the UDP server
// (frame counter, walk, sprite packets to a port nobody reads).
#include "../tests/render/GlxTestContext.h"

#include "core/Canvas2.h"
#include "core/Texture.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "framework/View.h"
#include "render/AtlasPage.h"
#include "render/GLServer.h"
#include "render/LitCanvas.h"
#include "render/TextureAtlas.h"
#include "render/UDPServer.h"
#include "render/ViewFrameWalk.h"
#include "ui/RenderComponent.h"

#include <juce_opengl/juce_opengl.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace juce::gl;

namespace
{
constexpr int kWidth = 1280, kHeight = 720;

// Thirty knob panels in a 6 x 5 grid, with a light before each row.
class PanelsView : public View
{
public:
    explicit PanelsView(ModuleAPI& parent) : View(parent, 0)
    {
        const Canvas2::Style style;
        for (int i = 0; i < 30; ++i)
        {
            // Drawn once here and reused by _Draw, so a frame places finished textures and does
            // not draw the knobs again. The value 0.03 * i runs from 0 to 0.87, so the thirty
            // drawings differ.
            auto* t = static_cast<SecretTexture*>(GetAPI()->CreateTexture(kTextureDrawn));
            DrawList::DrawKnob(t->layer1, t->layer0, t->layer2, 0.03f * static_cast<float>(i), 0, true, style, "CUTOFF",
                               "1200");
            knobs[i] = t;
        }
    }
    bool _Draw(const Sprite& layout, MouseState&, const KeyState&) override
    {
        ModuleAPI& a = *GetAPI();
        for (int row = 0; row < 5; ++row)
        {
            a.AddCircle(0.5f, 0.2f * static_cast<float>(row), 1.0f, 0.5f);
            // Cells are fractions of the layout: row 2, column 3 starts at x = 0.5, y = 0.4 and
            // shows knobs[15]. The first column passes 1 as the last argument, the other five 0.
            for (int col = 0; col < 6; ++col)
                a.DrawSprite(layout.SubRect(col / 6.0f, row / 5.0f, 1.0f / 6.0f, 0.2f), knobs[row * 6 + col], 0.0f,
                             col == 0 ? 1.0f : 0.0f);
        }
        return true;
    }
    void MarkChanged() { changed = true; }

private:
    SecretTexture* knobs[30] = {};
};

// Ignores the frame size and passes on just the two flags. CreateBaseView supplies the panels as
// the base view, which the packing benchmarks fetch with GetView(0).
class PanelsLoop : public RenderComponent
{
public:
    explicit PanelsLoop(ModuleAPI& moduleApi) : RenderComponent(moduleApi) {}
    void RenderFrame(int, int, bool takeInput, bool rebuild) override { StartFrame(takeInput, rebuild); }

protected:
    View* CreateBaseView() override { return new PanelsView(api); }
};

// Discards log text, so logging neither mixes with the results nor adds output time.
struct Quiet : MotherModuleAPI
{
    Quiet() : MotherModuleAPI(nullptr, "Tonvik", kInstrumentGuitar, 0) {}
    void LogText(const char*, bool) override {}
};

// One context for the whole program: a second X connection fails now and
// then under a loaded Xvfb.
GlxTestContext& SharedContext()
{
    // Built on first use, so the benchmarks that never call this open no X connection through it.
    static GlxTestContext context;
    return context;
}

// Runs the first frames (the base view opens, then draws changed).
void Settle(PanelsLoop& loop, ViewFrameWalk& walk)
{
    // One round would leave the base view opened but not yet drawn, and callers that read its
    // sprites need both. Each walk follows the RenderFrame whose views it batches.
    for (int i = 0; i < 2; ++i)
    {
        loop.RenderFrame(kWidth, kHeight, true, false);
        walk.Run(loop, kWidth, kHeight, [](int, View&, const std::vector<Sprite>&, bool, bool) {});
    }
}

void ViewWalk(benchmark::State& state)
{
    Quiet api;
    PanelsLoop loop(api);
    ViewFrameWalk walk;
    Settle(loop, walk);
    for (auto _ : state)
    {
        loop.RenderFrame(kWidth, kHeight, true, false);
        // The callback is empty, so the time covers drawing and batching without any upload or
        // sending.
        walk.Run(loop, kWidth, kHeight, [](int, View&, const std::vector<Sprite>&, bool, bool) {});
        benchmark::DoNotOptimize(walk.Batches(0).size());
    }
    state.counters["batches"] = static_cast<double>(walk.Batches(0).size());
}
BENCHMARK(ViewWalk)->Unit(benchmark::kMicrosecond);

void PackChangedView(benchmark::State& state)
{
    Quiet api;
    PanelsLoop loop(api);
    ViewFrameWalk walk;
    Settle(loop, walk);
    AtlasPage page;
    // No frame runs inside the loop, so the sprite list stays the same and the cost of drawing is
    // kept out of the packing time. The page, too, is reused from pass to pass.
    const std::vector<Sprite>& sprites = loop.GetView(0)->GetSprites();
    for (auto _ : state)
        benchmark::DoNotOptimize(UpdateTextureAtlas(page, api, sprites, true));
}
BENCHMARK(PackChangedView)->Unit(benchmark::kMicrosecond);

void UploadChangedPage(benchmark::State& state)
{
    GlxTestContext& context = SharedContext();
    if (!context.Error().empty() || !context.MakeCurrent())
    {
        state.SkipWithError(context.Error().c_str());
        return;
    }
    // OpenGL functions are looked up with a context current, so this follows MakeCurrent and comes
    // before the first gl call.
    juce::gl::loadFunctions();
    Quiet api;
    PanelsLoop loop(api);
    ViewFrameWalk walk;
    Settle(loop, walk);
    AtlasPage page;
    LitCanvas lit;
    lit.Create(false);
    const std::vector<Sprite>& sprites = loop.GetView(0)->GetSprites();
    for (auto _ : state)
    {
        UpdateTextureAtlas(page, api, sprites, true);
        benchmark::DoNotOptimize(lit.UploadPage(page, 0, 1.0f, false));
        // OpenGL may queue commands and return; glFinish waits until they have run, so the upload
        // itself is timed and not just its submission.
        glFinish();
    }
    lit.Delete();
}
BENCHMARK(UploadChangedPage)->Unit(benchmark::kMillisecond);

void SteadyGLFrame(benchmark::State& state)
{
    GlxTestContext& context = SharedContext();
    if (!context.Error().empty() || !context.MakeCurrent())
    {
        state.SkipWithError(context.Error().c_str());
        return;
    }
    juce::gl::loadFunctions();
    // An off-screen 1280 x 720 colour buffer is bound as the drawing target before the server
    // starts.
    GLuint framebuffer = 0, colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    {
        // The inner scope destroys the server, loop and API before the framebuffer is deleted.
        Quiet api;
        PanelsLoop loop(api);
        GLServer server(api, loop, nullptr, 0);
        // These are JUCE's renderer callbacks, called by hand on the thread where the context is
        // current: created first, then render, then closing before the server is destroyed.
        server.newOpenGLContextCreated();
        server.SetBounds(kWidth, kHeight, kWidth, kHeight);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        // The wait and these three untimed frames let first-time work pass before steady frames
        // are measured.
        for (int i = 0; i < 3; ++i)
            server.renderOpenGL();
        for (auto _ : state)
        {
            server.renderOpenGL();
            glFinish();
        }
        int potential = 0, fps = 0, calls = 0;
        server.GetStats(potential, fps, calls);
        state.counters["draw calls"] = calls;
        server.openGLContextClosing();
    }
    // The context is shared with the other OpenGL benchmark, so it gets its default framebuffer
    // back before these objects are deleted.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
}
BENCHMARK(SteadyGLFrame)->Unit(benchmark::kMillisecond);

void UdpRound(benchmark::State& state)
{
    Quiet api;
    PanelsLoop loop(api);
    // UDP has no connection to set up, so rounds can run with no receiver on the port.
    UDPServer server(api, loop, nullptr, 0, false, 43117, 43118);
    server.SetBounds(kWidth, kHeight, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    for (int i = 0; i < 3; ++i)
        server.RunRound();
    for (auto _ : state)
        server.RunRound();
}
BENCHMARK(UdpRound)->Unit(benchmark::kMicrosecond);
} // namespace

// The BENCHMARK lines above register their functions during static initialisation; this macro
// supplies the main that runs them.
BENCHMARK_MAIN();
