/*
 * Checks, with hand-built inputs and results worked out by hand, the steps that decide which notes
 * enter the output. The first tests write the tracking rings or holds directly and let
 * DetectOnsets turn them into a strength per note; the next ones pass strengths and hold counts
 * through AdjustHoldOffForOnsets and RemoveHeldNotes. The rest cover the measures behind the
 * choice: acceptance, established notes, clarity, the envelope and UpdateHoldOff. State is carried
 * from hop to hop in TemporalTracking, the hold-off array and the previous masks, so the order of
 * calls within a hop matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/StringTuning.h"
#include "recognition/NonRealTimeFilter.h"
#include "recognition/NoteSetChoice.h"
#include "recognition/OnsetDetection.h"
#include "recognition/TemporalTracking.h"
#include "tests/recognition/HandFrame.h"

namespace
{
// Pushes one hop in which the given notes have the given sums in the rings
// read by the onset stage (all other notes 0).
void PushHop(TemporalTracking& t, const std::vector<std::pair<int, float>>& values)
{
    // Slot 0 is note 28 and slot 63 is note 91, so a note outside 28 to 91 would write past the
    // array.
    float slots[64] = {};
    for (const auto& v : values)
        slots[v.first - 28] = v.second;
    // The three rings get the same values, so a note that rises in one rises in all. A test that
    // needs them to disagree has to push to the rings itself, as the falling root sum case does.
    t.sharpenedSum.Push(slots);
    t.rootSum.Push(slots);
    t.compressedSum.Push(slots);
}

// Keeps the candidates in the order given, with equal scores of 1.0, because DetectOnsets depends
// on that order. The accepted list is separate, so that a note can be a candidate without being
// accepted.
std::unique_ptr<SpectrumFrame> FrameWithCandidates(const std::vector<int>& candidates, const std::vector<int>& accepted)
{
    auto f = std::make_unique<SpectrumFrame>();
    for (int n : candidates)
        f->candidates.push_back({1.0f, n});
    for (int n : accepted)
        f->accepted.push_back({1.0f, n});
    // Gives the notes distinct first-harmonic bins from 48 to 111. None is 0, which the harmonic
    // tables use for a missing harmonic.
    for (int n = 28; n <= 91; ++n)
        f->harmonicBin[n][1] = 20 + n;
    return f;
}
} // namespace

// The expected strengths start at 0.75 and lose 0.25 for each higher note earlier in the list, but
// stop at 0.25. In the first row 45 comes after 60 and 50 and gets 0.25, while 55 comes after 60,
// 50 and 45, of which just 60 is higher, and gets 0.5. In the last row 50 follows three higher
// notes and still keeps 0.25.
TEST(DetectOnsets, StrengthFollowsTheCandidateOrder)
{
    struct Case
    {
        std::vector<int> candidates;
        std::vector<float> strengths; // by candidate
    };
    // Notes 45, 50, 55, 60 hold both onset marks; 70 does not.
    const Case cases[] = {
        {{60, 50, 45, 55}, {0.75f, 0.5f, 0.25f, 0.5f}},
        {{45, 50, 55, 60}, {0.75f, 0.75f, 0.75f, 0.75f}},
        {{70, 60, 50, 55}, {0.0f, 0.5f, 0.25f, 0.25f}},
        {{60, 55, 70, 50}, {0.75f, 0.5f, 0.0f, 0.25f}},
    };
    for (const Case& c : cases)
    {
        auto t = std::make_unique<TemporalTracking>();
        for (int n : {45, 50, 55, 60})
            t->peakHold[n] = t->shapeHold[n] = 2;
        // Without the shape hold 70 gets strength 0, yet it still lowers the notes after it: in
        // the third row 60 drops to 0.5. Its peak hold counts down like the others, from 5 to 4.
        t->peakHold[70] = 5; // no shape hold
        auto f = FrameWithCandidates(c.candidates, {45, 50, 55, 60, 70});
        // Left uninitialised, so the zeros expected below must be written by DetectOnsets itself.
        float onset[92];
        DetectOnsets(*t, *f, onset);
        for (size_t i = 0; i < c.candidates.size(); ++i)
            EXPECT_EQ(onset[c.candidates[i]], c.strengths[i]) << c.candidates[0] << " entry " << i;
        // Holds count down once per hop.
        EXPECT_EQ(t->peakHold[45], 1);
        EXPECT_EQ(t->peakHold[70], 4);
    }
    // Not accepted: no onset.
    auto t = std::make_unique<TemporalTracking>();
    // Both marks are set, so the missing entry in the accepted list is the one thing that
    // separates this from a note with strength 0.75.
    t->peakHold[45] = t->shapeHold[45] = 2;
    auto f = FrameWithCandidates({45}, {});
    float onset[92];
    DetectOnsets(*t, *f, onset);
    EXPECT_EQ(onset[45], 0.0f);
}

// Notes 45 and 57 are an octave apart. The shape hold depends on the note's own curve, the peak
// hold also on how its rise compares with that of the octave, and an onset needs both.
TEST(DetectOnsets, ARisingNoteGetsItsHoldsUnlessItsOctaveRisesMore)
{
    for (bool octaveRisesMore : {false, true})
    {
        auto t = std::make_unique<TemporalTracking>();
        // 45 doubles every hop; 57 rises by a fixed step, more (or less) in all.
        const float step57 = octaveRisesMore ? 20.0f : 1.0f;
        // After six hops 45 has gone 1, 2, 4, 8, 16, 32. The rise is the newest value minus the
        // one three hops back, so 45 rises by 28, and 57 by 101 - 41 = 60 with the large step or
        // by 6 - 3 = 3 with the small one.
        for (int hop = 0; hop < 6; ++hop)
            PushHop(*t, {{45, std::pow(2.0f, (float)hop)}, {57, 1.0f + step57 * (float)hop}});
        EXPECT_FLOAT_EQ(NoteRise(*t, 45, 0), 32.0f - 4.0f);
        EXPECT_TRUE(HasRisingShape(*t, 45, 0));
        auto f = FrameWithCandidates({45, 57}, {45, 57});
        float onset[92];
        DetectOnsets(*t, *f, onset);
        EXPECT_EQ(t->shapeHold[45], 10);
        EXPECT_EQ(t->peakHold[45], octaveRisesMore ? 0 : 10);
        EXPECT_EQ(onset[45], octaveRisesMore ? 0.0f : 0.75f);
        // The rise list has the largest rise first: 57 with 60 before 45 with 28, or 45 with 28
        // before 57 with 3.
        ASSERT_EQ(t->riseList.size(), 2u);
        EXPECT_EQ(t->riseList[0].note, octaveRisesMore ? 57 : 45);
    }
    // A falling root sum means no rise.
    auto t = std::make_unique<TemporalTracking>();
    float up[64] = {}, down[64] = {};
    for (int hop = 0; hop < 4; ++hop)
    {
        // The sharpened sum goes 1, 2, 3, 4 and would give a rise of 3, while the root sum goes 4,
        // 3, 2, 1 and cancels it.
        up[45 - 28] = (float)(hop + 1);
        down[45 - 28] = (float)(4 - hop);
        t->sharpenedSum.Push(up);
        t->rootSum.Push(down);
    }
    EXPECT_EQ(NoteRise(*t, 45, 0), 0.0f);
}

TEST(NoteSetChoice, AHalfStrengthOnsetEntersTheOutputOneHopLater)
{
    // Two new notes chosen at once, 50 with onset 0.75 and 60 with 0.5, both
    // passing every other test; then chosen again on the following hops.
    int32_t holdOff[92] = {};
    float onset[92] = {};
    onset[50] = 0.75f;
    onset[60] = 0.5f;
    // By the formula below, 0.75 gives floor(1.83) - 1 = 0 extra hops and 0.5 gives floor(2.5) - 1
    // = 1, so 60 is held back on the first hop.
    const NoteMask chosen = NoteMaskBit(50) | NoteMaskBit(60);
    NoteMask previous = 0, lastOutput = 0;
    std::vector<NoteMask> outputs;
    for (int hop = 0; hop < 3; ++hop)
    {
        AdjustHoldOffForOnsets(chosen, previous, onset, holdOff);
        const NoteMask output = RemoveHeldNotes(chosen, lastOutput, holdOff);
        outputs.push_back(output);
        // Remembers the choice and not the output. If the output were stored here, 60 would count
        // as new again on the next hop, gain another hold and stay out.
        previous = chosen;
        lastOutput = output;
        // The two functions called above do not count the holds down; the caller does so after the
        // output is taken. Counting down earlier would let 60 through on the first hop.
        for (int n = 28; n <= 91; ++n)
            holdOff[n] = holdOff[n] > 0 ? holdOff[n] - 1 : 0;
    }
    EXPECT_EQ(outputs[0], NoteMaskBit(50));
    EXPECT_EQ(outputs[1], chosen);
    EXPECT_EQ(outputs[2], chosen);

    // floor(1 / o + 0.5) - 1 extra hops; weak onsets add nothing.
    const float strengths[] = {0.25f, 0.4f, 0.5f, 0.75f};
    // For 0.25 the formula alone would give floor(4.5) - 1 = 3, but 0.25 and 0.4 fall under the
    // cut-off for weak onsets and add 0. At 0.5 the formula already applies.
    const int extra[] = {0, 0, 1, 0};
    for (int i = 0; i < 4; ++i)
    {
        int32_t hold[92] = {};
        float o[92] = {};
        o[40] = strengths[i];
        AdjustHoldOffForOnsets(NoteMaskBit(40), 0, o, hold);
        EXPECT_EQ(hold[40], extra[i]) << strengths[i];
        // Only new notes.
        AdjustHoldOffForOnsets(NoteMaskBit(40), NoteMaskBit(40), o, hold);
        EXPECT_EQ(hold[40], extra[i]);
    }
}

TEST(NoteSetChoice, ASingleNoteMovingASemitoneEachHopIsNeverDelayed)
{
    int32_t holdOff[92];
    // Even with every note held, a one-note set equal or next to the last output passes.
    std::fill(holdOff, holdOff + 92, 5);
    NoteMask last = NoteMaskBit(50);
    for (int hop = 0; hop < 8; ++hop)
    {
        // Moves the single bit up and down by one, so the note alternates between 51 and 50 and is
        // back at 50 after eight hops.
        const NoteMask step = (hop % 2 == 0) ? (last << 1) : (last >> 1);
        EXPECT_TRUE(IsSingleStep(step, last));
        EXPECT_EQ(RemoveHeldNotes(step, last, holdOff), step);
        last = step;
    }
    EXPECT_TRUE(IsSingleStep(last, last));
    // Two semitones are too far, and a set of two notes is no single step even though it contains
    // the last note. The holds then apply again, and the whole set is removed.
    EXPECT_FALSE(IsSingleStep(last << 2, last));
    EXPECT_FALSE(IsSingleStep(last | (last << 1), last));
    EXPECT_EQ(RemoveHeldNotes(last << 2, last, holdOff), 0u);
}

TEST(NoteSetChoice, AcceptanceThresholdsOnClaritySquaredTimesRootOfChange)
{
    struct Case
    {
        float clarity, change;
        bool recent, passes;
    };
    const Case cases[] = {
        {1.0f, 0.0204f * 0.0204f * 1.001f, true, true},
        {1.0f, 0.0204f * 0.0204f * 0.999f, true, false},
        {1.0f, 0.0272f * 0.0272f * 1.001f, false, true},
        {1.0f, 0.0272f * 0.0272f * 0.999f, false, false},
        {1.0f, 0.0005f, true, true},   // sqrt 0.0224 above 0.0204
        {1.0f, 0.0005f, false, false}, // but below 0.0272
        {0.5f, 0.01f, true, true},     // 0.025
        {0.5f, 0.01f, false, false},
        {0.0f, 1.0f, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassesAcceptance(c.clarity, c.change, c.recent), c.passes)
            << c.clarity << " " << c.change << " " << c.recent;
}

TEST(NoteSetChoice, AWeakFrameKeepsOnlyNotesOfTheSixNewestOutputs)
{
    NoteMask ring[20] = {};
    const NoteMask a = NoteMaskBit(45), b = NoteMaskBit(52), c = NoteMaskBit(57);
    // Newest at index 3: a in all six newest, b in five of them, c in all but
    // the seventh.
    for (int k = 0; k < 7; ++k)
    {
        // Walks back from slot 3 and wraps: 3, 2, 1, 0, 19, 18, 17. Adding 20 keeps the left side
        // of % from going negative. The gap in b lies in slot 19, past the wrap, and the gap in c
        // in slot 17, one hop too old to count.
        const int i = (3 + 20 - k) % 20;
        ring[i] = a | (k == 4 ? 0 : b) | (k == 6 ? 0 : c);
    }
    EXPECT_EQ(EstablishedNotes(ring, 3, 20, 6), a | c);

    // The hypotheses of the search keep only those notes, each with its own
    // age and energy row.
    TemporalTracking tracking;
    StringTuning tuning;
    tuning.SetStandard();
    auto filter = std::make_unique<NonRealTimeFilter>(&tracking, tuning);
    NoteHypothesis& h = filter->hypotheses.records[0];
    h.mask = a | b | c;
    h.age[45 - 28] = 4;
    h.age[52 - 28] = 2;
    h.age[57 - 28] = 9;
    // Energy rows are packed in ascending note order and not indexed by note: row 0 is 45, row 1
    // is 52, row 2 is 57. Ages are indexed by note - 28.
    for (int i = 0; i < 3; ++i)
        std::fill(h.energy[i], h.energy[i] + 11, (float)(i + 1));
    filter->RestrictHypotheses(a | c);
    EXPECT_EQ(h.mask, a | c);
    EXPECT_EQ(h.AgeOf(45), 4);
    EXPECT_EQ(h.AgeOf(52), 0);
    EXPECT_EQ(h.AgeOf(57), 9);
    // Removing 52 moves the row of 57 from 2 to 1 and clears row 2. If the rows stayed put, 57
    // would be read with the energies of 52.
    EXPECT_EQ(h.energy[0][0], 1.0f);
    EXPECT_EQ(h.energy[1][10], 3.0f);
    EXPECT_EQ(h.energy[2][0], 0.0f);
}

TEST(NoteSetChoice, ClarityAndExplainedMeasures)
{
    // 45 on bins 100, 200, 300; an unexplained peak at 150.
    HandFrame hand;
    hand.SetNote(45, 100, 3);
    hand.SetNote(50, 150, 1);
    for (int h = 1; h <= 3; ++h)
        hand.AddPeak(100 * h, 1.0f);
    hand.AddPeak(150, 1.0f);
    hand.Finish();
    const SpectrumFrame& f = *hand.frame;

    // An empty set gives 0. Note 45 alone leaves the peak at 150 unexplained and stays below 1,
    // and adding 50, whose bin is 150, raises the value.
    EXPECT_EQ(NoteClarity(f, 0), 0.0f);
    const float clarity = NoteClarity(f, NoteMaskBit(45));
    EXPECT_GT(clarity, 0.0f);
    EXPECT_LT(clarity, 1.0f);
    EXPECT_GT(NoteClarity(f, NoteMaskBit(45) | NoteMaskBit(50)), clarity);
    // A set of seven notes explains nothing.
    NoteMask seven = 0;
    for (int n = 60; n < 67; ++n)
        seven |= NoteMaskBit(n);
    // Note 45 alone scores above 0, so the zero here comes from the size of the set, which with 45
    // has eight notes.
    EXPECT_EQ(NoteClarity(f, seven | NoteMaskBit(45)), 0.0f);

    EXPECT_FLOAT_EQ(ExplainedPeakRatio(f, NoteMaskBit(45)), 1.0f);
    EXPECT_EQ(ExplainedPeakRatio(f, 0), 0.0f);
    // Note 50 adds the one unit at bin 150 to the three units of note 45, which fits 1/3; measured
    // against all four peaks it would be 1/4.
    EXPECT_FLOAT_EQ(ExplainedGain(f, 50, NoteMaskBit(45)), 1.0f / 3.0f);
    EXPECT_EQ(NearestHarmonicDistance(f, 45, 190), 10);
    // Note 40 was given no bins. 1024 is more than two bins can lie apart, so a comparison for the
    // smallest distance never picks it.
    EXPECT_EQ(NearestHarmonicDistance(f, 40, 190), 1024);
    // No dips: the ratio is infinite and never holds a note back.
    EXPECT_TRUE(std::isinf(HarmonicDipRatio(f, 45, NoteMaskBit(45))));
}

TEST(NoteSetChoice, DecayingPeakEnvelopeHoldsRisesFromBothSides)
{
    const float in[7] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f};
    float out[7];
    DecayingPeakEnvelope(in, out, 7, 0.5f);
    // The larger of a decay running forwards and one running backwards. At index 4 the peak of 1.0
    // has fallen to 0.125 but the later 0.5 reaches back with 0.25, so 0.25 stands.
    const float expected[7] = {0.5f, 1.0f, 0.5f, 0.25f, 0.25f, 0.5f, 0.25f};
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}

TEST(NoteSetChoice, HoldOffKeepsBackNewNotesThatDoNotLookClean)
{
    struct Case
    {
        const char* name;
        bool falling;     // harmonics 1/h rather than all equal
        float envelope;   // level of the smoothed envelope
        bool maskedPeaks; // the note's regions masked
        bool singleStep;
        int hold;
    };
    // The expected hold depends on the check that fails: 2 when the note is no higher than its
    // neighbours, 1 for the envelope or for masked peaks. A single step waives the 2. An envelope
    // of 0 counts as a failure, not as one that any peak exceeds.
    const Case cases[] = {
        {"clean", true, 0.1f, false, false, 0},
        {"already sounding", true, 0.1f, false, false, 0},
        {"not above the envelope", true, 0.0f, false, false, 1},
        {"no higher than the neighbouring peaks", false, 0.1f, false, false, 2},
        {"the same as a single step", false, 0.1f, false, true, 0},
        {"on masked peaks", true, 0.1f, true, false, 1},
    };
    for (const Case& c : cases)
    {
        HandFrame hand;
        hand.SetNote(45, 100, 3);
        for (int h = 1; h <= 3; ++h)
            hand.AddPeak(100 * h, c.falling ? 1.0f / (float)h : 1.0f);
        hand.Finish();
        // Set after Finish, so these levels replace whatever Finish left in the frame.
        std::fill(hand.frame->envelope, hand.frame->envelope + SpectrumFrame::kBins, c.envelope);
        if (c.maskedPeaks)
            std::fill(hand.frame->masked, hand.frame->masked + SpectrumFrame::kBins, 1.0f);

        TemporalTracking tracking;
        StringTuning tuning;
        tuning.SetStandard();
        auto filter = std::make_unique<NonRealTimeFilter>(&tracking, tuning);
        // The filter gets a raw pointer and hand keeps the frame, so hand has to outlive the
        // filter's use of it.
        filter->frame = hand.frame.get();
        int32_t holdOff[92] = {};
        // The row's name selects the previous set, so renaming that row changes what it tests. The
        // std::string makes this compare text and not addresses.
        const NoteMask previous = std::string(c.name) == "already sounding" ? NoteMaskBit(45) : 0;
        UpdateHoldOff(*filter, NoteMaskBit(45), previous, holdOff, c.singleStep);
        EXPECT_EQ(holdOff[45], c.hold) << c.name;
        EXPECT_EQ(PeakShapeShare(*hand.frame, 45), c.maskedPeaks ? 0.0f : 1.0f) << c.name;
    }
}
