// The saw instruments: SawMOD as its constructor sets it up (defaults, port
// types in order, empty tables, no state), the SAWVoice oscillator (its raw
// range and mean, the six saws at amount 0, a constant at frequency 0, the
// filter set-up) and PolySawMOD playing a held note (its strongest line at
// the note's frequency, no allocation while the note is held).
#include "MODTestSupport.h"

#include "framework/HostProcessorFamily.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "instruments/PolySawMOD.h"
#include "instruments/SAWVoice.h"
#include "instruments/SawMOD.h"
#include "support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// The test API that also keeps every port type call in order.
class SawPortOrderAPI : public effecttest::RateAPI
{
public:
    SawPortOrderAPI() : effecttest::RateAPI(48000, 128) {}
    // The handle, parameter and type are only recorded, in call order, and nothing is passed on to
    // the base class.
    void SetPortType(int h, int parameter, int type) override { calls.emplace_back(h, parameter, type); }
    std::vector<std::tuple<int, int, int>> calls;
};

// Taking off the floor keeps the result from 0 up to 1 for negative input too: -0.25 gives 0.75.
double SawFrac(double v)
{
    return v - std::floor(v);
}

// The frequency of the strongest line between low and high Hz of a
// Hann-windowed 16,384-point spectrum (its mean taken out first).
double SawStrongestLine(const std::vector<float>& signal, double rate, double low, double high)
{
    // The signal must hold at least kN samples. At 48000 Hz neighbouring lines lie 48000 / 16384,
    // about 2.93 Hz, apart, which limits how exact the answer can be.
    constexpr int kOrder = 14;
    constexpr int kN = 1 << kOrder;
    double mean = 0.0;
    for (int i = 0; i < kN; ++i)
        mean += signal[size_t(i)];
    mean /= kN;
    juce::dsp::FFT fft(kOrder);
    // The JUCE transform works in place and needs room for twice as many floats as it has points,
    // though only the first kN are input.
    std::vector<float> data(2 * kN, 0.0f);
    for (int i = 0; i < kN; ++i)
        data[size_t(i)] = float((signal[size_t(i)] - mean) * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / kN)));
    fft.performFrequencyOnlyForwardTransform(data.data());
    // The search starts on the line at or just below the lower limit: 40 Hz gives 13.65, cut to
    // 13. On a tie the lower line wins, because only a greater value replaces the best.
    int best = int(low * kN / rate);
    for (int k = best; k <= int(high * kN / rate); ++k)
        if (data[size_t(k)] > data[size_t(best)])
            best = k;
    return best * rate / kN;
}
} // namespace

TEST(SawMOD, TheConstructorSetsDefaultsPortsAndEmptyTables)
{
    SawPortOrderAPI parent;
    SecretModuleAPI proxy(&parent, 5);
    SawMOD saw(proxy);
    EXPECT_EQ(saw.kind, kModuleKindInstrument);
    parent.Publish();

    const double defaults[10] = {0.5, 1.0, 1.0, 0.5, 0.5, 1.0, 0.0, 1.0, 1.0, 0.1};
    // Both sides are narrowed to float, so a 0.1 held in single precision still equals the 0.1 in
    // the table.
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(float(saw.modulations[i].Value()), float(defaults[i])) << i;

    // This has to stop the test on a mismatch, because the loop below indexes ten entries.
    ASSERT_EQ(parent.calls.size(), 10u);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(std::get<1>(parent.calls[size_t(i)]), i);
        EXPECT_EQ(std::get<2>(parent.calls[size_t(i)]), int(kPortSetting));
    }

    EXPECT_TRUE(saw.voices.empty());
    EXPECT_EQ(saw.voiceCount, 0);
    EXPECT_EQ(saw.running.phase, 0.0);
    EXPECT_EQ(saw.running.level, 0.0);
    EXPECT_EQ(saw.output.notes.count, 0);
    for (const DedaTables& t : saw.tables)
    {
        EXPECT_EQ(DedaTables::kBanks, 3);
        EXPECT_TRUE(t.IsEmpty());
        for (int bank = 0; bank < DedaTables::kBanks; ++bank)
            for (int note = 0; note < DedaTables::kNotes; ++note)
            {
                ASSERT_EQ(t.Harmonic(bank, note), nullptr);
                ASSERT_EQ(t.Bands(bank, note), nullptr);
                ASSERT_EQ(t.Curve(bank, note), nullptr);
            }
    }

    ByteBuffer writer;
    EXPECT_FALSE(saw.SaveState(writer, nullptr));
    EXPECT_EQ(writer.size, 0);
    // The text asks for 0.20 in p0, so a loader that used it would move the first modulation away
    // from its default of 0.5.
    effecttest::ParsedState state("p0 : 0.20\n");
    EXPECT_FALSE(saw.LoadState(state.data));
    EXPECT_FLOAT_EQ(float(saw.modulations[0].Value()), 0.5f);

    // The base module's passes: the frame and the block go through as they came.
    OndrelFrame frame;
    SignalBlock block(128);
    auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    // One marked sample shows whether the audio pass touches the block; the returned pointers show
    // that the frame is handed on and not replaced.
    stereo->left[3] = 0.25f;
    EXPECT_EQ(saw.ProcessNoteFrame(&frame), &frame);
    EXPECT_EQ(saw.ProcessAudioFrame(block, &frame), &frame);
    EXPECT_EQ(block.Stereo()->left[3], 0.25f);
}

