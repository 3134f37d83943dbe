// The "LiveTrack" in the program: made by the module factory by name, loaded
// into a chain and through a patch, recording a guitar played into the engine
// while a cable from another module holds its record switch on, and giving
// back its loop and that cable from its saved patch in a new controller. The
// built-in live-track rack of "Brisola" loads three of them.
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "framework/HostProcessorFamily.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "modules/midi/TransposeModule.h"
#include "tests/app/RackTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/framework/ModuleTestSupport.h"
#include "tests/support/FluidsynthRender.h"
#include "tracks/TrackModule.h"

#include <gtest/gtest.h>

#include <unistd.h>

using LiveTracks::LiveTracksModule;

namespace
{
// Runs while the program's statics are set up, before any test can make a controller.
const bool trackHomeSet = hosttest::UseTemporaryHome();

constexpr int kTrackRackRate = 44100;
constexpr int kTrackSlot = 5;
constexpr int kTrackSwitchSlot = 7;
// Those 8 beats last 4 s, or 176,400 samples. Divided by 128 that is 1378.125, and the loop keeps
// the whole blocks.
constexpr int kTrackLoopBlocks = 1378; // 8 beats at 120 BPM and 44.1 kHz

// Gives null for an empty slot, a processor of another kind or a host with a different module. The
// controller keeps ownership, so the pointer must not be used once that controller is gone.
TrackModule* TrackIn(TonvikInterface& controller, int slot)
{
    auto* host = dynamic_cast<ModuleHostProcessor*>(controller.GetSlot(slot).get());
    return host != nullptr ? dynamic_cast<TrackModule*>(host->GetModule()) : nullptr;
}

// The caller keeps the count of samples played, so a second call goes on in the recording where
// the first one stopped. Past its end the input is silence.
void RunTrackBlocks(OndrelEngine& engine, const std::vector<float>& samples, int blocks, int64_t& played)
{
    SignalBlock in(128);
    SignalBlock::StereoArea out{};
    for (int b = 0; b < blocks; ++b)
    {
        auto* mono = static_cast<SignalBlock::MonoArea*>(in.MakeCleared(SignalBlock::kMono));
        for (int i = 0; i < 128; ++i, ++played)
            mono->samples[i] = played < int64_t(samples.size()) ? samples[size_t(played)] : 0.0f;
        in.frames = 128;
        out.count = 128;
        engine.ProcessBlock(in, out, -1, {}, nullptr, -1, -1, -1);
    }
}

// The value is set before the table is published, so that what is published includes it.
void SetHostParameter(TonvikInterface& controller, int host, int parameter, double value)
{
    controller.GetPlayer()->GetParameterBlock(host)[parameter].SetValue(value);
    controller.GetPlayer()->PublishParameterTable();
}

// Each entry holds a start, a length and a note number. The second note ends at 2.2 + 1.3 = 3.5 s,
// before the 4 s that the 8 beats take.
std::vector<float> TrackGuitar()
{
    // A steel-string guitar: A2 then E3, inside the first 8 beats at 120 BPM.
    return fluidtest::Render({{0.5, 1.2, 45}, {2.2, 1.3, 52}}, 25, kTrackRackRate, "/tmp/tonvik-track-guitar");
}
} // namespace

TEST(TrackRack, TheFactoryMakesTheLiveTrackByName)
{
    const HostFamilyRow* row = FindHostFamilyRow("LiveTrack", true);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->maker, nullptr);

    // Declared before the engine that is given it, so it is destroyed after the engine.
    enginetest::CollectingLogger log;
    OndrelEngine engine{log};
    moduletest::TestModuleAPI api(9);
    std::shared_ptr<VSTHostProcessor> made =
        CreateModuleProcessorByName(api, "LiveTrack", LoadData{}, engine, PluginHostID(9));
    // The factory returns the general processor type. The casts show that it is a module host and
    // that the module inside is the live track, and not just something with that name.
    auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetName(), "LiveTrack");
    auto* track = dynamic_cast<TrackModule*>(host->GetModule());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->maxRecordSeconds, 999);
    EXPECT_EQ(track->kind, 1);
}

