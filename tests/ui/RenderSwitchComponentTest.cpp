// The main render component on a real controller: the program-wide
// shortcuts and test recordings (JUCE key events), the pointer events into the
// render loop's live state, the first-show check that queues the introduction
// patch, and file drops into the command queue and the rack's chain tree.
#include "app/ControllerTestSupport.h"
#include "app/RackTestSupport.h"

#include "app/CommandFifo.h"
#include "app/LoadDAWPatchCommand.h"
#include "app/LoadPatchCommand.h"
#include "app/PatchCommands.h"
#include "app/PluginCommands.h"
#include "engine/ExternalAudioSystem.h"
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "engine/Tvk2AudioProcessor.h"
#include "framework/FindChainEntry.h"
#include "framework/LoadData.h"
#include "ui/MainComponent.h"
#include "ui/RenderSwitchComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using Mods = juce::ModifierKeys;

// Takes every waiting command out of the controller's queue.
std::vector<std::unique_ptr<TonvikInterface::Command>> TakeCommands(TonvikInterface& controller)
{
    std::vector<std::unique_ptr<TonvikInterface::Command>> commands;
    while (TonvikInterface::Command* command = controller.GetCommandQueue().TryPop())
        commands.emplace_back(command);
    return commands;
}

class RenderSwitchTest : public apptest::ControllerTest
{
protected:
    void Make(juce::AudioProcessor::WrapperType wrapper)
    {
        controller = apptest::MakeController(wrapper);
        component = std::make_unique<RenderSwitchComponent>(*controller);
        component->setSize(400, 300);
    }
    void SetUp() override
    {
        apptest::ControllerTest::SetUp();
        Make(juce::AudioProcessor::wrapperType_Standalone);
    }
    void TearDown() override
    {
        component.reset();
        controller.reset();
    }

    MainComponent& Loop() { return component->GetRenderLoop(); }

    // A pointer event on the component at (x, y); pressedAt and dragged as
    // JUCE's mouse source would report them.
    juce::MouseEvent Event(float x, float y, Mods mods = {}, juce::Point<float> pressedAt = {}, bool dragged = false)
    {
        const juce::Time now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, y}, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                                0.0f, component.get(), component.get(), now, pressedAt, now, 1, dragged);
    }

    std::unique_ptr<TonvikInterface> controller;
    std::unique_ptr<RenderSwitchComponent> component;
};
} // namespace

TEST_F(RenderSwitchTest, CtrlShortcutsQueueTheirCommandsAndEveryKeyIsConsumed)
{
    enum Expect
    {
        none,
        load,
        clear,
        save
    };
    struct Case
    {
        const char* name;
        juce::KeyPress key;
        Expect expect;
    } cases[] = {
        {"ctrl+L", juce::KeyPress('l', Mods::ctrlModifier, 'l'), load},
        {"ctrl+N", juce::KeyPress('n', Mods::ctrlModifier, 'n'), clear},
        {"ctrl+S", juce::KeyPress('s', Mods::ctrlModifier, 's'), save},
        {"ctrl+shift+S", juce::KeyPress('S', Mods::ctrlModifier | Mods::shiftModifier, 'S'), none},
        {"alt+S", juce::KeyPress('s', Mods::altModifier, 's'), none},
        {"S alone", juce::KeyPress('s', 0, 's'), none},
        {"ctrl+K", juce::KeyPress('k', Mods::ctrlModifier, 'k'), none},
        {"escape", juce::KeyPress(juce::KeyPress::escapeKey), none},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(component->keyPressed(c.key));
        auto commands = TakeCommands(*controller);
        // The key reaches the views as well.
        Keys::KeyPress queued;
        ASSERT_TRUE(Loop().TakeKey(queued));
        EXPECT_FALSE(Loop().TakeKey(queued));
        if (c.expect == none)
        {
            EXPECT_TRUE(commands.empty());
            continue;
        }
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0]->controller, controller.get());
        if (c.expect == load)
        {
            auto* command = dynamic_cast<TonvikInterface::LoadPatchCommand*>(commands[0].get());
            ASSERT_NE(command, nullptr);
            EXPECT_EQ(command->GetPath(), ""); // asks for the file
        }
        if (c.expect == clear)
        {
            EXPECT_NE(dynamic_cast<TonvikInterface::ClearPatchCommand*>(commands[0].get()), nullptr);
        }
        if (c.expect == save)
        {
            EXPECT_NE(dynamic_cast<TonvikInterface::SavePatchCommand*>(commands[0].get()), nullptr);
        }
    }
}

