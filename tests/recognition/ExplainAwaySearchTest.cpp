#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/OndrelFrame.h"
#include "core/StringTuning.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/NonRealTimeFilter.h"
#include "recognition/TemporalTracking.h"
#include "tests/recognition/HandFrame.h"

namespace
{
StringTuning Standard()
{
    StringTuning t;
    t.SetStandard();
    return t;
}

// A search state with its own tracking history.
struct SearchFixture
{
    std::unique_ptr<TemporalTracking> tracking = std::make_unique<TemporalTracking>();
    std::unique_ptr<NonRealTimeFilter> filter;
    std::unique_ptr<HypothesisScratch> scratch = std::make_unique<HypothesisScratch>();
    float riseRatio[92];

    SearchFixture()
    {
        filter = std::make_unique<NonRealTimeFilter>(tracking.get(), Standard());
        std::fill(riseRatio, riseRatio + 92, 1.0f);
    }
};

NoteHypothesis Seed(NoteMask mask, double score, uint8_t age)
{
    NoteHypothesis h;
    std::memset(&h, 0, sizeof(h));
    h.mask = mask;
    h.score = score;
    for (NoteMask rest = mask; rest != 0; rest = NoteMaskWithoutLowest(rest))
        h.age[NoteMaskLowestNote(rest) - 28] = age;
    return h;
}

const NoteHypothesis* Find(const HypothesisList& list, NoteMask mask)
{
    for (int i = 0; i < list.count; ++i)
        if (list.records[i].mask == mask)
            return &list.records[i];
    return nullptr;
}

// Two notes on separate peaks: 45 at bins 100, 200, 300 with height 1, and 52
// at bins 130, 260, 390 with the given height.
std::unique_ptr<SpectrumFrame> TwoNoteFrame(float weakHeight)
{
    HandFrame hand;
    hand.SetNote(45, 100, 3);
    hand.SetNote(52, 130, 3);
    for (int h = 1; h <= 3; ++h)
    {
        hand.AddPeak(100 * h, 1.0f);
        hand.AddPeak(130 * h, weakHeight);
    }
    hand.Finish();
    return std::move(hand.frame);
}
} // namespace

TEST(ExplainAwaySearch, WithoutCandidatesOnlyTheEmptyHypothesisRemainsAndItsScoreHalves)
{
    GuitarRecognitionProcessor7 recogniser(Standard(), 44100);
    const std::vector<float> silence(256, 0.0f);
    OndrelFrame out;
    double expected = 1.0;
    const HypothesisList& list = recogniser.GetSearchState().hypotheses;
    EXPECT_EQ(list.records[0].score, expected);
    for (int hop = 1; hop <= 6; ++hop)
    {
        HopReport report;
        ASSERT_TRUE(recogniser.Process(silence.data(), 256, 0, &out, &report));
        expected *= 0.5;
        ASSERT_EQ(list.count, 1) << hop;
        EXPECT_EQ(list.records[0].mask, 0u);
        EXPECT_EQ(list.records[0].score, expected) << hop;
        EXPECT_EQ(list.records[0].createdAtHop, hop - 1);
        EXPECT_EQ(recogniser.GetSearchState().hopCounter, hop);
    }
}

TEST(ExplainAwaySearch, OnlyTheSixBestSeedsAreExpanded)
{
    SearchFixture s;
    auto frame = std::make_unique<SpectrumFrame>();
    HypothesisList& old = s.filter->hypotheses;
    old.Clear();
    // Eight one-note records, scores 1..8 in scrambled order; old notes are
    // not re-validated.
    const int order[8] = {3, 7, 1, 8, 5, 2, 6, 4};
    for (int i = 0; i < 8; ++i)
        *old.Append() = Seed(NoteMaskBit(40 + order[i]), (double)order[i], 20);

    s.filter->Search(*frame, nullptr, 0, s.riseRatio, 6, 0.0f);
    const HypothesisList& list = s.filter->hypotheses;
    // Each seed yields the empty set and itself (nothing fades, nothing to add).
    ASSERT_EQ(list.count, 7);
    EXPECT_EQ(list.records[0].mask, 0u);
    for (int score = 3; score <= 8; ++score)
    {
        const NoteHypothesis* h = Find(list, NoteMaskBit(40 + score));
        ASSERT_NE(h, nullptr) << score;
        // Seeds were lowered by half of the smallest seed score (3); an empty
        // spectrum explains nothing.
        EXPECT_DOUBLE_EQ(h->score, score - 1.5);
        EXPECT_EQ(h->AgeOf(40 + score), 21);
        EXPECT_EQ(h->previousMask, NoteMaskBit(40 + score));
    }
    EXPECT_EQ(Find(list, NoteMaskBit(41)), nullptr);
    EXPECT_EQ(Find(list, NoteMaskBit(42)), nullptr);
    // The empty set is best from the best seed.
    EXPECT_DOUBLE_EQ(list.records[0].score, 8 - 1.5);
    EXPECT_EQ(list.records[0].previousMask, NoteMaskBit(48));
}

