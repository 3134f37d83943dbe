// One output-stage block (128 frames; a block at 48 kHz lasts 2,667 us) for an
// empty rack and for three chains that each hold two split-input modules, so
// that every chain analyses and resynthesises its audio. The peer is the
// split analysis alone, which dominates the full rack.
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "engine/SplitAnalyser.h"
#include "engine/StratumAmpWiring.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
// Times the player's block call with and without modules, beside the split analysis on its own. A
// Rack sets up the engine, the player and, if asked, three routed chains, and publishes them once;
// after that each Block() call makes a fresh stretch of input and runs it through the player. The
// stub modules ask for split input and touch one part of it, so the chains have little cost beyond
// splitting and joining. Report() turns the time per pass into a share of the block's duration,
// which makes the three results comparable.
class BenchModule : public VSTHostProcessor
{
public:
    explicit BenchModule(bool split) : split(split) {}
    std::string GetName() override { return "bench"; }
    int GetNumPrograms() override { return 1; }
    std::string GetProgramName(int) override { return {}; }
    void SetCurrentProgram(int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName(int) override { return {}; }
    double GetParameterValue(int) override { return 0.0; }
    void SetParameterValue(int, double) override {}
    bool acceptsMidi() override { return true; }
    bool producesMidi() override { return true; }
    bool UsesSplitInput() override { return split; }
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame*) override
    {
        // Without a split area the module leaves the block alone. The loop assumes blocks of 128
        // frames, the size used throughout this benchmark.
        if (auto* area = block.Split())
            for (int i = 0; i < 128; ++i)
                area->part[2][i] *= 0.9f;
        return nullptr;
    }
    bool split;
};

struct Rack
{
    struct NullLogger : juce::Logger
    {
        void logMessage(const juce::String&) override {}
    } nullLogger;
    // Members are built in this order and destroyed in reverse: the engine needs the logger, and
    // the player needs the engine's address.
    OndrelEngine engine{nullLogger};
    std::shared_ptr<OndrelPlayer> player = std::make_shared<OndrelPlayer>(nullptr, &engine);
    SignalBlock in{128};
    SignalBlock::StereoArea out{};
    ControllerList controllers;
    int n = 0;

    explicit Rack(bool chains)
    {
        player->SetOutputProcessing(std::make_unique<StratumAmpWiring>(nullptr));
        player->EnableOutputProcessing(true);
        if (chains)
            for (int j = 0; j < 3; ++j)
            {
                RouteNode chain;
                for (int k = 0; k < 2; ++k)
                {
                    // Chain j takes two neighbouring slots from 2 upwards: chain 0 has 2 and 3,
                    // chain 2 has 6 and 7. The route nodes name modules by id, not by slot, so the
                    // id stored in the host and the one in the node must agree (slot 5 is 105 in
                    // both).
                    const int slot = 2 + 2 * j + k;
                    player->GetSlot(slot).SetProcessor(std::make_shared<BenchModule>(true));
                    player->GetHost(slot).slotIndex.store(slot);
                    player->GetHost(slot).moduleId.store(100 + slot);
                    RouteNode node;
                    node.moduleId = 100 + slot;
                    chain.children.push_back(node);
                }
                player->GetRoutes().children.push_back(chain);
            }
        // Comes after the slots and routes are filled, so that what is published holds the chains.
        player->PublishRack();
        in.Reserve();
        out.count = 128;
    }

    void Block()
    {
        auto* mono = in.AsMono();
        // n runs on from block to block, so the sines have no jump at block edges. The wrap at
        // 48000 keeps the float phase small and is seamless, because 196 and 330 Hz both complete
        // whole cycles in one second.
        for (int i = 0; i < 128; ++i, ++n)
            mono->samples[i] = 0.2f * std::sin(2.0f * 3.14159265f * 196.0f * float(n % 48000) / 48000.0f) +
                               0.1f * std::sin(2.0f * 3.14159265f * 330.0f * float(n % 48000) / 48000.0f);
        player->Process(in, out, -1, controllers, nullptr, n / 128, 48000, -1, -1, -1);
    }
};

void Report(benchmark::State& state)
{
    // Rate and inversion together give CPU time per pass divided by a hundredth of the block's
    // duration, which is a percentage: 26.67 us per pass reads as 1.
    state.counters["block_share_%"] = benchmark::Counter(
        (128.0 / 48000.0) / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OutputStageEmptyRack(benchmark::State& state)
{
    Rack rack(false);
    for (auto _ : state)
        rack.Block();
    Report(state);
}
BENCHMARK(BM_OutputStageEmptyRack);

void BM_OutputStageThreeSplitChains(benchmark::State& state)
{
    Rack rack(true);
    for (auto _ : state)
        rack.Block();
    Report(state);
}
BENCHMARK(BM_OutputStageThreeSplitChains);

// Peer: three chains' analyses and resyntheses without the rack around them.
void BM_SplitAnalysisOnlyThreeChains(benchmark::State& state)
{
    SplitAnalyser analysers[3];
    for (auto& a : analysers)
        a.Prepare(48000.0);
    float samples[128];
    for (int i = 0; i < 128; ++i)
        samples[i] = 0.2f * std::sin(2.0f * 3.14159265f * 196.0f * float(i) / 48000.0f);
    SignalBlock::SplitArea split{};
    split.sampleRate = 48000.0;
    SignalBlock::MonoArea mono{};
    mono.count = 128;
    for (auto _ : state)
        for (auto& a : analysers)
        {
            a.Analyse(samples, 128, nullptr, split);
            a.Resynthesize(split, mono);
            benchmark::DoNotOptimize(mono.samples[5]);
        }
    Report(state);
}
BENCHMARK(BM_SplitAnalysisOnlyThreeChains);
} // namespace

BENCHMARK_MAIN();