TEST(SawMOD, NoFactoryRowMakesEitherSawInstrument)
{
    for (const HostFamilyRow& row : GetHostFamily())
    {
        // Rows may have a null class, and a std::string must not be built from a null pointer, so
        // those compare as empty text.
        const std::string module = row.moduleClass != nullptr ? row.moduleClass : "";
        EXPECT_NE(module, "SawMOD") << row.name;
        EXPECT_NE(module, "PolySawMOD") << row.name;
    }
}

TEST(SAWVoice, ItStartsWithItsCreationValuesAndTheFilterOpensAtTimeZero)
{
    SAWVoice voice;
    EXPECT_EQ(voice.phase, 0.0);
    EXPECT_EQ(voice.wrap, 4294967296.0);
    EXPECT_EQ(voice.ic1, 0.0);
    EXPECT_EQ(voice.ic2, 0.0);
    // The creation values already obey the formulas checked at the end of this test, with g about
    // 0.07136 and k about 0.0833: a2 is g * a1 and a3 is g * a2.
    EXPECT_EQ(voice.a1, 0.9890819024595734);
    EXPECT_EQ(voice.a2, 0.07057957982888777);
    EXPECT_EQ(voice.a3, 0.005036465712732974);
    EXPECT_EQ(voice.k, 0.0833333358168602);

    FrameVoice fv;
    // At 0 the tangent is 0, which makes a1 equal 1 and the other two 0. The return value is k, a
    // float constant widened to double, so the expected value is widened the same way for an exact
    // match.
    EXPECT_EQ(voice.UpdateParameters(fv, 0.0, 0, 0, 0, 0, 0, 0), double(0.70710677f));
    EXPECT_EQ(voice.a1, 1.0);
    EXPECT_EQ(voice.a2, 0.0);
    EXPECT_EQ(voice.a3, 0.0);
    EXPECT_EQ(voice.k, double(0.70710677f));

    voice.UpdateParameters(fv, 0.1, 0, 0, 0, 0, 0, 0);
    // The argument is narrowed to float before the tangent is taken. For 0.1, g is about 0.325, a1
    // about 0.749 and a2 about 0.243.
    const double g = std::tan(M_PI * double(0.1f));
    EXPECT_DOUBLE_EQ(voice.a1, 1.0 / (1.0 + g * (g + double(0.70710677f))));
    EXPECT_DOUBLE_EQ(voice.a2, g * voice.a1);
    EXPECT_DOUBLE_EQ(voice.a3, g * voice.a2);
}

// The limits follow from raw = 2 * (fundamental / 16 + sum of six saws / 8) - 1, with each part
// from 0 up to 1. All at 0 give -1, all near 1 approach 2 * (1/16 + 6/8) - 1 = 0.625, and all at
// their mean of 0.5 give -0.1875.
TEST(SAWVoice, RawLiesBelowFiveEighthsWithAMeanNearMinusPointOneNine)
{
    for (double f : {0.0046, 0.0213, 0.11})
        for (double m : {0.0, 0.135, 0.5})
        {
            SAWVoice voice;
            // The extremes start at the opposite ends, so the first samples replace them.
            double sum = 0.0, low = 1.0, high = -1.0;
            const int n = 400000;
            for (int i = 0; i < n; ++i)
            {
                const double raw = voice.NextRaw(f, m);
                sum += raw;
                low = std::min(low, raw);
                high = std::max(high, raw);
            }
            EXPECT_GE(low, -1.0) << f << " " << m;
            EXPECT_LT(high, 0.625) << f << " " << m;
            EXPECT_NEAR(sum / n, -0.1875, 0.02) << f << " " << m;
        }
}

