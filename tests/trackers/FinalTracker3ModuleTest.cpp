// The cello and violin note stage as its owner runs it: a front end fed with
// real signals, one stage hop per front-end hop.
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/FinalTrackerTestSupport.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/final/FinalTracker3Module.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using trackertest::FedFrontEnd;

namespace
{
struct Stage
{
    Stage(int rate, const trackertest::Signal& signal, int lowest = 36, int highest = 100)
        : fed(rate, signal, 0), lowestNote(lowest), highestNote(highest),
          stage(fed.api, fed.dft.get(), &lowestNote, &highestNote)
    {
        stage.Prepare(false, rate, 128);
    }
    // One front-end hop and one stage hop; the stage's result.
    const OndrelFrame& Hop()
    {
        fed.Feed(1);
        return *stage.ProcessAudioFrame(fed.block, nullptr);
    }
    void Hops(int n)
    {
        for (int i = 0; i < n; ++i)
            Hop();
    }

    FedFrontEnd fed;
    std::atomic<int32_t> lowestNote, highestNote;
    FinalTracker3Module stage;
};

TEST(FinalTracker3Module, FrameHeaderFlagsAndNoteRange)
{
    Stage s(48000, finaltest::BowedTone(57.0f, 0.2, 48000.0));
    EXPECT_EQ(s.stage.GetLevelIndicator(), 0.0f);
    OndrelFrame input;
    EXPECT_EQ(s.stage.ProcessNoteFrame(&input), &input);

    const OndrelFrame& first = s.Hop();
    EXPECT_NEAR(s.stage.WorkFrame().durationInMs, 5.3333f, 1e-4f);
    EXPECT_NEAR(first.durationInMs, 5.3333f, 1e-4f);
    EXPECT_EQ(first.flags, 512u);
    EXPECT_EQ(s.stage.WorkFrame().flags, 512u);
    EXPECT_EQ(s.stage.WorkFrame().lowestNote, 36);
    EXPECT_EQ(s.stage.WorkFrame().highestNote, 84);
    EXPECT_EQ(first.lowestNote, 36);
    // The first hop knows no earlier path: silence.
    EXPECT_TRUE(s.stage.LastChoice().Empty());
    EXPECT_EQ(first.notes.count, 0);

    s.lowestNote = 48;
    s.Hop();
    EXPECT_EQ(s.stage.WorkFrame().lowestNote, 48);
    EXPECT_EQ(s.stage.WorkFrame().highestNote, 96);
    EXPECT_EQ(s.stage.ResultFrame().highestNote, 96);

    // At 44.1 kHz the hop is 5.805 ms.
    Stage slow(44100, finaltest::BowedTone(57.0f, 0.2, 44100.0));
    EXPECT_NEAR(slow.Hop().durationInMs, 5.8050f, 1e-4f);
}

TEST(FinalTracker3Module, FollowsBowedNotesAtBothRates)
{
    struct Case
    {
        int rate;
        float note;
    };
    for (const Case& c :
         {Case{48000, 57.0f}, Case{44100, 57.0f}, Case{48000, 69.0f}, Case{44100, 76.0f}, Case{48000, 45.0f}})
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, note " << c.note);
        Stage s(c.rate, finaltest::BowedTone(c.note, 0.2, c.rate));
        s.Hops(40);
        const OndrelFrame& out = s.Hop();
        ASSERT_EQ(out.notes.count, 1);
        EXPECT_NEAR(out.notes.voices[0].pitch.Newest(), c.note, 0.3f);
        EXPECT_EQ(out.notes.voices[0].note, static_cast<int>(c.note));
        EXPECT_GT(out.notes.voices[0].age, 20); // one voice all along
        EXPECT_GT(s.stage.GetLevelIndicator(), 0.0f);
    }

    // Silence: nothing, and the level indicator back at 0.
    Stage quiet(48000, [](int64_t) { return 0.0f; });
    quiet.Hops(10);
    EXPECT_EQ(quiet.Hop().notes.count, 0);
    EXPECT_EQ(quiet.stage.GetLevelIndicator(), 0.0f);
}

TEST(FinalTracker3Module, TheGateChangesNothing)
{
    Stage a(48000, finaltest::TwoNotes(55.0f, 62.0f, 0.2, 48000.0));
    Stage b(48000, finaltest::TwoNotes(55.0f, 62.0f, 0.2, 48000.0));
    b.stage.SetGate(0.9f);
    EXPECT_EQ(b.stage.Gate(), 0.9f);
    for (int hop = 0; hop < 30; ++hop)
    {
        const OndrelFrame& x = a.Hop();
        const OndrelFrame& y = b.Hop();
        ASSERT_EQ(x.notes.count, y.notes.count);
        for (int i = 0; i < x.notes.count; ++i)
            EXPECT_EQ(x.notes.voices[i].pitch.Newest(), y.notes.voices[i].pitch.Newest());
    }
}