TEST(ExplainAwaySearch, SeedsThatNoLongerValidateAreNotExpanded)
{
    SearchFixture s;
    auto frame = std::make_unique<SpectrumFrame>();
    HypothesisList& old = s.filter->hypotheses;
    old.Clear();
    *old.Append() = Seed(NoteMaskBit(50), 5.0, 2); // young: re-validated, fails on an empty spectrum
    *old.Append() = Seed(NoteMaskBit(52), 1.0, 3); // old enough: kept
    NoteHypothesis* seeds[6];
    ASSERT_EQ(NonRealTimeFilter::SelectSeeds(old, *frame, 2, seeds), 1);
    EXPECT_EQ(seeds[0]->mask, NoteMaskBit(52));
    EXPECT_DOUBLE_EQ(seeds[0]->score, 0.5);
    EXPECT_DOUBLE_EQ(old.records[0].score, 5.0);
}

TEST(ExplainAwaySearch, AFullListIgnoresFurtherHypotheses)
{
    SearchFixture s;
    std::unique_ptr<SpectrumFrame> frame = TwoNoteFrame(1.0f);
    HypothesisList list;
    const NoteHypothesis seed = Seed(0, 1.0, 0);
    for (int i = 0; i < 25; ++i)
        EvaluateHypothesis(list, s.tracking.get(), 3, 0, NoteMaskBit(60 + i), seed, *frame, 0, *s.scratch);
    ASSERT_EQ(list.count, 25);
    auto before = std::make_unique<HypothesisList>(list);
    s.scratch->evaluations = 0;
    // A new mask, and a better version of a stored one.
    EvaluateHypothesis(list, s.tracking.get(), 4, 0, NoteMaskBit(45), seed, *frame, 0, *s.scratch);
    EvaluateHypothesis(list, s.tracking.get(), 4, 0, NoteMaskBit(60), Seed(0, 9.0, 0), *frame, 0, *s.scratch);
    EXPECT_EQ(s.scratch->evaluations, 0);
    EXPECT_EQ(std::memcmp(before.get(), &list, sizeof(list)), 0);
}

TEST(ExplainAwaySearch, ASlideContinuesTheAgeOfTheOldNote)
{
    NoteHypothesis record;
    const uint8_t* none = nullptr;
    NoteHypothesis seed = Seed(NoteMaskBit(45), 1.0, 7);
    InitHypothesis(record, 9, NoteMaskBit(45), NoteMaskBit(46), 0.5, seed.age);
    EXPECT_EQ(record.AgeOf(46), 8);
    EXPECT_EQ(record.AgeOf(45), 0);
    EXPECT_EQ(record.createdAtHop, 9);
    EXPECT_EQ(record.previousMask, NoteMaskBit(45));
    InitHypothesis(record, 9, NoteMaskBit(45), NoteMaskBit(44), 0.5, seed.age);
    EXPECT_EQ(record.AgeOf(44), 8);
    // Not a slide: a note new to the line starts at 1, a kept one counts on
    // (saturating at 255).
    seed.age[45 - 28] = 255;
    InitHypothesis(record, 9, NoteMaskBit(45), NoteMaskBit(45) | NoteMaskBit(49), 0.5, seed.age);
    EXPECT_EQ(record.AgeOf(45), 255);
    EXPECT_EQ(record.AgeOf(49), 1);
    InitHypothesis(record, 9, NoteMaskBit(45), NoteMaskBit(47), 0.5, seed.age);
    EXPECT_EQ(record.AgeOf(47), 1);
    InitHypothesis(record, 9, NoteMaskBit(45), NoteMaskBit(46), 0.5, none);
    EXPECT_EQ(record.AgeOf(46), 0);

    // Through the search: a one-note seed slides onto the hop's first valid note.
    SearchFixture s;
    auto frame = std::make_unique<SpectrumFrame>();
    frame->firstValidNote = 46;
    s.filter->hypotheses.Clear();
    *s.filter->hypotheses.Append() = Seed(NoteMaskBit(45), 2.0, 7);
    s.filter->Search(*frame, nullptr, 0, s.riseRatio, 6, 0.0f);
    const NoteHypothesis* slid = Find(s.filter->hypotheses, NoteMaskBit(46));
    ASSERT_NE(slid, nullptr);
    EXPECT_EQ(slid->AgeOf(46), 8);
    EXPECT_EQ(Find(s.filter->hypotheses, NoteMaskBit(44)), nullptr);
}

