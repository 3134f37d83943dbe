#pragma once

// Pieces of the SFZ sampler tests: banks of sox-made samples in a temporary
// folder, the sampler on its own proxy API over a test API at 48 kHz (as a
// module host gives it), the audio formats the engine registers, and blocks
// of note frames.
#include "core/SignalBlock.h"
#include "core/juce/CafAudioFormat.h"
#include "instruments/samplers/SFZSamplerModule.h"
#include "tests/instruments/MODTestSupport.h"
#include "tests/instruments/SamplerTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace sfztest
{
// CAF and the basic formats, as OndrelEngine::GetAudioFormatManager registers them.
inline std::unique_ptr<juce::AudioFormatManager> MakeFormats()
{
    auto formats = std::make_unique<juce::AudioFormatManager>();
    formats->registerFormat(new CafAudioFormat(), false);
    formats->registerBasicFormats();
    return formats;
}

// A 44.1 kHz mono 16-bit sine of one second at the frequency of a MIDI note,
// at the given peak.
inline bool MakeToneFile(const juce::File& file, int note, double peak = 0.5, const char* wave = "sine")
{
    const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    return samplertest::Sox("-n -r 44100 -c 1 -b 16 " + samplertest::Quoted(file) + " synth 1 " + wave + " " +
                            std::to_string(hz) + " vol " + std::to_string(peak));
}

// A bank of two groups: "Group 1" with tones at key centres 48 and 72,
// "Group 2" with one tone at key centre 60 (files g1_48.wav, g1_72.wav,
// g2_60.wav, referred to relative to the bank).
struct TwoGroupBank
{
    samplertest::TempFolder files;
    juce::File bank = files["two.sfz"];
    bool made = false;

    TwoGroupBank()
    {
        made = MakeToneFile(files["g1_48.wav"], 48) && MakeToneFile(files["g1_72.wav"], 72) &&
               MakeToneFile(files["g2_60.wav"], 60) &&
               bank.replaceWithText("<group>\n<region> sample=g1_48.wav pitch_keycenter=48 hikey=60\n"
                                    "<region> sample=g1_72.wav pitch_keycenter=72 lokey=61 hikey=127\n"
                                    "<group>\n<region> sample=g2_60.wav pitch_keycenter=60\n");
    }
};

// The sampler on a proxy API at 48 kHz with its note player and block.
struct SamplerRig
{
    explicit SamplerRig(const juce::String& bank, const LoadData& data = {})
        : apis(48000, 128), formats(MakeFormats()),
          sampler(std::make_unique<SFZSamplerModule>(apis.proxy, bank, data, *formats))
    {
        sampler->Prepare(true, 48000, 128);
        Publish();
    }
    // The audio table follows the edit table, as the player does before a block.
    void Publish() { apis.parent.Publish(); }

    // One block of the player's frame; the output copied out.
    void Block(int frames = 128)
    {
        block.frames = frames;
        block.MakeCleared(SignalBlock::kStereo);
        sampler->ProcessAudioFrame(block, player.Frame());
        const SignalBlock::StereoArea* o = block.AsStereo();
        left.assign(o->left, o->left + frames);
        right.assign(o->right, o->right + frames);
        player.Next();
    }
    // A block with no notes (adopts the groups handed over).
    void Empty()
    {
        player.Next();
        Block();
    }
    double Rms() const
    {
        double sum = 0.0;
        for (float s : left)
            sum += double(s) * s;
        return left.empty() ? 0.0 : std::sqrt(sum / left.size());
    }

    modtest::Apis apis;
    std::unique_ptr<juce::AudioFormatManager> formats;
    std::unique_ptr<SFZSamplerModule> sampler;
    modtest::NotePlayer player;
    SignalBlock block{128};
    std::vector<float> left, right;
};
} // namespace sfztest
