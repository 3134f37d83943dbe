#include "tests/framework/FactoryTestSupport.h"

#include "core/juce/UserDataDirectory.h"
#include "io/DiscoverResourcesThread.h"
#include "io/DiscoveredResources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using factorytest::RecordingAPI;
using Resources = DiscoveredResources::List;

namespace
{
// Folders of resource files under a temporary root, the settings naming
// them, and clean lists per test.
class ResourceDiscovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DiscoveredResources::Clear();
        lua = GetUserDataFolder("Lua");
        lua.deleteRecursively();
        root = juce::File::createTempFile("resources");
        ASSERT_TRUE(root.createDirectory());
    }
    void TearDown() override
    {
        root.deleteRecursively();
        lua.deleteRecursively();
        DiscoveredResources::Clear();
    }

    juce::File Make(const juce::String& relative) const
    {
        const juce::File file = root.getChildFile(relative);
        EXPECT_TRUE(file.getParentDirectory().createDirectory());
        EXPECT_TRUE(file.replaceWithText("x"));
        return file;
    }
    void Set(const char* key, const juce::String& folder) { api.settings[key] = folder.toStdString(); }

    static bool WaitUntilEnded(const DiscoverResourcesThread& discovery)
    {
        for (int i = 0; i < 3000 && discovery.IsRunning(); ++i)
            juce::Thread::sleep(10);
        return !discovery.IsRunning();
    }
    static juce::StringArray Names(Resources list)
    {
        juce::StringArray names;
        for (const juce::File& file : DiscoveredResources::Get(list))
            names.add(file.getFileName());
        return names;
    }
    static juce::StringArray Sorted(juce::StringArray names)
    {
        names.sort(false);
        return names;
    }

    RecordingAPI api;
    juce::File root, lua;
};
} // namespace

// Every stage searches its folder, sub-folders and hidden files included,
// follows a link without going round a cycle, and keeps MP3 before WAV.
TEST_F(ResourceDiscovery, EveryStageFillsItsList)
{
    ASSERT_TRUE(lua.getChildFile("deep").createDirectory());
    ASSERT_TRUE(lua.getChildFile("a.lua").replaceWithText("--"));
    ASSERT_TRUE(lua.getChildFile("deep/.hidden.LUA").replaceWithText("--"));
    Make("banks/x.sfz");
    Make("banks/one/two/y.SFZ");
    Make("banks/notes.txt");
    ASSERT_TRUE(root.getChildFile("banks").createSymbolicLink(root.getChildFile("banks/one/loop"), true));
    Make("cabinets/Room.wav");
    Make("cabinets/nested/Hall.wav");
    Make("reverbs/Plate.wav");
    Make("backing/take.wav");
    Make("backing/song.mp3");
    Make("tunings/a.scl");
    Make("tunings/b.kbm");
    Set("samplebanks", root.getChildFile("banks").getFullPathName());
    Set("cabinets", root.getChildFile("cabinets").getFullPathName());
    Set("reverbs", root.getChildFile("reverbs").getFullPathName());
    Set("backingtracks", root.getChildFile("backing").getFullPathName());
    Set("tunings", root.getChildFile("tunings").getFullPathName());

    DiscoverResourcesThread discovery(api);
    EXPECT_FALSE(discovery.IsRunning());
    discovery.StartDiscovery();
    ASSERT_TRUE(WaitUntilEnded(discovery));
    EXPECT_FALSE(discovery.IsScanning());

    EXPECT_EQ(Sorted(Names(DiscoveredResources::kLuaScripts)), juce::StringArray(".hidden.LUA", "a.lua"));
    // The link leads back into the folder: its banks may come twice, never
    // for ever.
    const juce::StringArray banks = Names(DiscoveredResources::kSampleBanks);
    EXPECT_TRUE(banks.contains("x.sfz") && banks.contains("y.SFZ")) << banks.joinIntoString(",");
    EXPECT_LE(banks.size(), 4);
    EXPECT_EQ(Sorted(Names(DiscoveredResources::kCabinets)), juce::StringArray("Hall.wav", "Room.wav"));
    EXPECT_EQ(Names(DiscoveredResources::kReverbs), juce::StringArray("Plate.wav"));
    EXPECT_EQ(Names(DiscoveredResources::kBackingTracks), juce::StringArray("song.mp3", "take.wav"));
    EXPECT_EQ(Names(DiscoveredResources::kTunings), juce::StringArray("a.scl", "b.kbm"));
}

