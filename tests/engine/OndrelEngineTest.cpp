/*
 * Runs an engine in 128-frame blocks, mostly through EngineRig, and checks what each block leaves
 * in the engine, in a recording player and in recording observers. The usual path is Prepare,
 * which sets the block counter to 0, then blocks that advance the clocks and call the player, then
 * Release, which puts the counter back to -1. Start and stop requests, nudges, queued MIDI and
 * retired processors are written into the engine first and checked after the next block, drain or
 * update. Some tests also read globalTransport, which outlives a single engine, so they write a
 * known value into it before the block under test.
 */
#include "EngineTestSupport.h"
#include "engine/ExternalAudioSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

using namespace enginetest;

TEST(OndrelEngine, ConstructionLogsAndLeavesTransportStopped)
{
    CollectingLogger log;
    OndrelEngine engine(log);
    EXPECT_EQ(log.lines,
              juce::StringArray({"Initializing platform", "Initializing plugin formats", "Ondrel Engine is ready"}));
    // -1 stands for an engine that is not prepared: Prepare moves the counter to 0 and Release
    // returns it to -1.
    EXPECT_EQ(engine.blockCounter.load(), -1);
    EXPECT_EQ(engine.GetSampleRate(), 0);
    EXPECT_FALSE(engine.playing.load());
    EXPECT_EQ(engine.samplePosition.load(), 0);
    EXPECT_EQ(engine.tempo.load(), 120);
    EXPECT_EQ(engine.transport.songPosition, 4.0);
    EXPECT_EQ(engine.GetPlatform().GetObservers().count(&engine), 1u);
    // The ring keeps one slot free to tell full from empty, so 999 usable places belong to a ring
    // of 1000, just as a MidiOutFifo of 10 holds 9.
    EXPECT_EQ(engine.GetMidiOut().GetCapacity(), 999);
}

TEST(OndrelEngine, FirstBlockAfterPrepareIsBlockOneAndPlayerGetsZero)
{
    EngineRig rig;
    auto player = std::make_shared<RecordingPlayer>();
    rig.engine.players.push_back(player);
    rig.engine.Prepare(44100);
    EXPECT_EQ(player->preparedRate, 44100);
    EXPECT_EQ(rig.engine.blockCounter.load(), 0);

    EXPECT_EQ(rig.Block(), 0);
    EXPECT_EQ(rig.engine.transport.blockIndex, 1);
    // The engine counts the block before it publishes the index, while the player gets the count
    // from before it. The two stay one apart: 1 here against 0 for the player.
    EXPECT_EQ(rig.engine.GetBlockIndex(), 1);
    EXPECT_EQ(player->calls, 1);
    EXPECT_EQ(player->lastBlockIndex, 0);
    EXPECT_EQ(player->lastRate, 44100);
    // Stopped: the song position runs on freely from 4.0 at 120 bpm.
    EXPECT_DOUBLE_EQ(rig.engine.transport.songPosition, 4.005804988662131);
    // Two clocks are at work. The sample position moves only while the transport plays, but the
    // song position also advances when it is stopped, by 128 / 44100 s times 2 quarters per
    // second, about 0.0058 a block.
    EXPECT_EQ(rig.engine.samplePosition.load(), 0);

    // Without a host, the player sees the engine's own play head.
    ASSERT_NE(player->lastPlayHead, nullptr);
    EXPECT_FALSE(player->lastPosition.getIsPlaying());
    EXPECT_EQ(*player->lastPosition.getTimeInSamples(), 0);
    EXPECT_EQ(*player->lastPosition.getBpm(), 120.0);
    EXPECT_EQ(*player->lastPosition.getPpqPosition(), 0.0);
    EXPECT_FALSE(player->lastPosition.getTimeSignature().hasValue());

    rig.Block();
    EXPECT_EQ(player->lastBlockIndex, 1);
    // Two blocks have run by now, and the last factor is the 2 quarters per second of 120 bpm: 4.0
    // + 2 * 0.0029025 * 2, about 4.01161.
    EXPECT_DOUBLE_EQ(rig.engine.transport.songPosition, 4.0 + 2 * (128.0 / 44100.0) * 2.0);

    rig.engine.Release();
    EXPECT_EQ(player->releases, 1);
    EXPECT_EQ(rig.engine.blockCounter.load(), -1);
    // Release resets the block counter but keeps the sample rate, so a rate above zero does not
    // prove that the engine is prepared.
    EXPECT_EQ(rig.engine.GetSampleRate(), 44100);
}

