/*
 * Checks how a threaded tracker module queues audio in rings, cuts it into hops of 256 samples and
 * hands the resulting frames back to the audio call. A test subclass numbers its hops and stamps
 * each frame with that number, so the frame returned for a block tells which hop it came from. The
 * same path is run inline, where the calling thread analyses, and with a tracking thread that
 * passes frames through a small fifo. Threaded tests wait on atomics and queue counts before they
 * judge a result, because a hop finishes at an unknown time after the block that completed it.
 */
#include "framework/ModuleKinds.h"
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/base/ThreadedOndrelModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

using trackertest::TrackerAPI;
using trackertest::WaitFor;

namespace
{
// A tracker whose every hop gives a frame stamped with the hop's number
// (programChange) and the hop's first sample (durationInMs), unless silenced.
class StampingTracker : public ThreadedOndrelModule
{
public:
    StampingTracker(ModuleAPI& api, int channels, bool forced)
        : ThreadedOndrelModule(api, kModuleKindTracker, channels, forced)
    {
    }
    // Tracking must stop while this class is still whole: the tracking thread calls the
    // AnalyseBlock override and writes members declared here, which are destroyed before the base
    // destructor runs.
    ~StampingTracker() override { StopTracking(); }

    OndrelFrame* AnalyseBlock(SignalBlock& block, OndrelFrame&) override
    {
        analysingThread.store(std::this_thread::get_id() == testThread ? 1 : 2);
        // Only the first hop on another thread records the name. The buffer of 16 fits the longest
        // Linux thread name, 15 characters and the terminator. The string itself is not atomic, so
        // readers must first see named as true.
        if (analysingThread.load() == 2 && !named.load())
        {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            trackingThreadName = name;
            named.store(true);
        }
        // The count rises before the frame is handed over and also for silenced hops. Seeing a new
        // count therefore does not mean that a frame is waiting, and stamps start at 1.
        const int hop = ++hops;
        if (channels8)
        {
            // Channels map to buses in left and right pairs: channel 5 is the right side of bus 2.
            // The first sample of each is enough to tell the channels apart.
            if (const SignalBlock::StereoBusArea* buses = block.StereoBuses())
                for (int i = 0; i < 8; ++i)
                    lastChannels[i] = (i % 2 == 0 ? buses->bus[i / 2].left : buses->bus[i / 2].right)[0];
        }
        else if (const SignalBlock::MonoArea* mono = block.Mono())
            firstSample = mono->samples[0];
        if (silent.load())
            return nullptr;
        // One member frame is reused for every hop, so its stamp is overwritten by the next
        // analysis. The work frame passed in stays untouched.
        frame.programChange = hop;
        return &frame;
    }
    void RouteAudio(SignalBlock&) override { ++routed; }

    // Puts whole hops into ring 0 without a call to ProcessAudioFrame, so a test can pile up hops
    // while no frame is taken.
    void Queue(int hopCount, float value = 0.0f)
    {
        std::vector<float> samples(static_cast<size_t>(hopCount * kHop), value);
        QueueSamples(0, samples.data(), static_cast<int>(samples.size()));
    }

    std::thread::id testThread = std::this_thread::get_id();
    // Atomic because the tracking thread writes these while the test's thread polls them.
    std::atomic<int> hops{0};
    std::atomic<int> analysingThread{0}; // 1 the test's thread, 2 another
    std::atomic<bool> silent{false};
    std::atomic<bool> named{false};
    std::string trackingThreadName; // written once before named is set
    // Can ask the base class here because base construction is complete before member initialisers
    // run.
    bool channels8 = GetChannels() == 8;
    // Plain values, as is firstSample: the tests read them only after inline analysis, which runs
    // on the test's own thread.
    float lastChannels[8] = {};
    float firstSample = 0.0f;
    int routed = 0;
    OndrelFrame frame;
};

SignalBlock MonoBlock(int frames, float value = 0.25f)
{
    // With 0 frames the block holds no audio. Tests use that to take waiting frames without
    // queueing anything new.
    SignalBlock block(frames);
    auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
    for (int i = 0; i < frames; ++i)
        mono->samples[i] = value;
    return block;
}

int Stamp(const OndrelFrame* frame)
{
    // Needs a non-null frame. The tests expect -1 as long as no hop has delivered one.
    return frame->programChange;
}

// One block on a threaded tracker, then (unless the tracker is silent) waits
// until the tracking thread has turned every whole hop into a frame, so that
// each block sees what a steady thread would have delivered.
const OndrelFrame* SteadyBlock(StampingTracker& tracker, SignalBlock& block)
{
    // Both numbers are read before the block goes in, since the thread may start on the new
    // samples at once. With 128 samples queued and a block of 128, the sum is 256, so one more hop
    // is expected; with an empty ring it is 128 and no hop is due.
    const int queuedBefore = tracker.GetQueuedSamples(0) + block.frames;
    const int expectedHops = tracker.hops.load() + queuedBefore / ThreadedOndrelModule::kHop;
    const OndrelFrame* out = tracker.ProcessAudioFrame(block, nullptr);
    // All three conditions are needed: the hops counted, less than one hop left in the ring, and
    // the new frames in the fifo, as a hop is counted before its frame arrives. Older frames are
    // not in that number because the block has just taken them. A silent tracker produces no
    // frames to wait for.
    EXPECT_TRUE(WaitFor([&] {
        return tracker.hops.load() == expectedHops && tracker.GetQueuedSamples(0) < ThreadedOndrelModule::kHop &&
               (tracker.silent.load() || tracker.GetFramesWaiting() == queuedBefore / ThreadedOndrelModule::kHop);
    }));
    return out;
}
} // namespace

