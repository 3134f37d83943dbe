/*
 * Drives one player through a test rig that bundles an engine, a scripted tracker, and input and
 * output blocks, and checks what a block reads, writes and publishes. Most tests set values on the
 * tracker or rack, run one or more blocks, then read the output frame, the stage's counters or the
 * live track. Edits to the rack and the parameter tables belong to the message side and reach a
 * block only once published, so several tests pair an edit with a block before and after
 * publishing. The threaded tests run blocks on a second thread and use atomics and joins to order
 * the two sides before comparing results.
 */
#include "PlayerTestSupport.h"

#include "tracks/LiveAudio.h"
#include "tracks/LiveTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace playertest;

TEST(OndrelPlayer, RefusesBlocksOutsideTheRateAndSizeLimits)
{
    struct Case
    {
        int rate, frames, outCount, expected;
    };
    // Both edges of each limit are covered: 44100 and 48000 Hz pass while 44099 and 48001 fail,
    // and 256 passes while 257 fails, once as the frame count and once as the output count.
    const Case cases[] = {
        {44100, 128, 128, 1}, {48000, 128, 128, 1}, {44099, 128, 128, 0}, {48001, 128, 128, 0},
        {48000, 256, 256, 1}, {48000, 257, 128, 0}, {48000, 128, 257, 0}, {0, 128, 128, 0},
    };
    PlayerRig rig;
    rig.player->SetOutputProcessing(std::make_unique<FakeStage>());
    rig.player->EnableOutputProcessing(true);
    for (const Case& c : cases)
    {
        // Refilled for each case because an accepted block leaves 0.5 here. Without it, a refused
        // block that follows an accepted one could not be shown to have left the output alone.
        std::fill(std::begin(rig.out.left), std::end(rig.out.left), 0.25f);
        const int counter = rig.player->GetBlockCounter();
        const int calls = rig.tracker->calls;
        EXPECT_EQ(rig.Block(c.rate, c.frames, c.outCount), c.expected) << c.rate << " Hz, " << c.frames;
        EXPECT_EQ(rig.player->GetBlockCounter(), counter + 1); // counted either way
        if (c.expected == 0)
        {
            EXPECT_EQ(rig.tracker->calls, calls);
            EXPECT_EQ(rig.out.left[0], 0.25f); // out untouched
            // Sample 200 lies past the 128 frames of most cases, so a refusal that cleared the
            // tail of the buffer would show up too.
            EXPECT_EQ(rig.out.left[200], 0.25f);
        }
        else
        {
            EXPECT_EQ(rig.tracker->calls, calls + 1);
            EXPECT_EQ(rig.out.left[0], 0.5f);
        }
    }
}

TEST(OndrelPlayer, FollowsNewTrackerVoicesWithinTheLimits)
{
    // (id, pitch, amplitude) -> added?, velocity
    struct Case
    {
        int32_t id;
        float pitch, amplitude;
        bool added;
        float velocity;
    };
    // The note is floor(pitch + 0.5), so 10.4 gives 10 and is refused, 10.5 gives 11 and is
    // followed, 127.4 gives 127 and 127.6 gives 128. Amplitude 10000 is still accepted, and 0 is
    // raised to 1. The last two pitches do not fit an int, so the range has to be decided before
    // any conversion, which would be undefined for them.
    const Case cases[] = {
        {1001, 60.2f, 80.0f, true, 80.0f},       {1002, 62.0f, 10001.0f, false, 0.0f}, // too loud
        {1003, 64.0f, 10000.0f, true, 10000.0f}, {1004, 10.4f, 50.0f, false, 0.0f},    // note 10
        {1005, 10.5f, 50.0f, true, 50.0f},       {1006, 127.6f, 50.0f, false, 0.0f},   // note 128
        {1007, 127.4f, 0.0f, true, 1.0f},        {20001, 55.0f, 30.0f, true, 30.0f},   // restarted ids follow too
        {1008, -1.5e29f, 50.0f, false, 0.0f},    {1009, 3.0e9f, 50.0f, false, 0.0f},   // beyond every note
    };
    PlayerRig rig;
    for (const Case& c : cases)
        rig.tracker->AddVoice(c.id, c.pitch, c.amplitude, 0.3f, c.id * 2);
    ASSERT_EQ(rig.Block(), 1);

    const NoteList& notes = rig.player->GetOutputFrame().notes;
    // Advances only for followed voices, so the check below also proves that refused ones leave no
    // gap in the list.
    int at = 0;
    for (const Case& c : cases)
    {
        const FrameVoice* v = notes.FindVoice(c.id);
        EXPECT_EQ(v != nullptr, c.added) << c.id;
        if (v == nullptr)
            continue;
        EXPECT_EQ(notes.voices[at++].id, c.id); // tracker order
        EXPECT_EQ(v->note, static_cast<int>(std::floor(c.pitch + 0.5f)));
        EXPECT_FLOAT_EQ(v->velocity, c.velocity);
        EXPECT_EQ(v->age, 1);
        EXPECT_FLOAT_EQ(v->pitch.Newest(), c.pitch);
        // The stored amplitude gets the same floor of 1 as the velocity, which matters for voice
        // 1007 with its amplitude of 0.
        EXPECT_FLOAT_EQ(v->amplitude.Newest(), std::max(c.amplitude, 1.0f));
        EXPECT_FLOAT_EQ(v->brightness.Newest(), 0.3f);
        EXPECT_EQ(v->extra, c.id * 2);
        EXPECT_EQ(v->flag, 0);
        // The frequency depends on the id, so partials copied from a neighbouring voice would be
        // noticed.
        EXPECT_DOUBLE_EQ(v->partials[3].frequency, 400.0 + c.id);
    }
    EXPECT_EQ(notes.count, 5);
    // The tracker is told the block length in milliseconds: 128 frames at 48000 Hz are about 2.667
    // ms.
    EXPECT_FLOAT_EQ(rig.tracker->seenDuration, 128.0f / 48000.0f * 1000.0f);
}

