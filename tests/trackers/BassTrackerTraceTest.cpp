// The bass tracker traced hop by hop against an independent numpy computation
// (tests/trackers/peers/bass_trace.py) on a picked-bass excerpt of sampled
// audio: spectra, peak lists, stored candidates, the choice and the voices
// must agree in every hop.
#include "tests/trackers/TraceSupport.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/bass/TrioTrackingModule.h"

#include <gtest/gtest.h>

#include <ostream>

using trackertest::TrackerAPI;

namespace
{
constexpr float kBassTraceGate = 0.14f; // the host's default gate, as the bass module starts with

void DumpBassHop(std::ostream& out, int hop, const TrioTrackingModule& trio, int32_t firstId)
{
    out << "hop " << hop << "\n";
    for (int r = 0; r < 3; ++r)
    {
        tracetest::DumpSpectrum(out, r, trio.Spectrum(r), Minimal2TrackingModule::kBins);
        out << "peaks " << r;
        for (const SpectralPeak& p : trio.Peaks(r))
            out << ' ' << p.frequency << ' ' << p.magnitude;
        out << "\n";
    }
    for (int c = 0; c < trio.StoredCandidateCount(); ++c)
    {
        const auto& candidate = trio.StoredCandidate(c);
        out << "candidate " << candidate.kind << ' ' << candidate.score;
        for (int i = 0; i < candidate.count; ++i)
            out << ' ' << candidate.notes[static_cast<size_t>(i)];
        out << "\n";
    }
    out << "choice " << trio.Choice().kind;
    for (int i = 0; i < trio.Choice().count; ++i)
        out << ' ' << trio.Choice().notes[static_cast<size_t>(i)];
    out << "\n";
    tracetest::DumpVoices(out, "voice", trio.Frame().notes, firstId);
}
} // namespace

class BassTrackerTrace : public ::testing::TestWithParam<tracetest::TraceCase>
{
};

TEST_P(BassTrackerTrace, AgreesWithTheIndependentComputationInEveryHop)
{
    const tracetest::TraceCase& c = GetParam();
    const tracetest::TraceFiles files = tracetest::OpenTrace("bass-trace", c.fixture, c.rate);
    ASSERT_GT(files.audio.size(), static_cast<size_t>(c.rate / 2));

    TrackerAPI api;
    TrioTrackingModule trio(api, 28, 1024.0f);
    trio.Prepare(false, c.rate, 128);
    trio.SetGate(kBassTraceGate);
    OndrelFrame period;
    period.durationInMs = 256.0f / static_cast<float>(c.rate) * 1000.0f;
    // Ids are written relative to the counter before the first hop, as the
    // peer numbers its voices from 1.
    const int32_t firstId = NextVoiceId.load() - 1;
    ASSERT_NO_FATAL_FAILURE(tracetest::TraceHops(files, [&](SignalBlock& block, std::ostream& out, int h) {
        ASSERT_NE(trio.ProcessAudioFrame(block, &period), nullptr);
        DumpBassHop(out, h, trio, firstId);
    }));

    const auto rows = tracetest::RunPeer(
        "bass_trace.py", {files.audioPath, std::to_string(c.rate), std::to_string(kBassTraceGate), files.dumpPath});
    ASSERT_NO_FATAL_FAILURE(
        tracetest::ExpectStagesAgree(rows, {"spectra", "peak_lists", "candidates", "choice", "voices"}));
    tracetest::CloseTrace(files);
}

INSTANTIATE_TEST_SUITE_P(Excerpts, BassTrackerTrace,
                         ::testing::Values(tracetest::TraceCase{"bass_pick_excerpt.wav", 44100},
                                           tracetest::TraceCase{"bass_pick_excerpt.wav", 48000}),
                         tracetest::TraceCaseName);
