// The sampler's audio-thread work and its build-time work. RenderRegion: one
// voice playing one stereo 44.1 kHz region (converted to 48 kHz) a few
// semitones off its key centre with a ramping tone, per 128-frame block
// (ns per voice and block; the budget is 2,667 us for every voice of a block
// at 48 kHz); it allocates nothing (tests/instruments/SamplerVoiceTest.cpp).
// Load and convert: LoadRegionSamples of a 1,900,000-frame stereo 24-bit WAV
// and its conversion from 44.1 to 48 kHz, as an instrument does when it is
// built.
#include "core/SignalBlock.h"
#include "core/juce/DecodedAudioReader.h"
#include "instruments/samplers/RegionResampler.h"
#include "instruments/samplers/RegionSamples.h"
#include "instruments/samplers/SamplerVoice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int kLongRegion = 1900000;

// A temporary stereo WAV of a decaying chord, made once and deleted at exit.
struct LongWavFile
{
    juce::File file = juce::File::createTempFile("region.wav");

    LongWavFile()
    {
        juce::AudioBuffer<float> buffer(2, kLongRegion);
        for (int i = 0; i < kLongRegion; ++i)
        {
            const double t = i / 44100.0;
            const float s = static_cast<float>(
                0.3 * std::exp(-t / 20.0) * (std::sin(2 * 3.14159265 * 220 * t) + std::sin(2 * 3.14159265 * 330 * t)));
            buffer.setSample(0, i, s);
            buffer.setSample(1, i, 0.9f * s);
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), 44100.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer(buffer, 0, kLongRegion);
    }
    ~LongWavFile() { file.deleteFile(); }
};

const juce::File& LongWav()
{
    static const LongWavFile wav;
    return wav.file;
}

void Free(SfzRegion& region)
{
    delete[] region.left;
    delete[] region.right;
    region.left = region.right = nullptr;
}

void BM_LoadAndConvertRegion(benchmark::State& state)
{
    for (auto _ : state)
    {
        SfzRegion region;
        DecodedAudioReader reader;
        reader.Open(LongWav());
        LoadRegionSamples(region, reader);
        std::vector<SfzRegion> regions{region};
        ConvertRegionsToSampleRate(regions, 48000.0f);
        benchmark::DoNotOptimize(regions[0].left);
        if (regions[0].left == nullptr)
            state.SkipWithError("the region did not load");
        Free(regions[0]);
    }
    state.counters["frames"] = kLongRegion;
}
BENCHMARK(BM_LoadAndConvertRegion)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RenderRegionBlock(benchmark::State& state)
{
    constexpr int kFrames = 200000;
    std::vector<float> left(kFrames + kRegionTailFrames), right(kFrames + kRegionTailFrames);
    for (int i = 0; i < kFrames; ++i)
    {
        left[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(i * 0.031));
        right[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(i * 0.029));
    }
    SfzRegion region;
    region.left = left.data();
    region.right = right.data();
    region.end = kFrames;
    region.loopStart = 1000;
    region.loopEnd = kFrames - 1000;
    region.sampleRate = 48000.0f;
    region.keyCentre = 60;

    SamplerVoice voice;
    voice.pitch = 63.3f;
    voice.level = 100.0;
    SignalBlock block(128);
    block.MakeCleared(SignalBlock::kStereo);
    const bool rampTone = state.range(0) != 0;
    int64_t n = 0;
    for (auto _ : state)
    {
        voice.prevVolume = voice.volume;
        voice.volume = 0.8;
        voice.prevTone = voice.tone;
        voice.tone = rampTone ? 0.5 + 0.4 * std::sin(++n * 0.01) : 0.7;
        voice.position = RenderRegion(region, block, voice, 48000.0f, 0.5f);
        benchmark::DoNotOptimize(block.Stereo()->left[0]);
    }
}
BENCHMARK(BM_RenderRegionBlock)->Arg(0)->Arg(1)->ArgNames({"tone_ramp"});
} // namespace

BENCHMARK_MAIN();