TEST(OndrelPlayer, AddsNoVoicePastEight)
{
    PlayerRig rig;
    // Ten voices are offered for eight places. The first eight in tracker order win, so the last
    // one held is 2007.
    for (int i = 0; i < 10; ++i)
        rig.tracker->AddVoice(2000 + i, 40.0f + i, 60.0f);
    rig.Block();
    EXPECT_EQ(rig.player->GetOutputFrame().notes.count, 8);
    EXPECT_EQ(rig.player->GetOutputFrame().notes.voices[7].id, 2007);

    // Eight held: a new tracker voice waits even when others go.
    rig.tracker->AddVoice(3000, 70.0f, 60.0f);
    rig.Block();
    EXPECT_EQ(rig.player->GetOutputFrame().notes.count, 8);
    EXPECT_EQ(rig.player->GetOutputFrame().notes.FindVoice(3000), nullptr);
}

TEST(OndrelPlayer, VanishedVoiceLeavesAndLaterVoicesMoveUp)
{
    PlayerRig rig;
    rig.tracker->AddVoice(11, 50.0f, 40.0f);
    rig.tracker->AddVoice(12, 52.0f, 40.0f);
    rig.tracker->AddVoice(13, 54.0f, 40.0f);
    rig.Block();
    ASSERT_EQ(rig.player->GetOutputFrame().notes.count, 3);

    // Voice 12 is gone; 13 moves on with new values.
    NoteList& source = rig.tracker->out.notes;
    // Voice 13 is copied over voice 12 before the count shrinks, which keeps the tracker's list
    // contiguous.
    source.voices[1] = source.voices[2];
    source.count = 2;
    source.voices[1].PushFrame(54.3f, 0.5f, 0.7f, 2.0f);
    source.voices[1].partials[0].frequency = 999.0;
    rig.Block();
    const NoteList& notes = rig.player->GetOutputFrame().notes;
    ASSERT_EQ(notes.count, 2);
    EXPECT_EQ(notes.voices[0].id, 11);
    EXPECT_EQ(notes.voices[1].id, 13);
    // Age counts the blocks in which a voice was followed: 1 after the first and 2 now. Moving
    // from index 2 to index 1 does not restart it, because voices are matched by id and not by
    // position.
    EXPECT_EQ(notes.voices[1].age, 2);
    EXPECT_EQ(notes.voices[1].note, 54); // kept from its start
    EXPECT_FLOAT_EQ(notes.voices[1].pitch.Newest(), 54.3f);
    EXPECT_FLOAT_EQ(notes.voices[1].amplitude.Newest(), 1.0f); // raised to 1
    EXPECT_FLOAT_EQ(notes.voices[1].brightness.Newest(), 0.7f);
    EXPECT_DOUBLE_EQ(notes.voices[1].partials[0].frequency, 999.0);

    // No frame from the tracker: no voices.
    rig.tracker->answer = false;
    rig.Block();
    EXPECT_EQ(rig.player->GetOutputFrame().notes.count, 0);
}

