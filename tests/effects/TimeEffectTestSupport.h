#pragma once

// Pieces of the time-based effect tests ("Chorus", "Flanger", "Delay",
// "Tube Amp", "Clean Drive"): a module on its host's proxy API at a chosen
// rate, prepared, blocks of chosen inputs through it, packed states, knobs
// turned on one thread while blocks run on another, and the panel painted.
#include "EffectModuleTestSupport.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <thread>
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
// What TurnKnobsWhileBlocksRun saw: every output sample finite, the blocks
// the audio thread ran and the unit sets the knob thread built.
struct KnobThreadRun
{
    bool finite = true;
    int blocks = 0;
    int builds = 0;
};

// Runs blocks stereo blocks of amplitude sin(step k) on an audio thread,
// preparing again at 48 kHz and 44.1 kHz in turn in the middle of every
// preparePeriod blocks, while this thread sets parameters 0 to 3 to random
// values in -0.5 .. 1.5 (seeded) and builds the wanted units until the audio
// thread is done. After each prepare the audio thread waits for one whole
// knob pass, so at least one set is built for a changed rate.
template <typename Module>
KnobThreadRun TurnKnobsWhileBlocksRun(Module& module, int blocks, int preparePeriod, float amplitude, float step,
                                      unsigned seed)
{
    std::atomic<bool> done{false};
    std::atomic<int> ran{0};
    std::atomic<int> passes{0};
    KnobThreadRun result;

    std::thread audio([&] {
        SignalBlock block(128);
        block.Reserve();
        OndrelFrame frame;
        for (int b = 0; b < blocks; ++b)
        {
            if (b % preparePeriod == preparePeriod / 2)
            {
                module.Prepare(false, (b / preparePeriod) % 2 == 0 ? 48000 : 44100, 128);
                // Let the knob thread run a whole pass after the prepare, so
                // a set is built for the new rate however the threads are
                // scheduled (a loaded machine can finish every block first).
                const int start = passes.load();
                while (passes.load() < start + 2)
                    std::this_thread::yield();
            }
            auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
            for (int k = 0; k < 128; ++k)
                area->left[k] = area->right[k] = amplitude * std::sin(step * static_cast<float>(b * 128 + k));
            module.ProcessAudioFrame(block, &frame);
            for (int k = 0; k < 128; ++k)
                result.finite =
                    result.finite && std::isfinite(block.Stereo()->left[k]) && std::isfinite(block.Stereo()->right[k]);
            ran.store(b + 1);
        }
        done.store(true);
    });

    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-0.5, 1.5);
    while (!done.load())
    {
        for (int i = 0; i < 4; ++i)
            module.SetParameter(i, value(random));
        result.builds += module.BuildWantedUnits() ? 1 : 0;
        passes.fetch_add(1);
        std::this_thread::yield();
    }
    audio.join();
    result.blocks = ran.load();
    return result;
}

// Paints the module's body with an idle mouse on a cleared sprite list and
// answers how many cable sockets there were before.
template <typename Module>
size_t PaintBodyCountingSocketsBefore(effecttest::Apis& apis, Module& module)
{
    MouseState idle;
    apis.proxy.ClearSprites();
    const size_t socketsBefore = apis.proxy.GetConnections().size();
    module.PaintBody(Sprite(300, 600), idle, nullptr);
    return socketsBefore;
}
// Draws the module's knobs 0..knobs-1 and paints its body: each knob's
// texture holds a face and is drawn once, the knob `cabled` at `level` and
// the others at 0, and `cabled` is the one new cable socket (the last of
// apis.proxy.GetConnections()).
template <typename Module>
void ExpectKnobsAndOneCableSocket(effecttest::Apis& apis, Module& module, int knobs, int cabled, float level)
{
    for (int i = 0; i < knobs; ++i)
        module.DrawParameter(i, module.parameterTextures[i], false);
    const size_t socketsBefore = PaintBodyCountingSocketsBefore(apis, module);
    for (int i = 0; i < knobs; ++i)
    {
        ASSERT_NE(module.parameterTextures[i], nullptr);
        EXPECT_FALSE(module.parameterTextures[i]->IsEmpty()) << i;
        int drawn = 0;
        for (const Sprite& s : apis.proxy.GetSprites())
            if (s.texture == module.parameterTextures[i])
            {
                ++drawn;
                EXPECT_FLOAT_EQ(s.meter, i == cabled ? level : 0.0f) << i;
            }
        EXPECT_EQ(drawn, 1) << i;
    }
    const std::vector<ConnectionRecord>& sockets = apis.proxy.GetConnections();
    ASSERT_EQ(sockets.size(), socketsBefore + 1);
    EXPECT_EQ(sockets.back().parameter, cabled);
}
} // namespace timeeffecttest
