#pragma once

#include "core/CanvasColor.h"
#include "render/AtlasPage.h"
#include "render/BitmapCanvas.h"
#include "render/CurveRenderer.h"
#include "render/LitCanvas.h"
#include "render/SpriteServer.h"
#include "render/ViewFrameWalk.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class ModuleAPI;
class RenderLoop;

// The sprite server that draws the user interface with OpenGL 3.2 core
// (RGBA 8 bits, no depth or stencil buffer). Once per frame, on JUCE's
// OpenGL render thread, it drives the render loop: the views draw from the
// top of the stack down, the textures they show are packed into the atlas
// page of their place (page 0 the base view, page 1 an overlay), what changed
// is rasterised and uploaded, and the sprites are drawn in batches by the
// lit canvas, the bitmap canvas and the curve renderer, at most
// kVertexLimit vertices each per frame. It keeps the frame-rate estimate
// (and globalFPS), publishes the display size to the modules, counts the
// draw calls of each frame and writes a screenshot on request.
//
// Nothing is drawn until 0.1 s after the last SetBounds. A frame-rate cap
// above 0 makes a message-thread timer ask for each frame; with 0 JUCE
// repaints continuously, and the timer runs for up to 2 s after SetBounds
// and from any frame that notices a new size until that change is logged.
// Display changes are logged on the message thread.
//
// Threads: construction, Attach, Detach, SetBounds, the questions and the
// timer's callbacks on the message thread; newOpenGLContextCreated,
// renderOpenGL and openGLContextClosing on the render thread (which may start
// the timer). What crosses (the size, the screenshot request, the figures) is
// atomic.
class GLServer : public SpriteServer, public juce::OpenGLRenderer, private juce::Timer
{
public:
    static constexpr int kVertexLimit = 19999;

    // loop: the render loop the frames drive; frameRateCap: frames per second,
    // 0 for continuous repainting.
    GLServer(ModuleAPI& api, RenderLoop& loop, juce::Component* owner, int frameRateCap);
    ~GLServer() override;

    void Attach(juce::Component& component) override;
    void Detach() override;
    void SetBounds(int width, int height, int windowWidth, int windowHeight) override;
    float GetDisplayScale() override { return displayScale.load(std::memory_order_relaxed); }
    float GetPixelScale() override { return rowCount.load(std::memory_order_relaxed); }
    unsigned char IsTextureUploaded(int page) override;
    bool IsRunning() override { return uploaded.load(std::memory_order_relaxed); }
    bool GetStats(int& potentialRate, int& framesPerSecond, int& drawCalls) override;
    bool RequestScreenshot() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // Logs the display of the owning window (message thread).
    void HandleDisplayChange();

    // The last screenshot written (render thread, then any thread once the
    // file exists).
    juce::File LastScreenshot() const;

    // One term of the frame-rate estimate for a frame dt seconds after the
    // previous one: the estimate moves toward 100 times the term.
    static double FrameRateTerm(double dt);

    using Clock = double (*)(); // seconds
    // JUCE's millisecond counter in seconds.
    static double SystemSeconds();
    // What the settle time and the display watch are measured by; only set
    // before the first SetBounds (tests give their own).
    Clock clock = &SystemSeconds;

private:
    struct DrawRecord
    {
        BatchRenderer renderer = BatchRenderer::none;
        int kind = 0, page = 0;
        int first = 0, count = 0;
        float value = 0.0f;
        CanvasColor colour{0, 0, 0, 0};
        float light[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    };

    void timerCallback() override;
    bool AppendBatch(int page, const SpriteBatch& batch, const Sprite* sprites, int width, int height);
    void DrawRecords(int width, int height);
    void WriteScreenshot(int width, int height);

    juce::OpenGLContext context;
    ModuleAPI& api;
    RenderLoop& loop;
    juce::Component* owner; // the window's component, for its display; may be null
    const int frameRateCap;

    std::array<AtlasPage, ViewFrameWalk::kPages> pages;
    CurveRenderer curves;
    LitCanvas lit;
    BitmapCanvas bitmaps;
    ViewFrameWalk walk;
    std::vector<DrawRecord> records;
    bool contextMadeBefore = false;

    // From SetBounds (message thread).
    std::atomic<int> logicalWidth{0}, logicalHeight{0};
    std::atomic<double> boundsTime{0.0};
    // Seen by the frames; the pending change is logged on the message thread.
    int previousWidth = 0, previousHeight = 0;
    std::atomic<bool> displayChangePending{false};
    std::atomic<int> changedWidth{0}, changedHeight{0};
    std::atomic<float> dotsPerInch{80.0f};

    std::atomic<float> displayScale{1.0f};
    std::atomic<float> rowCount{2.0f};
    std::atomic<bool> screenshotRequested{false};
    std::atomic<bool> uploaded{false};
    std::atomic<double> framesPerSecond{60.0};
    std::atomic<double> potentialFrameRate{0.0};
    std::atomic<int> drawCalls{0};
    int64_t previousFrameStart = 0;

    mutable juce::CriticalSection screenshotGuard;
    juce::File lastScreenshot;
    std::vector<uint8_t> screenshotBytes;

    JUCE_DECLARE_NON_COPYABLE(GLServer)
};
