/*
 * Follows the engine's plugin lists through their life: empty after construction, filled by the
 * first timer tick, and rebuilt by a scan. A description file written into the data folder's
 * Plugins directory plays the part of a scan result, so no real plugin is needed.
 */
#include "ControllerTestSupport.h"

#include "engine/OndrelEngine.h"

using namespace apptest;

namespace
{
class CatalogueStep : public ControllerTest
{
};

TEST_F(CatalogueStep, FirstTickBuildsTheCatalogueAndEveryScanRebuildsIt)
{
    auto controller = MakeController();
    OndrelEngine& engine = *controller->GetEngine();
    EXPECT_EQ(engine.GetPluginList(9).getNumTypes(), 0);

    controller->timerCallback();
    EXPECT_EQ(engine.GetPluginList(9).getNumTypes(), 4);
    EXPECT_EQ(engine.GetPluginList(2).getNumTypes(), 20);
    const int instruments = engine.GetPluginList(0).getNumTypes();
    EXPECT_EQ(controller->GetKnownPluginCount(), instruments);

    // A scan result appears after the next rebuild, not on later ticks.
    juce::PluginDescription synth;
    synth.name = "Big Synth";
    synth.pluginFormatName = "VST3";
    synth.fileOrIdentifier = "/usr/lib/vst3/Big.vst3";
    synth.manufacturerName = "Acme";
    synth.isInstrument = true;
    const juce::File file = DataFolder().getChildFile("Plugins/VST3_Big.txt");
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(file.replaceWithText(synth.createXml()->toString()));
    // The file is already there, but a later tick must leave the list alone; only the scan below
    // adds the entry.
    controller->timerCallback();
    EXPECT_EQ(engine.GetPluginList(0).getNumTypes(), instruments);

    controller->ScanForPlugins(false, false, "");
    EXPECT_EQ(engine.GetPluginList(0).getNumTypes(), instruments + 1);
    EXPECT_EQ(controller->GetKnownPluginCount(), instruments + 1);
    juce::PluginDescription found;
    ASSERT_TRUE(engine.FindPlugin(0, "/usr/lib/vst3/Big.vst3", found));
    // The category joins the manufacturer in capitals and the name of the result file: "Acme" and
    // VST3_Big.txt give ACME/VST3_Big.txt.
    EXPECT_EQ(found.category, "ACME/VST3_Big.txt");
}
} // namespace
