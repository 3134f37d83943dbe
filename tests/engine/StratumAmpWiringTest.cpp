// The output stage: input slots, front modules, chains, master list, mute,
// wrongly sized blocks, patch loads on a rate change and the split.
#include "OutputStageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace stagetest;

namespace
{
// Makes a module that writes a constant level unless its writes flag is cleared. The midi flag
// moves it ahead of the audio modules of its chain, and the split flag makes it receive the split
// form of the signal.
std::shared_ptr<ValueModule> Module(float value = 1.0f, bool midi = false, bool split = false)
{
    return std::make_shared<ValueModule>(value, midi, split);
}
} // namespace

TEST(StratumAmpWiring, ThreeStereoChainsOfOnesSumToThree)
{
    StageRig rig;
    for (int j = 0; j < 3; ++j)
        rig.routes().children.push_back(StageRig::Chain({rig.Place(2 + j, Module(1.0f))}));
    // Routes and placed modules are completed first and published afterwards; the block that
    // follows then plays that rack.
    rig.player->PublishRack();
    ASSERT_EQ(rig.Block(), 1);
    for (int i = 0; i < 128; ++i)
    {
        ASSERT_FLOAT_EQ(rig.out.left[i], 3.0f) << i;
        ASSERT_FLOAT_EQ(rig.out.right[i], 3.0f) << i;
    }
    // Each side of the area holds 256 samples but a block fills only the first 128, so the rest
    // must remain zero.
    for (int i = 128; i < 256; ++i)
    {
        ASSERT_EQ(rig.out.left[i], 0.0f) << i;
        ASSERT_EQ(rig.out.right[i], 0.0f) << i;
    }
    // Each chain got its own copy of the input block (mono, 128 frames).
    for (const auto& m : rig.modules)
    {
        EXPECT_EQ(m->calls, 1);
        EXPECT_EQ(m->seenFrames, 128);
    }
    EXPECT_TRUE(rig.api->TakeMessage().empty());
}

TEST(StratumAmpWiring, WronglySizedBlocksPostAnErrorAndStaySilent)
{
    StageRig rig;
    rig.routes().children.push_back(StageRig::Chain({rig.Place(2, Module(1.0f))}));
    rig.player->PublishRack();
    // A non-zero fill makes the silence below proof that the stage cleared the output, not that
    // nothing had been there.
    std::fill(std::begin(rig.out.left), std::end(rig.out.left), 0.7f);
    // A 64-frame input still returns 1, so the failure shows only in the posted message, the
    // silent output and the module that was never called.
    ASSERT_EQ(rig.Block(64), 1);
    EXPECT_EQ(rig.api->TakeMessage(), "Error: Wrong buffersize!");
    EXPECT_EQ(rig.modules[0]->calls, 0);
    for (float s : rig.out.left)
        ASSERT_EQ(s, 0.0f);

    // The output block is checked after the input.
    SignalBlock in(128), out(64);
    bool threaded = false;
    rig.stage->Process(rig.player.get(), in, out, &rig.player->GetOutputFrame(), 0, 48000, threaded);
    EXPECT_EQ(rig.api->TakeMessage(), "Error: buffersize mismatch!");

    // A correct block right afterwards plays at full level and posts nothing, so the rejected
    // blocks leave no lasting effect.
    ASSERT_EQ(rig.Block(128), 1);
    EXPECT_TRUE(rig.api->TakeMessage().empty());
    EXPECT_FLOAT_EQ(rig.out.left[5], 1.0f);
}

TEST(StratumAmpWiring, RateChangeQueuesTheStartPatchOfTheDeliverable)
{
    struct Case
    {
        int wrapper;
        const char* patch;
    };
    const Case cases[] = {{juce::AudioProcessor::wrapperType_Standalone, "INTRODUCTION"},
                          {juce::AudioProcessor::wrapperType_VST3, "TONVIK MINI"},
                          {juce::AudioProcessor::wrapperType_VST, "TONVIK MINI"}};
    for (const Case& c : cases)
    {
        StageRig rig(c.wrapper);
        // Uses a stage of its own, so that the first Prepare below is certain to be the first one
        // it sees.
        StratumAmpWiring stage(rig.api.get());
        stage.Prepare(44100.0); // first preparation: nothing to reload
        stage.Prepare(44100.0);
        EXPECT_TRUE(rig.controller.commands.empty());
        // Only the step from a known rate to a different one queues a load; repeating 44100 above
        // did not.
        stage.Prepare(48000.0);
        ASSERT_EQ(rig.controller.commands.size(), 1u) << c.patch;
        EXPECT_EQ(rig.controller.commands[0].kind, kCommandLoadPatch);
        EXPECT_EQ(rig.controller.commands[0].text, c.patch);
        EXPECT_EQ(stage.GetSampleRate(), 48000.0);
        // The new rate must reach the analysers too, otherwise their frequencies would be computed
        // for the old one.
        EXPECT_EQ(stage.GetAnalyser(2).GetSampleRate(), 48000.0);
    }
}

