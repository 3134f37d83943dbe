#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "recognition/NoteCandidates.h"
#include "recognition/SpectralRatios.h"
#include "recognition/SpectrumAnalysis.h"
#include "recognition/SpectrumFrame.h"

// Random spectra with silent gaps, huge peaks and energy up to the last bin:
// every stage must keep to the 1024 bins (the bin reads assert their range),
// keep its invariants and stay free of NaN where the inputs are finite.
TEST(SpectrumRobustness, RandomSpectraKeepTheInvariants)
{
    std::mt19937 random(11);
    auto frame = std::make_unique<SpectrumFrame>();
    for (int trial = 0; trial < 60; ++trial)
    {
        std::vector<float> m(SpectrumFrame::kBins);
        for (float& v : m)
        {
            const int kind = (int)(random() % 10);
            v = kind < 3 ? 0.0f : kind < 9 ? (float)(random() % 1000) * 0.01f : (float)(random() % 100000);
        }
        m[0] = 0.0f;
        m[1023] = 5000.0f;
        const int baseRate = trial % 2 ? 44100 : 48000;
        AnalyseSpectrum(*frame, m.data(), baseRate, 8.0f, (float)(trial % 5) * 0.5f);

        ASSERT_LE(frame->NumRegions(), 199);
        ASSERT_EQ(frame->candidates.size(), 64u);
        ASSERT_LE(frame->accepted.size(), 11u);
        for (int i = 0; i < SpectrumFrame::kBins; ++i)
        {
            ASSERT_FALSE(std::isnan(frame->sharpened[i])) << i;
            ASSERT_GE(frame->regionOfBin[i], 0);
            ASSERT_LT(frame->regionOfBin[i], 199);
        }
        ASSERT_FALSE(std::isnan(frame->peakTotal));
        for (int n = 28; n <= 91; ++n)
        {
            for (int h = 0; h < 12; ++h)
                ASSERT_LE(frame->harmonicBin[n][h], 1023);
            ASSERT_GE(frame->noteEnergy[n], 0.0f);
            // Every measure on every note, valid or not.
            EstimateFundamentalBin(*frame, n);
            LowerSemitoneRatio(*frame, n);
            UpperSemitoneRatio(*frame, n);
            FifthBelowRatio(*frame, n);
            OctaveBelowRatio(*frame, n);
            TwelfthBelowRatio(*frame, n);
            const float gate = OddHarmonicGate(*frame, n);
            ASSERT_TRUE(gate == 0.0f || gate == 1.0f);
            OctaveAboveRatio(*frame, n);
            IsValidCandidate(*frame, n);
        }
        for (size_t k = 1; k < frame->candidates.size(); ++k)
            ASSERT_GE(frame->candidates[k - 1].score, frame->candidates[k].score);
    }
}
