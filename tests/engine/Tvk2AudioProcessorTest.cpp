/*
 * Drives the plug-in processor the way a host does and watches the results in its controller.
 * Audio passes through FIFOs that turn host blocks of arbitrary length into 128-frame engine
 * blocks, which a counting player makes visible. Restored state ends up as commands in the
 * controller's queue; most tests pop and inspect these without running them. A plug-in queues a
 * patch load when it is built, so tests empty the queue before they look at later commands. The
 * controllers share one temporary home folder for their files.
 */
#include "EngineTestSupport.h"
#include "PlayerTestSupport.h"
#include "app/CommandFifo.h"
#include "app/ControllerTestSupport.h"
#include "app/ResourceFolderSupport.h"
#include "app/LoadDAWPatchCommand.h"
#include "app/LoadPatchCommand.h"
#include "app/PreferencesFile.h"
#include "app/ScanForPluginsCommand.h"
#include "core/ByteBuffer.h"
#include "engine/OndrelPlayer.h"
#include "engine/PluginManager.h"
#include "framework/ArchiveFileTree.h"
#include "engine/ExternalAudioSystem.h"
#include "engine/Tvk2AudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// JUCE's factory function for the plug-in's processor, declared here so that a test can create one
// exactly as a wrapper would.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// The processors of this program build whole controllers, which keep their
// files in the user data folder: it lives in a home folder of the program's own.
[[maybe_unused]] ::testing::Environment* const home = ::testing::AddGlobalTestEnvironment(new apptest::TemporaryHome);

using Wrapper = juce::AudioProcessor::WrapperType;

// Builds a processor that believes it runs in the given wrapper. JUCE hands the type over through
// a setting that the base constructor reads, so it must be set first; it is put back at once, so
// that processors made elsewhere do not inherit it.
std::unique_ptr<Tvk2AudioProcessor> MakeProcessor(Wrapper wrapper, int inputs = 1)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(wrapper);
    auto processor = std::make_unique<Tvk2AudioProcessor>(inputs);
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// Takes every waiting command out of the controller's queue.
std::vector<std::unique_ptr<TonvikInterface::Command>> TakeCommands(Tvk2AudioProcessor& processor)
{
    std::vector<std::unique_ptr<TonvikInterface::Command>> out;
    // TryPop hands out a raw pointer, which the vector's unique_ptr takes over; null means that
    // the queue is empty and ends the loop.
    while (auto* command = processor.GetController().GetCommandQueue().TryPop())
        out.emplace_back(command);
    return out;
}

// Answers a readable text for other kinds of command, so a wrong command fails the comparison with
// a clear message and no null pointer is followed.
std::string LoadPath(const std::unique_ptr<TonvikInterface::Command>& command)
{
    auto* load = dynamic_cast<TonvikInterface::LoadPatchCommand*>(command.get());
    return load != nullptr ? load->GetPath() : "<not a patch load>";
}

bool IsScan(const std::unique_ptr<TonvikInterface::Command>& command)
{
    return dynamic_cast<TonvikInterface::ScanForPluginsCommand*>(command.get()) != nullptr;
}

