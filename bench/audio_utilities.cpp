// One 128-frame block of the "Gain" (note pass and audio pass, 16 gliding
// voices, a stereo block), of the "Poly Tuner" (its frame reading) and of the
// "Record Wav" recording, against the 2,667 us of a 128-sample block at
// 48 kHz. The peer scales a stereo block with JUCE's vector operation, the
// least a gain stage does. The recorder's blocks write fresh pages of its
// zero-page buffers, so the page commits are part of its figure. The last
// case times the write of a full recording (26,460,000 frames, ten minutes at
// 44.1 kHz) into the data folder's "Temp", as the module's destruction does.
#include "bench/support/NoteStreams.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/juce/UserDataDirectory.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "modules/audio/GainModule.h"
#include "modules/audio/PolyTunerModule.h"
#include "modules/audio/RecordWavModule.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace
{
using Stream = benchnotes::GlidingStream;

void FillStereo(SignalBlock& block, float level)
{
    auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    for (int k = 0; k < 128; ++k)
        area->left[k] = area->right[k] = level * static_cast<float>((k % 32) - 16) / 16.0f;
}

void BM_StereoScalePeer(benchmark::State& state)
{
    SignalBlock block(128);
    block.Reserve();
    FillStereo(block, 0.5f);
    float gain = 0.999f;
    for (auto _ : state)
    {
        SignalBlock::StereoArea* area = block.AsStereo();
        juce::FloatVectorOperations::multiply(area->left, gain, 128);
        juce::FloatVectorOperations::multiply(area->right, gain, 128);
        benchmark::DoNotOptimize(area->left[0]);
        gain = 2.0f - gain;
    }
}

void BM_GainBlock(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto gain = std::make_unique<GainModule>(api, LoadData{});
    gain->modulations[GainModule::kGain].SetValue(0.7);
    Stream s(16);
    SignalBlock block(128);
    block.Reserve();
    FillStereo(block, 0.5f);
    int frames = 0;
    for (auto _ : state)
    {
        OndrelFrame* out = gain->ProcessNoteFrame(s.frame.get());
        benchmark::DoNotOptimize(gain->ProcessAudioFrame(block, out));
        s.Next();
        // Every 64th block comes mono, as from a mono rack, and is refilled.
        if (++frames % 64 == 0)
        {
            auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
            std::fill_n(mono->samples, 128, 0.25f);
        }
    }
    state.counters["meter"] = double(gain->GetMeterLevel());
}

void BM_PolyTunerBlock(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto tuner = std::make_unique<PolyTunerModule>(api);
    Stream s(16);
    SignalBlock block(128);
    block.Reserve();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(tuner->ProcessAudioFrame(block, s.frame.get()));
        s.Next();
    }
    state.counters["lines"] = double(tuner->GetLineCount());
}

// 200,000 blocks stay below the buffers' 206,718: every block is recorded.
// The recording is dropped, not written, when the case ends.
void BM_RecordWavBlock(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    auto recorder = std::make_unique<RecordWavModule>(api);
    recorder->Prepare(false, 44100, 128);
    recorder->modulations[RecordWavModule::kRecord].SetValue(1.0);
    SignalBlock block(128);
    block.Reserve();
    FillStereo(block, 0.25f);
    OndrelFrame frame;
    for (auto _ : state)
        benchmark::DoNotOptimize(recorder->ProcessAudioFrame(block, &frame));
    state.counters["frames"] = double(recorder->GetRecordedFrames());
    recorder.reset(); // writes the recording into the temporary home
    GetUserDataFolder("Temp").deleteRecursively();
}

void BM_RecordWavTenMinuteWrite(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    SignalBlock block(256);
    FillStereo(block, 0.25f);
    OndrelFrame frame;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto recorder = std::make_unique<RecordWavModule>(api);
        recorder->Prepare(false, 44100, 256);
        recorder->modulations[RecordWavModule::kRecord].SetValue(1.0);
        while (recorder->modulations[RecordWavModule::kRecord].Value() > 0.5)
            recorder->ProcessAudioFrame(block, &frame);
        state.ResumeTiming();
        recorder.reset(); // the destruction writes the file
        state.PauseTiming();
        const juce::File temp = GetUserDataFolder("Temp");
        int64_t bytes = 0;
        for (const auto& entry : juce::RangedDirectoryIterator(temp, false, "*.wav"))
            bytes += entry.getFileSize();
        state.counters["MB"] = double(bytes) / 1.0e6;
        temp.deleteRecursively();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK(BM_StereoScalePeer);
BENCHMARK(BM_GainBlock);
BENCHMARK(BM_PolyTunerBlock);
BENCHMARK(BM_RecordWavBlock)->Iterations(200000);
BENCHMARK(BM_RecordWavTenMinuteWrite)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
