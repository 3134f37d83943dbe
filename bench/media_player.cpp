// The media player's audio pass, which decodes its file directly in the pass
// (no read-ahead thread): one 128-frame block at 48 kHz of a stereo WAV at
// 48 kHz (read as it is) and of a stereo MP3 at 44.1 kHz (decoded and
// resampled), against the 2,667 us of a block. The counters give the mean and
// the worst block; the files (made with sox) restart on the beat at their end,
// so the worst block includes the seek back to the start. Files are local and
// warm in the page cache, as the player expects.
#include "bench/support/PlayingTransport.h"
#include "bench/support/QuietLogger.h"
#include "bench/support/TemporaryHomeMain.h"
#include "engine/OndrelEngine.h"
#include "modules/audio/MediaPlayer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace
{
constexpr int kRate = 48000;
constexpr double kQuarterBudgetUs = 128.0 / kRate * 1e6 / 4.0;

double ThreadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

juce::File BenchFolder()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getChildFile("tonvik-media-bench-" + juce::String(getpid()));
}

// 8 s of a chord with a sweep: the decoder has work in every frame.
juce::File MakeFile(const char* name, const char* options)
{
    const juce::File file = BenchFolder().getChildFile(name);
    const std::string command = std::string("sox -n ") + options + " '" + file.getFullPathName().toStdString() +
                                "' synth 8 sine 220 sine 330:990 sine 440 vol 0.3 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    return file;
}

void PlayBlocks(benchmark::State& state, const juce::File& file)
{
    if (file == juce::File())
    {
        state.SkipWithError("sox could not make the file");
        return;
    }
    QuietLogger logger;
    OndrelEngine engine(logger);
    benchnotes::PlayingAPI api;
    auto player = MediaModule::Player::Make(api, file, kRate, engine.GetAudioFormatManager());
    float left[256] = {}, right[256] = {};
    double song = 4.0, worst = 0.0, total = 0.0, worstCpu = 0.0;
    int64_t blocks = 0, worstBlock = 0, overQuarter = 0;
    for (auto _ : state)
    {
        const double cpu0 = ThreadCpuMicroseconds();
        const auto t0 = std::chrono::steady_clock::now();
        player->Render(left, right, 128, song, 120);
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        worstCpu = std::max(worstCpu, ThreadCpuMicroseconds() - cpu0);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        if (us > worst)
        {
            worst = us;
            worstBlock = blocks;
        }
        overQuarter += us > kQuarterBudgetUs ? 1 : 0;
        total += us;
        ++blocks;
        song += 128.0 / kRate * 2.0;
    }
    state.counters["mean_us"] = blocks > 0 ? total / static_cast<double>(blocks) : 0.0;
    state.counters["worst_us"] = worst;
    state.counters["worst_block"] = static_cast<double>(worstBlock);
    state.counters["worst_cpu_us"] = worstCpu;
    state.counters["blocks_over_quarter"] = static_cast<double>(overQuarter);
    state.counters["block_budget_us"] = 128.0 / kRate * 1e6;
}

juce::File wavFile, mp3File;

void BM_MediaPlayerWav(benchmark::State& state)
{
    PlayBlocks(state, wavFile);
}

void BM_MediaPlayerMp3(benchmark::State& state)
{
    PlayBlocks(state, mp3File);
}
} // namespace

// 6,000 blocks: two passes through the 8-second file.
BENCHMARK(BM_MediaPlayerWav)->Iterations(6000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MediaPlayerMp3)->Iterations(6000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    const int result = RunBenchmarksInTemporaryHome(argc, argv, [] {
        BenchFolder().createDirectory();
        wavFile = MakeFile("song.wav", "-r 48000 -c 2 -b 16");
        mp3File = MakeFile("song.mp3", "-r 44100 -c 2");
    });
    BenchFolder().deleteRecursively();
    return result;
}
