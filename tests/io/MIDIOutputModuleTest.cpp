// The MIDI output module: which ports it lists and opens by default, where each
// block's MIDI goes (ports in device order, or the host through the engine's
// queue at sample 0), the panel in a plug-in host, the port reel and its list,
// and port swaps while the audio thread sends.
#include "MidiPortTestSupport.h"

#include "framework/HostProcessorFamily.h"
#include "framework/ModuleHostProcessor.h"
#include "io/MIDIOutputDeviceSelector.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace porttest;
using outputtest::FrameBuilder;
using outputtest::Messages;

namespace
{
std::vector<std::string> Names(std::initializer_list<const char*> names)
{
    return std::vector<std::string>(names.begin(), names.end());
}

// Blocks until a note sounds: the first block of a module also carries its
// reset sequence.
void SettleResetSequence(MidiOutputRig& rig)
{
    rig.EmptyBlock();
    rig.DrainHost();
    const std::lock_guard<std::mutex> hold(rig.ports.ledger.lock);
    rig.ports.ledger.received.clear();
}

// One block that starts a note; returns the bytes the module rendered.
Messages PlayNote(MidiOutputRig& rig, FrameBuilder& frame)
{
    frame.Add(1, 60.0f);
    rig.Block(*frame.frame);
    return outputtest::Flatten(rig.module->processor->out);
}
} // namespace

// The standalone program lists the ports but the hidden ones, picks a
// loop-back driver by its case-sensitive prefix and otherwise opens a virtual
// port of its own, which is then listed last.
TEST(MIDIOutputModule, ListsPortsAndOpensTheDefaultOne)
{
    struct Case
    {
        std::vector<std::string> ports;
        std::vector<std::string> listed; // after "No MIDI Output"
        std::vector<std::string> opened;
    };
    const char* own = MIDIOutputModule::kVirtualPortName;
    const Case cases[] = {
        {Names({"Microsoft GS Wavetable Synth", "LoopBe Internal MIDI", "Out 2"}),
         Names({"LoopBe Internal MIDI", "Out 2"}), Names({"LoopBe Internal MIDI"})},
        {Names({"loopMIDI Port", "Out 2"}), Names({"loopMIDI Port", "Out 2", own}), Names({own})},
        {Names({"Out 1", "LoopMidi Port 2", "LoopBe 3"}), Names({"Out 1", "LoopMidi Port 2", "LoopBe 3"}),
         Names({"LoopMidi Port 2"})},
        {Names({"LoopMidiPort"}), Names({"LoopMidiPort", own}), Names({own})},
        {Names({"Tonvik out", "Dunmor 2", "Sorrin", "Arvane 3", "Castova", "Microsoft MIDI Mapper", "My Tonvik Port"}),
         Names({"My Tonvik Port", own}), Names({own})},
        {{}, Names({own}), Names({own})},
    };
    for (const Case& c : cases)
    {
        MidiOutputRig rig(c.ports);
        std::vector<std::string> listed{"No MIDI Output"};
        listed.insert(listed.end(), c.listed.begin(), c.listed.end());
        EXPECT_EQ(rig.module->GetDeviceNames(), listed) << c.ports.size();
        EXPECT_EQ(rig.module->GetOpenPortNames(), c.opened);
        ASSERT_FALSE(c.opened.empty());
        const auto log = rig.api.Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].first, "Opening MIDI controller: " + c.opened[0]);
        EXPECT_TRUE(log[0].second);
        EXPECT_TRUE(rig.module->HasDeviceSelector());
    }
}

TEST(MIDIOutputModule, SendsEachBlockToTheOpenPortAndNotToTheHost)
{
    MidiOutputRig rig(Names({"Microsoft GS Wavetable Synth", "LoopBe Internal MIDI", "Out 2"}));
    SettleResetSequence(rig);
    FrameBuilder frame;
    const Messages rendered = PlayNote(rig, frame);
    ASSERT_FALSE(rendered.empty());
    EXPECT_EQ(rig.ports.Received(), std::vector<std::string>{"LoopBe Internal MIDI: " + outputtest::Hex(rendered)});
    EXPECT_TRUE(rig.DrainHost().empty());
}

// A port whose name holds a product name without beginning with it is listed
// but never opened; choosing it sends to the engine's queue.
TEST(MIDIOutputModule, OwnProductPortsAreListedButNeverOpened)
{
    MidiOutputRig rig(Names({"My Tonvik Port", "Out 2"}));
    const int index = rig.module->FindDevice("My Tonvik Port");
    ASSERT_EQ(index, 1);
    rig.module->ChooseDevice(index);
    EXPECT_TRUE(rig.module->GetOpenPortNames().empty());
    EXPECT_EQ(rig.module->chosenName, "My Tonvik Port");
    SettleResetSequence(rig);
    FrameBuilder frame;
    const Messages rendered = PlayNote(rig, frame);
    EXPECT_TRUE(rig.ports.Received().empty());
    EXPECT_EQ(rig.DrainHost(), rendered);
}

