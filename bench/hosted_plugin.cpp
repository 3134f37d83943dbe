// The hosted plug-in module's block (OutputMidi: MIDI copy, play head, knob
// turns, cabled knobs, buffer set-up, the plug-in's processBlock and the
// dry/wet mix) around a plug-in that does nothing, beside that plug-in's
// processBlock called directly on a buffer made once: the difference is the
// module's overhead. Channel counts 1, 2 and 40 (from 32 on JUCE's buffer
// allocates its pointer table), with and without MIDI. Debian's ZynAddSubFX,
// when installed, is the real peer: the same module around it beside its own
// processBlock. allocs_per_block counts heap allocations of the measured
// calls. A 128-sample block at 48 kHz lasts 2,667 us.
#include "bench/support/QuietLogger.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "engine/OndrelEngine.h"
#include "framework/CreateVST.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "io/ExternalVSTModule.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

TONVIK_DEFINE_ALLOCATION_HOOKS

namespace
{
constexpr int kFrames = 128;

class NoOpPlugin : public juce::AudioPluginInstance
{
public:
    const juce::String getName() const override { return "No-op"; }
    void fillInPluginDescription(juce::PluginDescription& d) const override { d.name = "No-op"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        benchmark::DoNotOptimize(buffer.getWritePointer(0));
        benchmark::DoNotOptimize(midi.getNumEvents());
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// Six held guitar notes.
OndrelFrame MakeFrame()
{
    OndrelFrame f;
    for (int v = 0; v < 6; ++v)
        f.notes.AppendVoice()->Start(v + 1, 40 + 5 * v, 40.0f + 5.0f * float(v), 100.0f, 0.5f, 0, 0);
    return f;
}

// What the renderer hands over per block with six voices in MPE: a bend and
// a pressure per voice (or nothing).
juce::MidiBuffer MakeMidi(bool withEvents)
{
    juce::MidiBuffer midi;
    if (withEvents)
        for (int v = 0; v < 6; ++v)
        {
            midi.addEvent(juce::MidiMessage::pitchWheel(2 + v, 8192 + 40 * v), 0);
            midi.addEvent(juce::MidiMessage::channelPressureChange(2 + v, 90), 0);
        }
    return midi;
}

void SetCounters(benchmark::State& state, int64_t allocations)
{
    state.counters["allocs_per_block"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void RunModule(benchmark::State& state, juce::AudioPluginInstance& plugin, int channels, bool withEvents)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    QuietLogger logger;
    OndrelEngine engine(logger);
    ExternalVSTModule module(api, 5, engine, &plugin, channels, channels, true, true, LoadData{});
    module.Prepare(false, 48000, kFrames);
    module.modulations[0].SetValue(0.7); // a real mix, not a copy
    const OndrelFrame frame = MakeFrame();
    const juce::MidiBuffer in = MakeMidi(withEvents);
    juce::MidiBuffer out;
    out.ensureSize(4096);
    SignalBlock block(kFrames);
    block.Reserve();
    std::vector<float> half(kFrames, 0.5f);
    block.SetStereo(half.data(), half.data());
    module.OutputMidi(block, frame, in, out); // first block outside the count

    int64_t allocations = 0;
    for (auto _ : state)
    {
        const tonvik::test::ScopedAllocationCount count;
        module.OutputMidi(block, frame, in, out);
        allocations += count.Allocations();
        benchmark::DoNotOptimize(block.data);
    }
    SetCounters(state, allocations);
    module.PluginReleasing();
}

void RunDirect(benchmark::State& state, juce::AudioPluginInstance& plugin, int channels, bool withEvents)
{
    juce::AudioBuffer<float> buffer(channels, kFrames);
    buffer.clear();
    const juce::MidiBuffer in = MakeMidi(withEvents);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    int64_t allocations = 0;
    for (auto _ : state)
    {
        const tonvik::test::ScopedAllocationCount count;
        midi.clear();
        midi.addEvents(in, 0, -1, 0);
        plugin.processBlock(buffer, midi);
        allocations += count.Allocations();
        benchmark::DoNotOptimize(buffer.getWritePointer(0));
    }
    SetCounters(state, allocations);
}

void NoOpThroughModule(benchmark::State& state)
{
    NoOpPlugin plugin;
    RunModule(state, plugin, static_cast<int>(state.range(0)), state.range(1) != 0);
}

void NoOpDirect(benchmark::State& state)
{
    NoOpPlugin plugin;
    RunDirect(state, plugin, static_cast<int>(state.range(0)), state.range(1) != 0);
}

std::unique_ptr<juce::AudioPluginInstance> MakeZyn(OndrelEngine& engine)
{
    const juce::File file("/usr/lib/vst/ZynAddSubFX.so");
    if (!file.existsAsFile())
        return nullptr;
    juce::OwnedArray<juce::PluginDescription> types;
    for (int i = 0; i < engine.pluginFormatManager.getNumFormats(); ++i)
        if (auto* f = engine.pluginFormatManager.getFormat(i); f->getName() == "VST")
            f->findAllTypesForFile(types, file.getFullPathName());
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    return CreatePluginInstanceForHost(engine, *types[0], error);
}

// ZynAddSubFX holding a chord (struck once before the measured blocks).
void Zyn(benchmark::State& state)
{
    QuietLogger logger;
    OndrelEngine engine(logger);
    std::unique_ptr<juce::AudioPluginInstance> zyn = MakeZyn(engine);
    if (zyn == nullptr)
    {
        state.SkipWithError("zynaddsubfx-vst is not installed");
        return;
    }
    {
        juce::AudioBuffer<float> buffer(2, kFrames);
        juce::MidiBuffer chord;
        for (int note : {40, 47, 52, 56, 59, 64})
            chord.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        zyn->processBlock(buffer, chord);
    }
    if (state.range(0) != 0)
        RunModule(state, *zyn, 2, false);
    else
        RunDirect(state, *zyn, 2, false);
    zyn->releaseResources();
}
} // namespace

BENCHMARK(NoOpThroughModule)->ArgNames({"channels", "midi"})->ArgsProduct({{1, 2, 40}, {0, 1}});
BENCHMARK(NoOpDirect)->ArgNames({"channels", "midi"})->ArgsProduct({{1, 2, 40}, {0, 1}});
BENCHMARK(Zyn)->ArgName("through_module")->Arg(1)->Arg(0)->Iterations(20000);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
