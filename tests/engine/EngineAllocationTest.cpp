// Proves that an engine block allocates nothing once warmed up. This file
// replaces the program's allocation functions.
#include "EngineTestSupport.h"
#include "engine/ExternalAudioSystem.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

TONVIK_DEFINE_ALLOCATION_HOOKS

using namespace enginetest;

TEST(AllocationCounter, SeesAllocationsOnThisThreadOnly)
{
    tonvik::test::ScopedAllocationCount count;
    // Volatile: the compiler may not drop an allocation that is freed at once.
    int* volatile p = new int(3);
    delete p;
    void* volatile m = std::malloc(100);
    std::free(m);
    juce::Array<int> grown;
    grown.add(1);
    EXPECT_EQ(count.Allocations(), 3);
    const auto before = count.Bytes();
    std::thread([] { std::vector<int> v(100000); }).join();
    // Starting the thread allocates a little here; its own 400 kB do not count.
    EXPECT_LT(count.Bytes() - before, 4000);
}

TEST(OndrelEngine, BlocksAllocateNothingAfterWarmUp)
{
    EngineRig rig;
    auto player = std::make_shared<RecordingPlayer>();
    rig.engine.players.push_back(player);
    RecordingObserver observer;
    rig.engine.AddObserver(&observer);
    // A stop taken in a block also clears the audio system's input file.
    ExternalAudioSystem system(rig.engine, "Tonvik");
    rig.engine.SetAudioSystem(&system);
    rig.engine.Prepare(48000);
    FakeHostPlayHead host;
    host.info.setIsPlaying(true);
    host.info.setPpqPosition(1.0);
    host.info.setBpm(100.0);
    host.info.setTimeInSamples(4800);

    juce::MidiBuffer moduleMidi;
    moduleMidi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 3);
    moduleMidi.addEvent(juce::MidiMessage::noteOff(1, 60), 90);
    juce::MidiBuffer hostMidi;
    hostMidi.ensureSize(8192);
    const ControllerList controllers{{1, 10}};

    auto runBlocks = [&](int blocks) {
        for (int i = 0; i < blocks; ++i)
        {
            rig.out.count = 128;
            rig.engine.ProcessBlock(rig.in, rig.out, 3, controllers, (i % 2) ? &host : nullptr, -1, -1, -1);
            rig.engine.QueueMidiOut(moduleMidi);
            if (i % 3 == 0)
            {
                hostMidi.clear();
                rig.engine.DrainMidiOut(hostMidi);
            }
        }
    };
    rig.engine.transportRequest = 1;
    runBlocks(8); // warm-up

    observer.events.reserve(16); // the test's own record must not allocate in the blocks

    tonvik::test::ScopedAllocationCount count;
    runBlocks(1000);
    rig.engine.nudgeSeconds = -0.5;
    runBlocks(10);
    rig.engine.nudgeSeconds = 0;
    // Transport requests taken in a block notify the observers on this thread.
    rig.engine.transportRequest = 2;
    runBlocks(5);
    rig.engine.transportRequest = 1;
    runBlocks(5);
    // A full queue drops its oldest messages without allocating either.
    for (int i = 0; i < 600; ++i)
        rig.engine.QueueMidiOut(moduleMidi);
    const auto allocations = count.Allocations();
    const auto bytes = count.Bytes();
    EXPECT_EQ(allocations, 0) << bytes << " bytes";
    EXPECT_EQ(observer.events, (std::vector<std::string>{"start", "started", "stop", "stopped", "start", "started"}));
    EXPECT_EQ(player->calls, 1028);
    rig.engine.RemoveObserver(&observer);
    rig.engine.SetAudioSystem(nullptr);
}
