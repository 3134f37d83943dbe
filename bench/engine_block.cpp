// Cost of the engine's own work per 128-frame block: the clock, transport,
// play-head and song-position update, with no player, with an empty player
// reached through Processor2, under a playing host, and the MIDI queue round
// trip the processor does after its blocks.
#include "bench/support/QuietLogger.h"
#include "engine/OndrelEngine.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
class EmptyPlayer : public OndrelActor
{
public:
    int Process(SignalBlock&, SignalBlock::StereoArea& out, int, const ControllerList&, juce::AudioPlayHead*, int, int,
                int64_t, int64_t, int) override
    {
        benchmark::DoNotOptimize(out.left[0]);
        return 1;
    }
};

class PlayingHost : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(120.0);
        info.setPpqPosition(ppq);
        info.setTimeInSamples(samples);
        info.setTimeSignature(TimeSignature{4, 4});
        ppq += 128.0 / 48000.0 * 2.0;
        samples += 128;
        return info;
    }
    mutable double ppq = 0.0;
    mutable int64_t samples = 0;
};

struct Rig
{
    QuietLogger log;
    OndrelEngine engine{log};
    SignalBlock in{128};
    SignalBlock::StereoArea out{};
    ControllerList controllers;
    Rig() { engine.Prepare(48000); }
    void Block(juce::AudioPlayHead* host)
    {
        out.count = 128;
        engine.ProcessBlock(in, out, -1, controllers, host, -1, -1, -1);
    }
};

void EngineBlock_NoPlayer(benchmark::State& state)
{
    Rig rig;
    rig.engine.Start();
    for (auto _ : state)
        rig.Block(nullptr);
    benchmark::DoNotOptimize(rig.engine.transport);
}

void EngineBlock_EmptyPlayer(benchmark::State& state)
{
    Rig rig;
    rig.engine.players.push_back(std::make_shared<EmptyPlayer>());
    rig.engine.Start();
    for (auto _ : state)
        rig.Block(nullptr);
}

void EngineBlock_PlayingHost(benchmark::State& state)
{
    Rig rig;
    rig.engine.players.push_back(std::make_shared<EmptyPlayer>());
    PlayingHost host;
    for (auto _ : state)
        rig.Block(&host);
}

// Four note messages queued by modules in a block, drained into the host.
void EngineBlock_MidiRoundTrip(benchmark::State& state)
{
    Rig rig;
    juce::MidiBuffer modules;
    for (int i = 0; i < 4; ++i)
        modules.addEvent(juce::MidiMessage::noteOn(1, 60 + i, 0.5f), i * 30);
    juce::MidiBuffer host;
    host.ensureSize(4096);
    for (auto _ : state)
    {
        rig.Block(nullptr);
        rig.engine.QueueMidiOut(modules);
        host.clear();
        rig.engine.DrainMidiOut(host);
    }
}
} // namespace

BENCHMARK(EngineBlock_NoPlayer);
BENCHMARK(EngineBlock_EmptyPlayer);
BENCHMARK(EngineBlock_PlayingHost);
BENCHMARK(EngineBlock_MidiRoundTrip);

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
