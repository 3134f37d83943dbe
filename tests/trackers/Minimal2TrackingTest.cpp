/*
 * Runs the bass tracker on made-up tones and checks the voices it reports. The end-to-end tests go
 * through Tracker, which cuts a signal into hops of 256 samples and feeds them in order, so that
 * candidates and voices build up from hop to hop. Others skip the audio and hand spectra and peak
 * lists to the module themselves, to test pair salience, the harmonic chain or the holding of a
 * voice alone. Voice ids come from a counter shared by the whole process, so the test for the very
 * first id starts the test program again.
 */
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/bass/TrioTrackingModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using trackertest::FillMono;
using trackertest::Signal;
using trackertest::TrackerAPI;

namespace
{
constexpr int kRate = 44100;
// One hop in milliseconds: 256 / 44100 * 1000 is about 5.805. It has to agree with the 256 samples
// that Feed sends for each hop.
constexpr float kPeriod = 256.0f / kRate * 1000.0f;

// A plucked bass-like tone: partial k at amplitude / k, from sample start on.
Signal Pluck(double f0, double amplitude, int64_t start = 0)
{
    // The phase counts from start, so all partials begin at zero there and the onset has no jump.
    // Nothing decays: the tone holds its level for as long as it is fed.
    return [=](int64_t i) {
        if (i < start)
            return 0.0f;
        double sum = 0.0;
        for (int k = 1; k <= 8; ++k)
            sum += amplitude / k * std::sin(2.0 * M_PI * k * f0 * double(i - start) / kRate);
        return float(sum);
    };
}

struct Tracker
{
    explicit Tracker(const Signal& s) : signal(s), trio(api, 28, 1024.0f)
    {
        trio.Prepare(false, kRate, 128);
        block.Reserve();
        period.durationInMs = kPeriod;
    }
    // Feeds the next hops and returns the module's frame. Tests keep this reference and read it
    // again after later calls, expecting the newest hop in it. position is kept between calls, so
    // the signal goes on without a gap.
    const OndrelFrame& Feed(int hops)
    {
        for (int h = 0; h < hops; ++h)
        {
            FillMono(block, signal, position, 256);
            position += 256;
            trio.ProcessAudioFrame(block, &period);
        }
        return trio.Frame();
    }

    // Declared before trio, which is built from it: members are constructed in the order of their
    // declaration.
    TrackerAPI api;
    Signal signal;
    TrioTrackingModule trio;
    SignalBlock block{256};
    OndrelFrame period;
    int64_t position = 0;
};

// Spectra with a harmonic series of f0 (partial k at amplitude / k), one bin
// wide plus half-height neighbours.
std::vector<float> HarmonicSpectrum(double f0, float amplitude)
{
    std::vector<float> s(Minimal2TrackingModule::kBins, 0.0f);
    for (int k = 1; k <= 11; ++k)
    {
        // The nearest bin of an 8192-point transform at kRate. For 82.4 Hz, 82.4 / 44100 * 8192 =
        // 15.3 gives bin 15; the second partial, at 30.6, goes to bin 31.
        const int b = static_cast<int>(std::lround(k * f0 / kRate * 8192.0));
        // Bins 1 to 510 leave room for a neighbour on both sides, from 0 to 511. Partials above
        // that are dropped.
        if (b < 1 || b > 510)
            continue;
        s[static_cast<size_t>(b)] = amplitude / static_cast<float>(k);
        // The neighbours get 0.4 of the partial's height. The maximum keeps a side bin from
        // lowering a value that an earlier partial has put there.
        s[static_cast<size_t>(b - 1)] = std::max(s[static_cast<size_t>(b - 1)], 0.4f * amplitude / k);
        s[static_cast<size_t>(b + 1)] = std::max(s[static_cast<size_t>(b + 1)], 0.4f * amplitude / k);
    }
    return s;
}

BassPeakList HarmonicPeaks(double f0, float amplitude, int count)
{
    BassPeakList list;
    // Peaks are added in rising frequency with the same amplitude / k fall as HarmonicSpectrum, so
    // list and spectrum describe one note.
    for (int k = 1; k <= count; ++k)
        list.Add({static_cast<float>(k * f0), amplitude / static_cast<float>(k)});
    return list;
}
} // namespace

