// The hex tracker in rack slot 1 of a real player, made by the module factory
// from its family names: eight-channel input becomes the player's note frames.
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "engine/VSTHostProcessor.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/hex/HexTrackerModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

// Both names must lead to the same module, and the host reports Tonvik 3 HEX whichever one was
// asked for.
TEST(HexTrackerRack, BothFamilyNamesBuildTheHexTracker)
{
    enginetest::CollectingLogger log;
    OndrelEngine engine{log};
    trackertest::TrackerAPI api;
    for (const char* name : {"Tonvik 3 HEX", "Tonvik HEX"})
    {
        std::shared_ptr<VSTHostProcessor> made =
            CreateModuleProcessorByName(api, name, LoadData{}, engine, PluginHostID(1));
        // The cast gives null for any other kind of processor, and the assertion then stops before
        // the pointer is used. The host belongs to made, so it and its module are used only within
        // this pass.
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << name;
        EXPECT_EQ(host->GetName(), "Tonvik 3 HEX");
        auto* module = dynamic_cast<HexTrackerModule*>(host->GetModule());
        ASSERT_NE(module, nullptr) << name;
        EXPECT_EQ(module->kind, kModuleKindTracker);
        EXPECT_EQ(module->GetChannels(), 8);
        EXPECT_FALSE(module->IsThreaded());
    }
}

TEST(HexTrackerRack, EightChannelsInSlotOneBecomeThePlayersNotes)
{
    constexpr int kRate = 44100;
    enginetest::CollectingLogger log;
    OndrelEngine engine{log};
    trackertest::TrackerAPI api;
    auto player = std::make_shared<OndrelPlayer>(nullptr, &engine);
    std::shared_ptr<VSTHostProcessor> tracker =
        CreateModuleProcessorByName(api, "Tonvik 3 HEX", LoadData{}, engine, PluginHostID(1));
    ASSERT_NE(tracker, nullptr);
    player->GetSlot(1).SetProcessor(tracker);

    // An A2 on string 1's input channel (6: the left half of bus 3).
    const double f0 = NoteToFrequency(45.0);
    SignalBlock in(128);
    SignalBlock::StereoArea out{};
    ControllerList controllers;
    std::set<int> strings;
    std::set<int> notes;
    int flagged = 0;
    // 44100 / 128 gives 344 whole blocks, just under a second of sound.
    for (int b = 0; b < kRate / 128; ++b)
    {
        // Clearing the block on every pass keeps the other seven channels silent, so a note on any
        // string but 1 would be a false one.
        auto* buses = static_cast<SignalBlock::StereoBusArea*>(in.MakeCleared(SignalBlock::kStereoBuses));
        for (int i = 0; i < 128; ++i)
        {
            // Time comes from the running sample number, which keeps the tone continuous over
            // block borders. The decay leaves about half the level at the end.
            const double t = double(int64_t(b) * 128 + i) / kRate;
            double x = 0.0;
            for (int k = 1; k <= 8; ++k)
                x += 0.3 / k * std::sin(2.0 * M_PI * k * f0 * t);
            buses->bus[3].left[i] = float(x * std::exp(-0.7 * t));
        }
        in.frames = 128;
        out.count = 128;
        ASSERT_EQ(player->Process(in, out, -1, controllers, nullptr, b, kRate, -1, -1, -1), 1);
        const OndrelFrame& frame = player->GetOutputFrame();
        // The sets gather voices from every block, so a single stray note or string anywhere in
        // the run fails the exact comparisons below.
        for (int v = 0; v < frame.notes.count; ++v)
        {
            strings.insert(frame.notes.voices[v].extra);
            notes.insert(frame.notes.voices[v].note);
        }
        flagged += frame.flags == HexTrackerModule::kFrameFlags ? 1 : 0;
    }
    EXPECT_EQ(strings, std::set<int>{1});
    EXPECT_EQ(notes, std::set<int>{45});
    EXPECT_GT(flagged, 0);
    // Releases the player while the tracker, API and engine still exist; left to scope end, the
    // local tracker handle would go first.
    player.reset();
}
