// The kind-20 note stage of the base tracker traced hop by hop against an
// independent numpy computation (tests/trackers/peers/final_trace.py) on a
// picked-bass excerpt: the per-note chain tables, the level indicator and
// note decision, and the voices must agree in every hop, at 44.1 and 48 kHz.
#include "framework/InstrumentKind.h"
#include "tests/trackers/TraceSupport.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/base/DFTModule.h"
#include "trackers/final/FinalTrackerModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iomanip>

using trackertest::TrackerAPI;

namespace
{
constexpr int kFinalTraceLowest = 28; // the "E1 BASS" range of the base tracker
constexpr int kFinalTraceHighest = 83;
constexpr double kFinalTraceFloorDb = -80.0;
constexpr float kFinalTraceGate = 0.0f; // the owner sets the gate only when its knob moves

void DumpFinalHop(std::ofstream& out, int hop, const DFTModule& dft, const FinalTrackerModule& stage, int32_t firstId)
{
    out << "hop " << hop << "\n";
    for (int r = 0; r < 3; ++r)
    {
        out << "spectrum " << r;
        for (int b = 0; b < 2048; ++b)
            out << ' ' << dft.spectra->bins[r][b];
        out << "\n";
    }
    const FinalTrackerState& state = stage.State();
    for (int m = 0; m < FinalTrackerState::kNotes; ++m)
        if (state.strength[m] > 0.0f)
            out << "table " << m << ' ' << state.chainScore[m] << ' ' << state.strength[m] << ' ' << state.frequency[m]
                << ' ' << state.chainPeaks[m].size() << "\n";
    const NoteDecision& d = stage.LastDecision();
    out << "decision " << state.levelIndicator.load();
    if (d.sounds)
        out << ' ' << d.strongest;
    out << "\n";
    const NoteList& notes = stage.Frame().notes;
    for (int i = 0; i < notes.LiveCount(); ++i)
    {
        const FrameVoice& v = notes.voices[i];
        out << "voice " << v.id - firstId << ' ' << v.note << ' ' << v.pitch.Newest() << ' ' << v.amplitude.Newest()
            << ' ' << v.age << "\n";
    }
}

} // namespace

class FinalTrackerTrace : public ::testing::TestWithParam<int>
{
};

TEST_P(FinalTrackerTrace, AgreesWithTheIndependentComputationInEveryHop)
{
    const int rate = GetParam();
    const juce::File folder = tracetest::WorkFolder("final-trace");
    const std::vector<float> audio = tracetest::ReadFixture("bass_pick_excerpt.wav", rate, folder);
    ASSERT_GT(audio.size(), static_cast<size_t>(rate / 2));
    const std::string dumpPath = folder.getChildFile("dump.txt").getFullPathName().toStdString();
    const std::string audioPath = folder.getChildFile("audio.f32").getFullPathName().toStdString();
    tracetest::WriteFloats(audioPath, audio);

    TrackerAPI api;
    api.SetInstrumentKind(kInstrumentBass);
    DFTModule dft(api);
    dft.Prepare(false, rate, 256);
    dft.noiseFloor = kFinalTraceFloorDb;
    std::atomic<int32_t> lowest{kFinalTraceLowest}, highest{kFinalTraceHighest};
    FinalTrackerModule stage(api, &dft, &lowest, &highest);
    stage.Prepare(false, rate, 256);
    stage.SetGate(kFinalTraceGate);
    SignalBlock block(256);
    block.Reserve();
    const int32_t firstId = NextVoiceId.load() - 1;
    {
        std::ofstream out(dumpPath);
        out << std::setprecision(9);
        const int hops = static_cast<int>(audio.size() / 256);
        for (int h = 0; h < hops; ++h)
        {
            block.frames = 256;
            block.SetMono(audio.data() + h * 256);
            dft.ProcessAudioFrame(block, nullptr);
            ASSERT_NE(stage.ProcessAudioFrame(block, nullptr), nullptr);
            DumpFinalHop(out, h, dft, stage, firstId);
        }
    }

    const auto rows =
        tracetest::RunPeer("final_trace.py", {audioPath, std::to_string(rate), std::to_string(kFinalTraceFloorDb),
                                              std::to_string(kFinalTraceLowest), std::to_string(kFinalTraceHighest),
                                              std::to_string(kFinalTraceGate), dumpPath});
    ASSERT_EQ(rows.count("hops"), 1u);
    for (const char* name : {"spectra", "chain_tables", "level_and_decision", "voices"})
    {
        ASSERT_EQ(rows.count(name), 1u) << name;
        const auto& row = rows.at(name);
        std::printf("%s: largest difference %.3g\n", name, row[0]);
        EXPECT_EQ(row[1], -1.0) << name << ": largest difference " << row[0] << ", first over tolerance in hop "
                                << row[1];
    }
    // A failed trace keeps its dump for a look.
    if (!HasFailure())
        folder.deleteRecursively();
    else
        std::printf("trace kept in %s\n", folder.getFullPathName().toRawUTF8());
}

INSTANTIATE_TEST_SUITE_P(Rates, FinalTrackerTrace, ::testing::Values(44100, 48000));
