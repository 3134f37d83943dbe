/*
 * Runs a mixer module against a test API and judges it by the stereo block it leaves, its saved
 * text and its scope. Settings go into the API's edit table, Publish copies them to the audio
 * table, and the next audio pass turns a block of four stereo buses into one stereo pair.
 * Parameters 0 to 2 are the chain gains, 3 is the output gain and 4 to 6 are the chain pans; the
 * fourth bus passes under the output fader alone. Gains ramp over a block, so many tests need a
 * second pass before they see a steady value.
 */
#include "core/OndrelFrame.h"
#include "modules/audio/MixerModule.h"
#include "tests/effects/EffectModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

using effecttest::ParsedState;
using effecttest::SavedText;
using Mixer::MixerModule;

namespace
{
constexpr int kMixerHost = 26;
// The square root of one half, which is what a centred pan leaves on each side.
constexpr float kHalf = 0.70710678f;

// The test API of a mixer in rack slot 26; it keeps the port types set.
class MixerAPI : public moduletest::TestModuleAPI
{
public:
    MixerAPI() : moduletest::TestModuleAPI(kMixerHost) {}
    void SetPortType(int h, int parameter, int type) override { ports[{h, parameter}] = type; }
    // What the player does before a block: the audio table follows the edit table.
    void Publish() { audio = edit; }

    std::map<std::pair<int, int>, int> ports;
};

// A four-bus block of `frames` frames; bus j holds value[j] on both sides.
void FillBuses(SignalBlock& block, const float (&value)[4])
{
    // A pass leaves the block as plain stereo, so the buses have to be made again before the next
    // one. Buses that are not filled afterwards stay silent, as the area comes cleared.
    auto* area = static_cast<SignalBlock::StereoBusArea*>(block.MakeCleared(SignalBlock::kStereoBuses));
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < block.FrameLimit(); ++k)
        {
            area->bus[j].left[k] = value[j];
            area->bus[j].right[k] = value[j];
        }
}

// An audio frame with one voice at the pitch.
OndrelFrame FrameWithVoice(float pitch)
{
    OndrelFrame frame;
    frame.notes.voices[0].Start(1, 40, 40.0f, 1.0f, 0.5f, 0, 0);
    // Set after Start, which is given 40, so that the voice has the requested pitch where the two
    // differ.
    frame.notes.voices[0].SetCurrentPitch(pitch);
    frame.notes.count = 1;
    return frame;
}
} // namespace

TEST(MixerModule, StartsWithItsDefaultsAndPortTypes)
{
    MixerAPI api;
    MixerModule mixer(api, LoadData());
    EXPECT_EQ(mixer.kind, 1);
    // With 0.7 as unity, chain B and the output are open at the start, while chains A and C are
    // closed. The pans are centred.
    const double defaults[7] = {0.0, 0.7, 0.0, 0.7, 0.5, 0.5, 0.5};
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(float(mixer.modulations[i].Value()), float(defaults[i])) << i;
    // The three pans are value ports and the other 17 are enable ports. They are recorded under
    // host 0, not under the rack slot 26.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(api.ports[std::make_pair(0, i)], (i >= 4 && i <= 6) ? kPortValue : kPortEnable) << i;
    EXPECT_EQ(mixer.GetPanelStyle().width, 3.0f);
    EXPECT_EQ(mixer.GetSampleRate(), 0);
    mixer.Prepare(false, 48000, 128);
    EXPECT_EQ(mixer.GetSampleRate(), 48000);
}

TEST(MixerModule, StateKeepsEachChainInItsOwnBlock)
{
    MixerAPI api;
    MixerModule mixer(api, LoadData());
    // The text holds two decimals, so values with no more than that come back unchanged. All seven
    // differ, which would reveal a swapped gain or pan.
    const double values[7] = {0.3, 0.55, 0.25, 0.5, 0.1, 0.9, 0.2};
    for (int i = 0; i < 7; ++i)
        mixer.modulations[i].SetValue(values[i]);
    const std::string text = SavedText(mixer);
    // The text groups by strip and not by index: chainA takes parameters 0 and 4, chainB 1 and 5,
    // chainC 2 and 6, and output has parameter 3 alone.
    EXPECT_EQ(text, "chainA :\n{\n   gain : 0.30\n   pan : 0.10\n}\n"
                    "chainB :\n{\n   gain : 0.55\n   pan : 0.90\n}\n"
                    "chainC :\n{\n   gain : 0.25\n   pan : 0.20\n}\n"
                    "output :\n{\n   gain : 0.50\n}\n");

    MixerAPI other;
    ParsedState state(text);
    MixerModule loaded(other, state.data);
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(float(loaded.modulations[i].Value()), float(values[i])) << i;
}

