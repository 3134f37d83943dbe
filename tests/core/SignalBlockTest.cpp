/*
 * Checks SignalBlock, which holds audio in one of several layouts and converts itself on request.
 * The As... methods change the kind and may move the data to another area, so a pointer from
 * before a conversion should be fetched again; accessors such as Stereo() view the layout already
 * held. Mixing adds channels without averaging, and an area's count limits which samples take
 * part. The helpers below fill areas past that count, so that a loop running too far shows up in
 * the results.
 */
#include "core/SignalBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
std::vector<float> Filled(int n, float v)
{
    return std::vector<float>(n, v);
}

// A block of four buses, bus b holding (left, right) over its count.
SignalBlock Buses(int frames, const float (&lr)[4][2])
{
    SignalBlock block(frames);
    auto* area = block.AsStereoBuses();
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < SignalBlock::kMaxFrames; ++i)
        {
            area->bus[b].left[i] = lr[b][0];
            area->bus[b].right[i] = lr[b][1];
        }
    return block;
}

// A frame adds up to 36, and no two channels hold the same value, so a missing or doubled channel
// changes the mix. The area has to be made before it is filled, because MakeCleared zeroes it.
SignalBlock EightChannels(int frames)
{
    SignalBlock block(frames);
    auto* e = static_cast<SignalBlock::EightChannelArea*>(block.MakeCleared(SignalBlock::kEightChannels));
    for (int i = 0; i < SignalBlock::kMaxFrames; ++i)
        for (int c = 0; c < 4; ++c)
        {
            e->low[i][c] = float(c + 1);  // 1 + 2 + 3 + 4
            e->high[i][c] = float(c + 5); // 5 + 6 + 7 + 8
        }
    return block;
}
} // namespace

TEST(SignalBlock, LayoutsMatchTheSharedRecords)
{
    // A four-byte count precedes the samples: 4 + 1024 = 1028 bytes for mono and 2052 for stereo.
    // The eight-channel groups start at 16 and 16 + 4096 = 4112, both multiples of 16, so an
    // aligned area keeps both groups aligned for vector access.
    EXPECT_EQ(sizeof(SignalBlock::MonoArea), 4u + 256 * 4);
    EXPECT_EQ(sizeof(SignalBlock::StereoArea), 4u + 512 * 4);
    EXPECT_EQ(offsetof(SignalBlock::EightChannelArea, low), 16u);
    EXPECT_EQ(offsetof(SignalBlock::EightChannelArea, high), 16u + 256 * 16);
    EXPECT_EQ(offsetof(SignalBlock::StereoBusArea, bus[1]), 4u + sizeof(SignalBlock::StereoArea));
    EXPECT_EQ(offsetof(SignalBlock::SplitArea, part), 8u);
    EXPECT_EQ(sizeof(SignalBlock::ControlArea), 128u);

    SignalBlock block(128);
    EXPECT_EQ(block.kind, SignalBlock::kNone);
    EXPECT_EQ(block.data, nullptr);
    auto* e = block.MakeCleared(SignalBlock::kEightChannels);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&block.EightChannels()->high[0][0]) % 16, 0u);
}

