#pragma once

// Pieces of the "Chorus" and "Flanger" tests: a module on its host's proxy
// API at a chosen rate, prepared, blocks of chosen inputs through it, and
// packed states.
#include "EffectModuleTestSupport.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace timeeffecttest
{
template <typename Module>
struct EffectRig
{
    explicit EffectRig(int rate = 44100, bool prepare = true) : apis(rate)
    {
        module = std::make_unique<Module>(apis.proxy);
        apis.parent.Publish();
        if (prepare)
            module->Prepare(false, rate, 128);
    }
    // blocks x frames of inLeft(k), inRight(k) as a stereo block; both outputs.
    template <typename Left, typename Right>
    void Run(int blocks, Left inLeft, Right inRight, std::vector<float>& left, std::vector<float>& right,
             int frames = 128)
    {
        SignalBlock block(frames);
        block.Reserve();
        OndrelFrame frame;
        for (int b = 0; b < blocks; ++b)
        {
            auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
            for (int k = 0; k < frames; ++k)
            {
                area->left[k] = inLeft(b * frames + k);
                area->right[k] = inRight(b * frames + k);
            }
            module->ProcessAudioFrame(block, &frame);
            left.insert(left.end(), block.AsStereo()->left, block.AsStereo()->left + frames);
            right.insert(right.end(), block.AsStereo()->right, block.AsStereo()->right + frames);
        }
    }

    effecttest::Apis apis;
    std::unique_ptr<Module> module;
};

// A packed state of floats as a little-endian machine writes it.
inline std::vector<uint8_t> Packed(std::initializer_list<float> floats)
{
    std::vector<uint8_t> bytes(floats.size() * 4);
    size_t at = 0;
    for (float f : floats)
    {
        std::memcpy(bytes.data() + at, &f, 4);
        at += 4;
    }
    return bytes;
}

// A repeatable noise in -0.5 .. 0.5.
inline float TestNoise(int k)
{
    uint32_t x = static_cast<uint32_t>(k) * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<float>(x & 0xffffu) / 65536.0f - 0.5f;
}

// What the audio pass allocates after the first block: nothing, also over a
// prepare of the same rate.
template <typename Module>
void ExpectBlocksAllocateNothingAfterTheFirst(EffectRig<Module>& rig)
{
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame frame;
    const auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
            for (int k = 0; k < 128; ++k)
                area->left[k] = area->right[k] = TestNoise(b * 128 + k);
            rig.module->ProcessAudioFrame(block, &frame);
        }
    };
    run(1);
    tonvik::test::ScopedAllocationCount count;
    run(200);
    rig.module->Prepare(false, 44100, 128);
    run(10);
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(count.Frees(), 0);
}
} // namespace timeeffecttest
