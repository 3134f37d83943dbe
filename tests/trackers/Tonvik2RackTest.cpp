// The guitar tracker in rack slot 1 of a real player, made by the module
// factory: played guitar becomes the player's note frames.
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "engine/VSTHostProcessor.h"
#include "framework/ModuleFactory.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/trackers/TrackerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

TEST(Tonvik2Rack, GuitarInSlotOneBecomesThePlayersNotes)
{
    constexpr int kRate = 44100;
    enginetest::CollectingLogger log;
    OndrelEngine engine{log};
    trackertest::TrackerAPI api;
    auto player = std::make_shared<OndrelPlayer>(nullptr, &engine);
    std::shared_ptr<VSTHostProcessor> tracker =
        CreateModuleProcessorByName(api, "Tonvik 3", LoadData{}, engine, PluginHostID(1));
    // Stops here if the factory does not know the name, since the slot needs a real processor.
    ASSERT_NE(tracker, nullptr);
    player->GetSlot(1).SetProcessor(tracker);

    // An open A string, then the E above it, one second each.
    auto pluck = [](double note, int64_t i) {
        const double t = double(i) / kRate;
        double sum = 0.0;
        for (int k = 1; k <= 8; ++k)
            sum += 0.3 / k * std::sin(2.0 * M_PI * k * NoteToFrequency(note) * t);
        return float(sum * std::exp(-1.0 * t));
    };
    SignalBlock in(128);
    SignalBlock::StereoArea out{};
    ControllerList controllers;
    std::set<int> heard[2];
    int flagged = 0;
    for (int b = 0; b < 2 * kRate / 128; ++b)
    {
        // 44100 / 128 is 344 in whole blocks, so blocks 0 to 343 play the A and 344 to 688 the E.
        const int part = b < kRate / 128 ? 0 : 1;
        // Counts from the start of the current part: block 344 gives 344 * 128 - 344 * 128 = 0, so
        // the E begins with its own attack.
        const int64_t start = int64_t(b) * 128 - int64_t(part) * (kRate / 128) * 128;
        auto* mono = static_cast<SignalBlock::MonoArea*>(in.MakeCleared(SignalBlock::kMono));
        for (int i = 0; i < 128; ++i)
            mono->samples[i] = pluck(part == 0 ? 45.0 : 52.0, start + i);
        in.frames = 128;
        out.count = 128;
        ASSERT_EQ(player->Process(in, out, -1, controllers, nullptr, b, kRate, -1, -1, -1), 1);
        const OndrelFrame& frame = player->GetOutputFrame();
        // Gathers the notes of all frames in a part, so one frame with the note is enough, and one
        // early 52 fails the test.
        for (int v = 0; v < frame.notes.count; ++v)
            heard[part].insert(frame.notes.voices[v].note);
        flagged += frame.flags == 2 ? 1 : 0;
    }
    EXPECT_EQ(heard[0].count(45), 1u);
    EXPECT_EQ(heard[1].count(52), 1u);
    EXPECT_EQ(heard[0].count(52), 0u);
    EXPECT_GT(flagged, 0);
    // The player was given the engine's address, so it is let go while the engine still exists.
    player.reset();
}
