/*
 * Runs the bass tracker module on sines, harmonic tones and silence and checks its gain, meter,
 * notes, texts and panel against known numbers. The Module helper sets the input gain, prepares
 * the tracker and then feeds 128-sample blocks, moving its position on so that the signal
 * continues from block to block. The gain is applied to the block in place, so a test can read the
 * block afterwards to see what the meter measured. The returned frame covers a hop of 256 samples,
 * two blocks, and the shown voices and pitches follow its notes.
 */
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/bass/Dunmor2Module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using trackertest::FillMono;
using trackertest::Signal;
using trackertest::TrackerAPI;

namespace
{
constexpr int kRate = 44100; // sines of kRate / 64 Hz fill a 128-sample block whole

// The block must be mono and hold at least one frame, because the sum is divided by the frame
// count.
double BlockRms(const SignalBlock& block)
{
    const auto* mono = block.Mono();
    double sum = 0.0;
    for (int i = 0; i < block.frames; ++i)
        sum += double(mono->samples[i]) * mono->samples[i];
    return std::sqrt(sum / block.frames);
}

struct Module
{
    explicit Module(float inputGain = 0.5f, int rate = kRate) : module(std::make_unique<Dunmor2Module>(api, false))
    {
        module->modulations[Dunmor2Module::kInputGain].SetValue(inputGain);
        module->Prepare(false, rate, 128);
        block.Reserve();
    }
    // Blocks of 128 samples of the signal; returns the last frame.
    OndrelFrame* Feed(const Signal& signal, int blocks)
    {
        // The result stays null if no block is fed.
        OndrelFrame* out = nullptr;
        for (int b = 0; b < blocks; ++b)
        {
            FillMono(block, signal, position, 128);
            position += 128;
            out = module->ProcessAudioFrame(block, nullptr);
        }
        return out;
    }

    // Members are initialised in this order, and the module is constructed from api, so api has to
    // come first.
    TrackerAPI api;
    std::unique_ptr<Dunmor2Module> module;
    SignalBlock block{128};
    int64_t position = 0;
};
} // namespace

TEST(Dunmor2Module, InputGainScalesTheInputBeforeMeterAndTracker)
{
    struct Case
    {
        float knob;
        double factor;
    };
    // The factor is 10^(2 x knob - 1), which spans -20 to +20 dB with unity in the middle: 0.75
    // gives 10^0.5 = 3.16.
    const Case cases[] = {{0.5f, 1.0}, {1.0f, 10.0}, {0.0f, 0.1}, {0.75f, std::pow(10.0, 0.5)}};
    for (const Case& c : cases)
    {
        Module m(c.knob);
        // The amplitude is small enough that the largest gain, 10, brings it only to 0.5 and
        // leaves the sine below full scale.
        m.Feed(trackertest::Sine(kRate / 64.0, 0.05, kRate), 4);
        EXPECT_NEAR(BlockRms(m.block), 0.05 / std::sqrt(2.0) * c.factor, 0.002 * c.factor) << c.knob;
        EXPECT_NEAR(m.module->GetInputRms(), BlockRms(m.block), 1e-5) << c.knob;
    }
}

TEST(Dunmor2Module, FullScaleSineAtUnityGainReadsAbout095OnTheMeter)
{
    Module m(0.5f);
    m.Feed(trackertest::Sine(kRate / 64.0, 1.0, kRate), 4);
    EXPECT_NEAR(m.module->GetInputRms(), 0.7071f, 0.002f);
    // The meter maps -60 to 0 dB onto 0 to 1. An RMS of 0.7071 is -3 dB, so it reads 57 / 60 =
    // 0.95.
    EXPECT_NEAR(m.module->GetMeterValue(), (-3.0f + 60.0f) / 60.0f, 0.005f);
}

TEST(Dunmor2Module, SilenceGivesAnEmptyFrameAndAZeroMeter)
{
    Module m;
    // Forty blocks are twenty hops, so the empty frame is a tracked result and not just the state
    // before the first hop.
    OndrelFrame* frame = m.Feed([](int64_t) { return 0.0f; }, 40);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->notes.LiveCount(), 0);
    EXPECT_EQ(m.module->GetMeterValue(), 0.0f);
    EXPECT_EQ(m.module->GetShownVoices(), 0);
    EXPECT_EQ(m.module->GetInputChannels(), 1);
}

TEST(Dunmor2Module, TracksABassNoteInlineWithBassFlagsAndPeriod)
{
    Module m;
    const double f0 = NoteToFrequency(33);
    OndrelFrame* frame = m.Feed(trackertest::Harmonics(f0, 0.3, 8, kRate), 60);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->flags, 256u);
    // The period is that of the 256-sample hop, 5.805 ms at 44100 Hz, although the blocks fed are
    // half as long.
    EXPECT_NEAR(frame->durationInMs, 256.0f / kRate * 1000.0f, 1e-3f);
    ASSERT_GE(frame->notes.LiveCount(), 1);
    EXPECT_NEAR(frame->notes.voices[0].pitch.Newest(), 33.0f, 0.3f);
    // At most six voices are shown, however many notes are live.
    EXPECT_EQ(m.module->GetShownVoices(), std::min(frame->notes.LiveCount(), 6));
    EXPECT_NEAR(m.module->GetShownPitch(0), frame->notes.voices[0].pitch.Newest(), 1e-6f);
}

