/*
 * Runs the recogniser as a caller would, block by block, and checks what comes out for silence,
 * constant levels and synthetic tones. Process collects samples until a hop is complete and
 * returns true on the call that completes it; the frame, the rings and the report then describe
 * that hop. The sample rate decides the sizes: it is matched to a family with a base rate and a
 * factor k, and hop, FFT and window grow with k. With a rate that fits no family, the recogniser
 * has no spectrum processor and Process returns false.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/OndrelFrame.h"
#include "core/StringTuning.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/GuitarSpectrumProcessor.h"
#include "tests/recognition/ToneGenerator.h"

namespace
{
StringTuning StandardTuning()
{
    StringTuning t;
    t.SetStandard();
    return t;
}

// A rate near baseRate * k, where k is 1, 2 or 4.
struct FamilyCase
{
    int rate;
    int baseRate;
    int k;
};
} // namespace

TEST(RateFamily, RatesWithin200HzOfAFamilyRateSelectIt)
{
    // The 200 Hz limit is inclusive: 44300 and 43900 still match, while 44301 and 43899 in the
    // list below do not.
    const FamilyCase cases[] = {
        {44100, 44100, 1}, {44300, 44100, 1}, {43900, 44100, 1}, {88200, 44100, 2}, {176400, 44100, 4},
        {47800, 48000, 1}, {48000, 48000, 1}, {48200, 48000, 1}, {96000, 48000, 2}, {192000, 48000, 4},
    };
    for (const FamilyCase& c : cases)
    {
        RateFamily family;
        ASSERT_TRUE(FindRateFamily(c.rate, family)) << c.rate;
        EXPECT_EQ(family.baseRate, c.baseRate) << c.rate;
        EXPECT_EQ(family.k, c.k) << c.rate;
    }
    // Besides near misses, this has half a base rate (22050), eight times one (384000), zero and a
    // negative rate. A failed search leaves baseRate at 0, so it can also be recognised from the
    // result.
    for (int rate : {44301, 43899, 46000, 47799, 48201, 22050, 0, -44100, 384000})
    {
        RateFamily family;
        EXPECT_FALSE(FindRateFamily(rate, family)) << rate;
        EXPECT_EQ(family.baseRate, 0) << rate;
    }
}

TEST(RateFamily, FrontEndSizesScaleWithTheRate)
{
    struct Sizes
    {
        int rate, hop, fft, window;
    };
    // Hop and FFT depend on k alone, but the window keeps its duration: 2048 samples at 44.1 kHz
    // become 2048 * 48000 / 44100 = 2229.1, cut to 2229, at 48 kHz. At 96 kHz that gives 4458 and
    // at 192 kHz 8916.
    const Sizes cases[] = {
        {44100, 256, 8192, 2048}, {88200, 512, 16384, 4096}, {176400, 1024, 32768, 8192},
        {48000, 256, 8192, 2229}, {96000, 512, 16384, 4458}, {192000, 1024, 32768, 8916},
    };
    for (const Sizes& c : cases)
    {
        auto processor = GuitarSpectrumProcessor::Create(c.rate, 2048);
        ASSERT_TRUE(processor) << c.rate;
        EXPECT_EQ(processor->GetHopSize(), c.hop) << c.rate;
        EXPECT_EQ(processor->GetFftSize(), c.fft) << c.rate;
        EXPECT_EQ(processor->GetWindowLength(), c.window) << c.rate;
    }
    // The monophonic recogniser's shorter window.
    EXPECT_EQ(GuitarSpectrumProcessor::Create(48000, 1152)->GetWindowLength(), 1253);
    // Create returns null for a rate outside the families, so callers must test the pointer before
    // using it.
    EXPECT_FALSE(GuitarSpectrumProcessor::Create(46000, 2048));
}

TEST(RecogniserFrameLoop, At96kHzTheBinWidthIsThatOf48kHz)
{
    GuitarRecognitionProcessor7 recogniser(StandardTuning(), 96000);
    ASSERT_TRUE(recogniser.GetSpectrumProcessor());
    EXPECT_EQ(recogniser.GetBaseRate(), 48000);
    EXPECT_EQ(recogniser.GetSpectrumProcessor()->GetHopSize(), 512);
    EXPECT_EQ(recogniser.GetSpectrumProcessor()->GetFftSize(), 16384);
    EXPECT_EQ(recogniser.GetSpectrumProcessor()->GetWindowLength(), 4458);

    const std::vector<float> block(512, 0.0f);
    OndrelFrame out;
    HopReport report;
    ASSERT_TRUE(recogniser.Process(block.data(), 512, 0, &out, &report));
    // 96000 / 16384 equals 48000 / 8192, so bin numbers mean the same frequencies at both rates.
    // The value is an exact binary fraction, which allows EXPECT_EQ.
    EXPECT_EQ(recogniser.GetSpectrumFrame().binHz, 5.859375f);
    // The period is 512 samples at 96 per millisecond, about 5.33 ms.
    EXPECT_FLOAT_EQ((float)report.hopPeriodMs, 512.0f / 96.0f);
}

TEST(RecogniserFrameLoop, UnsupportedRatesNeverProduceAFrame)
{
    for (int rate : {44301, 46000})
    {
        GuitarRecognitionProcessor7 recogniser(StandardTuning(), rate);
        EXPECT_FALSE(recogniser.GetSpectrumProcessor());
        const std::vector<float> tone = HarmonicTone(110.0, 6, 0.1, rate, 4096);

        OndrelFrame out;
        // The output and the report are filled with recognisable values first, so that a write on
        // the failing path would show.
        out.lowestNote = 33;
        out.notes.count = 3;
        HopReport report;
        std::memset((void*)&report, 0x5a, sizeof(report));
        HopReport before;
        // Copies bytes and does not assign, so padding is copied as well and the memcmp at the end
        // compares equal bytes.
        std::memcpy((void*)&before, &report, sizeof(report));

        for (int i = 0; i + 256 <= (int)tone.size(); i += 256)
            EXPECT_FALSE(recogniser.Process(tone.data() + i, 256, 0, &out, &report));
        // One long block must fail like the short ones; having more than enough samples for a hop
        // changes nothing.
        EXPECT_FALSE(recogniser.Process(tone.data(), (int)tone.size(), 0, &out, &report));
        EXPECT_EQ(out.lowestNote, 33);
        EXPECT_EQ(out.notes.count, 3);
        EXPECT_EQ(std::memcmp(&before, &report, sizeof(report)), 0);
    }
}

TEST(RecogniserFrameLoop, HopCompletesEveryKBlocks)
{
    GuitarRecognitionProcessor7 recogniser(StandardTuning(), 88200);
    const std::vector<float> block(256, 0.0f);
    OndrelFrame out;
    for (int call = 1; call <= 8; ++call)
    {
        HopReport report;
        // At 88.2 kHz a hop is 512 samples, so blocks of 256 complete it on calls 2, 4, 6 and 8.
        // At 176.4 kHz the hop is 1024, and calls 4 and 8 complete it.
        EXPECT_EQ(recogniser.Process(block.data(), 256, 0, &out, &report), call % 2 == 0) << call;
    }

    GuitarRecognitionProcessor7 at176(StandardTuning(), 176400);
    for (int call = 1; call <= 8; ++call)
    {
        HopReport report;
        EXPECT_EQ(at176.Process(block.data(), 256, 0, &out, &report), call % 4 == 0) << call;
    }
}

TEST(RecogniserFrameLoop, ALongBlockAnalysesOnceAndDropsTheSurplus)
{
    GuitarRecognitionProcessor7 recogniser(StandardTuning(), 44100);
    const std::vector<float> block(1024, 0.0f);
    OndrelFrame out;
    HopReport report;
    // Four hops' worth of samples in one call still gives a single analysis, and the reported
    // period is that of the whole block, about 23.2 ms and not 5.8.
    EXPECT_TRUE(recogniser.Process(block.data(), 1024, 0, &out, &report));
    EXPECT_FLOAT_EQ((float)report.hopPeriodMs, 1024.0f / 44.1f);
    EXPECT_TRUE(recogniser.Process(block.data(), 256, 0, &out, &report));
    // Had the surplus 768 samples been kept, these 100 would complete another hop. They are
    // counted from zero instead, the empty block adds nothing, and 100 + 156 = 256 completes the
    // hop on the last call.
    EXPECT_FALSE(recogniser.Process(block.data(), 100, 0, &out, &report));
    EXPECT_FALSE(recogniser.Process(block.data(), 0, 0, &out, &report));
    EXPECT_TRUE(recogniser.Process(block.data(), 156, 0, &out, &report));
}

TEST(RecogniserFrameLoop, SilenceGivesHopsWithoutNotesOrTrigger)
{
    GuitarRecognitionProcessor7 recogniser(StandardTuning(), 48000);
    const std::vector<float> block(256, 0.0f);
    OndrelFrame out;
    for (int hop = 0; hop < 4; ++hop)
    {
        HopReport report;
        ASSERT_TRUE(recogniser.Process(block.data(), 256, 0, &out, &report));
        EXPECT_EQ(report.mask, 0u);
        EXPECT_FALSE(report.changed);
        EXPECT_EQ(report.inputRms, 0.0f);
        for (float score : report.noteScore)
            EXPECT_EQ(score, 0.0f);
    }
    EXPECT_EQ(recogniser.GetTriggerLevel(), 0.0f);
    EXPECT_TRUE(recogniser.GetSpectrumFrame().accepted.empty());
    // Silence against a silent history: every rise ratio is 0/0.
    EXPECT_TRUE(std::isnan(recogniser.GetRiseRatio()[45]));
}

TEST(RecogniserFrameLoop, ConstructionLeavesOneEmptyHypothesisAndTheDefaults)
{
    GuitarRecognitionProcessor7 recogniser(StandardTuning(), 44100);
    const HypothesisList& list = recogniser.GetSearchState().hypotheses;
    // The search starts from one hypothesis without notes and with score 1.0, so the first hop
    // already has something to extend.
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.records[0].mask, 0u);
    EXPECT_EQ(list.records[0].previousMask, 0u);
    EXPECT_EQ(list.records[0].score, 1.0);
    EXPECT_EQ(list.records[0].createdAtHop, 0);
    for (uint8_t age : list.records[0].age)
        EXPECT_EQ(age, 0);
    EXPECT_EQ(recogniser.GetSearchState().hopCounter, 0);
    EXPECT_FLOAT_EQ(recogniser.GetGate(), 0.15f);
    EXPECT_EQ(recogniser.GetTriggerLevel(), 0.0f);
    // Before the first hop this is the constant 5.8, not the exact 256 / 44.1 = 5.805, which would
    // fail this comparison.
    EXPECT_FLOAT_EQ(recogniser.GetHopPeriodMs(), 5.8f);
    EXPECT_EQ(recogniser.GetNoteLevel(60), 0.5f);
    EXPECT_EQ(recogniser.GetMeterLevel(), 0.5f);
    // Five of the rings were filled with 20 hops of zeros, the onset ring only cleared.
    EXPECT_EQ(recogniser.magnitudeSum.index, 0);
    EXPECT_EQ(recogniser.onsetHistory.index, 0);

    recogniser.SetGate(0.4f);
    EXPECT_FLOAT_EQ(recogniser.GetGate(), 0.4f);
    // Two different values, so swapped arguments would show.
    recogniser.SetTrackingMode(2, 3);
    EXPECT_EQ(recogniser.GetTrackingModeA(), 2);
    EXPECT_EQ(recogniser.GetTrackingModeB(), 3);
}

TEST(RecogniserFrameLoop, ReportAndInputLevelFollowTheSignal)
{
    GuitarRecognitionProcessor7 recogniser(StandardTuning(), 44100);
    // A constant level over a full window: the RMS is the level after the 0.33 gain.
    const std::vector<float> dc(2048, 0.5f);
    OndrelFrame out;
    HopReport report;
    ASSERT_TRUE(recogniser.Process(dc.data(), 2048, 0, &out, &report));
    EXPECT_NEAR(report.inputRms, 0.5f * 0.33f, 1e-6);
    EXPECT_EQ(report.spareInt, 0);
    EXPECT_EQ(report.spareWord, 0u);
}

// 110 Hz is note 45. The test plays the tone long enough to settle and then recomputes the results
// of the last hop from the frame and the magnitudes.
TEST(RecogniserFrameLoop, ATwoOctaveToneIsAcceptedWithItsScoreInTheReport)
{
    for (int rate : {44100, 48000})
    {
        GuitarRecognitionProcessor7 recogniser(StandardTuning(), rate);
        // 24 blocks are more than the 20 hops of zeros put in at construction, so the history
        // holds nothing but the tone by the end.
        const std::vector<float> tone = HarmonicTone(110.0, 11, 0.1, rate, 256 * 24);
        OndrelFrame out;
        HopReport report;
        for (int i = 0; i + 256 <= (int)tone.size(); i += 256)
        {
            // Starts from an empty report, so the scores checked below come from the last hop.
            report = HopReport();
            ASSERT_TRUE(recogniser.Process(tone.data() + i, 256, 0, &out, &report));
        }
        const SpectrumFrame& frame = recogniser.GetSpectrumFrame();
        // There is one candidate for each note from 28 to 91, whether it sounds or not; accepted
        // holds just those that passed.
        ASSERT_EQ(frame.candidates.size(), 64u);
        EXPECT_EQ(frame.candidates[0].note, 45) << rate;
        ASSERT_FALSE(frame.accepted.empty()) << rate;
        EXPECT_EQ(frame.accepted[0].note, 45) << rate;
        EXPECT_EQ(frame.firstValidNote, 45) << rate;
        EXPECT_EQ(report.noteScore[45], frame.accepted[0].score);
        for (int n = 0; n < 128; ++n)
        {
            bool listed = false;
            for (const NoteScore& entry : frame.accepted)
                listed = listed || entry.note == n;
            if (!listed)
            {
                EXPECT_EQ(report.noteScore[n], 0.0f) << n;
            }
        }
        EXPECT_GE(recogniser.GetTriggerLevel(), 0.15f);
        const NoteScore first = frame.candidates[0];
        // Uses the first candidate, not the first accepted note. The factors are 11 over the
        // harmonic count, which is 11 for note 45, and a weight rising from 0.7 at note 40 to 1.0
        // at 87, here 5 / 47 * 0.3 + 0.7 = 0.732. The score is then divided by 10.
        const float expectedTrigger =
            11.0f / 11.0f * ((float)(first.note - 40) / 47.0f * 0.3f + 0.7f) * first.score / 10.0f;
        EXPECT_FLOAT_EQ(recogniser.GetTriggerLevel(), expectedTrigger);

        // The per-note features of the hop, read at the note's harmonic bins.
        const float* root = recogniser.GetRootMagnitudes();
        const float* compressed = recogniser.GetCompressedMagnitudes();
        for (int n : {45, 57, 60})
        {
            const int32_t* b = frame.harmonicBin[n];
            float rootSum = 0.0f, compressedSum = 0.0f, sharpenedSum = 0.0f, ridge = 0.0f;
            // Bin 0 marks a harmonic that is missing and is skipped. The harmonics are added in
            // ascending order because float sums depend on the order and are compared exactly
            // below.
            for (int h = 1; h <= 11; ++h)
                if (b[h] != 0)
                {
                    rootSum += root[b[h]];
                    compressedSum += compressed[b[h]];
                    sharpenedSum += frame.sharpened[b[h]];
                }
            // Adds the smallest of three neighbouring harmonics, so 5, 1, 4 add 1. A single strong
            // harmonic between weak ones therefore contributes little, while an even series
            // contributes much. The range 2 to 10 keeps both neighbours within 1 to 11.
            for (int h = 2; h <= 10; ++h)
                if (b[h - 1] != 0 && b[h + 1] != 0)
                    ridge += std::min(std::min(root[b[h - 1]], root[b[h]]), root[b[h + 1]]);
            EXPECT_EQ(recogniser.rootSum.Get(n, 0), rootSum) << n;
            EXPECT_EQ(recogniser.compressedSum.Get(n, 0), compressedSum) << n;
            EXPECT_EQ(recogniser.sharpenedSum.Get(n, 0), sharpenedSum) << n;
            EXPECT_EQ(recogniser.ridgeSum.Get(n, 0), ridge) << n;
            // The frame and the ring must hold the same sum, since both describe the sharpened
            // spectrum of the newest hop.
            EXPECT_EQ(recogniser.sharpenedSum.Get(n, 0), frame.harmonicSum[n]) << n;
        }
        EXPECT_GT(recogniser.ridgeSum.Get(45, 0), 0.0f);
        // The tone's energy stays level, so its rise ratio is near 1 once the
        // history is full of it.
        EXPECT_NEAR(recogniser.GetRiseRatio()[45], 1.0f, 0.05f) << rate;
        EXPECT_GT(recogniser.magnitudeSum.Get(45, 0), 0.0f);
    }
}
