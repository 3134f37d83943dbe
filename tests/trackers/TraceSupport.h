#pragma once

// Pieces of the hop-by-hop tracker traces: a sampled-audio fixture read from
// tests/trackers/fixtures, the raw float file the Python peer reads, a work
// folder of the running test's own, the hop loop that writes the dump, the
// rows every dump shares, and the peer run itself (a script of
// tests/trackers/peers that prints rows "name v1 v2 ...") with the check of
// its stage rows. Test-thread only.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "tests/trackers/ScipyPeer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iomanip>
#include <ostream>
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

// A folder of the running test's own (CTest runs tests side by side), named
// "<prefix>-<process>-<test>[-<suffix>]", directly in the temporary folder: the
// "/" of a parameterised test's name ("Test/case") becomes "_", so deleting the
// folder leaves nothing behind.
inline juce::File WorkFolder(const juce::String& prefix, const juce::String& suffix = {})
{
    const juce::String test =
        juce::String(::testing::UnitTest::GetInstance()->current_test_info()->name()).replaceCharacter('/', '_');
    const juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile(prefix + "-" + juce::String(getpid()) + "-" + test + (suffix.isEmpty() ? "" : "-" + suffix));
    folder.createDirectory();
    return folder;
}

// One traced excerpt of sampled audio (44.1 kHz; another rate is made with
// sox) at the rate the tracker is prepared with.
struct TraceCase
{
    const char* fixture;
    int rate;
};

inline void PrintTo(const TraceCase& c, std::ostream* out)
{
    *out << c.fixture << " at " << c.rate << " Hz";
}

// A case's test name, the same in every build: the fixture's stem and the
// rate ("bass_pick_excerpt_48000").
inline std::string TraceCaseName(const ::testing::TestParamInfo<TraceCase>& info)
{
    std::string name;
    for (const char* c = info.param.fixture; *c != '\0' && *c != '.'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name + "_" + std::to_string(info.param.rate);
}

// The files of one trace in a work folder of its own: the fixture's audio at
// the traced rate, written as "audio.f32" for the peer, and where the dump
// "dump.txt" goes.
struct TraceFiles
{
    juce::File folder;
    std::vector<float> audio;
    std::string audioPath;
    std::string dumpPath;
};

inline TraceFiles OpenTrace(const juce::String& prefix, const std::string& fixture, int rate)
{
    TraceFiles files;
    files.folder = WorkFolder(prefix);
    files.audio = ReadFixture(fixture, rate, files.folder);
    files.dumpPath = files.folder.getChildFile("dump.txt").getFullPathName().toStdString();
    files.audioPath = files.folder.getChildFile("audio.f32").getFullPathName().toStdString();
    WriteFloats(files.audioPath, files.audio);
    return files;
}

// Feeds the audio in 256-frame hops, calling hop(block, out, h) for each
// (it runs the tracker and writes the hop's rows to the dump); stops at the
// first fatal failure, which the caller sees through ASSERT_NO_FATAL_FAILURE.
template <typename Hop>
void TraceHops(const TraceFiles& files, Hop&& hop)
{
    SignalBlock block(256);
    block.Reserve();
    std::ofstream out(files.dumpPath);
    out << std::setprecision(9);
    const int hops = static_cast<int>(files.audio.size() / 256);
    for (int h = 0; h < hops && !::testing::Test::HasFatalFailure(); ++h)
    {
        block.frames = 256;
        block.SetMono(files.audio.data() + h * 256);
        hop(block, out, h);
    }
}

// "spectrum R v0 v1 ...": one resolution's bins.
inline void DumpSpectrum(std::ostream& out, int resolution, const float* bins, int count)
{
    out << "spectrum " << resolution;
    for (int b = 0; b < count; ++b)
        out << ' ' << bins[b];
    out << "\n";
}

// "table note score strength frequency peaks" for every note with a strength.
template <typename State>
void DumpChainTables(std::ostream& out, const State& state)
{
    for (int m = 0; m < State::kNotes; ++m)
        if (state.strength[m] > 0.0f)
            out << "table " << m << ' ' << state.chainScore[m] << ' ' << state.strength[m] << ' ' << state.frequency[m]
                << ' ' << state.chainPeaks[m].size() << "\n";
}

// "<name> id note pitch amplitude age" for every live voice, the id relative
// to firstId (the voice counter before the first hop: the peer numbers its
// voices from 1).
inline void DumpVoices(std::ostream& out, const char* name, const NoteList& notes, int32_t firstId)
{
    for (int i = 0; i < notes.LiveCount(); ++i)
    {
        const FrameVoice& v = notes.voices[i];
        out << name << ' ' << v.id - firstId << ' ' << v.note << ' ' << v.pitch.Newest() << ' ' << v.amplitude.Newest()
            << ' ' << v.age << "\n";
    }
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

// The peer's verdict: a row "hops" and, per stage, a row "largest difference,
// first hop over the stage's tolerance (-1: none)" that must show no hop over.
inline void ExpectStagesAgree(const Rows& rows, std::initializer_list<const char*> stages)
{
    ASSERT_EQ(rows.count("hops"), 1u);
    for (const char* stage : stages)
    {
        ASSERT_EQ(rows.count(stage), 1u) << stage;
        const auto& row = rows.at(stage);
        std::printf("%s: largest difference %.3g\n", stage, row[0]);
        EXPECT_EQ(row[1], -1.0) << stage << ": largest difference " << row[0] << ", first over tolerance in hop "
                                << row[1];
    }
}

// Deletes the work folder of a passed trace; a failed trace keeps its dump for
// a look.
inline void CloseTrace(const TraceFiles& files)
{
    if (!::testing::Test::HasFailure())
        files.folder.deleteRecursively();
    else
        std::printf("trace kept in %s\n", files.folder.getFullPathName().toRawUTF8());
}
} // namespace tracetest