// The budget counts from the start: once it is spent the later stages keep
// their lists; an empty setting keeps a list, a missing folder empties it.
TEST_F(ResourceDiscovery, BudgetAndSettingsDecideWhichListsChange)
{
    Make("banks/x.sfz");
    Make("cabinets/Room.wav");
    Make("tunings/a.scl");
    Make("tunings/b.kbm");
    const juce::File earlier = root.getChildFile("earlier.wav");

    struct Case
    {
        const char* name;
        juce::int64 lateAfterMs; // the clock jumps this far once the condition holds
        bool jumpAfterScales;    // jump once the scale files are published, else at once
        juce::StringArray cabinets, tunings, reverbs;
    };
    const Case cases[] = {
        // A sample-bank walk that took three seconds: nothing later runs.
        {"spent by the banks", 3000, false, {"earlier.wav"}, {}, {"earlier.wav"}},
        // The scale search fits in the budget, the key-map search no more.
        {"spent between the tuning patterns", 2500, true, {"Room.wav"}, {"a.scl"}, {}},
        // Exactly two seconds still pass.
        {"at the limit", 2000, false, {"Room.wav"}, {"a.scl", "b.kbm"}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DiscoveredResources::Clear();
        DiscoveredResources::Replace(DiscoveredResources::kCabinets, {earlier});
        DiscoveredResources::Replace(DiscoveredResources::kReverbs, {earlier});
        Set("samplebanks", root.getChildFile("banks").getFullPathName());
        Set("cabinets", root.getChildFile("cabinets").getFullPathName());
        Set("reverbs", root.getChildFile("no such folder").getFullPathName());
        Set("backingtracks", "");
        Set("tunings", root.getChildFile("tunings").getFullPathName());

        DiscoverResourcesThread discovery(api);
        const juce::int64 start = 1000000;
        auto started = std::make_shared<std::atomic<bool>>(false);
        discovery.clock = [c, start, started] {
            if (!started->exchange(true))
                return start;
            if (c.jumpAfterScales)
                return DiscoveredResources::Get(DiscoveredResources::kTunings).isEmpty() ? start
                                                                                         : start + c.lateAfterMs;
            return start + c.lateAfterMs;
        };
        discovery.StartDiscovery();
        ASSERT_TRUE(WaitUntilEnded(discovery));
        EXPECT_EQ(Names(DiscoveredResources::kSampleBanks), juce::StringArray("x.sfz"));
        EXPECT_EQ(Names(DiscoveredResources::kCabinets), c.cabinets);
        EXPECT_EQ(Names(DiscoveredResources::kTunings), c.tunings);
        EXPECT_EQ(Names(DiscoveredResources::kReverbs), c.reverbs);
        EXPECT_TRUE(Names(DiscoveredResources::kBackingTracks).isEmpty());
    }
}

// A discovery stuck in a slow folder does not hold its owner beyond the
// wait it is given; it finishes later on its own, touching nothing freed.
TEST_F(ResourceDiscovery, StoppingAStuckDiscoveryIsBounded)
{
    Set("cabinets", root.getFullPathName());
    struct Stuck
    {
        juce::WaitableEvent entered, release;
        std::atomic<bool> done{false};
    };
    auto stuck = std::make_shared<Stuck>();
    auto discovery = std::make_unique<DiscoverResourcesThread>(api);
    auto calls = std::make_shared<std::atomic<int>>(0);
    discovery->clock = [stuck, calls]() -> juce::int64 {
        if (calls->fetch_add(1) == 1) // the first budget test: a slow stage
        {
            stuck->entered.signal();
            stuck->release.wait(30000);
            stuck->done = true;
        }
        return 0;
    };
    discovery->StartDiscovery();
    ASSERT_TRUE(stuck->entered.wait(30000));
    EXPECT_TRUE(discovery->IsScanning());
    EXPECT_FALSE(discovery->StopDiscovery(100));
    discovery.reset(); // does not wait again
    EXPECT_FALSE(stuck->done.load());

    stuck->release.signal();
    for (int i = 0; i < 3000 && !stuck->done.load(); ++i)
        juce::Thread::sleep(10);
    EXPECT_TRUE(stuck->done.load());
    juce::Thread::sleep(50); // the rest of the walk: asked to exit, it skips the stages
}