TEST(StratumAmpWiring, TwoSplitModulesShareOneAnalysisAndOneResynthesis)
{
    StageRig rig;
    auto first = Module(0.0f, false, true);
    auto second = Module(0.0f, false, true);
    auto plain = Module(1.0f);
    // The plain module sits between the two split ones on purpose. A single analysis and
    // resynthesis can serve both only if the stage gathers the split modules and runs them ahead
    // of the plain one.
    rig.routes().children.push_back(StageRig::Chain({rig.Place(2, first), rig.Place(3, plain), rig.Place(4, second)}));
    rig.routes().children.push_back(StageRig::Chain({rig.Place(5, Module(1.0f))}));
    rig.player->PublishRack();

    // A 1 kHz sine as the input.
    auto* mono = rig.in.AsMono();
    // One period is 48000 / 1000 = 48 samples, so the block holds about 2.7 periods of the sine.
    for (int i = 0; i < 128; ++i)
        mono->samples[i] = 0.5f * std::sin(2.0 * 3.141592653589793 * 1000.0 * i / 48000.0);
    ASSERT_EQ(rig.Block(), 1);

    EXPECT_EQ(rig.stage->GetAnalyser(0).GetAnalyseCount(), 1);
    EXPECT_EQ(rig.stage->GetAnalyser(0).GetResynthesizeCount(), 1);
    EXPECT_EQ(rig.stage->GetAnalyser(1).GetAnalyseCount(), 0); // no split-input module there
    EXPECT_EQ(rig.stage->GetAnalyser(1).GetResynthesizeCount(), 0);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(first->seenKind, SignalBlock::kSplit);
    EXPECT_EQ(second->seenKind, SignalBlock::kSplit);
    // The plain module ran after the resynthesis, on ordinary audio.
    EXPECT_EQ(plain->calls, 1);
    EXPECT_EQ(plain->seenKind, SignalBlock::kMono);
}

TEST(StratumAmpWiring, MidiEffectsRunBeforeTheOtherModulesOfTheirChain)
{
    StageRig rig;
    std::vector<ValueModule*> order;
    auto audio = Module(1.0f);
    auto midi = Module(0.0f, true);
    midi->writes = false;
    // Both modules share one list and enter themselves when they run, which turns the run order
    // into something that can be compared.
    audio->order = midi->order = &order;
    // The MIDI module is placed after the audio module, so running in list order would fail the
    // checks below.
    rig.routes().children.push_back(StageRig::Chain({rig.Place(2, audio), rig.Place(3, midi)}));
    rig.player->PublishRack();
    ASSERT_EQ(rig.Block(), 1);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], midi.get());
    EXPECT_EQ(order[1], audio.get());
}

TEST(StratumAmpWiring, InputSlotsRunOnAnEmptyBlockAndHandTheirFrameOn)
{
    StageRig rig;
    auto input = Module(9.0f);
    input->writes = false;
    OndrelFrame inputFrame;
    input->answer = &inputFrame;
    // Placed in slot 33 but named by no chain: it runs because of its slot, not because of a
    // route.
    rig.Place(33, input);
    auto chained = Module(1.0f);
    rig.routes().children.push_back(StageRig::Chain({rig.Place(2, chained)}));
    rig.player->PublishRack();
    ASSERT_EQ(rig.Block(), 1);
    EXPECT_EQ(input->calls, 1);
    EXPECT_EQ(input->seenKind, SignalBlock::kNone);
    EXPECT_EQ(input->seenFrames, 128);
    // Compared by address: the chain gets the very frame that the input module answered, not a
    // copy.
    EXPECT_EQ(chained->seenFrame, &inputFrame);
    EXPECT_FLOAT_EQ(rig.out.left[0], 1.0f); // the input slot's block is not the output
}

