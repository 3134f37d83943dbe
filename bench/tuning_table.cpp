// Tuning tables: the build a tuning module runs off the audio thread when its
// scale or mapping changes (parse and build, and build alone), and 1,000
// lookups as the audio thread makes them per note and block, beside the peer
// of computing each equal-tempered frequency with exp2.
#include "modules/midi/tunings/KbmFile.h"
#include "modules/midi/tunings/SclFile.h"
#include "modules/midi/tunings/Tuning.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>

namespace
{
const char* const kScale = "! just.scl\n!\nFive-limit just intonation\n 12\n!\n 16/15\n 9/8\n 6/5\n 5/4\n 4/3\n"
                           " 45/32\n 3/2\n 8/5\n 5/3\n 9/5\n 15/8\n 2/1\n";
const char* const kMapping = "! a440.kbm\n12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";

void ParseAndBuild(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::istringstream scl(kScale);
        std::istringstream kbm(kMapping);
        Tunings::Tuning tuning(Tunings::ParseSclText(scl), Tunings::ParseKbmText(kbm));
        benchmark::DoNotOptimize(tuning.FrequencyFactors().data());
    }
}
BENCHMARK(ParseAndBuild);

void BuildOnly(benchmark::State& state)
{
    std::istringstream scl(kScale);
    std::istringstream kbm(kMapping);
    const Tunings::Scale scale = Tunings::ParseSclText(scl);
    const Tunings::KeyboardMapping mapping = Tunings::ParseKbmText(kbm);
    for (auto _ : state)
    {
        Tunings::Tuning tuning(scale, mapping);
        benchmark::DoNotOptimize(tuning.FrequencyFactors().data());
    }
}
BENCHMARK(BuildOnly);

void Lookups1000(benchmark::State& state)
{
    const Tunings::Tuning tuning(Tunings::DefaultScale(), Tunings::DefaultKeyboardMapping());
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int i = 0; i < 1000; ++i)
            sum += tuning.FrequencyForNote((i * 37) % 140 - 6);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(Lookups1000);

// Peer: the equal-tempered frequency computed per lookup.
void Exp2Per1000(benchmark::State& state)
{
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int i = 0; i < 1000; ++i)
            sum += 440.0 * std::exp2((((i * 37) % 140 - 6) - 69) / 12.0);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(Exp2Per1000);
} // namespace

BENCHMARK_MAIN();
