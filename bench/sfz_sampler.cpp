#include "bench/support/SamplerBlocks.h"
// The SFZ sampler's build-time scan and its audio pass.
// - BM_FingerprintScan: FindFingerprintsInFile over a 10-minute 44.1 kHz
//   mono 16-bit CAF of noise against 100 index entries (one 2048-point
//   fingerprint per 256 frames); "x_realtime" is how many seconds of audio
//   are scanned per second.
// - BM_SamplerBlock: one 128-frame block at 48 kHz with 1, 8 or 16 held
//   voices, each playing a stereo region a little off its key centre with a
//   wobbling pitch, against the 2,667 us block budget.
#include "bench/support/SamplerBlocks.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/juce/CafAudioFormat.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "instruments/samplers/ConsolidatedBank.h"
#include "instruments/samplers/SFZSamplerModule.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

namespace
{
constexpr int kRate = 48000;
constexpr double kScanSeconds = 600.0;

std::unique_ptr<juce::AudioFormatManager> Formats()
{
    auto formats = std::make_unique<juce::AudioFormatManager>();
    formats->registerFormat(new CafAudioFormat(), false);
    formats->registerBasicFormats();
    return formats;
}

bool Sox(const std::string& arguments)
{
    return std::system(("sox " + arguments + " 2>/dev/null").c_str()) == 0;
}

std::string Quoted(const juce::File& file)
{
    return file.getFullPathName().quoted().toStdString();
}

// Temporary files made once, removed at exit.
struct Files
{
    juce::File folder = juce::File::createTempFile("sfzbench");
    bool made = false;

    Files()
    {
        folder.createDirectory();
        made = Sox("-n -r 44100 -c 1 -b 16 " + Quoted(folder.getChildFile("long.caf")) + " synth " +
                   std::to_string(kScanSeconds) + " pinknoise vol 0.3") &&
               Sox("-n -r 44100 -c 2 -b 16 " + Quoted(folder.getChildFile("tone.wav")) +
                   " synth 3 sawtooth 261.63 sawtooth 262.5 vol 0.3") &&
               folder.getChildFile("bank.sfz")
                   .replaceWithText("<region> sample=tone.wav pitch_keycenter=60 loop_start=1000 loop_end=130000\n");
    }
    ~Files() { folder.deleteRecursively(); }
};

// The files, or null (the benchmark then reports that sox failed).
const Files* BenchFiles(benchmark::State& state)
{
    static const Files files;
    if (files.made)
        return &files;
    state.SkipWithError("sox could not make the files");
    return nullptr;
}

void BM_FingerprintScan(benchmark::State& state)
{
    const Files* files = BenchFiles(state);
    if (files == nullptr)
        return;
    auto formats = Formats();
    std::vector<SpectralFingerprint> entries(100);
    std::mt19937 rng(5);
    for (SpectralFingerprint& entry : entries)
        for (uint8_t& v : entry.values)
            v = static_cast<uint8_t>(rng() % 16);
    std::atomic<int> progress{0};
    size_t found = 0;
    for (auto _ : state)
    {
        std::map<int64_t, SpectralFingerprint> matches;
        FindFingerprintsInFile(files->folder.getChildFile("long.caf"), *formats, entries, matches, progress);
        found = matches.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kScanSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["found"] = double(found);
}

void BM_SamplerBlock(benchmark::State& state)
{
    const Files* files = BenchFiles(state);
    if (files == nullptr)
        return;
    auto formats = Formats();
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    SFZSamplerModule sampler(api, files->folder.getChildFile("bank.sfz").getFullPathName(), LoadData{}, *formats);
    sampler.Prepare(true, kRate, 128);
    benchsampler::RunSamplerBlocks(state, sampler, float(kRate), 50, 1);
}
} // namespace

BENCHMARK(BM_FingerprintScan)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SamplerBlock)->ArgName("voices")->Arg(1)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
