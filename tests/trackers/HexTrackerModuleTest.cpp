#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/hex/HexTrackerModule.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using trackertest::Pluck;
using trackertest::Signal;
using trackertest::TrackerAPI;

namespace
{
constexpr int kRate = 44100;
const Signal kSilence = [](int64_t) { return 0.0f; };

// Eight input channels as four stereo buses of 128-frame blocks through the
// module's audio pass (the analysis runs inline).
struct Rig
{
    explicit Rig(bool prepare = true) : module(std::make_unique<HexTrackerModule>(api))
    {
        if (prepare)
            module->Prepare(false, kRate, 128);
        block.Reserve();
        channels.fill(kSilence);
    }

    // blocks of 128 frames; calls each with the block's frame.
    void Feed(int blocks, const std::function<void(const OndrelFrame&)>& each = nullptr)
    {
        for (int b = 0; b < blocks; ++b)
        {
            block.frames = 128;
            auto* buses = static_cast<SignalBlock::StereoBusArea*>(block.MakeCleared(SignalBlock::kStereoBuses));
            for (int c = 0; c < 8; ++c)
            {
                float* out = (c % 2) == 0 ? buses->bus[c / 2].left : buses->bus[c / 2].right;
                for (int i = 0; i < 128; ++i)
                    out[i] = channels[size_t(c)](position + i);
            }
            position += 128;
            OndrelFrame* frame = module->ProcessAudioFrame(block, nullptr);
            if (each && frame != nullptr)
                each(*frame);
        }
    }

    TrackerAPI api;
    std::unique_ptr<HexTrackerModule> module;
    SignalBlock block{128};
    std::array<Signal, 8> channels;
    int64_t position = 0;
};

// A sox pluck of the note name, as samples at 44.1 kHz.
std::vector<float> SoxPluck(const std::string& note, double seconds)
{
    const juce::File file = juce::File::createTempFile(".raw");
    const std::string command = "sox -n -r 44100 -c 1 -e floating-point -b 32 -t raw " +
                                file.getFullPathName().quoted().toStdString() + " synth " + std::to_string(seconds) +
                                " pluck " + note + " 2>/dev/null";
    std::vector<float> samples;
    if (std::system(command.c_str()) == 0)
    {
        std::ifstream in(file.getFullPathName().toStdString(), std::ios::binary);
        float x = 0.0f;
        while (in.read(reinterpret_cast<char*>(&x), sizeof x))
            samples.push_back(x);
    }
    file.deleteFile();
    return samples;
}

Signal FromSamples(std::shared_ptr<std::vector<float>> samples, double gain, int64_t start = 0)
{
    return [=](int64_t i) {
        const int64_t at = i - start;
        return at >= 0 && at < int64_t(samples->size()) ? float((*samples)[size_t(at)] * gain) : 0.0f;
    };
}

} // namespace