TEST(OndrelEngine, StartRequestTakesEffectAtTheEndOfTheNextBlock)
{
    EngineRig rig;
    auto player = std::make_shared<RecordingPlayer>();
    rig.engine.players.push_back(player);
    RecordingObserver observer;
    rig.engine.AddObserver(&observer);
    rig.engine.Prepare(48000);
    // A position other than zero shows two things at once: the stopped block still reports 5000 to
    // the player, and the start that follows rewinds to 0.
    rig.engine.samplePosition = 5000;

    rig.engine.transportRequest = 1;
    EXPECT_FALSE(rig.engine.playing.load());
    rig.Block();
    // The block itself still ran stopped...
    EXPECT_FALSE(player->lastPosition.getIsPlaying());
    EXPECT_EQ(*player->lastPosition.getTimeInSamples(), 5000);
    // ...and the request was taken at its end.
    EXPECT_EQ(rig.engine.transportRequest.load(), 0);
    EXPECT_TRUE(rig.engine.playing.load());
    EXPECT_EQ(rig.engine.samplePosition.load(), 0);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"start", "started"}));

    rig.Block();
    EXPECT_TRUE(player->lastPosition.getIsPlaying());
    EXPECT_EQ(*player->lastPosition.getTimeInSamples(), 0);
    EXPECT_EQ(*player->lastPosition.getPpqPosition(), 0.0);
    EXPECT_EQ(rig.engine.transport.songPosition, 4.0);
    // The play head shows where the block begins and the sample position where the next one will.
    // The first playing block therefore reports 0 and leaves 128, and the second reports 128 and
    // leaves 256.
    EXPECT_EQ(rig.engine.samplePosition.load(), 128);

    rig.Block();
    // 128 frames at 48 kHz and 120 bpm are 0.00533... quarter notes.
    const double quarters = 128.0 / 48000.0 * 2.0;
    EXPECT_DOUBLE_EQ(*player->lastPosition.getPpqPosition(), quarters);
    EXPECT_DOUBLE_EQ(*player->lastPosition.getTimeInSeconds(), 128.0 / 48000.0);
    // On the engine's own clock the song position is the quarter-note position plus an offset of
    // 4.0, which is why it reads 4.0 at sample 0.
    EXPECT_DOUBLE_EQ(rig.engine.transport.songPosition, quarters + 4.0);
    EXPECT_EQ(rig.engine.samplePosition.load(), 256);

    // Stop requests (2 and 3) stop at the end of the next block.
    for (int request : {2, 3})
    {
        // The transport has to play again before each request, since the previous round stopped
        // it. The events are cleared after Start so that its own notifications don't mix with
        // those of the stop.
        rig.engine.Start();
        observer.events.clear();
        rig.engine.transportRequest = request;
        rig.Block();
        EXPECT_FALSE(rig.engine.playing.load());
        EXPECT_EQ(rig.engine.samplePosition.load(), 0);
        EXPECT_EQ(observer.events, (std::vector<std::string>{"stop", "stopped"}));
    }
    // Unknown requests are dropped.
    observer.events.clear();
    // The engine is already stopped here, so this shows that the request is consumed, starts
    // nothing and notifies no one.
    rig.engine.transportRequest = 7;
    rig.Block();
    EXPECT_EQ(rig.engine.transportRequest.load(), 0);
    EXPECT_FALSE(rig.engine.playing.load());
    EXPECT_TRUE(observer.events.empty());
    // Locals are destroyed in reverse order, so the observer goes before the rig. It leaves the
    // engine's list while both still exist.
    rig.engine.RemoveObserver(&observer);
}