TEST(Minimal2Tracking, SilenceYieldsOnlyTheSilenceCandidate)
{
    Tracker t([](int64_t) { return 0.0f; });
    const OndrelFrame& frame = t.Feed(12);
    // The empty note set counts as a candidate, so silence stores one candidate without notes
    // instead of none.
    EXPECT_EQ(t.trio.StoredCandidateCount(), 1);
    EXPECT_EQ(t.trio.StoredCandidate(0).count, 0);
    EXPECT_EQ(t.trio.Choice().count, 0);
    EXPECT_EQ(frame.notes.LiveCount(), 0);
    EXPECT_EQ(frame.flags, 256u);
    EXPECT_NEAR(frame.durationInMs, kPeriod, 1e-4f);
}

TEST(Minimal2Tracking, NotesCloserThanRatio105FormNoPair)
{
    TrackerAPI api;
    TrioTrackingModule trio(api, 28, 1024.0f);
    const std::vector<float> s = HarmonicSpectrum(NoteToFrequency(40), 0.5f);
    trio.SetSpectrum(TrioTrackingModule::kMedium, s.data());
    trio.SetSpectrumIndex(1);
    struct Case
    {
        float second;
        bool formed;
    };
    // 0.8 semitone is a ratio of 1.047, 0.9 of 1.053.
    const Case cases[] = {{40.0f, false}, {40.8f, false}, {39.2f, false}, {40.9f, true}, {52.0f, true}};
    for (const Case& c : cases)
    {
        // The second note is tried below 40 as well as above it, since the limit must hold
        // whichever note is the higher.
        const float notes[2] = {40.0f, c.second};
        EXPECT_EQ(trio.NoteSetSalience(notes, 2, 11, 0.0f) != 0.0f, c.formed) << c.second;
    }
    // A note of 0 in the set gives no salience, however far it lies from the other note.
    const float zero[2] = {40.0f, 0.0f};
    EXPECT_EQ(trio.NoteSetSalience(zero, 2, 11, 0.0f), 0.0f);

    // Nor does a real two-note hop: no stored pair or triple is that close.
    Tracker t([](int64_t i) { return Pluck(NoteToFrequency(33), 0.3)(i) + Pluck(NoteToFrequency(40), 0.3)(i); });
    t.Feed(20);
    for (int c = 0; c < t.trio.StoredCandidateCount(); ++c)
    {
        const auto& cand = t.trio.StoredCandidate(c);
        for (int a = 0; a < cand.count; ++a)
            for (int b = a + 1; b < cand.count; ++b)
            {
                const double fa = NoteToFrequency(cand.notes[static_cast<size_t>(a)]);
                const double fb = NoteToFrequency(cand.notes[static_cast<size_t>(b)]);
                // The larger frequency is divided by the smaller, so the order of the notes in a
                // candidate does not matter. The factor 0.9999 leaves room for rounding.
                EXPECT_GE(std::max(fa, fb) / std::min(fa, fb), 1.05 * 0.9999) << c;
            }
    }
}