TEST(OndrelPlayer, FillsTheOutputFrameContext)
{
    PlayerRig rig;
    rig.tracker->out.lowestNote = 28;
    rig.tracker->out.highestNote = 91;
    rig.tracker->out.flags = 256;
    rig.controllers = {{1, 64}, {7, 100}};
    enginetest::FakeHostPlayHead head;
    rig.in.frames = 128;
    rig.out.count = 128;
    // Process is called directly so that the program change 5, the controllers and the play head
    // can be given, and each is then looked up in the frame. The frame stores the address of the
    // play head, so that object has to outlive its use there.
    ASSERT_EQ(rig.player->Process(rig.in, rig.out, 5, rig.controllers, &head, 3, 44100, -1, -1, -1), 1);
    const OndrelFrame& f = rig.player->GetOutputFrame();
    EXPECT_EQ(f.lowestNote, 28);
    EXPECT_EQ(f.highestNote, 91);
    EXPECT_EQ(f.flags, 256u);
    EXPECT_EQ(f.programChange, 5);
    EXPECT_EQ(f.playHead, &head);
    // The duration follows the rate passed to this block: 128 frames at 44100 Hz are about 2.902
    // ms.
    EXPECT_FLOAT_EQ(f.durationInMs, static_cast<float>(128.0 / 44100.0 * 1000.0));
    ASSERT_EQ(f.controllers.size(), 2);
    EXPECT_EQ(f.controllers[1].controller, 7);
    EXPECT_EQ(f.controllers[1].value, 100);
    // The tracker was prepared once, on its first block, with that block.
    EXPECT_EQ(rig.tracker->prepares, 1);
    EXPECT_EQ(rig.tracker->preparedRate, 44100);
    EXPECT_EQ(rig.tracker->preparedBlock, 128);
}

TEST(OndrelPlayer, OutputStageIsPreparedByTheFirstBlockAndReplacedSafely)
{
    PlayerRig rig;
    std::atomic<int> destroyed{0};
    std::thread::id destroyedOn;
    // The player takes ownership below. The raw pointer is kept only to read the counters and is
    // valid until the player deletes the stage.
    auto* first = new FakeStage(&destroyed, &destroyedOn);
    rig.player->SetOutputProcessing(std::unique_ptr<FakeStage>(first));

    // Disabled: out stays as cleared, the stage is taken over and prepared.
    std::fill(std::begin(rig.out.left), std::end(rig.out.left), 0.0f);
    ASSERT_EQ(rig.Block(44100), 1);
    EXPECT_EQ(first->prepares, 1);
    EXPECT_EQ(first->preparedRate, 44100.0);
    EXPECT_EQ(first->calls, 0);
    EXPECT_EQ(rig.out.left[0], 0.0f);

    rig.player->EnableOutputProcessing(true);
    // IsMultiThreaded follows what the stage reported in the latest block, so the flag is switched
    // on for one block and off for the next.
    first->reportThreaded = true;
    rig.Block(44100, 100);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(first->lastFrames, 100);
    EXPECT_EQ(rig.out.left[0], 0.5f);
    EXPECT_EQ(rig.out.right[255], -0.5f);
    EXPECT_TRUE(rig.player->IsMultiThreaded());
    first->reportThreaded = false;
    rig.Block(44100);
    EXPECT_FALSE(rig.player->IsMultiThreaded());

    // A rate change re-prepares the active stage.
    rig.player->Prepare(48000);
    EXPECT_EQ(first->preparedRate, 48000.0);

    // A new stage takes over at the next block; the old one is deleted on the
    // message thread, never by the block.
    auto* second = new FakeStage(&destroyed, &destroyedOn);
    second->marker = 0.125f;
    rig.player->SetOutputProcessing(std::unique_ptr<FakeStage>(second));
    // The block runs on a second thread so that the thread id recorded by the destructor can tell
    // a deletion by the block from one by the message thread. The join comes before the output is
    // read.
    std::thread audio([&] { rig.Block(48000); });
    audio.join();
    EXPECT_EQ(rig.out.left[0], 0.125f);
    // The replaced stage has left service but still exists. The block only sets it aside for the
    // message thread to delete.
    EXPECT_EQ(destroyed.load(), 0);
    // The next call from the message thread deletes the stage set aside, so first must not be used
    // from here on. The count is 1 and not 2 because the second stage stays in service until a
    // further block takes over the empty replacement.
    rig.player->SetOutputProcessing(nullptr);
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(destroyedOn, std::this_thread::get_id());
}

TEST(OndrelPlayer, FadesTheInputInWhenComingBackFromMute)
{
    PlayerRig rig;
    auto* mono = rig.in.MakeCleared(SignalBlock::kMono);
    ASSERT_NE(mono, nullptr);
    auto fill = [&] {
        auto* m = rig.in.Mono();
        std::fill(std::begin(m->samples), std::end(m->samples), 1.0f);
    };
    // One fill is enough for the whole test: the first two blocks leave the samples at 1.0, so
    // whatever changes in the third comes from the fade.
    fill();
    rig.Block();
    EXPECT_EQ(rig.in.Mono()->samples[0], 1.0f); // not muted: untouched

    rig.player->muted = true;
    // While the request is still set the player stays muted and no fade begins. The fade needs
    // muted to be set and the request to be gone, which is the state prepared below.
    rig.player->muteRequest = true;
    rig.Block();
    EXPECT_EQ(rig.in.Mono()->samples[0], 1.0f); // still muting

    rig.player->muteRequest = false;
    rig.Block();
    EXPECT_LT(rig.in.Mono()->samples[0], 0.01f); // fading in
    // The gain rises within the block, so the last of the 128 samples has to be louder than the
    // first.
    EXPECT_GT(rig.in.Mono()->samples[127], rig.in.Mono()->samples[0]);
}