TEST(OndrelEngine, NudgeMovesThePositionEveryBlockAndClampsAtZero)
{
    EngineRig rig;
    rig.engine.Prepare(48000);
    rig.engine.samplePosition = 1000;
    // The nudge is in seconds and is applied once per block: -1.0 s at 48 kHz takes 48000 from
    // 1000, which would give -47000, so the position stops at 0. The transport is stopped, so no
    // 128 frames are added on top.
    rig.engine.nudgeSeconds = -1.0;
    rig.Block();
    EXPECT_EQ(rig.engine.samplePosition.load(), 0);
    rig.Block();
    EXPECT_EQ(rig.engine.samplePosition.load(), 0);

    rig.engine.nudgeSeconds = 0.25;
    rig.Block();
    // 0.25 s at 48 kHz is 12000 samples, and the nudge stays set until it is changed, so the next
    // block adds another 12000.
    EXPECT_EQ(rig.engine.samplePosition.load(), 12000);
    rig.Block();
    EXPECT_EQ(rig.engine.samplePosition.load(), 24000);
    rig.engine.nudgeSeconds = 0.0;
    rig.Block();
    EXPECT_EQ(rig.engine.samplePosition.load(), 24000);
    // The own clock counts from the nudged position.
    EXPECT_DOUBLE_EQ(*rig.engine.position.getTimeInSeconds(), 0.5);

    // A huge nudge saturates instead of overflowing.
    rig.engine.nudgeSeconds = -1.0e12;
    // -1.0e12 s at 48 kHz is -4.8e16 samples, far outside a 32-bit integer. The result must still
    // be the lower limit of 0, not a wrapped value.
    rig.Block();
    EXPECT_EQ(rig.engine.samplePosition.load(), 0);
}

TEST(OndrelEngine, PlayingHostDrivesTransportAndPlayHead)
{
    EngineRig rig;
    auto player = std::make_shared<RecordingPlayer>();
    rig.engine.players.push_back(player);
    rig.engine.Prepare(44100);
    FakeHostPlayHead host;
    host.info.setIsPlaying(true);
    host.info.setPpqPosition(10.5);
    host.info.setBpm(93.7);
    host.info.setTimeSignature(juce::AudioPlayHead::TimeSignature{3, 8});
    host.info.setTimeInSamples(441000);
    // globalTransport is shared by the whole program and may hold values of an earlier test.
    // Resetting it makes sure that what is read below was published by this block.
    globalTransport.Write(TransportState());

    rig.Block(&host);
    EXPECT_EQ(rig.engine.transport.ppqPosition, 10.5);
    // A position taken from a playing host is used as it is, without the offset of 4.0 that the
    // engine's own clock adds.
    EXPECT_EQ(rig.engine.transport.songPosition, 10.5);
    // The tempo is stored as a whole number and the fraction is cut off, not rounded: 93.7 becomes
    // 93.
    EXPECT_EQ(rig.engine.transport.tempo, 93);
    EXPECT_EQ(rig.engine.transport.numerator, 3);
    EXPECT_EQ(rig.engine.transport.denominator, 8);
    EXPECT_TRUE(rig.engine.transport.playing);
    EXPECT_EQ(rig.engine.transport.recording, 0);
    EXPECT_EQ(player->lastPlayHead, &host);
    EXPECT_EQ(globalTransport.Read().ppqPosition, 10.5);
    EXPECT_EQ(globalTransport.Read().songPosition, 10.5);
    EXPECT_EQ(globalTransport.Read().blockIndex, 1);

    // Time in samples without ppq: quarters from the host's tempo and note value.
    host.info = {};
    host.info.setIsRecording(true);
    host.info.setBpm(120.0);
    host.info.setTimeInSamples(88200); // 2 s at 120 bpm: 4 beats
    host.info.setTimeSignature(juce::AudioPlayHead::TimeSignature{6, 8});
    rig.Block(&host);
    EXPECT_DOUBLE_EQ(rig.engine.transport.ppqPosition, 2.0); // 4 eighths
    EXPECT_FALSE(rig.engine.transport.playing);
    EXPECT_EQ(rig.engine.transport.recording, 1);
    // Recording alone is enough for the host to be followed. isPlaying was never set in the new
    // info, yet the player gets the host's play head and the position comes from its samples.
    EXPECT_EQ(player->lastPlayHead, &host);
}