// Copies the block into a vector, which compares by content and is printed by the test framework
// when a comparison fails.
std::vector<uint8_t> Bytes(const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const uint8_t*>(block.getData());
    return std::vector<uint8_t>(p, p + block.getSize());
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A player that counts engine frames into its output (frame f: f left, -f
// right), replacing the engine's player list while it is installed.
class FramePlayer : public OndrelActor
{
public:
    // Ignores the input and writes a running frame number, so a test can tell from a single output
    // sample which engine frame it came from. The count continues over calls: the first writes 1
    // to 128, the second 129 to 256.
    int Process(SignalBlock&, SignalBlock::StereoArea& out, int, const ControllerList&, juce::AudioPlayHead*, int, int,
                int64_t, int64_t, int) override
    {
        for (int i = 0; i < 128; ++i)
        {
            // Starts at 1 so that 0 in the output can only mean silence.
            out.left[i] = static_cast<float>(frames + i + 1);
            out.right[i] = -static_cast<float>(frames + i + 1);
        }
        frames += 128;
        ++calls;
        return 0;
    }
    void Prepare(int) override {}
    void Release() override {}
    int64_t frames = 0;
    int calls = 0;
};

// Swaps the engine's player list for a single FramePlayer and restores the old list on
// destruction. It keeps a reference to the engine, so it must be declared after the processor and
// thereby be destroyed before it.
class InstalledPlayer
{
public:
    explicit InstalledPlayer(Tvk2AudioProcessor& p) : engine(*p.GetController().GetEngine())
    {
        // Copies the list before it is overwritten; the shared pointers in the copy keep the
        // original players alive meanwhile.
        saved = engine.players;
        engine.players.assign(1, player);
    }
    ~InstalledPlayer() { engine.players = saved; }
    std::shared_ptr<FramePlayer> player = std::make_shared<FramePlayer>();

private:
    OndrelEngine& engine;
    std::vector<std::shared_ptr<OndrelActor>> saved;
};

class Tvk2AudioProcessorTest : public apptest::ControllerTest
{
};
} // namespace

TEST_F(Tvk2AudioProcessorTest, PluginBuildsTheControllerAndQueuesTheMiniPatch)
{
    auto processor = MakeProcessor(juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ(processor->getName(), "Tonvik 3");
    EXPECT_EQ(processor->getTotalNumInputChannels(), 1);
    EXPECT_EQ(processor->getTotalNumOutputChannels(), 2);
    auto& controller = processor->GetController();
    EXPECT_EQ(controller.GetProduct(), "Tonvik");
    EXPECT_EQ(controller.GetVersion(), "3.0.54");
    EXPECT_EQ(controller.GetWrapperType(), juce::AudioProcessor::wrapperType_VST3);
    // The start-up patch ran: its log line, and slot 34 holds the patch
    // settings.
    EXPECT_GE(apptest::FindLine(apptest::LogLines(controller.GetLogFile()), "Loading Patch Settings and MIDI Control"),
              0);
    EXPECT_EQ(controller.GetPlayer()->GetHost(34).name, "Patch Settings");
    EXPECT_NE(controller.GetPlayer()->GetHost(34).moduleId.load(), 0);

    // The mini patch is only queued at this point. Nothing has run it yet, which is why it can
    // still be taken out and examined.
    const auto commands = TakeCommands(*processor);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LoadPath(commands[0]), "TONVIK MINI");
    EXPECT_EQ(commands[0]->controller, &controller);
}

TEST_F(Tvk2AudioProcessorTest, StandaloneQueuesNoMiniPatch)
{
    auto processor = MakeProcessor(juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_TRUE(processor->GetController().IsStandalone());
    EXPECT_TRUE(TakeCommands(*processor).empty());
}

TEST(Tvk2AudioProcessorNames, ProductNamesAndMiniPatches)
{
    EXPECT_EQ(Tvk2AudioProcessor::ProductNameOf("Tonvik 3"), "Tonvik");
    // A trailing number is cut off together with its space, but a 0 does not count as one and
    // stays in the name.
    EXPECT_EQ(Tvk2AudioProcessor::ProductNameOf("Tonvik 0"), "Tonvik 0");
    EXPECT_EQ(Tvk2AudioProcessor::ProductNameOf("Tonvik"), "Tonvik");
    EXPECT_EQ(Tvk2AudioProcessor::ProductNameOf("Arvane 12"), "Arvane");
    EXPECT_EQ(Tvk2AudioProcessor::MiniPatchOf(10), "TONVIK MINI");
    EXPECT_EQ(Tvk2AudioProcessor::MiniPatchOf(17), "TONVIK HEX MINI");
    EXPECT_EQ(Tvk2AudioProcessor::MiniPatchOf(20), "DUNMOR MINI");
    EXPECT_EQ(Tvk2AudioProcessor::MiniPatchOf(30), "ARVANE MINI");
    EXPECT_EQ(Tvk2AudioProcessor::MiniPatchOf(0), "");
}

TEST_F(Tvk2AudioProcessorTest, ForcehexInThePreferencesSelectsEightInputs)
{
    EXPECT_EQ(Tvk2AudioProcessor::ReadInputMode(), 1); // no preferences file

    // The file as the controller writes it, with forcehex set to 0.
    TrackingSettings tracking;
    // The value 0 is chosen deliberately: the presence of the entry selects eight inputs, whatever
    // number it carries.
    const std::string text = PreferencesFile::Render(tracking, {{"forcehex", "0"}}, 0, 0);
    ASSERT_NE(text.find("forcehex"), std::string::npos);
    apptest::WritePreferencesFile(PreferencesFile::kFileName, juce::String::fromUTF8(text.c_str()));
    EXPECT_EQ(Tvk2AudioProcessor::ReadInputMode(), 8);

    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    // The factory reads the preferences itself, so the eight channels come from the file and not
    // from an argument.
    std::unique_ptr<juce::AudioProcessor> filter(createPluginFilter());
    EXPECT_EQ(filter->getTotalNumInputChannels(), 8);
    EXPECT_EQ(filter->getChannelLayoutOfBus(true, 0), juce::AudioChannelSet::octagonal());
    // Destroys the processor and its controller before the preferences file they share with this
    // test is rewritten.
    filter.reset();

    // Only a top-level entry counts.
    apptest::WritePreferencesFile(
        PreferencesFile::kFileName,
        "preferences : Preferences {\n   tracking : Tracking {\n      forcehex : 1\n   }\n}\n");
    // Here forcehex sits two levels down, inside the tracking block, so it is not found and the
    // mode falls back to one input.
    EXPECT_EQ(Tvk2AudioProcessor::ReadInputMode(), 1);
    apptest::WritePreferencesFile(PreferencesFile::kFileName, "}}} not state text");
    // Text that cannot be parsed counts like a missing file: one input, no failure.
    EXPECT_EQ(Tvk2AudioProcessor::ReadInputMode(), 1);
}

TEST_F(Tvk2AudioProcessorTest, BusLayouts)
{
    auto processor = MakeProcessor(juce::AudioProcessor::wrapperType_VST3);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor->checkBusesLayoutSupported(layout));
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
    // Mono output is accepted beside stereo; the 5.1 layout below is not.
    EXPECT_TRUE(processor->checkBusesLayoutSupported(layout));
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE(processor->checkBusesLayoutSupported(layout));
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    layout.inputBuses.getReference(0) = juce::AudioChannelSet::disabled();
    // The output is valid again, so the refusal is due to the disabled input bus alone.
    EXPECT_FALSE(processor->checkBusesLayoutSupported(layout));
    layout.inputBuses.getReference(0) = juce::AudioChannelSet::octagonal();
    // Eight inputs are accepted although this processor was built with one, so the check does not
    // depend on the input count chosen at construction.
    EXPECT_TRUE(processor->checkBusesLayoutSupported(layout));
}

TEST_F(Tvk2AudioProcessorTest, SixtyFourFrameHostBlocks)
{
    auto processor = MakeProcessor(juce::AudioProcessor::wrapperType_VST3);
    InstalledPlayer installed(*processor);
    processor->setRateAndBufferSizeDetails(48000.0, 64);
    processor->prepareToPlay(48000.0, 64);
    EXPECT_EQ(processor->GetController().GetAudioSystem()->GetSampleRate(), 48000);

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    buffer.clear();
    buffer.setSample(0, 10, 0.9f); // the guitar never reaches the output
    // 64 frames are only half an engine block, so the engine does not run yet and the host gets
    // silence. The input has to be cleared from the shared buffer, or the 0.9 sample would be
    // heard.
    processor->processBlock(buffer, midi);
    EXPECT_EQ(installed.player->calls, 0);
    EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(1, 0, 64), 0.0f);

    // The second host block completes 128 input frames. The engine runs once and its first 64
    // frames, 1 to 64, go out at once.
    processor->processBlock(buffer, midi);
    EXPECT_EQ(installed.player->calls, 1);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ(buffer.getSample(0, i), static_cast<float>(i + 1));
        ASSERT_EQ(buffer.getSample(1, i), -static_cast<float>(i + 1));
    }
    // The other half of that engine block, frames 65 to 128, is still waiting, so this call is
    // served without another run.
    processor->processBlock(buffer, midi);
    EXPECT_EQ(installed.player->calls, 1);
    EXPECT_EQ(buffer.getSample(0, 63), 128.0f);
    EXPECT_EQ(processor->GetController().GetEngine()->GetHostBlockSize(), 64);

    processor->releaseResources();
    EXPECT_EQ(processor->GetController().GetAudioSystem()->GetSampleRate(), 0);
    // Releasing empties the FIFOs, so no old audio is left to sound after the next prepare.
    EXPECT_EQ(processor->GetFifos().GetNumReady(HostBlockFifos::kLeftOutput), 0);

    const auto log = apptest::LogLines(processor->GetController().GetLogFile());
    EXPECT_GE(apptest::FindLine(log, "Preparing to play: 48000"), 0);
    EXPECT_GE(apptest::FindLine(log, "Releasing resources"), 0);
}

