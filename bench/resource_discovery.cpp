// The resource discovery (the module browser's "scanforresources" thread)
// over a tree of 10,000 files in six folders, against its 2.0 s budget and
// against a plain std::filesystem walk of the same tree as the floor.
#include "bench/support/TemporaryHomeMain.h"
#include "framework/InstrumentKind.h"
#include "io/DiscoverResourcesThread.h"
#include "io/DiscoveredResources.h"
#include "framework/MotherModuleAPI.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace
{
// Compares the discovery thread with a bare directory walk over the same generated files.
// MakeTree() fills six folders under the home directory, SettingsAPI points the discovery at five
// of them, and both benchmarks report how many files they counted in their last pass. The tree has
// to exist before either benchmark runs.
constexpr const char* kFolders[] = {"banks", "cabinets", "reverbs", "backing", "tunings", "other"};
// Paired with kFolders by index, so both arrays must keep the same order and length.
constexpr const char* kEndings[] = {".sfz", ".wav", ".wav", ".mp3", ".scl", ".txt"};

juce::File Root()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("resources");
}

// 10,000 files, 50 per folder, five levels of sub-folders.
void MakeTree()
{
    for (int i = 0; i < 10000; ++i)
    {
        // File 1234 has kind 4 and becomes tunings/d4/e4/file01234.scl. Fifty consecutive numbers
        // share a d/e pair but are spread over the six kinds, which leaves 8 or 9 files in each
        // innermost folder. create() also makes the missing parent folders.
        const size_t kind = static_cast<size_t>(i % 6);
        const juce::File folder =
            Root().getChildFile(kFolders[kind]).getChildFile(juce::String::formatted("d%d/e%d", (i / 50) % 5, i / 250));
        folder.getChildFile(juce::String::formatted("file%05d", i) + kEndings[kind]).create();
    }
}

class SettingsAPI : public MotherModuleAPI
{
public:
    SettingsAPI() : MotherModuleAPI(nullptr, "Tonvik", kInstrumentGuitar, 0) {}
    std::string GetSetting(const std::string& key) override
    {
        // Some keys differ from their folder names. No key leads to "other", and an unknown key
        // gives an empty string.
        const char* folder = key == "samplebanks"     ? "banks"
                             : key == "cabinets"      ? "cabinets"
                             : key == "reverbs"       ? "reverbs"
                             : key == "backingtracks" ? "backing"
                             : key == "tunings"       ? "tunings"
                                                      : nullptr;
        return folder != nullptr ? Root().getChildFile(folder).getFullPathName().toStdString() : std::string();
    }
};

void Discovery(benchmark::State& state)
{
    SettingsAPI api;
    int found = 0;
    for (auto _ : state)
    {
        DiscoverResourcesThread discovery(api);
        discovery.StartDiscovery();
        // The lists are read after the thread has stopped, so the count is that of a finished run.
        while (discovery.IsRunning())
            juce::Thread::yield();
        found = 0;
        for (int list = 0; list < DiscoveredResources::kListCount; ++list)
            found += DiscoveredResources::Get(static_cast<DiscoveredResources::List>(list)).size();
    }
    state.counters["files"] = found;
    state.counters["budget_ms"] = DiscoverResourcesThread::kBudgetSeconds * 1000.0;
}

void FilesystemWalkFloor(benchmark::State& state)
{
    int found = 0;
    for (auto _ : state)
    {
        found = 0;
        // The iterator throws on a missing folder, so all six must be there.
        for (const char* folder : kFolders)
            for (const auto& entry : std::filesystem::recursive_directory_iterator(
                     Root().getChildFile(folder).getFullPathName().toStdString()))
                found += entry.is_regular_file() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["files"] = found;
}
} // namespace

// Real time, because the work happens on another thread and this one's CPU time would measure just
// the waiting.
BENCHMARK(Discovery)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FilesystemWalkFloor)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // MakeTree is handed over, not called here, because Root() looks up the home directory at the
    // moment of the call.
    return RunBenchmarksInTemporaryHome(argc, argv, MakeTree);
}
