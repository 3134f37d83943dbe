#pragma once

// Pieces of the hop-by-hop tracker traces: a sampled-audio fixture read from
// tests/trackers/fixtures, the raw float file the Python peer reads, a work
// folder of the running test's own, and the peer run itself (a script of
// tests/trackers/peers that prints rows "name v1 v2 ...").
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include "tests/trackers/ScipyPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tracetest
{
using Rows = scipypeer::Rows;

// The first channel of a WAV file; empty when it cannot be read.
inline std::vector<float> ReadWav(const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return std::vector<float>(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
}

// A fixture of tests/trackers/fixtures (44.1 kHz), resampled by sox into the
// work folder when another rate is asked for; empty on failure.
inline std::vector<float> ReadFixture(const std::string& name, int rate, const juce::File& folder)
{
    const juce::File file(juce::String(TONVIK_SOURCE_DIR) + "/tests/trackers/fixtures/" + name);
    if (rate == 44100)
        return ReadWav(file);
    const juce::File resampled = folder.getChildFile("resampled.wav");
    const std::string command = "sox \"" + file.getFullPathName().toStdString() + "\" -D -r " + std::to_string(rate) +
                                " \"" + resampled.getFullPathName().toStdString() + "\"";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadWav(resampled);
}

// Little-endian float32, as numpy's fromfile(dtype="<f4") reads it.
inline void WriteFloats(const std::string& path, const std::vector<float>& values)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

// A folder of the running test's own (CTest runs tests side by side).
inline juce::File WorkFolder(const juce::String& prefix)
{
    const juce::String test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile(prefix + "-" + juce::String(getpid()) + "-" + test);
    folder.createDirectory();
    return folder;
}

// Runs tests/trackers/peers/<script> with the arguments in Debian's
// interpreter (through the SciPy peer runner); its rows by name, empty (and a
// failed expectation) when it fails.
inline Rows RunPeer(const std::string& script, const std::vector<std::string>& arguments)
{
    auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (char c : text)
            out += (c == '\\' || c == '\'') ? std::string("\\") + c : std::string(1, c);
        return out + "'";
    };
    std::string argv = "[" + quoted(std::string(TONVIK_SOURCE_DIR) + "/tests/trackers/peers/" + script);
    for (const std::string& a : arguments)
        argv += ", " + quoted(a);
    return scipypeer::Run("import runpy, sys\nsys.argv = " + argv +
                          "]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n");
}
} // namespace tracetest