TEST(OndrelPlayer, CpuLoadsDecayEveryBlock)
{
    PlayerRig rig;
    rig.player->GetCpuMeter()[7] = 1.0f;
    rig.Block();
    rig.Block();
    // Each block multiplies the load by 0.99, so 1.0 becomes 0.99 and then 0.9801.
    EXPECT_NEAR(rig.player->GetCpuMeter()[7], 0.99f * 0.99f, 1e-6);
    EXPECT_GE(rig.player->GetCpuMeter()[1], 0.0f);
}

TEST(OndrelPlayer, OtherThreadsReadTheCpuLoadsOfOneBlockWhileBlocksRun)
{
    PlayerRig rig;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // A plain bool is enough: only the panel thread touches it while running, and the test reads
    // it after the join.
    bool whole = true;
    // The panel's side: slots 7 and 8 always carry the same load within a
    // block, and the loads only grow from block to block.
    std::thread panel([&] {
        float newest = 0.0f;
        while (!done.load())
        {
            // Returns a copy, so both slots compared below come from the same read. Reading the
            // meter slot by slot could mix two blocks.
            const OndrelPlayer::CpuLoads loads = rig.player->ReadCpuLoads();
            whole = whole && loads[7] == loads[8] && loads[7] >= newest;
            newest = loads[7];
            ++reads;
        }
    });
    // Blocks run until the panel has read a few hundred times among them.
    int blocks = 0;
    // Runs at least 2000 blocks and goes on until there are 500 reads. The cap of 2,000,000 makes
    // a starved panel thread fail the read count below instead of looping without end.
    while (blocks < 2000 || (reads.load() < 500 && blocks < 2000000))
    {
        ++blocks;
        rig.player->GetCpuMeter()[7] = float(blocks);
        rig.player->GetCpuMeter()[8] = float(blocks);
        rig.Block();
    }
    done = true;
    panel.join();
    EXPECT_TRUE(whole);
    EXPECT_GE(reads.load(), 500);
    // The load set before the last block is read back after exactly one decay, so the decay comes
    // before the loads are handed to readers.
    EXPECT_FLOAT_EQ(rig.player->ReadCpuLoads()[7], float(blocks) * 0.99f);
}

TEST(OndrelPlayer, ConstructionRegistersAndDestructionSaysGoodbye)
{
    enginetest::CollectingLogger log;
    OndrelEngine engine(log);
    enginetest::RecordingObserver watcher(&engine);
    {
        OndrelPlayer player(nullptr, &engine);
        EXPECT_TRUE(engine.GetObservers().contains(&player));
        EXPECT_EQ(player.GetPortType(99, 99), 7);
        EXPECT_EQ(player.GetHost(3).colour, (CanvasColor{0, 0, 0, 255}));
        EXPECT_EQ(player.GetSlot(5).GetEngine(), &engine);
    }
    // Only the watcher is left, so the player has taken itself off the observer list.
    EXPECT_EQ(engine.GetObservers().size(), 1);
    ASSERT_FALSE(watcher.messages.empty());
    EXPECT_EQ(watcher.messages.back(), "Destroying Plugin Managers");
    EXPECT_EQ(watcher.levels.back(), 0);
}

namespace
{
// Fills a host entry in place without taking the rack lock or publishing, so it is meant for setup
// before blocks run. Without a processor the slot keeps whatever it holds.
void PlaceModule(OndrelPlayer& player, int host, int32_t id, std::shared_ptr<VSTHostProcessor> processor = nullptr)
{
    HostEntry& entry = player.GetHost(host);
    entry.slotIndex = host;
    entry.moduleId = id;
    entry.name = "module " + std::to_string(id);
    entry.active = true;
    if (processor != nullptr)
        player.GetSlot(host).SetProcessor(processor);
}
} // namespace