TEST(ExplainAwaySearch, TheWeakestNoteIsDroppedWhilePeaksDifferMoreThanSixfold)
{
    struct Case
    {
        float weak;
        NoteMask stored;
    };
    const NoteMask both = NoteMaskBit(45) | NoteMaskBit(52);
    const Case cases[] = {{0.1f, NoteMaskBit(45)}, {1.0f / 6.0f - 0.001f, NoteMaskBit(45)}, {0.2f, both}, {1.0f, both}};
    for (const Case& c : cases)
    {
        SearchFixture s;
        std::unique_ptr<SpectrumFrame> frame = TwoNoteFrame(c.weak);
        HypothesisList list;
        EvaluateHypothesis(list, s.tracking.get(), 0, 0, both, Seed(0, 1.0, 0), *frame, 0, *s.scratch);
        ASSERT_EQ(list.count, 1) << c.weak;
        EXPECT_EQ(list.records[0].mask, c.stored) << c.weak;
        EXPECT_EQ(list.records[0].previousMask, 0u);
        // The score: explained peak energy over the peak total, plus the seed's.
        const float explained = c.stored == both ? 3.0f * (1.0f + c.weak) : 3.0f;
        EXPECT_NEAR(list.records[0].score, 1.0 + explained / frame->peakTotal, 1e-6) << c.weak;
        EXPECT_FLOAT_EQ(list.records[0].energy[0][0], 1.0f);
    }

    // The monophonic variant compares energy sums with a factor 5 and does not
    // divide by the peak total.
    std::unique_ptr<SpectrumFrame> frame = TwoNoteFrame(0.18f);
    MonoHypothesisList mono;
    const NoteHypothesis* kept = EvaluateMonoHypothesis(mono, 0, 0, both, Seed(0, 1.0, 0), *frame, true, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->mask, NoteMaskBit(45));
    EXPECT_NEAR(kept->score, 1.0 + 3.0, 1e-6);
    HypothesisList poly;
    SearchFixture s;
    EvaluateHypothesis(poly, s.tracking.get(), 0, 0, both, Seed(0, 1.0, 0), *frame, 0, *s.scratch);
    EXPECT_EQ(poly.records[0].mask, both);
}

TEST(ExplainAwaySearch, ADuplicateMaskIsReplacedOnlyByAStrictlyBetterScore)
{
    SearchFixture s;
    std::unique_ptr<SpectrumFrame> frame = TwoNoteFrame(1.0f);
    HypothesisList list;
    const NoteMask mask = NoteMaskBit(45);
    EvaluateHypothesis(list, s.tracking.get(), 5, 0, 0, Seed(0, 1.0, 0), *frame, 0, *s.scratch);
    EvaluateHypothesis(list, s.tracking.get(), 5, 0, mask, Seed(0, 1.0, 0), *frame, 0, *s.scratch);
    ASSERT_EQ(list.count, 2);
    const double first = list.records[1].score;
    // Lower, then equal: unchanged.
    EvaluateHypothesis(list, s.tracking.get(), 6, 0, mask, Seed(0, 0.5, 0), *frame, 0, *s.scratch);
    EvaluateHypothesis(list, s.tracking.get(), 7, 0, mask, Seed(0, 1.0, 0), *frame, 0, *s.scratch);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.records[1].createdAtHop, 5);
    EXPECT_EQ(list.records[1].score, first);
    // Higher: replaced in place.
    EvaluateHypothesis(list, s.tracking.get(), 8, 0, mask, Seed(0, 2.0, 0), *frame, 0, *s.scratch);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.records[1].createdAtHop, 8);
    EXPECT_DOUBLE_EQ(list.records[1].score, first + 1.0);
    EXPECT_EQ(list.records[0].mask, 0u);
}

