// One engine block of the MIDI output modules' processor per output mode for
// 1, 6 and 16 held voices: the note pass, change detection, in legacy mode
// the chromatic conversion, and rendering (bends, pressure, controller 74 and
// two knob controllers), beside the renderer alone on the same frames and
// settings. A block with the reset sequence is measured apart. A 128-sample
// block at 44.1 kHz lasts 2,902 us.
#include "framework/RenderFrameToMidi.h"
#include "io/AbstractMIDIOutputProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
const char* ModeName(int mode)
{
    return mode == 0 ? "legacy" : (mode == 1 ? "multi-channel" : "MPE");
}

MidiOutputMode Mode(int mode)
{
    return mode == 0 ? MidiOutputMode::Legacy : (mode == 1 ? MidiOutputMode::MultiChannel : MidiOutputMode::Mpe);
}

// The output module's parameters as a new module sets them, with two knob
// parameters (one plain, one per voice).
struct Records
{
    ParameterRecord records[100];

    Records()
    {
        records[0].SetValue(1.0);
        records[1].SetValue(0.0);
        records[2] = Modulator(1);
        records[3] = Modulator(2);
        records[4] = Modulator(3);
        records[4].SetValue(0.7);
        records[5].SetValue(0.5);
        records[10].SetValue(0.5);
        records[11] = Modulator(1);
    }
};

// Held voices drifting by up to 0.3 semitones, as a guitar's notes do.
struct Voices
{
    std::unique_ptr<OndrelFrame> frame = std::make_unique<OndrelFrame>();

    explicit Voices(int count)
    {
        for (int k = 0; k < count; ++k)
            frame->notes.AppendVoice()->Start(1000 + k, 40 + 2 * k, float(40 + 2 * k), 100.0f, 0.5f, 0, 0);
    }
    void Next(int n)
    {
        for (int i = 0; i < frame->notes.count; ++i)
        {
            FrameVoice& v = frame->notes.voices[i];
            v.PushFrame(float(v.note) + 0.3f * std::sin(0.1f * float(n + i)), 100.0f, 0.5f, 2.9f);
        }
    }
};

struct ProcessorSetup
{
    Records records;
    std::unique_ptr<AbstractMIDIOutputModule::AbstractProcessor> processor;
    Voices voices;
    SignalBlock block{128};
    TransportState position;

    ProcessorSetup(int mode, int count) : voices(count)
    {
        processor = std::make_unique<AbstractMIDIOutputModule::AbstractProcessor>(records.records);
        processor->SetMode(Mode(mode));
        processor->bendRange.exchange(mode == 0 ? 12 : 48);
        processor->sampleRate = 44100;
        processor->knobAssignments[0].exchange(-1);
        processor->knobAssignments[1].exchange(-2);
        // The mode change and its reset in a block of their own (a change
        // silences the notes of its block), then the notes start.
        OndrelFrame empty;
        processor->ProcessAudioFrame(block, processor->ProcessNoteFrame(&empty), position);
        Block(0);
    }
    void Block(int n)
    {
        if (n > 0)
            voices.Next(n);
        processor->ProcessAudioFrame(block, processor->ProcessNoteFrame(voices.frame.get()), position);
    }
};

void BM_Processor(benchmark::State& state)
{
    ProcessorSetup s(int(state.range(0)), int(state.range(1)));
    int n = 1;
    for (auto _ : state)
    {
        s.Block(n++);
        benchmark::DoNotOptimize(s.processor->out.data.getRawDataPointer());
    }
    state.counters["messages"] = double(s.processor->out.getNumEvents());
    state.SetLabel(ModeName(int(state.range(0))));
}
BENCHMARK(BM_Processor)->ArgsProduct({{0, 1, 2}, {1, 6, 16}})->ArgNames({"mode", "voices"});

// A block that starts with the reset sequence (as after every change of
// format, bend range or channel), with the notes held.
void BM_ProcessorWithReset(benchmark::State& state)
{
    ProcessorSetup s(int(state.range(0)), 6);
    int n = 1;
    for (auto _ : state)
    {
        s.processor->resend.exchange(1);
        s.Block(n++);
        benchmark::DoNotOptimize(s.processor->out.data.getRawDataPointer());
    }
    state.counters["messages"] = double(s.processor->out.getNumEvents());
    state.SetLabel(ModeName(int(state.range(0))));
}
BENCHMARK(BM_ProcessorWithReset)->DenseRange(0, 2)->ArgName("mode");

// Peer: the renderer alone with the processor's settings on the same frames
// (what bench_render_frame_to_midi measures), and the frame copy after it.
void BM_RendererAlone(benchmark::State& state)
{
    const int mode = int(state.range(0));
    Records records;
    Voices voices(int(state.range(1)));
    auto previous = std::make_unique<OndrelFrame>();
    auto cache = std::make_unique<ControllerCache>();
    VoiceChannelMap map;
    juce::MidiBuffer out;
    PrepareMidiBufferForRendering(out);
    MidiRenderSettings settings;
    settings.mpe = mode == 2;
    settings.multiChannel = mode >= 1;
    settings.channel = mode == 0 ? 1 : 0;
    settings.bendRange = mode == 0 ? 12 : 48;
    settings.sampleRate = 44100.0;
    settings.blockLength = 128;
    settings.strike = &records.records[2];
    settings.pressure = &records.records[3];
    settings.timbre = &records.records[4];
    settings.glide = &records.records[5];
    settings.slots[0] = {1, &records.records[10]};
    settings.slots[1] = {2, &records.records[11]};
    int n = 0;
    for (auto _ : state)
    {
        if (n > 0)
            voices.Next(n);
        ++n;
        out.clear();
        RenderFrameToMidi(*voices.frame, *previous, map, settings, out, cache.get());
        *previous = *voices.frame;
        benchmark::DoNotOptimize(out.data.getRawDataPointer());
    }
    state.counters["messages"] = double(out.getNumEvents());
    state.SetLabel(ModeName(mode));
}
BENCHMARK(BM_RendererAlone)->ArgsProduct({{0, 1, 2}, {1, 6, 16}})->ArgNames({"mode", "voices"});
} // namespace

BENCHMARK_MAIN();
