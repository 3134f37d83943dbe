/*
 * Runs synthetic tones and scripted notes through a rig block by block, then checks which
 * renderers the bank keeps, which harmonic levels they report and what is left of the input. Each
 * block with notes follows one order: Next advances the player, Play declares every sounding note,
 * and the rig then takes the player's frame. A note that is not declared again after Next counts
 * as ended, and the release and take-over tests rest on this. Voice ids are read from the
 * converted frame instead of being taken from the numbers given to Play.
 */
#include "MODTestSupport.h"

#include "core/OndrelFrame.h"
#include "instruments/EQVoiceRenderer.h"
#include "instruments/RendererBank.h"

#include <gtest/gtest.h>

#include <cmath>

using modtest::NotePlayer;
using modtest::Rig;

namespace
{
constexpr double kBankPi = 3.14159265358979323846;
constexpr double kBankRate = 48000.0;

// Harmonics 1 to 11 of a note at falling levels, as a running signal.
struct HarmonicTone
{
    double f0;
    // Samples made so far. The phase follows this count and not the call's argument, so the tone
    // runs on across blocks, and setting t back yields the very same samples again.
    long t = 0;
    float operator()(int)
    {
        double v = 0.0;
        for (int h = 1; h <= 11; ++h)
            v += 0.1 / h * std::sin(2.0 * kBankPi * h * f0 * static_cast<double>(t) / kBankRate);
        ++t;
        return static_cast<float>(v);
    }
};

// The vector must not be empty: 0 / 0 would give NaN, which fails the comparisons made with it.
double Rms(const std::vector<float>& x)
{
    double s = 0.0;
    for (float v : x)
        s += double(v) * v;
    return std::sqrt(s / double(x.size()));
}

// What the other harmonics of HarmonicTone add at most to band h: their
// amplitudes through a band-pass of quality 19.95 centred on harmonic h.
double NeighbourLeak(int h)
{
    const double k = 1.0 / (10.0 * 1.99526231497);
    double leak = 0.0;
    for (int m = 1; m <= 11; ++m)
    {
        if (m == h)
            continue;
        const double r = double(m) / h;
        // Magnitudes are added without regard to phase, which makes the sum an upper bound. For h
        // = 1 and m = 2, r is 2 and the term is 0.05 * 0.1002 / 3.0017, about 0.0017.
        leak += 0.1 / m * k * r / std::sqrt((1.0 - r * r) * (1.0 - r * r) + k * k * r * r);
    }
    return leak;
}

const EQVoiceRenderer* RendererOf(const Rig& rig, int32_t id)
{
    return rig.mod.Bank().FindById(id);
}
} // namespace

TEST(RendererBank, ABlockOfOtherThan128FramesIsLeftAlone)
{
    Rig rig(true, 0.0f);
    NotePlayer player;
    HarmonicTone tone{NoteToFrequency(45.0)};
    // One size below 128, one above and one that is no power of two. 256 also shows that a
    // multiple of 128 is not split into blocks that would be rendered.
    for (int frames : {64, 256, 100})
    {
        player.Next();
        player.Play(1, 45.0f);
        rig.Block(player.Frame(), tone, frames);
        EXPECT_TRUE(rig.mod.Bank().Renderers().empty()) << frames;
        ASSERT_EQ(rig.left.size(), size_t(frames));
        // The unchanged left input reaches both outputs (the voices are silent).
        tone.t -= frames;
        for (int k = 0; k < frames; ++k)
        {
            const float x = tone(k);
            ASSERT_EQ(rig.left[k], x) << frames << " " << k;
            ASSERT_EQ(rig.right[k], x) << frames << " " << k;
        }
    }
}

