/*
 * Runs the module, patch, resource and window commands against a real controller and checks the
 * rack, the routing tree and the user's message afterwards. Most tests place modules in slots,
 * build a tree with SetRoutes, hand commands to the controller's queue through Queue and then tick
 * until the controller is idle. A tree node refers to a module by its moduleId, and the host in a
 * slot holds the same number, so the tests compare the two sides after a command. Commands name
 * their target by nodeId, which lets them notice that the tree was replaced before their turn
 * came.
 */
#include "RackTestSupport.h"

#include "app/CommandFifo.h"
#include "app/LoadPatchCommand.h"
#include "app/PatchCommands.h"
#include "app/PluginCommands.h"
#include "app/ResourceCommands.h"
#include "app/WindowCommands.h"
#include "framework/ControllerCommandRequest.h"

using namespace apptest;

namespace
{

// Takes ownership of the raw pointer, so a caller must not use the command again once the queue
// has run it. A failed assertion here returns from this helper only, and the calling test goes on.
template <typename CommandType>
void Queue(TonvikInterface& controller, CommandType* command)
{
    // Commands built directly in a test do not pass through QueueCommand, so the back pointer is
    // set by hand. It has to be done before the push, which gives the command away.
    command->controller = &controller;
    ASSERT_TRUE(PushCommand(controller.GetCommandQueue(), std::unique_ptr<TonvikInterface::Command>(command)));
}
} // namespace

using PluginCommands = ControllerTest;

// Three loads share one rack to show how the slot is chosen. With modules in 6 and 9, the node
// holding 9002 reuses slot 9, while an empty node gets 7, because 6 is taken and 7 is the next one
// free.
TEST_F(PluginCommands, LoadPluginChoosesTheNodesSlotOrTheLowestFreeOne)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    Place(player, 6, "first", 9001);
    Place(player, 9, "occupied", 9002);

    // The nodes are places of the player's own tree.
    SetRoutes(player, {Lane({9002, 0, 0})});
    // These references are read again after the loads, so a load has to change moduleId inside the
    // existing node. If it rebuilt the tree, they would dangle.
    RouteNode& occupied = player.GetRoutes().children[0].children[0];
    RouteNode& empty = player.GetRoutes().children[0].children[1];
    RouteNode& failing = player.GetRoutes().children[0].children[2];

    // A node holding a module: that module's slot is replaced in place.
    auto* replace = new TonvikInterface::LoadPluginCommand(occupied.nodeId, "Chain");
    Queue(*controller, replace);
    ASSERT_TRUE(TickUntilIdle(*controller));
    EXPECT_EQ(player.GetHost(9).name, "Chain");
    // Replacing gives the slot a new id: the node must hold neither 0 nor the old 9002, and must
    // agree with the host in slot 9. A node left at 9002 would point to a module that is no longer
    // there.
    EXPECT_NE(occupied.moduleId, 0);
    EXPECT_NE(occupied.moduleId, 9002);
    EXPECT_EQ(occupied.moduleId, player.GetHost(9).moduleId.load());
    EXPECT_EQ(player.GetHost(6).name, "first");

    // An empty node takes the lowest free slot from 6 on: 7.
    Queue(*controller, new TonvikInterface::LoadPluginCommand(empty.nodeId, "Chain"));
    ASSERT_TRUE(TickUntilIdle(*controller));
    EXPECT_EQ(player.GetHost(7).name, "Chain");
    EXPECT_EQ(empty.moduleId, player.GetHost(7).moduleId.load());
    // Two successful loads have run by now and neither left a message, so the message checked
    // after the failing load comes from that load.
    EXPECT_EQ(controller->GetModuleHost()->TakeMessage(), "");

    // A failed load empties the node and gives the loader's message.
    Queue(*controller, new TonvikInterface::LoadPluginCommand(failing.nodeId, "No Such Module Anywhere"));
    ASSERT_TRUE(TickUntilIdle(*controller));
    EXPECT_EQ(failing.moduleId, 0);
    EXPECT_NE(controller->GetModuleHost()->TakeMessage(), "");
}

