// "Sax MOD" against its source: a steel-string guitar note 52 rendered by fluidsynth
// (FluidR3 soundfont) plays through the instrument; its pitch, its harmonic
// ratios and its decay are measured against the guitar and against the
// fluidsynth baritone-sax note 52 (velocity 80, the medium bank) that
// scripts/make-deda.py analysed for the instrument's tables.
#include "MODTestSupport.h"

#include "instruments/DEDA2Module.h"
#include "instruments/DEDAVoice.h"
#include "support/FluidsynthRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using modtest::InstrumentRig;
using modtest::NotePlayer;

namespace
{
constexpr int kRate = 48000;
// A steel string: the voice holds harmonic h under h times the string's own,
// and a nylon string's fifth and sixth harmonics lie about 24 dB under its
// fundamental, which would hold the sax's about 9 dB under their level.
constexpr int kSteelGuitar = 25;    // General MIDI program 26, counted from 0
constexpr int kBaritoneSax = 67;    // General MIDI program 68, counted from 0
constexpr int kMediumVelocity = 80; // the velocity of the tables' bank 1
constexpr int kNote = 52;
constexpr double kPi = 3.14159265358979323846;

// Amplitude of the component at hz over a Hann window of n samples from
// sample first.
double Component(const std::vector<float>& x, size_t first, size_t n, double hz)
{
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(n));
        const double phase = 2.0 * kPi * hz * double(first + i) / kRate;
        re += w * x[first + i] * std::cos(phase);
        im -= w * x[first + i] * std::sin(phase);
        wsum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

// The strongest frequency within a semitone of hz (1-cent steps, then a
// parabola through the best three).
double PeakFrequency(const std::vector<float>& x, size_t first, size_t n, double hz)
{
    std::vector<double> level;
    for (int c = -100; c <= 100; ++c)
        level.push_back(std::log(Component(x, first, n, hz * std::pow(2.0, c / 1200.0)) + 1e-30));
    size_t k = 1;
    for (size_t i = 1; i + 1 < level.size(); ++i)
        if (level[i] > level[k])
            k = i;
    const double a = level[k - 1], b = level[k], c = level[k + 1];
    const double offset = (a - 2 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
    return hz * std::pow(2.0, (double(k) - 100.0 + offset) / 1200.0);
}

// Harmonics 1..6 in dB relative to harmonic 1, from sample first on.
std::vector<double> Ratios(const std::vector<float>& x, size_t first, size_t n, double f0)
{
    std::vector<double> db;
    const double h1 = Component(x, first, n, f0);
    for (int h = 1; h <= 6; ++h)
        db.push_back(20.0 * std::log10(Component(x, first, n, h * f0) / h1));
    return db;
}

double HarmonicLevel(const std::vector<float>& x, size_t first, size_t n, double f0)
{
    double sum = 0.0;
    for (int h = 1; h <= 6; ++h)
        sum += std::pow(Component(x, first, n, h * f0), 2.0);
    return std::sqrt(sum);
}

size_t Onset(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 0.001f * peak)
            return i;
    return 0;
}
} // namespace

class DedaTimbre : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fluidtest::HaveRenderer())
            GTEST_SKIP() << "fluidsynth or " << fluidtest::kSoundFont << " missing";
        // The voices' noise follows one counter shared by the whole process:
        // the measure starts from the same noise whatever ran before it.
        DedaNoiseCounter() = 0;
    }
};

TEST_F(DedaTimbre, SaxModPlaysTheGuitarNoteWithTheSaxTimbreAndTheStringsDecay)
{
    const std::string dir = ::testing::TempDir() + "deda_timbre";
    std::vector<float> guitar = fluidtest::Render({{0.0, 3.0, kNote}}, kSteelGuitar, kRate, dir);
    // The tables were made from the mean of both channels.
    std::vector<float> sax = fluidtest::Render({{0.0, 3.4, kNote, kMediumVelocity}}, kBaritoneSax, kRate, dir, true);
    ASSERT_GT(guitar.size(), size_t(3 * kRate));
    ASSERT_GT(sax.size(), size_t(3 * kRate));
    const size_t guitarStart = Onset(guitar);
    guitar.erase(guitar.begin(), guitar.begin() + long(guitarStart));
    const size_t saxStart = Onset(sax);

    InstrumentRig<DEDA2Module> rig(kRate, "Sax", 1.0f);
    // PRESSURE 0.5 plays the medium bank alone; BRIGHTNESS 0.5 leaves the
    // spectrum untilted.
    rig.Audio(BaseMOD::kPressure) = ParameterRecord(0);
    rig.Audio(BaseMOD::kPressure).SetValue(0.5);
    rig.Audio(BaseMOD::kBrightness) = ParameterRecord(0);
    rig.Audio(BaseMOD::kBrightness).SetValue(0.5);
    rig.Audio(BaseMOD::kStrike).x1 = 0.1f; // the bank's renderer time: 21 ms
    NotePlayer player;
    std::vector<float> out;
    const size_t blocks = size_t(2.9 * kRate) / 128;
    for (size_t b = 0; b < blocks; ++b)
    {
        player.Next();
        player.Play(1, float(kNote), 90.0f);
        const float* in = guitar.data() + b * 128;
        rig.Block(player.Frame(), [in](int k) { return in[k]; });
        out.insert(out.end(), rig.left.begin(), rig.left.end());
    }

    const double f0 = NoteToFrequency(kNote);
    const size_t window = 16384;
    // From 0.4 s on: the sax's attack is over and the bank has taken the
    // string's harmonics out of the residual.
    const size_t steady = size_t(0.4 * kRate);
    // Pitch: within 0.1 semitone of the note.
    const double heard = PeakFrequency(out, steady, window, f0);
    EXPECT_NEAR(1200.0 * std::log2(heard / f0), 0.0, 10.0) << heard << " Hz";

    // Harmonic ratios against the sax note over the same stretch of its
    // recording (the tables play it from the note's start).
    const std::vector<double> played = Ratios(out, steady, window, f0);
    const std::vector<double> source =
        Ratios(sax, saxStart + steady, window, PeakFrequency(sax, saxStart + steady, window, f0));
    for (int h = 2; h <= 6; ++h)
        EXPECT_NEAR(played[size_t(h - 1)], source[size_t(h - 1)], 3.0)
            << "H" << h << "/H1: played " << played[size_t(h - 1)] << " dB, sax " << source[size_t(h - 1)] << " dB";

    // The decay: from 0.8 s to 2.6 s the output falls as the string does.
    const double early = size_t(0.8 * kRate), late = size_t(2.6 * kRate);
    const double stringFall = 20.0 * std::log10(HarmonicLevel(guitar, size_t(late), 8192, f0) /
                                                HarmonicLevel(guitar, size_t(early), 8192, f0));
    const double playedFall =
        20.0 * std::log10(HarmonicLevel(out, size_t(late), 8192, f0) / HarmonicLevel(out, size_t(early), 8192, f0));
    EXPECT_LT(stringFall, -6.0);
    EXPECT_NEAR(playedFall, stringFall, 4.0) << "string " << stringFall << " dB, played " << playedFall << " dB";
}