TEST(RendererBank, WithAllHarmonicGainsZeroThePeaksAreZeroWhileTheResidualLosesTheHarmonics)
{
    struct Case
    {
        float gain;
        bool peaks;
    } cases[] = {{0.0f, false}, {1.0f, true}};
    for (const Case& c : cases)
    {
        Rig rig(true, 0.0f);
        rig.Audio(BaseMOD::kStrike).x1 = 0.1f; // 21 ms
        NotePlayer player;
        for (int h = 0; h < 11; ++h)
            player.frame.settings.harmonicGains[h] = c.gain;
        HarmonicTone tone{NoteToFrequency(45.0)};
        std::vector<float> input;
        // 0.8 s: the bands (quality 20 at 110 Hz) settle in about 60 ms.
        for (int b = 0; b < 300; ++b)
        {
            player.Next();
            player.Play(1, 45.0f);
            const long start = tone.t;
            rig.Block(player.Frame(), tone);
            // Only the newest block is kept, so the RMS values at the end compare the same 128
            // samples of input and output.
            input.clear();
            tone.t = start;
            for (int k = 0; k < 128; ++k)
                input.push_back(tone(k));
        }
        ASSERT_EQ(rig.mod.Bank().Renderers().size(), 1u);
        const EQVoiceRenderer& r = *rig.mod.Bank().Renderers()[0];
        const int32_t id = rig.mod.ConvertedFrame().notes.voices[0].id;
        EXPECT_EQ(r.voice.id, id);
        for (int h = 0; h < 11; ++h)
        {
            // For h = 0 the target is 0.1 and the tolerance about 0.0034. With zero gains the
            // peaks must be exactly 0, yet the residual is held to the same limit in both cases.
            if (c.peaks)
                EXPECT_NEAR(r.voice.partials[h].amplitude, 0.1 / (h + 1), NeighbourLeak(h + 1) + 1e-4) << h;
            else
                EXPECT_EQ(r.voice.partials[h].amplitude, 0.0f) << h;
        }
        // The voice is handed the peaks as its partial amplitudes.
        const modtest::VoiceLog& log = rig.mod.logs[id];
        EXPECT_EQ(log.partials[0], r.voice.partials[0].amplitude);
        // The residual (both outputs) keeps less than 3 % of the tone.
        EXPECT_LT(Rms(rig.left), 0.03 * Rms(input)) << c.gain;
        EXPECT_EQ(rig.left, rig.right);
    }
}

TEST(RendererBank, ANoteStartingAfterAnotherEndedTakesOverItsRenderer)
{
    struct Case
    {
        int gap; // blocks between the first note's end and the second's start
        size_t renderers;
        bool same;
    } cases[] = {{1, 1, true}, {0, 2, false}};
    for (const Case& c : cases)
    {
        Rig rig(true, 0.0f);
        NotePlayer player;
        HarmonicTone tone{NoteToFrequency(45.0)};
        for (int b = 0; b < 5; ++b)
        {
            player.Next();
            player.Play(1, 45.0f);
            rig.Block(player.Frame(), tone);
        }
        ASSERT_EQ(rig.mod.Bank().Renderers().size(), 1u);
        const EQVoiceRenderer* first = rig.mod.Bank().Renderers()[0].get();
        // A block without Play ends the first note. Its renderer is still listed then, with a
        // release time above 0, and this is the one the next note can take. With no gap it has not
        // been released when the second note starts, so a second renderer appears.
        if (c.gap == 1)
        {
            player.Next();
            rig.Block(player.Frame(), tone);
            ASSERT_EQ(rig.mod.Bank().Renderers().size(), 1u);
            EXPECT_GT(rig.mod.Bank().Renderers()[0]->GetReleaseTime(), 0);
        }
        player.Next();
        player.Play(2, 50.0f);
        rig.Block(player.Frame(), tone);
        ASSERT_EQ(rig.mod.Bank().Renderers().size(), c.renderers) << c.gap;
        const int32_t id = rig.mod.ConvertedFrame().notes.voices[0].id;
        auto* second = const_cast<EQVoiceRenderer*>(RendererOf(rig, id));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second == first, c.same) << c.gap;
        EXPECT_EQ(second->voice.note, 50);
        // A renderer that was taken over must lose its release state, or the new note would end at
        // once.
        EXPECT_EQ(second->GetReleaseTime(), 0);
        EXPECT_FALSE(second->IsFinished());
    }
}