TEST(MIDIOutputModule, ChoosingAPortClosesTheOthersAndEveryPortOfThatNameOpens)
{
    MidiOutputRig rig(Names({"Out 2", "LoopBe Internal MIDI", "Out 2"}));
    ASSERT_EQ(rig.module->GetOpenPortNames(), Names({"LoopBe Internal MIDI"}));
    rig.module->ChooseDevice(rig.module->FindDevice("Out 2"));
    EXPECT_EQ(rig.module->GetOpenPortNames(), Names({"Out 2", "Out 2"}));
    EXPECT_TRUE(rig.ports.ledger.closed[0].load()); // the loop-back port

    SettleResetSequence(rig);
    FrameBuilder frame;
    const std::string bytes = outputtest::Hex(PlayNote(rig, frame));
    EXPECT_EQ(rig.ports.Received(), (std::vector<std::string>{"Out 2: " + bytes, "Out 2: " + bytes}));

    // "No MIDI Output" closes every port: the MIDI goes to the host again.
    rig.module->ChooseDevice(0);
    EXPECT_TRUE(rig.module->GetOpenPortNames().empty());
    EXPECT_TRUE(rig.ports.ledger.closed[1].load() && rig.ports.ledger.closed[2].load());
    frame.Next();
    frame.Add(2, 64.0f);
    rig.Block(*frame.frame);
    const Messages rendered = outputtest::Flatten(rig.module->processor->out);
    ASSERT_FALSE(rendered.empty());
    EXPECT_EQ(rig.DrainHost(), rendered);

    // Indexes outside the list change nothing.
    rig.module->ChooseDevice(17);
    rig.module->ChooseDevice(-1);
    EXPECT_EQ(rig.module->chosenName, "No MIDI Output");
}

// Without a sound card the own virtual port cannot be made, and a port that
// opens without a name is not kept: the MIDI goes to the engine's queue.
TEST(MIDIOutputModule, PortsThatCannotOpenLeaveTheMidiToTheHost)
{
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    PortTestAPI api(7, kHostStandalone);
    TestPorts ports(Names({"Out 2"}));
    ports.virtualWorks = false;
    ports.unnamed.add("Out 2");
    MIDIOutputModule module(api, 7, engine, LoadData{}, ports);
    EXPECT_EQ(ports.created, Names({MIDIOutputModule::kVirtualPortName}));
    EXPECT_TRUE(module.GetOpenPortNames().empty());
    // The log and the reel say so (a machine without an ALSA sequencer).
    const std::string virtualFailed =
        std::string("Error: MIDI output port could not be opened: ") + MIDIOutputModule::kVirtualPortName;
    ASSERT_EQ(api.Log().size(), 1u);
    EXPECT_EQ(api.Log()[0].first, virtualFailed);
    EXPECT_TRUE(api.Log()[0].second);
    MIDIOutputModule::DeviceSelector selector(module, module.GetDeviceCount());
    EXPECT_EQ(selector.GetItemName(selector.SelectedIndex()),
              std::string(MIDIOutputModule::kVirtualPortName) + " (could not open)");

    module.ChooseDevice(module.FindDevice("Out 2"));
    EXPECT_TRUE(module.GetOpenPortNames().empty());
    ASSERT_EQ(api.Log().size(), 2u);
    EXPECT_EQ(api.Log()[1].first, "Error: MIDI output port could not be opened: Out 2");
    EXPECT_EQ(selector.GetItemName(selector.SelectedIndex()), "Out 2 (could not open)");
    EXPECT_EQ(selector.GetItemName(module.FindDevice(MIDIOutputModule::kVirtualPortName)),
              MIDIOutputModule::kVirtualPortName);

    // "No MIDI Output" opens nothing and is no failure.
    module.ChooseDevice(0);
    EXPECT_EQ(api.Log().size(), 2u);
    EXPECT_EQ(selector.GetItemName(selector.SelectedIndex()), "No MIDI Output");
}

// The list follows the system; the chosen and open ports stay as they are.
TEST(MIDIOutputModule, ListFollowsTheSystemWithoutReopening)
{
    MidiOutputRig rig(Names({"LoopBe Internal MIDI"}));
    rig.ports.SetDevices(Names({"Out 3", "Microsoft GS Wavetable Synth"}));
    rig.ports.Announce();
    EXPECT_EQ(rig.module->GetDeviceNames(), Names({"No MIDI Output", "Out 3"}));
    EXPECT_EQ(rig.module->chosenName, "LoopBe Internal MIDI");
    EXPECT_EQ(rig.module->GetOpenPortNames(), Names({"LoopBe Internal MIDI"}));
    // The selector shows option 0 for a chosen port that is no longer listed.
    MIDIOutputModule::DeviceSelector selector(*rig.module, 2);
    EXPECT_EQ(selector.SelectedIndex(), 0);
    EXPECT_EQ(selector.GetItemName(1), "Out 3");
    EXPECT_EQ(selector.GetItemName(2), "");
}