TEST_F(Tvk2AudioProcessorTest, FiveHundredTwelveFrameHostBlocksRunFourEngineBlocks)
{
    auto processor = MakeProcessor(juce::AudioProcessor::wrapperType_VST);
    InstalledPlayer installed(*processor);
    processor->prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int block = 1; block <= 3; ++block)
    {
        processor->processBlock(buffer, midi);
        // 512 / 128 = 4 engine blocks fit evenly into each host block, so nothing is carried over
        // between calls.
        EXPECT_EQ(installed.player->calls, 4 * block);
        // There is no initial silence at this size: the first block begins with frame 1 and the
        // second with 513.
        EXPECT_EQ(buffer.getSample(0, 0), static_cast<float>((block - 1) * 512 + 1));
        EXPECT_EQ(buffer.getSample(0, 511), static_cast<float>(block * 512));
    }
}

TEST_F(Tvk2AudioProcessorTest, EightInputsWithAStereoHostBuffer)
{
    auto processor = MakeProcessor(juce::AudioProcessor::wrapperType_VST3, 8);
    ASSERT_EQ(processor->getTotalNumInputChannels(), 8);
    // 100 frames stay short of an engine block, so the input remains in the FIFOs, where it can be
    // counted.
    processor->prepareToPlay(48000.0, 100);
    juce::AudioBuffer<float> buffer(2, 100);
    buffer.clear();
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    const auto& fifos = processor->GetFifos();
    EXPECT_EQ(fifos.GetNumReady(0), 100);
    EXPECT_EQ(fifos.GetNumReady(1), 100);
    // The host buffer has only two channels; the other six inputs have nothing to read and must
    // receive no frames.
    for (int k = 2; k < 8; ++k)
        EXPECT_EQ(fifos.GetNumReady(k), 0) << k;
    // The engine still sees the configured number of inputs, not the number of channels the host
    // happened to supply.
    EXPECT_EQ(processor->GetController().GetEngine()->inputChannels.load(), 8);
}

