// "Clean Drive": its knob and gains, the smoothed drive, the clip level of a
// full-scale sine, the stage and its rebuilds, every block kind it processes
// (each channel as a mono block would come out), blocks that pass untouched,
// blocks longer than the one that made the stage, and no allocation after
// the first block.
#include "EffectModuleTestSupport.h"
#include "TimeEffectTestSupport.h"

#include "core/Texture.h"
#include "effects/overdrive/HardClip.h"
#include "effects/overdrive/OverdriveModule.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
struct DriveRig
{
    explicit DriveRig(double drive = 0.1, int rate = 44100) : apis(rate)
    {
        module = std::make_unique<OverdriveModule>(apis.proxy);
        module->modulations[OverdriveModule::kDrive].SetValue(drive);
        apis.parent.Publish();
        module->Prepare(false, rate, 128);
    }
    effecttest::Apis apis;
    std::unique_ptr<OverdriveModule> module;
};

// Input of channel c at sample k: a sine of its own amplitude and pitch.
float ChannelInput(int c, int k)
{
    return (0.15f + 0.1f * static_cast<float>(c)) * std::sin(0.031f * static_cast<float>((c + 1) * k));
}

// blocks blocks of frames frames of the kind through the module; channel c
// of every block, appended, in channels[c].
std::vector<std::vector<float>> RunKind(OverdriveModule& module, int32_t kind, int blocks, int frames,
                                        const std::function<float(int, int)>& input)
{
    const int channels = OverdriveModule::ChannelCountOf(kind);
    std::vector<std::vector<float>> out(static_cast<size_t>(channels));
    SignalBlock block(frames);
    block.Reserve();
    OndrelFrame frame;
    for (int b = 0; b < blocks; ++b)
    {
        block.MakeCleared(kind);
        for (int k = 0; k < frames; ++k)
            for (int c = 0; c < channels; ++c)
            {
                const float x = input(c, b * frames + k);
                switch (kind)
                {
                    case SignalBlock::kMono: block.Mono()->samples[k] = x; break;
                    case SignalBlock::kStereo: (c == 0 ? block.Stereo()->left : block.Stereo()->right)[k] = x; break;
                    case SignalBlock::kEightChannels:
                    {
                        SignalBlock::EightChannelArea* area = block.EightChannels();
                        float(*group)[4] = c < 4 ? area->low : area->high; // row pointers: see the module
                        group[k][c % 4] = x;
                    }
                    break;
                    default:
                    {
                        SignalBlock::StereoArea& bus = block.StereoBuses()->bus[c / 2];
                        (c % 2 == 0 ? bus.left : bus.right)[k] = x;
                    }
                }
            }
        EXPECT_EQ(module.ProcessAudioFrame(block, &frame), &frame);
        for (int k = 0; k < frames; ++k)
            for (int c = 0; c < channels; ++c)
            {
                float y = 0.0f;
                switch (kind)
                {
                    case SignalBlock::kMono: y = block.Mono()->samples[k]; break;
                    case SignalBlock::kStereo: y = (c == 0 ? block.Stereo()->left : block.Stereo()->right)[k]; break;
                    case SignalBlock::kEightChannels:
                    {
                        const SignalBlock::EightChannelArea* area = block.EightChannels();
                        const float(*group)[4] = c < 4 ? area->low : area->high;
                        y = group[k][c % 4];
                    }
                    break;
                    default:
                    {
                        SignalBlock::StereoArea& bus = block.StereoBuses()->bus[c / 2];
                        y = (c % 2 == 0 ? bus.left : bus.right)[k];
                    }
                }
                out[static_cast<size_t>(c)].push_back(y);
            }
    }
    return out;
}
} // namespace

