/*
 * Builds, prepares and runs a bank of clippers inside an oversampler. InitOversampledStage has to
 * come first, because the other two functions dereference the oversamplers and banks it creates;
 * PrepareOversampledStage then sets the rate and clears the history. A block goes up through the
 * chosen oversampler, through one clipper per channel, and back down into the caller's samples.
 */
#include "effects/overdrive/OverdriveStage.h"

#include "effects/overdrive/HardClip.h"

namespace
{
// The process-wide choices of every stage: 2x oversampling, the first-order
// anti-aliased hard clip, the first bank.
const float kOversamplerChoice = 0.5f;
const float kClipperChoice = 1.0f;
const float kBankChoice = 0.0f;

int ChoiceIndex(const float* choice, int count)
{
    // The cast truncates, so 0.5 selects index 0 and 1.0 selects index 1; a null pointer or an
    // index outside the range also gives 0.
    const int i = choice != nullptr ? static_cast<int>(*choice) : 0;
    return i >= 0 && i < count ? i : 0;
}

template <typename Clipper>
OverdriveStage::ClipperSet MakeClipperSet(int channels)
{
    OverdriveStage::ClipperSet set;
    set.reserve(static_cast<size_t>(channels));
    // Each channel gets its own clipper because the anti-aliased kinds remember earlier inputs,
    // which channels must not share.
    for (int c = 0; c < channels; ++c)
        set.push_back(std::make_unique<Clipper>());
    return set;
}

void ResetClippers(OverdriveStage& stage, double rate, int blockSize)
{
    for (auto& bank : stage.clipperBanks)
        for (auto& set : bank)
            for (auto& clipper : set)
                clipper->Reset(rate, blockSize);
}
} // namespace

// The oversamplers go first, from the last to the first, then the clippers.
OverdriveStage::~OverdriveStage()
{
    for (int i = kOversamplers - 1; i >= 0; --i)
        oversamplers[static_cast<size_t>(i)].reset();
    clipperBanks.clear();
}

void InitOversampledStage(OverdriveStage& stage, int channelCount)
{
    stage.channelCount = channelCount;
    stage.sampleRate = 44100.0;
    stage.blockSize = 128;
    stage.activeOversampler = 0;
    stage.preparedFrames = OverdriveStage::kMaxFrames;
    for (int i = 0; i < OverdriveStage::kOversamplers; ++i)
    {
        // The second argument is the number of doubling stages, not the factor: 1, 2 and 3 give
        // 2x, 4x and 8x, in step with Factor(i).
        auto oversampler = std::make_unique<juce::dsp::Oversampling<float>>(
            static_cast<size_t>(channelCount), static_cast<size_t>(i + 1),
            juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        oversampler->initProcessing(static_cast<size_t>(stage.preparedFrames));
        stage.oversamplers[static_cast<size_t>(i)] = std::move(oversampler);
    }
    OverdriveStage::ClipperBank bank;
    // The push order is the meaning of clipperChoice: index 0 plain, 1 first order, 2 second
    // order.
    bank.push_back(MakeClipperSet<HardClip<StandardNL>>(channelCount));
    bank.push_back(MakeClipperSet<HardClip<ADAA1>>(channelCount));
    bank.push_back(MakeClipperSet<HardClip<ADAA2>>(channelCount));
    stage.clipperBanks.clear();
    stage.clipperBanks.push_back(std::move(bank));
    stage.scratch.setSize(OverdriveStage::kScratchChannels, OverdriveStage::kMaxFrames);
    stage.scratch.clear();
    stage.oversamplerChoice = &kOversamplerChoice;
    stage.clipperChoice = &kClipperChoice;
    stage.bankChoice = &kBankChoice;
}

void PrepareOversampledStage(OverdriveStage& stage, double sampleRate, int blockSize)
{
    stage.sampleRate = sampleRate;
    stage.blockSize = blockSize;
    stage.activeOversampler = ChoiceIndex(stage.oversamplerChoice, OverdriveStage::kOversamplers);
    for (auto& oversampler : stage.oversamplers)
        oversampler->reset();
    // Clippers see the raised rate: 44100 with oversampler 0 becomes 88200.
    ResetClippers(stage, sampleRate * OverdriveStage::Factor(stage.activeOversampler), blockSize);
}

void ProcessOversampledStage(OverdriveStage& stage, juce::dsp::AudioBlock<float>& block)
{
    const int o = ChoiceIndex(stage.oversamplerChoice, OverdriveStage::kOversamplers);
    // The clippers' history holds samples at the old oversampled rate, so a new factor restarts
    // them.
    if (o != stage.activeOversampler)
    {
        ResetClippers(stage, stage.sampleRate * OverdriveStage::Factor(o), stage.blockSize);
        stage.activeOversampler = o;
    }
    const auto frames = block.getNumSamples();
    // The oversamplers' buffers are sized for kMaxFrames, so a longer block, like an empty one, is
    // left as it came.
    if (frames == 0 || frames > static_cast<size_t>(OverdriveStage::kMaxFrames))
        return;
    juce::dsp::Oversampling<float>& oversampler = *stage.oversamplers[static_cast<size_t>(o)];
    juce::dsp::AudioBlock<float> up = oversampler.processSamplesUp(block);
    const auto& bank = stage.clipperBanks[static_cast<size_t>(
        ChoiceIndex(stage.bankChoice, static_cast<int>(stage.clipperBanks.size())))];
    const auto& set = bank[static_cast<size_t>(ChoiceIndex(stage.clipperChoice, OverdriveStage::kClipperKinds))];
    const auto channels = std::min(up.getNumChannels(), set.size());
    // The clippers work directly in the oversampler's own buffer, which processSamplesDown then
    // reads, so no copy is needed between the two calls.
    for (size_t c = 0; c < channels; ++c)
        set[c]->ProcessBlock(up.getChannelPointer(c), static_cast<int>(up.getNumSamples()));
    oversampler.processSamplesDown(block);
}