TEST(MixerModule, LoadingTakesWhatTheStateHoldsAndIgnoresTheRest)
{
    struct Case
    {
        const char* state; // the module's entries; null for no node at all
        double expected[7];
    };
    // What is absent keeps its default. The output has no pan, so that entry goes nowhere, and in
    // the last case the unknown chainD and the gain outside any chain are skipped while chainC
    // after them is still read.
    const Case cases[] = {
        {nullptr, {0.0, 0.7, 0.0, 0.7, 0.5, 0.5, 0.5}},
        {"", {0.0, 0.7, 0.0, 0.7, 0.5, 0.5, 0.5}},
        {"chainB :\n{\n   pan : 0.25\n}\n", {0.0, 0.7, 0.0, 0.7, 0.5, 0.25, 0.5}},
        {"output :\n{\n   gain : 0.40\n   pan : 0.10\n}\n", {0.0, 0.7, 0.0, 0.4, 0.5, 0.5, 0.5}},
        {"chainD :\n{\n   gain : 0.90\n}\ngain : 0.80\nchainC :\n{\n   gain : 0.60\n}\n",
         {0.0, 0.7, 0.6, 0.7, 0.5, 0.5, 0.5}},
    };
    for (const Case& c : cases)
    {
        MixerAPI api;
        std::unique_ptr<MixerModule> mixer;
        if (c.state == nullptr)
        {
            mixer = std::make_unique<MixerModule>(api, LoadData());
            // The constructor has already loaded the same state; loading it again must succeed and
            // change nothing, even when there is no node.
            EXPECT_TRUE(mixer->LoadState(LoadData()));
        }
        else
        {
            ParsedState state(c.state);
            mixer = std::make_unique<MixerModule>(api, state.data);
            EXPECT_TRUE(mixer->LoadState(state.data));
        }
        for (int i = 0; i < 7; ++i)
            EXPECT_FLOAT_EQ(float(mixer->modulations[i].Value()), float(c.expected[i]))
                << (c.state ? c.state : "(none)") << " parameter " << i;
    }
}

TEST(MixerModule, ACableIsSavedAsItsSourceAndComesBack)
{
    MixerAPI api;
    MixerModule mixer(api, LoadData());
    // The source comes first: parameter 2 of host 9 drives parameter 1 of the mixer, the gain of
    // chain B.
    ASSERT_TRUE(api.ConnectParameters(9, 2, kMixerHost, 1));
    const std::string text = SavedText(mixer);
    EXPECT_NE(text.find("chainB :\n{\n   gain : Cable\n   {\n      host : 9\n      parameter : 2\n   }\n"),
              std::string::npos)
        << text;

    MixerAPI other;
    ParsedState state(text);
    MixerModule loaded(other, state.data);
    // Nothing was connected on this second API, so the cable can only come from the loaded text.
    EXPECT_EQ(other.Record(kMixerHost, 1).kind, kCableKind);
    EXPECT_EQ(other.FindParameter(other.Record(kMixerHost, 1)), std::make_pair(9, 2));
}