TEST(OndrelPlayer, RemoveRouteMovesOrDeletesModulesOfHostsUpTo35)
{
    PlayerRig rig;
    OndrelPlayer& p = *rig.player;
    // Hosts 3 and 36 lie on either side of the limit of 35, so the same call can be seen to clear
    // one and leave the other.
    auto inSlot3 = std::make_shared<TestHost>();
    auto inSlot36 = std::make_shared<TestHost>();
    PlaceModule(p, 3, 501, inSlot3);
    PlaceModule(p, 36, 777, inSlot36);
    PlaceModule(p, 4, 502);
    RouteNode& root = p.GetRoutes();
    root.children.resize(2);
    root.children[0].children.push_back(RouteNode{{}, 501});
    root.children[1].children.push_back(RouteNode{{}, 777});
    root.children[1].children.push_back(RouteNode{{}, 502});
    // A cable into host 3.
    ASSERT_TRUE(p.SetParameterRecord(4, 0, [&] {
        ParameterRecord r = ParameterTables::DefaultRecord();
        r.kind = kCableKind;
        r.link = &p.GetTables().Edit(3, 2);
        return r;
    }()));

    // Host 36 is never found by id: its node is cleared, the host stays.
    EXPECT_TRUE(p.RemoveRoute(777, 0));
    EXPECT_EQ(root.children[1].children[0].moduleId, 0);
    EXPECT_EQ(p.GetHost(36).moduleId.load(), 777);
    EXPECT_EQ(p.GetSlot(36).GetProcessor(), inSlot36);

    // Move 502 onto the node of 501: host 3 (501) is cleared, records too.
    RouteNode* target = &root.children[0].children[0];
    EXPECT_TRUE(p.RemoveRoute(502, target->nodeId));
    EXPECT_EQ(target->moduleId, 502);
    EXPECT_EQ(root.children[1].children[1].moduleId, 0);
    EXPECT_EQ(p.GetHost(3).moduleId.load(), 0);
    EXPECT_TRUE(p.GetHost(3).name.empty());
    EXPECT_FALSE(p.GetHost(3).active.load());
    EXPECT_EQ(p.GetSlot(3).GetProcessor(), nullptr);
    EXPECT_EQ(p.GetTables().Edit(4, 0).kind, 0); // the cable into host 3 went
    {
        // The retired list is shared and read under the engine's lock. The processor taken out of
        // slot 3 waits there instead of being destroyed on the spot, and host 36 added nothing
        // because it was left alone.
        const juce::ScopedLock held(rig.engine.lock);
        EXPECT_EQ(rig.engine.retired.size(), 1u);
        EXPECT_EQ(rig.engine.retired[0], inSlot3);
    }

    // The audio thread sees the tree as published.
    auto* stage = new FakeStage;
    // Start values that no correct run produces. FindHost gives -1 for an unknown module, so -2
    // shows that the callback never ran.
    int moduleAtTarget = -1, hostOf502 = -2;
    stage->onProcess = [&](OndrelPlayer& player) {
        const RackSnapshot* rack = player.GetRack();
        moduleAtTarget = rack->routes.children[0].children[0].moduleId;
        hostOf502 = rack->FindHost(502);
    };
    p.SetOutputProcessing(std::unique_ptr<FakeStage>(stage));
    p.EnableOutputProcessing(true);
    // No PublishRack comes before this block, so the new tree can be visible only because
    // RemoveRoute published it.
    rig.Block();
    EXPECT_EQ(moduleAtTarget, 502);
    EXPECT_EQ(hostOf502, 4);
}

TEST(OndrelPlayer, RemoveRouteOntoANodeOutsideTheLiveTreeChangesNothing)
{
    PlayerRig rig;
    OndrelPlayer& p = *rig.player;
    PlaceModule(p, 3, 501, std::make_shared<TestHost>());
    PlaceModule(p, 4, 502, std::make_shared<TestHost>());
    RouteNode& root = p.GetRoutes();
    root.children.resize(1);
    root.children[0].children.push_back(RouteNode{{}, 501});
    root.children[0].children.push_back(RouteNode{{}, 502});

    // A node of another tree holding 501 (the tree a patch load replaced).
    RouteNode stray{{}, 501};
    EXPECT_FALSE(p.RemoveRoute(502, stray.nodeId));
    EXPECT_EQ(stray.moduleId, 501);
    EXPECT_EQ(root.children[0].children[0].moduleId, 501);
    EXPECT_EQ(root.children[0].children[1].moduleId, 502);
    // The target is checked before anything is cleared: a refused move leaves host 3 and its
    // processor in place.
    EXPECT_EQ(p.GetHost(3).moduleId.load(), 501);
    EXPECT_NE(p.GetSlot(3).GetProcessor(), nullptr);

    // The same move onto the live node happens.
    EXPECT_TRUE(p.RemoveRoute(502, root.children[0].children[0].nodeId));
    EXPECT_EQ(root.children[0].children[0].moduleId, 502);
    EXPECT_EQ(root.children[0].children[1].moduleId, 0);
    EXPECT_EQ(p.GetHost(3).moduleId.load(), 0);
}