TEST(ThreadedOndrelModule, SteadyThreadDeliversAFrameEveryHopAndUnderrunsFollowTheBlockSize)
{
    struct Case
    {
        int frames;
        int framelessBlocksToUnderrun; // 0: never
    };
    // The first three limits are 256 / frames, the number of blocks that make up one hop. 192 does
    // not divide 256, and for it no underrun may appear in the 12 silent blocks tried below.
    const Case cases[] = {{128, 2}, {64, 4}, {256, 1}, {192, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frames);
        TrackerAPI api;
        auto tracker = std::make_unique<StampingTracker>(api, 1, true);
        tracker->Prepare(false, 48000, 128);
        SignalBlock block = MonoBlock(c.frames);

        // Start-up blocks have no frame yet and may log; then, steady, every
        // block returns the newest frame and nothing is logged.
        for (int b = 0; b < 4; ++b)
            SteadyBlock(*tracker, block);
        // Empties the log, so that the check after the steady phase sees only what that phase
        // wrote.
        api.TakeLog();
        int lastStamp = Stamp(SteadyBlock(*tracker, block));
        int blocksSinceFrame = 0, longestGap = 0;
        for (int b = 0; b < 24; ++b)
        {
            const int hopsBefore = tracker->hops.load();
            const int stamp = Stamp(SteadyBlock(*tracker, block));
            // A hop completed by this block is finished only after the call returns, so the block
            // gets the newest frame from before it, and the new one comes with the next block.
            EXPECT_EQ(stamp, hopsBefore) << "block " << b << ": the newest frame there was";
            blocksSinceFrame = stamp != lastStamp ? 0 : blocksSinceFrame + 1;
            longestGap = std::max(longestGap, blocksSinceFrame);
            lastStamp = stamp;
        }
        // With 64 frames a new frame comes every fourth block, which leaves (256 - 1) / 64 = 3
        // repeats between; with 256 the result is 0 and every block brings a new one.
        EXPECT_EQ(longestGap, (ThreadedOndrelModule::kHop - 1) / c.frames);
        EXPECT_EQ(api.TakeLog(), "");

        // Then the thread stops producing: count the frameless blocks after
        // the last block that took a frame, until the first underrun.
        tracker->silent.store(true);
        int frameless = 0, firstUnderrun = 0;
        for (int b = 1; b <= 12 && firstUnderrun == 0; ++b)
        {
            const int stamp = Stamp(SteadyBlock(*tracker, block));
            // A frame made just before the silence can still arrive now and sets the count to 0.
            // With 256-frame blocks the first silent block takes such a frame, and the second is
            // the first frameless one and must log.
            frameless = stamp != lastStamp ? 0 : frameless + 1;
            lastStamp = stamp;
            if (TrackerAPI::Count(api.TakeLog(), "Tracking underrun") > 0)
                firstUnderrun = frameless;
        }
        EXPECT_EQ(firstUnderrun, c.framelessBlocksToUnderrun);
        if (c.framelessBlocksToUnderrun > 0)
        {
            // Every further frameless block logs again.
            SteadyBlock(*tracker, block);
            EXPECT_EQ(TrackerAPI::Count(api.TakeLog(), "Tracking underrun"), 1);
        }
    }
}