TEST_F(Tvk2AudioProcessorTest, EngineMidiReachesTheHostAtSampleZero)
{
    auto processor = MakeProcessor(juce::AudioProcessor::wrapperType_VST3);
    processor->prepareToPlay(48000.0, 128);
    juce::MidiBuffer modules;
    // Queued at position 50 but delivered at 0 below: the position from the modules is not carried
    // over to the host's block.
    modules.addEvent(juce::MidiMessage::noteOn(3, 67, 0.6f), 50);
    processor->GetController().GetEngine()->QueueMidiOut(modules);

    juce::AudioBuffer<float> buffer(2, 128);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 40, 0.5f), 7); // host input, not echoed
    processor->processBlock(buffer, midi);
    // The host's buffer serves as input and output. The single event left is the engine's, so the
    // incoming note 40 was removed.
    ASSERT_EQ(midi.getNumEvents(), 1);
    const auto event = *midi.begin();
    EXPECT_EQ(event.samplePosition, 0);
    EXPECT_EQ(event.getMessage().getNoteNumber(), 67);
}

TEST_F(Tvk2AudioProcessorTest, StandaloneStateIsThePrefixedPatchPath)
{
    auto processor = MakeProcessor(juce::AudioProcessor::wrapperType_Standalone);
    const std::string path = "/home/player/Patches/Tonvik/Blue Lead.patch";
    // Only the path is set and no such file is needed, since the loads below are queued and never
    // run.
    processor->GetController().GetPatchInfo().path = path;
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    EXPECT_EQ(Bytes(state), Bytes(std::string("com.corvane.tonvik.patch : ") + path + std::string(1, '\0')));
    // 27 characters of prefix, the path and one closing NUL.
    EXPECT_EQ(state.getSize(), 27 + path.size() + 1);
    // Saving the state of the standalone also writes the preferences file.
    EXPECT_TRUE(apptest::PreferencesFolder().getChildFile(PreferencesFile::kFileName).existsAsFile());

    // A plug-in given that state scans, then loads the patch at that path.
    auto plugin = MakeProcessor(juce::AudioProcessor::wrapperType_VST3);
    TakeCommands(*plugin); // the mini patch
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    auto commands = TakeCommands(*plugin);
    ASSERT_EQ(commands.size(), 2u);
    // The order is part of the check: the plug-in scan comes out of the queue ahead of the patch
    // load.
    EXPECT_TRUE(IsScan(commands[0]));
    EXPECT_EQ(commands[0]->controller, &plugin->GetController());
    EXPECT_EQ(LoadPath(commands[1]), path);

    // So does the standalone program itself.
    processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    commands = TakeCommands(*processor);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_TRUE(IsScan(commands[0]));
    EXPECT_EQ(LoadPath(commands[1]), path);
}