TEST(OndrelEngine, StoppedOrSilentHostLeavesTheOwnClockButStillPublishes)
{
    EngineRig rig;
    auto player = std::make_shared<RecordingPlayer>();
    rig.engine.players.push_back(player);
    rig.engine.Prepare(44100);
    FakeHostPlayHead host;
    host.info.setIsPlaying(false);
    host.info.setPpqPosition(10.5);
    host.info.setBpm(90.0);
    host.info.setTimeSignature(juce::AudioPlayHead::TimeSignature{7, 8});

    // The first round has a host that answers but is stopped, the second one that gives no
    // position at all. Both must lead to the same fallback.
    for (bool answers : {true, false})
    {
        host.answers = answers;
        // The second value is the tempo. A tempo of -1 works as a marker: reading 120 afterwards
        // proves that the block published, and reading -1 proves that it did not.
        globalTransport.Write(TransportState{0, -1});
        rig.Block(&host);
        // The stopped host's head must not be passed on, or the player would see 10.5 quarters, 90
        // bpm and 7/8 while the engine runs on its own 120 bpm and 4/4.
        EXPECT_NE(player->lastPlayHead, &host);
        ASSERT_NE(player->lastPlayHead, nullptr);
        EXPECT_EQ(rig.engine.transport.tempo, 120);
        EXPECT_EQ(rig.engine.transport.numerator, 4);
        EXPECT_EQ(rig.engine.transport.ppqPosition, 0.0);
        EXPECT_GT(rig.engine.transport.songPosition, 4.0);
        EXPECT_EQ(globalTransport.Read().tempo, 120);
        EXPECT_EQ(globalTransport.Read().blockIndex, rig.engine.transport.blockIndex);
    }

    // Without a host play head the global transport is left alone.
    globalTransport.Write(TransportState{0, -1});
    rig.Block(nullptr);
    EXPECT_EQ(globalTransport.Read().tempo, -1);
}

TEST(OndrelEngine, FilePositionSetsTheBlockIndex)
{
    EngineRig rig;
    auto player = std::make_shared<RecordingPlayer>();
    rig.engine.players.push_back(player);
    rig.engine.Prepare(44100);
    rig.Block(nullptr, 1000, 50000, 62);
    // With a file position the index is the number of whole blocks before it: 1000 / 128 gives 7,
    // with 104 frames left over. The player again gets one less.
    EXPECT_EQ(rig.engine.transport.blockIndex, 7);
    EXPECT_EQ(player->lastBlockIndex, 6);
    EXPECT_EQ(player->lastFilePosition, 1000);
    EXPECT_EQ(player->lastFileLength, 50000);
    EXPECT_EQ(player->lastReferenceNote, 62);
    // An index set by hand lasts until the next block. A block without a file position takes the
    // index from the block counter again, so the result below is 2 and not 41.
    rig.engine.SetBlockIndex(40);
    EXPECT_EQ(rig.engine.GetBlockIndex(), 40);
    rig.Block(); // the third block since prepare
    EXPECT_EQ(rig.engine.GetBlockIndex(), 2);
}

TEST(OndrelEngine, RunsThePlayerOnlyWhenExactlyOneExists)
{
    EngineRig rig;
    rig.engine.Prepare(44100);
    auto first = std::make_shared<RecordingPlayer>();
    auto second = std::make_shared<RecordingPlayer>();
    rig.engine.players = {first, second};

    // The output is filled with a nonzero value first, so the zeros below can only come from the
    // engine clearing it and not from a fresh buffer.
    std::fill(std::begin(rig.out.left), std::end(rig.out.left), 0.5f);
    std::fill(std::begin(rig.out.right), std::end(rig.out.right), 0.5f);
    rig.Block();
    EXPECT_EQ(first->calls, 0);
    EXPECT_EQ(second->calls, 0);
    // The check runs past the 128 frames of a block: 256 samples a side must be zero, so nothing
    // old is left behind the block either.
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(rig.out.left[i], 0.0f);
        ASSERT_EQ(rig.out.right[i], 0.0f);
    }

    rig.engine.players = {first};
    const ControllerList controllers{{1, 64}, {7, 100}};
    for (int block = 0; block < 5; ++block)
    {
        // ProcessBlock is called directly here to pass a program and controllers. It gives silence
        // for any output count but 128, so the count is set before each call.
        rig.out.count = 128;
        rig.engine.ProcessBlock(rig.in, rig.out, 12, controllers, nullptr, -1, -1, -1);
        EXPECT_EQ(first->calls, block + 1);
    }
    EXPECT_EQ(first->lastProgram, 12);
    EXPECT_EQ(first->lastControllers, 2);
    EXPECT_EQ(rig.out.left[0], 0.75f);
    EXPECT_EQ(rig.out.right[127], 0.75f);
    EXPECT_EQ(second->calls, 0);

    rig.engine.players.clear();
    rig.Block();
    // The last block left 0.75 here. With no player left to overwrite it, the engine itself has to
    // clear it.
    EXPECT_EQ(rig.out.left[0], 0.0f);
}

