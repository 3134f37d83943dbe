// The "Looper" in the program: made by the module factory by name, loaded
// into a rack through the controller, recording a guitar played into the
// engine (sampled by fluidsynth, tracked by the guitar tracker) and playing it
// back to the module after it; saved with its patch and played again from
// the patch in a new controller once its cabled playback switch is on.
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "framework/ArchiveFileTree.h"
#include "framework/HostProcessorFamily.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "modules/midi/TransposeModule.h"
#include "tests/app/RackTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/framework/ModuleTestSupport.h"
#include "tests/support/FluidsynthRender.h"
#include "tracks/LooperModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <unistd.h>

using LiveTracks::LiveTracksModule;

namespace
{
const bool homeSet = hosttest::UseTemporaryHome();

constexpr int kRackRate = 44100;
constexpr int kLooperSlot = 5;
constexpr int kProbeSlot = 6;
constexpr int kSwitchSlot = 7;
constexpr int kLoopBlocks = 1378; // 8 beats at 120 BPM and 44.1 kHz

// Stands after the looper in its lane: notes every frame that reaches it.
class Probe : public playertest::TestHost
{
public:
    std::string GetName() override { return "Probe"; }
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override
    {
        std::vector<int> notes;
        if (frame != nullptr)
            for (int i = 0; i < frame->notes.count; ++i)
                notes.push_back(frame->notes.voices[i].note);
        frames.push_back(notes);
        return frame;
    }
    std::vector<std::vector<int>> frames;
};

// The blocks at which the note starts sounding (it did not sound in the
// block before).
std::vector<int> Onsets(const std::vector<std::vector<int>>& frames, int note)
{
    std::vector<int> onsets;
    bool before = false;
    for (size_t b = 0; b < frames.size(); ++b)
    {
        const bool now = std::find(frames[b].begin(), frames[b].end(), note) != frames[b].end();
        if (now && !before)
            onsets.push_back(int(b));
        before = now;
    }
    return onsets;
}

bool Hears(const std::vector<std::vector<int>>& frames, size_t from, int note)
{
    for (size_t b = from; b < frames.size(); ++b)
        if (std::find(frames[b].begin(), frames[b].end(), note) != frames[b].end())
            return true;
    return false;
}

LooperModule* LooperIn(TonvikInterface& controller)
{
    auto* host = dynamic_cast<ModuleHostProcessor*>(controller.GetSlot(kLooperSlot).get());
    return host != nullptr ? dynamic_cast<LooperModule*>(host->GetModule()) : nullptr;
}

// Slot 1 the tracker, then one lane of the looper and the probe, and a lane
// of its own for the module whose switch the looper's playback follows.
std::shared_ptr<Probe> BuildRack(TonvikInterface& controller, bool makeModules)
{
    OndrelPlayer& player = *controller.GetPlayer();
    if (makeModules)
    {
        controller.BuildDefaultRack("Guitar Loop");
        EXPECT_EQ(controller.MakeChainEntry(1, "Tonvik 3", LoadData{}, false), "");
        EXPECT_EQ(controller.MakeChainEntry(kLooperSlot, "Looper", LoadData{}, false), "");
        EXPECT_EQ(controller.MakeChainEntry(kSwitchSlot, "Transpose", LoadData{}, false), "");
    }
    auto probe = std::make_shared<Probe>();
    player.GetSlot(kProbeSlot).SetProcessor(probe);
    {
        OndrelPlayer::ScopedRackEdit edit(player);
        edit.Host(kProbeSlot).slotIndex.store(kProbeSlot);
        edit.Host(kProbeSlot).moduleId.store(99999);
        edit.Host(kProbeSlot).name = "Probe";
    }
    apptest::SetRoutes(player, {apptest::Module(player.GetHost(1).moduleId.load()),
                                apptest::Lane({player.GetHost(kLooperSlot).moduleId.load(), 99999}),
                                apptest::Lane({player.GetHost(kSwitchSlot).moduleId.load()})});
    controller.EnableOutputProcessing(true);
    controller.GetEngine()->Prepare(kRackRate);
    return probe;
}

// Engine blocks of the samples (silence past their end), as the audio system
// runs them.
void RunBlocks(OndrelEngine& engine, const std::vector<float>& samples, int blocks, int64_t& played)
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

void SetRecord(TonvikInterface& controller, double value)
{
    controller.GetPlayer()->GetParameterBlock(kLooperSlot)[LiveTracksModule::kRecord].SetValue(value);
    controller.GetPlayer()->PublishParameterTable();
}

juce::File WorkFolder()
{
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("tonvik-looper-rack-" + juce::String(getpid()));
    folder.createDirectory();
    return folder;
}
} // namespace

TEST(LooperRack, TheFactoryMakesTheLooperByName)
{
    const HostFamilyRow* row = FindHostFamilyRow("Looper", true);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->maker, nullptr);

    enginetest::CollectingLogger log;
    OndrelEngine engine{log};
    moduletest::TestModuleAPI api(9);
    std::shared_ptr<VSTHostProcessor> made =
        CreateModuleProcessorByName(api, "Looper", LoadData{}, engine, PluginHostID(9));
    auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetName(), "Looper");
    auto* looper = dynamic_cast<LooperModule*>(host->GetModule());
    ASSERT_NE(looper, nullptr);
    EXPECT_EQ(looper->maxRecordSeconds, 30);
    EXPECT_EQ(looper->kind, 1);
}

