// The hop pipeline around the search: report fields, spectral change and the
// tables handed on to the note tracker.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/OndrelFrame.h"
#include "core/StringTuning.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/NoteSetChoice.h"
#include "tests/recognition/ToneGenerator.h"

// Ten silent hops followed by forty hops of a 110 Hz tone, note 45. The test keeps the previous
// hop's mask and spectral change itself and checks each new report, and the recogniser's
// histories, against them.
TEST(FrameLoopChoice, ReportSpectralChangeAndTrackerTablesFollowTheOutput)
{
    StringTuning tuning;
    tuning.SetStandard();
    GuitarRecognitionProcessor7 recogniser(tuning, 44100);
    std::vector<float> signal(256 * 10, 0.0f);
    const std::vector<float> tone = HarmonicTone(110.0, 11, 0.1, 44100, 256 * 40);
    signal.insert(signal.end(), tone.begin(), tone.end());

    OndrelFrame out;
    NoteMask last = 0;
    float lastChange = 0.0f;
    int changedHops = 0;
    for (int i = 0; i + 256 <= (int)signal.size(); i += 256)
    {
        HopReport report;
        ASSERT_TRUE(recogniser.Process(signal.data() + i, 256, 0, &out, &report));
        EXPECT_EQ(report.changed, report.mask != last) << i / 256;
        changedHops += report.changed ? 1 : 0;
        // Index 0 is the set just reported and index 1 the one before it, so this must be read
        // before last is updated.
        EXPECT_EQ(recogniser.GetOutputSet(0), report.mask);
        EXPECT_EQ(recogniser.GetOutputSet(1), last);
        EXPECT_FLOAT_EQ(report.clarity, NoteClarity(recogniser.GetSpectrumFrame(), report.mask));
        // A decaying peak hold: never below 0.92 of the previous entry, at most 1.
        EXPECT_GE(report.spectralChange, lastChange * 0.92f) << i / 256;
        EXPECT_LE(report.spectralChange, 1.0f);
        EXPECT_EQ(report.spectralChange, recogniser.GetSpectralChange(0));
        // Silence has no spectral change to hold, so the value must be exactly 0 until the tone
        // enters.
        if (i < 256 * 10)
        {
            EXPECT_EQ(report.spectralChange, 0.0f);
        }
        // Onsets reach the frame and the onset ring.
        for (int n = 28; n <= 91; ++n)
            EXPECT_EQ(recogniser.onsetHistory.Get(n, 0), recogniser.GetSpectrumFrame().onsetStrength[n]);
        last = report.mask;
        lastChange = report.spectralChange;
    }
    EXPECT_EQ(last, NoteMaskBit(45));
    // A single change in fifty hops means the output went from empty straight to note 45, with no
    // wrong note on the way and no dropout.
    EXPECT_EQ(changedHops, 1);
    // The last hop is 49, so a lag of 35 reaches hop 14, shortly after the tone starts at hop 10.
    EXPECT_GT(recogniser.GetSpectralChange(35), 0.0f); // the strike, 35 hops ago
    // The tracker's tables hold the chosen note's harmonic energies.
    EXPECT_GT(recogniser.GetHarmonicEnergies().energy[45][1], 0.0f);
    EXPECT_NE(recogniser.GetHarmonicEnergies().ownedBins[45][1], 0);
    // Note 57 is an octave higher and its harmonics coincide with the even ones of 45, but a note
    // that was not chosen keeps an empty row.
    EXPECT_EQ(recogniser.GetHarmonicEnergies().energy[57][1], 0.0f);
    // The tone lasts 40 hops, so an age above 20 also requires that the note was found early and
    // held.
    EXPECT_GT(recogniser.GetAgeBlock()[45], 20);
    EXPECT_EQ(recogniser.GetPreviousChosen(), NoteMaskBit(45));
}

TEST(FrameLoopChoice, NotesBelowTheLowestStringAreRemoved)
{
    for (int offset : {0, 5})
    {
        StringTuning tuning;
        tuning.SetStandard();
        // The offset is set before the recogniser is built, since the tuning is handed over in its
        // constructor.
        tuning.offset = (int8_t)offset; // lowest open string 40 or 45
        GuitarRecognitionProcessor7 recogniser(tuning, 44100);
        std::vector<float> signal(256 * 10, 0.0f);
        const std::vector<float> chord = Chord({82.41, 123.47}, 11, 0.1, 44100, 256 * 30); // 40 and 47
        signal.insert(signal.end(), chord.begin(), chord.end());
        OndrelFrame out;
        NoteMask seen = 0;
        for (int i = 0; i + 256 <= (int)signal.size(); i += 256)
        {
            HopReport report;
            ASSERT_TRUE(recogniser.Process(signal.data() + i, 256, 0, &out, &report));
            // Masks are gathered over all hops, so note 40 appearing in even one hop fails the
            // case with offset 5.
            seen |= report.mask;
        }
        // Note 40 equals the lowest string at offset 0 and must be kept, while at 45 it is
        // removed. Note 47 lies above both limits, so its presence shows that the rest of the
        // chord survives the removal.
        EXPECT_EQ(NoteMaskHas(seen, 40), offset == 0) << offset;
        EXPECT_TRUE(NoteMaskHas(seen, 47)) << offset;
    }
}