TEST(OndrelEngine, BlocksOtherThan128FramesAreSilentButCounted)
{
    EngineRig rig;
    auto player = std::make_shared<RecordingPlayer>();
    rig.engine.players.push_back(player);
    rig.engine.Prepare(44100);
    struct Case
    {
        int inFrames;
        int outCount;
    };
    // Both sides must have exactly 128 frames. A mismatch on either side is refused, and so are
    // equal sizes of 256 and an empty input.
    const Case refused[] = {{64, 128}, {128, 64}, {256, 256}, {0, 128}};
    int expectedCounter = 0;
    for (const auto& c : refused)
    {
        rig.in.frames = c.inFrames;
        rig.out.count = c.outCount;
        // A stray sample is planted before each call, so that each refused block has to clear the
        // output again.
        rig.out.left[3] = 1.0f;
        rig.engine.ProcessBlock(rig.in, rig.out, -1, {}, nullptr, -1, -1, -1);
        ++expectedCounter;
        EXPECT_EQ(rig.engine.blockCounter.load(), expectedCounter);
        EXPECT_EQ(rig.out.left[3], 0.0f);
        EXPECT_EQ(player->calls, 0);
    }
    // Neither the song position nor the transport moved.
    EXPECT_EQ(rig.engine.transport.songPosition, 4.0);
}

TEST(OndrelEngine, UnpreparedEngineKeepsASaneClock)
{
    EngineRig rig;
    FakeHostPlayHead host;
    host.info.setIsPlaying(true);
    host.info.setPpqPosition(3.0);
    globalTransport.Write(TransportState{0, -1});
    // Without Prepare the sample rate is 0, and a block's length in seconds would be a division by
    // zero. The engine keeps its start values instead, ignores even a playing host and publishes
    // nothing, so the marker tempo of -1 survives.
    rig.Block(&host);
    EXPECT_EQ(rig.engine.transport.songPosition, 4.0);
    EXPECT_EQ(rig.engine.transport.ppqPosition, 0.0);
    EXPECT_EQ(globalTransport.Read().tempo, -1);
}

TEST(OndrelEngine, QueuedMidiReachesTheHostNewestFirstDroppedAtSampleZero)
{
    EngineRig rig;
    juce::MidiBuffer queued;
    // Channel, note and velocity are derived from i, so a message read back later tells its place
    // in the sequence. Message 201, for example, has channel 1 + 201 % 16 = 10 and note 201 % 128
    // = 73.
    for (int i = 0; i < 1200; ++i)
        queued.addEvent(juce::MidiMessage::noteOn(1 + i % 16, i % 128, static_cast<juce::uint8>(1 + i % 127)), i);
    rig.engine.QueueMidiOut(queued);
    EXPECT_EQ(rig.engine.GetMidiOut().GetNumReady(), 999);
    // 1200 messages for 999 places push out the 201 oldest, so the survivors are numbers 201 to
    // 1199.
    EXPECT_EQ(rig.engine.GetMidiOut().GetDroppedCount(), 201);

    juce::MidiBuffer host;
    host.ensureSize(4096);
    rig.engine.DrainMidiOut(host);
    EXPECT_EQ(host.getNumEvents(), 999);
    int expected = 201;
    // A MidiBuffer keeps events with equal sample positions in the order they were added. The
    // order in the queue can therefore be checked although all events sit at sample 0.
    for (const auto event : host)
    {
        EXPECT_EQ(event.samplePosition, 0);
        const auto message = event.getMessage();
        ASSERT_TRUE(message.isNoteOn());
        EXPECT_EQ(message.getChannel(), 1 + expected % 16);
        EXPECT_EQ(message.getNoteNumber(), expected % 128);
        ++expected;
    }
    EXPECT_EQ(expected, 1200);
    EXPECT_EQ(rig.engine.GetMidiOut().GetNumReady(), 0);

    // A second drain finds nothing; the queue keeps working afterwards.
    juce::MidiBuffer empty;
    rig.engine.DrainMidiOut(empty);
    EXPECT_TRUE(empty.isEmpty());
    juce::MidiBuffer one;
    one.addEvent(juce::MidiMessage::controllerEvent(2, 7, 99), 17);
    rig.engine.QueueMidiOut(one);
    // In the queue a message keeps its sample position as timestamp.
    juce::MidiMessage waiting;
    ASSERT_EQ(PopMidiMessage(rig.engine.GetMidiOut(), &waiting, 1), 1);
    EXPECT_EQ(waiting.getTimeStamp(), 17.0);
    // The pop above took the message out of the queue, so it is queued again for the drain. The
    // drain then puts it at sample 0 despite its timestamp of 17.
    rig.engine.QueueMidiOut(one);
    rig.engine.DrainMidiOut(empty);
    ASSERT_EQ(empty.getNumEvents(), 1);
    EXPECT_EQ((*empty.begin()).samplePosition, 0);
    EXPECT_TRUE((*empty.begin()).getMessage().isControllerOfType(7));
}

