// The server information: the address the controller asks for, the factory
// patches a "serverinfo.txt" from a local web server brings in, and the
// start-up texts it adds to the host information.
#include "ControllerTestSupport.h"
#include "LocalWebServer.h"

#include "app/CommandFifo.h"
#include "app/DownloadCommand.h"
#include "app/ServerInformation.h"
#include "app/SettingsFiles.h"
#include "core/StateTextNode.h"

#include <string>
#include <vector>

using namespace apptest;

namespace
{
// The base address may end in a slash or not: both forms give exactly one slash before "services".
// The day goes in as a plain number without a leading zero, so the first of the month is r=1.
TEST(ServerInformationAddress, CarriesTheDayOfTheMonth)
{
    EXPECT_EQ(ServerInformation::RequestAddress("https://a.example", 31),
              "https://a.example/services/serverinfo.txt?r=31");
    EXPECT_EQ(ServerInformation::RequestAddress("https://a.example/", 1),
              "https://a.example/services/serverinfo.txt?r=1");
}

TEST(ServerInformationAddress, ServicesFileSetsTheBaseAddress)
{
    const std::pair<const char*, const char*> cases[] = {
        {"services : Services { address: \"https://x.example\" }", "https://x.example"},
        {"services : Services { address: \"x.example\" }", "https://x.example"},
        {"services : Services { address: \"http://127.0.0.1:8000\" }", "http://127.0.0.1:8000"},
        {"services : Services { address: \"ftp://x.example\" }", ""},
        {"services : Services { address: \"\" }", ""},
        {"services : Services { }", ""},
    };
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE(text);
        // A fresh map for each case, so that an address from the case before cannot pass for this
        // one's result.
        std::map<std::string, std::string> settings;
        const auto root = StateTextParser::Parse(std::string(text));
        ASSERT_NE(root, nullptr);
        // The answer is true even for the cases whose address is refused: it tells that the block
        // was a Services block, not that a usable address was found.
        EXPECT_TRUE(SettingsFiles::ApplyServices(*root, settings));
        // The [] operator adds an empty text for an absent key, so this check accepts both a
        // missing entry and an empty one.
        EXPECT_EQ(settings["serveraddress"], expected);
    }
}

class ServerInformationTest : public ControllerTest
{
protected:
    // Pumps the controller's timer until the file exists and a few ticks
    // more (so downloads queued after it have run too), or 30 s have passed
    // (only a failing test waits that long).
    void RunDownloads(TonvikInterface& controller, const juce::File& waitFor)
    {
        // Counts down only while the file exists: 25 further ticks of 20 ms, about half a second.
        // A file that is there from the start still gets these ticks. Nothing is reported when the
        // time runs out, so the caller has to check for the file itself.
        int after = 25;
        for (int i = 0; i < 1500 && after > 0; ++i)
        {
            controller.timerCallback();
            juce::Thread::sleep(20);
            if (waitFor.existsAsFile())
                --after;
        }
    }
};

// This test writes no services file. The ServerInformation object exists all the same, but
// starting the controller must leave the download queue empty.
TEST_F(ServerInformationTest, OffWithoutAnAddress)
{
    auto controller = MakeController();
    ASSERT_NE(controller->GetServerInformation(), nullptr);
    EXPECT_EQ(controller->GetDownloadQueue().GetNumReady(), 0);
}

