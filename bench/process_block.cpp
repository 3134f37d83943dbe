// Overhead of the plug-in processor per host block with an empty rack: the
// FIFOs, the cut into 128-frame engine blocks, the audio system and engine
// clock, the MIDI collection and drain, the latency watch. Mono guitar in,
// stereo out, as in a host; the argument is the host block size.
#include "bench/support/TemporaryHomeMain.h"
#include "engine/OndrelEngine.h"
#include "engine/Tvk2AudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
struct Rig
{
    explicit Rig(int n) : buffer(2, n)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
        processor = std::make_unique<Tvk2AudioProcessor>(1);
        processor->setRateAndBufferSizeDetails(48000.0, n);
        processor->prepareToPlay(48000.0, n);
        midi.ensureSize(4096);
        for (int i = 0; i < n; ++i)
            buffer.setSample(0, i, 0.3f * std::sin(0.03f * static_cast<float>(i)));
    }
    ~Rig() { processor->releaseResources(); }

    std::unique_ptr<Tvk2AudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

void ProcessBlock_EmptyRack(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Rig rig(n);
    for (auto _ : state)
    {
        rig.midi.clear();
        rig.processor->processBlock(rig.buffer, rig.midi);
        benchmark::DoNotOptimize(rig.buffer.getReadPointer(0)[0]);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The same with four host MIDI messages in and four module messages out per
// host block.
void ProcessBlock_EmptyRackWithMidi(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Rig rig(n);
    juce::MidiBuffer modules;
    for (int i = 0; i < 4; ++i)
        modules.addEvent(juce::MidiMessage::noteOn(2, 60 + i, 0.5f), i * 10);
    OndrelEngine& engine = *rig.processor->GetController().GetEngine();
    for (auto _ : state)
    {
        rig.midi.clear();
        for (int i = 0; i < 4; ++i)
            rig.midi.addEvent(juce::MidiMessage::controllerEvent(1, 20 + i, 64), i * 8);
        engine.QueueMidiOut(modules);
        rig.processor->processBlock(rig.buffer, rig.midi);
        benchmark::DoNotOptimize(rig.midi.getNumEvents());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
} // namespace

BENCHMARK(ProcessBlock_EmptyRack)->Arg(64)->Arg(128)->Arg(256)->Arg(1024);
BENCHMARK(ProcessBlock_EmptyRackWithMidi)->Arg(64)->Arg(128)->Arg(256)->Arg(1024);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