TEST(OndrelEngine, EngineMessagesReachEveryObserverAsLevelZero)
{
    // Declared outside the inner scope so that one observer outlives the engine and can be looked
    // at after the engine's destructor has run.
    std::vector<std::unique_ptr<RecordingObserver>> survivors;
    {
        EngineRig rig;
        auto& engine = rig.engine;
        RecordingObserver first, second;
        engine.AddObserver(&first);
        engine.AddObserver(&second);
        auto late = std::make_unique<RecordingObserver>(&engine); // registers itself

        engine.Prepare(44100);
        engine.inputChannels = 8;
        engine.outputChannels = 2;
        // The channel counts are announced when they differ from the last ones announced. The
        // repeated Update adds no message, and the later change to 4 outputs adds one.
        engine.Update();
        engine.Update();
        // The audio formats are set up on first use, so the first call logs a message and the
        // second adds none.
        engine.GetAudioFormatManager();
        engine.GetAudioFormatManager();
        engine.outputChannels = 4;
        engine.Update();
        engine.BroadcastMessage(0, "hello");
        engine.Release();

        const std::vector<std::string> expected{"Ondrel Engine processing 44100",
                                                "Number of audio channels: 8/2",
                                                "Initializing audio formats",
                                                "Number of audio channels: 8/4",
                                                "hello",
                                                "Ondrel Engine suspending 44100"};
        for (auto* observer : {&first, &second, late.get()})
        {
            EXPECT_EQ(observer->messages, expected);
            EXPECT_EQ(observer->levels, std::vector<int>(expected.size(), 0));
        }

        engine.RemoveObserver(&first);
        engine.RemoveObserver(&second);
        // An observer that is still registered hears the shut-down.
        survivors.push_back(std::move(late));
        // Only the messages are cleared, so those checked after the scope come from the shut-down
        // alone. The events need no clearing because this test never starts or stops the
        // transport.
        survivors.back()->messages.clear();
    }
    // The engine is gone: the observer was unregistered and dies safely.
    EXPECT_EQ(survivors.back()->GetEngine(), nullptr);
    EXPECT_EQ(survivors.back()->messages,
              (std::vector<std::string>{"Shutting down ONDREL Engine...", "Engine stopped"}));
    // The destructor sends the stop notifications even though the transport was never started.
    EXPECT_EQ(survivors.back()->events, (std::vector<std::string>{"stop", "stopped"}));
}

TEST(OndrelEngine, ObserversRegisterUnregisterAndNotifyInOrder)
{
    EngineRig rig;
    auto& engine = rig.engine;
    std::vector<std::string> order;
    // Records the start notifications of several observers in one shared list, which shows their
    // order across observers. The lists inside each RecordingObserver could not show that.
    struct Named : RecordingObserver
    {
        Named(std::vector<std::string>& o, std::string n) : order(o), name(std::move(n)) {}
        void OnEngineStart() override { order.push_back(name + " start"); }
        void OnEngineStarted() override { order.push_back(name + " started"); }
        std::vector<std::string>& order;
        std::string name;
    };
    Named a(order, "a"), b(order, "b");
    engine.AddObserver(&a);
    engine.AddObserver(&b);
    // Registering twice is allowed and means being notified twice. Start makes two full passes
    // over the list, so b's first call comes before any "started".
    engine.AddObserver(&a);
    EXPECT_TRUE(engine.Start());
    EXPECT_EQ(order,
              (std::vector<std::string>{"a start", "b start", "a start", "a started", "b started", "a started"}));

    engine.RemoveObserver(&a);
    // One removal takes out both registrations of a, which leaves b alone.
    EXPECT_EQ(engine.GetObservers().size(), 1);
    EXPECT_EQ(a.GetEngine(), nullptr);
    {
        // Passing the engine registers the observer on construction, and its destructor
        // unregisters it at the end of the scope.
        RecordingObserver scoped(&engine);
        EXPECT_EQ(engine.GetObservers().size(), 2);
    }
    EXPECT_EQ(engine.GetObservers().size(), 1);

    b.events.clear();
    EXPECT_TRUE(engine.Stop());
    EXPECT_FALSE(engine.playing.load());
    engine.RemoveObserver(&b);
    EXPECT_TRUE(engine.GetObservers().isEmpty());
}

