// Whole-file loading of a 10 MB zstd file and a 10 MB XZ file, against the
// zstd and xz command-line decoders on the same files. The data (patch-like
// text mixed with 16-bit sample runs) is made in /tmp when the program starts.
// Each LoadFileData benchmark also reports cli_ms (the best of three runs of
// the command-line decoder writing to /dev/null, process start included) and
// speedup = cli_ms / our time.
#include "framework/LoadFileData.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
// Decompressed size in bytes: MakeData cuts its output to exactly this length, so Load can check
// each result by size alone.
const size_t kDataBytes = 10 * 1000 * 1000;

// The paths are filled in even when a compressor fails; use them only when ok is true.
struct Files
{
    juce::File folder;
    juce::File zst;
    juce::File xz;
    bool ok = false;
};

juce::MemoryBlock MakeData()
{
    juce::MemoryOutputStream out;
    // A fixed seed gives the same bytes in every run, so timings stay comparable. Callers shift
    // the result right first, because the low bits of a generator modulo 2^32 repeat after short
    // periods.
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    const char* words[] = {
        "host 3 : \"Chromatic\"\n", "{\n", "}\n", "gain : ", "pitch bend : ", "voice : ", "sustain : ", "tempo : "};
    // The size is tested only between rounds of text and samples, so the stream usually ends past
    // the target.
    while (out.getDataSize() < kDataBytes)
    {
        for (int i = 0; i < 200; ++i)
        {
            out << words[(next() >> 24) % 8];
            if ((next() >> 20) % 2 == 0)
                out << juce::String((next() >> 10) % 10000 / 100.0, 2) << "\n";
        }
        // A run of sampled sine with a little noise, as a recording would hold.
        const double frequency = 100.0 + (next() >> 22);
        // The phase starts at zero in each run, with a frequency from 100 to 1123 Hz. The noise
        // adds 0 to 7, so peaks stay within 12007 and fit a 16-bit sample.
        for (int i = 0; i < 4096; ++i)
        {
            const int sample = (int)(12000.0 * std::sin(i * frequency * 6.283185307 / 48000.0)) + (int)(next() >> 29);
            out.writeShort((short)sample);
        }
    }
    // Drops the overshoot of the last round, which may cut a line or a sample run short.
    juce::MemoryBlock block(out.getData(), kDataBytes);
    return block;
}

const Files& GetFiles()
{
    // The static local is built on the first call and shared by the later ones, so compression at
    // level 19 runs once per process.
    static const Files files = [] {
        Files f;
        f.folder = juce::File("/tmp/tonvik_bench_load_file_data");
        f.folder.createDirectory();
        const juce::File raw = f.folder.getChildFile("data.bin");
        f.zst = f.folder.getChildFile("data.bin.zst");
        f.xz = f.folder.getChildFile("data.bin.xz");
        const juce::MemoryBlock data = MakeData();
        raw.replaceWithData(data.getData(), data.getSize());
        const std::string path = "'" + raw.getFullPathName().toStdString() + "'";
        // Both tools append their suffix to the raw name, giving the paths set above. -f
        // overwrites files from an earlier run, and -k stops xz from deleting its source.
        f.ok = std::system(("zstd -q -f -19 " + path).c_str()) == 0 &&
               std::system(("xz -T1 -q -k -f " + path).c_str()) == 0;
        return f;
    }();
    return files;
}

// Wall time of the fastest of three runs, which leaves out a slow first run with a cold cache; -1
// as soon as one run fails.
double CommandMilliseconds(const std::string& command)
{
    double best = 1e30;
    for (int i = 0; i < 3; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            return -1;
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
    }
    return best;
}

std::string DecodeCommand(const char* tool, const juce::File& file)
{
    return std::string(tool) + " -d -c -q '" + file.getFullPathName().toStdString() + "' > /dev/null";
}

void Load(benchmark::State& state, const juce::File& file, const char* tool)
{
    // SkipWithError does not leave the function, hence the return.
    if (!GetFiles().ok)
    {
        state.SkipWithError("could not make the compressed files");
        return;
    }
    const double cliMs = CommandMilliseconds(DecodeCommand(tool, file));
    ByteBuffer out;
    int kind = 0;
    // Started after the command-line runs, so their time stays out of our mean.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        const juce::String error = LoadFileData(file, out, kind);
        if (error.isNotEmpty() || out.size != (int32_t)kDataBytes)
        {
            state.SkipWithError(error.toRawUTF8());
            return;
        }
        benchmark::DoNotOptimize(out.data);
    }
    const double ourMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                         (double)state.iterations();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kDataBytes);
    state.counters["cli_ms"] = cliMs;
    // With 40 ms for the tool and a mean of 10 ms here, speedup is 4. The tool's best run is set
    // against our average, which favours the tool.
    state.counters["speedup"] = cliMs / ourMs;
}

void Command(benchmark::State& state, const juce::File& file, const char* tool)
{
    if (!GetFiles().ok)
    {
        state.SkipWithError("could not make the compressed files");
        return;
    }
    const std::string command = DecodeCommand(tool, file);
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("decoder failed");
            return;
        }
    // Counts decompressed bytes, as Load does, so the throughput figures compare directly.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kDataBytes);
}

void BM_LoadFileData_Zstd(benchmark::State& state)
{
    // Evaluating the argument creates the files if needed, before any timing begins.
    Load(state, GetFiles().zst, "zstd");
}
void BM_ZstdCommandLine(benchmark::State& state)
{
    Command(state, GetFiles().zst, "zstd");
}
void BM_LoadFileData_Xz(benchmark::State& state)
{
    Load(state, GetFiles().xz, "xz");
}
void BM_XzCommandLine(benchmark::State& state)
{
    Command(state, GetFiles().xz, "xz");
}
} // namespace

// Real time is needed for the command-line cases, whose work happens in a child process that this
// process's CPU time omits; all four use it so that they compare.
BENCHMARK(BM_LoadFileData_Zstd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZstdCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFileData_Xz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XzCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
