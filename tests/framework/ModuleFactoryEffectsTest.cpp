// The reverb and cabinet entries of the module factory. While the effect
// modules are not part of the build every entry ends in the not-available
// message; the numbered forms with a zero part always do.
#include "FactoryTestSupport.h"

#include "engine/VSTHostProcessor.h"
#include "framework/ModuleFactory.h"

#include <gtest/gtest.h>

using factorytest::Describe;
using factorytest::QuietLogger;
using factorytest::RecordingAPI;

namespace
{
class ModuleFactoryEffects : public ::testing::Test
{
protected:
    std::string Fails(const juce::PluginDescription& d)
    {
        juce::String error;
        auto made = CreateProcessorForDescription(api, engine, d, LoadData{}, PluginHostID(7), error);
        EXPECT_EQ(made, nullptr) << d.fileOrIdentifier;
        return error.toStdString();
    }

    QuietLogger logger;
    OndrelEngine engine{logger};
    RecordingAPI api;
};

TEST_F(ModuleFactoryEffects, NumberedEntriesWithAZeroPartAreNotAvailable)
{
    EXPECT_EQ(Fails(Describe("Built-in", "0_42")), "The 0_42 module isn't available yet.");
    EXPECT_EQ(Fails(Describe("Built-in", "1_0")), "The 1_0 module isn't available yet.");
    EXPECT_EQ(Fails(Describe("Built-in", "100_0")), "The 100_0 module isn't available yet.");
    EXPECT_EQ(Fails(Describe("Built-in", "2_42")), "The 2_42 module isn't available yet.");
}

TEST_F(ModuleFactoryEffects, CabinetAndReverbEntriesWaitForTheirModules)
{
    EXPECT_EQ(Fails(Describe("Built-in", "1_42")), "The 1_42 module isn't available yet.");
    EXPECT_EQ(Fails(Describe("Built-in", "100_7")), "The 100_7 module isn't available yet.");
    EXPECT_EQ(Fails(Describe("Built-in", "Cabinet")), "The Cabinet module isn't available yet.");
    EXPECT_EQ(Fails(Describe("Built-in", "Reverb")), "The Reverb module isn't available yet.");
    EXPECT_EQ(Fails(Describe("Reverb", "/irs/hall.wav")), "The Reverb module isn't available yet.");
    const juce::File impulse = juce::File::createTempFile(".wav");
    ASSERT_TRUE(impulse.replaceWithText("RIFF"));
    EXPECT_EQ(Fails(Describe("Built-in", impulse.getFullPathName())), "The Cabinet module isn't available yet.");
    impulse.deleteFile();
    // A folder is no impulse-response file.
    const juce::String folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
    EXPECT_EQ(Fails(Describe("Built-in", folder)), "The " + folder.toStdString() + " module isn't available yet.");
}
} // namespace