// The message thread edits and publishes the rack and swaps slot processors
// while blocks run: the audio thread only ever sees whole snapshots, and
// replaced processors and snapshots are destroyed off the audio thread.
TEST(OndrelPlayer, RackEditsDuringBlocksStayOffTheAudioThread)
{
    PlayerRig rig;
    OndrelPlayer& p = *rig.player;
    // Counts destructor runs on the audio thread. The thread id is copied at construction, so it
    // must be known before the first host is made.
    struct CountingHost : TestHost
    {
        explicit CountingHost(std::atomic<int>& bad, std::thread::id audio) : badDeletes(bad), audioThread(audio) {}
        ~CountingHost() override
        {
            if (std::this_thread::get_id() == audioThread)
                ++badDeletes;
        }
        std::atomic<int>& badDeletes;
        std::thread::id audioThread;
    };

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, badDeletes{0}, torn{0};
    std::thread::id audioId;
    std::atomic<bool> audioReady{false};
    auto* stage = new FakeStage;
    stage->onProcess = [&](OndrelPlayer& player) {
        const RackSnapshot* rack = player.GetRack();
        // Every published tree has as many children as its first child's id says.
        const auto& root = rack->routes;
        // A tree mixed from two edits would break this rule. For i = 8 the tree has 8 % 7 + 1 = 2
        // children and the first one's id is 2. The empty tree from before the first publish is
        // skipped.
        if (!root.children.empty() && static_cast<int>(root.children.size()) != root.children[0].moduleId)
            ++torn;
    };
    p.SetOutputProcessing(std::unique_ptr<FakeStage>(stage));
    p.EnableOutputProcessing(true);
    std::thread audio([&] {
        audioId = std::this_thread::get_id();
        audioReady = true;
        while (!stop.load())
        {
            rig.in.frames = 128;
            SignalBlock::StereoArea out{};
            out.count = 128;
            p.Process(rig.in, out, -1, {}, nullptr, 0, 48000, -1, -1, -1);
            ++blocks;
        }
    });
    // audioId is a plain variable written before audioReady is set, so waiting for the flag is
    // what makes it valid to read below.
    while (!audioReady.load())
        std::this_thread::yield();

    for (int i = 1; i <= 3000; ++i)
    {
        // Halfway the publishing waits for a block of the audio thread (at
        // most 30 s, reached only by a failing run): a loaded machine may not
        // run it before every tree is published.
        if (i == 1500)
        {
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (blocks.load() == 0 && std::chrono::steady_clock::now() < bound)
                std::this_thread::yield();
        }
        {
            // Resizing the children and setting the id happen under one lock, so no snapshot can
            // be taken between the two steps.
            const juce::ScopedLock held(p.GetRackLock());
            RouteNode& root = p.GetRoutes();
            root.children.assign(static_cast<size_t>(i % 7 + 1), RouteNode{});
            root.children[0].moduleId = i % 7 + 1;
        }
        p.PublishRack();
        p.GetSlot(1).SetProcessor(std::make_shared<CountingHost>(badDeletes, audioId));
        rig.engine.Update(); // deletes retired processors nobody holds
    }
    stop = true;
    audio.join();
    // With the audio thread gone nothing holds the retired processors any more, so this pass can
    // delete those the earlier ones had to keep.
    rig.engine.Update();
    // Without at least one block the two zero counts below would prove nothing.
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(badDeletes.load(), 0);
}