TEST(LooperRack, AGuitarLoopPlaysInTheEngineAndComesBackWithItsPatch)
{
    if (!fluidtest::HaveRenderer())
        GTEST_SKIP() << "fluidsynth or " << fluidtest::kSoundFont << " missing";
    // A steel-string guitar: A2 then E3, inside the first 8 beats at 120 BPM.
    const std::vector<float> guitar =
        fluidtest::Render({{0.5, 1.2, 45}, {2.2, 1.3, 52}}, 25, kRackRate, "/tmp/tonvik-looper-guitar");
    ASSERT_GT(guitar.size(), size_t(kRackRate * 3));
    const juce::File file = WorkFolder().getChildFile("Guitar Loop.patch");

    ByteBuffer recordedEntry;
    std::vector<int> recorded45, recorded52;
    {
        auto controller = apptest::MakeController();
        std::shared_ptr<Probe> probe = BuildRack(*controller, true);
        LooperModule* looper = LooperIn(*controller);
        ASSERT_NE(looper, nullptr);
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(kSwitchSlot, TransposeModule::kSwitch, kLooperSlot,
                                                                   LiveTracksModule::kPlayback));
        controller->GetPlayer()->PublishParameterTable();

        // The transport starts at song position 4; the record switch is on.
        OndrelEngine& engine = *controller->GetEngine();
        engine.Start();
        SetRecord(*controller, 1.0);
        int64_t played = 0;
        RunBlocks(engine, guitar, int(8.3 * kRackRate / 2.0 / 128), played);
        ASSERT_TRUE(looper->recording.load());
        SetRecord(*controller, 0.0);
        RunBlocks(engine, guitar, 1, played);
        ASSERT_FALSE(looper->recording.load());
        EXPECT_EQ(looper->recordStart.load(), 4.0f);
        EXPECT_EQ(looper->loopLength.load(), kLoopBlocks);
        // While recording the played notes passed on to the probe.
        recorded45 = Onsets(probe->frames, 45);
        recorded52 = Onsets(probe->frames, 52);
        ASSERT_EQ(recorded45.size(), 1u);
        ASSERT_EQ(recorded52.size(), 1u);
        ASSERT_GE(looper->events.Size(), 2);

        // Playback follows the cabled switch, which is off: the loop's A2
        // (blocks 1,559 to 2,135 of this run) is not heard; E3 still rings.
        const size_t quiet = probe->frames.size();
        RunBlocks(engine, guitar, kLoopBlocks, played);
        EXPECT_FALSE(Hears(probe->frames, quiet, 45));

        looper->WriteRecording(recordedEntry);
        // The probe is the test's, not a module a patch can name.
        OndrelPlayer& player = *controller->GetPlayer();
        apptest::SetRoutes(player, {apptest::Module(player.GetHost(1).moduleId.load()),
                                    apptest::Lane({player.GetHost(kLooperSlot).moduleId.load()}),
                                    apptest::Lane({player.GetHost(kSwitchSlot).moduleId.load()})});
        ASSERT_TRUE(controller->SavePatch(file));
    }

    auto controller = apptest::MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    LooperModule* looper = LooperIn(*controller);
    ASSERT_NE(looper, nullptr);
    EXPECT_EQ(looper->loopLength.load(), 1378);
    ByteBuffer loadedEntry;
    looper->WriteRecording(loadedEntry);
    EXPECT_EQ(std::vector<uint8_t>(loadedEntry.data, loadedEntry.data + loadedEntry.size),
              std::vector<uint8_t>(recordedEntry.data, recordedEntry.data + recordedEntry.size));
    EXPECT_EQ(controller->GetModuleHost()->FindParameter(
                  controller->GetPlayer()->GetParameterBlock(kLooperSlot)[LiveTracksModule::kPlayback]),
              std::make_pair(kSwitchSlot, int(TransposeModule::kSwitch)));

    // The switch on: the loop plays, each note where it was played (4 blocks
    // earlier, as the looper keeps its notes). The state keeps no loop start,
    // so the loop now counts from song position 0: four beats (689 blocks)
    // later in the loop than it was recorded from song position 4.
    std::shared_ptr<Probe> probe = BuildRack(*controller, false);
    controller->GetPlayer()->GetParameterBlock(kSwitchSlot)[TransposeModule::kSwitch].SetValue(1.0);
    controller->GetPlayer()->PublishParameterTable();
    OndrelEngine& engine = *controller->GetEngine();
    engine.Start();
    int64_t played = 0;
    RunBlocks(engine, {}, 2 * kLoopBlocks, played);
    const struct
    {
        int note;
        int recorded;
    } notes[] = {{45, recorded45[0]}, {52, recorded52[0]}};
    for (const auto& n : notes)
    {
        const int place = (n.recorded - 4 + 689) % kLoopBlocks;
        const std::vector<int> heard = Onsets(probe->frames, n.note);
        for (int pass = 0; pass < 2; ++pass)
        {
            const int expected = place + pass * kLoopBlocks;
            EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [&](int b) { return std::abs(b - expected) <= 2; }))
                << "note " << n.note << " expected at block " << expected;
        }
    }
    controller.reset();
    file.getParentDirectory().deleteRecursively();
}