TEST(ThreadedOndrelModule, InlineReturnsTheFirstOfTwoFramesAndLogsAnOverrun)
{
    TrackerAPI api;
    auto tracker = std::make_unique<StampingTracker>(api, 1, false);
    tracker->Prepare(false, 48000, 128);
    SignalBlock empty = MonoBlock(0);

    // Two whole hops are waiting before the call, so one inline pass makes two frames although
    // only one can be returned.
    tracker->Queue(2);
    EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(empty, nullptr)), 1);
    EXPECT_EQ(tracker->analysingThread.load(), 1) << "inline analysis runs on the calling thread";
    EXPECT_EQ(TrackerAPI::Count(api.TakeLog(), "Tracking Overrun"), 1);

    // The second frame of that pass is dropped with the next block.
    EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(empty, nullptr)), 1);
    // Hops 1 and 2 are used up, so two blocks of 128 complete hop 3. The stamp goes from 1 to 3
    // and frame 2 is never returned.
    SignalBlock block = MonoBlock(128);
    EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(block, nullptr)), 1);
    EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(block, nullptr)), 3);
    const std::string log = api.TakeLog();
    EXPECT_EQ(TrackerAPI::Count(log, "Tracking Overrun"), 0);
    EXPECT_EQ(TrackerAPI::Count(log, "Tracking underrun"), 0) << "inline analysis reports no underrun";
}

TEST(ThreadedOndrelModule, ThreadedTakesTheNewestAndTheFifoKeepsTheNewestSeven)
{
    struct Case
    {
        int hopsWhileNotTaking;
        int waiting;
    };
    // Up to seven frames wait. After 10 hops the fifo holds the frames of hops 4 to 10, and the
    // oldest three are gone.
    const Case cases[] = {{3, 3}, {7, 7}, {10, 7}, {25, 7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hopsWhileNotTaking);
        TrackerAPI api;
        auto tracker = std::make_unique<StampingTracker>(api, 1, true);
        tracker->Prepare(false, 48000, 128);
        for (int h = 0; h < c.hopsWhileNotTaking; ++h)
        {
            tracker->Queue(1);
            // Each hop is waited for before the next is queued, so the samples never pile up in
            // the ring and only the fifo is put under load.
            ASSERT_TRUE(WaitFor([&] { return tracker->hops.load() == h + 1; }));
        }
        ASSERT_TRUE(WaitFor([&] { return tracker->GetFramesWaiting() == c.waiting; }));
        EXPECT_EQ(tracker->analysingThread.load(), 2);
        SignalBlock empty = MonoBlock(0);
        // The empty block adds no samples, so no further hop can slip in. It returns the newest
        // frame and clears out all the older ones with it.
        EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(empty, nullptr)), c.hopsWhileNotTaking);
        EXPECT_EQ(tracker->GetFramesWaiting(), 0);
    }
}

TEST(ThreadedOndrelModule, SwitchingToThreadsReturnsThePreviousFrameAndStartsTheThread)
{
    TrackerAPI api;
    auto tracker = std::make_unique<StampingTracker>(api, 1, false);
    tracker->Prepare(false, 48000, 128);
    SignalBlock block = MonoBlock(128);
    int stamp = 0;
    for (int b = 0; b < 6; ++b)
        stamp = Stamp(tracker->ProcessAudioFrame(block, nullptr));
    // Six blocks of 128 are 768 samples, exactly three hops. The ring is empty at the switch, so
    // the 128 samples found after it are the switching block alone.
    EXPECT_EQ(stamp, 3);
    EXPECT_FALSE(tracker->IsThreaded());
    EXPECT_EQ(tracker->analysingThread.load(), 1);

    api.multiThreaded.store(true);
    EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(block, nullptr)), 3);
    EXPECT_TRUE(tracker->IsThreaded());
    EXPECT_EQ(tracker->GetQueuedSamples(0), 128) << "nothing analysed in the switching block";
    // This block completes hop 4 together with the switching block, which shows that no samples
    // are lost in the change. Its own result is still frame 3; frame 4 follows with the next
    // block.
    EXPECT_EQ(Stamp(SteadyBlock(*tracker, block)), 3);
    EXPECT_EQ(tracker->hops.load(), 4);
    EXPECT_EQ(tracker->analysingThread.load(), 2) << "hops now run on the tracking thread";
    EXPECT_EQ(Stamp(SteadyBlock(*tracker, block)), 4);

    // Threading stays on even when the player goes back to one thread.
    api.multiThreaded.store(false);
    EXPECT_EQ(Stamp(SteadyBlock(*tracker, block)), 4);
    EXPECT_EQ(Stamp(SteadyBlock(*tracker, block)), 5);
    EXPECT_TRUE(tracker->IsThreaded());
}

