// The bass tracker traced hop by hop against an independent numpy computation
// (tests/trackers/peers/bass_trace.py) on a picked-bass excerpt of sampled
// audio: spectra, peak lists, stored candidates, the choice and the voices
// must agree in every hop.
#include "tests/trackers/TraceSupport.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/bass/TrioTrackingModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iomanip>

using trackertest::TrackerAPI;

namespace
{
constexpr float kBassTraceGate = 0.14f; // the host's default gate, as the bass module starts with

void DumpBassHop(std::ofstream& out, int hop, const TrioTrackingModule& trio, int32_t firstId)
{
    out << "hop " << hop << "\n";
    for (int r = 0; r < 3; ++r)
    {
        out << "spectrum " << r;
        for (int b = 0; b < Minimal2TrackingModule::kBins; ++b)
            out << ' ' << trio.Spectrum(r)[b];
        out << "\npeaks " << r;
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
    const NoteList& notes = trio.Frame().notes;
    for (int i = 0; i < notes.LiveCount(); ++i)
    {
        const FrameVoice& v = notes.voices[i];
        out << "voice " << v.id - firstId << ' ' << v.note << ' ' << v.pitch.Newest() << ' ' << v.amplitude.Newest()
            << ' ' << v.age << "\n";
    }
}
} // namespace

// One traced excerpt of sampled audio (44.1 kHz; another rate is made with
// sox) at the rate the tracker is prepared with.
struct BassTraceCase
{
    const char* fixture;
    int rate;
};

class BassTrackerTrace : public ::testing::TestWithParam<BassTraceCase>
{
};

TEST_P(BassTrackerTrace, AgreesWithTheIndependentComputationInEveryHop)
{
    const BassTraceCase& c = GetParam();
    const juce::File folder = tracetest::WorkFolder("bass-trace");
    const std::vector<float> audio = tracetest::ReadFixture(c.fixture, c.rate, folder);
    ASSERT_GT(audio.size(), static_cast<size_t>(c.rate / 2));
    const std::string dumpPath = folder.getChildFile("dump.txt").getFullPathName().toStdString();
    const std::string audioPath = folder.getChildFile("audio.f32").getFullPathName().toStdString();
    tracetest::WriteFloats(audioPath, audio);

    TrackerAPI api;
    TrioTrackingModule trio(api, 28, 1024.0f);
    trio.Prepare(false, c.rate, 128);
    trio.SetGate(kBassTraceGate);
    OndrelFrame period;
    period.durationInMs = 256.0f / static_cast<float>(c.rate) * 1000.0f;
    SignalBlock block(256);
    block.Reserve();
    // Ids are written relative to the counter before the first hop, as the
    // peer numbers its voices from 1.
    const int32_t firstId = NextVoiceId.load() - 1;
    {
        std::ofstream out(dumpPath);
        out << std::setprecision(9);
        const int hops = static_cast<int>(audio.size() / 256);
        for (int h = 0; h < hops; ++h)
        {
            block.frames = 256;
            block.SetMono(audio.data() + h * 256);
            ASSERT_NE(trio.ProcessAudioFrame(block, &period), nullptr);
            DumpBassHop(out, h, trio, firstId);
        }
    }

    const auto rows = tracetest::RunPeer("bass_trace.py",
                                         {audioPath, std::to_string(c.rate), std::to_string(kBassTraceGate), dumpPath});
    ASSERT_EQ(rows.count("hops"), 1u);
    // Stage: largest difference, and the first hop in which it went over the
    // stage's tolerance (-1: none).
    for (const char* stage : {"spectra", "peak_lists", "candidates", "choice", "voices"})
    {
        ASSERT_EQ(rows.count(stage), 1u) << stage;
        const auto& row = rows.at(stage);
        std::printf("%s: largest difference %.3g\n", stage, row[0]);
        EXPECT_EQ(row[1], -1.0) << stage << ": largest difference " << row[0] << ", first over tolerance in hop "
                                << row[1];
    }
    // A failed trace keeps its dump for a look.
    if (!HasFailure())
        folder.deleteRecursively();
    else
        std::printf("trace kept in %s\n", folder.getFullPathName().toRawUTF8());
}

INSTANTIATE_TEST_SUITE_P(Excerpts, BassTrackerTrace,
                         ::testing::Values(BassTraceCase{"bass_pick_excerpt.wav", 44100},
                                           BassTraceCase{"bass_pick_excerpt.wav", 48000}));
