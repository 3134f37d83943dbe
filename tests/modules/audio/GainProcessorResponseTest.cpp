// The tone stage's EQ (scoop, low cut, mid band, high cut) judged by scipy:
// the impulse response of the filters at each preset against freqz of the
// textbook biquad formulas (bilinear transform with prewarping), within
// 0.1 dB from 20 Hz to 20 kHz wherever the response is above -40 dB.
#include "modules/audio/GainProcessor.h"
#include "modules/audio/ToneStageFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using RerozIzev::GainProcessor;
using RerozIzev::ToneStageFilters;

namespace
{
// Compares the C++ filters with an independent calculation in Python. The test feeds an impulse
// through the filters for each preset and rate, stores the responses as raw 32-bit floats, and
// lists the cases in a text file. This script rebuilds the expected curve from the same notes and
// gains, measures the stored response, and prints the case name, the number of compared
// frequencies and the largest deviation. The test then parses those lines and requires one per
// case.
constexpr const char* kPeer = R"(import sys
import numpy as np
from scipy.signal import freqz

def biquad(kind, fs, f0, q):
    w0 = 2 * np.pi * f0 / fs
    alpha = np.sin(w0) / (2 * q)
    c = np.cos(w0)
    if kind == 'lp':
        b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
    elif kind == 'hp':
        b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
    else:
        b = [alpha, 0.0, -alpha]
    a = [1 + alpha, -2 * c, 1 - alpha]
    return np.array(b) / a[0], np.array(a) / a[0]

def response(kind, fs, f0, q, freqs):
    b, a = biquad(kind, fs, f0, q)
    return freqz(b, a, worN=freqs, fs=fs)[1]

def note(n):
    return 440.0 * 2 ** ((n - 69) / 12)

for line in open(sys.argv[1]):
    name, fs, bass, mid, high, amount, path = line.split()
    fs = float(fs)
    freqs = np.geomspace(20, 20000, 600)
    h = (1 - 0.68377 * response('bp', fs, 800, 0.707, freqs))
    h = h * response('hp', fs, note(int(bass)), 1 / np.sqrt(2), freqs)
    h = h * (1 + float(amount) * response('bp', fs, note(int(mid)), 0.707, freqs))
    h = h * response('lp', fs, note(int(high)), 1 / np.sqrt(2), freqs)
    ir = np.fromfile(path, dtype='<f4')
    measured = freqz(ir, [1.0], worN=freqs, fs=fs)[1]
    want = 20 * np.log10(np.abs(h))
    got = 20 * np.log10(np.maximum(np.abs(measured), 1e-30))
    audible = want > -40
    print(name, int(np.count_nonzero(audible)), float(np.max(np.abs(got[audible] - want[audible]))))
)";

// Collects what the command prints on its standard output. If the pipe cannot be opened the result
// stays empty, and a non-zero exit adds a remark that does not parse as a result line; the final
// count of cases exposes both.
std::string RunPeer(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        if (pclose(pipe) != 0)
            out += "(exit status not 0)";
    }
    return out;
}
} // namespace

TEST(GainProcessorResponse, PresetFiltersMatchScipyFreqz)
{
    const juce::File folder = juce::File::createTempFile("tonvik_tonestage");
    ASSERT_TRUE(folder.createDirectory());
    juce::String list;
    int cases = 0;
    for (const int rate : {44100, 48000})
        for (int program = 0; program < GainProcessor::kPresetCount; ++program)
        {
            GainProcessor preset(rate);
            preset.setCurrentProgram(program);
            const int bass = preset.bassCut->get(), mid = preset.midFreq->get(), high = preset.driveTone->get();
            // The mid band is added to the unfiltered signal, so the dry part of 1 is subtracted:
            // 15 dB is a factor of 5.623 and gives 4.623, and 0 dB gives 0, which leaves the
            // signal alone.
            const float amount = std::pow(10.0f, preset.midGain->get() / 20.0f) - 1.0f;

            // New filters start at rest, so no tail of the previous preset enters this response.
            // Limiter, gate and overdrive are bypassed because an impulse response describes
            // linear stages only.
            ToneStageFilters filters(rate);
            filters.SetCutNotes(bass, high);
            filters.SetMidNote(mid);
            // About 0.7 seconds leave room for the slow decay of the low cut; a response cut short
            // would distort the lowest frequencies.
            std::vector<float> ir(32768);
            for (size_t i = 0; i < ir.size(); ++i)
                ir[i] = filters.HighCut(filters.MidBand(filters.ScoopAndLowCut(i == 0 ? 1.0f : 0.0f), amount));
            const juce::File raw = folder.getChildFile("ir" + juce::String(cases) + ".f32");
            ASSERT_TRUE(raw.replaceWithData(ir.data(), ir.size() * sizeof(float)));
            // The script splits on white space into seven fields, so neither the name nor the path
            // may contain a space.
            list << rate << "/" << program << " " << rate << " " << bass << " " << mid << " " << high << " "
                 << juce::String(amount, 9) << " " << raw.getFullPathName() << "\n";
            ++cases;
        }
    const juce::File listFile = folder.getChildFile("cases.txt");
    const juce::File script = folder.getChildFile("peer.py");
    ASSERT_TRUE(listFile.replaceWithText(list));
    ASSERT_TRUE(script.replaceWithText(kPeer));
    // Debian's interpreter, which python3-scipy installs into.
    const std::string out = RunPeer("/usr/bin/python3 \"" + script.getFullPathName().toStdString() + "\" \"" +
                                    listFile.getFullPathName().toStdString() + "\"");
    // RunPeer returns after the script has ended, so the files are no longer being read.
    folder.deleteRecursively();

    std::istringstream lines(out);
    std::string name;
    int audible = 0;
    double worst = 0.0;
    int seen = 0;
    while (lines >> name >> audible >> worst)
    {
        ++seen;
        // At least half of the 600 frequencies must be loud enough to compare, otherwise a small
        // deviation would mean little.
        EXPECT_GT(audible, 300) << name;
        EXPECT_LT(worst, 0.1) << name;
    }
    EXPECT_EQ(seen, cases) << out;
}