TEST(ExplainAwaySearch, TemplatesFollowTheSeedsEnergies)
{
    NoteHypothesis seed = Seed(NoteMaskBit(45) | NoteMaskBit(52), 1.0, 5);
    for (int h = 0; h < 11; ++h)
    {
        seed.energy[0][h] = 1.0f; // note 45
        seed.energy[1][h] = 0.5f; // note 52
    }
    float row[12];
    std::fill(row, row + 12, 0.75f);
    EXPECT_TRUE(seed.ApplyAttackTemplate(52, row));
    EXPECT_EQ(row[1], 0.75f);
    EXPECT_TRUE(seed.ApplyAttackTemplate(45, row));
    EXPECT_EQ(row[11], 1.0f);
    EXPECT_TRUE(seed.ApplyDecayTemplate(52, row));
    EXPECT_EQ(row[5], 0.5f);
    EXPECT_EQ(row[0], 0.75f); // column 0 is not a harmonic
    EXPECT_FALSE(seed.ApplyDecayTemplate(47, row));
    EXPECT_EQ(row[5], 0.5f);
}

TEST(ExplainAwaySearch, ANeighbourOfASingleNoteIsConsideredWithoutSpectralChange)
{
    SearchFixture s;
    // Candidates without onset: they never validate, so the extension step
    // stops at ValidateNote; whether it got there shows in the harmonicity
    // cache (written once the onset test is passed).
    auto frame = std::make_unique<SpectrumFrame>();
    frame->onsetStrength[46] = frame->onsetStrength[50] = 0.75f;
    const NoteScore extension[2] = {{1.0f, 46}, {1.0f, 50}};
    auto run = [&](float recentChange) {
        std::memset(frame->testCache, 0, sizeof(frame->testCache));
        s.filter->hypotheses.Clear();
        *s.filter->hypotheses.Append() = Seed(NoteMaskBit(45), 2.0, 7);
        s.filter->Search(*frame, extension, 2, s.riseRatio, 6, recentChange);
    };
    run(0.0f);
    EXPECT_NE(frame->testCache[1][46], 0);
    EXPECT_EQ(frame->testCache[1][50], 0);
    run(0.001f); // at most 0.002 / 2
    EXPECT_EQ(frame->testCache[1][50], 0);
    run(0.0011f);
    EXPECT_NE(frame->testCache[1][50], 0);
}

TEST(ExplainAwaySearch, ASustainedNoteWithAFreshOnsetIsScoredAgainAsAnAttack)
{
    for (bool onset : {false, true})
    {
        SearchFixture s;
        std::unique_ptr<SpectrumFrame> frame = TwoNoteFrame(0.0f); // 45 alone, harmonics of height 1
        std::fill(frame->envelope, frame->envelope + SpectrumFrame::kBins, 0.1f);
        frame->accepted = {{1.0f, 45}};
        // Root and compressed sums of 45 rising three hops in a row, by 40 % in all.
        for (float level : {1.0f, 1.0f, 1.1f, 1.25f, 1.4f})
        {
            float slots[64] = {};
            slots[45 - 28] = onset ? level : 1.0f;
            s.tracking->rootSum.Push(slots);
            s.tracking->compressedSum.Push(slots);
        }
        EXPECT_EQ(HasRecentOnset(*s.tracking, 45), onset);
        EXPECT_EQ(IsOnsetAtLag(*s.tracking, 45, 0), onset);
        EXPECT_FALSE(IsOnsetAtLag(*s.tracking, 45, 1));

        // The seed held 45 for 10 hops with energies of 0.2: the decay template
        // cuts the observed 1.0 down to them.
        NoteHypothesis seed = Seed(NoteMaskBit(45), 1.0, 10);
        std::fill(seed.energy[0], seed.energy[0] + 11, 0.2f);
        HypothesisList list;
        EvaluateHypothesis(list, s.tracking.get(), 0, NoteMaskBit(45), NoteMaskBit(45), seed, *frame, 0, *s.scratch);
        ASSERT_EQ(list.count, 1);
        const NoteHypothesis& h = list.records[0];
        if (onset)
        {
            // Scored again with the attack template: the full peaks are explained.
            EXPECT_EQ(h.AgeOf(45), 3);
            EXPECT_NEAR(h.score, 1.0 + 3.0 / frame->peakTotal, 1e-6);
            EXPECT_FLOAT_EQ(h.energy[0][0], 1.0f);
        }
        else
        {
            EXPECT_EQ(h.AgeOf(45), 11);
            EXPECT_NEAR(h.score, 1.0 + 0.6 / frame->peakTotal, 1e-6);
            EXPECT_FLOAT_EQ(h.energy[0][0], 0.2f);
        }
    }
}