// The hop period follows the prepared rate from the first hop on, also when
// the tracker takes the rate up only as that hop starts.
TEST(Dunmor2Module, FirstHopCarriesThePeriodOfThePreparedRate)
{
    for (int rate : {44100, 48000, 96000})
    {
        Module m(0.5f, rate);
        // Two blocks of 128 complete exactly one hop, so this frame is the first one at the
        // prepared rate.
        OndrelFrame* frame = m.Feed(trackertest::Harmonics(NoteToFrequency(40), 0.3, 8, rate), 2);
        ASSERT_NE(frame, nullptr) << rate;
        EXPECT_NEAR(frame->durationInMs, 256.0f / static_cast<float>(rate) * 1000.0f, 1e-3f) << rate;
    }
}

TEST(Dunmor2Module, ConstructionTakesRangeKindAndLimitedPreferences)
{
    struct Case
    {
        float inputGain;
        float gate;
        double gainKnob;
        double gateKnob;
    };
    // The gain preference is in decibels and maps to the knob as (dB + 20) / 40 after limiting: 30
    // is cut to 20 and gives 1.0, -40 is cut to -20 and gives 0. The gate is limited to 0 to 1
    // directly.
    const Case cases[] = {{30.0f, 1.5f, 1.0, 1.0}, {0.0f, 0.25f, 0.5, 0.25}, {-40.0f, -1.0f, 0.0, 0.0}};
    for (const Case& c : cases)
    {
        TrackerAPI api;
        api.SetInputGain(c.inputGain);
        api.SetGate(c.gate);
        Dunmor2Module module(api, false);
        EXPECT_DOUBLE_EQ(module.modulations[Dunmor2Module::kInputGain].Value(), c.gainKnob) << c.inputGain;
        EXPECT_DOUBLE_EQ(module.modulations[Dunmor2Module::kGate].Value(), c.gateKnob) << c.gate;
        EXPECT_DOUBLE_EQ(module.modulations[Dunmor2Module::kAlwaysOne].Value(), 1.0);
        // Before the first paint no help subject is set, shown as -1, and before Prepare the rate
        // is 0.
        EXPECT_EQ(module.GetShownHelp(), -1);
        EXPECT_EQ(module.GetPreparedRate(), 0.0);
    }
}

TEST(Dunmor2Module, KnobValueTexts)
{
    struct Case
    {
        int parameter;
        float value;
        const char* text;
    };
    // Input gain reads 40 x value - 20, so 0.6 gives 4 dB. The noise floor reads 20 x value - 90,
    // so 0.55 gives -79 dB. The gate has no text.
    const Case cases[] = {{Dunmor2Module::kInputGain, 0.5f, "0dB"},     {Dunmor2Module::kInputGain, 1.0f, "20dB"},
                          {Dunmor2Module::kInputGain, 0.0f, "-20dB"},   {Dunmor2Module::kInputGain, 0.6f, "4dB"},
                          {Dunmor2Module::kNoiseFloor, 1.0f, "-70dB"},  {Dunmor2Module::kNoiseFloor, 0.0f, "-90dB"},
                          {Dunmor2Module::kNoiseFloor, 0.55f, "-79dB"}, {Dunmor2Module::kGate, 0.3f, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(Dunmor2Module::ValueText(c.parameter, c.value), c.text) << c.parameter << " " << c.value;
}

TEST(Dunmor2Module, StereoInputIsCountedAndTracked)
{
    TrackerAPI api;
    Dunmor2Module module(api, false);
    module.Prepare(false, kRate, 128);
    SignalBlock block(128);
    block.Reserve();
    auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    for (int i = 0; i < 128; ++i)
        stereo->left[i] = stereo->right[i] = 0.25f;
    module.ProcessAudioFrame(block, nullptr);
    EXPECT_EQ(module.GetInputChannels(), 2);
    // The channels are added, not averaged: 0.25 + 0.25 gives a constant 0.5, whose RMS is also
    // 0.5.
    EXPECT_NEAR(module.GetInputRms(), 0.5f, 1e-5f);
}

TEST(Dunmor2Module, PanelPaintsTheIconHelpAndTheLatencyWarningSubject)
{
    Module m;
    // The tone is tracked before painting so that there is a voice for the panel to show.
    m.Feed(trackertest::Harmonics(NoteToFrequency(40), 0.3, 8, kRate), 40);
    m.module->BuildPanel("Dunmor 3");
    Sprite panel;
    panel.xx = 10;
    panel.yy = 20;
    panel.ww = 200;
    panel.hh = 300;
    MouseState mouse;
    m.module->PaintBody(panel, mouse, nullptr);
    // The panel always asks for subject 0; the backlog warning takes over
    // only while the tracking thread falls behind.
    EXPECT_EQ(m.module->GetShownHelp(), m.module->HasBacklog() ? 20 : 0);
    EXPECT_GE(m.module->GetShownVoices(), 1);
}