// Covers the full rack: with no slot left, the load must give its message and leave the node, the
// existing modules and the slot after the range as they were.
TEST_F(PluginCommands, LoadPluginWithoutAFreeSlotLoadsNothing)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    // Both bounds are inclusive, so slots 6 to 31 are filled and get the ids 9106 to 9131. One
    // slot left out would be found by the search and the load would succeed.
    for (int slot = TonvikInterface::LoadPluginCommand::kFirstFreeSlot;
         slot <= TonvikInterface::LoadPluginCommand::kLastFreeSlot; ++slot)
        Place(player, slot, "full", 9100 + slot);
    SetRoutes(player, {Lane({0})});
    RouteNode& empty = player.GetRoutes().children[0].children[0];
    Queue(*controller, new TonvikInterface::LoadPluginCommand(empty.nodeId, "Chain"));
    ASSERT_TRUE(TickUntilIdle(*controller));
    EXPECT_EQ(controller->GetModuleHost()->TakeMessage(), "No space for modules");
    EXPECT_EQ(empty.moduleId, 0);
    EXPECT_EQ(player.GetHost(32).moduleId.load(), 0); // nothing spills beyond 31
    EXPECT_EQ(player.GetHost(6).name, "full");
}

// The steps build on each other: the clear empties the patch path, and the share command is
// refused because of that empty path. Changing their order would change the expected messages.
TEST_F(PluginCommands, ClearShareAndResourceCommandsAnswerAsTheUserExpects)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    Place(player, 8, "someone", 9200);
    controller->GetPatchInfo().path = "/somewhere/My Song.patch";

    // Clearing builds the default rack and tells the user nothing.
    Queue(*controller, new TonvikInterface::ClearPatchCommand());
    ASSERT_TRUE(TickUntilIdle(*controller));
    EXPECT_EQ(controller->GetModuleHost()->TakeMessage(), "");
    EXPECT_EQ(controller->GetCurrentPatchPath(), "");
    EXPECT_EQ(player.GetHost(8).moduleId.load(), 0);
    EXPECT_NE(controller->GetSlot(5), nullptr); // the default rack's Chain

    // The cleared patch has no file to share.
    Queue(*controller, new TonvikInterface::SharePatchCommand());
    ASSERT_TRUE(TickUntilIdle(*controller));
    EXPECT_EQ(controller->GetModuleHost()->TakeMessage(), "Please save your patch before sharing");

    // A resource for an empty slot reaches no one.
    ASSERT_EQ(player.GetSlot(40).GetProcessor(), nullptr);
    Queue(*controller, new TonvikInterface::LoadResourceCommand(40, "/tmp/some.wav"));
    ASSERT_TRUE(TickUntilIdle(*controller));
    EXPECT_EQ(controller->GetModuleHost()->TakeMessage(), "Loading resource to noone");
    // Calling the function directly returns the text to the caller instead of passing it through
    // the module host. Slot 100 gets the same answer as the empty slot 40.
    EXPECT_EQ(LoadResourceIntoSlot(*controller, 100, "x"), "Loading resource to noone");
}

// The chooser opens on the current file only if that file lies directly in the patches folder;
// otherwise it opens on the folder itself.
TEST_F(PluginCommands, SaveChooserStartsOnTheUsersOwnPatchOnly)
{
    const juce::File patches = DataFolder().getChildFile("Patches/Tonvik");
    struct Case
    {
        std::string current;
        juce::File expected;
    };
    // Mine.patch is a direct child and is kept. Factory/Lead.patch is below the same folder but
    // one level deeper, so the folder is expected, as it is for a path elsewhere, a name that is
    // no path and an empty text.
    const Case cases[] = {
        {patches.getChildFile("Mine.patch").getFullPathName().toStdString(), patches.getChildFile("Mine.patch")},
        {patches.getChildFile("Factory/Lead.patch").getFullPathName().toStdString(), patches},
        {"/elsewhere/Other.patch", patches},
        {"TONVIK MINI", patches},
        {"", patches},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TonvikInterface::SavePatchCommand::ChooserStart(c.current, patches), c.expected) << c.current;
}

// Checks the step from a request to a queued command. Nothing ticks the controller here, so the
// commands pile up and can be counted.
TEST_F(PluginCommands, EveryModuleCommandKindIsQueued)
{
    auto controller = MakeController();
    const CommandKind kinds[] = {kCommandShowPluginWindow, kCommandCloseAllPluginWindows,
                                 kCommandClearPatch,       kCommandLoadPatch,
                                 kCommandSavePatch,        kCommandSharePatch,
                                 kCommandLoadPlugin,       kCommandMovePlugin,
                                 kCommandBrowseResource,   kCommandLoadResource};
    for (const CommandKind kind : kinds)
    {
        // Only the kind is set and the other fields keep their defaults, so queueing must accept a
        // request before its arguments are looked at.
        ControllerCommandRequest request;
        request.kind = kind;
        EXPECT_TRUE(controller->QueueCommand(request)) << kind;
    }
    EXPECT_EQ(controller->GetCommandQueue().GetNumReady(), 10);
    ControllerCommandRequest unknown;
    // The value 10 belongs to none of the kinds listed above. The request must be refused, and the
    // unchanged count proves that no entry was added for it.
    unknown.kind = static_cast<CommandKind>(10);
    EXPECT_FALSE(controller->QueueCommand(unknown));
    EXPECT_EQ(controller->GetCommandQueue().GetNumReady(), 10);
}

