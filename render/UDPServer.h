#pragma once

#include "render/DisplayLink.h"
#include "render/SpriteServer.h"
#include "render/ViewFrameWalk.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

class ModuleAPI;
class RenderLoop;

// The sprite server for a remote display: on its "udpserver" thread it runs
// the same frame as the OpenGL server (the view walk, the dirty textures,
// the batches) every 5 ms and streams the result over the display link to a
// display client in another process, which draws it and sends the pointer
// back. It draws nothing itself.
//
// Each round sends the frame counter; once 0.1 s has passed since the last
// SetBounds (and the size is not empty) the views draw, the textures they
// changed go out (and count as sent even when a packet was dropped), and the
// sprites of every batch follow, bottom view first. Pointer packets are
// taken one per round; without a link the render loop takes its own input.
//
// Threads: construction, SetBounds and the questions on the message thread;
// the rounds on "udpserver", which owns the socket. The size, the time and
// the figures cross as atomics.
class UDPServer : public SpriteServer, private juce::Thread
{
public:
    // ownThread: false leaves the rounds to the caller (RunRound), for tests.
    UDPServer(ModuleAPI& api, RenderLoop& loop, juce::Component* owner, int unused, bool ownThread = true,
              int localPort = DisplayLink::kLocalPort, int peerPort = DisplayLink::kPeerPort);
    // Stops the thread (waiting up to 1,000 ms) and closes the socket.
    ~UDPServer() override;

    void Attach(juce::Component&) override {}
    void Detach() override {}
    // Keeps the size and logs the display change at once.
    void SetBounds(int width, int height, int windowWidth, int windowHeight) override;
    float GetDisplayScale() override { return 2.0f; }
    float GetPixelScale() override { return rowCount.load(std::memory_order_relaxed); }
    unsigned char IsTextureUploaded(int) override { return 0; }
    bool IsRunning() override { return false; }
    // Leaves drawCalls alone.
    bool GetStats(int& potentialRate, int& framesPerSecond, int& drawCalls) override;
    bool RequestScreenshot() override { return false; }

    void HandleDisplayChange();
    // One round after the rest: the frame counter and, when due, a frame.
    void RunRound();
    bool IsLinked() const { return link.IsLinked(); }

private:
    void run() override;

    ModuleAPI& api;
    RenderLoop& loop;
    juce::Component* owner;
    DisplayLink link;
    ViewFrameWalk walk;

    std::atomic<int> width{0}, height{0};
    std::atomic<double> boundsTime{0.0};
    int previousWidth = 0, previousHeight = 0;
    std::atomic<float> rowCount{2.0f};
    std::atomic<float> dotsPerInch{80.0f};
    std::atomic<double> framesPerSecond{60.0};
    std::atomic<double> potentialFrameRate{0.0};
    int frameCounter = 0;
    double previousRound = 0.0;
};
