// The media players in the program: a "Backing:" entry from the resource
// browser loads a "Backing Track" that plays its file in its chain once the
// engine's transport runs, and a patch brings back a backing track's folder,
// file and cabled switch and a loop player's switch.
#include "RackTestSupport.h"

#include "engine/OndrelEngine.h"
#include "framework/ModuleHostProcessor.h"
#include "modules/audio/BackingMediaModule.h"
#include "modules/audio/LoopMediaModule.h"
#include "modules/audio/MediaPlayer.h"

#include <cstdlib>
#include <cstring>

using namespace apptest;

namespace
{
constexpr int kBackingRate = 48000;
constexpr int kBackingSlot = 13;
constexpr int kLoopSlot = 16;
constexpr int kBackingCableSource = 14; // "Dynamics" of the built-in rack

bool BackingSox(const std::string& arguments)
{
    return std::system(("sox " + arguments + " 2>/dev/null").c_str()) == 0;
}

std::string BackingQuote(const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

// The first slot that holds the module kind, or -1.
template <class Module>
int SlotOf(TonvikInterface& controller)
{
    for (int slot = 0; slot < 100; ++slot)
        if (ModuleIn<Module>(controller, slot) != nullptr)
            return slot;
    return -1;
}

// Puts the slot's module at the end of a lane of the route tree (1 to 3 the
// chains A to C), where a patch finds it.
void AppendToLane(OndrelPlayer& player, size_t lane, int slot)
{
    const int32_t id = player.GetHost(slot).moduleId.load();
    OndrelPlayer::ScopedRackEdit edit(player);
    RouteNode& node = edit.Routes().children.at(lane);
    node.InsertChild(node.children.size()).moduleId = id;
}

// The first channel as sox decodes it.
std::vector<float> BackingSoxSamples(const juce::File& file)
{
    const juce::File raw = file.getSiblingFile("reference.f32");
    EXPECT_TRUE(BackingSox(BackingQuote(file) + " -t f32 -e floating-point -c 1 " + BackingQuote(raw) + " remix 1"));
    juce::MemoryBlock bytes;
    raw.loadFileAsData(bytes);
    std::vector<float> samples(bytes.getSize() / sizeof(float));
    std::memcpy(samples.data(), bytes.getData(), samples.size() * sizeof(float));
    return samples;
}

// Engine blocks of silent input, as the audio system runs them; the left
// output of every block, one after the other.
std::vector<float> RunBackingEngine(OndrelEngine& engine, int blocks)
{
    std::vector<float> left;
    SignalBlock in(128);
    SignalBlock::StereoArea out{};
    for (int b = 0; b < blocks; ++b)
    {
        in.MakeCleared(SignalBlock::kMono);
        in.frames = 128;
        out.count = 128;
        engine.ProcessBlock(in, out, -1, {}, nullptr, -1, -1, -1);
        left.insert(left.end(), out.left, out.left + 128);
    }
    return left;
}
} // namespace

using MediaPlayerRack = ControllerTest;

// The browser's "Backing:" entry with a sox-made WAV: a "Backing Track" in
// chain A's lane, silent while the transport stands, then the file from its
// first sample once it runs (the transport starts on a beat).
TEST_F(MediaPlayerRack, ABackingEntryPlaysItsFileInItsChain)
{
    const juce::File folder = TestWorkFolder("tonvik-backing");
    const juce::File song = folder.getChildFile("song.wav");
    ASSERT_TRUE(BackingSox("-n -r 48000 -c 1 -b 16 " + BackingQuote(song) + " synth 1 sine 220:880 vol 0.5"));
    const std::vector<float> reference = BackingSoxSamples(song);
    ASSERT_EQ(reference.size(), size_t(kBackingRate));

    auto controller = MakeController();
    controller->BuildDefaultRack({});
    OndrelEngine& engine = *controller->GetEngine();
    engine.Prepare(kBackingRate);
    EXPECT_EQ(
        controller->MakeChainEntry(kBackingSlot, "Backing:" + song.getFullPathName().toStdString(), LoadData{}, false),
        "");
    BackingMediaModule* backing = ModuleIn<BackingMediaModule>(*controller, kBackingSlot);
    ASSERT_NE(backing, nullptr);
    EXPECT_EQ(controller->GetSlot(kBackingSlot)->GetName(), "Backing Track");
    ASSERT_NE(backing->GetPlayer(), nullptr);
    EXPECT_EQ(backing->GetPlayer()->GetFile(), song);
    EXPECT_EQ(backing->GetFolder(), folder);

    OndrelPlayer& player = *controller->GetPlayer();
    SetRoutes(player,
              {Module(player.GetHost(1).moduleId.load()), Lane({player.GetHost(kBackingSlot).moduleId.load()})});
    controller->EnableOutputProcessing(true);
    player.PublishParameterTable();

    const std::vector<float> standing = RunBackingEngine(engine, 20);
    EXPECT_TRUE(std::all_of(standing.begin(), standing.end(), [](float x) { return x == 0.0f; }));
    engine.Start();
    const std::vector<float> running = RunBackingEngine(engine, 40);
    float peak = 0.0f;
    for (size_t i = 0; i < running.size(); ++i)
    {
        ASSERT_NEAR(running[i], reference[i], 1e-4f) << "sample " << i;
        peak = std::max(peak, std::fabs(running[i]));
    }
    EXPECT_GT(peak, 0.4f);
    folder.deleteRecursively();
}

// Saved with the backing track on a chosen folder and file, its switch
// cabled from another host, and a loop player switched off; a new controller
// loads the same folder, file, switch values and cable.
TEST_F(MediaPlayerRack, APatchBringsBackFolderFileSwitchesAndCable)
{
    const juce::File work = TestWorkFolder("tonvik-backing-patch");
    const juce::File first = work.getChildFile("first.wav");
    const juce::File chosen = work.getChildFile("music").getChildFile("chosen.wav");
    chosen.getParentDirectory().createDirectory();
    ASSERT_TRUE(BackingSox("-n -r 48000 -c 1 -b 16 " + BackingQuote(first) + " synth 0.5 sine 440"));
    ASSERT_TRUE(BackingSox("-n -r 44100 -c 2 -b 16 " + BackingQuote(chosen) + " synth 0.5 sine 660"));
    const juce::File file = work.getChildFile("Backing.patch");
    {
        auto controller = MakeController();
        controller->BuildDefaultRack({});
        controller->GetEngine()->Prepare(kBackingRate);
        ASSERT_EQ(controller->MakeChainEntry(kBackingSlot, "Backing:" + first.getFullPathName().toStdString(),
                                             LoadData{}, false),
                  "");
        ASSERT_EQ(controller->MakeChainEntry(kLoopSlot, "Backing Loop", LoadData{}, false), "");
        BackingMediaModule* backing = ModuleIn<BackingMediaModule>(*controller, kBackingSlot);
        ASSERT_NE(backing, nullptr);
        ASSERT_NE(ModuleIn<LoopMediaModule>(*controller, kLoopSlot), nullptr);
        backing->SetFolder(chosen.getParentDirectory().getFullPathName());
        ASSERT_EQ(backing->GetSelector().GetNumItems(), 1);
        backing->GetSelector().DoAction(0);
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(kBackingCableSource, 2, kBackingSlot, 0));
        controller->GetPlayer()->GetParameterBlock(kLoopSlot)[0].SetValue(0.0);
        AppendToLane(*controller->GetPlayer(), 1, kBackingSlot);
        AppendToLane(*controller->GetPlayer(), 3, kLoopSlot);
        ASSERT_TRUE(controller->SavePatch(file));
    }
    auto controller = MakeController();
    controller->GetEngine()->Prepare(kBackingRate);
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    const int backingSlot = SlotOf<BackingMediaModule>(*controller);
    const int loopSlot = SlotOf<LoopMediaModule>(*controller);
    ASSERT_GE(backingSlot, 0) << SavedPatchText(file);
    ASSERT_GE(loopSlot, 0) << SavedPatchText(file);
    BackingMediaModule* backing = ModuleIn<BackingMediaModule>(*controller, backingSlot);
    EXPECT_EQ(backing->GetFolder(), chosen.getParentDirectory());
    ASSERT_NE(backing->GetPlayer(), nullptr);
    EXPECT_EQ(backing->GetPlayer()->GetFile(), chosen);
    EXPECT_NEAR(backing->GetLength(), 0.5, 1e-6);
    const ParameterRecord* records = controller->GetPlayer()->GetParameterBlock(backingSlot);
    EXPECT_EQ(records[0].kind, kCableKind);
    const auto [sourceSlot, sourceParameter] = controller->GetModuleHost()->FindParameter(records[0]);
    EXPECT_EQ(controller->GetPlayer()->GetHost(sourceSlot).name, "Dynamics");
    EXPECT_EQ(sourceParameter, 2);
    EXPECT_FLOAT_EQ(controller->GetPlayer()->GetParameterBlock(loopSlot)[0].x1, 0.0f);
    work.deleteRecursively();
}