// Calls timerCallback once instead of ticking until idle: a single callback has to run the three
// queued commands to their end. A command that needed a second tick would leave the controller
// busy and fail the test.
TEST_F(PluginCommands, MoveAndWindowCommandsFinishAtOnce)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    Place(player, 10, "moved", 9300);
    {
        // The edit lives in a block of its own so that it is over before the commands are queued
        // and run.
        OndrelPlayer::ScopedRackEdit edit(player);
        edit.Routes().SetChild(0, 9300);
    }
    // The destination 0 takes the module out of its place: child 0 holds 9300 before the command
    // and 0 after it.
    Queue(*controller, new TonvikInterface::MovePluginCommand(9300, 0));
    Queue(*controller, new TonvikInterface::ShowExternalPluginWindowCommand(55)); // empty slot: nothing
    Queue(*controller, new TonvikInterface::CloseAllExternalVSTWindowsCommand());
    controller->timerCallback();
    EXPECT_TRUE(controller->IsIdle());
    EXPECT_EQ(player.GetRoutes().children.at(0).moduleId, 0);
}

namespace
{
// Saves a rack of one lane holding a Chain in slot 5 as name.patch in a
// folder of the user data folder.
juce::File SaveOneChainPatch(TonvikInterface& controller, const juce::String& name)
{
    OndrelPlayer& player = *controller.GetPlayer();
    // The default rack is built first to give a known start. The Chain must be in slot 5 before
    // the lane is made, because the lane is built from the id found in that slot.
    controller.BuildDefaultRack("building");
    controller.MakeChainEntry(5, "Chain", LoadData{}, false);
    SetRoutes(player, {Lane({player.GetHost(5).moduleId.load()})});
    const juce::File file = DataFolder().getChildFile("Saved").getChildFile(name + ".patch");
    file.getParentDirectory().createDirectory();
    // EXPECT is used because ASSERT needs a function that returns void. After a failed save the
    // file is still returned, and the test that asked for it goes on.
    EXPECT_TRUE(controller.SavePatch(file));
    EXPECT_TRUE(file.existsAsFile());
    return file;
}

// A slot counts as empty only if its host has no module id and the slot has no processor. Checking
// both catches a load that was undone on one side only.
bool HostsFrom6To31AreEmpty(OndrelPlayer& player)
{
    for (int slot = TonvikInterface::LoadPluginCommand::kFirstFreeSlot;
         slot <= TonvikInterface::LoadPluginCommand::kLastFreeSlot; ++slot)
        if (player.GetHost(slot).moduleId.load() != 0 || player.GetSlot(slot).GetProcessor() != nullptr)
            return false;
    return true;
}
} // namespace

// Commands can wait in the queue while an earlier one replaces the whole tree. This test puts a
// patch load in front of a plugin load and a move, whose nodes are gone when they run, and expects
// both to leave the new rack as it is.
TEST_F(PluginCommands, LoadAndMoveCommandsWhoseNodesAPatchLoadFreedRefuseAndTouchNothing)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    // Saving builds a rack of its own in the controller, so the patch must be written before the
    // rack used by the commands is set up.
    const juce::File patch = SaveOneChainPatch(*controller, "One Chain");

    // The rack the commands were asked in: their nodes live in its tree.
    controller->BuildDefaultRack("asked");
    Place(player, 10, "moved", 9300);
    SetRoutes(player, {Lane({9300, 0}), Lane({0, 0, 0})});
    // These pointers are good only until the controller ticks. They are read for their nodeId
    // while queueing; after the patch load the nodes are freed and must not be touched.
    RouteNode* loadPlace = &player.GetRoutes().children[1].children[2];
    RouteNode* movePlace = &player.GetRoutes().children[1].children[1];

    // A patch load queued before them replaces the tree and frees the nodes.
    Queue(*controller, new TonvikInterface::LoadPatchCommand(patch.getFullPathName().toStdString()));
    Queue(*controller, new TonvikInterface::LoadPluginCommand(loadPlace->nodeId, "Chain"));
    Queue(*controller, new TonvikInterface::MovePluginCommand(9300, movePlace->nodeId));
    ASSERT_TRUE(TickUntilIdle(*controller));

    EXPECT_EQ(controller->GetPatchInfo().path, patch.getFullPathName().toStdString());
    // The expected trees are written with the id that slot 5 holds after the load, as the test
    // does not assume a fixed number for the patch's Chain.
    const int32_t chain = player.GetHost(5).moduleId.load();
    ASSERT_NE(chain, 0);
    // The patch's tree and rack as the load left them: nothing placed, moved
    // or loaded by the refused commands.
    EXPECT_EQ(Describe(player.GetRoutes()), "[" + std::to_string(chain) + "]");
    // The published rack is compared as well as the player's own tree, since a refused command
    // could leave one right and spoil the other.
    EXPECT_EQ(Describe(player.GetPublishedRack()->routes), "[" + std::to_string(chain) + "]");
    EXPECT_TRUE(HostsFrom6To31AreEmpty(player));
    const juce::String log = controller->GetLogFile().loadFileAsString();
    EXPECT_TRUE(log.contains(TonvikInterface::LoadPluginCommand::kRackChanged)) << log;
    EXPECT_TRUE(log.contains(TonvikInterface::MovePluginCommand::kRackChanged)) << log;
}