// Trackers are made on the patch loader's thread; the tracking thread has a
// name of its own, not the one it would inherit from there.
TEST(ThreadedOndrelModule, TheTrackingThreadIsNamedTrackingthread)
{
    TrackerAPI api;
    std::unique_ptr<StampingTracker> tracker;
    std::thread loader([&] {
        // A new Linux thread inherits its creator's name. The loader gets a different one first,
        // so the test can tell an inherited name from one set by the tracking thread.
        pthread_setname_np(pthread_self(), "loadpatchthread");
        tracker = std::make_unique<StampingTracker>(api, 1, true);
    });
    // The join makes the pointer written by the loader visible here before it is used.
    loader.join();
    tracker->Prepare(false, 48000, 256);
    SignalBlock block = MonoBlock(256);
    tracker->ProcessAudioFrame(block, nullptr);
    ASSERT_TRUE(WaitFor([&] { return tracker->named.load(); }));
    EXPECT_EQ(tracker->trackingThreadName, "trackingthread");
}

TEST(ThreadedOndrelModule, ForcedThreadingWaitsForPrepare)
{
    TrackerAPI api;
    auto tracker = std::make_unique<StampingTracker>(api, 1, true);
    SignalBlock block = MonoBlock(256);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(block, nullptr)), -1) << "the empty initial frame";
    // Gives a thread that wrongly ran before Prepare time to show itself; the 768 samples already
    // queued would give it three hops to analyse.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(tracker->hops.load(), 0) << "nothing analyses before Prepare";
    tracker->Prepare(false, 48000, 256);
    // A hop counts before its frame is handed over: wait for the frames.
    EXPECT_TRUE(WaitFor([&] { return tracker->hops.load() == 3 && tracker->GetFramesWaiting() == 3; }));
    // Half a hop: the thread, whenever it wakes, has no new hop to analyse
    // before the block takes the frames waiting.
    SignalBlock half = MonoBlock(128);
    EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(half, nullptr)), 3);
}

TEST(ThreadedOndrelModule, RetiredThreadStopsAndTheLastFrameStays)
{
    TrackerAPI api;
    auto tracker = std::make_unique<StampingTracker>(api, 1, true);
    tracker->Prepare(false, 48000, 128);
    SignalBlock block = MonoBlock(256);
    SteadyBlock(*tracker, block);
    // Takes the frame of hop 1 and queues hop 2, whose frame then stays in the fifo. The test
    // needs that waiting frame when the module is retired.
    EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(block, nullptr)), 1);
    ASSERT_TRUE(WaitFor([&] { return tracker->hops.load() == 2 && tracker->GetFramesWaiting() == 1; }));
    ASSERT_TRUE(tracker->IsTrackingThreadRunning());

    // This call retires the module: the thread is expected to end soon after it. The wait for that
    // must come before hops is read, or a last hop could still change the number.
    EXPECT_FALSE(tracker->ExchangeDirty());
    EXPECT_TRUE(WaitFor([&] { return !tracker->IsTrackingThreadRunning(); }));
    const int hops = tracker->hops.load();
    // The frame left in the fifo is still delivered once and then repeated, although these blocks
    // bring four more hops of audio.
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(block, nullptr)), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(tracker->hops.load(), hops) << "a retired module analyses nothing";

    const auto start = std::chrono::steady_clock::now();
    tracker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST(ThreadedOndrelModule, DestroyingARunningTrackerEndsItsThreadPromptly)
{
    // A thread left to wake from its idle wait on its own would keep every
    // destruction waiting about a second; a loaded machine only stalls a few
    // of them, so the median of five is held to half a second.
    std::vector<std::chrono::steady_clock::duration> took;
    for (int run = 0; run < 5; ++run)
    {
        TrackerAPI api;
        auto tracker = std::make_unique<StampingTracker>(api, 1, true);
        tracker->Prepare(false, 48000, 128);
        // Gives the thread time to start and go into its idle wait, the state in which a slow
        // shutdown would show.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto start = std::chrono::steady_clock::now();
        tracker.reset();
        took.push_back(std::chrono::steady_clock::now() - start);
    }
    // Puts the median at index 2 without a full sort. Times of 3, 4, 6, 900 and 950 ms give 6 ms,
    // so two stalled runs do not fail the test.
    std::nth_element(took.begin(), took.begin() + 2, took.end());
    EXPECT_LT(took[2], std::chrono::milliseconds(500));
}

