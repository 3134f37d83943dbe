// Note hypotheses and the best-path step of the cello and violin note stage.
#include "tests/trackers/FinalTrackerTestSupport.h"
#include "trackers/final/HypothesisSearch.h"

#include <gtest/gtest.h>

#include <cmath>

using finaltest::Spectrum;

namespace
{
PathEntry Live(float score)
{
    return PathEntry{Hypothesis{}, score, true};
}

// A state whose last hop held the given paths (and whose earlier hops held
// the same), with chain history for the listed notes.
void Fill(TrackerState& state, std::initializer_list<std::pair<Hypothesis, float>> paths,
          std::initializer_list<int> notesWithHistory = {})
{
    for (const auto& [h, score] : paths)
        state.lastHop.Set(h, Live(score));
    state.oneHopBack = state.lastHop;
    state.twoHopsBack = state.lastHop;
    for (int n : notesWithHistory)
        state.leakyChainCount[n] = 2.0f;
}

const PathMap::Entry* Entry(const PathMap& map, const Hypothesis& h)
{
    return map.Find(h);
}

TEST(FinalTrackerPath, HypothesesCoverNotes)
{
    PathMap map;
    EXPECT_TRUE(HypothesesCoverNotes(map, Hypothesis{}));
    EXPECT_FALSE(HypothesesCoverNotes(map, Hypothesis{60.0f}));
    map.Set(Hypothesis{60.0f, 67.0f}, PathEntry{});
    map.Set(Hypothesis{48.2f}, PathEntry{});
    EXPECT_TRUE(HypothesesCoverNotes(map, Hypothesis{60.4f, 48.0f}));
    EXPECT_FALSE(HypothesesCoverNotes(map, Hypothesis{60.5f}));
    EXPECT_FALSE(HypothesesCoverNotes(map, Hypothesis{67.0f, 55.0f}));
}

TEST(FinalTrackerPath, FirstHopChoosesSilence)
{
    Spectrum s;
    s.Note(60.0f, 0.4f);
    TrackerState state;
    HypothesisMap candidates;
    CandidateSummary summary;
    summary.strongest = {static_cast<float>(NoteToFrequency(60.0)), 50.0f};
    const HypothesisSpectra spectra{s.View(), s.View()};
    BuildCandidateMap(summary, state.lastHop, spectra, candidates);
    EXPECT_EQ(candidates.size(), 2); // silence and the strongest note
    PathMap next;
    StepPaths(candidates, state, spectra.medium, next);
    ASSERT_EQ(next.size(), 1); // the note found no predecessor
    EXPECT_TRUE(next[0].key.Empty());
    EXPECT_FALSE(next[0].value.live);
    const Hypothesis chosen = ChooseAndRotate(next, state);
    EXPECT_TRUE(chosen.Empty());
    ASSERT_EQ(state.lastHop.size(), 1);
    EXPECT_FALSE(state.lastHop[0].value.live);
    EXPECT_EQ(state.pathBase, 0.0);
}

TEST(FinalTrackerPath, PredecessorRules)
{
    Spectrum s;
    s.Note(60.0f, 0.4f).Note(67.0f, 0.3f);
    const SpectrumView medium = s.View();

    struct Case
    {
        const char* what;
        Hypothesis candidate;
        std::vector<std::pair<Hypothesis, float>> last;
        std::vector<int> history;
        bool entered;
        Hypothesis predecessor;
    };
    const std::vector<Case> cases = {
        {"a note continues itself", {60.4f}, {{{}, -5.0f}, {{60.0f}, 0.0f}}, {60}, true, {60.0f}},
        {"a single note may not jump more than half a semitone", {60.6f}, {{{60.0f}, 0.0f}}, {61}, false, {}},
        {"silence to a note needs chain history", {60.0f}, {{{}, 0.0f}}, {}, false, {}},
        {"silence to a note with history", {60.0f}, {{{}, 0.0f}}, {60}, true, {}},
        {"a pair never follows silence", {60.0f, 67.0f}, {{{}, 0.0f}}, {60, 67}, false, {}},
        {"the later of equal predecessors wins",
         {60.0f},
         {{{}, 0.0f}, {{60.0f, 67.0f}, 0.0f}},
         {60, 67},
         true,
         {60.0f, 67.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TrackerState state;
        for (const auto& [h, score] : c.last)
            state.lastHop.Set(h, Live(score));
        state.oneHopBack = state.lastHop;
        state.twoHopsBack = state.lastHop;
        for (int n : c.history)
            state.leakyChainCount[n] = 2.0f;
        HypothesisMap candidates;
        candidates.Set(c.candidate, static_cast<float>(HypothesisEnergy(c.candidate, medium)));
        PathMap next;
        StepPaths(candidates, state, medium, next);
        const PathMap::Entry* e = Entry(next, c.candidate);
        ASSERT_EQ(e != nullptr, c.entered);
        if (!c.entered)
            continue;
        EXPECT_EQ(e->value.predecessor.count, c.predecessor.count);
        EXPECT_EQ(e->value.predecessor.Sum(), c.predecessor.Sum());
        // Single notes weigh 1; every predecessor here was the best path.
        const double energy = HypothesisEnergy(c.candidate, medium);
        EXPECT_NEAR(e->value.score, energy, 1e-4 * energy);
    }
}

TEST(FinalTrackerPath, PairWeightsAndDrops)
{
    Spectrum s;
    s.Note(60.0f, 0.4f).Note(67.0f, 0.3f);
    const SpectrumView medium = s.View();
    const Hypothesis pair{60.0f, 67.0f};
    const double e = HypothesisEnergy(pair, medium);

    // Settled in all three maps and nothing new: weight 1.
    TrackerState settled;
    Fill(settled, {{{}, -1.0f}, {pair, 0.0f}}, {60, 67});
    HypothesisMap candidates;
    candidates.Set(pair, static_cast<float>(e));
    PathMap next;
    StepPaths(candidates, settled, medium, next);
    ASSERT_NE(Entry(next, pair), nullptr);
    EXPECT_NEAR(Entry(next, pair)->value.score, e, 1e-4 * e);

    // A new second note against a single-note predecessor: weight 1/sqrt(3).
    TrackerState fromSingle;
    Fill(fromSingle, {{{60.0f}, 0.0f}}, {60, 67});
    StepPaths(candidates, fromSingle, medium, next);
    ASSERT_NE(Entry(next, pair), nullptr);
    EXPECT_NEAR(Entry(next, pair)->value.score, e / std::sqrt(3.0), 1e-4 * e);

    // Nothing new, but not settled in the older maps: weight 1/sqrt(2).
    TrackerState unsettled;
    Fill(unsettled, {{pair, 0.0f}}, {60, 67});
    unsettled.twoHopsBack.clear();
    StepPaths(candidates, unsettled, medium, next);
    ASSERT_NE(Entry(next, pair), nullptr);
    EXPECT_NEAR(Entry(next, pair)->value.score, e / std::sqrt(2.0), 1e-4 * e);

    // A pair whose note has no chain history and adds too little to it is
    // dropped: the second note is not in the spectrum at all.
    Spectrum lone;
    lone.Note(60.0f, 0.4f);
    const Hypothesis ghost{60.0f, 73.0f};
    TrackerState noHistory;
    Fill(noHistory, {{ghost, 0.0f}}, {});
    HypothesisMap ghostCandidates;
    ghostCandidates.Set(ghost, static_cast<float>(HypothesisEnergy(ghost, lone.View())));
    StepPaths(ghostCandidates, noHistory, lone.View(), next);
    EXPECT_EQ(Entry(next, ghost), nullptr);
}

TEST(FinalTrackerPath, SuspectNotesOnlyContinue)
{
    // A tone without harmonics 1, 5 and 7: its note is suspect, so it may
    // continue itself but not come new out of silence.
    Spectrum s;
    s.Tone(NoteToFrequency(60.0), 0.4f, 11, {1, 5, 7});
    const SpectrumView medium = s.View();
    EXPECT_LT(OddHarmonicRatio(60.0f, medium), 0.2);
    const Hypothesis note{60.0f};
    HypothesisMap candidates;
    candidates.Set(note, static_cast<float>(HypothesisEnergy(note, medium)));
    PathMap next;

    TrackerState fromSilence;
    Fill(fromSilence, {{{}, 0.0f}}, {60});
    StepPaths(candidates, fromSilence, medium, next);
    EXPECT_EQ(Entry(next, note), nullptr);

    TrackerState fromItself;
    Fill(fromItself, {{note, 0.0f}}, {60});
    StepPaths(candidates, fromItself, medium, next);
    EXPECT_NE(Entry(next, note), nullptr);

    // The neighbour test: the twelfth above a tone explains less than the
    // median of its fifth, octave and twelfth below (the tone itself among
    // them); the tone passes (below note 47 only the notes above count).
    Spectrum low;
    low.Note(43.0f, 0.4f);
    EXPECT_FALSE(PassesNeighbourTest(62.0f, low.View()));
    EXPECT_TRUE(PassesNeighbourTest(43.0f, low.View()));
    EXPECT_FALSE(PassesNeighbourTest(Hypothesis{43.0f, 62.0f}, low.View()));
}

TEST(FinalTrackerPath, ChoiceTiesRenormalisationAndRotation)
{
    TrackerState state;
    state.lastHop.Set(Hypothesis{}, PathEntry{{}, 0.0f, true});
    state.oneHopBack.Set(Hypothesis{50.0f}, PathEntry{});
    PathMap next;
    next.Set(Hypothesis{}, PathEntry{{}, 3.0f, true});
    next.Set(Hypothesis{60.0f}, PathEntry{{}, 7.5f, true});
    next.Set(Hypothesis{62.0f}, PathEntry{{}, 7.5f, true}); // equal: the larger note sum wins
    state.pathBase = 100.0;
    const Hypothesis chosen = ChooseAndRotate(next, state);
    ASSERT_EQ(chosen.count, 1);
    EXPECT_EQ(chosen.notes[0], 62.0f);
    EXPECT_EQ(state.pathBase, 107.5);
    EXPECT_EQ(state.lastHop.Find(Hypothesis{62.0f})->value.score, 0.0f);
    EXPECT_EQ(state.lastHop.Find(Hypothesis{})->value.score, -4.5f);
    EXPECT_EQ(state.oneHopBack.size(), 1);
    EXPECT_TRUE(state.oneHopBack[0].key.Empty());
    ASSERT_EQ(state.twoHopsBack.size(), 1);
    EXPECT_EQ(state.twoHopsBack[0].key.notes[0], 50.0f);
}

TEST(FinalTrackerPath, CandidateMapFromPathsStrongNotesAndPartners)
{
    Spectrum s;
    s.Note(60.0f, 0.4f).Note(67.0f, 0.3f);
    const HypothesisSpectra spectra{s.View(), s.View()};
    PathMap last;
    last.Set(Hypothesis{}, Live(-3.0f));
    last.Set(Hypothesis{60.0f}, Live(0.0f));
    last.Set(Hypothesis{55.0f}, Live(-1.0f));
    last.Set(Hypothesis{40.0f, 60.0f}, Live(-2.0f)); // third: not re-scored
    CandidateSummary summary;
    summary.strongest = {static_cast<float>(NoteToFrequency(60.0)), 10.0f};
    summary.second = {static_cast<float>(NoteToFrequency(67.0)), 5.0f};
    summary.strongestPartners[0] = {static_cast<float>(NoteToFrequency(67.0)), 1.0f};
    summary.strongestPartners[1] = {static_cast<float>(NoteToFrequency(64.0)), 0.01f}; // too weak
    HypothesisMap map;
    BuildCandidateMap(summary, last, spectra, map);
    EXPECT_NE(map.Find(Hypothesis{}), nullptr);
    EXPECT_FLOAT_EQ(map.Find(Hypothesis{})->value, 0.1f);
    EXPECT_NE(map.Find(Hypothesis{60.0f}), nullptr);
    EXPECT_NE(map.Find(Hypothesis{55.0f}), nullptr);
    EXPECT_EQ(map.Find(Hypothesis{40.0f, 60.0f}), nullptr);
    EXPECT_NE(map.Find(Hypothesis{67.0f}), nullptr);
    ASSERT_NE(map.Find(Hypothesis{60.0f, 67.0f}), nullptr);
    EXPECT_FLOAT_EQ(map.Find(Hypothesis{60.0f, 67.0f})->value,
                    static_cast<float>(HypothesisEnergy(Hypothesis{60.0f, 67.0f}, spectra.medium)));
    EXPECT_EQ(map.Find(Hypothesis{60.0f, 64.0f}), nullptr);
    EXPECT_EQ(map.size(), 5);
}
} // namespace