TEST(MixerModule, BusThreeReachesTheMixAtUnityUnderTheOutputFader)
{
    MixerAPI api;
    MixerModule mixer(api, LoadData());
    api.Record(kMixerHost, 1).SetValue(0.0); // chain B silent too
    // The audio pass works from the audio table, so without this the edit above would not reach
    // it.
    api.Publish();
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame frame;
    // First block: only the output fader's ramp from silence acts on bus 3.
    FillBuses(block, {1.0f, 1.0f, 1.0f, 0.5f});
    mixer.ProcessAudioFrame(block, &frame);
    ASSERT_EQ(block.kind, SignalBlock::kStereo);
    for (int k = 0; k < 128; ++k)
    {
        // The ramp runs from 0 towards unity and gets there with the first sample of the next
        // block: sample 64 is 0.25 and the last is 0.5 x 127 / 128.
        EXPECT_FLOAT_EQ(block.Stereo()->left[k], 0.5f * k / 128.0f) << k;
        EXPECT_FLOAT_EQ(block.Stereo()->right[k], 0.5f * k / 128.0f) << k;
    }
    // Then steady at unity; the output fader at 1.0 ramps to x2.04.
    FillBuses(block, {1.0f, 1.0f, 1.0f, 0.5f});
    mixer.ProcessAudioFrame(block, &frame);
    EXPECT_FLOAT_EQ(block.Stereo()->left[100], 0.5f);
    api.Record(kMixerHost, 3).SetValue(1.0);
    api.Publish();
    // The first pass ramps from unity to x2.04 and the second begins at the target, so sample 0 of
    // the second is already 1.0204.
    for (int b = 0; b < 2; ++b)
    {
        FillBuses(block, {1.0f, 1.0f, 1.0f, 0.5f});
        mixer.ProcessAudioFrame(block, &frame);
    }
    EXPECT_NEAR(block.Stereo()->right[0], 0.5f * 2.0408163f, 1e-5f);
    // The output strip's level stays 0.
    EXPECT_EQ(mixer.GetScope().Level(3), 0.0f);
}

TEST(MixerModule, ABlockOfAnotherKindIsRefusedAndPassesUnchanged)
{
    MixerAPI api;
    MixerModule mixer(api, LoadData());
    api.Publish();
    OndrelFrame frame;
    for (const int kind : {SignalBlock::kMono, SignalBlock::kStereo, SignalBlock::kNone})
    {
        SignalBlock block(128);
        if (kind == SignalBlock::kMono)
            std::fill(std::begin(block.AsMono()->samples), std::end(block.AsMono()->samples), 0.25f);
        if (kind == SignalBlock::kStereo)
        {
            auto* stereo = block.AsStereo();
            std::fill(std::begin(stereo->left), std::end(stereo->left), 0.25f);
            std::fill(std::begin(stereo->right), std::end(stereo->right), -0.25f);
        }
        // Taken before each pass, so that the check finds exactly one failed assert for each
        // refused block.
        const int asserts = api.failedAsserts;
        // The frame is handed on even when the block is refused, so the modules behind the mixer
        // still get it.
        EXPECT_EQ(mixer.ProcessAudioFrame(block, &frame), &frame);
        EXPECT_EQ(api.failedAsserts, asserts + 1) << kind;
        EXPECT_EQ(block.kind, kind);
        if (kind == SignalBlock::kMono)
        {
            EXPECT_EQ(block.Mono()->samples[77], 0.25f);
        }
        if (kind == SignalBlock::kStereo)
        {
            EXPECT_EQ(block.Stereo()->left[5], 0.25f);
            EXPECT_EQ(block.Stereo()->right[127], -0.25f);
        }
    }
    // The gains did not move: the first four-bus block still starts from silence.
    SignalBlock block(128);
    // Chain B and the output stand at unity. Had the refused blocks moved their gains, the first
    // sample would be about 0.707, the share of a centred pan, instead of 0.
    FillBuses(block, {0.0f, 1.0f, 0.0f, 0.0f});
    mixer.ProcessAudioFrame(block, &frame);
    EXPECT_EQ(block.Stereo()->left[0], 0.0f);
}

