// The mixer scope's published captures: the panel reads on the render thread
// while the audio pass captures, and must see each capture whole.
#include "modules/audio/MixerScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

// The audio pass fills every chain bus with one value per capture; a reader
// on another thread must find one value in all snapshots and levels of a
// picture, never parts of two captures.
TEST(MixerScope, APublishedCaptureIsReadWhole)
{
    Mixer::MixerScope scope;
    std::atomic<bool> done{false};
    std::atomic<bool> read{false};
    std::thread audio([&] {
        std::vector<float> half(256);
        for (int c = 1; c <= 3000; ++c)
        {
            // Halfway the captures wait for the reader's first picture (at
            // most 30 s, reached only by a failing run): a loaded machine may
            // not start the reader before every capture is done.
            if (c == 1500)
            {
                const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!read.load() && std::chrono::steady_clock::now() < bound)
                    std::this_thread::yield();
            }
            std::fill(half.begin(), half.end(), 0.5f * static_cast<float>(c));
            for (int bus = 0; bus < Mixer::MixerScope::kChainBuses; ++bus)
                for (int pushed = 0; pushed < Mixer::MixerScope::kHistory; pushed += 256)
                    scope.Push(bus, half.data(), half.data(), 256);
            scope.Capture();
        }
        done = true;
    });

    int reads = 0;
    int torn = 0;
    while (!done)
    {
        const Mixer::MixerScope::Picture picture = scope.Published();
        const float value = picture.snapshots[0][0];
        for (int bus = 0; bus < Mixer::MixerScope::kChainBuses; ++bus)
        {
            for (int k = 0; k < Mixer::MixerScope::kPoints; ++k)
                torn += picture.snapshots[bus][k] != value;
            torn += std::fabs(picture.levels[bus] - value) > 1e-3f * std::max(1.0f, value);
        }
        ++reads;
        read.store(true);
    }
    audio.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(scope.Published().snapshots[2][63], 3000.0f);
    EXPECT_EQ(scope.Published().levels[1], 3000.0f);
}