TEST(StratumAmpWiring, AFrontModuleWithoutAFrameSilencesItsChain)
{
    StageRig rig;
    auto a = Module(1.0f), b = Module(2.0f);
    rig.routes().children.push_back(StageRig::Chain({rig.Place(2, a)}));
    rig.routes().children.push_back(StageRig::Chain({rig.Place(3, b)}));
    // Fills the list up to five children, so the front node added below becomes the sixth.
    while (rig.routes().children.size() < 5)
        rig.routes().children.push_back(RouteNode{{}, 77}); // names no host
    auto silencer = Module(0.0f);
    silencer->writes = false; // answers no frame
    auto passer = Module(0.0f);
    passer->writes = false;
    OndrelFrame front;
    passer->answer = &front;
    // Positions correspond: the first front module decides for the first chain and the second for
    // the second chain.
    RouteNode frontNode = StageRig::Chain({rig.Place(10, silencer), rig.Place(11, passer)});
    frontNode.moduleId = 78;
    rig.routes().children.push_back(frontNode);
    rig.player->PublishRack();
    ASSERT_EQ(rig.Block(), 1);
    // The first front module answered null, so its chain is skipped altogether instead of being
    // run and then muted.
    EXPECT_EQ(a->calls, 0);
    EXPECT_EQ(b->calls, 1);
    EXPECT_EQ(b->seenFrame, &front);
    // Only the second chain's 2.0 arrives; with both chains playing the sum would be 3.0.
    EXPECT_FLOAT_EQ(rig.out.left[0], 2.0f);
}

TEST(StratumAmpWiring, TheMasterListReceivesTheChainBuses)
{
    // Notes what the stage hands to a master module, then overwrites the block with 0.25, a level
    // that no chain produces, so the final output can be traced to this module.
    class Master : public ValueModule
    {
    public:
        OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame*) override
        {
            ++calls;
            seenKind = block.kind;
            // The bus samples are read before the block is written as stereo, so they show what
            // came in.
            if (auto* buses = block.StereoBuses())
                for (int b = 0; b < 4; ++b)
                    busValues[b] = buses->bus[b].left[10];
            auto* stereo = block.AsStereo();
            std::fill(std::begin(stereo->left), std::end(stereo->left), 0.25f);
            std::fill(std::begin(stereo->right), std::end(stereo->right), 0.25f);
            return nullptr;
        }
        // Starting at -1 tells a bus that was never read from one that was read and silent, as the
        // unused fourth bus must be.
        float busValues[4] = {-1, -1, -1, -1};
    };
    StageRig rig;
    // Levels 1, 2 and 3 identify the chains, so a bus in the wrong place shows up as a wrong
    // number.
    for (int j = 0; j < 3; ++j)
        rig.routes().children.push_back(StageRig::Chain({rig.Place(2 + j, Module(float(j + 1)))}));
    auto master = std::make_shared<Master>();
    RouteNode masterNode = StageRig::Chain({rig.Place(20, master, true)});
    masterNode.moduleId = 79;
    rig.routes().children.push_back(masterNode);
    rig.player->PublishRack();
    ASSERT_EQ(rig.Block(), 1);
    EXPECT_EQ(master->seenKind, SignalBlock::kStereoBuses);
    EXPECT_FLOAT_EQ(master->busValues[0], 1.0f);
    EXPECT_FLOAT_EQ(master->busValues[1], 2.0f);
    EXPECT_FLOAT_EQ(master->busValues[2], 3.0f);
    EXPECT_FLOAT_EQ(master->busValues[3], 0.0f);
    // The master's 0.25 replaces the chain sum, which would have been 1 + 2 + 3 = 6.
    EXPECT_FLOAT_EQ(rig.out.left[0], 0.25f);
    EXPECT_TRUE(rig.player->IsMultiThreaded()); // the master module is threaded
}

TEST(StratumAmpWiring, MuteFadesOneBlockThenStaysSilent)
{
    StageRig rig;
    rig.routes().children.push_back(StageRig::Chain({rig.Place(2, Module(1.0f))}));
    rig.player->PublishRack();
    rig.player->muteRequest.store(true);
    ASSERT_EQ(rig.Block(), 1);
    // The fade multiplies the gain by 0.96 per sample, starting with the first: sample 0 is 0.96
    // and sample 9 is 0.96 to the tenth, about 0.665. After 128 samples about 0.005 is left, so
    // going silent in the next block makes hardly any step.
    EXPECT_NEAR(rig.out.left[0], 0.96f, 1e-6);
    EXPECT_NEAR(rig.out.left[9], std::pow(0.96, 10), 1e-6);
    EXPECT_TRUE(rig.player->muted.load());
    ASSERT_EQ(rig.Block(), 1);
    for (float s : rig.out.left)
        ASSERT_EQ(s, 0.0f);
    rig.player->muteRequest.store(false);
    ASSERT_EQ(rig.Block(), 1);
    // Lifting the mute restores full level from the first sample on; there is no fade in.
    EXPECT_FLOAT_EQ(rig.out.left[0], 1.0f);
    EXPECT_FALSE(rig.player->muted.load());
}

