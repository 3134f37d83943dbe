#pragma once

#include "effects/overdrive/BaseNL.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

// The clip stage of "Clean Drive" for a fixed number of channels: three
// oversamplers (JUCE's maximum-quality polyphase IIR half-band filters, 2, 4
// and 8 times) and one bank of clippers, a set of each kind (HardClip of
// StandardNL, ADAA1, ADAA2) with one clipper per channel. Three process-wide
// choices pick the oversampler, the clipper kind and the bank on every block;
// they stand at oversampler 0 (2x), kind 1 (HardClip<ADAA1>) and bank 0.
//
// Every buffer the stage needs is made by InitOversampledStage: the
// oversamplers are prepared for blocks of up to kMaxFrames frames whatever
// block made the stage, and an eight-channel scratch buffer of that length is
// part of the stage, so running it allocates nothing.
//
// Threads: made, prepared and run by the overdrive's audio pass (or before any
// audio runs); one thread at a time.
struct OverdriveStage
{
    static constexpr int kMaxFrames = 256;
    static constexpr int kOversamplers = 3;
    static constexpr int kClipperKinds = 3;
    static constexpr int kScratchChannels = 8;

    using ClipperSet = std::vector<std::unique_ptr<BaseNL>>;
    using ClipperBank = std::vector<ClipperSet>;

    int channelCount = 0;
    const float* oversamplerChoice = nullptr;
    const float* clipperChoice = nullptr;
    const float* bankChoice = nullptr;
    std::vector<ClipperBank> clipperBanks;
    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, kOversamplers> oversamplers;
    double sampleRate = 44100.0;
    int blockSize = 128;
    int activeOversampler = 0;
    // The longest block (frames before oversampling) the oversamplers are
    // prepared for: always kMaxFrames.
    int preparedFrames = 0;
    // Eight channels of kMaxFrames for the blocks whose channels are not
    // stored apart (the eight-channel kind).
    juce::AudioBuffer<float> scratch;

    OverdriveStage() = default;
    ~OverdriveStage();
    OverdriveStage(const OverdriveStage&) = delete;
    OverdriveStage& operator=(const OverdriveStage&) = delete;

    // Oversampling factor of oversampler i (2, 4, 8).
    static int Factor(int oversampler) { return 2 << oversampler; }
};

// Fills a new stage for the channel count: all fields cleared, rate 44100,
// block size 128, the three oversamplers (prepared for kMaxFrames), the bank
// of three clipper sets, the scratch buffer and the three choices.
void InitOversampledStage(OverdriveStage& stage, int channelCount);
// Stores rate and block size, takes the oversampler choice as the active one,
// restarts the oversamplers and resets every clipper. Allocates nothing.
void PrepareOversampledStage(OverdriveStage& stage, double sampleRate, int blockSize);
// The channels of the block (stage.channelCount of them, at most kMaxFrames
// frames) up-sampled, clipped by the chosen clippers and down-sampled back in
// place. Allocates nothing.
void ProcessOversampledStage(OverdriveStage& stage, juce::dsp::AudioBlock<float>& block);
