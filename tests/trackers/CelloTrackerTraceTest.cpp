// The note stage of the cello and violin tracker traced hop by hop against an
// independent numpy computation (tests/trackers/peers/cello_trace.py) on a
// sampled cello excerpt: front-end spectra, the per-note chain tables, the
// strongest notes and their partners, the path map, the chosen notes, and the
// work and result voices must agree in every hop.
#include "tests/trackers/TraceSupport.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/base/DFTModule.h"
#include "trackers/final/FinalTracker3Module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

using trackertest::TrackerAPI;

namespace
{
// The stage and the peer both get these limits and the floor below from here. If only one side
// changed, the two would compute different things and disagree in every hop.
constexpr int kCelloTraceLowest = 36; // the cello and violin tracker's range at construction
constexpr int kCelloTraceHighest = 100;
constexpr double kCelloTraceFloorDb = -80.0; // its NOISE FLOOR knob at construction

// Writes one hop as text, one line per item with a tag in front, for the peer to read back. Tags,
// order of the lines and order of the numbers are a contract with cello_trace.py and can only
// change on both sides together.
void DumpCelloHop(std::ostream& out, int hop, const DFTModule& dft, const FinalTracker3Module& stage, int32_t firstId)
{
    out << "hop " << hop << "\n";
    for (int r = 0; r < 3; ++r)
        tracetest::DumpSpectrum(out, r, dft.spectra->bins[r], kFinalBins);
    tracetest::DumpChainTables(out, stage.State());
    const CandidateSummary& s = stage.LastSummary();
    out << "summary";
    // Twelve numbers, a frequency and a value for each: the strongest note, the second, the two
    // partners of the strongest, then the two of the second.
    for (const CandidateSummary::Note& n : {s.strongest, s.second, s.strongestPartners[0], s.strongestPartners[1],
                                            s.secondPartners[0], s.secondPartners[1]})
        out << ' ' << n.frequency << ' ' << n.value;
    out << "\n";
    for (const auto& entry : stage.State().lastHop)
    {
        // The score comes before the key, so the rest of the line is the key, whatever its length.
        out << "path " << entry.value.score;
        for (float x : entry.key)
            out << ' ' << x;
        out << "\n";
    }
    out << "choice";
    for (float x : stage.LastChoice())
        out << ' ' << x;
    out << "\n";
    tracetest::DumpVoices(out, "work", stage.WorkFrame().notes, firstId);
    tracetest::DumpVoices(out, "result", stage.ResultFrame().notes, firstId);
}
} // namespace

class CelloTrackerTrace : public ::testing::TestWithParam<tracetest::TraceCase>
{
};

TEST_P(CelloTrackerTrace, AgreesWithTheIndependentComputationInEveryHop)
{
    const tracetest::TraceCase& c = GetParam();
    const tracetest::TraceFiles files = tracetest::OpenTrace("cello-trace", c.fixture, c.rate);
    // More than half a second of audio is required, 22,050 samples at 44.1 kHz, so that an almost
    // empty excerpt cannot pass for agreement.
    ASSERT_GT(files.audio.size(), static_cast<size_t>(c.rate / 2));

    TrackerAPI api;
    DFTModule dft(api);
    dft.Prepare(false, c.rate, 256);
    dft.noiseFloor = kCelloTraceFloorDb;
    // The stage is given the addresses of these and of dft, so they are declared before it and
    // outlive it.
    std::atomic<int32_t> lowest{kCelloTraceLowest}, highest{kCelloTraceHighest};
    FinalTracker3Module stage(api, &dft, &lowest, &highest);
    stage.Prepare(false, c.rate, 256);
    // Read before the first hop: if the counter stands at 41, firstId is 40 and the first voice is
    // written as 1.
    const int32_t firstId = NextVoiceId.load() - 1;
    ASSERT_NO_FATAL_FAILURE(tracetest::TraceHops(files, [&](SignalBlock& block, std::ostream& out, int h) {
        // The front end runs first, as the stage works on the spectra it leaves for this hop.
        dft.ProcessAudioFrame(block, nullptr);
        ASSERT_NE(stage.ProcessAudioFrame(block, nullptr), nullptr);
        DumpCelloHop(out, h, dft, stage, firstId);
    }));

    const auto rows = tracetest::RunPeer(
        "cello_trace.py", {files.audioPath, std::to_string(c.rate), std::to_string(kCelloTraceFloorDb),
                           std::to_string(kCelloTraceLowest), std::to_string(kCelloTraceHighest), files.dumpPath});
    ASSERT_NO_FATAL_FAILURE(tracetest::ExpectStagesAgree(rows, {"spectra", "chain_tables", "strongest_and_partners",
                                                                "path_map", "choice", "work_voices", "result_voices"}));
    // Reached only when all stages agree, since a failed assertion above returns from the test.
    tracetest::CloseTrace(files);
}

INSTANTIATE_TEST_SUITE_P(Excerpts, CelloTrackerTrace,
                         ::testing::Values(tracetest::TraceCase{"cello_excerpt.wav", 44100},
                                           tracetest::TraceCase{"cello_dyad_excerpt.wav", 44100},
                                           tracetest::TraceCase{"cello_excerpt.wav", 48000}),
                         tracetest::TraceCaseName);
