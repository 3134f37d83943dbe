#pragma once

// Pieces of the media-player tests: a module API with a chosen engine rate
// and transport that keeps its log lines, an engine for the audio formats,
// sound files made with sox in a work folder of the running test, and audio
// passes at the engine's 128 frames.
#include "core/SignalBlock.h"
#include "engine/OndrelEngine.h"
#include "modules/audio/MediaModule.h"
#include "modules/audio/MediaPlayer.h"
#include "tests/modules/midi/MidiModuleTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace mediatest
{
constexpr int kMediaRate = 48000;
constexpr double kMediaBeatsPerBlock = 128.0 / kMediaRate * 2.0; // at 120 BPM

class MediaAPI : public miditest::TableAPI
{
public:
    void GetSampleRate(int& r, int& f) override
    {
        r = rate;
        f = 128;
    }
    TransportState GetPosition() override
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return transport;
    }
    void LogText(const char* text, bool) override
    {
        const std::lock_guard<std::mutex> hold(mutex);
        lines.push_back(text);
    }
    int CountLines(const std::string& text)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        int n = 0;
        for (const std::string& line : lines)
            n += line == text ? 1 : 0;
        return n;
    }
    void SetTransport(bool playing, double songPosition, int32_t tempo = 120)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        transport.playing = playing;
        transport.songPosition = songPosition;
        transport.tempo = tempo;
    }

    int rate = kMediaRate;
    std::mutex mutex;
    TransportState transport;
    std::vector<std::string> lines;
};

class MediaQuietLogger : public juce::Logger
{
public:
    void logMessage(const juce::String&) override {}
};

struct MediaApis
{
    MediaApis() : proxy(&parent, 5) {}
    MediaAPI parent;
    SecretModuleAPI proxy;
};

// A folder of the running test's own (tests run side by side), removed at
// the end.
class MediaWorkFolder
{
public:
    MediaWorkFolder()
    {
        const juce::String test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("tonvik-media-" + juce::String(getpid()) + "-" + test);
        folder.deleteRecursively();
        folder.createDirectory();
    }
    ~MediaWorkFolder() { folder.deleteRecursively(); }
    juce::File operator/(const char* name) const { return folder.getChildFile(name); }
    juce::File folder;
};

inline bool MediaShell(const std::string& command)
{
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

inline std::string MediaQuoted(const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

// sox -n ... file synth <synth>: options such as "-r 48000 -c 1 -b 16".
inline juce::File MakeSound(const juce::File& file, const std::string& options, const std::string& synth,
                            const std::string& type = "")
{
    const std::string typed = type.empty() ? "" : " -t " + type;
    EXPECT_TRUE(MediaShell("sox -n " + options + typed + " " + MediaQuoted(file) + " synth " + synth))
        << file.getFileName();
    return file;
}

// The first channel of a file as sox decodes it, at its own rate.
inline std::vector<float> SoxSamples(const juce::File& file)
{
    const juce::File raw = file.getSiblingFile(file.getFileName() + ".f32");
    EXPECT_TRUE(
        MediaShell("sox " + MediaQuoted(file) + " -t f32 -e floating-point -c 1 " + MediaQuoted(raw) + " remix 1"));
    juce::MemoryBlock bytes;
    raw.loadFileAsData(bytes);
    raw.deleteFile();
    std::vector<float> samples(bytes.getSize() / sizeof(float));
    std::memcpy(samples.data(), bytes.getData(), samples.size() * sizeof(float));
    return samples;
}

// One audio pass of the module at 128 frames: a mono input of value x; the
// block's stereo area afterwards.
inline const SignalBlock::StereoArea& MediaPass(MediaModule& module, SignalBlock& block, float x = 0.0f)
{
    auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
    std::fill(std::begin(mono->samples), std::begin(mono->samples) + 128, x);
    OndrelFrame frame;
    module.ProcessAudioFrame(block, &frame);
    return *block.Stereo();
}
} // namespace mediatest
