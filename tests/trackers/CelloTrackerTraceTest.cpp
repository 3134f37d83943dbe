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

#include <cstdio>
#include <fstream>
#include <iomanip>

using trackertest::TrackerAPI;

namespace
{
constexpr int kCelloTraceLowest = 36; // the cello and violin tracker's range at construction
constexpr int kCelloTraceHighest = 100;
constexpr double kCelloTraceFloorDb = -80.0; // its NOISE FLOOR knob at construction

void DumpCelloVoices(std::ofstream& out, const char* name, const OndrelFrame& frame, int32_t firstId)
{
    for (int i = 0; i < frame.notes.LiveCount(); ++i)
    {
        const FrameVoice& v = frame.notes.voices[i];
        out << name << ' ' << v.id - firstId << ' ' << v.note << ' ' << v.pitch.Newest() << ' ' << v.amplitude.Newest()
            << ' ' << v.age << "\n";
    }
}

void DumpCelloHop(std::ofstream& out, int hop, const DFTModule& dft, const FinalTracker3Module& stage, int32_t firstId)
{
    out << "hop " << hop << "\n";
    for (int r = 0; r < 3; ++r)
    {
        out << "spectrum " << r;
        for (int b = 0; b < kFinalBins; ++b)
            out << ' ' << dft.spectra->bins[r][b];
        out << "\n";
    }
    const TrackerState& state = stage.State();
    for (int m = 0; m < TrackerState::kNotes; ++m)
        if (state.strength[m] > 0.0f)
            out << "table " << m << ' ' << state.chainScore[m] << ' ' << state.strength[m] << ' ' << state.frequency[m]
                << ' ' << state.chainPeaks[m].size() << "\n";
    const CandidateSummary& s = stage.LastSummary();
    out << "summary";
    for (const CandidateSummary::Note& n : {s.strongest, s.second, s.strongestPartners[0], s.strongestPartners[1],
                                            s.secondPartners[0], s.secondPartners[1]})
        out << ' ' << n.frequency << ' ' << n.value;
    out << "\n";
    for (const auto& entry : state.lastHop)
    {
        out << "path " << entry.value.score;
        for (float x : entry.key)
            out << ' ' << x;
        out << "\n";
    }
    out << "choice";
    for (float x : stage.LastChoice())
        out << ' ' << x;
    out << "\n";
    DumpCelloVoices(out, "work", stage.WorkFrame(), firstId);
    DumpCelloVoices(out, "result", stage.ResultFrame(), firstId);
}
} // namespace

// One traced excerpt of sampled audio (44.1 kHz; another rate is made with
// sox) at the rate the tracker is prepared with.
struct CelloTraceCase
{
    const char* fixture;
    int rate;
};

class CelloTrackerTrace : public ::testing::TestWithParam<CelloTraceCase>
{
};

TEST_P(CelloTrackerTrace, AgreesWithTheIndependentComputationInEveryHop)
{
    const CelloTraceCase& c = GetParam();
    const juce::File folder = tracetest::WorkFolder("cello-trace");
    const std::vector<float> audio = tracetest::ReadFixture(c.fixture, c.rate, folder);
    ASSERT_GT(audio.size(), static_cast<size_t>(c.rate / 2));
    const std::string dumpPath = folder.getChildFile("dump.txt").getFullPathName().toStdString();
    const std::string audioPath = folder.getChildFile("audio.f32").getFullPathName().toStdString();
    tracetest::WriteFloats(audioPath, audio);

    TrackerAPI api;
    DFTModule dft(api);
    dft.Prepare(false, c.rate, 256);
    dft.noiseFloor = kCelloTraceFloorDb;
    std::atomic<int32_t> lowest{kCelloTraceLowest}, highest{kCelloTraceHighest};
    FinalTracker3Module stage(api, &dft, &lowest, &highest);
    stage.Prepare(false, c.rate, 256);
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
            DumpCelloHop(out, h, dft, stage, firstId);
        }
    }

    const auto rows = tracetest::RunPeer(
        "cello_trace.py", {audioPath, std::to_string(c.rate), std::to_string(kCelloTraceFloorDb),
                           std::to_string(kCelloTraceLowest), std::to_string(kCelloTraceHighest), dumpPath});
    ASSERT_EQ(rows.count("hops"), 1u);
    for (const char* stageName :
         {"spectra", "chain_tables", "strongest_and_partners", "path_map", "choice", "work_voices", "result_voices"})
    {
        ASSERT_EQ(rows.count(stageName), 1u) << stageName;
        const auto& row = rows.at(stageName);
        std::printf("%s: largest difference %.3g\n", stageName, row[0]);
        EXPECT_EQ(row[1], -1.0) << stageName << ": largest difference " << row[0] << ", first over tolerance in hop "
                                << row[1];
    }
    // A failed trace keeps its dump for a look.
    if (!HasFailure())
        folder.deleteRecursively();
    else
        std::printf("trace kept in %s\n", folder.getFullPathName().toRawUTF8());
}

INSTANTIATE_TEST_SUITE_P(Excerpts, CelloTrackerTrace,
                         ::testing::Values(CelloTraceCase{"cello_excerpt.wav", 44100},
                                           CelloTraceCase{"cello_dyad_excerpt.wav", 44100},
                                           CelloTraceCase{"cello_excerpt.wav", 48000}));