TEST(OndrelPlayer, AudioBlockNeverWaitsForTheTableLock)
{
    PlayerRig rig;
    OndrelPlayer& p = *rig.player;
    p.GetTables().Edit(2, 2).x1 = 0.3f;
    p.PublishParameterTable();
    rig.Block();
    const int takenAt = p.GetTableTakeBlock();
    // The first block after publishing takes the table and notes its own block number.
    EXPECT_EQ(takenAt, p.GetBlockCounter());

    std::atomic<bool> holding{false}, release{false};
    std::thread message([&] {
        const juce::ScopedLock held(p.GetTables().GetLock());
        holding = true;
        while (!release.load())
            std::this_thread::yield();
    });
    // The blocks may start only once the other thread really holds the lock, otherwise they could
    // pass without meeting it.
    while (!holding.load())
        std::this_thread::yield();
    p.GetTables().Edit(2, 2).x1 = 0.9f;
    int processed = 0;
    std::thread audio([&] {
        for (int i = 0; i < 20; ++i)
            processed += rig.Block();
    });
    audio.join(); // would hang if a block waited for the lock
    EXPECT_EQ(processed, 20);
    // The blocks ran on with the table they already had: the take number has not moved, and the
    // drawn value is still 0.3 and not the edited 0.9.
    EXPECT_EQ(p.GetTableTakeBlock(), takenAt);
    EXPECT_FLOAT_EQ(p.GetDrawnParameterBlock(2)[2].x1, 0.3f);
    release = true;
    message.join();

    // Publish and wait: returns once the audio thread has taken the table.
    std::atomic<bool> running{true};
    // PublishAndWait returns only after a block has taken the table, so blocks have to keep
    // running on another thread until it is back.
    std::thread blocks([&] {
        while (running.load())
        {
            rig.Block();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    p.PublishAndWait();
    running = false;
    blocks.join();
    EXPECT_FLOAT_EQ(p.GetDrawnParameterBlock(2)[2].x1, 0.9f);
    EXPECT_GT(p.GetTableTakeBlock(), takenAt);
}

TEST(OndrelPlayer, ResetSlotParametersClearsTheSlot)
{
    PlayerRig rig;
    OndrelPlayer& p = *rig.player;
    auto host = std::make_shared<TestHost>();
    PlaceModule(p, 9, 900, host);
    p.GetHost(9).threaded = true;
    p.GetHost(9).colour = CanvasColor{10, 20, 30, 40};
    p.GetTables().Edit(9, 3).x2 = 0.01f;
    // With false only the host entry and the slot are cleared. With true, as below, the records go
    // back to their defaults as well, which is 0.5 for x2.
    p.ResetSlotParameters(9, false);
    EXPECT_FLOAT_EQ(p.GetTables().Edit(9, 3).x2, 0.01f); // records kept
    EXPECT_EQ(p.GetHost(9).moduleId.load(), 0);
    EXPECT_FALSE(p.GetHost(9).threaded.load());
    EXPECT_EQ(p.GetHost(9).colour, (CanvasColor{0, 0, 0, 255}));
    EXPECT_EQ(p.GetSlot(9).GetProcessor(), nullptr);
    p.ResetSlotParameters(9, true);
    EXPECT_FLOAT_EQ(p.GetTables().Edit(9, 3).x2, 0.5f);
}

TEST(OndrelPlayer, FeedsTheLiveTrackAndStopsIt)
{
    PlayerRig rig;
    OndrelPlayer& p = *rig.player;
    // The rate has to be known before the start, because the audio store counts the count-in in
    // samples: -1,999 ms x 48 = -95,952.
    p.Prepare(48000);
    ASSERT_TRUE(p.StartLiveTrack(120));
    EXPECT_FALSE(p.StartLiveTrack(120)); // refused while recording
    auto track = p.GetLiveTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(track->IsRecording());
    // One bar of count-in. The sixteenth is computed in float as
    // 1 / (120 / 60 / 1000) x 0.25 = 124.99999 ms, and 16 of them truncate to
    // 1,999 ms (at 100 BPM the same arithmetic gives exactly 2,400).
    EXPECT_FLOAT_EQ(track->GetSixteenthMs(), 125.0f);
    EXPECT_DOUBLE_EQ(track->GetPosition(), -1999.0);
    auto audio = p.GetLiveAudio();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->GetWritePosition(), -95952); // 48 samples per ms

    rig.tracker->AddVoice(1, 40.0f, 50.0f);
    rig.tracker->AddVoice(2, 45.0f, 60.0f);
    rig.tracker->AddVoice(3, 50.0f, 70.0f);
    rig.Block();
    rig.Block();
    EXPECT_EQ(track->CountOpenNotes(), 3);
    // Two blocks of 128 frames move the position by 5.333 ms, so it is still inside the count-in,
    // yet the notes are already open.
    EXPECT_NEAR(track->GetPosition(), -1999.0 + 2 * 128.0 / 48.0, 1e-3);

    p.StopLiveTrack();
    EXPECT_FALSE(track->IsRecording());
    EXPECT_EQ(track->CountOpenNotes(), 0);
    // Stopping closes the three open notes, and each one puts an event in the queue.
    EXPECT_EQ(track->GetEventQueue().GetNumReady(), 3);
    EXPECT_FALSE(audio->IsRecording());
    EXPECT_NE(audio->GetReader(), nullptr);

    // A new start makes a new audio store and keeps the track.
    ASSERT_TRUE(p.StartLiveTrack(100));
    EXPECT_EQ(p.GetLiveTrack(), track);
    // The local pointer still holds the old store, so its address cannot be reused and a different
    // pointer does mean a new store.
    EXPECT_NE(p.GetLiveAudio(), audio);
    // A sixteenth at 100 BPM is 150 ms, so 16 of them make 2,400 ms, or 115,200 samples at 48 per
    // ms.
    EXPECT_EQ(p.GetLiveAudio()->GetWritePosition(), -115200);
    EXPECT_DOUBLE_EQ(track->GetPosition(), -2400.0);
    EXPECT_EQ(track->GetEventQueue().GetNumReady(), 3); // nothing was open at the restart
}

TEST(OndrelPlayer, LiveTrackNoteHistoryPlayAndLocate)
{
    PlayerRig rig;
    OndrelPlayer& p = *rig.player;
    p.Prepare(48000);
    p.PlayLiveTrack(); // no track yet: nothing happens
    p.LocateLiveTrack(10);
    ASSERT_TRUE(p.StartLiveTrack(100));
    auto track = p.GetLiveTrack();
    // Jumps over the count-in, so the next block falls into sixteenth 0 and its note is entered
    // there.
    p.LocateLiveTrack(0);
    rig.tracker->AddVoice(1, 45.0f, 50.0f);
    rig.Block();
    EXPECT_NEAR(track->GetPosition(), 128.0 / 48.0, 1e-6);
    EXPECT_EQ(p.GetLiveNoteHistory(0), NoteMaskBit(45));
    EXPECT_EQ(p.GetLiveRecordedNotes(0), NoteMaskBit(45));
    EXPECT_EQ(p.GetLiveNoteHistory(31), 0u);

    // Starting playback ends the recording: the two states exclude each other.
    p.PlayLiveTrack();
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_FALSE(track->IsRecording());
    // 1,000 ms at 48 samples per ms put the audio reader at sample 48,000. With sixteenths of 150
    // ms the position is 6.67 sixteenths in, hence index 6 below.
    p.LocateLiveTrack(1000);
    EXPECT_DOUBLE_EQ(track->GetPosition(), 1000.0);
    EXPECT_EQ(p.GetLiveAudio()->GetReadPosition(), 48000);
    rig.Block(); // sixteenth 6: live notes are muted while playing back
    EXPECT_EQ(rig.player->GetOutputFrame().notes.count, 0);
    EXPECT_EQ(p.GetLiveNoteHistory(6), 0u);
    EXPECT_EQ(p.GetLiveRecordedNotes(6), 0u);
    // The position advances by one block as it did while recording, although the live notes are
    // muted.
    EXPECT_NEAR(track->GetPosition(), 1000.0 + 128.0 / 48.0, 1e-6);
}

TEST(OndrelPlayer, RackEditsReachTheAudioThreadWhenPublished)
{
    PlayerRig rig;
    OndrelPlayer& p = *rig.player;
    auto* stage = new FakeStage;
    int children = -1, host = -2;
    stage->onProcess = [&](OndrelPlayer& player) {
        children = static_cast<int>(player.GetRack()->routes.children.size());
        host = player.GetRack()->FindHost(44);
    };
    p.SetOutputProcessing(std::unique_ptr<FakeStage>(stage));
    p.EnableOutputProcessing(true);

    // Edited in place but not published: the block still sees the old rack.
    {
        const juce::ScopedLock held(p.GetRackLock());
        p.GetRoutes().children.resize(3);
        p.GetHost(6).moduleId = 44;
    }
    rig.Block();
    EXPECT_EQ(children, 0);
    EXPECT_EQ(host, -1);

    {
        // Publishes when the scope closes, so the block has to come after the brace.
        OndrelPlayer::ScopedRackEdit edit(p);
        edit.Routes().children.resize(4);
        edit.Host(6).slotIndex = 6;
    }
    rig.Block();
    EXPECT_EQ(children, 4);
    // Module id 44 was set in the earlier edit that was never published. Publishing takes the rack
    // as a whole, so that change arrives now as well.
    EXPECT_EQ(host, 6);
}

TEST(OndrelPlayer, EngineFindsItsPlayerAndEmptiesItsEventQueuesOnUpdate)
{
    PlayerRig rig;
    EXPECT_EQ(rig.engine.GetPlayer(0), nullptr); // not in the engine's list yet
    rig.engine.players.push_back(rig.player);
    EXPECT_EQ(rig.engine.GetPlayer(0), rig.player.get());
    EXPECT_EQ(rig.engine.GetPlayer(1), nullptr);
    EXPECT_EQ(rig.engine.GetPlayer(-1), nullptr);

    const int64_t events[5] = {1, 2, 3, 4, 5};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rig.player->GetEventFifo(i).Push(events, 2 + i), 2 + i);
    rig.engine.Update();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rig.player->GetEventFifo(i).GetNumReady(), 0) << "queue " << i;

    // An entry that is no player is not taken for one.
    rig.engine.players.insert(rig.engine.players.begin(), std::make_shared<enginetest::RecordingPlayer>());
    EXPECT_EQ(rig.engine.GetPlayer(0), nullptr);
    // The list shares ownership of the player. A player still sends a message to its engine when
    // it is destroyed, so the list lets go of it here and not during the engine's own destruction.
    rig.engine.players.clear();
}
