// The factory makes the arpeggiator and the shredder by name, hosted under
// their names as note modules with their default patterns, and restores a
// saved grid over the default one.
#include "tests/framework/FactoryTestSupport.h"

#include "MidiModuleTestSupport.h"

#include "engine/VSTHostProcessor.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "modules/midi/ArpeggiatorModule.h"
#include "modules/midi/ShredderModule.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Made by name, first without a saved state, then with the state a module
// saved after one cell of pattern 2 was set.
template <class Module>
void CheckMadeByName(const char* name, int defaultRow0Step0, int defaultRowStep4)
{
    SCOPED_TRACE(name);
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    factorytest::RecordingAPI api;

    auto fresh = CreateModuleProcessorByName(api, name, LoadData{}, engine, PluginHostID(3));
    ASSERT_NE(fresh, nullptr);
    auto* host = dynamic_cast<ModuleHostProcessor*>(fresh.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetName(), name);
    EXPECT_EQ(host->GetModuleKind(), kModuleKindMidi);
    EXPECT_TRUE(host->isMidiEffect());
    auto* made = dynamic_cast<Module*>(host->GetModule());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetPanelStyle().width, 4.0f);
    EXPECT_EQ(made->grid[0][defaultRow0Step0][0], 1);
    EXPECT_EQ(made->grid[0][defaultRowStep4][4], 1);
    EXPECT_EQ(made->grid[1][defaultRow0Step0][0], 0);

    miditest::Apis apis;
    Module saver(apis.proxy, LoadData{});
    saver.grid[2][1][9] = 1;
    saver.grid[0][defaultRowStep4][4] = 0;
    miditest::ParsedState state(miditest::SavedText(saver));
    auto loaded = CreateModuleProcessorByName(api, name, state.data, engine, PluginHostID(4));
    ASSERT_NE(loaded, nullptr);
    auto* restored = dynamic_cast<Module*>(dynamic_cast<ModuleHostProcessor&>(*loaded).GetModule());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->grid[2][1][9], 1);
    EXPECT_EQ(restored->grid[0][defaultRowStep4][4], 0);
    EXPECT_EQ(restored->grid[0][defaultRow0Step0][0], 1);
}

TEST(GridModuleFactory, TheArpeggiatorIsMadeByNameWithItsSavedGrid)
{
    CheckMadeByName<ArpeggiatorModule>("Arpeggiator", 0, 4);
}

TEST(GridModuleFactory, TheShredderIsMadeByNameWithItsSavedGrid)
{
    CheckMadeByName<ShredderModule>("Shredder", 7, 7);
}
} // namespace
