// The renderer bank on real sampled guitar: nylon-guitar notes rendered by
// fluidsynth with Debian's FluidR3 soundfont go through an instrument whose
// voices are silent, so its output is the bank's residual. The band peaks are
// compared with the harmonics measured in the input; for one note a Welch
// spectrum by python3-scipy compares the residual with the input.
#include "MODTestSupport.h"

#include "support/FluidsynthRender.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using modtest::NotePlayer;
using modtest::Rig;

namespace
{
constexpr int kGuitarRate = 48000;
constexpr int kNylonGuitar = 24; // General MIDI program 25, counted from 0
constexpr double kGuitarPi = 3.14159265358979323846;

struct BankRun
{
    std::vector<float> input, residual;
    // Band peaks of each block: blocks x 11.
    std::vector<std::vector<float>> peaks;
};

// What a played string brings beside its harmonics (pick, body, room) is
// close to silence in the rendered samples (about -118 dB/Hz between the
// harmonics); a fixed white noise bed at -60 dBFS stands in for it, so that
// the bins between harmonics measure what the residual keeps.
std::vector<float> WithNoiseBed(std::vector<float> audio)
{
    uint32_t state = 0x12345678u;
    for (float& x : audio)
    {
        double u = 0.0;
        for (int i = 0; i < 12; ++i)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            u += state / 4294967296.0;
        }
        x += static_cast<float>(1e-3 * (u - 6.0));
    }
    return audio;
}

// The note held from the first block to the end of the audio.
BankRun RunThroughBank(const std::vector<float>& audio, int note)
{
    Rig rig(true, 0.0f, kGuitarRate);
    rig.Audio(BaseMOD::kStrike).x1 = 0.1f; // renderer time 21 ms
    NotePlayer player;
    BankRun run;
    const size_t blocks = audio.size() / 128;
    for (size_t b = 0; b < blocks; ++b)
    {
        player.Next();
        player.Play(1, static_cast<float>(note), 90.0f);
        const float* in = audio.data() + b * 128;
        rig.Block(player.Frame(), [in](int k) { return in[k]; });
        run.input.insert(run.input.end(), in, in + 128);
        run.residual.insert(run.residual.end(), rig.left.begin(), rig.left.end());
        std::vector<float> p(11, 0.0f);
        if (!rig.mod.Bank().Renderers().empty())
            for (int h = 0; h < 11; ++h)
                p[h] = rig.mod.Bank().Renderers()[0]->voice.partials[h].amplitude;
        run.peaks.push_back(p);
    }
    return run;
}

// Amplitude of the component at frequency hz in a Hann window of n samples
// centred at sample centre.
double ComponentAmplitude(const std::vector<float>& x, size_t centre, double hz, int n = 4096)
{
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const size_t at = centre - n / 2 + i;
        const double w = 0.5 - 0.5 * std::cos(2.0 * kGuitarPi * i / n);
        const double phase = 2.0 * kGuitarPi * hz * double(at) / kGuitarRate;
        re += w * x[at] * std::cos(phase);
        im -= w * x[at] * std::sin(phase);
        wsum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

bool WriteFloats(const std::string& path, const std::vector<float>& x, size_t from, size_t to)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(x.data() + from), std::streamsize((to - from) * sizeof(float)));
    return bool(out);
}

const char* kWelchScript = R"(
import sys
import numpy as np
from scipy.signal import welch
rate, f0 = 48000, float(sys.argv[3])
x = np.fromfile(sys.argv[1], dtype=np.float32)
y = np.fromfile(sys.argv[2], dtype=np.float32)
f, px = welch(x, fs=rate, nperseg=8192)
_, py = welch(y, fs=rate, nperseg=8192)
df = f[1] - f[0]
def db(p): return 10.0 * np.log10(p + 1e-30)
for h in range(1, 12):
    k = int(round(h * f0 / df))
    lo, hi = k - 3, k + 4
    print("H", h, db(px[lo:hi].max()) - db(py[lo:hi].max()), db(px[lo:hi].max()))
for h in range(1, 11):
    k = int(round((h + 0.5) * f0 / df))
    print("M", h, db(py[k]) - db(px[k]), db(px[k]))
)";
} // namespace

class RendererBankGuitar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fluidtest::HaveRenderer())
            GTEST_SKIP() << "fluidsynth or " << fluidtest::kSoundFont << " missing";
    }
    std::vector<float> Render(int note)
    {
        return fluidtest::Render({{0.0, 2.0, note}}, kNylonGuitar, kGuitarRate, ::testing::TempDir() + "mod_bank");
    }
};

