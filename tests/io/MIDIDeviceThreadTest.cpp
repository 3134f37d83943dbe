// Several MIDI inputs play into the device module at once while the audio
// thread runs its blocks: no message arrives out of order, torn or from
// nowhere, and what was played last is what the module ends with.
#include "tests/io/MIDIDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace devicetest;

namespace
{
constexpr int kInputs = 4;
constexpr int kControllersPerInput = 3;
constexpr int kFirstController = 10;

int ControllerOf(int input, int k)
{
    return kFirstController + input * kControllersPerInput + k;
}

TEST(MIDIDeviceThreads, MessagesOfSeveralInputsArriveInOrderAndWhole)
{
    Rig rig;
    std::atomic<int> running{kInputs};
    std::atomic<bool> go{false};
    std::vector<std::thread> inputs;
    for (int t = 0; t < kInputs; ++t)
        inputs.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            // Each input owns three controllers and one note. Controller
            // values climb 0..127, so a value that goes down was delivered out
            // of order; the note's velocity names its input, so a note-on
            // put together from two messages shows. All inputs together send
            // 1,664 messages: fewer than the FIFO holds, so none may be lost
            // even when the audio thread is held up.
            const int note = 60 + t;
            for (int value = 0; value < 128; ++value)
            {
                for (int k = 0; k < kControllersPerInput; ++k)
                    rig.module->handleIncomingMidiMessage(nullptr, Cc(ControllerOf(t, k), value, 1 + t));
                if (value % 8 == 0)
                    rig.module->handleIncomingMidiMessage(nullptr, On(note, 20 + t, 1 + t));
                else if (value % 8 == 4)
                    rig.module->handleIncomingMidiMessage(nullptr, Off(note, 1 + t));
            }
            --running;
        });

    float seen[128] = {};
    int blocks = 0;
    bool ordered = true, whole = true, nothingElse = true;
    go = true;
    const auto check = [&] {
        const OndrelFrame& out = rig.Block();
        ++blocks;
        for (int t = 0; t < kInputs; ++t)
            for (int k = 0; k < kControllersPerInput; ++k)
            {
                const int c = ControllerOf(t, k);
                const float v = rig.Processor().ValueHistory(c)[63];
                ordered = ordered && v >= seen[c];
                seen[c] = v;
            }
        for (int c = 1; c < 128; ++c)
            if (c < kFirstController || c >= ControllerOf(kInputs, 0))
                nothingElse = nothingElse && rig.Processor().ValueHistory(c)[63] == 0.0f;
        for (int i = 0; i < out.notes.count; ++i)
        {
            const FrameVoice& v = out.notes.voices[i];
            whole = whole && v.note >= 60 && v.note < 60 + kInputs && v.velocity == float(20 + v.note - 60);
        }
    };
    while (running > 0)
        check();
    for (auto& t : inputs)
        t.join();
    check();

    EXPECT_TRUE(ordered);
    EXPECT_TRUE(whole);
    EXPECT_TRUE(nothingElse);
    EXPECT_EQ(rig.Processor().GetDroppedMessages(), 0);
    for (int t = 0; t < kInputs; ++t)
        for (int k = 0; k < kControllersPerInput; ++k)
            EXPECT_FLOAT_EQ(seen[ControllerOf(t, k)], 1.0f) << t << " " << k;
    EXPECT_EQ(rig.Block().notes.count, 0) << "every input ended its note last";
    EXPECT_EQ(rig.Processor().GetWaitingMessages(), 0);
    RecordProperty("blocks", blocks);
}

TEST(MIDIDeviceThreads, AControllerRecordReadsTheNewestValueWhileTheAudioThreadMovesTheHistoriesOn)
{
    Rig rig;
    // What a panel does with a bound knob: it evaluates the record on its
    // own thread while the blocks run.
    const ParameterRecord value = MIDIDeviceModule::MakeControllerRecord(7, 0, rig.Processor().ValueHistory(7));
    const ParameterRecord latch = MIDIDeviceModule::MakeControllerRecord(7, 1, rig.Processor().LatchHistory(7));
    std::atomic<bool> done{false};
    bool climbing = true, inRange = true;
    int reads = 0;
    std::atomic<bool> reading{false};
    std::thread panel([&] {
        double newest = 0.0;
        while (!done.load())
        {
            const double v = value.Value();
            const double l = latch.Value();
            climbing = climbing && v >= newest;
            inRange = inRange && v >= 0.0 && v <= 1.0 && (l == 0.0 || l == 1.0);
            newest = v;
            ++reads;
            reading.store(true);
        }
    });
    for (int step = 0; step < 128; ++step)
    {
        // Halfway the blocks wait for the panel's first read (at most 30 s,
        // reached only by a failing run): a loaded machine may not start the
        // panel before every block has run.
        if (step == 64)
        {
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!reading.load() && std::chrono::steady_clock::now() < bound)
                std::this_thread::yield();
        }
        for (int repeat = 0; repeat < 8; ++repeat)
        {
            rig.Play(Cc(7, step));
            rig.Block();
        }
    }
    done = true;
    panel.join();
    EXPECT_TRUE(climbing);
    EXPECT_TRUE(inRange);
    EXPECT_GT(reads, 0);
    EXPECT_FLOAT_EQ(float(value.Value()), 1.0f);
}

TEST(MIDIDeviceThreads, AFullFifoKeepsTheNewestMessages)
{
    Rig rig;
    // 1,999 wait at most; 3,000 controller values in a row leave the last 1,999.
    for (int i = 0; i < 3000; ++i)
        rig.Play(Cc(1 + (i / 128) % 100, i % 128));
    EXPECT_EQ(rig.Processor().GetWaitingMessages(), 1999);
    EXPECT_EQ(rig.Processor().GetDroppedMessages(), 1001);
    rig.Block();
    const int lastController = 1 + (2999 / 128) % 100;
    EXPECT_FLOAT_EQ(rig.Processor().ValueHistory(lastController)[63], float(2999 % 128) / 127.0f);
    // Messages 0..1000 were given up: controller 1 (messages 0..127) keeps
    // nothing, controller 8 ends with the kept tail of its run (1,001..1,023).
    EXPECT_FLOAT_EQ(rig.Processor().ValueHistory(1)[63], 0.0f);
    EXPECT_FLOAT_EQ(rig.Processor().ValueHistory(8)[63], 1.0f);
}
} // namespace