TEST(OverdriveModule, DriveKnobDefaultsAndGains)
{
    DriveRig rig;
    EXPECT_FLOAT_EQ(rig.module->modulations[OverdriveModule::kDrive].x1, 0.1f);
    EXPECT_FLOAT_EQ(rig.module->modulations[OverdriveModule::kUnused].x1, 0.38f);
    EXPECT_EQ(OverdriveModule::DriveText(0.1), "4dB");
    EXPECT_EQ(OverdriveModule::DriveText(0.0), "0dB");
    EXPECT_EQ(OverdriveModule::DriveText(0.6), "24dB");
    EXPECT_EQ(OverdriveModule::DriveText(1.0), "40dB");
    EXPECT_NEAR(OverdriveModule::TargetGain(0.0), 1.0, 1e-6);
    EXPECT_NEAR(OverdriveModule::TargetGain(1.0), 100.0, 1e-3);
    EXPECT_NEAR(OverdriveModule::MakeupGain(OverdriveModule::TargetGain(0.0)), 1.000833, 1e-6);
    EXPECT_NEAR(OverdriveModule::MakeupGain(OverdriveModule::TargetGain(1.0)), 0.050005, 1e-6);
    EXPECT_EQ(rig.module->kind, 1);
}

// g = 0.95 g + 0.05 target once per block, from 0: the first block plays at
// 0.05 x the target, and 20 blocks take it to 1 - 1/e of the way.
TEST(OverdriveModule, TheDriveGainFadesInWithATimeConstantOfAbout20Blocks)
{
    DriveRig rig(1.0);
    const double target = OverdriveModule::TargetGain(1.0);
    std::vector<double> gains;
    for (int b = 0; b < 60; ++b)
    {
        RunKind(*rig.module, SignalBlock::kStereo, 1, 128, ChannelInput);
        gains.push_back(rig.module->GetSmoothedGain());
    }
    EXPECT_NEAR(gains[0], 0.05 * target, 1e-9);
    for (size_t b = 0; b < gains.size(); ++b)
        EXPECT_NEAR(gains[b], target * (1.0 - std::pow(0.95, static_cast<double>(b + 1))), 1e-6 * target) << b;
    const double atTwenty = gains[19] / target;
    EXPECT_GT(atTwenty, 0.6);
    EXPECT_LT(atTwenty, 0.67);
}

// DRIVE 1: a full-scale sine leaves as a clipped wave of about +-0.05; DRIVE 0:
// a quiet sine leaves at its own level.
TEST(OverdriveModule, AFullScaleSineAtFullDriveLeavesAtAbout5Hundredths)
{
    const auto sine = [](float amplitude) {
        return [amplitude](int, int k) { return amplitude * std::sin(2.0f * 3.14159265f * 220.0f * k / 44100.0f); };
    };
    DriveRig loud(1.0);
    const auto out = RunKind(*loud.module, SignalBlock::kStereo, 200, 128, sine(1.0f));
    const auto settled = std::vector<float>(out[0].end() - 44100 / 2, out[0].end());
    // A square wave of +-0.05 with the ringing of the half-band filters
    // (not linear in phase) at its edges: most samples sit at the plateaus.
    std::vector<float> magnitudes;
    for (float v : settled)
        magnitudes.push_back(std::fabs(v));
    std::sort(magnitudes.begin(), magnitudes.end());
    EXPECT_NEAR(magnitudes[magnitudes.size() / 2], 0.05f, 0.004f);
    EXPECT_LT(magnitudes.back(), 0.075f);
    const float peak = *std::max_element(settled.begin(), settled.end());
    const float trough = *std::min_element(settled.begin(), settled.end());
    EXPECT_GT(peak, 0.045f);
    EXPECT_LT(trough, -0.045f);

    DriveRig quiet(0.0);
    const auto soft = RunKind(*quiet.module, SignalBlock::kMono, 200, 128, sine(0.1f));
    const float softPeak = *std::max_element(soft[0].end() - 44100 / 2, soft[0].end());
    EXPECT_NEAR(softPeak, 0.1f, 0.002f);
}