TEST_F(RendererBankGuitar, BandPeaksFollowTheHarmonicsOfEachNote)
{
    for (int note : {40, 52, 64})
    {
        const std::vector<float> audio = Render(note);
        ASSERT_GT(audio.size(), size_t(kGuitarRate)) << note;
        const BankRun run = RunThroughBank(audio, note);
        const double f0 = NoteToFrequency(note);
        // Blocks from 0.2 s to 1.2 s: each peak against the harmonic measured
        // around the block.
        std::map<int, std::vector<double>> ratios;
        double strongest = 0.0;
        std::vector<double> level(12, 0.0);
        for (size_t b = 75; b < 450; b += 25)
        {
            for (int h = 1; h <= 11; ++h)
            {
                if (h * f0 > 20000.0)
                    continue;
                const double a = ComponentAmplitude(run.input, b * 128 + 64, h * f0);
                level[h] = std::max(level[h], a);
                strongest = std::max(strongest, a);
                if (a > 0.0 && run.peaks[b][h - 1] > 0.0f)
                    ratios[h].push_back(20.0 * std::log10(run.peaks[b][h - 1] / a));
            }
        }
        // Every harmonic within 30 dB of the strongest: the peak never falls
        // short of it by more than 3 dB (weak ones overshoot: their
        // neighbours' skirts reach into the band); within 12 dB it matches to
        // 3 dB, and the highest band is the strongest harmonic.
        int checked = 0, loudestBand = 0, loudestHarmonic = 0;
        double loudestPeak = 0.0;
        for (int h = 1; h <= 11; ++h)
        {
            if (level[h] == strongest)
                loudestHarmonic = h;
            if (level[h] < 0.0316 * strongest || ratios[h].empty())
                continue;
            std::vector<double> r = ratios[h];
            std::sort(r.begin(), r.end());
            const double median = r[r.size() / 2];
            std::printf("note %d harmonic %d level %.1f dB peak/measured %.2f dB\n", note, h,
                        20.0 * std::log10(level[h]), median);
            EXPECT_GT(median, -3.0) << "note " << note << " harmonic " << h;
            if (level[h] >= 0.25 * strongest)
            {
                EXPECT_NEAR(median, 0.0, 3.0) << "note " << note << " harmonic " << h;
            }
            if (level[h] * std::pow(10.0, median / 20.0) > loudestPeak)
            {
                loudestPeak = level[h] * std::pow(10.0, median / 20.0);
                loudestBand = h;
            }
            ++checked;
        }
        EXPECT_EQ(loudestBand, loudestHarmonic) << note;
        EXPECT_GE(checked, 4) << note;
    }
}

TEST_F(RendererBankGuitar, WelchSpectrumOfTheResidualLosesTheHarmonicsOnly)
{
    const int note = 52;
    const std::vector<float> audio = Render(note);
    ASSERT_GT(audio.size(), size_t(kGuitarRate));
    const BankRun run = RunThroughBank(WithNoiseBed(audio), note);
    const std::string dir = ::testing::TempDir() + "mod_welch_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    const size_t from = kGuitarRate / 4, to = kGuitarRate * 3 / 2;
    ASSERT_TRUE(WriteFloats(dir + "/in.raw", run.input, from, to));
    ASSERT_TRUE(WriteFloats(dir + "/res.raw", run.residual, from, to));
    std::ofstream(dir + "/welch.py") << kWelchScript;
    char f0[32];
    std::snprintf(f0, sizeof f0, "%.6f", NoteToFrequency(note));
    const std::string command = "/usr/bin/python3 '" + dir + "/welch.py' '" + dir + "/in.raw' '" + dir + "/res.raw' " +
                                f0 + " > '" + dir + "/out.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream result(dir + "/out.txt");
    std::string kind;
    int h = 0;
    double change = 0.0, level = 0.0;
    int harmonics = 0, midpoints = 0;
    // The chain of eleven notches (quality 19.95) takes a little from the
    // midpoints next to the higher harmonics: its own response there.
    const double k = 1.0 / (10.0 * 1.99526231497);
    auto chain = [k](double m) {
        double re = 1.0, im = 0.0;
        for (int n = 1; n <= 11; ++n)
        {
            const double r = m / n;
            // 1 - bp = (1 - r^2) / (1 - r^2 + j k r)
            const double a = 1.0 - r * r, b = k * r;
            const double d = a * a + b * b;
            const double nre = a * a / d, nim = -a * b / d;
            const double t = re * nre - im * nim;
            im = re * nim + im * nre;
            re = t;
        }
        return 10.0 * std::log10(re * re + im * im);
    };
    while (result >> kind >> h >> change >> level)
    {
        if (kind == "H")
        {
            ++harmonics;
            std::printf("harmonic %d: input %.1f dB, residual %.1f dB lower\n", h, level, change);
            EXPECT_GE(change, 20.0) << "harmonic " << h;
        }
        else
        {
            ++midpoints;
            const double expected = chain(h + 0.5);
            std::printf("midpoint %d.5: input %.1f dB, change %.2f dB (notch chain %.2f dB)\n", h, level, change,
                        expected);
            EXPECT_NEAR(change, expected, 0.5) << "midpoint " << h;
            if (expected > -1.0)
            {
                EXPECT_LT(std::fabs(change), 1.0) << "midpoint " << h;
            }
        }
    }
    EXPECT_EQ(harmonics, 11);
    EXPECT_EQ(midpoints, 10);
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}