TEST(SplitAnalyser, APeakContinuesTheNearestTrackWithinTheLimits)
{
    // Each track is a frequency and a level. The 441 Hz one is closest to the 440 Hz peak but has
    // level 0, so it must lose.
    SplitAnalyser::Track tracks[4] = {{430.0f, 1.0f}, {448.0f, 1.0f}, {500.0f, 1.0f}, {441.0f, 0.0f}};
    bool claimed[4] = {};
    EXPECT_EQ(SplitAnalyser::MatchTrack(tracks, claimed, 4, 440.0f), 1); // 8 Hz beats 10 Hz; silent tracks never match
    claimed[1] = true;
    EXPECT_EQ(SplitAnalyser::MatchTrack(tracks, claimed, 4, 440.0f), 0);
    claimed[0] = true;
    // Only 500 Hz is left among the sounding tracks, and 60 Hz is too far, so the peak gets no
    // track.
    EXPECT_EQ(SplitAnalyser::MatchTrack(tracks, claimed, 4, 440.0f), -1);
    // Ratio below 1.02 at high frequencies: 5000 and 5090 Hz (90 Hz apart).
    SplitAnalyser::Track high[1] = {{5000.0f, 1.0f}};
    bool none[1] = {};
    EXPECT_EQ(SplitAnalyser::MatchTrack(high, none, 1, 5090.0f), 0);
    // 5110 / 5000 = 1.022 is over the ratio limit, while 5090 / 5000 = 1.018 was still under it.
    EXPECT_EQ(SplitAnalyser::MatchTrack(high, none, 1, 5110.0f), -1);
}

TEST(SplitAnalyser, FindsASineAndResynthesisesIt)
{
    SplitAnalyser analyser;
    analyser.Prepare(48000.0);
    SignalBlock::SplitArea split{};
    split.sampleRate = 48000.0;
    float samples[128];
    // Counts on across the blocks so that the sine has no phase jump at the block borders.
    int n = 0;
    for (int block = 0; block < 20; ++block)
    {
        for (float& s : samples)
            s = 0.5f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 1000.0 * n++ / 48000.0));
        analyser.Analyse(samples, 128, nullptr, split);
    }
    // Looks for the strongest partial, as the index of the track that carries the sine is not
    // fixed; part[2] serves as the level and part[0] as the frequency.
    int loudest = 0;
    for (int t = 1; t < 128; ++t)
        if (split.part[2][t] > split.part[2][loudest])
            loudest = t;
    EXPECT_NEAR(split.part[0][loudest], 1000.0f, 15.0f);
    EXPECT_GT(split.part[2][loudest], 0.0f);

    // With a voice on note 83 (987.8 Hz) the track is written as that harmonic.
    OndrelFrame frame;
    frame.notes.AddVoice(1, 83, 80.0f, 0);
    SignalBlock::SplitArea snapped{};
    analyser.Analyse(samples, 128, &frame, snapped);
    // The same index is read again because the track keeps its place between blocks; only its
    // frequency moves, from near 1000 Hz to the note's.
    EXPECT_NEAR(snapped.part[0][loudest], NoteToFrequency(83.0), 0.01);

    // Resynthesis of a single partial: a cosine gliding up from silence.
    SplitAnalyser fresh;
    fresh.Prepare(48000.0);
    SignalBlock::SplitArea one{};
    one.sampleRate = 48000.0;
    // 480 Hz at 48000 Hz is 0.01 periods per sample, so one period takes exactly 100 samples.
    one.part[0][0] = 480.0f;
    one.part[2][0] = 1.0f;
    SignalBlock::MonoArea mono{};
    mono.count = 128;
    fresh.Resynthesize(one, mono);
    EXPECT_FLOAT_EQ(mono.samples[0], 0.0f);
    // Sample 100 completes one period, so the cosine is 1 and the value is the ramp alone: 100 /
    // 128 = 0.78125.
    const double expected = std::cos(2.0 * 3.141592653589793 * 0.01 * 100) * (100.0 / 128.0);
    EXPECT_NEAR(mono.samples[100], expected, 1e-4);
    // The next block starts at full level where the last one ended.
    SignalBlock::MonoArea next{};
    next.count = 128;
    fresh.Resynthesize(one, next);
    // The phase runs on to sample 128, or 1.28 periods, which gives about -0.187. A phase
    // restarted for each block would give 1 here.
    EXPECT_NEAR(next.samples[0], std::cos(2.0 * 3.141592653589793 * 0.01 * 128), 1e-4);
}