TEST(Minimal2Tracking, HarmonicChainFollowsTheSeries)
{
    TrackerAPI api;
    TrioTrackingModule trio(api, 28, 1024.0f);
    trio.SetSpectrumIndex(1); // an empty spectrum: no trough penalties
    struct Case
    {
        std::vector<SpectralPeak> peaks; // after the sentinel, sorted by frequency
        float f0;
        int chain;
        float pitch;
    };
    const Case cases[] = {
        {{{100.0f, 0.5f}, {200.0f, 0.25f}, {300.0f, 0.15f}, {400.0f, 0.1f}}, 100.0f, 4, 100.0f},
        // A missing second harmonic is bridged by a two-step window.
        {{{110.0f, 0.5f}, {330.0f, 0.2f}, {440.0f, 0.1f}}, 110.0f, 3, 110.0f},
        // An inharmonic pair: the first peak alone.
        {{{100.0f, 0.5f}, {173.0f, 0.5f}}, 100.0f, 1, 100.0f},
        // Nothing near the fundamental's steps.
        {{{531.0f, 0.5f}}, 100.0f, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        // Entry 0 is the sentinel, at 0 Hz and far stronger than the real peaks. It is not
        // counted: the four peaks of the first case give a chain of 4.
        std::vector<SpectralPeak> list{{0.0f, 100.0f}};
        list.insert(list.end(), c.peaks.begin(), c.peaks.end());
        const auto r = trio.HarmonicChain(list.data(), static_cast<int>(list.size()), c.f0, 0.96f);
        // The count is of peaks found, not of harmonic numbers: 110, 330 and 440 Hz are harmonics
        // 1, 3 and 4 and give 3. An empty chain has a pitch and a strength of 0.
        EXPECT_EQ(r.peaks, c.chain) << c.f0;
        EXPECT_NEAR(r.pitch, c.pitch, 0.5f) << c.f0;
        EXPECT_EQ(r.strength > 0.0f, c.chain > 0) << c.f0;
    }
}

struct BassNoteCase
{
    int note;
    double amplitude;
};

class Minimal2BassNotes : public testing::TestWithParam<BassNoteCase>
{
};

TEST_P(Minimal2BassNotes, APluckedNoteIsTrackedAtItsPitch)
{
    const BassNoteCase c = GetParam();
    Tracker t(Pluck(NoteToFrequency(c.note), c.amplitude));
    const OndrelFrame& frame = t.Feed(30);
    ASSERT_GE(frame.notes.LiveCount(), 1) << c.note;
    // Takes the voice nearest to the played note, so a further voice elsewhere does not fail the
    // test.
    const FrameVoice* voice = nullptr;
    for (int i = 0; i < frame.notes.LiveCount(); ++i)
        if (voice == nullptr ||
            std::fabs(frame.notes.voices[i].pitch.Newest() - c.note) < std::fabs(voice->pitch.Newest() - c.note))
            voice = &frame.notes.voices[i];
    ASSERT_NE(voice, nullptr);
    EXPECT_NEAR(voice->pitch.Newest(), c.note, 0.3f) << c.note;
    EXPECT_EQ(voice->note, c.note);
    EXPECT_GT(voice->amplitude.Newest(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Notes, Minimal2BassNotes,
                         testing::Values(BassNoteCase{28, 0.4}, BassNoteCase{33, 0.3}, BassNoteCase{40, 0.3},
                                         BassNoteCase{45, 0.2}, BassNoteCase{55, 0.2}));

TEST(Minimal2Tracking, ALouderRepluckRestartsTheVoiceUnderIdPlus10000)
{
    const double f0 = NoteToFrequency(40);
    // Sample 10240, the first one of the 41st hop. The 39 hops fed below end at 9984, so the quiet
    // note is still sounding alone when its id is read.
    const int64_t replucked = 40 * 256;
    Tracker t([=](int64_t i) { return i < replucked ? Pluck(f0, 0.03)(i) : Pluck(f0, 0.6, replucked)(i); });
    const OndrelFrame& frame = t.Feed(39);
    ASSERT_EQ(frame.notes.LiveCount(), 1);
    const int32_t first = frame.notes.voices[0].id;
    ASSERT_GT(frame.notes.voices[0].age, 10);
    bool restarted = false;
    // Single hops, to stop at the one that changes the id. The first still holds the quiet note,
    // and the second begins exactly at the repluck.
    for (int h = 0; h < 12 && !restarted; ++h)
    {
        t.Feed(1);
        ASSERT_GE(frame.notes.LiveCount(), 1);
        restarted = frame.notes.voices[0].id == first + 10000;
    }
    EXPECT_TRUE(restarted);
    EXPECT_LE(frame.notes.voices[0].age, 12);
}

TEST(Minimal2Tracking, AHeldNoteContinuesThroughItsChainInTheLongSpectrum)
{
    const double f0 = NoteToFrequency(40);
    const std::vector<float> note = HarmonicSpectrum(f0, 0.3f);
    const std::vector<float> silent(Minimal2TrackingModule::kBins, 0.0f);
    const BassPeakList peaks = HarmonicPeaks(f0, 0.3f, 8);
    const BassPeakList none;
    OndrelFrame input;
    input.durationInMs = kPeriod;

    struct Case
    {
        const char* name;
        bool chainInLong;
        int voices;
    };
    const Case cases[] = {{"chain present", true, 1}, {"chain gone", false, 0}};
    for (const Case& c : cases)
    {
        TrackerAPI api;
        TrioTrackingModule trio(api, 28, 1024.0f);
        for (int r = 0; r < 3; ++r)
            trio.SetSpectrum(r, note.data());
        for (int h = 0; h < 6; ++h)
            trio.TrackHop(note.data(), note.data(), note.data(), peaks, peaks, peaks, input);
        ASSERT_EQ(trio.Frame().notes.LiveCount(), 1) << c.name;
        // A copy, because the hops below change the module's frame and the old id and age are
        // needed for comparison.
        const FrameVoice started = trio.Frame().notes.voices[0];

        // The candidates lose (silent spectra), only the long list still
        // holds the note's peaks.
        for (int h = 0; h < 4; ++h)
            trio.TrackHop(silent.data(), silent.data(), silent.data(), none, none, c.chainInLong ? peaks : none, input);
        // No candidate is chosen in either case, so the peaks in the long list are all that can
        // decide whether the voice lives on.
        EXPECT_EQ(trio.Choice().count, 0) << c.name;
        ASSERT_EQ(trio.Frame().notes.LiveCount(), c.voices) << c.name;
        if (c.voices == 1)
        {
            const FrameVoice& held = trio.Frame().notes.voices[0];
            EXPECT_EQ(held.id, started.id);
            EXPECT_EQ(held.age, started.age + 4);
            EXPECT_NEAR(held.pitch.Newest(), 40.0f, 0.2f);
        }
    }
}

// The DISABLED_ prefix keeps this out of normal runs, where earlier tests may already have taken
// ids from NextVoiceId.
TEST(Minimal2Tracking, DISABLED_FirstNoteOfTheProcessGetsId1001)
{
    // Run in a fresh process by the test below.
    ASSERT_EQ(NextVoiceId.load(), 1001);
    Tracker t(Pluck(NoteToFrequency(40), 0.3));
    const OndrelFrame& frame = t.Feed(20);
    ASSERT_GE(frame.notes.LiveCount(), 1);
    EXPECT_EQ(frame.notes.voices[0].id, 1001);
}

TEST(Minimal2Tracking, FirstNoteInAFreshProcessGetsId1001)
{
    char self[4096] = {};
    // On Linux this link leads to the running program. readlink adds no terminating zero, so one
    // byte of the zeroed buffer is held back to end the string.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    // The quotes keep a path with spaces in one piece. The filter has to name the disabled test
    // exactly, and without the first flag that test would not run.
    const std::string command = std::string("'") + self +
                                "' --gtest_also_run_disabled_tests"
                                " --gtest_filter=Minimal2Tracking.DISABLED_FirstNoteOfTheProcessGetsId1001"
                                " > /dev/null 2>&1";
    // The child's output is dropped and its exit status is the result: gtest returns non-zero when
    // a check fails.
    EXPECT_EQ(std::system(command.c_str()), 0);
}