TEST(RendererBank, TwoVoicesOnOneMidiNoteShareARenderer)
{
    Rig rig(true, 0.0f);
    NotePlayer player;
    for (int b = 0; b < 3; ++b)
    {
        player.Next();
        player.Play(1, 60.0f);
        // 60.3 still converts to note 60. Renderers go by the whole note, so there is one, while
        // each voice keeps its own slot, so there are two.
        player.Play(2, 60.3f);
        rig.Silent(player.Frame());
    }
    const OndrelFrame& converted = rig.mod.ConvertedFrame();
    ASSERT_EQ(converted.notes.count, 2);
    ASSERT_EQ(converted.notes.voices[0].note, 60);
    ASSERT_EQ(converted.notes.voices[1].note, 60);
    ASSERT_EQ(rig.mod.Bank().Renderers().size(), 1u);
    // The later voice of the list wins the renderer's voice copy.
    EXPECT_EQ(rig.mod.Bank().Renderers()[0]->voice.id, converted.notes.voices[1].id);
    EXPECT_EQ(rig.mod.Slots().size(), 2u);
}

TEST(RendererBank, AtRendererTimeOneMillisecondTheExtractionReachesOneWithinAMillisecond)
{
    struct Case
    {
        float x1;
        double ms;
    } cases[] = {{0.0f, 1.0}, {0.1f, 21.0}};
    for (const Case& c : cases)
    {
        Rig rig(true, 0.0f);
        rig.Audio(BaseMOD::kStrike).x1 = c.x1;
        NotePlayer player;
        player.Next();
        rig.Silent(player.Frame());
        ASSERT_NEAR(rig.mod.RendererTimeMs(), c.ms, 1e-4);
        auto& bank = const_cast<BaseMOD::RendererBank&>(rig.mod.Bank());
        // A renderer of the test's own, which can be stepped one sample at a time instead of by
        // whole blocks.
        EQVoiceRenderer r(bank, rig.mod);
        FrameVoice v;
        v.Start(5, 57, 57.0f, 80.0f, 0.5f, 0, 0);
        r.Update(v, &rig.mod.ConvertedFrame());
        int samples = 0;
        double out[12] = {};
        double chained = 0.0;
        // The limit ends the loop should the extraction never reach 1. The input is 0.0
        // throughout, so the rise has to come from time and not from the signal.
        while (r.Extraction(1) < 1.0 && samples < 100000)
        {
            r.GenerateSample(v, 2, 0.0, 0.0, out, chained);
            ++samples;
        }
        // 1 ms gives 48 samples and 21 ms gives 1008.
        const double expected = c.ms * kBankRate / 1000.0;
        EXPECT_NEAR(samples, expected, 2.0) << c.ms;
        for (int h = 1; h <= 11; ++h)
            EXPECT_EQ(r.Extraction(h), 1.0) << h;
    }
}

TEST(RendererBank, ARenderedNoteEndsReleasedAndFinishesWithinTheBlock)
{
    Rig rig(true, 0.0f);
    NotePlayer player;
    HarmonicTone tone{NoteToFrequency(52.0)};
    for (int b = 0; b < 3; ++b)
    {
        player.Next();
        player.Play(1, 52.0f);
        rig.Block(player.Frame(), tone);
    }
    // No Play here, so the note ends in this block. Its renderer is finished but stays listed
    // until the next block removes it.
    player.Next();
    rig.Block(player.Frame(), tone);
    ASSERT_EQ(rig.mod.Bank().Renderers().size(), 1u);
    EXPECT_TRUE(const_cast<EQVoiceRenderer&>(*rig.mod.Bank().Renderers()[0]).IsFinished());
    player.Next();
    rig.Block(player.Frame(), tone);
    EXPECT_TRUE(rig.mod.Bank().Renderers().empty());
}

TEST(RendererBank, HighNotesKeepTheResidualFinite)
{
    // Harmonics of note 100 and above pass half the rate of 44.1 kHz.
    Rig rig(true, 0.0f, 44100);
    NotePlayer player;
    HarmonicTone tone{NoteToFrequency(64.0)};
    // Note 100 passes 22050 Hz at its 9th harmonic, note 112 at its 5th and note 124 at its 3rd.
    // The 200 blocks last about 0.58 s, time for an unstable band to grow past the limit of 10.
    for (int b = 0; b < 200; ++b)
    {
        player.Next();
        player.Play(1, 100.0f);
        player.Play(2, 112.0f);
        player.Play(3, 124.0f);
        rig.Block(player.Frame(), tone);
        for (int k = 0; k < 128; ++k)
            ASSERT_TRUE(std::isfinite(rig.left[k]) && std::fabs(rig.left[k]) < 10.0f) << b << " " << k;
    }
}
