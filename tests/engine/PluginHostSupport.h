#pragma once

#include "tests/support/FluidsynthRender.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plugintest
{
// The plug-ins keep their preferences, logs and patches in the user data
// folder, which a plug-in finds once per process, from HOME when its first
// instance starts: every plug-in instance of the test program starts with
// HOME in the same fresh folder, removed when the program ends.
class PrivateHome
{
public:
    PrivateHome() : folder(Folder())
    {
        Keep("HOME", oldHome);
        Keep("XDG_CONFIG_HOME", oldConfig);
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", folder.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    }
    ~PrivateHome()
    {
        Restore("HOME", oldHome);
        Restore("XDG_CONFIG_HOME", oldConfig);
    }
    // The log a plug-in's controller writes, by its file name.
    juce::File Log(const juce::String& name) const { return folder.getChildFile(".config/Corvane").getChildFile(name); }

    const juce::File folder;

private:
    struct Owned
    {
        Owned() : folder(juce::File::createTempFile("tonvik_plugin_home")) { folder.createDirectory(); }
        ~Owned() { folder.deleteRecursively(); }
        juce::File folder;
    };
    static const juce::File& Folder()
    {
        static const Owned owned;
        return owned.folder;
    }
    static void Keep(const char* name, std::unique_ptr<std::string>& store)
    {
        if (const char* value = std::getenv(name))
            store = std::make_unique<std::string>(value);
    }
    static void Restore(const char* name, const std::unique_ptr<std::string>& store)
    {
        if (store)
            setenv(name, store->c_str(), 1);
        else
            unsetenv(name);
    }
    std::unique_ptr<std::string> oldHome, oldConfig;
};

// A note-on the plug-in sent, at its sample counted from the first sample of
// what was played.
struct NoteOn
{
    int64_t sample = 0;
    int note = 0;
};

// One instance of a built plug-in, hosted through JUCE's plug-in format the
// way a DAW hosts it: prepared for blocks of up to maxBlock frames, in
// real-time mode, fed a mono guitar on its first input channel. The host's
// own thread (the test's) plays the audio thread.
class HostedPlugin
{
public:
    static constexpr double kRate = 48000.0;

    HostedPlugin(juce::AudioPluginFormat& format, const juce::String& fileOrBundle, int maxBlock) : maximum(maxBlock)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, fileOrBundle);
        if (types.size() != 1)
        {
            error = "no single plug-in in " + fileOrBundle;
            return;
        }
        instance = format.createInstanceFromDescription(*types[0], kRate, maxBlock, error);
        if (instance == nullptr)
            return;
        instance->setNonRealtime(false);
        instance->setRateAndBufferSizeDetails(kRate, maxBlock);
        instance->prepareToPlay(kRate, maxBlock);
        channels = std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        buffer.setSize(channels, maxBlock);
    }
    ~HostedPlugin()
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    bool IsReady() const { return instance != nullptr && channels >= 1; }

    // One block of n frames of input (null: silence); the MIDI the plug-in
    // sent comes back in midi.
    void Block(const float* input, int n)
    {
        buffer.setSize(channels, n, false, false, true);
        buffer.clear();
        if (input != nullptr)
            buffer.copyFrom(0, 0, input, n);
        midi.clear();
        const float in = buffer.getMagnitude(0, 0, n);
        instance->processBlock(buffer, midi);
        inputPeak = std::max(inputPeak, in);
        for (int k = 0; k < buffer.getNumChannels(); ++k)
            outputPeak = std::max(outputPeak, buffer.getMagnitude(k, 0, n));
    }

    // Plays silence in 128-frame blocks until the plug-in sends MIDI (its
    // rack starts playing with the MIDI output's set-up messages), then
    // another quarter of a second. False when nothing came within the time.
    bool WaitForMidi(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
        {
            Block(nullptr, 128);
            if (!midi.isEmpty())
            {
                for (int i = 0; i < 94; ++i)
                    Block(nullptr, 128);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Plays the recording and a second or a little more of silence in blocks
    // of the sizes nextSize gives (at most the prepared maximum), and returns
    // the note-ons, counted from the recording's first sample. The tracker
    // analyses hops of two engine blocks: recordings played into one instance
    // meet the hops alike, those of different instances may not (that
    // depends on how many blocks each played before).
    std::vector<NoteOn> Play(const std::vector<float>& recording, const std::function<int()>& nextSize)
    {
        std::vector<float> stream(recording);
        stream.resize(stream.size() + static_cast<size_t>(kRate), 0.0f);
        // Whole 512-frame lengths: the next recording starts at the same
        // place of the tracker's hops (256 frames) as this one.
        stream.resize((stream.size() + 511) / 512 * 512, 0.0f);
        std::vector<NoteOn> notes;
        size_t at = 0;
        while (at < stream.size())
        {
            const int n = static_cast<int>(
                std::min<size_t>(static_cast<size_t>(juce::jlimit(1, maximum, nextSize())), stream.size() - at));
            Block(stream.data() + at, n);
            for (const auto event : midi)
                if (event.getMessage().isNoteOn())
                    notes.push_back(
                        {static_cast<int64_t>(at) + event.samplePosition, event.getMessage().getNoteNumber()});
            at += static_cast<size_t>(n);
        }
        return notes;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    // The loudest sample of every block played so far, in and out.
    float inputPeak = 0.0f, outputPeak = 0.0f;

private:
    int maximum = 0;
    int channels = 0;
};

#if defined(TONVIK_VST3_BINARY) && defined(TONVIK_VST2_BINARY)
// Twelve notes of an E major arpeggio up and down on a steel-string guitar,
// a quarter of a second apart, each ringing into the next.
inline const std::vector<float>& Arpeggio()
{
    static const std::vector<float> audio = [] {
        std::vector<fluidtest::TimedNote> notes;
        const int pitches[] = {40, 44, 47, 52, 56, 59, 64, 59, 56, 52, 47, 44};
        for (int i = 0; i < 12; ++i)
            notes.push_back({0.3 + 0.25 * i, 0.4, pitches[i]});
        return fluidtest::Render(notes, 25, static_cast<int>(HostedPlugin::kRate),
                                 std::string(TONVIK_BINARY_DIR) + "/hosted-plugin-arpeggio");
    }();
    return audio;
}

struct Format
{
    const char* name;
    std::unique_ptr<juce::AudioPluginFormat> (*make)();
    juce::String file;
};

inline std::vector<Format> Formats()
{
    const juce::File vst3(TONVIK_VST3_BINARY);
    return {{"VST3", [] { return std::unique_ptr<juce::AudioPluginFormat>(new juce::VST3PluginFormat); },
             vst3.getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName()},
            {"VST2", [] { return std::unique_ptr<juce::AudioPluginFormat>(new juce::VSTPluginFormat); },
             juce::File(TONVIK_VST2_BINARY).getFullPathName()}};
}

inline std::string Describe(const std::vector<NoteOn>& notes)
{
    std::string text;
    for (const NoteOn& n : notes)
        text += " " + std::to_string(n.note) + "@" + std::to_string(n.sample);
    return text;
}

// The same notes in the same order, each within one engine block of where
// the reference has it.
inline void ExpectSameNotes(const std::vector<NoteOn>& reference, const std::vector<NoteOn>& notes)
{
    SCOPED_TRACE("reference:" + Describe(reference) + "\nheard:" + Describe(notes));
    ASSERT_EQ(notes.size(), reference.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ(notes[i].note, reference[i].note) << i;
        EXPECT_LE(std::abs(notes[i].sample - reference[i].sample), 128)
            << "note " << i << " (" << notes[i].note << ") at " << notes[i].sample << ", reference "
            << reference[i].sample;
    }
}

// Tests that play the arpeggio: skipped where fluidsynth or its soundfont
// is missing.
class ArpeggioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fluidtest::HaveRenderer())
            GTEST_SKIP() << "fluidsynth or " << fluidtest::kSoundFont << " missing";
        ASSERT_GT(Arpeggio().size(), static_cast<size_t>(3.0 * HostedPlugin::kRate));
    }
};
#endif
} // namespace plugintest