TEST(SignalBlock, MonoConversionSumsChannels)
{
    { // Stereo 1 + 1 is a mono block of 2, not 1.
        SignalBlock block(128);
        auto ones = Filled(128, 1.0f);
        block.SetStereo(ones.data(), ones.data());
        auto* mono = block.AsMono();
        EXPECT_EQ(block.kind, SignalBlock::kMono);
        EXPECT_EQ(mono->count, 128);
        EXPECT_EQ(mono->samples[0], 2.0f);
        EXPECT_EQ(mono->samples[127], 2.0f);
        EXPECT_EQ(mono->samples[128], 0.0f); // beyond the old count
    }
    { // Eight channels: 1 + ... + 8.
        SignalBlock block = EightChannels(64);
        auto* mono = block.AsMono();
        EXPECT_EQ(mono->samples[0], 36.0f);
        EXPECT_EQ(mono->samples[63], 36.0f);
        EXPECT_EQ(mono->samples[64], 0.0f);
    }
    { // Buses: each over its own count.
        // At sample 0 the sum is (1 + 2) + (0 + 1) + (4 + 0) = 8. Bus 3 stops after 10 samples,
        // leaving 4 at sample 50. The mono count remains 100, and sample 100 is zero though the
        // buses hold values there.
        SignalBlock block = Buses(100, {{1, 2}, {0, 1}, {0, 0}, {4, 0}});
        block.StereoBuses()->bus[3].count = 10;
        auto* mono = block.AsMono();
        EXPECT_EQ(mono->count, 100);
        EXPECT_EQ(mono->samples[0], 8.0f);
        EXPECT_EQ(mono->samples[50], 4.0f);
        EXPECT_EQ(mono->samples[100], 0.0f);
    }
    { // A split block turns into silence.
        // Part 3 is the one that a stereo conversion picks up, so the zero here shows that mono
        // does not use it.
        SignalBlock block(128);
        block.AsSplit(48000.0)->part[3][0] = 1.0f;
        auto* mono = block.AsMono();
        EXPECT_EQ(mono->samples[0], 0.0f);
    }
}

TEST(SignalBlock, StereoConversion)
{
    { // Bus 0 left 1, bus 1 right 1: both channels 2; the image is not kept.
        SignalBlock block = Buses(128, {{1, 0}, {0, 1}, {0, 0}, {0, 0}});
        auto* s = block.AsStereo();
        EXPECT_EQ(block.kind, SignalBlock::kStereo);
        EXPECT_EQ(s->count, 128);
        EXPECT_EQ(s->left[0], 1.0f + 1.0f);
        EXPECT_EQ(s->right[127], 2.0f);
        EXPECT_EQ(s->left[128], 0.0f);
    }
    { // The split's fourth part on both sides.
        SignalBlock block(128);
        auto* split = block.AsSplit(44100.0);
        // The 9s in part 2 would reveal the wrong part being taken. The ramp reaches index 255,
        // past the block's 128 frames, because this conversion carries over the full length.
        for (int i = 0; i < 256; ++i)
            split->part[2][i] = 9.0f, split->part[3][i] = float(i);
        auto* s = block.AsStereo();
        EXPECT_EQ(s->left[5], 5.0f);
        EXPECT_EQ(s->right[255], 255.0f);
    }
    { // Kind 0 gives 256 + 256 zeros.
        SignalBlock block(128);
        auto* s = block.AsStereo();
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(s->left[i] == 0.0f && s->right[i] == 0.0f);
    }
    { // Mono on both sides; eight channels mixed.
        SignalBlock block(4);
        const float x[4] = {1, 2, 3, 4};
        block.SetMono(x);
        auto* s = block.AsStereo();
        EXPECT_EQ(s->left[3], 4.0f);
        EXPECT_EQ(s->right[2], 3.0f);
        EXPECT_EQ(s->count, 4);
        SignalBlock eight = EightChannels(16);
        EXPECT_EQ(eight.AsStereo()->right[0], 36.0f);
    }
}