TEST(MixerModule, TheScopeTriggerFollowsThePeriodOfTheFirstVoice)
{
    MixerAPI api;
    MixerModule mixer(api, LoadData());
    api.Publish();
    mixer.Prepare(false, 48000, 128);
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame voice = FrameWithVoice(40.0f);
    OndrelFrame silent;

    std::vector<float> positions;
    for (int b = 0; b < 5; ++b)
    {
        FillBuses(block, {0.0f, 1.0f, 0.0f, 0.0f});
        mixer.ProcessAudioFrame(block, &voice);
        positions.push_back(mixer.GetScope().GetPosition());
    }
    // 0 - 128 + P, then down by 128 a block until it wraps by P again.
    const double period = 48000.0 / (440.0 * std::pow(2.0, (40 - 69) / 12.0));
    EXPECT_NEAR(period, 582.5, 0.05);
    // With P = 582.48 the positions are 454.48, 326.48, 198.48 and 70.48. The fifth step would
    // reach -57.52, so P is added once more and gives 524.96.
    EXPECT_NEAR(positions[0], period - 128.0, 1e-3);
    EXPECT_NEAR(positions[3], period - 512.0, 1e-3);
    EXPECT_NEAR(positions[4], 2.0 * period - 640.0, 1e-3);
    EXPECT_NEAR(positions[4] - positions[0] + 512.0f, 582.48, 0.01);

    // No voices: the trigger stays where it is, for as long as the frames are empty.
    for (int b = 0; b < 3; ++b)
    {
        FillBuses(block, {0.0f, 1.0f, 0.0f, 0.0f});
        mixer.ProcessAudioFrame(block, &silent);
        EXPECT_EQ(mixer.GetScope().GetPosition(), positions[4]);
    }
    mixer.ProcessAudioFrame(block, nullptr);
    EXPECT_EQ(mixer.GetScope().GetPosition(), positions[4]);
}

// Before Prepare the sample rate is 0, and a pitch far above the range gives
// a period shorter than a sample: the trigger starts over at 0 instead of
// adding periods of (nearly) nothing, which never bring it back to 0.
TEST(MixerModule, ATriggerWithoutAUsablePeriodStartsOver)
{
    struct Case
    {
        int rate;
        float pitch;
    };
    // Rate 0 gives a period of 0. Pitch 160 is about 84.4 kHz, 0.57 of a sample at 48000, and
    // pitch 4000 is shorter still. Not-a-number compares false with everything, so a plain test
    // for a period below 1 would let it through.
    const Case cases[] = {{0, 40.0f}, {48000, 160.0f}, {48000, 4000.0f}, {48000, std::nanf("")}};
    for (const Case& c : cases)
    {
        MixerAPI api;
        MixerModule mixer(api, LoadData());
        api.Publish();
        if (c.rate != 0)
            mixer.Prepare(false, c.rate, 128);
        SignalBlock block(128);
        OndrelFrame voice = FrameWithVoice(c.pitch);
        // Repeated because each pass starts from the position the one before it left.
        for (int b = 0; b < 3; ++b)
        {
            FillBuses(block, {0.0f, 1.0f, 0.0f, 0.0f});
            mixer.ProcessAudioFrame(block, &voice);
            EXPECT_EQ(mixer.GetScope().GetPosition(), 0.0f) << c.rate << " " << c.pitch << " block " << b;
        }
        EXPECT_EQ(block.kind, SignalBlock::kStereo);
    }
}