TEST(TrackRack, ALoopRecordedUnderACabledSwitchComesBackWithItsPatch)
{
    if (!fluidtest::HaveRenderer())
        GTEST_SKIP() << "fluidsynth or " << fluidtest::kSoundFont << " missing";
    const std::vector<float> guitar = TrackGuitar();
    // Three seconds reach past 2.2 s, so this also shows that the second note was rendered.
    ASSERT_GT(guitar.size(), size_t(kTrackRackRate * 3));
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("tonvik-track-rack-" + juce::String(getpid()));
    ASSERT_TRUE(folder.createDirectory());
    const juce::File file = folder.getChildFile("Track Loop.patch");

    // Lives outside the block below, because the recorded bytes are needed after the first
    // controller is gone.
    ByteBuffer recordedEntry;
    {
        auto controller = apptest::MakeController();
        OndrelPlayer& player = *controller->GetPlayer();
        controller->BuildDefaultRack("Track Loop");
        // An empty string means the entry was made. Otherwise the returned text appears in the
        // failure message.
        ASSERT_EQ(controller->MakeChainEntry(1, "Tonvik 3", LoadData{}, false), "");
        ASSERT_EQ(controller->MakeChainEntry(kTrackSlot, "LiveTrack", LoadData{}, false), "");
        ASSERT_EQ(controller->MakeChainEntry(kTrackSwitchSlot, "Transpose", LoadData{}, false), "");
        // The routes name modules by id and not by slot, so the ids are read only after the
        // entries exist. Host 1 comes first, then the live track and the switch module in a lane
        // each.
        apptest::SetRoutes(player, {apptest::Module(player.GetHost(1).moduleId.load()),
                                    apptest::Lane({player.GetHost(kTrackSlot).moduleId.load()}),
                                    apptest::Lane({player.GetHost(kTrackSwitchSlot).moduleId.load()})});
        TrackModule* track = TrackIn(*controller, kTrackSlot);
        ASSERT_NE(track, nullptr);
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(kTrackSwitchSlot, TransposeModule::kSwitch,
                                                                   kTrackSlot, LiveTracksModule::kRecord));
        controller->EnableOutputProcessing(true);
        controller->GetEngine()->Prepare(kTrackRackRate);

        // The other module's switch holds the record switch on.
        OndrelEngine& engine = *controller->GetEngine();
        engine.Start();
        SetHostParameter(*controller, kTrackSwitchSlot, TransposeModule::kSwitch, 1.0);
        int64_t played = 0;
        // 8.3 beats of half a second are 183,015 samples, or 1429 whole blocks. That is 51 more
        // than 8 beats, so the loop length checked below also shows that the recording is cut to
        // whole beats.
        RunTrackBlocks(engine, guitar, int(8.3 * kTrackRackRate / 2.0 / 128), played);
        ASSERT_TRUE(track->recording.load());
        SetHostParameter(*controller, kTrackSwitchSlot, TransposeModule::kSwitch, 0.0);
        // The track sees the switch fall only when a block is processed, so one more is run before
        // the recording is expected to have ended.
        RunTrackBlocks(engine, guitar, 1, played);
        ASSERT_FALSE(track->recording.load());
        EXPECT_EQ(track->loopLength.load(), kTrackLoopBlocks);
        ASSERT_GE(track->events.Size(), 2);
        // The bytes are taken before saving, to be compared with what the loaded track writes.
        track->WriteRecording(recordedEntry);
        ASSERT_TRUE(controller->SavePatch(file));
    }

    // The first controller was destroyed at the end of the block above, so the loop found here can
    // only have come from the patch file.
    auto controller = apptest::MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    TrackModule* track = TrackIn(*controller, kTrackSlot);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->loopLength.load(), kTrackLoopBlocks);
    ByteBuffer loadedEntry;
    track->WriteRecording(loadedEntry);
    EXPECT_EQ(std::vector<uint8_t>(loadedEntry.data, loadedEntry.data + loadedEntry.size),
              std::vector<uint8_t>(recordedEntry.data, recordedEntry.data + recordedEntry.size));
    // The cable is looked up from its far end: given the record parameter, the host answers with
    // the slot and parameter that drive it.
    EXPECT_EQ(controller->GetModuleHost()->FindParameter(
                  controller->GetPlayer()->GetParameterBlock(kTrackSlot)[LiveTracksModule::kRecord]),
              std::make_pair(kTrackSwitchSlot, int(TransposeModule::kSwitch)));
    EXPECT_TRUE(track->GetRegions().empty());
    // The controller is let go before the folder holding its patch is deleted.
    controller.reset();
    folder.deleteRecursively();
}

// The modules are made and placed; the player finds hosts by module id in
// entries 0 to 35 only, so these three are not reached by the rack's frames.
TEST(TrackRack, TheBuiltInLiveTrackRackLoadsThreeTracks)
{
    auto controller = apptest::MakeController(juce::AudioProcessor::wrapperType_VST3, "Brisola");
    juce::String error;
    // A built-in rack is loaded by its bare name, where the test above gives a full path.
    ASSERT_TRUE(controller->LoadPatch("INTRODUCTION", error)) << error;
    EXPECT_EQ(controller->GetPatchInfo().rows, 3);
    for (int host : {41, 42, 43})
    {
        const TrackModule* track = TrackIn(*controller, host);
        ASSERT_NE(track, nullptr) << host;
        EXPECT_EQ(track->maxRecordSeconds, 999);
        EXPECT_EQ(controller->GetPlayer()->GetHost(host).name, "LiveTrack") << host;
        EXPECT_NE(controller->GetPlayer()->GetHost(host).moduleId.load(), 0) << host;
    }
    // FindLine gives -1 when no line matches, so this also catches a failed module that was only
    // reported in the log.
    const juce::StringArray lines = apptest::LogLines(controller->GetLogFile());
    EXPECT_EQ(apptest::FindLine(lines, "Error: the module LiveTrack could not be made"), -1);
}