// Mono, stereo, eight channels and four stereo buses: every channel comes out
// as the same input would as a mono block.
TEST(OverdriveModule, EveryAudioKindIsProcessedChannelByChannel)
{
    constexpr int kBlocks = 40;
    const int kinds[] = {SignalBlock::kMono, SignalBlock::kStereo, SignalBlock::kEightChannels,
                         SignalBlock::kStereoBuses};
    for (const int kind : kinds)
    {
        DriveRig rig(0.7);
        const auto out = RunKind(*rig.module, kind, kBlocks, 128, ChannelInput);
        for (size_t c = 0; c < out.size(); ++c)
        {
            DriveRig mono(0.7);
            const auto reference = RunKind(*mono.module, SignalBlock::kMono, kBlocks, 128,
                                           [c](int, int k) { return ChannelInput(static_cast<int>(c), k); });
            ASSERT_EQ(out[c].size(), reference[0].size());
            float difference = 0.0f, level = 0.0f;
            for (size_t k = 0; k < out[c].size(); ++k)
            {
                difference = std::max(difference, std::fabs(out[c][k] - reference[0][k]));
                if (k >= out[c].size() - 256)
                    level = std::max(level, std::fabs(out[c][k]));
            }
            EXPECT_LT(difference, 1e-6f) << "kind " << kind << ", channel " << c;
            // Driven 28 dB into the clip, the last blocks leave at about the
            // make-up gain, well below the input.
            const float amplitude = 0.15f + 0.1f * static_cast<float>(c);
            EXPECT_GT(level, 0.04f) << "kind " << kind << ", channel " << c;
            EXPECT_LT(level, 0.5f * amplitude) << "kind " << kind << ", channel " << c;
        }
        ASSERT_NE(rig.module->GetStage(), nullptr);
        EXPECT_EQ(rig.module->GetStage()->channelCount, OverdriveModule::ChannelCountOf(kind));
    }
}

TEST(OverdriveModule, AChannelCountChangeRebuildsTheStageOtherBlocksKeepIt)
{
    DriveRig rig(0.5);
    EXPECT_EQ(rig.module->GetStage(), nullptr);
    RunKind(*rig.module, SignalBlock::kMono, 1, 128, ChannelInput);
    const OverdriveStage* mono = rig.module->GetStage();
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->channelCount, 1);
    RunKind(*rig.module, SignalBlock::kMono, 1, 64, ChannelInput);
    EXPECT_EQ(rig.module->GetStage(), mono);

    // A new stage has a new clipper history: its stereo output is a fresh
    // module's (the smoothed gain apart, which runs on).
    RunKind(*rig.module, SignalBlock::kStereo, 1, 128, ChannelInput);
    const OverdriveStage* stereo = rig.module->GetStage();
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(stereo->channelCount, 2);
    EXPECT_EQ(stereo->activeOversampler, 0);
    EXPECT_EQ(OverdriveStage::Factor(stereo->activeOversampler), 2);
    RunKind(*rig.module, SignalBlock::kStereo, 1, 128, ChannelInput);
    EXPECT_EQ(rig.module->GetStage(), stereo);
}

TEST(OverdriveModule, BlocksWithoutAudioPassUntouched)
{
    DriveRig rig(1.0);
    OndrelFrame frame;
    SignalBlock none(128);
    EXPECT_EQ(rig.module->ProcessAudioFrame(none, &frame), &frame);
    EXPECT_EQ(none.kind, SignalBlock::kNone);

    SignalBlock split(128);
    SignalBlock::SplitArea* area = split.AsSplit(44100.0);
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < SignalBlock::kMaxFrames; ++k)
            area->part[p][k] = 2.0f * std::sin(0.01f * static_cast<float>(k + 300 * p));
    SignalBlock::SplitArea before = *area;
    rig.module->ProcessAudioFrame(split, &frame);
    ASSERT_EQ(split.kind, SignalBlock::kSplit);
    EXPECT_EQ(std::memcmp(split.Split(), &before, sizeof before), 0);
    EXPECT_EQ(rig.module->GetStage(), nullptr);
    EXPECT_EQ(rig.module->GetSmoothedGain(), 0.0);
}