namespace
{
// Counts its own destruction in a counter owned by the test, which shows when the last shared
// owner let go.
struct TrackedProcessor : OndrelActor
{
    explicit TrackedProcessor(std::atomic<int>& d) : deleted(d) {}
    ~TrackedProcessor() override { ++deleted; }
    std::atomic<int>& deleted;
};
} // namespace

TEST(OndrelEngine, RetiredProcessorsAreDeletedOnceNobodyHoldsThem)
{
    // Declared before the rig, so it is destroyed after it: processors still on the engine's list
    // at the end would count into a live variable.
    std::atomic<int> deleted{0};
    EngineRig rig;
    auto& engine = rig.engine;
    auto held = std::make_shared<TrackedProcessor>(deleted);
    {
        // The list is changed under the engine's lock. The scope ends before the engine is asked
        // to release anything.
        const juce::ScopedLock hold(engine.lock);
        engine.retired.push_back(held);
        engine.retired.push_back(std::make_shared<TrackedProcessor>(deleted));
        engine.retired.push_back(std::make_shared<TrackedProcessor>(deleted));
    }
    // One call deletes at most one processor. The first entry is skipped because the test still
    // holds it, and it does not block those behind it.
    EXPECT_TRUE(engine.ReleaseRetiredProcessor());
    EXPECT_EQ(deleted.load(), 1);
    engine.Update();
    EXPECT_EQ(deleted.load(), 2);
    // What is left is the held processor, so there is nothing to delete and the call returns
    // false.
    EXPECT_FALSE(engine.ReleaseRetiredProcessor());
    EXPECT_EQ(engine.retired.size(), 1u);

    held.reset();
    // Dropping the test's share deletes nothing yet, because the engine's list still owns the
    // processor. It goes with the next Update, on the thread that calls it.
    EXPECT_EQ(deleted.load(), 2);
    engine.Update();
    EXPECT_EQ(deleted.load(), 3);
    EXPECT_TRUE(engine.retired.empty());
}

TEST(OndrelEngine, PluginListsAndFindPlugin)
{
    EngineRig rig;
    auto& engine = rig.engine;
    for (int kind = 1; kind <= 10; ++kind)
        for (int other = kind + 1; other <= 10; ++other)
            EXPECT_NE(&engine.GetPluginList(kind), &engine.GetPluginList(other));
    // Kinds outside 1 to 10 don't fail: 0, 11 and -3 all share one further list, which is none of
    // the ten.
    EXPECT_EQ(&engine.GetPluginList(0), &engine.GetPluginList(11));
    EXPECT_EQ(&engine.GetPluginList(-3), &engine.GetPluginList(0));
    EXPECT_NE(&engine.GetPluginList(0), &engine.GetPluginList(10));

    auto make = [](juce::String name, juce::String format, juce::String id) {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = format;
        d.fileOrIdentifier = id;
        return d;
    };
    auto& list = engine.GetPluginList(4);
    list.addType(make("Strings", "SFZ", "/x/strings.sfz"));
    list.addType(make("Mixer", "Built-in", "12_3"));
    list.addType(make("Chorus", "Built-in", "Chorus"));
    list.addType(make("Synth", "VST3", "/usr/lib/vst3/Synth.vst3"));

    juce::PluginDescription found;
    // A plug-in can be asked for by its name with the format in brackets. For a built-in one the
    // identifier stands in the brackets, as in "Mixer (12_3)", and a bare identifier or path is
    // accepted too.
    ASSERT_TRUE(engine.FindPlugin(4, "Strings (SFZ)", found));
    EXPECT_EQ(found.fileOrIdentifier, "/x/strings.sfz");
    ASSERT_TRUE(engine.FindPlugin(4, "Mixer (12_3)", found));
    EXPECT_EQ(found.name, "Mixer");
    ASSERT_TRUE(engine.FindPlugin(4, "/usr/lib/vst3/Synth.vst3", found));
    EXPECT_EQ(found.name, "Synth");
    ASSERT_TRUE(engine.FindPlugin(4, "Chorus", found));
    EXPECT_EQ(found.name, "Chorus");

    // A failed search must leave the caller's description as it was, which the marker name shows.
    // "Strings" alone fails because it is neither the identifier nor a name with its format.
    found.name = "untouched";
    EXPECT_FALSE(engine.FindPlugin(4, "Strings", found));
    EXPECT_FALSE(engine.FindPlugin(5, "Synth", found));
    EXPECT_EQ(found.name, "untouched");
}