TEST_F(Tvk2AudioProcessorTest, OnlyAStateSavedOnTheMessageThreadClosesThePluginWindows)
{
    auto processor = MakeProcessor(juce::AudioProcessor::wrapperType_VST3);
    TakeCommands(*processor); // the mini patch
    PluginManager& slot = processor->GetController().GetPlayer()->GetSlot(90);
    slot.SetProcessor(std::make_shared<playertest::TestHost>());
    // Opens a real editor window, without which the checks for a closed one would prove nothing.
    slot.ShowEditor();
    ASSERT_NE(slot.GetWindow(), nullptr);

    // A host thread saving leaves the window to the message thread.
    juce::MemoryBlock fromHostThread;
    // The test itself runs on the message thread, so a second thread plays the host. It is joined
    // before its result is read.
    std::thread host([&] { processor->getStateInformation(fromHostThread); });
    host.join();
    EXPECT_GT(fromHostThread.getSize(), 0u);
    EXPECT_NE(slot.GetWindow(), nullptr);

    juce::MemoryBlock fromMessageThread;
    processor->getStateInformation(fromMessageThread);
    // The same call from the message thread closes the window; the calling thread is the only
    // difference between the two saves.
    EXPECT_EQ(slot.GetWindow(), nullptr);
    EXPECT_GT(fromMessageThread.getSize(), 0u);
    // Takes the test host out of the slot before the processor is torn down.
    slot.SetProcessor(nullptr);
}

TEST_F(Tvk2AudioProcessorTest, ShortEmptyAndForeignStates)
{
    auto plugin = MakeProcessor(juce::AudioProcessor::wrapperType_VST3);
    auto standalone = MakeProcessor(juce::AudioProcessor::wrapperType_Standalone);
    // Only the plug-in needs emptying, since a standalone queues nothing when it is built.
    TakeCommands(*plugin);
    const std::string prefix = "com.corvane.tonvik.patch : ";
    const std::string twenty(20, 'x');
    for (auto* processor : {plugin.get(), standalone.get()})
    {
        processor->setStateInformation(prefix.data(), static_cast<int>(prefix.size())); // no longer than the prefix
        // Shorter than the 27-character prefix: too short to be compared with it, and not taken
        // for a patch image either.
        processor->setStateInformation(twenty.data(), 20);
        // One byte longer than the prefix, so it passes the length check, but the path ends at
        // once and there is nothing to load.
        const std::string empty = prefix + std::string(1, '\0');
        processor->setStateInformation(empty.data(), static_cast<int>(empty.size())); // empty path
        EXPECT_TRUE(TakeCommands(*processor).empty());
    }

    // Other data is a patch image for the plug-ins; the standalone ignores it.
    const std::string image = "an archive image of some patch, as bytes";
    standalone->setStateInformation(image.data(), static_cast<int>(image.size()));
    EXPECT_TRUE(TakeCommands(*standalone).empty());
    plugin->setStateInformation(image.data(), static_cast<int>(image.size()));
    const auto commands = TakeCommands(*plugin);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_TRUE(IsScan(commands[0]));
    auto* load = dynamic_cast<TonvikInterface::LoadDAWPatchCommand*>(commands[1].get());
    ASSERT_NE(load, nullptr);
    const ByteBuffer& block = load->GetBlock();
    // The bytes reach the command unchanged. Whether they form a valid archive is not examined
    // when the state is handed over.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data), static_cast<size_t>(block.size)), image);
}

