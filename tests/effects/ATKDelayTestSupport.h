#pragma once

// Pieces of the "Delay" tests: a module on its host's proxy API at a chosen
// rate, prepared and with its records in the audio table, and checks of an
// echo train.
#include "EffectModuleTestSupport.h"

#include "effects/ATKDelayModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace delaytest
{
struct DelayRig
{
    explicit DelayRig(int rate = 44100, const LoadData& data = LoadData{}) : apis(rate)
    {
        module = std::make_unique<ATKDelayModule>(apis.proxy, data);
        apis.parent.Publish();
        if (rate > 0)
            module->Prepare(false, rate, 128);
    }
    // A knob change as the panel makes it, published as the player does.
    void Set(int index, double value)
    {
        module->SetParameter(index, value);
        apis.parent.Publish();
    }
    // blocks x 128 frames of in(k) on both channels; the left output.
    template <typename Input>
    std::vector<float> Left(int blocks, Input in)
    {
        std::vector<float> left, right;
        effecttest::RunBlocks(*module, blocks, in, left, right);
        lastRight = right;
        return left;
    }
    std::vector<float> Impulse(int samples)
    {
        return Left((samples + 127) / 128, [](int k) { return k == 0 ? 1.0f : 0.0f; });
    }

    effecttest::Apis apis;
    std::unique_ptr<ATKDelayModule> module;
    std::vector<float> lastRight;
};

// out holds levels[i] at i x period and silence everywhere else.
inline void ExpectEchoes(const std::vector<float>& out, int64_t period, const std::vector<float>& levels,
                         const std::string& what)
{
    size_t next = 0;
    for (size_t k = 0; k < out.size(); ++k)
    {
        const bool onEcho = period > 0 && static_cast<int64_t>(k) % period == 0 &&
                            static_cast<size_t>(static_cast<int64_t>(k) / period) < levels.size();
        const float expected = onEcho ? levels[static_cast<size_t>(static_cast<int64_t>(k) / period)] : 0.0f;
        if (std::fabs(out[k] - expected) > 1e-6f)
        {
            ADD_FAILURE() << what << ": sample " << k << " is " << out[k] << ", expected " << expected;
            return;
        }
        next += onEcho ? 1 : 0;
    }
    EXPECT_EQ(next, levels.size()) << what << ": the output is too short for every echo";
}

// The first sample after the start whose magnitude exceeds 1e-6, or -1.
inline int64_t FirstEcho(const std::vector<float>& out)
{
    for (size_t k = 1; k < out.size(); ++k)
        if (std::fabs(out[k]) > 1e-6f)
            return static_cast<int64_t>(k);
    return -1;
}
} // namespace delaytest