TEST(SAWVoice, AtAmountZeroTheSixSawsRunAtTheVoiceFrequencyWithTheirOffsets)
{
    const double f = 0.0173;
    SAWVoice voice;
    for (int i = 1; i <= 5000; ++i)
    {
        const float raw = voice.NextRaw(f, 0.0);
        // The phase is stored as a fraction of wrap, which is 2^32, so the product is the number
        // of cycles run. It is read after NextRaw, which has already stepped, hence f * i with i
        // starting at 1.
        const double x = voice.wrap * voice.phase;
        ASSERT_NEAR(x, f * i, 1e-6);
        double saws[SAWVoice::kSaws];
        // The saws are worked out again from the stored phase, so the voice is not stepped a
        // second time.
        SAWVoice::Saws(voice.phase, x, 0.0, saws);
        double sum = 0.0;
        for (int s = 0; s < SAWVoice::kSaws; ++s)
        {
            // A saw at the voice frequency, offset by its cycles (a wrap near 1 is the same place).
            const double expected = SawFrac(f * i + SAWVoice::kOffsets[s]);
            const double d = std::fabs(saws[s] - expected);
            ASSERT_LT(std::min(d, 1.0 - d), 1e-6) << s << " at " << i;
            sum += saws[s];
        }
        ASSERT_NEAR(raw, 2.0 * (SawFrac(x) / 16.0 + sum / 8.0) - 1.0, 1e-6) << i;
    }
    // The loop above takes its expected offsets from the same table as the voice, so only this
    // comparison pins the numbers themselves.
    const double offsets[6] = {0.1, 0.3, 0.29, 0.37, 0.5, 0.23};
    for (int s = 0; s < SAWVoice::kSaws; ++s)
        EXPECT_EQ(SAWVoice::kOffsets[s], offsets[s]);
}

TEST(SAWVoice, FrequencyZeroGivesAConstant)
{
    SAWVoice voice;
    FrameVoice fv;
    // A cutoff of 0 opens the filter fully, so the constant comes through at its raw value.
    voice.UpdateParameters(fv, 0.0, 0, 0, 0, 0, 0, 0);
    float first[2] = {};
    voice.RenderSample(first, 0.0, 0.135);
    for (int i = 0; i < 2000; ++i)
    {
        float out[2] = {};
        voice.RenderSample(out, 0.0, 0.135);
        ASSERT_EQ(out[0], first[0]) << i;
        ASSERT_EQ(out[1], first[0]) << i;
    }
    // Saws at offsets 0.1, 0.3, 0.29, 0.37, 0.5, 0.23 and the fundamental at 0.
    EXPECT_FLOAT_EQ(first[0], float(2.0 * ((0.1 + 0.3 + 0.29 + 0.37 + 0.5 + 0.23) / 8.0) - 1.0));
}

TEST(PolySawMOD, AHeldNoteAt57HasItsStrongestLineAt220HzAndAllocatesNothing)
{
    modtest::InstrumentRig<PolySawMOD> rig(48000);
    EXPECT_EQ(rig.mod.kind, kModuleKindInstrument);
    modtest::NotePlayer player;
    // Each call starts a new frame and plays the same note id again, which continues the note; the
    // single slot checked at the end relies on this.
    auto held = [&]() {
        player.Next();
        player.Play(1, 57.0f, 80.0f);
        rig.Block(player.Frame(), [](int) { return 0.0f; });
    };
    // The note starts (its voice and renderer are made), then is held.
    for (int b = 0; b < 8; ++b)
        held();
    std::vector<float> out;
    // 16384 / 128 + 1 is 129 blocks, or 16512 samples, enough for the spectrum.
    const int blocks = (1 << 14) / 128 + 1;
    // Without the reserve, growing this vector inside the counted scope would be charged to the
    // instrument.
    out.reserve(size_t(blocks) * 128);
    {
        tonvik::test::ScopedAllocationCount count;
        for (int b = 0; b < blocks; ++b)
        {
            held();
            out.insert(out.end(), rig.left.begin(), rig.left.end());
        }
        EXPECT_EQ(count.Allocations(), 0);
    }
    ASSERT_EQ(rig.mod.Slots().size(), 1u);
    const double line = SawStrongestLine(out, 48000.0, 40.0, 4000.0);
    // Note 57 is an octave below 440 Hz. The 2% margin is 4.4 Hz, wider than one spectrum line,
    // and the nearest line lies at about 219.7 Hz.
    EXPECT_NEAR(line, 220.0, 0.02 * 220.0) << line;
}
