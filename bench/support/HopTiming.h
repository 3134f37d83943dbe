#pragma once

// Timing of tracker hops for the hop benchmarks: every iteration prepares the
// next hop's input untimed, then times one hop with the steady clock; the
// counters report the mean and worst hop in microseconds beside the hop's
// real-time budget (256 samples at the rate) and the mean voice count.
#include "core/OndrelFrame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

// feed(): fills the next hop's input; hop(): runs it and returns the frame.
template <class Feed, class Hop>
void TimeHops(benchmark::State& state, double rate, Feed feed, Hop hop)
{
    double worst = 0.0, total = 0.0;
    int64_t hops = 0, voices = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        feed();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const OndrelFrame* frame = hop();
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(frame);
        worst = std::max(worst, us);
        total += us;
        ++hops;
        voices += frame != nullptr ? frame->notes.LiveCount() : 0;
    }
    state.counters["mean_us"] = hops > 0 ? total / static_cast<double>(hops) : 0.0;
    state.counters["worst_us"] = worst;
    state.counters["hop_budget_us"] = 256.0 / rate * 1e6;
    state.counters["voices"] = hops > 0 ? static_cast<double>(voices) / static_cast<double>(hops) : 0.0;
}