TEST(HexTrackerModule, SixSoxPlucksOnThePreferredChannelsGiveSixVoicesOnStringsZeroToFive)
{
    Rig rig;
    const char* names[6] = {"E2", "A2", "D3", "G3", "B3", "E4"};
    const int opens[6] = {40, 45, 50, 55, 59, 64};
    for (int s = 0; s < 6; ++s)
    {
        auto samples = std::make_shared<std::vector<float>>(SoxPluck(names[s], 2.0));
        ASSERT_GT(samples->size(), 40000u) << names[s];
        EXPECT_EQ(rig.api.GetStringChannel(s), 7 - s);
        rig.channels[size_t(rig.api.GetStringChannel(s))] = FromSamples(samples, 0.3);
    }

    int best = 0;
    std::set<int> strings;
    bool notesInRange = false;
    uint32_t flags = 0;
    rig.Feed(500, [&](const OndrelFrame& frame) {
        if (frame.notes.count > 0)
            flags = frame.flags;
        if (frame.notes.count < best)
            return;
        best = frame.notes.count;
        strings.clear();
        notesInRange = true;
        for (int v = 0; v < frame.notes.count; ++v)
        {
            const FrameVoice& voice = frame.notes.voices[v];
            strings.insert(voice.extra);
            // A string starts notes from its open note up to two octaves above.
            if (voice.extra < 0 || voice.extra > 5 || voice.note < opens[voice.extra] ||
                voice.note > opens[voice.extra] + 24)
                notesInRange = false;
        }
    });
    EXPECT_EQ(best, 6);
    EXPECT_EQ(strings, (std::set<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(notesInRange);
    EXPECT_EQ(flags, HexTrackerModule::kFrameFlags);
    EXPECT_GT(rig.module->GetNewNoteCount(), 5);
    EXPECT_GT(rig.module->GetLatencySum(), 0.0f);
    EXPECT_GT(rig.module->GetExplainedRatio(), 0.0f);
}

TEST(HexTrackerModule, ToleranceOneLetsEveryStringPassTheLevelTest)
{
    struct Case
    {
        double tolerance;
        float margin;
        bool alwaysPasses;
    };
    for (const Case c : {Case{1.0, 0.5f, true}, Case{0.5, 0.125f, false}})
    {
        Rig rig;
        rig.module->modulations[HexTrackerModule::kTolerance].SetValue(c.tolerance);
        rig.channels[7] = Pluck(40.0, 0.3, kRate);
        rig.Feed(20);
        MonoTrackingModule* tracker = rig.module->StringTracker(0);
        ASSERT_NE(tracker, nullptr);
        EXPECT_FLOAT_EQ(tracker->SupportMargin(), c.margin);
        // A frequency where the spectrum holds nothing.
        EXPECT_EQ(tracker->PassesLevelTest(5000.0f), c.alwaysPasses) << c.tolerance;
        EXPECT_TRUE(tracker->PassesLevelTest(static_cast<float>(NoteToFrequency(40.0)))) << c.tolerance;
    }
}

TEST(HexTrackerModule, CrossStringTestWantsTheLargestSalienceByATenth)
{
    struct Case
    {
        std::array<float, 6> saliences;
        int string;
        bool wins;
    };
    const Case cases[] = {
        {{1.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f}, 0, true},
        {{1.0f, 0.95f, 0.0f, 0.0f, 0.0f, 0.0f}, 0, false},
        {{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0, false}, // one channel on two strings
        {{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1, false},
        {{0.5f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0, false},
        {{0.5f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1, true},
        {{-3.0f, -3.0f, -3.0f, -3.0f, -3.0f, -2.0f}, 5, false}, // nothing above the start value
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexTrackerModule::WinsCrossStringTest(c.saliences.data(), c.string), c.wins)
            << c.saliences[0] << " " << c.saliences[1] << " string " << c.string;
}

TEST(HexTrackerModule, TwoStringsOnOneChannelStartNoNoteUnlessOneLeadsByATenth)
{
    Rig rig;
    // Strings 1 and 2 both listen to channel 3, which carries a D3 (inside
    // both strings' ranges); string 2's own channel is silent.
    rig.module->ChannelSelector(1).DoAction(3);
    rig.module->ChannelSelector(2).DoAction(3);
    rig.channels[3] = Pluck(50.0, 0.3, kRate);
    int checked = 0;
    rig.Feed(200, [&](const OndrelFrame& frame) {
        for (int v = 0; v < frame.notes.count; ++v)
        {
            const FrameVoice& voice = frame.notes.voices[v];
            if (voice.age != 1)
                continue;
            const auto f = static_cast<float>(NoteToFrequency(voice.pitch.Newest()));
            float saliences[6];
            for (int s = 0; s < 6; ++s)
                saliences[s] = rig.module->StringTracker(s)->Salience(f, 11, 1.0f);
            EXPECT_TRUE(HexTrackerModule::WinsCrossStringTest(saliences, voice.extra));
            EXPECT_TRUE(voice.extra == 1 || voice.extra == 2);
            ++checked;
        }
    });
    // Both strings analysed the same audio: any note started came from one
    // string only, and only while its salience led.
    EXPECT_LE(checked, 2);
}

TEST(HexTrackerModule, RouteAudioPutsTheStringsOnOutputsOrOneChannelAsMono)
{
    Rig rig(false);
    auto fourBuses = [](SignalBlock& block) {
        block.frames = 128;
        auto* buses = static_cast<SignalBlock::StereoBusArea*>(block.MakeCleared(SignalBlock::kStereoBuses));
        for (int c = 0; c < 8; ++c)
        {
            float* out = (c % 2) == 0 ? buses->bus[c / 2].left : buses->bus[c / 2].right;
            for (int i = 0; i < 256; ++i)
                out[i] = float(c + 1) + 0.001f * float(i);
        }
    };
    auto channel = [](const SignalBlock& block, int c, int i) {
        const auto* buses = block.StereoBuses();
        return (c % 2) == 0 ? buses->bus[c / 2].left[i] : buses->bus[c / 2].right[i];
    };

    SignalBlock block(128);
    fourBuses(block);
    rig.module->RouteAudio(block); // choice 0
    ASSERT_EQ(block.kind, SignalBlock::kStereoBuses);
    for (int s = 0; s < 6; ++s) // defaults: string s reads channel 7 - s
    {
        EXPECT_FLOAT_EQ(channel(block, s, 0), float(7 - s + 1)) << s;
        EXPECT_FLOAT_EQ(channel(block, s, 127), float(7 - s + 1) + 0.127f) << s;
        EXPECT_EQ(channel(block, s, 128), 0.0f) << s; // beyond the block's frames
    }
    for (int c : {6, 7})
        EXPECT_EQ(channel(block, c, 0), 0.0f);

    rig.module->OutputSelector().DoAction(1);
    fourBuses(block);
    rig.module->RouteAudio(block);
    ASSERT_EQ(block.kind, SignalBlock::kMono);
    EXPECT_EQ(block.frames, 128);
    EXPECT_FLOAT_EQ(block.Mono()->samples[0], 1.0f);
    EXPECT_FLOAT_EQ(block.Mono()->samples[100], 1.1f);

    SignalBlock mono(128);
    trackertest::FillMono(mono, trackertest::Sine(440.0, 0.5, kRate), 10, 128);
    rig.module->RouteAudio(mono);
    for (float x : mono.Mono()->samples)
        ASSERT_EQ(x, 0.0f);

    SignalBlock stereo(300);
    stereo.MakeCleared(SignalBlock::kStereo);
    rig.module->RouteAudio(stereo);
    EXPECT_EQ(stereo.kind, SignalBlock::kMono);
    EXPECT_EQ(stereo.frames, 256);
}

TEST(HexTrackerModule, OnlyWholeHopsOfFourBusesAreAnalysed)
{
    Rig rig;
    OndrelFrame work;
    SignalBlock mono(256);
    mono.MakeCleared(SignalBlock::kMono);
    EXPECT_EQ(rig.module->AnalyseBlock(mono, work), &work);
    EXPECT_FALSE(rig.module->HasHexInput());

    SignalBlock buses(256);
    buses.MakeCleared(SignalBlock::kStereoBuses);
    const OndrelFrame* frame = rig.module->AnalyseBlock(buses, work);
    EXPECT_EQ(frame, &rig.module->OutputFrame());
    EXPECT_EQ(frame->flags, HexTrackerModule::kFrameFlags);
    EXPECT_TRUE(rig.module->HasHexInput());

    SignalBlock shortBuses(128);
    shortBuses.MakeCleared(SignalBlock::kStereoBuses);
    EXPECT_EQ(rig.module->AnalyseBlock(shortBuses, work), &work);
    EXPECT_TRUE(rig.module->HasHexInput()); // left as it was
    EXPECT_EQ(rig.module->AnalyseBlock(mono, work), &work);
    EXPECT_FALSE(rig.module->HasHexInput());
}

TEST(HexTrackerModule, ConstructionReadsTheSharedSettingsAndClampsStoredChannels)
{
    TrackerAPI api;
    api.SetGate(0.3f);
    api.SetInputGain(10.0f);
    api.SetDynamics(2.0f);
    api.SetStringChannel(0, 12);
    api.SetStringChannel(1, -4);
    HexTrackerModule module(api);
    EXPECT_EQ(api.GetInstrumentKind(), 17);
    EXPECT_FLOAT_EQ(float(module.modulations[HexTrackerModule::kGate].Value()), 0.3f);
    EXPECT_FLOAT_EQ(float(module.modulations[HexTrackerModule::kInputGain].Value()), 0.75f);
    EXPECT_FLOAT_EQ(float(module.modulations[HexTrackerModule::kDynamics].Value()), 1.0f);
    EXPECT_FLOAT_EQ(float(module.modulations[HexTrackerModule::kNoiseFloor].Value()), 0.5f);
    EXPECT_FLOAT_EQ(float(module.modulations[HexTrackerModule::kTolerance].Value()), 1.0f);
    EXPECT_EQ(module.GetStringChannel(0), 7);
    EXPECT_EQ(module.GetStringChannel(1), 0);
    EXPECT_EQ(module.GetStringChannel(2), 5);
    EXPECT_EQ(module.GetStrictness(), 1);
    EXPECT_TRUE(module.GetBlockLow());
    EXPECT_EQ(module.GetJitter(), 0);
    EXPECT_EQ(module.StringTracker(0), nullptr);

    module.Prepare(false, 48000, 128);
    int lowest = 0, highest = 0;
    api.GetNoteRange(lowest, highest);
    EXPECT_EQ(lowest, 40);
    EXPECT_EQ(highest, 104);
}

TEST(HexTrackerModule, AReattackKeepsSoundingAsARestartedNote)
{
    Rig rig;
    const int64_t swellStart = 60 * 128;
    // A soft A2 on string 1 that swells to twelve times its level within
    // 50 ms: the string's tracker keeps its voice, the merged voice is
    // re-attacked.
    const double f0 = NoteToFrequency(45.0);
    rig.channels[6] = [f0, swellStart](int64_t i) {
        const double t = double(i) / kRate;
        const double swell = std::clamp(double(i - swellStart) / 2205.0, 0.0, 1.0);
        double x = 0.0;
        for (int k = 1; k <= 8; ++k)
            x += 1.0 / k * std::sin(2.0 * M_PI * k * f0 * t);
        return float(x * (0.05 + 0.55 * swell));
    };
    std::vector<int32_t> ids; // id of string 1's voice per block, 0 when none
    std::set<int32_t> ended;  // ids that were gone again
    bool reused = false;
    int32_t previous = 0;
    rig.Feed(160, [&](const OndrelFrame& frame) {
        int32_t id = 0;
        for (int v = 0; v < frame.notes.count; ++v)
            if (frame.notes.voices[v].extra == 1)
                id = frame.notes.voices[v].id;
        if (id != 0 && ended.count(id) != 0)
            reused = true;
        if (previous != 0 && id != previous)
            ended.insert(previous);
        previous = id;
        ids.push_back(id);
    });
    ASSERT_GT(ids.size(), 100u);
    const int32_t first = ids[size_t(swellStart / 128 - 2)];
    ASSERT_NE(first, 0);
    // Through the swell the string sounds on, under the restarted id: no gap
    // and no note-off.
    bool restarted = false;
    for (size_t b = size_t(swellStart / 128 - 2); b < ids.size(); ++b)
    {
        EXPECT_NE(ids[b], 0) << b;
        if (ids[b] == first + 10000)
            restarted = true;
    }
    EXPECT_TRUE(restarted);
    EXPECT_FALSE(reused);
}

TEST(HexTrackerModule, PrepareWhileTheTrackingThreadRunsSwapsTheTrackersBetweenHops)
{
    Rig rig;
    rig.api.multiThreaded = true;
    rig.channels[5] = Pluck(50.0, 0.3, kRate);
    std::atomic<bool> done{false};
    std::thread preparer([&] {
        int rates[2] = {44100, 48000};
        for (int i = 0; i < 20 && !done.load(); ++i)
        {
            rig.module->Prepare(false, rates[i % 2], 128);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    for (int b = 0; b < 400; ++b)
    {
        rig.Feed(1);
        if (b % 8 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    preparer.join();
    EXPECT_TRUE(rig.module->IsTrackingThreadRunning());
    rig.module.reset(); // frees every set the analysis used or never took
}

TEST(HexTrackerModule, TheAudioPassWithInlineHopsAllocatesNothing)
{
    Rig rig;
    for (int s = 0; s < 6; ++s)
        rig.channels[size_t(7 - s)] = Pluck(40.0 + 5.0 * s, 0.2, kRate);
    rig.Feed(8); // the first hop takes up the string trackers
    int64_t allocations = 0;
    {
        tonvik::test::ScopedAllocationCount count;
        rig.Feed(64);
        allocations = count.Allocations();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(rig.module->OutputFrame().notes.count, 0);
}
