#pragma once

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/juce/LockFreeFifo.h"
#include "framework/OndrelModule.h"
#include "trackers/base/HopSignal.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// Base of the tracker modules that turn live input into note frames. The
// audio thread queues every engine block (at most 256 frames, normally 128)
// into per-channel input rings and returns the newest note frame; the
// analysis works on fixed 256-sample hops, which the derived module's
// AnalyseBlock turns into frames, and which may take longer than one block.
//
// Where the hops are analysed:
//   - inline, on the audio thread inside ProcessAudioFrame, until threading
//     is switched on (the first block in which ModuleAPI::IsMultiThreaded
//     answers true, or at Prepare when threading was forced at construction);
//   - afterwards on the module's tracking thread, for good.
// Every frame AnalyseBlock returns is copied into an 8-slot result FIFO that
// keeps the newest 7 (the producer drops the oldest, never waiting); the
// audio thread takes the newest frame from it each block and returns the
// previous frame again when none arrived.
//
// Threads: ProcessAudioFrame, RouteAudio and, while inline, AnalyseBlock on
// the audio thread; AnalyseBlock on the tracking thread once threaded;
// construction, Prepare and destruction on the host's threads (Prepare also
// comes from the audio thread before the first block). The tracking thread is
// created with the module and sleeps until threading is switched on, so the
// audio thread only flips a flag and posts a wake-up: it never creates a
// thread, waits, locks or allocates. Between hops the tracking thread sleeps
// on that wake-up, which the audio thread posts once a whole hop is queued.
//
// The "Tracking underrun" and "Tracking Overrun" lines go through
// ModuleAPI::LogText with the force flag (the lock-free module log).
//
// The tracking thread calls the derived module (AnalyseBlock) until it has
// stopped, so the most derived class must call StopTracking() first in its
// destructor: once that destructor has run, the object is no longer the class
// the thread calls into. The trackers are final classes that all do so;
// a class derived from one of them would have to do the same.
class ThreadedOndrelModule : public OndrelModule
{
public:
    static constexpr int kHop = 256;
    static constexpr int kRings = 8;
    static constexpr int kRingSize = 8193; // holds 8192 samples
    static constexpr int kResultSlots = 8; // holds the newest 7 frames

    // channels: 1 (mono input) or 8 (one ring per input channel). With
    // forcedThreading the hops wait for the tracking thread from the start.
    ThreadedOndrelModule(ModuleAPI& api, ModuleKind kind, int channels, bool forcedThreading);
    ~ThreadedOndrelModule() override;

    // Starts the tracking thread's work when threading is already on.
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    // Audio thread: queues the block, hands over, returns the newest frame.
    // The incoming frame is not used.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    // The retire notice also wakes the tracking thread, which then ends.
    bool ExchangeDirty() override;

    // One 256-frame block (mono, or four stereo buses for 8 channels) into a
    // frame the derived module owns, or null when the hop made no new frame.
    // The base copies the frame before the next call. work is the base's work
    // frame, passed on untouched.
    virtual OndrelFrame* AnalyseBlock(SignalBlock& block, OndrelFrame& work) = 0;
    // 8-channel modules only: every input block after it was queued.
    virtual void RouteAudio(SignalBlock& block);

    int GetChannels() const { return channels; }
    // Input channels a tracker reports for a block of the given SignalBlock
    // kind: mono 1, stereo 2, eight channels and four stereo buses 8, the
    // control area and the split parts 1, anything else (no block) 0.
    static int ChannelCount(int32_t blockKind);
    bool IsThreaded() const { return (threaded.load() & 1) != 0; }
    // 129..255 samples were waiting when the tracking thread last looked
    // (the panels warn about tracking latency).
    bool HasBacklog() const { return backlog.load(std::memory_order_relaxed) != 0; }
    // Samples queued in ring i (0..7).
    int GetQueuedSamples(int ring) const;
    // Frames produced and not yet taken by the audio thread.
    int GetFramesWaiting() const { return results.GetNumReady(); }
    bool IsTrackingThreadRunning() const;
    // Ends the tracking thread (2000 ms, then forcibly); the first thing the
    // most derived class's destructor does. Idempotent. Any thread but the
    // tracking thread itself.
    void StopTracking();

protected:
    // What Prepare does for a derived Prepare: lets the tracking thread work
    // when threading is on.
    void StartTrackingIfThreaded();
    // Queues samples into ring i as the audio thread does (what does not fit
    // is dropped); for derived modules that take input from elsewhere. Audio
    // thread only.
    void QueueSamples(int ring, const float* samples, int count);

private:
    class TrackingThread;

    struct InputRing
    {
        juce::AbstractFifo fifo{kRingSize};
        std::array<float, kRingSize> samples{};

        // Writes what fits; the rest is dropped.
        void Write(const float* source, int n);
        // Reads up to n samples; returns how many.
        int Read(float* destination, int n);
    };

    void QueueInput(const SignalBlock& block, int frames);
    void HandOver(int frames);
    void AnalyseQueued();
    void TrackingLoop();
    void ActivateThread();
    InputRing& PacingRing() { return rings[channels == 8 ? 7 : 0]; }

    const int channels;
    std::atomic<uint8_t> threaded{0};
    int framesSeen[3] = {0, 0, 0}; // results taken in the three blocks before, oldest first
    LockFreeFifo<OndrelFrame, kResultSlots> results;
    std::array<InputRing, kRings> rings;
    OndrelFrame workFrame;
    OndrelFrame outputFrame;
    std::atomic<uint8_t> backlog{0};

    SignalBlock hopBlock{kHop}; // the analysis block, reused for every hop
    float mixBuffer[SignalBlock::kMaxFrames] = {};
    std::atomic<bool> threadActive{false}; // the tracking thread may analyse
    HopSignal wake;
    std::unique_ptr<TrackingThread> thread;
};
