// Building the module catalogue (start-up and after every plug-in scan) with
// 1,200 SFZ files and 50 scanned plug-ins in the user data folder, against
// the floor of merely listing those files.
#include "bench/support/QuietLogger.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/juce/UserDataDirectory.h"
#include "engine/OndrelEngine.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleCatalogue.h"
#include "framework/MotherModuleAPI.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
juce::File DataFolder()
{
    return GetUserDataFolder();
}

// Every third index goes to Strings, so the 1,200 empty files split into 400 there and 800 in
// Keys. create() also makes the missing parent folders.
void MakeFiles()
{
    const juce::File instruments = DataFolder().getChildFile("Instruments");
    for (int i = 0; i < 1200; ++i)
        instruments.getChildFile(i % 3 == 0 ? "Strings" : "Keys")
            .getChildFile(juce::String::formatted("bank%04d.sfz", i))
            .create();
    const juce::File plugins = DataFolder().getChildFile("Plugins");
    // Needed before the loop, since replaceWithText does not create a missing parent folder.
    plugins.createDirectory();
    for (int i = 0; i < 50; ++i)
    {
        juce::PluginDescription d;
        d.name = juce::String::formatted("Plugin %02d", i);
        d.pluginFormatName = i % 2 == 0 ? "VST3" : "VST";
        d.fileOrIdentifier = "/usr/lib/vst3/" + d.name + ".vst3";
        d.manufacturerName = "Acme";
        // Indices 0, 4, ... 48 give 13 instruments. All of them are even, so every instrument is a
        // VST3 entry and the 25 VST entries are effects.
        d.isInstrument = i % 4 == 0;
        plugins.getChildFile((i % 2 == 0 ? "VST3_" : "VST_") + d.name + ".txt")
            .replaceWithText(d.createXml()->toString());
    }
}

void BuildCatalogue(benchmark::State& state)
{
    QuietLogger logger;
    OndrelEngine engine(logger);
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    // The engine and API are built once outside the timing, so each iteration rebuilds the
    // catalogue on the same engine.
    for (auto _ : state)
        BuildModuleCatalogue(api, engine);
    // Sums the engine's two plug-in lists after the last build; the SFZ files are not part of this
    // number.
    state.counters["entries"] = engine.GetPluginList(0).getNumTypes() + engine.GetPluginList(1).getNumTypes();
}

void ListFilesFloor(benchmark::State& state)
{
    const juce::File data = DataFolder();
    for (auto _ : state)
    {
        // The search must be recursive, because the banks lie one level down in Strings and Keys.
        auto banks = data.getChildFile("Instruments").findChildFiles(juce::File::findFiles, true, "*.sfz");
        // The pattern matches both the VST3_ and the VST_ prefix that MakeFiles writes.
        auto plugins = data.getChildFile("Plugins").findChildFiles(juce::File::findFiles, true, "VST*.txt");
        benchmark::DoNotOptimize(banks.size() + plugins.size());
    }
}
} // namespace

BENCHMARK(BuildCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(ListFilesFloor)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv, MakeFiles);
}
