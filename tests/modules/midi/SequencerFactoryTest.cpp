// The factory makes the sequencer by its name, hosted as "Sequencer", and
// restores its grid from the load data; the catalogue lists it.
#include "tests/framework/FactoryTestSupport.h"

#include "MidiModuleTestSupport.h"

#include "engine/VSTHostProcessor.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "modules/midi/SequencerModule.h"

#include <gtest/gtest.h>

namespace
{
TEST(SequencerFactory, TheNameMakesTheSequencerWithItsSavedGrid)
{
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    factorytest::RecordingAPI api;
    miditest::ParsedState state("grid : [ [ [0,0,2] ] ]\n");
    // One pattern of one row: the load fails and the grid stays empty.
    auto failed = CreateModuleProcessorByName(api, "Sequencer", state.data, engine, PluginHostID(7));
    ASSERT_NE(failed, nullptr);

    std::string rows;
    for (int r = 0; r < 15; ++r)
        rows += r == 0 ? "[0,0,2]" : ", [0]";
    const std::string zeros = "[ [0], [0], [0], [0], [0], [0], [0], [0], [0], [0], [0], [0], [0], [0], [0] ]";
    miditest::ParsedState good("grid : [ " + zeros + ", [ " + rows + " ], " + zeros + ", " + zeros + " ]\n");
    auto made = CreateModuleProcessorByName(api, "Sequencer", good.data, engine, PluginHostID(7));
    ASSERT_NE(made, nullptr);
    auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetName(), "Sequencer");
    EXPECT_EQ(host->GetModuleKind(), kModuleKindMidi);
    EXPECT_TRUE(host->isMidiEffect());
    auto* sequencer = dynamic_cast<SequencerModule*>(host->GetModule());
    ASSERT_NE(sequencer, nullptr);
    EXPECT_EQ(sequencer->grid[1][0][2], 2);
    EXPECT_EQ(sequencer->GetPanelStyle().width, 4.0f);

    auto* empty = dynamic_cast<SequencerModule*>(dynamic_cast<ModuleHostProcessor&>(*failed).GetModule());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->grid[1][0][2], 0);

    // Stopped, the host's note pass lets the played notes through.
    api.audio = api.edit;
    miditest::InputStream s;
    s.Strike(1, 45.0f);
    OndrelFrame* out = host->ProcessNoteFrame(&s.frame);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(miditest::Notes(*out), std::vector<int32_t>{45});
}
} // namespace
