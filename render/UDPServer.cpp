/*
 * Runs a timed loop that has the views draw and sends the outcome over a display link instead of
 * rendering it. Each round passes from timing through input and the render loop to textures and
 * then sprites. The message thread leaves the size and its time in atomics, which the rounds read;
 * the rounds publish their figures the same way.
 */
#include "render/UDPServer.h"

#include "core/GlobalFPS.h"
#include "core/Texture.h"
#include "core/ThreadRole.h"
#include "framework/ModuleAPI.h"
#include "framework/PatchInfo.h"
#include "framework/RenderLoop.h"
#include "render/DisplayReport.h"
#include "render/TextureAtlas.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kSettleSeconds = 0.1;
constexpr int kRestMs = 5;

double Now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}
} // namespace

// The comma expression in link's initialiser logs the first message before the link is
// constructed. The thread starts last, once all members exist, because its first round uses them.
UDPServer::UDPServer(ModuleAPI& moduleApi, RenderLoop& renderLoop, juce::Component* ownerComponent, int, bool ownThread,
                     int localPort, int peerPort)
    : juce::Thread("udpserver"), api(moduleApi), loop(renderLoop), owner(ownerComponent),
      link((moduleApi.LogText("Begin initialising UDP", true), moduleApi), localPort, peerPort)
{
    api.LogText("End initialising UDP", true);
    if (ownThread)
        startThread();
}

UDPServer::~UDPServer()
{
    // Runs before the members are destroyed, so a round still finishing finds the link and the
    // walk intact.
    stopThread(1000);
}

void UDPServer::SetBounds(int w, int h, int, int)
{
    width.store(w);
    height.store(h);
    // Each resize restarts the settle time, so no frame is drawn while the window is being dragged
    // to a new size.
    boundsTime.store(Now());
    HandleDisplayChange();
}

void UDPServer::HandleDisplayChange()
{
    dotsPerInch.store(ReportDisplayChange(api, owner, width.load(), height.load(), dotsPerInch.load()));
}

bool UDPServer::GetStats(int& potentialRate, int& fps, int&)
{
    // Rounded to the nearest hundred: 1234 becomes 1200 and 1250 becomes 1300.
    potentialRate = static_cast<int>(std::lround(potentialFrameRate.load() / 100.0)) * 100;
    fps = static_cast<int>(std::lround(framesPerSecond.load()));
    return true;
}

void UDPServer::run()
{
    while (!threadShouldExit())
    {
        wait(kRestMs);
        RunRound();
    }
}

void UDPServer::RunRound()
{
    TONVIK_THREAD_ROLE_SCOPE(ThreadRole::Render); // thread-role mark
    link.SendFrameCounter(++frameCounter);

    const double now = Now();
    const double dt = now - previousRound;
    previousRound = now;
    if (dt > 0.0)
    {
        // A moving average in which the newest round weighs one hundredth: at 60, a round of 10 ms
        // gives 59.4 + 1.0 = 60.4.
        const double fps = 0.99 * framesPerSecond.load() + 0.01 / dt;
        framesPerSecond.store(fps);
        globalFPS.store(std::max(1, static_cast<int>(std::floor(fps + 0.5))));
    }

    const int w = width.load(), h = height.load();
    if (now - boundsTime.load() < kSettleSeconds || w <= 0 || h <= 0)
        return;
    // The previous size is updated only in rounds that get this far, so a resize during the settle
    // time is still reported to the first frame after it.
    const bool sizeChanged = w != previousWidth || h != previousHeight;
    previousWidth = w;
    previousHeight = h;
    api.SetWindowSize(w, h, dotsPerInch.load());
    rowCount.store(static_cast<float>(api.GetPatchInfo().rows));
    api.SetDragRecord(0, Sprite(1, 1));

    MouseState input;
    MouseState& frameMouse = loop.GetFrameMouseState();
    // Read into a local first, so the loop's own mouse state is replaced only when a packet
    // arrived.
    if (link.ReadInput(input))
        frameMouse = input;
    else if (link.IsLinked())
    {
        // No news from the client: the pointer stays where it was, but what
        // happens once (a press, a click, a drag's end) and the last
        // frame's mute do not repeat.
        frameMouse.justPressed = 0;
        frameMouse.clicked = 0;
        frameMouse.dragRelease = 0;
        frameMouse.mute = 0;
    }
    loop.RenderFrame(w, h, !link.IsLinked(), sizeChanged);
    walk.Run(loop, w, h, [this](int, View&, const std::vector<Sprite>& sprites, bool changed, bool) {
        const std::vector<SecretTexture*> dirty = CollectDirtyTextures(sprites, changed);
        link.SendTextures(dirty);
        // All three marks are cleared, although only the first layer's decides what is collected;
        // otherwise the same textures would go out again next round.
        for (SecretTexture* t : dirty)
            t->layer0.changed = t->layer1.changed = t->layer2.changed = 0;
    });
    walk.ForEachBatch(loop, [this](int, const SpriteBatch& batch, const Sprite* sprites) {
        link.SendSprites(sprites, batch.count);
        return true;
    });

    // Covers the work of the round without the rest before it, so 2 ms of work counts as 500
    // frames per second. The lower limit prevents a division by zero.
    const double t = std::max(Now() - now, 1e-6);
    potentialFrameRate.store(0.99 * potentialFrameRate.load() + 0.01 / t);
    loop.CountFrame();
}