TEST_F(RenderSwitchTest, CtrlQInsideAHostLeavesTheHostsMessageLoopAlone)
{
    Make(juce::AudioProcessor::wrapperType_VST3);
    EXPECT_TRUE(component->keyPressed(juce::KeyPress('q', Mods::ctrlModifier, 'q')));
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_TRUE(TakeCommands(*controller).empty());
}

TEST_F(RenderSwitchTest, FunctionKeysPlayTheRecordingOfTheirNumberWavFirstThenMp3ThenAif)
{
    // Names chosen so that the name order alone would give another list.
    const juce::File folder = apptest::DataFolder().getChildFile("Recordings");
    ASSERT_TRUE(folder.createDirectory());
    const char* names[] = {"z1.wav", "z2.wav", "z3.WAV", "b.mp3", "a.mp3", "0.aif"};
    for (const char* name : names)
    {
        juce::ChildProcess sox;
        ASSERT_TRUE(
            sox.start(juce::StringArray{"sox", "-n", "-r", "44100", "-c", "1",
                                        folder.getChildFile(name).getFullPathName(), "synth", "0.2", "sine", "440"}));
        sox.waitForProcessToFinish(20000);
        ASSERT_EQ(sox.getExitCode(), 0u) << name;
    }
    ASSERT_TRUE(folder.getChildFile("notes.txt").replaceWithText("not audio"));
    ASSERT_TRUE(folder.getChildFile("deeper").getChildFile("x.wav").create());

    const juce::Array<juce::File> list = RenderSwitchComponent::ListRecordings();
    juce::StringArray listed;
    for (const juce::File& file : list)
        listed.add(file.getFileName());
    EXPECT_EQ(listed.joinIntoString(","), "z1.wav,z2.wav,z3.WAV,a.mp3,b.mp3,0.aif");

    OndrelEngine& engine = *controller->GetEngine();
    ExternalAudioSystem& audio = *controller->GetAudioSystem();
    struct Case
    {
        const char* name;
        juce::KeyPress key;
        const char* plays; // nullptr: nothing changes
    } cases[] = {
        {"ctrl+F5", juce::KeyPress(juce::KeyPress::F5Key, Mods::ctrlModifier, 0), "b.mp3"},
        {"F1", juce::KeyPress(juce::KeyPress::F1Key), "z1.wav"},
        {"shift+F6", juce::KeyPress(juce::KeyPress::F6Key, Mods::shiftModifier, 0), "0.aif"},
        {"F7 beyond the list", juce::KeyPress(juce::KeyPress::F7Key), nullptr},
        {"F12 beyond the list", juce::KeyPress(juce::KeyPress::F12Key), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        audio.SetInputFile(juce::File());
        engine.Stop();
        engine.samplePosition = 4096;
        EXPECT_TRUE(component->keyPressed(c.key));
        const ExternalAudioSystem::InputFileStatus status = audio.GetInputFileStatus();
        if (c.plays == nullptr)
        {
            EXPECT_FALSE(status.installed);
            EXPECT_FALSE(engine.playing.load());
            EXPECT_EQ(engine.samplePosition.load(), 4096);
            continue;
        }
        EXPECT_TRUE(status.installed);
        EXPECT_TRUE(status.hasSource); // the file opened as audio
        EXPECT_EQ(status.file, folder.getChildFile(c.plays));
        EXPECT_TRUE(engine.playing.load());
        EXPECT_EQ(engine.samplePosition.load(), 0);
    }
    audio.SetInputFile(juce::File());
}

TEST_F(RenderSwitchTest, AShortPressIsAClickAndMovesDuringADragAreIgnored)
{
    // Press and release without JUCE seeing a drag (a move under its
    // threshold): a click in the next frame, never a drag release.
    component->mouseMove(Event(40.0f, 30.0f));
    component->mouseDown(Event(40.0f, 30.0f, Mods::leftButtonModifier, {40.0f, 30.0f}));
    component->mouseDrag(Event(42.0f, 31.0f, Mods::leftButtonModifier, {40.0f, 30.0f}, false));
    component->mouseUp(Event(42.0f, 31.0f, {}, {40.0f, 30.0f}, false));
    Loop().TakeFrameInput();
    MouseState frame = Loop().GetFrameMouseState();
    EXPECT_EQ(frame.mx, 40);
    EXPECT_EQ(frame.my, 30);
    EXPECT_GT(frame.clicked, 0);
    EXPECT_EQ(frame.dragRelease, 0);
    EXPECT_EQ(frame.dragging, 0);

    // A real drag: distance from the drag start, moves ignored meanwhile,
    // a drag release at the end and no click.
    Loop().TakeFrameInput();
    component->mouseDown(Event(40.0f, 30.0f, Mods::leftButtonModifier, {40.0f, 30.0f}));
    component->mouseDrag(Event(70.0f, 25.0f, Mods::leftButtonModifier, {40.0f, 30.0f}, true));
    component->mouseMove(Event(300.0f, 200.0f));
    MouseState live = Loop().GetMouseState();
    EXPECT_EQ(live.dragging, 1);
    EXPECT_EQ(live.pressed, 1);
    EXPECT_EQ(live.dx, 30);
    EXPECT_EQ(live.dy, -5);
    EXPECT_EQ(live.mx, 40);
    EXPECT_EQ(live.my, 30);
    component->mouseUp(Event(70.0f, 25.0f, {}, {40.0f, 30.0f}, true));
    Loop().TakeFrameInput();
    frame = Loop().GetFrameMouseState();
    EXPECT_EQ(frame.dragRelease, 1);
    EXPECT_EQ(frame.clicked, 0);
    EXPECT_EQ(frame.pressed, 0);

    // The right button sets its flag on the press and clears it on release.
    component->mouseDown(Event(10.0f, 10.0f, Mods::rightButtonModifier, {10.0f, 10.0f}));
    EXPECT_EQ(Loop().GetMouseState().rightButton, 1);
    component->mouseUp(Event(10.0f, 10.0f, Mods::rightButtonModifier, {10.0f, 10.0f}));
    EXPECT_EQ(Loop().GetMouseState().rightButton, 0);

    // Wheel movement adds up until a frame takes it.
    Loop().TakeFrameInput();
    Loop().TakeFrameInput();
    juce::MouseWheelDetails wheel{};
    wheel.deltaX = 0.25f;
    wheel.deltaY = -0.5f;
    component->mouseWheelMove(Event(10.0f, 10.0f), wheel);
    component->mouseWheelMove(Event(10.0f, 10.0f), wheel);
    Loop().TakeFrameInput();
    EXPECT_FLOAT_EQ(Loop().GetFrameMouseState().wx, 0.5f);
    EXPECT_FLOAT_EQ(Loop().GetFrameMouseState().wy, -1.0f);
}

namespace
{
// Puts the component in a window of its own; true once JUCE shows it.
bool ShowOnDesktop(juce::Component& component)
{
    component.setVisible(true);
    component.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    for (int i = 0; i < 1500 && !component.isShowing(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    return component.isShowing();
}

int CountIntroductions(std::vector<std::unique_ptr<TonvikInterface::Command>>& commands)
{
    int count = 0;
    for (auto& command : commands)
        if (auto* load = dynamic_cast<TonvikInterface::LoadPatchCommand*>(command.get()))
            count += load->GetPath() == "INTRODUCTION" ? 1 : 0;
    return count;
}
} // namespace

TEST_F(RenderSwitchTest, TheIntroductionIsQueuedOnceAtTheFirstTickTheWindowShows)
{
    ASSERT_TRUE(controller->GetPatchInfo().path.empty());
    ASSERT_TRUE(controller->IsIdle());
    // Hidden: the check waits.
    component->CheckFirstShow();
    EXPECT_TRUE(TakeCommands(*controller).empty());
    EXPECT_TRUE(component->IsIntroductionPending());

    ASSERT_TRUE(ShowOnDesktop(*component));
    component->CheckFirstShow();
    auto commands = TakeCommands(*controller);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(CountIntroductions(commands), 1);
    EXPECT_EQ(commands[0]->controller, controller.get());
    EXPECT_FALSE(component->IsIntroductionPending());
    EXPECT_TRUE(component->hasKeyboardFocus(false));

    for (int tick = 0; tick < 3; ++tick)
        component->CheckFirstShow();
    EXPECT_TRUE(TakeCommands(*controller).empty());
}

TEST_F(RenderSwitchTest, APatchRestoredFromTheHostsStateMeansNoIntroductionEver)
{
    // The host saved the state of an instance with a patch loaded...
    const auto makeProcessor = [] {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
        auto made = std::make_unique<Tvk2AudioProcessor>(1);
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        return made;
    };
    juce::MemoryBlock state;
    {
        auto saving = makeProcessor();
        saving->GetController().BuildDefaultRack("Restored Song");
        ASSERT_EQ(saving->GetController().GetPatchInfo().path, "Restored Song");
        saving->getStateInformation(state);
    }

    // ... and restores it into a new instance before its window first shows.
    auto restoring = makeProcessor();
    TonvikInterface& restored = restoring->GetController();
    auto view = std::make_unique<RenderSwitchComponent>(restored);
    view->setSize(400, 300);
    TakeCommands(restored); // the start's own patch
    restoring->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    auto queued = TakeCommands(restored);
    ASSERT_EQ(queued.size(), 2u); // the plug-in scan and the state's load
    ASSERT_NE(dynamic_cast<TonvikInterface::LoadDAWPatchCommand*>(queued[1].get()), nullptr);
    EXPECT_EQ(queued[1]->Invoke(), "");
    juce::String text;
    for (int i = 0; i < 3000 && !queued[1]->IsFinished(text); ++i)
        juce::Thread::sleep(10);
    ASSERT_TRUE(queued[1]->IsFinished(text));
    EXPECT_EQ(text, "");
    queued.clear();
    ASSERT_EQ(restored.GetPatchInfo().path, "Restored Song");
    ASSERT_TRUE(restored.IsIdle());

    ASSERT_TRUE(ShowOnDesktop(*view));
    view->CheckFirstShow();
    auto commands = TakeCommands(restored);
    EXPECT_EQ(CountIntroductions(commands), 0);
    EXPECT_TRUE(commands.empty());

    // Idle and without a patch later on: still never.
    restored.GetPatchInfo().path.clear();
    for (int tick = 0; tick < 3; ++tick)
        view->CheckFirstShow();
    EXPECT_TRUE(TakeCommands(restored).empty());
    EXPECT_TRUE(view->IsIntroductionPending());
    view.reset();
}

TEST_F(RenderSwitchTest, ABusyControllerAtThatTickMeansNoIntroductionEver)
{
    Make(juce::AudioProcessor::wrapperType_VST3);
    auto waiting = std::make_unique<TonvikInterface::ClearPatchCommand>();
    waiting->controller = controller.get();
    ASSERT_TRUE(PushCommand(controller->GetCommandQueue(), std::move(waiting)));
    ASSERT_FALSE(controller->IsIdle());
    ASSERT_TRUE(ShowOnDesktop(*component));
    component->CheckFirstShow();
    auto commands = TakeCommands(*controller);
    EXPECT_EQ(CountIntroductions(commands), 0);
    EXPECT_EQ(commands.size(), 1u);

    // Idle and without a patch later on: still never.
    ASSERT_TRUE(controller->GetPatchInfo().path.empty());
    ASSERT_TRUE(controller->IsIdle());
    for (int tick = 0; tick < 3; ++tick)
        component->CheckFirstShow();
    EXPECT_TRUE(TakeCommands(*controller).empty());
    EXPECT_TRUE(component->IsIntroductionPending());
}

TEST_F(RenderSwitchTest, TheDragTestWantsAListWithOnePatchWrittenInSmallLetters)
{
    struct Case
    {
        juce::StringArray files;
        bool wanted;
    } cases[] = {
        {{"/songs/Song.patch"}, true},
        {{"/songs/Old.opatch"}, true},
        {{"/songs/Song.PATCH"}, false},
        {{"/songs/Old.OPatch"}, false},
        {{"/songs/notes.txt"}, false},
        {{"/songs/patch"}, false},
        {{"/songs.patch/readme"}, false},
        {{"/songs/Song.PATCH", "/songs/notes.txt", "/songs/b.patch"}, true},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(component->isInterestedInFileDrag(c.files), c.wanted) << c.files.joinIntoString(" ");

    // Types a module registered count too, in any case (the module host
    // answers for the full path).
    MotherModuleAPI& api = *controller->GetModuleHost();
    for (const char* file : {"/kits/Piano.sfz", "/kits/take.wav", "/kits/scale.scl"})
        EXPECT_EQ(component->isInterestedInFileDrag({file}), api.IsKnownFileType(file)) << file;
}

TEST_F(RenderSwitchTest, DroppedPatchesLoadInAnyCaseAndOtherFilesGoToTheFifthPlaceOfHostFivesChain)
{
    OndrelPlayer& player = *controller->GetPlayer();
    apptest::Place(player, 5, "Chain", 55);
    apptest::Place(player, 9, "Gain", 99);

    struct Case
    {
        const char* name;
        std::vector<int32_t> lane; // host 5's chain before the drop
        size_t childrenAfter;
        int slotChosen; // the slot the load command takes
    } cases[] = {
        {"two places: grown to five", {55, 0}, 5, TonvikInterface::LoadPluginCommand::kFirstFreeSlot},
        {"four places: grown to five", {55, 0, 0, 0}, 5, TonvikInterface::LoadPluginCommand::kFirstFreeSlot},
        {"seven places, the fifth held", {55, 0, 0, 0, 99, 0, 0}, 7, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RouteNode lane;
        for (const int32_t id : c.lane)
            lane.children.push_back(apptest::Module(id));
        apptest::SetRoutes(player, {apptest::Lane({12}), lane});

        component->filesDropped({"/songs/Song.PATCH", "/songs/take.wav", "/songs/b.patch"}, 10, 10);

        // Published: the audio thread's copy has grown too.
        const auto published = player.GetPublishedRack();
        ASSERT_EQ(published->routes.children.size(), 2u);
        EXPECT_EQ(published->routes.children[1].children.size(), c.childrenAfter);
        EXPECT_EQ(player.GetRoutes().children[1].children.size(), c.childrenAfter);

        auto commands = TakeCommands(*controller);
        ASSERT_EQ(commands.size(), 3u);
        auto* first = dynamic_cast<TonvikInterface::LoadPatchCommand*>(commands[0].get());
        auto* second = dynamic_cast<TonvikInterface::LoadPluginCommand*>(commands[1].get());
        auto* third = dynamic_cast<TonvikInterface::LoadPatchCommand*>(commands[2].get());
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(first->GetPath(), "/songs/Song.PATCH");
        EXPECT_EQ(third->GetPath(), "/songs/b.patch");

        // The load command addresses the fifth place: its module's slot when
        // it holds one, else the first free slot. Its load ends in an error
        // for a missing file and leaves the place empty.
        second->controller = controller.get();
        second->Invoke();
        EXPECT_EQ(second->GetSlot(), c.slotChosen);
        juce::String text;
        for (int i = 0; i < 3000 && !second->IsFinished(text); ++i)
            juce::Thread::sleep(10);
        EXPECT_EQ(player.GetRoutes().children[1].children[4].moduleId, 0);
        EXPECT_EQ(player.GetRoutes().children[1].children[0].moduleId, 55);
    }
}

TEST_F(RenderSwitchTest, AFileDroppedWhileHostFiveHasNoChainIsLoggedAndSkipped)
{
    OndrelPlayer& player = *controller->GetPlayer();
    apptest::SetRoutes(player, {apptest::Lane({12})});
    component->filesDropped({"/kits/take.wav", "/songs/a.patch"}, 0, 0);
    auto commands = TakeCommands(*controller);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_NE(dynamic_cast<TonvikInterface::LoadPatchCommand*>(commands[0].get()), nullptr);
    EXPECT_TRUE(
        controller->GetLogFile().loadFileAsString().contains("Error: no chain takes the dropped file /kits/take.wav"));
}

namespace
{
// A short sine take written by sox.
juce::File WriteTake(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::ChildProcess sox;
    EXPECT_TRUE(sox.start(juce::StringArray{"sox", "-n", "-r", "44100", "-c", "1", file.getFullPathName(), "synth",
                                            "0.2", "sine", "440"}));
    sox.waitForProcessToFinish(20000);
    EXPECT_EQ(sox.getExitCode(), 0u);
    return file;
}
} // namespace

TEST_F(RenderSwitchTest, AWavDroppedWithAPatchGoesToTheFifthPlaceOfHostFivesChainInTheLoadedPatch)
{
    OndrelPlayer& player = *controller->GetPlayer();
    const juce::File folder = apptest::DataFolder().getChildFile("Dropped");
    // The patch: one lane holding a Chain in slot 5, written by the program.
    controller->BuildDefaultRack("building");
    ASSERT_EQ(controller->MakeChainEntry(5, "Chain", LoadData{}, false), "");
    apptest::SetRoutes(player, {apptest::Lane({player.GetHost(5).moduleId.load()})});
    const juce::File patch = folder.getChildFile("Song.patch");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(controller->SavePatch(patch));
    ASSERT_TRUE(patch.existsAsFile());
    const juce::File take = WriteTake(folder.getChildFile("take.wav"));
    const int slot = TonvikInterface::LoadPluginCommand::kFirstFreeSlot;

    // The rack at the drop: another tree, where host 5's chain has two
    // places; the patch load frees it before the file's load runs.
    const auto rackAtTheDrop = [&] {
        controller->BuildDefaultRack("before");
        apptest::Place(player, 5, "Chain", 55);
        apptest::SetRoutes(player, {apptest::Lane({12}), apptest::Lane({55, 0})});
    };
    // Host 5's chain in the loaded patch: grown to five places, published.
    const auto loadedChain = [&]() -> RouteNode* {
        EXPECT_EQ(controller->GetPatchInfo().path, patch.getFullPathName().toStdString());
        const int32_t chainModule = player.GetHost(5).moduleId.load();
        EXPECT_NE(chainModule, 55);
        RouteNode* chain = chainModule != 0 ? FindChainEntry(&player.GetRoutes(), chainModule) : nullptr;
        if (chain == nullptr || chain->children.size() != 5)
            return nullptr;
        const auto published = player.GetPublishedRack();
        if (published->routes.children.size() != 1 || published->routes.children[0].children.size() != 5 ||
            published->routes.children[0].children[4].moduleId != chain->children[4].moduleId)
            return nullptr;
        return chain;
    };

    rackAtTheDrop();
    component->filesDropped({patch.getFullPathName(), take.getFullPathName()}, 10, 10);
    ASSERT_EQ(controller->GetCommandQueue().GetNumReady(), 2);
    ASSERT_TRUE(apptest::TickUntilIdle(*controller));
    RouteNode* chain = loadedChain();
    ASSERT_NE(chain, nullptr) << apptest::Describe(player.GetRoutes());
    // The take reached the loader for that place; no module of this build
    // takes a bare audio file, so the place stays empty and the loader says
    // why.
    EXPECT_EQ(chain->children[4].moduleId, 0);
    EXPECT_EQ(player.GetHost(slot).moduleId.load(), 0);
    const juce::String log = controller->GetLogFile().loadFileAsString();
    EXPECT_TRUE(log.contains("The plug-in \"" + take.getFullPathName() + "\" is not in the scanned")) << log;

    // The command the drop queues, with a module this build makes: the
    // fifth place of the loaded patch's chain holds it.
    rackAtTheDrop();
    auto loadPatch = std::make_unique<TonvikInterface::LoadPatchCommand>(patch.getFullPathName().toStdString());
    auto loadModule = std::make_unique<TonvikInterface::LoadPluginCommand>(
        TonvikInterface::LoadPluginCommand::ChainPlace{5, 4}, "Chain");
    loadPatch->controller = loadModule->controller = controller.get();
    ASSERT_TRUE(PushCommand(controller->GetCommandQueue(), std::move(loadPatch)));
    ASSERT_TRUE(PushCommand(controller->GetCommandQueue(), std::move(loadModule)));
    ASSERT_TRUE(apptest::TickUntilIdle(*controller));
    chain = loadedChain();
    ASSERT_NE(chain, nullptr) << apptest::Describe(player.GetRoutes());
    EXPECT_NE(chain->children[4].moduleId, 0);
    EXPECT_EQ(chain->children[4].moduleId, player.GetHost(slot).moduleId.load());
    EXPECT_EQ(player.GetHost(slot).name, "Chain");
}

TEST_F(RenderSwitchTest, ADroppedFilesLoadIsRefusedWhenHostFiveHoldsNoChainAsItRuns)
{
    OndrelPlayer& player = *controller->GetPlayer();
    apptest::Place(player, 5, "Chain", 55);
    apptest::SetRoutes(player, {apptest::Lane({55, 0})});
    component->filesDropped({"/kits/take.wav"}, 0, 0);
    ASSERT_EQ(controller->GetCommandQueue().GetNumReady(), 1);
    // Before it runs, host 5's module leaves every chain.
    apptest::SetRoutes(player, {apptest::Lane({12})});
    ASSERT_TRUE(apptest::TickUntilIdle(*controller));
    EXPECT_EQ(apptest::Describe(player.GetRoutes()), "[12]");
    EXPECT_EQ(player.GetHost(TonvikInterface::LoadPluginCommand::kFirstFreeSlot).moduleId.load(), 0);
    EXPECT_TRUE(controller->GetLogFile().loadFileAsString().contains(TonvikInterface::LoadPluginCommand::kRackChanged));
}
