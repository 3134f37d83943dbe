/*
 * Follows a spectrum from salience to the list of candidates. A grid of trial fundamentals adds up
 * the sharpened spectrum at their harmonics and gives each note slot a salience and a fundamental
 * bin; BuildHarmonicTables turns these into amplitudes per harmonic, and ChooseCandidates and
 * IsValidCandidate work on those tables. The tables therefore have to be built before either of
 * them is called. AnalyseSpectrum goes from magnitudes to candidates in one call, while the other
 * tests enter the chain at a single stage with a hand-made frame.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "recognition/NoteCandidates.h"
#include "recognition/Salience.h"
#include "recognition/SpectrumAnalysis.h"
#include "recognition/SpectrumFrame.h"

namespace
{
constexpr int kBins = SpectrumFrame::kBins;

// One trial fundamental, in bins, with the bins its harmonics round to and the last note slot that
// the grid of that rate reaches.
struct WorkedExample
{
    const char* family;
    void (*compute)(SpectrumFrame&, const float*);
    float fundamental;
    std::vector<int> bins;
    int lastReachedSlot;
};

const SalienceGrid::Fundamental* FindLower(const SalienceGrid& grid, float f)
{
    // Comparing floats with == works because the grid moves in steps of 0.25, which are exact in
    // binary. A value off the grid gives null.
    for (int i = 0; i < grid.lowerCount; ++i)
        if (grid.lower[i].bins == f)
            return &grid.lower[i];
    return nullptr;
}
} // namespace

TEST(Salience, WorkedExamplesSumTheirHarmonicsIntoSlot45)
{
    // Harmonic h lies at h times the fundamental, rounded with halves going up: 3 * 20.5 = 61.5
    // gives 62, and 2 * 18.75 = 37.5 gives 38. Both fundamentals are close to 110 Hz, which is
    // note 45.
    const WorkedExample examples[] = {
        {"44.1", ComputeSalience44100, 20.5f, {21, 41, 62, 82, 103, 123, 144, 164, 185, 205, 226}, 88},
        {"48", ComputeSalience48000, 18.75f, {19, 38, 56, 75, 94, 113, 131, 150, 169, 188, 206}, 89},
    };
    for (const WorkedExample& e : examples)
    {
        std::vector<float> sharpened(kBins, 0.0f);
        float expected = 0.0f;
        for (size_t h = 0; h < e.bins.size(); ++h)
        {
            // The amplitudes are multiples of 1/8, so their sum, 17.875, is exact in any order and
            // can be compared with EXPECT_EQ. They all differ, so reading one harmonic twice in
            // place of another would show.
            sharpened[(size_t)e.bins[h]] = 1.0f + 0.125f * (float)h;
            expected += sharpened[(size_t)e.bins[h]];
        }
        auto frame = std::make_unique<SpectrumFrame>();
        e.compute(*frame, sharpened.data());
        EXPECT_EQ(frame->salience[45], expected) << e.family;
        EXPECT_EQ(frame->fundamentalBin[45], e.fundamental) << e.family;

        for (int n = 0; n < SpectrumFrame::kNotes; ++n)
        {
            const bool reached = n >= 36 && n <= e.lastReachedSlot;
            if (!reached)
            {
                // A slot that no trial fundamental falls into keeps -10000 and bin 0. This sets it
                // apart from a slot that was reached but found no energy, whose salience is 0 or
                // more.
                EXPECT_EQ(frame->salience[n], -10000.0f) << e.family << " " << n;
                EXPECT_EQ(frame->fundamentalBin[n], 0.0f) << e.family << " " << n;
            }
            else
                EXPECT_GE(frame->salience[n], 0.0f) << e.family << " " << n;
        }
    }
}

TEST(Salience, GridsCoverTheDocumentedRanges)
{
    struct GridCase
    {
        const SalienceGrid* grid;
        int lowerCount;
        float lowerFirst, lowerLast, upperFirst, upperLast;
        int lastSlot;
    };
    // The counts follow from the step of 0.25: (230 - 12) / 0.25 + 1 = 873 and (218.5 - 11) / 0.25
    // + 1 = 831. The upper range begins one step after the lower one ends, so no fundamental is
    // left out or tried twice.
    const GridCase cases[] = {
        {&SalienceGrid44100(), 873, 12.0f, 230.0f, 230.25f, 252.0f, 88},
        {&SalienceGrid48000(), 831, 11.0f, 218.5f, 218.75f, 245.25f, 89},
    };
    for (const GridCase& c : cases)
    {
        const SalienceGrid& g = *c.grid;
        ASSERT_EQ(g.lowerCount, c.lowerCount);
        EXPECT_EQ(g.lower[0].bins, c.lowerFirst);
        EXPECT_EQ(g.lower[0].slot, 36);
        EXPECT_EQ(g.lower[g.lowerCount - 1].bins, c.lowerLast);
        ASSERT_GT(g.upperCount, 0);
        EXPECT_EQ(g.upper[0].bins, c.upperFirst);
        EXPECT_EQ(g.upper[g.upperCount - 1].bins, c.upperLast);
        EXPECT_EQ(g.upper[g.upperCount - 1].slot, c.lastSlot);
        for (int i = 0; i < g.lowerCount; ++i)
            for (int h = 0; h < g.lower[i].count; ++h)
                ASSERT_LE(g.lower[i].harmonic[h], 1022);
        for (int i = 0; i < g.upperCount; ++i)
        {
            // From 218.75 bins upwards the fifth harmonic would lie at 1093 or higher, beyond the
            // last bin 1023, so four is the most that fit.
            ASSERT_LE(g.upper[i].count, 4);
            for (int h = 0; h < g.upper[i].count; ++h)
                ASSERT_LE(g.upper[i].harmonic[h], 1023);
        }
    }
}

TEST(Salience, TheLowerRangeLeavesOutBin1023)
{
    // The fifth harmonic, 5 * 204.5 = 1022.5, rounds to 1023. The lower range stops at bin 1022,
    // so the count is 4 and not 5.
    const SalienceGrid::Fundamental* f = FindLower(SalienceGrid44100(), 204.5f);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->count, 4);
    EXPECT_EQ(f->harmonic[0], 205);
    EXPECT_EQ(f->harmonic[1], 409);
    EXPECT_EQ(f->harmonic[2], 614);
    EXPECT_EQ(f->harmonic[3], 818);
}

TEST(Candidates, SilenceGivesSixtyFourZeroCandidatesAndNothingAccepted)
{
    auto frame = std::make_unique<SpectrumFrame>();
    const std::vector<float> silence(kBins, 0.0f);
    AnalyseSpectrum(*frame, silence.data(), 44100, 8.0f, 0.0f);
    ASSERT_EQ(frame->candidates.size(), 64u);
    // 64 different notes within 28 to 91 fill that range completely, so each note is listed
    // exactly once. The range is asserted before the note is used as an index.
    std::vector<bool> seen(92, false);
    for (const NoteScore& c : frame->candidates)
    {
        EXPECT_EQ(c.score, 0.0f);
        ASSERT_GE(c.note, 28);
        ASSERT_LE(c.note, 91);
        EXPECT_FALSE(seen[(size_t)c.note]);
        seen[(size_t)c.note] = true;
    }
    EXPECT_TRUE(frame->accepted.empty());
    EXPECT_EQ(frame->firstValidNote, 0);
    for (int n = 28; n <= 91; ++n)
    {
        EXPECT_EQ(frame->noteEnergy[n], 0.0f);
        EXPECT_EQ(frame->harmonicSum[n], 0.0f);
        for (int h = 0; h < 12; ++h)
            EXPECT_EQ(frame->cappedAmp[n][h], 0.0f);
    }
}

TEST(Candidates, WeightAndHarmonicCountScaleTheScore)
{
    EXPECT_EQ(CandidateHarmonicCount(40), 11);
    EXPECT_EQ(CandidateHarmonicCount(69), 11);
    EXPECT_EQ(CandidateHarmonicCount(76), 7);
    for (int n = 88; n <= 91; ++n)
        EXPECT_EQ(CandidateHarmonicCount(n), 3) << n;
    // The weight is 0.7 + 0.3 * (n - 40) / 47, so note 64 gets 0.7 + 0.3 * 24 / 47 = 0.8532. Notes
    // with fewer harmonics are scaled up by 11 over their count, which lifts note 76 by 11 / 7.
    EXPECT_DOUBLE_EQ(CandidateNoteWeight(40), 0.7);
    EXPECT_DOUBLE_EQ(CandidateNoteWeight(87), 1.0);
    EXPECT_NEAR(CandidateNoteWeight(76) * 11.0 / 7.0, 0.9298 * 11.0 / 7.0, 1e-4);
    EXPECT_NEAR(CandidateNoteWeight(64), 0.8532, 1e-4);
}

namespace
{
// A frame whose note 45 has the fundamental 20 bins, a region per harmonic,
// and the given sharpened amplitudes at harmonics 1..11.
std::unique_ptr<SpectrumFrame> NoteFrame(const std::vector<float>& amps)
{
    auto frame = std::make_unique<SpectrumFrame>();
    // Notes other than 45 stay marked as not reached, so the tables are filled for 45 alone.
    for (int n = 0; n < SpectrumFrame::kNotes; ++n)
        frame->salience[n] = -10000.0f;
    frame->salience[45] = 1.0f;
    frame->fundamentalBin[45] = 20.0f;
    // Region h covers bins 20h - 10 to 20h + 9, with harmonic h in it at bin 20h. For bin 60, (60
    // + 10) / 20 = 3.
    for (int i = 0; i < kBins; ++i)
        frame->regionOfBin[i] = (i + 10) / 20;
    for (size_t h = 0; h < amps.size(); ++h)
        frame->sharpened[20 * (h + 1)] = amps[h];
    return frame;
}
} // namespace

TEST(HarmonicTables, ADominantFundamentalEscapesTheCap)
{
    auto frame = NoteFrame({10, 2, 1, 5, 0.5f, 0, 0, 0, 0, 0, 0});
    BuildHarmonicTables(*frame);
    EXPECT_EQ(frame->harmonicBin[45][0], 0);
    EXPECT_EQ(frame->harmonicBin[45][11], 220);
    // cap = min(max(10, 2), median(10, 2, 1)) = 2
    EXPECT_EQ(frame->cappedAmp[45][1], 10.0f);
    EXPECT_EQ(frame->cappedAmp[45][2], 2.0f);
    EXPECT_EQ(frame->cappedAmp[45][3], 1.0f);
    EXPECT_EQ(frame->cappedAmp[45][4], 2.0f);
    EXPECT_EQ(frame->cappedAmp[45][5], 0.5f);
    // The cap applies to cappedAmp alone; harmonicAmp keeps the original 5.
    EXPECT_EQ(frame->harmonicAmp[45][4], 5.0f);

    // Without a dominant fundamental every harmonic is capped.
    auto flat = NoteFrame({3, 4, 5, 9, 0, 0, 0, 0, 0, 0, 0});
    BuildHarmonicTables(*flat);
    // cap = min(max(3, 4), median(3, 4, 5)) = 4
    EXPECT_EQ(flat->cappedAmp[45][1], 3.0f);
    EXPECT_EQ(flat->cappedAmp[45][3], 4.0f);
    EXPECT_EQ(flat->cappedAmp[45][4], 4.0f);
    // A note without positive salience keeps empty tables.
    EXPECT_EQ(flat->cappedAmp[46][1], 0.0f);
    EXPECT_EQ(flat->harmonicBin[46][1], 0);
}

TEST(HarmonicTables, HarmonicsInOneRegionShareTheHighestOnesAmplitude)
{
    auto frame = NoteFrame({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    // The first three amplitudes are now 1, 1 and 0.25 with median 1, so the cap is 1 and leaves
    // the 0.25 as it is.
    frame->sharpened[60] = 0.25f;                    // harmonic 3
    frame->regionOfBin[60] = frame->regionOfBin[80]; // harmonics 3 and 4 in one region
    // The regions are changed before this call because the shared amplitudes are worked out here.
    BuildHarmonicTables(*frame);
    EXPECT_EQ(frame->cappedAmp[45][3], 0.25f);
    EXPECT_EQ(frame->regionAmp[45][3], 1.0f);
    EXPECT_EQ(frame->regionAmp[45][4], 1.0f);
    ChooseCandidates(*frame, 1e9f);
    // Both harmonics of the shared region count.
    EXPECT_EQ(frame->noteEnergy[45], 11.0f);
    EXPECT_EQ(frame->candidates[0].note, 45);
    EXPECT_EQ(frame->candidates[0].score, 11.0f);
}

TEST(HarmonicTables, ACandidateWithoutEnvelopeFails)
{
    auto frame = NoteFrame({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    // Has to come first, since the check below reads the amplitudes it fills in.
    BuildHarmonicTables(*frame);
    // Envelope all 0: c > 0 counts every harmonic as standing out, but the
    // largest ratio stays 0.
    EXPECT_FALSE(IsValidCandidate(*frame, 45));
}