TEST(OndrelEngine, AudioFormatManagerReadsCommonFormats)
{
    EngineRig rig;
    auto& formats = rig.engine.GetAudioFormatManager();
    EXPECT_EQ(&formats, &rig.engine.GetAudioFormatManager());
    for (const char* extension : {".wav", ".aif", ".flac", ".ogg", ".mp3", ".caf"})
        EXPECT_NE(formats.findFormatForFileExtension(extension), nullptr) << extension;

    // A CAF that sox writes opens from its file and from a stream.
    const juce::File caf = juce::File::createTempFile(".caf");
    // Needs sox on the path. It writes 0.1 s of a sine at 48 kHz in two channels, hence the 4800
    // frames and two channels expected below.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 " + caf.getFullPathName().quoted().toStdString() +
                           " synth 0.1 sine 500 2>/dev/null")
                              .c_str()),
              0);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(caf));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 4800);
    EXPECT_EQ(reader->numChannels, 2u);
    reader.reset(formats.createReaderFor(caf.createInputStream()));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getFormatName(), "CAF file");
    // The reader owns the open stream, so it is closed before the file is deleted.
    reader.reset();
    caf.deleteFile();
}

namespace
{
// Writes a mono 16-bit file of silence at 44.1 kHz and returns it, or an invalid File if no writer
// could be made. The old file is deleted first because JUCE's file stream would otherwise append
// to it. The writer takes over the released stream and completes the header when it is destroyed
// on return, so the caller gets a finished file.
juce::File WriteSilentWav(const juce::File& file, int frames)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(file.createOutputStream().release(), 44100.0, 1, 16, {}, 0));
    if (writer == nullptr)
        return {};
    juce::AudioBuffer<float> silence(1, frames);
    silence.clear();
    writer->writeFromAudioSampleBuffer(silence, 0, frames);
    return file;
}
} // namespace

TEST(OndrelEngine, StopRemovesTheAudioSystemsInputFile)
{
    EngineRig rig;
    ExternalAudioSystem system(rig.engine, "Tonvik");
    rig.engine.SetAudioSystem(&system);
    EXPECT_EQ(rig.engine.GetAudioSystem(), &system);
    system.SetSampleRate(44100);
    juce::TemporaryFile scratch(".wav");
    const auto wav = WriteSilentWav(scratch.getFile(), 4410);
    ASSERT_TRUE(wav.existsAsFile());

    // Stopped from the message thread...
    ASSERT_TRUE(system.SetInputFile(wav));
    rig.engine.Start();
    EXPECT_TRUE(system.GetInputFileStatus().installed);
    rig.engine.Stop();
    EXPECT_FALSE(system.GetInputFileStatus().installed);

    // ...and by a stop request taken at the end of a block.
    ASSERT_TRUE(system.SetInputFile(wav));
    rig.engine.Start();
    // The first Stop removed the file, which is why it was installed again above. Setting the
    // request changes nothing by itself; the following block acts on it, although this test never
    // calls Prepare.
    rig.engine.transportRequest = 2;
    rig.Block();
    EXPECT_FALSE(rig.engine.playing.load());
    EXPECT_FALSE(system.GetInputFileStatus().installed);
    // The audio system is declared after the rig and destroyed before it, so the engine gives up
    // its pointer while the object still exists.
    rig.engine.SetAudioSystem(nullptr);
}

// Modules read the transport from the render and message threads: they get
// the transport of the newest complete block.
TEST(OndrelEngine, OtherThreadsReadTheTransportOfTheNewestBlock)
{
    EngineRig rig;
    rig.engine.Prepare(44100);
    rig.engine.tempo = 93;
    rig.engine.Start();
    for (int i = 0; i < 5; ++i)
        rig.Block();

    TransportState seen;
    std::thread reader([&] { seen = rig.engine.GetTransport(); });
    // The join orders the reader's write to seen before the checks below, so seen needs no lock.
    // No block runs in the meantime, so the engine's own transport can be compared field by field.
    reader.join();
    const TransportState& block = rig.engine.transport;
    EXPECT_EQ(seen.blockIndex, block.blockIndex);
    EXPECT_EQ(seen.blockIndex, 5);
    EXPECT_EQ(seen.tempo, 93);
    EXPECT_EQ(seen.playing, block.playing);
    EXPECT_TRUE(seen.playing);
    EXPECT_EQ(seen.ppqPosition, block.ppqPosition);
    EXPECT_EQ(seen.songPosition, block.songPosition);
}
