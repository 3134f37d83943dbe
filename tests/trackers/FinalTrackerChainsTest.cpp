// Harmonic chains, chain acceptance and the candidate tables of the cello and
// violin note stage.
#include "tests/trackers/FinalTrackerTestSupport.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/base/DFTModule.h"
#include "trackers/final/HarmonicChains.h"

#include <gtest/gtest.h>

using finaltest::kRate;
using finaltest::Spectrum;

namespace
{
struct Chains
{
    // The medium table of the spectrum (noise floor -80 dB).
    ChainPeakTable Table(Spectrum& s, int keep = 20)
    {
        PickedPeaks picked;
        PickSpectralPeaks(s.bins.data(), kRate / 4096.0, dft.FloorGain(10.0), picked);
        ChainPeakTable table;
        table.Build(picked, keep, s.View(), dft);
        return table;
    }
    // A table of exactly these peaks over a quiet spectrum.
    ChainPeakTable Table(std::initializer_list<SpectralPeak> peaks)
    {
        PickedPeaks picked;
        for (const SpectralPeak& p : peaks)
            picked.push_back(p);
        ChainPeakTable table;
        table.Build(picked, 20, quiet.View(), dft);
        return table;
    }

    trackertest::TrackerAPI api;
    DFTModule dft{api};
    Spectrum quiet;
};

TEST(FinalTrackerChains, ToneAt220HzIsAcceptedNearNote57AndRejectedAtNote45)
{
    Chains c;
    Spectrum s;
    s.Tone(220.0, 0.4f);
    const ChainPeakTable table = c.Table(s);

    HarmonicChain chain;
    const ChainTrace at57 = TraceHarmonicChain(table, NoteToFrequency(57.0), chain);
    EXPECT_GT(at57.score, 0.0f);
    EXPECT_NEAR(at57.frequency, 220.0, 0.5);
    EXPECT_NEAR(at57.strength, std::sqrt(at57.frequency) * at57.score, 1e-3);
    ASSERT_FALSE(chain.empty());
    EXPECT_NEAR(chain[chain.size() - 1].frequency, 220.0, 0.5); // lowest last: the fundamental is in it
    EXPECT_TRUE(IsChainAccepted(chain, at57.frequency));

    // Note 45 (110 Hz) links the harmonics in steps of two fundamentals, but
    // finds no peak at 110 Hz and no odd harmonics.
    const ChainTrace at45 = TraceHarmonicChain(table, NoteToFrequency(45.0), chain);
    EXPECT_GT(at45.score, 0.0f);
    EXPECT_NEAR(at45.frequency, 110.0, 0.5);
    EXPECT_FALSE(IsChainAccepted(chain, at45.frequency));

    // The scan: note 57 holds the tone, note 45 nothing.
    TrackerState state;
    ChainTables tables{c.Table(s), table, c.Table(s, 10)};
    ScanCandidatePitches(tables, 36.0f, 84.0f, state);
    EXPECT_GT(state.strength[57], 0.0f);
    EXPECT_NEAR(state.frequency[57], 220.0, 0.5);
    EXPECT_EQ(state.strength[45], 0.0f);
    EXPECT_FALSE(state.chainPeaks[57].empty());
}

TEST(FinalTrackerChains, OddHarmonicsWithoutTheFundamentalAreAccepted)
{
    Chains c;
    Spectrum s;
    s.Peak(3 * 150.0, 0.3f).Peak(5 * 150.0, 0.2f).Peak(7 * 150.0, 0.1f);
    HarmonicChain chain;
    const ChainTrace trace = TraceHarmonicChain(c.Table(s), 150.0, chain);
    ASSERT_EQ(chain.size(), 3);
    EXPECT_NEAR(trace.frequency, 150.0, 0.3);
    EXPECT_TRUE(IsChainAccepted(chain, trace.frequency));

    // Acceptance alone, as a table of cases (frequency 100 Hz; chains highest
    // first).
    struct Case
    {
        std::vector<float> peaks;
        bool accepted;
    };
    const Case cases[] = {
        {{}, false},
        {{700, 500, 300}, true},
        {{500, 300}, true},
        {{300}, false},
        {{400, 200}, false},
        {{900, 800, 300}, false}, // harmonic 8 ends the walk after one odd
        {{800, 100}, true},       // harmonic 1 first
        {{1000, 900, 800, 400}, false},
    };
    for (const Case& k : cases)
    {
        HarmonicChain h;
        for (float f : k.peaks)
            h.push_back(SpectralPeak{f, 0.1f});
        EXPECT_EQ(IsChainAccepted(h, 100.0f), k.accepted) << k.peaks.size() << " peaks";
    }
}

TEST(FinalTrackerChains, StepWindowsAreStrict)
{
    Chains c;
    // With f0 = 100 Hz a step of 1.03 x 100 + 1 = 104 Hz (or 96 Hz below) is
    // outside the window; 103.9 Hz is inside.
    struct Case
    {
        float second;
        bool linked;
    };
    const Case cases[] = {{104.0f, false}, {103.9f, true},  {96.0f, false},
                          {96.1f, true},   {404.0f, false}, {403.9f, true}};
    for (const Case& k : cases)
    {
        // Peak 200 Hz starts from the anchor; the second peak lies `second` above it.
        const ChainPeakTable table = c.Table({{200.0f, 0.1f}, {200.0f + k.second, 0.1f}});
        HarmonicChain chain;
        TraceHarmonicChain(table, 100.0, chain);
        EXPECT_EQ(chain.size(), k.linked ? 2 : 1) << k.second;
    }
}

TEST(FinalTrackerChains, LeakyCountsStrongestNotesAndPartners)
{
    Chains c;
    // Two plain sines: each is the fundamental of exactly one table note.
    Spectrum s;
    s.Peak(NoteToFrequency(57.0), 0.4f).Peak(NoteToFrequency(64.0), 0.3f);
    TrackerState state;
    ChainTables tables{c.Table(s), c.Table(s), c.Table(s, 10)};
    ScanCandidatePitches(tables, 36.0f, 84.0f, state);
    int filled = 0;
    for (float v : state.strength)
        filled += v > 0.0f ? 1 : 0;
    ASSERT_EQ(filled, 2);
    UpdateLeakyChainCounts(state);
    EXPECT_EQ(state.leakyChainCount[57], 1.0f);
    UpdateLeakyChainCounts(state); // the same chains again, half the old count on top
    EXPECT_EQ(state.leakyChainCount[57], 1.5f);
    EXPECT_EQ(state.leakyChainCount[58], 0.0f);

    const CandidateSummary summary = SummariseCandidates(state, 36, 84);
    const int strongest = static_cast<int>(std::lround(FrequencyToNote(summary.strongest.frequency)));
    const int second = static_cast<int>(std::lround(FrequencyToNote(summary.second.frequency)));
    EXPECT_EQ(strongest + second, 57 + 64);
    EXPECT_NE(strongest, second);
    EXPECT_EQ(summary.strongest.value, state.strength[strongest]);
    EXPECT_GT(summary.strongest.value, summary.second.value);
    // Each is the other's only partner: its chain holds a peak the other lacks.
    EXPECT_EQ(std::lround(FrequencyToNote(summary.strongestPartners[0].frequency)), second);
    EXPECT_EQ(std::lround(FrequencyToNote(summary.secondPartners[0].frequency)), strongest);
    EXPECT_GT(summary.strongestPartners[0].value, 0.0f);
    EXPECT_EQ(summary.strongestPartners[1].value, 0.0f);
    EXPECT_FLOAT_EQ(LevelIndicatorOf(state), 0.5f * std::max(state.chainScore[57], state.chainScore[64]));

    // One note alone: no second note and no partner.
    Spectrum one;
    one.Peak(NoteToFrequency(57.0), 0.4f);
    TrackerState alone;
    ChainTables oneTables{c.Table(one), c.Table(one), c.Table(one, 10)};
    ScanCandidatePitches(oneTables, 36.0f, 84.0f, alone);
    const CandidateSummary single = SummariseCandidates(alone, 36, 84);
    EXPECT_GT(single.strongest.value, 0.0f);
    EXPECT_EQ(single.second.value, 0.0f);
    EXPECT_EQ(single.strongestPartners[0].value, 0.0f);

    // Nothing above the floor: empty tables, level 0.
    TrackerState silent;
    ChainTables none{c.Table(c.quiet), c.Table(c.quiet), c.Table(c.quiet, 10)};
    ScanCandidatePitches(none, 36.0f, 84.0f, silent);
    EXPECT_EQ(SummariseCandidates(silent, 36, 84).strongest.value, 0.0f);
    EXPECT_EQ(LevelIndicatorOf(silent), 0.0f);
}

TEST(FinalTrackerHypothesisMaps, EqualNoteSumsShareOneKeyThatKeepsTheFirstNotes)
{
    HypothesisMap map;
    map.Set(Hypothesis{40.0f, 60.0f}, 1.0f);
    map.Set(Hypothesis{45.0f, 55.0f}, 2.0f);
    ASSERT_EQ(map.size(), 1);
    EXPECT_EQ(map[0].key.notes[0], 40.0f);
    EXPECT_EQ(map[0].key.notes[1], 60.0f);
    EXPECT_EQ(map[0].value, 2.0f);

    // Key order: ascending note sum, silence first.
    map.Set(Hypothesis{}, 0.1f);
    map.Set(Hypothesis{70.0f}, 3.0f);
    map.Set(Hypothesis{101.0f}, 4.0f);
    ASSERT_EQ(map.size(), 4);
    EXPECT_EQ(map[0].key.count, 0);
    EXPECT_EQ(map[1].key.notes[0], 70.0f);
    EXPECT_EQ(map[2].key.Sum(), 100.0f);
    EXPECT_EQ(map[3].key.notes[0], 101.0f);
}
} // namespace
