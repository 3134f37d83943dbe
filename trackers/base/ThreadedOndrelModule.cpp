/*
 * Collects audio blocks of varying size into rings and has the derived class analyse them in hops
 * of 256 samples, either inside the audio callback or on a parked worker thread. ProcessAudioFrame
 * queues the block, then HandOver either analyses at once or collects what the worker has
 * finished. TrackingLoop runs the same AnalyseQueued on the worker, so the switch from one to the
 * other goes one way and only one thread analyses at a time. Samples travel through the rings,
 * frames come back through results, and wake tells the worker to look again.
 */
#include "trackers/base/ThreadedOndrelModule.h"

#include "framework/ModuleAPI.h"

#include <algorithm>

namespace
{
// Longest sleep of a waiting tracking thread: every change it waits for
// (a whole hop queued, threading switched on, retirement, destruction) wakes
// it at once, so this is only a safety net.
constexpr int kIdleWaitMs = 1000;
constexpr int kStopTimeoutMs = 2000;
} // namespace

class ThreadedOndrelModule::TrackingThread : public juce::Thread
{
public:
    // Named: a thread without a name keeps the one of the thread that made
    // it (the patch loader's).
    explicit TrackingThread(ThreadedOndrelModule& module) : juce::Thread("trackingthread"), owner(module) {}
    void run() override { owner.TrackingLoop(); }

private:
    ThreadedOndrelModule& owner;
};

void ThreadedOndrelModule::InputRing::Write(const float* source, int n)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The fifo cuts the two sizes down to the free space and splits the span at the end of the
    // array: 128 samples from index 8100 go as 93 up to index 8192 and 35 from index 0.
    fifo.prepareToWrite(n, start1, size1, start2, size2);
    std::copy(source, source + size1, samples.begin() + start1);
    std::copy(source + size1, source + size1 + size2, samples.begin() + start2);
    fifo.finishedWrite(size1 + size2);
}

int ThreadedOndrelModule::InputRing::Read(float* destination, int n)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead(n, start1, size1, start2, size2);
    std::copy(samples.begin() + start1, samples.begin() + start1 + size1, destination);
    std::copy(samples.begin() + start2, samples.begin() + start2 + size2, destination + size1);
    fifo.finishedRead(size1 + size2);
    return size1 + size2;
}

ThreadedOndrelModule::ThreadedOndrelModule(ModuleAPI& moduleApi, ModuleKind moduleKind, int channelCount,
                                           bool forcedThreading)
    : OndrelModule(moduleApi, moduleKind), channels(channelCount == 8 ? 8 : 1),
      threaded(forcedThreading ? uint8_t(1) : uint8_t(0))
{
    hopBlock.Reserve();
    // The thread may run before the derived constructor has finished. threadActive is still false
    // then, even with forced threading, so the loop cannot reach the pure virtual AnalyseBlock.
    thread = std::make_unique<TrackingThread>(*this);
    // Created now and parked, so that switching threading on later never
    // creates a thread on the audio thread.
    thread->startThread(juce::Thread::Priority::highest);
}

ThreadedOndrelModule::~ThreadedOndrelModule()
{
    StopTracking();
}

void ThreadedOndrelModule::StopTracking()
{
    if (thread == nullptr)
        return;
    // The exit flag is set before the post, so the woken loop finds it. The loop sleeps on wake
    // and not on the JUCE thread's own event, so without the post it could sleep on for up to a
    // second.
    thread->signalThreadShouldExit();
    wake.Post();
    thread->stopThread(kStopTimeoutMs);
}

void ThreadedOndrelModule::Prepare(bool, int32_t, int32_t)
{
    StartTrackingIfThreaded();
}

void ThreadedOndrelModule::StartTrackingIfThreaded()
{
    if (IsThreaded())
        ActivateThread();
}

void ThreadedOndrelModule::ActivateThread()
{
    // Stored before the post: a worker woken by it must already see the flag, or it would go back
    // to sleep.
    threadActive.store(true, std::memory_order_release);
    wake.Post();
}

bool ThreadedOndrelModule::ExchangeDirty()
{
    // The base call comes first so that the worker, once woken, finds the module retired and
    // leaves its loop.
    const bool wasRetired = OndrelModule::ExchangeDirty();
    wake.Post();
    return wasRetired;
}

void ThreadedOndrelModule::RouteAudio(SignalBlock&)
{
}

int ThreadedOndrelModule::GetQueuedSamples(int ring) const
{
    return ring >= 0 && ring < kRings ? rings[static_cast<size_t>(ring)].fifo.getNumReady() : 0;
}

bool ThreadedOndrelModule::IsTrackingThreadRunning() const
{
    return thread != nullptr && thread->isThreadRunning();
}

void ThreadedOndrelModule::QueueSamples(int ring, const float* samples, int count)
{
    if (ring < 0 || ring >= kRings || samples == nullptr || count <= 0)
        return;
    // Only the pacing ring decides when a hop is due, so samples put into another ring wait until
    // that one holds 256.
    rings[static_cast<size_t>(ring)].Write(samples, count);
    if (IsThreaded() && PacingRing().fifo.getNumReady() >= kHop)
        wake.Post();
}

OndrelFrame* ThreadedOndrelModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame*)
{
    const int frames = std::clamp(static_cast<int>(block.frames), 0, static_cast<int>(SignalBlock::kMaxFrames));
    QueueInput(block, frames);
    if (channels == 8)
        RouteAudio(block);
    HandOver(frames);
    // Woken only now, the thread's frame of this block's hop is the next
    // block's to take.
    if (IsThreaded() && PacingRing().fifo.getNumReady() >= kHop)
        wake.Post();
    return &outputFrame;
}