TEST(FinalTracker3Module, PathScoresStayBoundedOverAHundredThousandHops)
{
    // One steady tone for 100,000 hops (nine minutes at 48 kHz): the same
    // spectra every hop, so the path of the tone gains the same every hop.
    Stage s(48000, trackertest::Harmonics(NoteToFrequency(57.0), 0.2, 12, 48000.0), 50, 64);
    s.Hops(8);
    const DFTModule::Spectra& spectra = *s.fed.dft->spectra;
    std::array<std::vector<float>, 3> frozen;
    for (int r = 0; r < 3; ++r)
        frozen[static_cast<size_t>(r)].assign(spectra.bins[r], spectra.bins[r] + 4096);

    for (int hop = 0; hop < 100000; ++hop)
    {
        s.stage.TrackHop(frozen[0].data(), frozen[1].data(), frozen[2].data());
        s.stage.PublishVoices(frozen[1].data());
        if (hop < 10 || hop % 997 != 0)
            continue;
        const Hypothesis& chosen = s.stage.LastChoice();
        ASSERT_EQ(chosen.count, 1) << "hop " << hop;
        ASSERT_NEAR(chosen.notes[0], 57.0f, 0.1f) << "hop " << hop;
        const PathMap& last = s.stage.State().lastHop;
        for (const auto& e : last)
        {
            ASSERT_TRUE(std::isfinite(e.value.score)) << "hop " << hop;
            ASSERT_LE(e.value.score, 0.0f);
            ASSERT_GT(e.value.score, -1.0e4f) << "hop " << hop;
        }
        ASSERT_EQ(last.Find(chosen)->value.score, 0.0f);
    }
    EXPECT_TRUE(std::isfinite(s.stage.State().pathBase));
    ASSERT_EQ(s.stage.ResultFrame().notes.count, 1);
    EXPECT_GT(s.stage.ResultFrame().notes.voices[0].age, 99000);
}

TEST(FinalTracker3Module, InlineHopsAndPaintingAllocateNothing)
{
    // Onsets, two notes, a note change and silence: voices start, restart,
    // release and are published, all without the heap.
    Stage s(48000, [](int64_t i) {
        const int64_t hop = i / 256;
        if (hop < 60)
            return finaltest::TwoNotes(57.0f, 64.0f, 0.2, 48000.0)(i);
        if (hop < 100)
            return finaltest::BowedTone(59.0f, 0.2, 48000.0)(i);
        return 0.0f;
    });
    Sprite panel;
    MouseState mouse;
    KeyState keys;
    int voices = 0;
    for (int hop = 0; hop < 130; ++hop)
    {
        s.fed.Feed(1);
        tonvik::test::ScopedAllocationCount count;
        const OndrelFrame* out = s.stage.ProcessAudioFrame(s.fed.block, nullptr);
        s.stage.PaintWithEvents(panel, mouse, keys, nullptr);
        ASSERT_EQ(count.Allocations(), 0) << "hop " << hop;
        voices += out->notes.count;
    }
    EXPECT_GT(voices, 50);
}

TEST(FinalTracker3Module, PaintingWaitsForARunningHopAndNeverHoldsOneUp)
{
    // The gate alone: a painter waits while a hop runs and goes on when it ends.
    HopGate gate;
    gate.Enter();
    std::atomic<bool> painted{false};
    std::thread painter([&] {
        gate.WaitForHop();
        painted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(painted.load());
    gate.Leave();
    painter.join();
    EXPECT_TRUE(painted.load());
    gate.WaitForHop(); // no hop running: at once

    // The stage: a painter that paints without pause never stops the hops, and
    // every paint returns.
    Stage s(48000, finaltest::BowedTone(62.0f, 0.2, 48000.0));
    std::atomic<bool> stop{false};
    std::atomic<int> paints{0};
    std::thread render([&] {
        Sprite panel;
        MouseState mouse;
        KeyState keys;
        while (!stop)
        {
            s.stage.PaintWithEvents(panel, mouse, keys, nullptr);
            s.stage.BuildPanel("Arvane 3");
            ++paints;
        }
    });
    for (int hop = 0; hop < 200; ++hop)
    {
        // Halfway the hops let the painter finish a paint first (at most
        // 30 s, reached only by a failing run): a loaded machine may not
        // start it before the hops are all done.
        if (hop == 100)
        {
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (paints.load() == 0 && std::chrono::steady_clock::now() < bound)
                std::this_thread::yield();
        }
        s.Hop();
    }
    stop = true;
    render.join();
    EXPECT_GT(paints.load(), 0);
    EXPECT_FALSE(s.stage.Gatekeeper().HopRunning());
    EXPECT_EQ(s.stage.ResultFrame().notes.count, 1);
}
} // namespace