// Here the node disappears later than in the test above: the command has already started and
// chosen its slot. The module is then kept, but no node refers to it, and the log has to say so.
TEST_F(PluginCommands, ALoadWhosePlaceGoesWhileItWorksKeepsTheModuleInItsSlotAndLogsTheLoss)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    controller->BuildDefaultRack("asked");
    SetRoutes(player, {Lane({0, 0})});
    RouteNode* place = &player.GetRoutes().children[0].children[1];

    // The command is driven by hand instead of through the queue, because the test needs to act
    // between Invoke and IsFinished.
    auto command = std::make_unique<TonvikInterface::LoadPluginCommand>(place->nodeId, "Chain");
    command->controller = controller.get();
    {
        // Holding the rack lock keeps the command's work waiting for it: the
        // tree is replaced (the place freed) between Invoke and the work.
        const juce::ScopedLock hold(player.GetRackLock());
        // Invoke must return while this thread still holds the rack lock, so it may not wait for
        // the work. The slot is already settled at this point, as the next check shows.
        EXPECT_EQ(command->Invoke(), "");
        EXPECT_EQ(command->GetSlot(), TonvikInterface::LoadPluginCommand::kFirstFreeSlot);
        // A juce::CriticalSection can be entered again by the thread that holds it, so editing the
        // tree under the held lock does not block this thread.
        SetRoutes(player, {Lane({0, 0, 0})});
    }
    juce::String text;
    // The lock is free now and the work can go on. The loop polls up to 1000 times with 10 ms
    // between, so a command that hangs fails the test after about ten seconds.
    for (int i = 0; i < 1000 && !command->IsFinished(text); ++i)
        juce::Thread::sleep(10);
    // Asks once more after the loop, which may have ended by running out of tries. A finished
    // command must therefore go on reporting that it is finished.
    ASSERT_TRUE(command->IsFinished(text));
    EXPECT_EQ(text, "");

    // The module stays in its slot; the new tree is untouched.
    const int slot = TonvikInterface::LoadPluginCommand::kFirstFreeSlot;
    EXPECT_EQ(player.GetHost(slot).name, "Chain");
    EXPECT_NE(player.GetHost(slot).moduleId.load(), 0);
    // The old lane had two nodes and the new one has three, so this text shows both that the new
    // tree is in place and that none of its nodes received the module.
    EXPECT_EQ(Describe(player.GetRoutes()), "[0,0,0]");
    EXPECT_TRUE(controller->GetLogFile().loadFileAsString().contains(
        "Error: the rack changed while slot 6 was loading: the module stays in its slot"));
}

// The counterpart to the refused move: the node still exists when the command runs, so 9300 goes
// from the first node to the second and [9300,0] becomes [0,9300].
TEST_F(PluginCommands, AMoveOntoANodeOfTheLiveTreeStillMoves)
{
    auto controller = MakeController();
    OndrelPlayer& player = *controller->GetPlayer();
    Place(player, 10, "moved", 9300);
    SetRoutes(player, {Lane({9300, 0})});
    Queue(*controller, new TonvikInterface::MovePluginCommand(9300, player.GetRoutes().children[0].children[1].nodeId));
    ASSERT_TRUE(TickUntilIdle(*controller));
    EXPECT_EQ(Describe(player.GetRoutes()), "[0,9300]");
    EXPECT_EQ(controller->GetModuleHost()->TakeMessage(), "");
}