// A stage made by a 64-frame block runs 256-frame blocks as a stage made by
// a 256-frame block does: oversamplers ready for the longest block. The
// reference is the stage's path built here from its parts.
TEST(OverdriveModule, BlocksLongerThanTheFirstRunThroughTheWholeOversampler)
{
    const std::vector<int> frames = {64, 256, 256, 200, 256};
    DriveRig rig(0.8);
    std::vector<float> heard;
    int at = 0;
    for (const int n : frames)
    {
        const auto out =
            RunKind(*rig.module, SignalBlock::kMono, 1, n, [at](int c, int k) { return ChannelInput(c, at + k); });
        heard.insert(heard.end(), out[0].begin(), out[0].end());
        at += n;
        ASSERT_NE(rig.module->GetStage(), nullptr);
        EXPECT_EQ(rig.module->GetStage()->preparedFrames, 256);
        EXPECT_EQ(rig.module->GetStage()->blockSize, 64);
    }

    juce::dsp::Oversampling<float> oversampler(1, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true,
                                               false);
    oversampler.initProcessing(256);
    HardClip<ADAA1> clip;
    clip.Reset(88200.0, 64);
    double g = 0.0;
    const double target = OverdriveModule::TargetGain(0.8);
    std::vector<float> expected;
    at = 0;
    for (const int n : frames)
    {
        g = 0.95 * g + 0.05 * target;
        std::vector<float> x(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            x[static_cast<size_t>(k)] = ChannelInput(0, at + k) * static_cast<float>(g);
        float* channel = x.data();
        juce::dsp::AudioBlock<float> block(&channel, 1, static_cast<size_t>(n));
        auto up = oversampler.processSamplesUp(block);
        clip.ProcessBlock(up.getChannelPointer(0), static_cast<int>(up.getNumSamples()));
        oversampler.processSamplesDown(block);
        for (float v : x)
            expected.push_back(v * static_cast<float>(OverdriveModule::MakeupGain(g)));
        at += n;
    }
    ASSERT_EQ(heard.size(), expected.size());
    for (size_t k = 0; k < heard.size(); ++k)
        ASSERT_NEAR(heard[k], expected[k], 1e-6f) << k;
}

// The eight-channel buffer is the stage's: no block allocates after the
// first, whatever its kind, as long as the channel count stays.
TEST(OverdriveModule, BlocksAllocateNothingAfterTheFirst)
{
    const int kinds[] = {SignalBlock::kMono, SignalBlock::kStereo, SignalBlock::kEightChannels,
                         SignalBlock::kStereoBuses};
    for (const int kind : kinds)
    {
        DriveRig rig(0.6);
        RunKind(*rig.module, kind, 1, 128, ChannelInput);
        SignalBlock block(256);
        block.Reserve();
        block.MakeCleared(kind);
        OndrelFrame frame;
        tonvik::test::ScopedAllocationCount count;
        for (int b = 0; b < 50; ++b)
        {
            block.MakeCleared(kind);
            rig.module->ProcessAudioFrame(block, &frame);
        }
        rig.module->Prepare(false, 48000, 128);
        rig.module->ProcessAudioFrame(block, &frame);
        EXPECT_EQ(count.Allocations(), 0) << "kind " << kind;
        EXPECT_EQ(count.Frees(), 0) << "kind " << kind;
    }
}

TEST(OverdriveModule, ItsPanelHasTheDriveKnobAsCableSocket)
{
    DriveRig rig(0.1);
    Texture* texture = rig.module->parameterTextures[OverdriveModule::kDrive];
    ASSERT_NE(texture, nullptr);
    texture->Clear();
    rig.module->DrawParameter(OverdriveModule::kDrive, texture, true);
    EXPECT_FALSE(texture->IsEmpty());
    const size_t socketsBefore = timeeffecttest::PaintBodyCountingSocketsBefore(rig.apis, *rig.module);
    int drawn = 0;
    for (const Sprite& s : rig.apis.proxy.GetSprites())
        drawn += s.texture == texture ? 1 : 0;
    EXPECT_EQ(drawn, 1);
    const std::vector<ConnectionRecord>& sockets = rig.apis.proxy.GetConnections();
    ASSERT_EQ(sockets.size(), socketsBefore + 1);
    EXPECT_EQ(sockets.back().parameter, OverdriveModule::kDrive);
}
