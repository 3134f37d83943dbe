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

#include <atomic>
#include <ostream>

using trackertest::TrackerAPI;

namespace
{
constexpr int kFinalTraceLowest = 28; // the "E1 BASS" range of the base tracker
constexpr int kFinalTraceHighest = 83;
constexpr double kFinalTraceFloorDb = -80.0;
constexpr float kFinalTraceGate = 0.0f; // the owner sets the gate only when its knob moves

void DumpFinalHop(std::ostream& out, int hop, const DFTModule& dft, const FinalTrackerModule& stage, int32_t firstId)
{
    out << "hop " << hop << "\n";
    for (int r = 0; r < 3; ++r)
        tracetest::DumpSpectrum(out, r, dft.spectra->bins[r], 2048);
    const FinalTrackerState& state = stage.State();
    tracetest::DumpChainTables(out, state);
    const NoteDecision& d = stage.LastDecision();
    out << "decision " << state.levelIndicator.load();
    if (d.sounds)
        out << ' ' << d.strongest;
    out << "\n";
    tracetest::DumpVoices(out, "voice", stage.Frame().notes, firstId);
}

} // namespace

class FinalTrackerTrace : public ::testing::TestWithParam<int>
{
};

TEST_P(FinalTrackerTrace, AgreesWithTheIndependentComputationInEveryHop)
{
    const int rate = GetParam();
    const tracetest::TraceFiles files = tracetest::OpenTrace("final-trace", "bass_pick_excerpt.wav", rate);
    ASSERT_GT(files.audio.size(), static_cast<size_t>(rate / 2));

    TrackerAPI api;
    api.SetInstrumentKind(kInstrumentBass);
    DFTModule dft(api);
    dft.Prepare(false, rate, 256);
    dft.noiseFloor = kFinalTraceFloorDb;
    std::atomic<int32_t> lowest{kFinalTraceLowest}, highest{kFinalTraceHighest};
    FinalTrackerModule stage(api, &dft, &lowest, &highest);
    stage.Prepare(false, rate, 256);
    stage.SetGate(kFinalTraceGate);
    const int32_t firstId = NextVoiceId.load() - 1;
    ASSERT_NO_FATAL_FAILURE(tracetest::TraceHops(files, [&](SignalBlock& block, std::ostream& out, int h) {
        dft.ProcessAudioFrame(block, nullptr);
        ASSERT_NE(stage.ProcessAudioFrame(block, nullptr), nullptr);
        DumpFinalHop(out, h, dft, stage, firstId);
    }));

    const auto rows =
        tracetest::RunPeer("final_trace.py", {files.audioPath, std::to_string(rate), std::to_string(kFinalTraceFloorDb),
                                              std::to_string(kFinalTraceLowest), std::to_string(kFinalTraceHighest),
                                              std::to_string(kFinalTraceGate), files.dumpPath});
    ASSERT_NO_FATAL_FAILURE(
        tracetest::ExpectStagesAgree(rows, {"spectra", "chain_tables", "level_and_decision", "voices"}));
    tracetest::CloseTrace(files);
}

INSTANTIATE_TEST_SUITE_P(Rates, FinalTrackerTrace, ::testing::Values(44100, 48000));
