// The factory makes the modulators module under both its names and the XY
// pad, hosted under the row's name, as note modules that pass frames on.
#include "tests/framework/FactoryTestSupport.h"

#include "MidiModuleTestSupport.h"

#include "engine/VSTHostProcessor.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "modules/midi/ModulatorsModule.h"
#include "modules/midi/XYPadModule.h"

#include <gtest/gtest.h>

#include <typeinfo>

// Makes each module from its name with the same saved text, then checks the host's name, the exact
// module class, the kind of host and that one struck voice comes out as one voice. The logger is
// declared before the engine that is built on it, and the engine serves each creation in the loop.
TEST(ModulationSourcesFactory, EveryNameMakesItsModuleUnderTheRowsName)
{
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    factorytest::RecordingAPI api;
    struct Case
    {
        const char* name;
        const char* hostName;
        const std::type_info& module;
    };
    const Case cases[] = {
        {"Modulators", "Modulators", typeid(ModulatorsModule)},
        {"Modulation", "Modulators", typeid(ModulatorsModule)},
        {"XY Pad", "XY Pad", typeid(XYPadModule)},
    };
    for (const Case& c : cases)
    {
        // One row set to Sine. The XY pad gets this text too and must still be made.
        miditest::ParsedState state("m0 : Modulator\n{\nkind : Sine\n}\n");
        auto made = CreateModuleProcessorByName(api, c.name, state.data, engine, PluginHostID(7));
        ASSERT_NE(made, nullptr) << c.name;
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << c.name;
        EXPECT_EQ(host->GetName(), c.hostName);
        ASSERT_NE(host->GetModule(), nullptr);
        OndrelModule& module = *host->GetModule();
        EXPECT_EQ(typeid(module), c.module) << c.name;
        EXPECT_EQ(host->GetModuleKind(), kModuleKindMidi) << c.name;
        if (auto* modulators = dynamic_cast<ModulatorsModule*>(&module))
        {
            // Sine is kind 28. A row 0 left as made would be Strike, kind 1, so this value can
            // only come from the text.
            EXPECT_EQ(modulators->modulations[0].kind, 28) << c.name; // restored from the load data
        }

        miditest::InputStream s;
        s.Strike(1, 45.0f);
        OndrelFrame* out = host->ProcessNoteFrame(&s.frame);
        ASSERT_NE(out, nullptr) << c.name;
        EXPECT_EQ(out->notes.count, 1) << c.name;
    }
    // Names are matched with their case: "modulators" finds no row and gives null.
    EXPECT_EQ(CreateModuleProcessorByName(api, "modulators", LoadData{}, engine, PluginHostID(7)), nullptr);
}