void ThreadedOndrelModule::QueueInput(const SignalBlock& block, int frames)
{
    if (channels == 1)
    {
        block.MixToMono(mixBuffer);
        rings[0].Write(mixBuffer, frames);
    }
    else if (const SignalBlock::StereoBusArea* buses = block.StereoBuses())
    {
        for (int i = 0; i < kRings; ++i)
        {
            // Even rings take the left and odd rings the right side of a bus, so ring 5 is bus 2
            // right. Ring 7, which paces the analysis, is written last: once it shows a full hop,
            // the other rings have this block too.
            const SignalBlock::StereoArea& bus = buses->bus[i / 2];
            rings[static_cast<size_t>(i)].Write((i % 2) == 0 ? bus.left : bus.right, frames);
        }
    }
}

void ThreadedOndrelModule::HandOver(int frames)
{
    if (!IsThreaded() && api.IsMultiThreaded())
    {
        // The block that switches threading on takes no result and returns the previous frame
        // again; from the next block on, the worker's frames are collected below.
        threaded.exchange(1);
        ActivateThread();
        return;
    }

    if (!IsThreaded())
    {
        // Inline: only frames of this block count; the first one is returned.
        results.DiscardAll();
        AnalyseQueued();
        results.Pop(&outputFrame, 1);
        return;
    }

    int taken = 0;
    // Draining the queue leaves the newest frame in outputFrame; with nothing queued the earlier
    // frame stays.
    while (results.Pop(&outputFrame, 1) == 1)
        ++taken;

    // k1 is the count of the block just before, k3 the oldest. A hop of 256 spans two blocks of
    // 128 or four of 64, so an underrun is reported only when that many blocks in a row, this one
    // included, brought no frame. Other block sizes are not judged.
    const int k1 = framesSeen[2], k2 = framesSeen[1], k3 = framesSeen[0];
    bool underrun = false;
    switch (frames)
    {
        case 128: underrun = taken == 0 && k1 == 0; break;
        case 256: underrun = taken == 0; break;
        case 64: underrun = taken == 0 && k1 == 0 && k2 == 0 && k3 == 0; break;
        default: break;
    }
    if (underrun)
        api.LogText("Tracking underrun", true);

    framesSeen[0] = k2;
    framesSeen[1] = k1;
    framesSeen[2] = taken;
}

void ThreadedOndrelModule::AnalyseQueued()
{
    InputRing& pacing = PacingRing();
    if (pacing.fifo.getNumReady() < kHop)
        return;
    int produced = 0;
    do
    {
        int read = 0;
        if (channels == 1)
        {
            auto* mono = static_cast<SignalBlock::MonoArea*>(hopBlock.MakeCleared(SignalBlock::kMono));
            read = rings[0].Read(mono->samples, kHop);
        }
        else
        {
            auto* buses = static_cast<SignalBlock::StereoBusArea*>(hopBlock.MakeCleared(SignalBlock::kStereoBuses));
            for (int i = 0; i < kRings; ++i)
            {
                SignalBlock::StereoArea& bus = buses->bus[i / 2];
                // The fullest ring decides whether the hop counts. A ring that holds less leaves
                // the rest of its channel at the zeros of the cleared block.
                read = std::max(read, rings[static_cast<size_t>(i)].Read((i % 2) == 0 ? bus.left : bus.right, kHop));
            }
        }
        if (read == kHop)
        {
            if (const OndrelFrame* frame = AnalyseBlock(hopBlock, workFrame))
            {
                results.PushDropOldest(*frame);
                ++produced;
            }
        }
    } while (pacing.fifo.getNumReady() > kHop - 1);

    // Two frames in one pass mean the analysis fell behind: 600 queued samples make two hops and
    // leave 88. Hops for which AnalyseBlock returned null do not count.
    if (produced >= 2)
        api.LogText("Tracking Overrun", true);
}

void ThreadedOndrelModule::TrackingLoop()
{
    for (;;)
    {
        if (retired.load() != 0 || thread->threadShouldExit())
            return;
        if (!threadActive.load(std::memory_order_acquire))
        {
            wake.Wait(kIdleWaitMs);
            continue;
        }
        const int queued = PacingRing().fifo.getNumReady();
        if (queued >= kHop)
        {
            // Back to the top without sleeping, so that the exit conditions and samples queued
            // meanwhile are checked first; posts collapse, so one wake-up may stand for several
            // hops.
            AnalyseQueued();
            continue;
        }
        // A remainder of 1 to 128 samples leaves the flag as it was, so it does not flicker when
        // ordinary half hops are waiting.
        if (queued == 0)
            backlog.store(0, std::memory_order_relaxed);
        else if (queued > kHop / 2)
            backlog.store(1, std::memory_order_relaxed);
        // Sleeps until the audio thread has queued a whole hop.
        wake.Wait(kIdleWaitMs);
    }
}

int ThreadedOndrelModule::ChannelCount(int32_t blockKind)
{
    switch (blockKind)
    {
        case SignalBlock::kMono: return 1;
        case SignalBlock::kStereo: return 2;
        case SignalBlock::kEightChannels:
        case SignalBlock::kStereoBuses: return 8;
        case SignalBlock::kControl:
        case SignalBlock::kSplit: return 1;
        default: return 0;
    }
}