TEST(ThreadedOndrelModule, MonoModuleAnalysesTheMixOfStereoBlocks)
{
    TrackerAPI api;
    auto tracker = std::make_unique<StampingTracker>(api, 1, false);
    SignalBlock block(256);
    auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    for (int i = 0; i < 256; ++i)
    {
        stereo->left[i] = 0.25f;
        stereo->right[i] = 0.5f;
    }
    EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(block, nullptr)), 1);
    // The mix is the plain sum of both sides, 0.25 + 0.5 = 0.75, not their average.
    EXPECT_FLOAT_EQ(tracker->firstSample, 0.75f);
    EXPECT_EQ(tracker->routed, 0) << "mono modules route nothing";
}

TEST(ThreadedOndrelModule, EightChannelModuleTakesBusesInOrderAndIgnoresOtherBlocks)
{
    TrackerAPI api;
    auto tracker = std::make_unique<StampingTracker>(api, 8, false);
    SignalBlock mono = MonoBlock(256);
    EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(mono, nullptr)), -1);
    SignalBlock stereo(256);
    stereo.MakeCleared(SignalBlock::kStereo);
    EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(stereo, nullptr)), -1);
    for (int ring = 0; ring < 8; ++ring)
        EXPECT_EQ(tracker->GetQueuedSamples(ring), 0);
    EXPECT_EQ(tracker->hops.load(), 0);

    SignalBlock buses(128);
    auto* area = static_cast<SignalBlock::StereoBusArea*>(buses.MakeCleared(SignalBlock::kStereoBuses));
    // Each channel gets its own constant, the channel number plus one, so a swapped pair or a
    // wrong bus changes the value found in a ring.
    for (int channel = 0; channel < 8; ++channel)
        for (int i = 0; i < 128; ++i)
            (channel % 2 == 0 ? area->bus[channel / 2].left : area->bus[channel / 2].right)[i] = float(channel + 1);
    EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(buses, nullptr)), -1);
    for (int ring = 0; ring < 8; ++ring)
        EXPECT_EQ(tracker->GetQueuedSamples(ring), 128) << ring;
    EXPECT_EQ(Stamp(tracker->ProcessAudioFrame(buses, nullptr)), 1);
    for (int channel = 0; channel < 8; ++channel)
        EXPECT_EQ(tracker->lastChannels[channel], float(channel + 1)) << "ring " << channel;
    // Two ignored blocks and two bus blocks make four: routing also happens for blocks whose
    // layout the rings do not take.
    EXPECT_EQ(tracker->routed, 4) << "every block of an 8-channel module is routed";
}

TEST(ThreadedOndrelModule, FullRingsDropWhatDoesNotFit)
{
    TrackerAPI api;
    auto tracker = std::make_unique<StampingTracker>(api, 1, true); // no Prepare: nothing drains
    SignalBlock block = MonoBlock(256);
    // Forty blocks offer 10240 samples, more than the ring can take. It must stop one below
    // kRingSize, and the later calls must not overwrite or wrap the count.
    for (int b = 0; b < 40; ++b)
        tracker->ProcessAudioFrame(block, nullptr);
    EXPECT_EQ(tracker->GetQueuedSamples(0), ThreadedOndrelModule::kRingSize - 1);
}

TEST(ThreadedOndrelModule, InlineHopsAllocateNothing)
{
    TrackerAPI api;
    auto tracker = std::make_unique<StampingTracker>(api, 1, false);
    tracker->Prepare(false, 48000, 128);
    SignalBlock block = MonoBlock(128);
    // Runs two hops before counting starts, so one-time allocations of the first blocks do not
    // spoil the result.
    for (int b = 0; b < 4; ++b)
        tracker->ProcessAudioFrame(block, nullptr);
    int64_t allocations = 0;
    {
        tonvik::test::ScopedAllocationCount count;
        for (int b = 0; b < 64; ++b)
            tracker->ProcessAudioFrame(block, nullptr);
        // Read inside the scope, while the counter still exists; the checks come after it so that
        // their own allocations are not counted.
        allocations = count.Allocations();
    }
    EXPECT_EQ(allocations, 0);
    // 4 + 64 blocks of 128 are 8704 samples, or 34 hops. This proves that the counted blocks
    // really analysed audio.
    EXPECT_EQ(tracker->hops.load(), 34);
}
