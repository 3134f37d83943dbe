#include "bench/support/SamplerBlocks.h"
// The layered sampler's construction and its audio pass.
// - BM_LayeredBuild: building the module from an instrument list whose one
//   layer plays an SFZ group of 100 regions (one-second 44.1 kHz mono tones),
//   each loaded; the bench's API has no engine rate, so nothing is converted.
// - BM_LayeredBlock: one 128-frame block at 48 kHz with 1, 8 or 16 held
//   voices with a wobbling pitch, against the 2,667 us block budget. The
//   regions loop (frames 1,000..40,000), so every timed block renders
//   sounding voices however many iterations run; without the loop the tones
//   end after about 350 blocks and the rest would time finished regions.
#include "bench/support/SamplerBlocks.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/juce/CafAudioFormat.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "instruments/samplers/CorvSamplerModule.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
constexpr int kLayeredRate = 48000;
constexpr int kLayeredRegions = 100;

std::unique_ptr<juce::AudioFormatManager> LayeredFormats()
{
    auto formats = std::make_unique<juce::AudioFormatManager>();
    formats->registerFormat(new CafAudioFormat(), false);
    formats->registerBasicFormats();
    return formats;
}

// A tone file per region and the list, made once, removed at exit.
struct LayeredFiles
{
    juce::File folder = juce::File::createTempFile("corvbench");
    bool made = true;

    LayeredFiles()
    {
        folder.createDirectory();
        juce::String sfz = "<group> group_label=All\n";
        for (int k = 0; k < kLayeredRegions; ++k)
        {
            const juce::File tone = folder.getChildFile("t" + juce::String(k) + ".wav");
            const double hz = 440.0 * std::pow(2.0, (20 + k - 69) / 12.0);
            made = made && std::system(("sox -n -r 44100 -c 1 -b 16 " + tone.getFullPathName().quoted().toStdString() +
                                        " synth 1 sawtooth " + std::to_string(hz) + " vol 0.3 2>/dev/null")
                                           .c_str()) == 0;
            sfz << "<region> sample=" << tone.getFullPathName() << " pitch_keycenter=" << (20 + k)
                << " loop_start=1000 loop_end=40000\n";
        }
        made = made && folder.getChildFile("all.sfz").replaceWithText(sfz) &&
               folder.getChildFile("list.txt")
                   .replaceWithText("Bench : Instrument {\nsource : \"" +
                                    folder.getChildFile("all.sfz").getFullPathName() +
                                    "\"\nall : Layer {\nprogram : All\npitch : 0..128\nstrike : 0..128\n}\n}\n");
    }
    ~LayeredFiles() { folder.deleteRecursively(); }
    juce::String List() const { return folder.getChildFile("list.txt").getFullPathName(); }
};

const LayeredFiles* LayeredBenchFiles(benchmark::State& state)
{
    static const LayeredFiles files;
    if (files.made)
        return &files;
    state.SkipWithError("sox could not make the files");
    return nullptr;
}

void BM_LayeredBuild(benchmark::State& state)
{
    const LayeredFiles* files = LayeredBenchFiles(state);
    if (files == nullptr)
        return;
    auto formats = LayeredFormats();
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    size_t regions = 0;
    for (auto _ : state)
    {
        CorvSamplerModule sampler(api, files->List(), *formats);
        regions = sampler.GetLayers().empty() ? 0 : sampler.GetLayers()[0].regions.size();
        benchmark::DoNotOptimize(regions);
    }
    state.counters["regions"] = double(regions);
}

void BM_LayeredBlock(benchmark::State& state)
{
    const LayeredFiles* files = LayeredBenchFiles(state);
    if (files == nullptr)
        return;
    auto formats = LayeredFormats();
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    CorvSamplerModule sampler(api, files->List(), *formats);
    sampler.Prepare(true, kLayeredRate, 128);
    benchsampler::RunSamplerBlocks(state, sampler, float(kLayeredRate), 40, 2);
}
} // namespace

BENCHMARK(BM_LayeredBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LayeredBlock)->ArgName("voices")->Arg(1)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
