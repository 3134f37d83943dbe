#pragma once

// Pieces of the hop-by-hop tracker traces: a sampled-audio fixture read from
// tests/trackers/fixtures, the raw float file the Python peer reads, a work
// folder of the running test's own, and the peer run itself (a script of
// tests/trackers/peers that prints rows "name v1 v2 ...").
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tracetest
{
using Rows = std::map<std::string, std::vector<double>>;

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
    const std::string command = "sox \"" + file.getFullPathName().toStdString() + "\" -r " + std::to_string(rate) +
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
// interpreter; its rows by name, empty (and a failed expectation) when it
// fails.
inline Rows RunPeer(const std::string& script, const std::vector<std::string>& arguments)
{
    std::string command =
        "/usr/bin/python3 \"" + std::string(TONVIK_SOURCE_DIR) + "/tests/trackers/peers/" + script + "\"";
    for (const std::string& a : arguments)
        command += " \"" + a + "\"";
    command += " 2>&1";
    Rows rows;
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return rows;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    if (status != 0)
        return rows;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::string name;
        words >> name;
        std::vector<double>& values = rows[name];
        double v = 0.0;
        while (words >> v)
            values.push_back(v);
    }
    return rows;
}
} // namespace tracetest
