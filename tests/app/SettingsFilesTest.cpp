/*
 * Checks how preference texts turn into a drawing style, entries of the settings map and the
 * choice of the UDP display. The plain tests parse a string into a node tree and hand its root to
 * SettingsFiles, whose functions look at the type after the colon before they take anything. The
 * SettingsAtStart tests go through a whole controller: the files must be in the preferences folder
 * before MakeController, since their values are expected as soon as it returns. The last test uses
 * the controller's settings from two threads at once.
 */
#include "ControllerTestSupport.h"

#include "app/SettingsFiles.h"
#include "core/StateTextNode.h"

using namespace apptest;

namespace
{
// Applies the text to a style whose scale is 3, so a result that still has 3 shows that nothing
// was applied. A text that does not parse is reported as a failure and gives the style back
// unchanged instead of following a null root.
Canvas2::Style StyleFrom(const std::string& text)
{
    Canvas2::Style style;
    style.scale = 3.0f; // a value no preset has
    const auto root = StateTextParser::Parse(text);
    EXPECT_NE(root, nullptr);
    if (root != nullptr)
        SettingsFiles::ApplyStyle(*root, style);
    return style;
}
} // namespace

TEST(SettingsFiles, StyleEntriesApplyInFileOrder)
{
    // Entries take effect one after the other and a depth preset sets the scale to 1, so "scale :
    // 2" before it is lost while "scale : 0.5" after it stays. 0.5 is still accepted and 0.49 is
    // not. A scale that is no number gives 1, not the 3 it started from, and an unknown depth
    // changes nothing.
    const struct
    {
        const char* text;
        bool flat;
        float scale;
        float background;
    } cases[] = {
        {"style : Style\n{\n   depth : default\n   brightness : 0.200000\n}\n", false, 1.0f, 0.2f},
        {"style : Style\n{\n   depth : flat\n}\n", true, 1.0f, 0.15f},
        {"style : Style\n{\n   scale : 2\n   depth : default\n}\n", false, 1.0f, 0.2f}, // the preset resets it
        {"style : Style\n{\n   depth : default\n   scale : 0.5\n}\n", false, 0.5f, 0.2f},
        {"style : Style\n{\n   depth : default\n   scale : 0.49\n}\n", false, 1.0f, 0.2f},
        {"style : Style\n{\n   scale : big\n}\n", false, 1.0f, 0.2f},
        {"style : Style\n{\n   scale : 1.25\n   depth : sideways\n}\n", false, 1.25f, 0.2f},
        {"style : Other\n{\n   depth : flat\n   scale : 2\n}\n", false, 3.0f, 0.2f}, // another type: unchanged
    };
    for (const auto& c : cases)
    {
        const Canvas2::Style style = StyleFrom(c.text);
        EXPECT_EQ(style.flat != 0, c.flat) << c.text;
        EXPECT_FLOAT_EQ(style.scale, c.scale) << c.text;
        EXPECT_FLOAT_EQ(style.backgroundColor, c.background) << c.text;
    }
    // The block is named "s" here: the type Style decides, not the name. The flat preset also sets
    // the levels, colours and font checked below.
    const Canvas2::Style flat = StyleFrom("s : Style\n{\n   depth : flat\n}\n");
    EXPECT_FLOAT_EQ(flat.firstLevel, 0.5f);
    EXPECT_FLOAT_EQ(flat.labelColor, 0.4f);
    EXPECT_FLOAT_EQ(flat.knobTextColor, 0.5f);
    EXPECT_FLOAT_EQ(flat.bodyColor, 0.4f);
    EXPECT_EQ(flat.font, 1);
}

TEST(SettingsFiles, DirectoriesBecomeSettings)
{
    // One entry for each form a value can take: quoted text, a list, a bare word, a key without a
    // value and an empty list.
    const auto root =
        StateTextParser::Parse("directories : Directories\n{\n   vsts : \"/opt/vst dir\"\n"
                               "   samplebanks : [\"a\", \"b\"]\n   tunings : plain\n   empty\n   none : []\n}\n");
    ASSERT_NE(root, nullptr);
    // The map already holds an entry from elsewhere, which must survive because the directories
    // are merged in and do not replace the map.
    std::map<std::string, std::string> settings{{"threading", "automatic"}};
    ASSERT_TRUE(SettingsFiles::ApplyDirectories(*root, settings));
    EXPECT_EQ(settings.at("vsts"), "/opt/vst dir");
    EXPECT_EQ(settings.at("samplebanks"), ""); // a list is no single text
    // at() throws for a missing key, so these checks also prove that entries without a usable text
    // are stored as empty and not skipped.
    EXPECT_EQ(settings.at("none"), "");
    EXPECT_EQ(settings.at("tunings"), "plain");
    EXPECT_EQ(settings.at("empty"), "");
    EXPECT_EQ(settings.at("threading"), "automatic");

    // With another type the answer is false and the map stays as it was, although the block has a
    // vsts entry of its own.
    const auto other = StateTextParser::Parse("directories : Folders\n{\n   vsts : \"/x\"\n}\n");
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(SettingsFiles::ApplyDirectories(*other, settings));
    EXPECT_EQ(settings.at("vsts"), "/opt/vst dir");
}