// In a VST2 or VST3 host there are no ports: no selector, the label, and the
// MIDI reaches the host at sample 0 of its next block.
TEST(MIDIOutputModule, PluginHostsSendToTheTrack)
{
    for (const int32_t kind : {kHostVST3, kHostVST2, kHostOther})
    {
        MidiOutputRig rig(Names({"LoopBe Internal MIDI"}), kind);
        EXPECT_FALSE(rig.module->HasDeviceSelector());
        EXPECT_TRUE(rig.module->GetDeviceNames().empty());
        EXPECT_TRUE(rig.module->GetOpenPortNames().empty());
        rig.module->BuildPanel("MIDI Output");
        const bool labelled = rig.module->labelTexture->GetLayer(0)->ContainsText("SENDING MIDI OUT TO THE TRACK");
        EXPECT_EQ(labelled, kind != kHostOther) << kind;

        std::vector<int> positions;
        rig.EmptyBlock(); // the reset sequence
        const Messages reset = outputtest::Flatten(rig.module->processor->out);
        EXPECT_EQ(rig.DrainHost(&positions), reset);
        FrameBuilder frame;
        const Messages note = PlayNote(rig, frame);
        ASSERT_EQ(outputtest::OfKind(note, 0x90).size(), 1u);
        EXPECT_EQ(rig.DrainHost(&positions), note);
        for (const int position : positions)
            EXPECT_EQ(position, 0);
        EXPECT_TRUE(rig.ports.Received().empty());
    }
}

// The label and the reel light while MIDI flows; the module itself is silent.
TEST(MIDIOutputModule, LightsWhileMidiFlowsAndMakesNoSound)
{
    MidiOutputRig rig({}, kHostVST3);
    rig.EmptyBlock();
    EXPECT_TRUE(rig.module->IsActive()); // the reset sequence
    rig.EmptyBlock();
    EXPECT_FALSE(rig.module->IsActive());

    float left[SignalBlock::kMaxFrames], right[SignalBlock::kMaxFrames];
    std::fill(std::begin(left), std::end(left), 0.5f);
    std::fill(std::begin(right), std::end(right), -0.25f);
    rig.audio.SetStereo(left, right);
    FrameBuilder frame;
    PlayNote(rig, frame);
    EXPECT_TRUE(rig.module->IsActive());
    const SignalBlock::StereoArea* stereo = rig.audio.Stereo();
    ASSERT_NE(stereo, nullptr);
    for (int i = 0; i < SignalBlock::kMaxFrames; ++i)
    {
        EXPECT_EQ(stereo->left[i], 0.0f);
        EXPECT_EQ(stereo->right[i], 0.0f);
    }

    // The label sprite's value follows the flag.
    rig.module->BuildPanel("MIDI Output");
    const Sprite panel(400, 200);
    MouseState mouse;
    rig.api.ClearSprites();
    rig.module->PaintBody(panel, mouse, nullptr);
    bool found = false;
    for (const Sprite& s : rig.api.sprites)
        if (s.texture == rig.module->labelTexture)
        {
            found = true;
            EXPECT_EQ(s.meter, 1.0f);
        }
    EXPECT_TRUE(found);
}

// A click on the reel opens the full list at the next paint; a pick there
// opens the port; the list closes once the module is gone.
TEST(MIDIOutputModule, ReelOpensTheListAndTheListChoosesThePort)
{
    MidiOutputRig rig(Names({"LoopBe Internal MIDI", "Out 2"}));
    rig.module->BuildPanel("MIDI Output");
    hostedtest::TestLoop loop;
    const Sprite panel(400, 200);
    MouseState mouse;
    rig.module->PaintBody(panel, mouse, &loop);
    EXPECT_TRUE(loop.opened.empty());

    rig.module->listRequest = 1; // what a click on the reel asks for
    rig.module->PaintBody(panel, mouse, &loop);
    ASSERT_EQ(loop.opened.size(), 1u);
    EXPECT_EQ(rig.module->listRequest, -1);
    auto* list = dynamic_cast<MIDIOutputModule::DeviceListView*>(loop.opened[0]);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(0), 3);
    list->SelectItem(2, 0, 0.0f);
    EXPECT_EQ(rig.module->GetOpenPortNames(), Names({"Out 2"}));

    rig.module.reset();
    const Sprite layout(200, 400);
    EXPECT_FALSE(list->_Draw(layout, mouse, rig.api.GetKeyState()));
    EXPECT_EQ(list->GetItemCount(0), 0);
    list->SelectItem(1, 0, 0.0f); // does nothing once the module is gone
}

