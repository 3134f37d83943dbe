// The layered sampler made by the module factory for a description of format
// "instrument": on a plain module host named after the list file, built from
// the list path (samples loaded), saving no state of its own.
#include "tests/framework/FactoryTestSupport.h"

#include "core/ByteBuffer.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "instruments/samplers/CorvSamplerModule.h"
#include "tests/instruments/SFZSamplerTestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST(CorvSamplerFactory, AnInstrumentDescriptionMakesTheLayeredSampler)
{
    samplertest::TempFolder files;
    ASSERT_TRUE(sfztest::MakeToneFile(files["c.wav"], 60));
    ASSERT_TRUE(files["keys.sfz"].replaceWithText(
        "<group> group_label=Keys\n<region> sample=" + files["c.wav"].getFullPathName() + " pitch_keycenter=60\n"));
    ASSERT_TRUE(files["Piano.txt"].replaceWithText("Piano : Instrument {\nsource : \"" +
                                                   files["keys.sfz"].getFullPathName() +
                                                   "\"\nmain : Layer {\nprogram : Keys\npitch : 48..72\n"
                                                   "strike : 0..128\n}\n}\n"));
    const juce::String list = files["Piano.txt"].getFullPathName();

    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    factorytest::RecordingAPI api;
    juce::String error;
    auto made = CreateProcessorForDescription(api, engine, factorytest::Describe("instrument", list), LoadData{},
                                              PluginHostID(7), error);
    auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
    ASSERT_NE(host, nullptr) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(host->GetName(), "Piano.txt");
    auto* sampler = dynamic_cast<CorvSamplerModule*>(host->GetModule());
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->kind, kModuleKindAudio);
    ASSERT_EQ(sampler->GetLayers().size(), 1u);
    ASSERT_EQ(sampler->GetLayers()[0].regions.size(), 1u);
    ASSERT_NE(sampler->GetLayers()[0].regions[0].left, nullptr);

    // Nothing of its own to save, and no state to restore from.
    ByteBuffer writer;
    EXPECT_TRUE(sampler->SaveState(writer, nullptr));
    int32_t depth = 0;
    EXPECT_EQ(writer.ToIndentedTextAtDepth(depth), "");
    EXPECT_FALSE(sampler->LoadState(LoadData{}));
}
} // namespace
