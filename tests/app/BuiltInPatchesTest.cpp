/*
 * Loads the racks and patches that the controller builds by name and compares the outcome with the
 * player's routes, module ids, patch record and log. Module ids are read from the player at the
 * moment of each comparison, so the expected route strings follow whatever ids a load has handed
 * out. Host numbers are fixed places: the chains start at hosts 1, 5, 12, 19 and 26, and the live
 * track rack adds one starting at 40. In a route string each pair of brackets is one chain, and 0
 * marks a position without a module.
 */
#include "RackTestSupport.h"

#include "framework/MotherModuleAPI.h"

using namespace apptest;

using BuiltInPatches = ControllerTest;

namespace
{
// Gives 0 for a host that holds no module, which the tests use to tell whether a module was made.
int32_t IdOf(OndrelPlayer& player, int host)
{
    return player.GetHost(host).moduleId.load();
}
} // namespace

// The modules of the default rack get ids in load order (chains, then the
// modules after them as far as they are built); unbuilt positions hold 0.
TEST_F(BuiltInPatches, DefaultRackLoadsInOrderAndWritesItsRoutes)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    controller->BuildDefaultRack({});
    const int32_t a = IdOf(player, 5);
    ASSERT_NE(a, 0);
    // The tracker is loaded before host 5, so if it exists it has the id just below: with a = 2
    // the tracker has 1, and hosts 12, 19 and 27 have 3, 4 and 5.
    if (IdOf(player, 1) != 0)
    {
        EXPECT_EQ(IdOf(player, 1), a - 1);
    }
    EXPECT_EQ(IdOf(player, 12), a + 1);
    EXPECT_EQ(IdOf(player, 19), a + 2);
    EXPECT_EQ(IdOf(player, 27), a + 3);
    int32_t last = a + 3;
    // The hosts are listed in load order, not by number. One that was not made uses up no id:
    // after last = 5, host 33 gets 6, and if host 14 is missing host 15 gets 7.
    for (int host : {33, 14, 15, 26, 31})
        if (IdOf(player, host) != 0)
        {
            EXPECT_EQ(IdOf(player, host), last + 1) << host;
            last = IdOf(player, host);
        }
    EXPECT_NE(IdOf(player, 33), 0); // the keyboard
    EXPECT_NE(IdOf(player, 15), 0); // the sustain module
    EXPECT_NE(IdOf(player, 31), 0); // the reverb
    // Slot 1 holds the instrument's tracker (its id, loaded first, or 0 while
    // that tracker is not built).
    const auto id = [&](int host) { return std::to_string(IdOf(player, host)); };
    // Host 33 has an id but does not appear here, as it stands outside the chains. The fixed zeros
    // are positions the default rack leaves empty, such as host 13 between 12 and 14.
    const std::string expected = "[" + id(1) + "][" + id(5) + "][" + id(12) + ",0," + id(14) + "," + id(15) + "][" +
                                 id(19) + "][" + id(26) + "," + id(27) + ",0,0,0," + id(31) + "]";
    EXPECT_EQ(Describe(player.GetRoutes()), expected);
    EXPECT_EQ(controller->GetPatchInfo().path, "");
    EXPECT_FALSE(controller->GetPatchInfo().isBuiltIn);
    EXPECT_EQ(controller->GetPatchInfo().rows, 2);
}

// A rack built under a name starts out empty, whereas the one built with {} above is filled with
// the default modules. Slot 32 has to keep the very same processor object, not merely one of the
// same kind, so the pointer and the id are both compared.
TEST_F(BuiltInPatches, RackResetKeepsSlot32AndEmptiesTheRest)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    auto midiControl = Place(player, 32, "MIDI Control", 7032);
    Place(player, 20, "Twenty", 7020);
    Place(player, 0, "Zero", 7000);
    player.GetParameterBlock(20)[0].SetValue(0.9);
    // Taken before the rebuild, because only a change of the serial is checked and not its new
    // value.
    const int32_t serial = controller->GetPatchInfo().serial;

    controller->BuildDefaultRack("My Patch");
    EXPECT_EQ(controller->GetSlot(32), midiControl);
    EXPECT_EQ(IdOf(player, 32), 7032);
    EXPECT_EQ(player.GetSlot(20).GetProcessor(), nullptr);
    EXPECT_EQ(player.GetSlot(0).GetProcessor(), nullptr);
    EXPECT_EQ(IdOf(player, 20), 0);
    // Only shows that the old knob value has gone; the value a reset gives is left open.
    EXPECT_NE(player.GetParameterBlock(20)[0].x1, 0.9f);
    EXPECT_TRUE(player.GetRoutes().children.empty());
    EXPECT_EQ(controller->GetPatchInfo().path, "My Patch");
    EXPECT_NE(controller->GetPatchInfo().serial, serial);
}