TEST(MIDIOutputModule, SelectorCommitsToTheListAndLightsWhileActive)
{
    MidiOutputRig rig(Names({"LoopBe Internal MIDI"}));
    MIDIOutputModule::DeviceSelector selector(*rig.module, 0);
    EXPECT_TRUE(selector.OnClicked());
    EXPECT_EQ(rig.module->listRequest, 1);
    EXPECT_EQ(selector.GetNumItems(), 2);
    EXPECT_EQ(selector.SelectedIndex(), 1);

    const Sprite reel(50, 20);
    MouseState inside, outside;
    inside.mx = 20;
    inside.my = 15;
    outside.mx = 70;
    outside.my = 15;
    selector.initialised = true;
    EXPECT_EQ(selector.Meter(reel, inside), 1.0f);
    EXPECT_FALSE(selector.initialised); // the name count changed from 0 to 2
    EXPECT_EQ(selector.Meter(reel, outside), 0.0f);
    rig.EmptyBlock(); // the reset sequence flows
    EXPECT_EQ(selector.Meter(reel, outside), 1.0f);

    selector.DoAction(0);
    EXPECT_EQ(rig.module->chosenName, "No MIDI Output");
    selector.Detach();
    EXPECT_EQ(selector.GetNumItems(), 0);
    EXPECT_FALSE(selector.OnClicked() && rig.module->listRequest != 1);
}

TEST(MIDIOutputModule, BlocksAllocateNothing)
{
    for (const bool toPort : {true, false})
    {
        MidiOutputRig rig(Names({"LoopBe Internal MIDI"}));
        rig.ports.ledger.record = false;
        if (!toPort)
            rig.module->ChooseDevice(0);
        FrameBuilder frame;
        frame.Add(1, 60.0f);
        frame.Add(2, 64.0f);
        int64_t allocations = 0;
        for (int b = 0; b < 20; ++b)
        {
            OndrelFrame* passed = rig.module->ProcessNoteFrame(frame.frame.get());
            tonvik::test::ScopedAllocationCount count;
            rig.module->ProcessAudioFrame(rig.audio, passed);
            allocations += count.Allocations();
            frame.Next();
        }
        EXPECT_EQ(allocations, 0) << toPort;
        if (toPort)
        {
            EXPECT_EQ(rig.ports.ledger.blocksSent.load(), 20);
        }
        rig.DrainHost();
    }
}

// The render thread swaps ports while the audio thread sends blocks: no
// block is ever sent through a port that was closed.
TEST(MIDIOutputModule, SwappingPortsNeverSendsThroughAClosedPort)
{
    MidiOutputRig rig(Names({"LoopBe Internal MIDI", "Out 2", "Out 3"}));
    rig.ports.ledger.record = false;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        FrameBuilder frame;
        frame.Add(1, 60.0f);
        while (!stop.load())
        {
            OndrelFrame* passed = rig.module->ProcessNoteFrame(frame.frame.get());
            rig.module->ProcessAudioFrame(rig.audio, passed);
            frame.Next();
            juce::MidiBuffer drained;
            rig.engine.DrainMidiOut(drained);
        }
    });
    for (int swap = 0; swap < 300; ++swap)
        rig.module->ChooseDevice(swap % 4);
    // The audio thread may not have run yet on a loaded machine: wait for its
    // first sent block (only a failing run reaches the bound).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (rig.ports.ledger.blocksSent.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(rig.ports.ledger.sendsThroughClosed.load(), 0);
    EXPECT_GT(rig.ports.ledger.blocksSent.load(), 0);
    EXPECT_GT(rig.ports.ledger.opened.load(), 200);
}

// The family row makes the module in a plain module host named "MIDI Output"
// with an empty description.
TEST(MIDIOutputModule, FamilyRowMakesTheModuleHost)
{
    const HostFamilyRow* row = FindHostFamilyRow("MIDI Output", false);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->maker, nullptr);
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    PortTestAPI api(0, kHostVST3);
    const LoadData data;
    const std::unique_ptr<VSTHostProcessor> host = row->maker(HostArguments{api, engine, 9, data, *row});
    auto* moduleHost = dynamic_cast<ModuleHostProcessor*>(host.get());
    ASSERT_NE(moduleHost, nullptr);
    EXPECT_EQ(moduleHost->GetName(), "MIDI Output");
    auto* module = dynamic_cast<MIDIOutputModule*>(moduleHost->GetModule());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->hostIndex, 9);
    EXPECT_FALSE(module->HasDeviceSelector());
}