TEST(SettingsFiles, NetworkFileChoosesTheUdpDisplayExceptForRemotes)
{
    // Only the first text meets both conditions, the type Server and a name entry. The second
    // lacks the name and the third has the wrong type.
    const auto server = StateTextParser::Parse("network : Server\n{\n   name : studio\n}\n");
    const auto nameless = StateTextParser::Parse("network : Server\n{\n   port : 2118\n}\n");
    const auto other = StateTextParser::Parse("network : Client\n{\n   name : studio\n}\n");
    ASSERT_TRUE(server && nameless && other);
    EXPECT_TRUE(SettingsFiles::UsesUdpDisplay(*server, "Tonvik"));
    EXPECT_FALSE(SettingsFiles::UsesUdpDisplay(*server, "Tonvik Remote"));
    // The product name is compared as a whole: one that merely starts with "Tonvik Remote" still
    // gets the UDP display.
    EXPECT_TRUE(SettingsFiles::UsesUdpDisplay(*server, "Tonvik Remotes"));
    EXPECT_FALSE(SettingsFiles::UsesUdpDisplay(*nameless, "Tonvik"));
    EXPECT_FALSE(SettingsFiles::UsesUdpDisplay(*other, "Tonvik"));
}

using SettingsAtStart = ControllerTest;

TEST_F(SettingsAtStart, ControllerReadsAllFourFiles)
{
    // All four files are written first, because the controller is made only once in each part and
    // nothing reloads them afterwards.
    WritePreferencesFile("tonvik 3.txt", "tonvik 3 : Tonvik 3\n{\n   networking : enabled\n   gate : 0.5\n}\n");
    WritePreferencesFile("directories.txt", "directories : Directories\n{\n   vsts : \"/opt/vst\"\n}\n");
    WritePreferencesFile("style.txt", "style : Style\n{\n   depth : flat\n   scale : 1.5\n}\n");
    WritePreferencesFile("network.txt", "network : Server\n{\n   name : studio\n}\n");
    {
        auto controller = MakeController();
        EXPECT_EQ(controller->GetSetting("networking"), "enabled");
        EXPECT_EQ(controller->GetSetting("vsts"), "/opt/vst");
        EXPECT_EQ(controller->GetSetting("not set"), "");
        EXPECT_FLOAT_EQ(controller->GetTrackingSettings().gate, 0.5f);
        EXPECT_EQ(controller->GetModuleHost()->GetStyle().flat, 1);
        EXPECT_FLOAT_EQ(controller->GetModuleHost()->GetStyle().scale, 1.5f);
        EXPECT_TRUE(controller->UsesUdpDisplay());
    }
    // The same four files are still in place, so the different answer comes from the product name
    // alone.
    auto remote = MakeController(juce::AudioProcessor::wrapperType_VST3, "Tonvik Remote");
    EXPECT_FALSE(remote->UsesUdpDisplay());
    EXPECT_EQ(remote->GetProductVariant(), 0);
}

TEST_F(SettingsAtStart, SettingsMapReplacesAndIsSharedAcrossThreads)
{
    auto controller = MakeController();
    controller->SetSetting("vsts", "/a");
    controller->SetSetting("vsts", "/b");
    EXPECT_EQ(controller->GetSetting("vsts"), "/b");
    // 2000 writes go round 50 keys while this thread reads the same keys. The values read are not
    // looked at, since they depend on timing; the point is that both threads use the map together.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            controller->SetSetting("key" + std::to_string(i % 50), std::to_string(i));
    });
    for (int i = 0; i < 2000; ++i)
        controller->GetSetting("key" + std::to_string(i % 50));
    writer.join();
    // After the join the result is certain: the last write has i = 1999, and 1999 % 50 is 49.
    EXPECT_EQ(controller->GetSetting("key49"), "1999");
}