TEST_F(ServerInformationTest, ListedPatchesOfThisProductAndVersionLandInTheFactoryFolder)
{
    const juce::File site = juce::File::createTempFile("site");
    site.getChildFile("services").createDirectory();
    // Each name stands for one outcome: a and b are to be fetched, other belongs to another
    // product, newer to another version, and present is already in the factory folder. The
    // contents differ, so a mixed-up download would show.
    for (const char* name : {"a.patch", "b.patch", "other.patch", "newer.patch", "present.patch"})
        site.getChildFile(name).replaceWithText(juce::String("content of ") + name);
    // The server has to run before serverinfo.txt is written, because the patch addresses in that
    // text contain the server's own base address.
    LocalWebServer server(site);
    ASSERT_NE(server.Port(), 0);
    const juce::String base = server.Base();
    // Three blocks: one of type Tonvik with version 3.0, which applies, one of the same type that
    // differs by its version 3.1, and one of type Arvane. Only the first may lead to downloads,
    // although all the listed files can be fetched from the site.
    site.getChildFile("services/serverinfo.txt")
        .replaceWithText("info : ServerInfo\n{\n"
                         "   tonvik : Tonvik\n   {\n      version: \"3.0\"\n      patches : Patches\n      {\n"
                         "         a: \"" +
                         base + "/a.patch\"\n         b: \"" + base +
                         "/b.patch\"\n"
                         "         c: \"" +
                         base +
                         "/present.patch\"\n      }\n   }\n"
                         "   later : Tonvik\n   {\n      version: \"3.1\"\n      patches : Patches\n      {\n"
                         "         a: \"" +
                         base +
                         "/newer.patch\"\n      }\n   }\n"
                         "   arvane : Arvane\n   {\n      patches : Patches\n      {\n"
                         "         a: \"" +
                         base +
                         "/other.patch\"\n      }\n   }\n"
                         "}\n");
    // Written before the controller is made, which takes the server address from this file when it
    // starts.
    WritePreferencesFile("services.txt", "services : Services\n{\n   address: \"" + base + "\"\n}\n");
    const juce::File factory = GetUserDataFolder("Patches/Tonvik/Factory");
    // The text differs from the server's "content of present.patch", so overwriting the local file
    // would be noticed below.
    factory.getChildFile("present.patch").replaceWithText("kept");

    // The request names the day of the month it was made on: the day before
    // the controller starts or the one after the download (a run may cross
    // midnight).
    const int dayBefore = juce::Time::getCurrentTime().getDayOfMonth();
    auto controller = MakeController();
    RunDownloads(*controller, PreferencesFolder().getChildFile("serverinfo.txt"));
    const int dayAfter = juce::Time::getCurrentTime().getDayOfMonth();
    const juce::String requests = server.Requests();
    EXPECT_TRUE(requests.contains("GET /services/serverinfo.txt?r=" + juce::String(dayBefore) + " ") ||
                requests.contains("GET /services/serverinfo.txt?r=" + juce::String(dayAfter) + " "))
        << requests;
    ASSERT_TRUE(PreferencesFolder().getChildFile("serverinfo.txt").existsAsFile());

    // Empties the log, one character per call until ReadLog answers false. Otherwise start-up
    // messages would stand before the line expected from the next step.
    char c = 0;
    while (controller->GetModuleHost()->ReadLog(&c))
    {
    }
    // Called directly, so the downloaded file is read now and the listed patches are queued
    // without waiting for the object's own timer.
    controller->GetServerInformation()->timerCallback();
    std::string ring;
    while (controller->GetModuleHost()->ReadLog(&c))
        ring += c;
    // rfind with position 0 can match only at the very start, so this asks whether the log begins
    // with the line.
    EXPECT_EQ(ring.rfind("Reading serverinfo.txt\n", 0), 0u);
    // b is listed after a, so its arrival means that a has had its turn. The extra ticks leave
    // time for an unwanted download to show up before the checks that follow.
    RunDownloads(*controller, factory.getChildFile("b.patch"));
    EXPECT_EQ(factory.getChildFile("a.patch").loadFileAsString(), "content of a.patch");
    EXPECT_EQ(factory.getChildFile("b.patch").loadFileAsString(), "content of b.patch");
    EXPECT_EQ(factory.getChildFile("present.patch").loadFileAsString(), "kept");
    EXPECT_FALSE(factory.getChildFile("newer.patch").exists());
    EXPECT_FALSE(factory.getChildFile("other.patch").exists());
    // The file is not even requested: the check for an existing patch comes before the download,
    // not after it.
    EXPECT_FALSE(server.Requests().contains("GET /present.patch"));
    // The controller ends before the site folder its downloads come from is deleted.
    controller.reset();
    site.deleteRecursively();
}

TEST_F(ServerInformationTest, StartupEntriesOfThisProductAndVersionFillTheStartupTexts)
{
    struct Case
    {
        const char* what;
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a single value, a list and a block",
         "info : ServerInfo\n{\n"
         "   tonvik : Tonvik\n   {\n      version: \"3.0\"\n      startup: \"Factory\"\n"
         "      startup: [\"Live\", \"Lessons\"]\n"
         "      startup : Startup\n      {\n         a: \"Genres\"\n         b: \"\"\n      }\n   }\n"
         "   later : Tonvik\n   {\n      version: \"3.1\"\n      startup: \"Newer\"\n   }\n"
         "   arvane : Arvane\n   {\n      startup: \"Other\"\n   }\n"
         "}\n",
         {"Factory", "Live", "Lessons", "Genres"}},
        {"no startup entry",
         "info : ServerInfo\n{\n   tonvik : Tonvik\n   {\n      patches : Patches\n      {\n      }\n   }\n}\n",
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Put straight into the preferences folder, where a download would have left it, so the
        // reading is tested without a web server.
        WritePreferencesFile("serverinfo.txt", c.text);
        auto controller = MakeController();
        ASSERT_TRUE(controller->GetModuleHost()->GetHostInfo().startupTexts.empty()) << "nothing before the read";
        controller->GetServerInformation()->timerCallback();
        // Compares whole vectors, so the order and the number of texts count too. Without a
        // startup entry the list stays empty.
        EXPECT_EQ(controller->GetModuleHost()->GetHostInfo().startupTexts, c.expected);
    }
}
} // namespace
