// The factory makes "Gain", "Poly Tuner", "Record Wav" and "Code" by name and
// by a built-in description, each hosted under its row's name with its module
// kind; the gain and the code module are restored from the load data, the
// other two take none.
#include "tests/framework/ModuleFactoryFixture.h"

#include "tests/modules/midi/MidiModuleTestSupport.h"

#include "engine/VSTHostProcessor.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "modules/audio/CodeModule.h"
#include "modules/audio/GainModule.h"
#include "modules/audio/PolyTunerModule.h"
#include "modules/audio/RecordWavModule.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace
{
// Each test has the fixture's Make build a processor from a name and load data, casts it to
// ModuleHostProcessor and looks at the module inside. The table test passes empty load data and
// repeats each row through CreateProcessorForDescription, so both routes must end at the same
// name. The two restore tests parse a state text first and then read the values back from the
// finished module.
class AudioUtilityFactory : public factorytest::ModuleFactoryFixture
{
};
} // namespace

TEST_F(AudioUtilityFactory, EveryNameMakesItsModuleUnderTheRowsName)
{
    struct Case
    {
        const char* name;
        const std::type_info& module;
        int32_t kind;
        bool midiEffect;
    };
    const Case cases[] = {
        {"Gain", typeid(GainModule), 2, true},
        {"Poly Tuner", typeid(PolyTunerModule), 3, false},
        {"Record Wav", typeid(RecordWavModule), 1, false},
        {"Code", typeid(CodeModule), 2, true},
    };
    for (const Case& c : cases)
    {
        auto made = Make(c.name, LoadData{});
        ASSERT_NE(made, nullptr) << c.name;
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << c.name;
        EXPECT_EQ(host->GetName(), c.name);
        ASSERT_NE(host->GetModule(), nullptr) << c.name;
        // typeid gives the dynamic type only for an object or a reference; applied to the pointer
        // it would name the pointer type.
        OndrelModule& module = *host->GetModule();
        EXPECT_EQ(typeid(module), c.module) << c.name;
        EXPECT_EQ(host->GetModuleKind(), c.kind) << c.name;
        EXPECT_EQ(host->isMidiEffect(), c.midiEffect) << c.name;

        juce::String error;
        juce::PluginDescription d = factorytest::Describe("Built-in", c.name);
        auto described = CreateProcessorForDescription(api, engine, d, LoadData{}, PluginHostID(8), error);
        ASSERT_NE(described, nullptr) << c.name << ": " << error;
        EXPECT_EQ(described->GetName(), c.name);
    }
}

TEST_F(AudioUtilityFactory, TheGainIsRestoredFromItsLoadData)
{
    miditest::ParsedState state("enable : 0.00\ngain : 0.30\n");
    auto made = Make("Gain", state.data);
    ASSERT_NE(made, nullptr);
    // The reference cast throws std::bad_cast if the processor is no module host, while the
    // pointer cast yields null for another module, which the next assertion reports.
    auto* gain = dynamic_cast<GainModule*>(dynamic_cast<ModuleHostProcessor&>(*made).GetModule());
    ASSERT_NE(gain, nullptr);
    // 0.30 has no exact binary form, so it is compared at float precision.
    EXPECT_FLOAT_EQ(static_cast<float>(gain->modulations[GainModule::kGain].Value()), 0.30f);
    EXPECT_DOUBLE_EQ(gain->modulations[GainModule::kEnable].Value(), 0.0);
}

TEST_F(AudioUtilityFactory, TheCodeModuleIsRestoredFromItsLoadData)
{
    // All three values differ from what an empty state gives (kind 0, release 0.70, switch 0.00),
    // so a module that ignored its load data would fail every check below.
    miditest::ParsedState state("kind : 1\nrelease : 0.50\nswitch : 1.00\n");
    auto made = Make("Code", state.data);
    ASSERT_NE(made, nullptr);
    auto* code = dynamic_cast<CodeModule*>(dynamic_cast<ModuleHostProcessor&>(*made).GetModule());
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->kind.load(), CodeModule::kPianoType);
    EXPECT_FLOAT_EQ(static_cast<float>(code->modulations[CodeModule::kRelease].Value()), 0.50f);
    EXPECT_DOUBLE_EQ(code->modulations[CodeModule::kSwitch].Value(), 1.0);
}
