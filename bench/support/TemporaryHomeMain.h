#pragma once

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <stdlib.h>

// Runs the registered benchmarks with JUCE initialised and HOME in a folder of
// the benchmark's own (the host services keep files in the user data folder),
// removed at the end. prepare runs once JUCE is up, before the benchmarks.
template <typename Prepare>
int RunBenchmarksInTemporaryHome(int argc, char** argv, Prepare prepare)
{
    char pattern[] = "/tmp/tonvik-bench-home-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (home != nullptr)
    {
        setenv("HOME", home, 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    {
        juce::ScopedJuceInitialiser_GUI juce;
        prepare();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    if (home != nullptr)
        std::filesystem::remove_all(home);
    return 0;
}

inline int RunBenchmarksInTemporaryHome(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv, [] {});
}
