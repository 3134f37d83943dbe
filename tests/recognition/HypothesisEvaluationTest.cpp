#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/OndrelFrame.h"
#include "core/StringTuning.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/HypothesisEvaluation.h"
#include "tests/recognition/HandFrame.h"
#include "tests/recognition/ToneGenerator.h"

namespace
{
// The frame of the recogniser's last hop after a tone of the given notes.
std::unique_ptr<SpectrumFrame> FrameAfter(const std::vector<double>& hertz, int hops)
{
    StringTuning tuning;
    tuning.SetStandard();
    GuitarRecognitionProcessor7 recogniser(tuning, 44100);
    const std::vector<float> signal = Chord(hertz, 11, 0.05, 44100, 256 * hops);
    OndrelFrame out;
    for (int i = 0; i + 256 <= (int)signal.size(); i += 256)
    {
        HopReport report;
        recogniser.Process(signal.data() + i, 256, 0, &out, &report);
    }
    return std::make_unique<SpectrumFrame>(recogniser.GetSpectrumFrame());
}
} // namespace

TEST(AttributeHarmonicEnergies, InAnOctaveTheUpperNoteOwnsTheSharedRegions)
{
    // 45 at bin 20 with harmonics 1/h; 57 an octave up (bin 40) twice as loud.
    HandFrame hand;
    hand.SetNote(45, 20, 11);
    hand.SetNote(57, 40, 11);
    for (int h = 1; h <= 11; ++h)
    {
        hand.AddPeak(20 * h, 1.0f / (float)h);
        hand.AddPeak(40 * h, 2.0f / (float)h);
    }
    hand.Finish();
    const SpectrumFrame& f = *hand.frame;

    auto tables = std::make_unique<HarmonicEnergyTables>();
    AttributeHarmonicEnergies(f, NoteMaskBit(45) | NoteMaskBit(57), *tables);

    // The upper note, claimed first, owns its odd harmonics, which are the lower
    // note's harmonics 2, 6, 10; the lower note owns only its odd harmonics.
    for (int h = 1; h <= 11; ++h)
    {
        EXPECT_EQ(tables->ownedBins[57][h], h % 2 == 1 ? 40 * h : 0) << h;
        EXPECT_EQ(tables->ownedBins[45][h], h % 2 == 1 ? 20 * h : 0) << h;
    }
    // Anchors keep their magnitude; the lower note's even harmonics get the upper
    // envelope of the lines between its odd harmonics, the highest line being
    // the one from harmonic 1 to the 0.01 pulled in at harmonic 11.
    EXPECT_FLOAT_EQ(tables->energy[57][1], 2.0f);
    EXPECT_FLOAT_EQ(tables->energy[45][1], 1.0f);
    EXPECT_FLOAT_EQ(tables->energy[45][3], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(tables->energy[45][11], 1.0f / 11.0f);
    EXPECT_NEAR(tables->energy[45][2], 1.0f + (0.01f - 1.0f) / 10.0f, 1e-6);
    EXPECT_LT(tables->energy[45][2], f.magnitude[40]);
    // Column 0 and the other notes stay 0.
    EXPECT_EQ(tables->energy[45][0], 0.0f);
    EXPECT_EQ(tables->energy[50][1], 0.0f);

    // The lower note alone: its even harmonics still never own a region.
    AttributeHarmonicEnergies(f, NoteMaskBit(45), *tables);
    EXPECT_EQ(tables->ownedBins[45][2], 0);
    EXPECT_EQ(tables->ownedBins[45][3], 60);
    EXPECT_EQ(tables->ownedBins[57][1], 0);
}

TEST(AttributeHarmonicEnergies, MoreThanSixNotesUseTheSixHighest)
{
    HandFrame hand;
    const int notes[7] = {40, 43, 47, 50, 55, 59, 64};
    for (int i = 0; i < 7; ++i)
    {
        hand.SetNote(notes[i], 31 + 10 * i, 3);
        for (int h = 1; h <= 3; ++h)
            hand.AddPeak((31 + 10 * i) * h, 1.0f);
    }
    hand.Finish();
    NoteMask all = 0, six = 0;
    for (int i = 0; i < 7; ++i)
        all |= NoteMaskBit(notes[i]);
    six = all & ~NoteMaskBit(40);

    auto seven = std::make_unique<HarmonicEnergyTables>();
    auto highest = std::make_unique<HarmonicEnergyTables>();
    AttributeHarmonicEnergies(*hand.frame, all, *seven);
    AttributeHarmonicEnergies(*hand.frame, six, *highest);
    EXPECT_EQ(std::memcmp(seven.get(), highest.get(), sizeof(HarmonicEnergyTables)), 0);
    for (int h = 0; h < 12; ++h)
    {
        EXPECT_EQ(seven->ownedBins[40][h], 0);
        EXPECT_EQ(seven->energy[40][h], 0.0f);
    }
    EXPECT_EQ(highest->ownedBins[43][1], 41);
    EXPECT_GT(highest->energy[43][1], 0.0f);
}

TEST(ValidateNote, ARepeatedTestOfOneNoteAndRoleReadsTheCache)
{
    std::unique_ptr<SpectrumFrame> frame = FrameAfter({110.0}, 16);
    SpectrumFrame& f = *frame;
    std::memset(f.testCache, 0, sizeof(f.testCache));
    // Mode 1, no other notes: role 1 (above all others).
    ASSERT_TRUE(ValidateNote(f, 45, 0, 1));
    EXPECT_EQ(f.testCache[1][45], 1);
    EXPECT_EQ(f.testCache[0][45], 0);
    EXPECT_EQ(f.testCache[2][45], 0);
    // Were the harmonicity check run again it would pass again; a planted
    // failure shows the second call reads the stored result instead.
    f.testCache[1][45] = -1;
    EXPECT_FALSE(ValidateNote(f, 45, 0, 1));
    f.testCache[1][45] = 1;
    EXPECT_TRUE(ValidateNote(f, 45, 0, 1));

    // Another role of the same note has an entry of its own.
    ValidateNote(f, 45, NoteMaskBit(57), 1);
    EXPECT_NE(f.testCache[0][45], 0);
}

TEST(ValidateNote, WithoutOnsetOnlyTheQuickAcceptancePassesInMode0)
{
    std::unique_ptr<SpectrumFrame> frame = FrameAfter({110.0}, 16);
    SpectrumFrame& f = *frame;
    ASSERT_TRUE(ValidateNote(f, 45, 0, 1));
    f.onsetStrength[45] = 0.0f;
    // The lone, clearly strongest candidate passes without an onset...
    ASSERT_EQ(f.candidates[0].note, 45);
    const bool quick = f.candidates[0].score > 1.5f * f.candidates[1].score && f.noteEnergy[45] / f.peakTotal > 0.2f;
    EXPECT_EQ(ValidateNote(f, 45, 0, 0), quick);
    // ...but not with other notes, where the onset is required.
    EXPECT_FALSE(ValidateNote(f, 45, NoteMaskBit(64), 0));
    f.onsetStrength[45] = 0.04f;
    EXPECT_FALSE(ValidateNote(f, 45, NoteMaskBit(64), 0));
    f.onsetStrength[45] = 0.05f;
    EXPECT_EQ(ValidateNote(f, 45, NoteMaskBit(64), 0), ValidateNote(f, 45, NoteMaskBit(64), 1));

    // The quick acceptance rule on its own: first candidate, more than 1.5 times
    // the second, note energy over the peak total above 0.2.
    struct Case
    {
        float first, second, energy, peakTotal;
        bool accepted;
    };
    const Case cases[] = {
        {10.0f, 6.0f, 3.0f, 10.0f, true},  {10.0f, 10.0f / 1.5f, 3.0f, 10.0f, false}, {10.0f, 6.0f, 2.0f, 10.0f, false},
        {10.0f, 6.0f, 2.01f, 10.0f, true}, {10.0f, 6.0f, 0.003f, 0.0f, true}, // a peak total of 0 counts as 0.01
    };
    for (const Case& c : cases)
    {
        auto bare = std::make_unique<SpectrumFrame>();
        bare->candidates = {{c.first, 50}, {c.second, 45}};
        bare->noteEnergy[50] = c.energy;
        bare->peakTotal = c.peakTotal;
        EXPECT_EQ(ValidateNote(*bare, 50, 0, 0), c.accepted) << c.second << " " << c.energy;
        // Never for the second candidate, never in mode 1 (no onset, empty spectrum).
        EXPECT_FALSE(ValidateNote(*bare, 45, 0, 0));
        EXPECT_FALSE(ValidateNote(*bare, 50, 0, 1));
    }
}

TEST(ValidateNote, AWeakHarmonicSumIsRejectedExceptForAnInnerVoice)
{
    // Whether the harmonicity check ran (its cache entry was written) tells
    // whether the level test let the note through.
    struct Case
    {
        NoteMask others;
        float sumLow, sumHigh, sumNote;
        int mode;
        int role; // cache row reached, -1: rejected before
    };
    const NoteMask around = NoteMaskBit(45) | NoteMaskBit(57); // 52 lies 7 above and 5 below: inner voice
    const NoteMask below = NoteMaskBit(40) | NoteMaskBit(45);  // 52 above both
    const Case cases[] = {
        {below, 1.0f, 1.0f, 0.44f, 0, -1},                                    // under 45 % of the weakest
        {below, 1.0f, 1.0f, 0.46f, 0, 1},  {below, 1.0f, 1.5f, 0.46f, 0, -1}, // under 33 % of the strongest
        {below, 1.0f, 1.39f, 0.46f, 0, 1}, {around, 1.0f, 1.0f, 0.1f, 0, 2},  // inner voice: exempt
        {around, 1.0f, 1.0f, 0.1f, 1, -1},                                    // mode 1 never has an inner voice
        {around, 1.0f, 1.0f, 0.46f, 1, 0},
    };
    for (const Case& c : cases)
    {
        auto f = std::make_unique<SpectrumFrame>();
        const int lo = NoteMaskLowestNote(c.others), hi = NoteMaskHighestNote(c.others);
        f->harmonicSum[lo] = c.sumLow;
        f->harmonicSum[hi] = c.sumHigh;
        f->harmonicSum[52] = c.sumNote;
        f->onsetStrength[52] = 0.75f;
        EXPECT_FALSE(ValidateNote(*f, 52, c.others, c.mode)); // an empty spectrum never passes
        for (int role = 0; role < 3; ++role)
            EXPECT_EQ(f->testCache[role][52] != 0, role == c.role) << c.sumNote << " " << c.mode << " " << role;
    }
}