// One controller loads all the cases in turn, so a field that a load failed to set would still
// hold the value of the patch before it. The row counts run 1, 1, 1, 3, 2 for this reason: the
// last two loads each have to change them.
TEST_F(BuiltInPatches, NamedPatchesSetTheirRecordAndRows)
{
    struct Case
    {
        const char* reference;
        const char* path;
        bool builtIn;
        int rows;
    };
    const Case cases[] = {
        {"DUNMOR MINI", "TONVIK MINI", true, 1}, // the mini patch follows the instrument kind (10)
        {"TONVIK MINI", "TONVIK MINI", true, 1},
        {"INTRODUCTION", "INTRODUCTION", true, 1},
        {"STRING SEPARATION", "STRING SEPARATION", false, 3},
        {"STRATUM AMP", "STRATUM AMP", false, 2},
    };
    auto controller = MakeController();
    for (const Case& c : cases)
    {
        // Declared inside the loop so that each load starts with an empty message.
        juce::String error;
        EXPECT_TRUE(controller->LoadPatch(c.reference, error)) << c.reference;
        EXPECT_EQ(error, "") << c.reference;
        EXPECT_EQ(controller->GetPatchInfo().path, c.path) << c.reference;
        EXPECT_EQ(controller->GetPatchInfo().isBuiltIn, c.builtIn) << c.reference;
        EXPECT_EQ(controller->GetPatchInfo().rows, c.rows) << c.reference;
    }
}

// A host whose module was not made reads as 0 on both sides of a comparison, so the strings prove
// the layout of the chains. Where a module has to exist, a separate check that its id is not 0
// follows.
TEST_F(BuiltInPatches, RoutesOfTheNamedPatches)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    // Looks the id up on every call, so the same lambda serves all the patches although each load
    // changes the ids.
    const auto id = [&](int host) { return std::to_string(IdOf(player, host)); };

    controller->LoadMiniPatch();
    EXPECT_EQ(Describe(player.GetRoutes()), "[" + id(1) + "][" + id(5) + "," + id(6) + ",0,0,0,0," + id(11) + "]");

    controller->LoadStringSeparationPatch();
    EXPECT_EQ(Describe(player.GetRoutes()), "[" + id(1) + "][" + id(5) + "," + id(6) + "][" + id(12) + "," + id(13) +
                                                "][" + id(19) + "," + id(20) + "][" + id(26) + "," + id(27) +
                                                ",0,0,0," + id(31) + "]");
    EXPECT_FLOAT_EQ(player.GetParameterBlock(26)[0].x1, 0.7f);

    controller->LoadStratumAmpPatch();
    EXPECT_EQ(Describe(player.GetRoutes()), "[" + id(1) + "][" + id(5) + "][" + id(12) + "," + id(13) + ",0," + id(15) +
                                                "," + id(16) + "," + id(17) + "," + id(18) + "][" + id(19) + "][" +
                                                id(26) + "," + id(27) + ",0,0,0," + id(31) + "]");

    controller->LoadIntroductionPatch();
    EXPECT_EQ(Describe(player.GetRoutes()),
              "[" + id(1) + "][" + id(5) + ",0," + id(7) + "," + id(8) + ",0," + id(10) + "," + id(11) + "]");
    EXPECT_NE(IdOf(player, 8), 0); // the sustain module

    controller->BuildLiveTrackRack({});
    EXPECT_EQ(controller->GetPatchInfo().rows, 3);
    for (int host : {41, 42, 43})
        EXPECT_NE(IdOf(player, host), 0) << host; // the three "LiveTrack" modules are made
    // The last chain starts at host 40, which stays empty, so its first entry is 0 and the three
    // modules follow as hosts 41 to 43.
    EXPECT_EQ(Describe(player.GetRoutes()), "[" + id(1) + "][" + id(5) + ",0][" + id(12) + ",0," + id(14) + "," +
                                                id(15) + "][" + id(19) + ",0][" + id(26) + "," + id(27) + ",0,0,0," +
                                                id(31) + "][0," + id(41) + "," + id(42) + "," + id(43) + "]");
}