// A host's state naming a plain-text patch whose name climbs out of its
// folder (the committed fixture "../outside"): the queued load puts ZynReverb
// into host 13, gives it no resource folder, and the state file outside the
// patch's folder is never opened.
TEST_F(Tvk2AudioProcessorTest, AStateNamingAnEscapingPatchOpensNothingOutsideItsFolder)
{
    auto plugin = MakeProcessor(juce::AudioProcessor::wrapperType_VST3);
    TakeCommands(*plugin);
    if (!apptest::ListZynReverb(plugin->GetController()))
        GTEST_SKIP() << "zynaddsubfx-vst is not installed";
    const juce::File folder = apptest::DataFolder().getChildFile("escape");
    // Clears what an earlier run may have left, so that the folder holds only the files made
    // below.
    folder.deleteRecursively();
    const juce::File patch = folder.getChildFile("shared/Escape.patch");
    const juce::File secret = folder.getChildFile("outside/plugin 13.bin");
    ASSERT_TRUE(patch.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(secret.getParentDirectory().createDirectory().wasOk());
    const std::string text = apptest::EscapingPatchText();
    ASSERT_TRUE(patch.replaceWithData(text.data(), text.size()));
    ASSERT_TRUE(secret.replaceWithText("a state that must stay unread"));
    // Started after the files are written, so that the test's own writing is not counted, and
    // before the load that it is to observe.
    apptest::FolderOpenWatch watch(secret.getParentDirectory());
    // Without a working watch the final count of 0 would pass for the wrong reason.
    ASSERT_TRUE(watch.IsWatching());

    const std::string state =
        std::string(Tvk2AudioProcessor::kStatePrefix) + patch.getFullPathName().toStdString() + std::string(1, '\0');
    plugin->setStateInformation(state.data(), static_cast<int>(state.size()));
    auto commands = TakeCommands(*plugin);
    ASSERT_EQ(commands.size(), 2u);
    // Only the load is run; the scan in commands[0] is left alone.
    TonvikInterface::Command& load = *commands[1];
    load.Invoke();
    juce::String result;
    // The load finishes in steps that need the message loop, so the loop is run in slices of 10
    // ms, 1000 at most, until the command reports its end.
    for (int i = 0; i < 1000 && !load.IsFinished(result); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    ASSERT_TRUE(load.IsFinished(result));
    // Shows that the patch really was loaded into slot 13, so the zero below does not come from a
    // load that gave up early.
    EXPECT_NE(plugin->GetController().GetSlot(13), nullptr) << result;
    EXPECT_EQ(watch.Opens("plugin 13.bin"), 0);
}

TEST_F(Tvk2AudioProcessorTest, PluginStateIsTheControllersPatchImage)
{
    auto plugin = MakeProcessor(juce::AudioProcessor::wrapperType_VST3);
    ByteBuffer expected;
    // Asks the controller directly for the same path. The byte comparison below holds only because
    // building the image twice without a change gives identical bytes.
    ASSERT_TRUE(plugin->GetController().GetDAWState(plugin->GetController().GetCurrentPatchPath(), expected));
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    EXPECT_EQ(Bytes(state), std::vector<uint8_t>(expected.data, expected.data + expected.size));
    // Never the standalone's prefixed path.
    std::string path;
    EXPECT_FALSE(Tvk2AudioProcessor::ReadPrefixedPath(state.getData(), static_cast<int>(state.getSize()), path));
}

// What a host does with a project: the state of one instance restores the
// rack in another, which then saves the same patch text.
TEST_F(Tvk2AudioProcessorTest, PluginStateRestoresTheRackInAnotherInstance)
{
    // Unpacks a saved state and returns the patch text inside it. Text is compared in place of
    // whole archives, so the check concerns the rack alone.
    const auto patchText = [](const juce::MemoryBlock& state) {
        auto tree = ArchiveFileTree::FromBlock(state.getData(), state.getSize());
        FileTree* entry = tree != nullptr ? tree->GetFolder("Default.patch") : nullptr;
        if (entry == nullptr || entry->GetData() == nullptr)
            return std::string("<none>");
        return std::string(reinterpret_cast<const char*>(entry->GetData()->data),
                           static_cast<size_t>(entry->GetData()->size));
    };
    auto saving = MakeProcessor(juce::AudioProcessor::wrapperType_VST3);
    saving->GetController().BuildDefaultRack({});
    juce::MemoryBlock saved;
    saving->getStateInformation(saved);
    ASSERT_NE(patchText(saved).find("host 5 : Chain"), std::string::npos) << patchText(saved);

    auto restoring = MakeProcessor(juce::AudioProcessor::wrapperType_VST3);
    TakeCommands(*restoring); // the mini patch of the start
    restoring->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    auto commands = TakeCommands(*restoring);
    ASSERT_EQ(commands.size(), 2u);
    TonvikInterface::Command& load = *commands[1];
    EXPECT_EQ(load.Invoke(), "");
    juce::String text;
    // Waits up to 3000 times 10 ms, or 30 s. Unlike the test above it only sleeps, so this load
    // has to finish without the message loop.
    for (int i = 0; i < 3000 && !load.IsFinished(text); ++i)
        juce::Thread::sleep(10);
    EXPECT_EQ(text, "");
    EXPECT_EQ(restoring->GetController().GetCurrentPatchPath(), "Default");
    // The restoring instance never built a rack itself, so a filled slot 31 can only come from the
    // loaded state.
    EXPECT_NE(restoring->GetController().GetSlot(31), nullptr);

    juce::MemoryBlock again;
    restoring->getStateInformation(again);
    // Saving again after the restore must give the same text, which shows that nothing was lost or
    // altered on the way.
    EXPECT_EQ(patchText(again), patchText(saved));
}

TEST(Tvk2AudioProcessorState, PathEndsAtTheNulOrTheEndOfTheState)
{
    // The bytes after the state's end are not NUL: the path must stop at the end.
    const std::string bytes = std::string("com.corvane.tonvik.patch : ") + "abc" + "GARBAGE";
    std::string path;
    // The given size, 27 + 3, ends right after "abc", although the memory goes on with readable
    // letters.
    ASSERT_TRUE(Tvk2AudioProcessor::ReadPrefixedPath(bytes.data(), 27 + 3, path));
    EXPECT_EQ(path, "abc");
    const std::string withNul = std::string("com.corvane.tonvik.patch : ") + "a" + std::string(1, '\0') + "b";
    // Here the NUL comes before the end of the state, so it ends the path and the "b" behind it is
    // dropped.
    ASSERT_TRUE(Tvk2AudioProcessor::ReadPrefixedPath(withNul.data(), static_cast<int>(withNul.size()), path));
    EXPECT_EQ(path, "a");
    // Long enough at 28 characters, but a semicolon stands where the prefix has a colon, so it is
    // refused.
    EXPECT_FALSE(Tvk2AudioProcessor::ReadPrefixedPath("com.corvane.tonvik.patch ; x", 28, path));
}

// A host may ask for the state from a thread of its own while the controller
// loads a patch: the name the state carries is always one that was loaded,
// read whole.
TEST_F(Tvk2AudioProcessorTest, TheStateNamesAWholePatchWhileAnotherThreadLoadsPatches)
{
    auto plugin = MakeProcessor(juce::AudioProcessor::wrapperType_VST3);
    TonvikInterface& controller = plugin->GetController();
    // One short and one long name: they differ in length and in how std::string stores them, so a
    // name read halfway through a change would match neither.
    const std::vector<std::string> names = {"Warm Chords",
                                            "A much longer patch name that no short string buffer holds"};
    std::atomic<bool> done{false};
    std::atomic<int> statesTaken{0};
    std::thread loader([&] {
        for (int i = 0; i < 12; ++i)
        {
            // Each load waits until the host has asked once more (at most
            // 30 s, reached only by a failing run): a loaded machine could
            // otherwise run every load before the first ask.
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Load i starts only once more than i states have been taken: the first load after one
            // state, the twelfth after twelve. That interleaves the two threads on slow machines
            // too.
            while (statesTaken.load() <= i && std::chrono::steady_clock::now() < bound)
                std::this_thread::yield();
            controller.BuildDefaultRack(names[static_cast<size_t>(i % 2)]);
        }
        done = true;
    });
    int states = 0;
    while (!done.load())
    {
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        auto tree = ArchiveFileTree::FromBlock(state.getData(), state.getSize());
        ASSERT_NE(tree, nullptr);
        // Default.patch is accepted as well, because the first states are taken before a load has
        // given the patch a name.
        const bool named = tree->GetFolder("Default.patch") != nullptr ||
                           tree->GetFolder(juce::String(names[0] + ".patch")) != nullptr ||
                           tree->GetFolder(juce::String(names[1] + ".patch")) != nullptr;
        EXPECT_TRUE(named);
        const std::string path = controller.GetCurrentPatchPath();
        EXPECT_TRUE(path.empty() || path == names[0] || path == names[1]) << path;
        // Raised only after the state has been examined, which releases the next load; whatever
        // follows can overlap with it.
        statesTaken.store(++states);
    }
    loader.join();
    EXPECT_GT(states, 0);
    // The last round is i = 11, and 11 % 2 picks the second name.
    EXPECT_EQ(controller.GetCurrentPatchPath(), names[1]);
}
