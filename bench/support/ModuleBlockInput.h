#pragma once

// Pieces of the audio module benchmarks: a host API that reports a fixed rate
// and 128-frame blocks, and 64 blocks of seeded noise handed out in a cycle
// (filling a block is then a copy on both sides of a comparison).
#include "tests/framework/ModuleTestSupport.h"

#include <random>

namespace benchmodules
{
class RateAPI : public moduletest::TestModuleAPI
{
public:
    explicit RateAPI(int rate) : moduletest::TestModuleAPI(5), rate(rate) {}
    void GetSampleRate(int& sampleRate, int& frames) override
    {
        sampleRate = rate;
        frames = 128;
    }

private:
    int rate;
};

struct Noise
{
    explicit Noise(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (auto& block : samples)
            for (float& v : block)
                v = dist(rng);
    }
    const float* Next() { return samples[(next++) & 63]; }
    float samples[64][128];
    unsigned next = 0;
};
} // namespace benchmodules