TEST(MixerModule, SnapshotsShowTheChainBusesAtTheTriggerWithTheirLevels)
{
    MixerAPI api;
    MixerModule mixer(api, LoadData());
    // Chains A and C start closed, so without this their buses would be missing from the
    // snapshots.
    for (int i = 0; i < 3; ++i)
        api.Record(kMixerHost, i).SetValue(0.7); // every chain at unity, centred
    api.Publish();
    mixer.Prepare(false, 48000, 128);
    SignalBlock block(128);
    OndrelFrame frame;
    // 20 blocks of ramps k / 128 (bus A), -0.5 (bus B), 0 (bus C).
    for (int b = 0; b < 20; ++b)
    {
        auto* area = static_cast<SignalBlock::StereoBusArea*>(block.MakeCleared(SignalBlock::kStereoBuses));
        for (int k = 0; k < 128; ++k)
        {
            area->bus[0].left[k] = area->bus[0].right[k] = k / 128.0f;
            area->bus[1].left[k] = area->bus[1].right[k] = -0.5f;
        }
        mixer.ProcessAudioFrame(block, &frame);
    }
    // Without voices the trigger is at 0: the snapshot starts at the oldest sample.
    const Mixer::MixerScope& scope = mixer.GetScope();
    for (int k = 0; k < 64; ++k)
    {
        // A snapshot point is left plus right, hence 2 x 0.7071 x the bus value. The 64 points lie
        // 16 samples apart, so the ramp starts over every 8 points. They span 1024 samples, and
        // after 20 blocks the first one with its fader ramp is no longer among them.
        EXPECT_NEAR(scope.Snapshot(0)[k], 2.0f * kHalf * float((16 * k) % 128) / 128.0f, 1e-5f) << k;
        EXPECT_NEAR(scope.Snapshot(1)[k], 2.0f * kHalf * -0.5f, 1e-5f) << k;
        EXPECT_EQ(scope.Snapshot(2)[k], 0.0f);
        EXPECT_EQ(scope.Snapshot(3)[k], 0.0f);
    }
    // Chain B is a constant -0.7071 after the pan and sum; its level is the magnitude, without the
    // sign.
    EXPECT_NEAR(scope.Level(1), kHalf, 1e-5f);
    EXPECT_EQ(scope.Level(2), 0.0f);
    EXPECT_EQ(scope.Level(3), 0.0f);

    // The scope curve is 0.5 - 0.5 x snapshot, limited to 0..1.
    mixer.DrawScope(Sprite(0, 0.0f, 0.0f, 100.0f, 20.0f, 0.0f, 0.0f), 1);
    // The snapshot is negative here, so the curve lies above the middle: 0.5 + 0.354 = 0.854.
    EXPECT_NEAR(mixer.GetScopeCurve(1)[0], 0.5f + 0.5f * kHalf, 1e-5f);
    // The strips are numbered 0 to 3. Nothing is read back after this call, which just has to
    // return.
    mixer.DrawScope(Sprite(0, 0.0f, 0.0f, 100.0f, 20.0f, 0.0f, 0.0f), 4);
}

TEST(MixerModule, TheAudioPassAllocatesNothing)
{
    MixerAPI api;
    MixerModule mixer(api, LoadData());
    api.Record(kMixerHost, 0).SetValue(0.9);
    // Parameter 0 drives parameter 2 of the same mixer, so the counted passes include a fader that
    // follows the linked curve.
    ASSERT_TRUE(api.ConnectParameters(kMixerHost, 0, kMixerHost, 2));
    api.Publish();
    mixer.Prepare(false, 48000, 128);
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame voice = FrameWithVoice(52.3f);
    int64_t allocations = 0;
    for (int b = 0; b < 50; ++b)
    {
        FillBuses(block, {0.1f, 0.2f, 0.3f, 0.4f});
        // Made after the buses are filled and gone at the end of the round, so it sees the pass
        // alone. The first pass counts too: the mixer may not put off an allocation until audio
        // runs.
        tonvik::test::ScopedAllocationCount count;
        mixer.ProcessAudioFrame(block, &voice);
        allocations += count.Allocations();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(block.kind, SignalBlock::kStereo);
}

TEST(MixerModule, ThePanelPutsFadersAndPansOnTheirCableEnds)
{
    MixerAPI api;
    MixerModule mixer(api, LoadData());
    mixer.BuildPanel("Mixer");
    EXPECT_TRUE(mixer.GetChainHosts().empty()); // no player: no chain hosts
    EXPECT_FALSE(mixer.IsAmpLayout());
    MouseState mouse;
    api.ClearSprites();
    mixer.PaintBody(Sprite(0, 0.0f, 0.0f, 300.0f, 200.0f, 0.0f, 0.0f), mouse, nullptr);
    std::vector<std::pair<int, int>> expected;
    // The order follows the strips: gain then pan for chains A, B and C, and last the output,
    // which has a gain only.
    for (const int p : {0, 4, 1, 5, 2, 6, 3})
        expected.push_back({0, p});
    EXPECT_EQ(api.widgets, expected);
    for (int i = 0; i < 7; ++i)
    {
        SecretTexture texture;
        mixer.DrawParameter(i, &texture, false);
        EXPECT_FALSE(texture.IsEmpty()) << i;
    }
    // Index 7 is one past the last parameter and must leave the texture untouched.
    SecretTexture none;
    mixer.DrawParameter(7, &none, false);
    EXPECT_TRUE(none.IsEmpty());
}