TEST_F(BuiltInPatches, WithoutAnInstrumentKindNoTrackerIsLoaded)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    // Has to come before the rack is built, since the build decides whether a tracker is loaded.
    // The old tracker placed in slot 1 shows that the slot is also emptied, not just left
    // unfilled.
    controller->GetModuleHost()->SetInstrumentKind(0);
    Place(player, 1, "Old Tracker", 7001);
    controller->BuildDefaultRack({});
    EXPECT_EQ(player.GetSlot(1).GetProcessor(), nullptr);
    // Stops the test here if there are no routes, as front() on an empty list is undefined.
    ASSERT_FALSE(player.GetRoutes().children.empty());
    EXPECT_EQ(player.GetRoutes().children.front().moduleId, 0);
}

TEST_F(BuiltInPatches, StartUpPatchesLeaveTheRackAsItIs)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    auto kept = Place(player, 20, "Twenty", 7020);
    // A copy, so that the comparison after the load is made against the old serial and not against
    // the live record.
    const PatchInfo before = controller->GetPatchInfo();
    controller->LoadPatchSettingsPatch();
    EXPECT_EQ(controller->GetSlot(20), kept);
    EXPECT_EQ(controller->GetPatchInfo().serial, before.serial);

    controller->LoadRemotePatch();
    // The remote patch replaces the patch record and the routes, yet the module in slot 20 has to
    // survive it.
    EXPECT_EQ(controller->GetSlot(20), kept);
    EXPECT_EQ(controller->GetPatchInfo().path, "REMOTE");
    EXPECT_TRUE(controller->GetPatchInfo().isBuiltIn);
    EXPECT_EQ(controller->GetPatchInfo().rows, 1);
    EXPECT_EQ(Describe(player.GetRoutes()), "[0]"); // one row; "Remote" is not built yet
    const juce::StringArray lines = LogLines(controller->GetLogFile());
    // indexOf gives -1 when no line equals the text, so 0 or more means it was logged.
    EXPECT_GE(lines.indexOf("Loading Patch Settings and MIDI Control"), 0);
    EXPECT_GE(lines.indexOf("Loading Remote Patch"), 0);
}

// A patch naming modules this build cannot make loads without them, and the
// log names each one: the INTRODUCTION patch of the "Corpler" product names
// "Lua" and "Corpler". The other products' INTRODUCTION makes all its modules
// and logs no such line.
TEST_F(BuiltInPatches, ModulesThatCannotBeMadeAreLoggedOneByOne)
{
    auto controller = MakeController(juce::AudioProcessor::wrapperType_VST3, "Corpler");
    OndrelPlayer& player = *controller->GetPlayer();
    controller->LoadIntroductionPatch();
    EXPECT_NE(IdOf(player, 5), 0); // the chain the patch could make
    const juce::StringArray lines = LogLines(controller->GetLogFile());
    int missing = 0;
    for (const auto& [host, name] : {std::pair<int, const char*>{7, "Lua"}, {8, "Corpler"}})
    {
        if (IdOf(player, host) != 0)
            continue; // this build makes it
        ++missing;
        // FindLine gives a negative number when no line matches; here a match is required, while
        // the second half of the test requires that there is none.
        const int line = FindLine(lines, juce::String("Error: the module ") + name + " could not be made: ");
        EXPECT_GE(line, 0) << name << "\n" << lines.joinIntoString("\n");
    }
    EXPECT_GT(missing, 0) << "both made: the test shows nothing";
    // The first controller is gone before the second is created, so the two never run side by
    // side.
    controller.reset();

    auto tonvik = MakeController();
    tonvik->LoadIntroductionPatch();
    const juce::StringArray made = LogLines(tonvik->GetLogFile());
    for (const auto& [host, name] : {std::pair<int, const char*>{10, "Test Synth"}, {11, "Poly Tuner"}})
    {
        EXPECT_NE(IdOf(*tonvik->GetPlayer(), host), 0) << name;
        EXPECT_LT(FindLine(made, juce::String("Error: the module ") + name + " could not be made: "), 0) << name;
    }
}