TEST(SignalBlock, BusesAndSplitKeepOrClearTheirArea)
{
    SignalBlock block = Buses(128, {{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    // Asking for the layout already held keeps its contents, even at index 200, beyond the count
    // of 128.
    auto* again = block.AsStereoBuses();
    EXPECT_EQ(again->bus[3].right[200], 8.0f);

    SignalBlock fresh(300); // counts are limited to 256
    auto* buses = fresh.AsStereoBuses();
    EXPECT_EQ(buses->count, 256);
    EXPECT_EQ(buses->bus[2].count, 256);
    EXPECT_EQ(buses->bus[2].left[100], 0.0f);

    SignalBlock split(128);
    // A repeated AsSplit differs from AsStereoBuses: it empties the parts, so samples have to be
    // written after the last call.
    split.AsSplit(44100.0)->part[1][7] = 3.0f;
    auto* s = split.AsSplit(96000.0);
    EXPECT_EQ(s->sampleRate, 44100.0); // the stored rate stays
    EXPECT_EQ(s->part[1][7], 0.0f);
}

TEST(SignalBlock, SetMixAndCopy)
{
    SignalBlock block(3);
    const float a[3] = {1, 2, 3}, b[3] = {10, 20, 30};
    block.SetStereo(a, b);
    // The fourth element guards the end of the output. Left and right are added: 1 + 10 = 11 and 3
    // + 30 = 33.
    float out[4] = {-1, -1, -1, -1};
    block.MixToMono(out);
    EXPECT_EQ(out[0], 11.0f);
    EXPECT_EQ(out[2], 33.0f);
    EXPECT_EQ(out[3], -1.0f); // only frames values are written

    // Stereo copies as stereo over the destination's frames.
    SignalBlock dest(2);
    block.CopyTo(dest);
    ASSERT_EQ(dest.kind, SignalBlock::kStereo);
    EXPECT_EQ(dest.Stereo()->right[1], 20.0f);
    EXPECT_EQ(dest.Stereo()->right[2], 0.0f);

    // Overwriting a mono block in place clears what lay beyond.
    SignalBlock mono(3);
    mono.SetMono(a);
    // Lowering frames leaves the old third sample, 3, in the area. The next SetMono writes two
    // values and has to zero that remainder.
    mono.frames = 2;
    mono.SetMono(b);
    EXPECT_EQ(mono.Mono()->samples[1], 20.0f);
    EXPECT_EQ(mono.Mono()->samples[2], 0.0f);

    // Eight channels copy as their mono mix.
    SignalBlock eight = EightChannels(8), eightCopy(8);
    eight.CopyTo(eightCopy);
    ASSERT_EQ(eightCopy.kind, SignalBlock::kMono);
    EXPECT_EQ(eightCopy.Mono()->samples[7], 36.0f);

    // Buses copy all four buses; a split copies its rate and parts.
    SignalBlock buses = Buses(128, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}), busCopy(128);
    buses.CopyTo(busCopy);
    EXPECT_EQ(busCopy.StereoBuses()->bus[2].left[255], 5.0f);
    SignalBlock split(128), splitCopy(128);
    // The copy first gets a rate of 1.0, because AsSplit keeps a rate that is already stored.
    // CopyTo must therefore write 48000 itself.
    splitCopy.AsSplit(1.0);
    split.AsSplit(48000.0)->part[0][1] = 2.0f;
    split.CopyTo(splitCopy);
    EXPECT_EQ(splitCopy.Split()->sampleRate, 48000.0);
    EXPECT_EQ(splitCopy.Split()->part[0][1], 2.0f);

    // A block copied onto itself is unchanged.
    buses.CopyTo(buses);
    EXPECT_EQ(buses.StereoBuses()->bus[0].right[0], 2.0f);
}

TEST(SignalBlock, GainOverValidSamples)
{
    SignalBlock block(4);
    const float x[4] = {1, 1, 1, 1};
    block.SetStereo(x, x);
    // The gain follows the area's count, here 2, and not the block's four frames: index 1 is
    // halved and index 2 stays at 1.
    block.Stereo()->count = 2;
    block.ApplyGain(0.5f);
    EXPECT_EQ(block.Stereo()->left[1], 0.5f);
    EXPECT_EQ(block.Stereo()->right[2], 1.0f);

    SignalBlock eight = EightChannels(2);
    eight.ApplyGain(2.0f);
    EXPECT_EQ(eight.EightChannels()->high[1][3], 16.0f);
    EXPECT_EQ(eight.EightChannels()->high[2][3], 8.0f);

    SignalBlock buses = Buses(128, {{1, 1}, {1, 1}, {1, 1}, {1, 1}});
    buses.StereoBuses()->bus[1].count = 3;
    buses.ApplyGain(-1.0f);
    EXPECT_EQ(buses.StereoBuses()->bus[0].left[127], -1.0f);
    EXPECT_EQ(buses.StereoBuses()->bus[1].left[3], 1.0f);
}

TEST(SignalBlock, Fades)
{
    SignalBlock block(128);
    const auto ones = Filled(128, 1.0f);
    block.SetMono(ones.data());
    block.FadeIn();
    const float* s = block.Mono()->samples;
    // The fade-in rises exponentially from 10^-4. For n samples, sample i is scaled by 10^(-4 * (n
    // - i) / n), so the last of 128 reaches about 0.93 and full level would come one sample after
    // the block.
    EXPECT_FLOAT_EQ(s[0], 0.0001f);
    EXPECT_LT(s[127], 1.0f);
    EXPECT_NEAR(s[127], std::pow(10.0, -4.0 / 128.0), 1e-6);
    for (int i = 1; i < 128; ++i)
        ASSERT_GT(s[i], s[i - 1]);

    block.SetStereo(ones.data(), ones.data());
    block.FadeOut();
    // The fade-out multiplies by a further 0.96 per sample, beginning with the first. After 128
    // samples about 0.0054 is left, so the end is quiet but not zero.
    EXPECT_FLOAT_EQ(block.Stereo()->left[0], 0.96f);
    EXPECT_FLOAT_EQ(block.Stereo()->right[1], 0.96f * 0.96f);
    EXPECT_NEAR(block.Stereo()->left[127], std::pow(0.96, 128), 1e-7);

    SignalBlock eight = EightChannels(4);
    eight.FadeOut();
    EXPECT_FLOAT_EQ(eight.EightChannels()->high[0][3], 8.0f * 0.96f);
    EXPECT_EQ(eight.EightChannels()->high[4][3], 8.0f);

    SignalBlock buses = Buses(64, {{1, 1}, {1, 1}, {1, 1}, {1, 1}});
    // A bus fades over its own count. At index 31 the bus of 32 samples is at its end, about 0.75,
    // while a bus of 64 is halfway, at about 0.009.
    buses.StereoBuses()->bus[2].count = 32;
    buses.FadeIn();
    EXPECT_FLOAT_EQ(buses.StereoBuses()->bus[2].right[0], 0.0001f);
    EXPECT_NEAR(buses.StereoBuses()->bus[2].right[31], std::pow(10.0, -4.0 / 32.0), 1e-6);
    EXPECT_NEAR(buses.StereoBuses()->bus[0].right[31], std::pow(10.0, -4.0 * (64 - 31) / 64.0), 1e-6);

    // A control area holds bytes and no samples, and fading it out clears them. The pointer c is
    // read afterwards, so this has to happen in place.
    SignalBlock control(128);
    auto* c = static_cast<SignalBlock::ControlArea*>(control.MakeCleared(SignalBlock::kControl));
    c->bytes[127] = 7;
    control.FadeOut();
    EXPECT_EQ(c->bytes[127], 0);
}

TEST(SignalBlock, ConversionsReuseTheTwoSlabs)
{
    SignalBlock block(128);
    // A conversion reads one area while it fills another, so two slabs are enough. The four rounds
    // record twelve pointers, and just two different addresses may remain, even though Clear sets
    // data to null between rounds.
    block.Reserve();
    std::vector<const void*> seen;
    const auto ones = Filled(128, 1.0f);
    for (int round = 0; round < 4; ++round)
    {
        block.SetStereo(ones.data(), ones.data());
        seen.push_back(block.data);
        seen.push_back(block.AsMono());
        seen.push_back(block.AsStereoBuses());
        block.Clear();
        EXPECT_EQ(block.data, nullptr);
        EXPECT_EQ(block.kind, SignalBlock::kNone);
    }
    // Sorting comes first because std::unique removes only neighbouring duplicates.
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.size(), 2u);

    SignalBlock moved(std::move(block));
    EXPECT_EQ(moved.frames, 128);
    moved.SetMono(ones.data());
    EXPECT_EQ(moved.AsStereo()->left[5], 1.0f);
}
