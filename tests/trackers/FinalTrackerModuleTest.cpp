// The one-note note stage on spectra drawn peak by peak (what it measures),
// on spectra fenced by inaccessible memory (where it reads) and behind a
// front end fed with a real signal (how its owner runs it).
#include "framework/InstrumentKind.h"
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/FinalTrackerTestSupport.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/final/FinalTrackerModule.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

using finaltest::Spectrum;
using trackertest::TrackerAPI;

namespace
{
// The stage with its own front end (for the noise floor, -80 dB) and the
// owner's note range, prepared at rate.
struct Stage
{
    explicit Stage(int instrumentKind, double rate = 48000.0, int lowest = 28, int highest = 100)
        : lowestNote(lowest), highestNote(highest)
    {
        api.SetInstrumentKind(instrumentKind);
        dft = std::make_unique<DFTModule>(api);
        stage = std::make_unique<FinalTrackerModule>(api, dft.get(), &lowestNote, &highestNote);
        stage->Prepare(false, static_cast<int>(rate), 128);
    }
    // One hop with the same spectrum in all three windows.
    const OndrelFrame& Hop(const Spectrum& s) { return Hop(s, s, s); }
    const OndrelFrame& Hop(const Spectrum& longWindow, const Spectrum& medium, const Spectrum& shortWindow)
    {
        stage->TrackHop(longWindow.bins.data(), medium.bins.data(), shortWindow.bins.data());
        return stage->Frame();
    }

    TrackerAPI api;
    std::atomic<int32_t> lowestNote, highestNote;
    std::unique_ptr<DFTModule> dft;
    std::unique_ptr<FinalTrackerModule> stage;
};

// Harmonics 1..count of a note, harmonic k at 0.2 / k.
Spectrum Harmonics(float note, int count, double rate = finaltest::kRate)
{
    Spectrum s(rate);
    return s.Tone(NoteToFrequency(note), 0.2f, count);
}

// A voice of the frame: started at amplitude `from`, then pushed down so that
// its newest amplitude is `now` and the one eight hops back is still `from`.
void AddFadingVoice(NoteList& voices, int id, int note, float from, float now)
{
    FrameVoice* v = voices.AppendVoice();
    ASSERT_NE(v, nullptr);
    v->Start(id, note, static_cast<float>(note), from, 0.5f, 0, 0);
    for (int i = 1; i <= 8; ++i)
        v->PushFrame(static_cast<float>(note), i < 8 ? from : now, 0.5f, 5.0f);
}

// Three spectra of 2048 bins each, every one fenced on both sides by a page
// that may not be touched: a read outside bins 0..2047 ends the process.
class FencedSpectra
{
public:
    static constexpr size_t kBytes = 2048 * sizeof(float);

    FencedSpectra()
    {
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        span = (kBytes + page - 1) / page * page;
        for (int i = 0; i < 3; ++i)
        {
            void* base = mmap(nullptr, span + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            EXPECT_NE(base, MAP_FAILED);
            mapped[i] = static_cast<char*>(base);
            char* data = mapped[i] + page;
            EXPECT_EQ(mprotect(data, span, PROT_READ | PROT_WRITE), 0);
            // The bins end right at the back fence.
            bins[i] = reinterpret_cast<float*>(data + span - kBytes);
        }
    }
    ~FencedSpectra()
    {
        for (char* m : mapped)
            munmap(m, span + 2 * page);
    }
    void Fill(int i, const Spectrum& s) { std::copy(s.bins.begin(), s.bins.begin() + 2048, bins[i]); }

    float* bins[3] = {};

private:
    size_t page = 0, span = 0;
    char* mapped[3] = {};
};
} // namespace

TEST(FinalTrackerModule, FramesCarryTheFixedRangeFlagsAndHopDuration)
{
    Stage s(kInstrumentBass, 44100.0, 40, 60);
    EXPECT_EQ(s.stage->GetLevelIndicator(), 0.0f);
    OndrelFrame other;
    EXPECT_EQ(s.stage->ProcessNoteFrame(&other), &other);

    const OndrelFrame& frame = s.Hop(Spectrum(44100.0));
    EXPECT_EQ(frame.lowestNote, 28);
    EXPECT_EQ(frame.highestNote, 76);
    EXPECT_EQ(frame.flags, 2u);
    EXPECT_NEAR(frame.durationInMs, 5.805f, 0.0005f);
    EXPECT_EQ(frame.notes.count, 0);
    EXPECT_EQ(s.stage->GetLevelIndicator(), 0.0f);
}

TEST(FinalTrackerModule, BeforePrepareOrWithoutSpectraTheFrameComesBackUnchanged)
{
    TrackerAPI api;
    api.SetInstrumentKind(kInstrumentBass);
    DFTModule dft(api);
    std::atomic<int32_t> lowest{28}, highest{76};
    FinalTrackerModule stage(api, &dft, &lowest, &highest);
    SignalBlock block(256);
    EXPECT_EQ(stage.ProcessAudioFrame(block, nullptr), &stage.Frame());
    stage.Prepare(false, 44100, 128);
    EXPECT_EQ(stage.ProcessAudioFrame(block, nullptr), &stage.Frame()); // the front end has no spectra yet
    EXPECT_EQ(stage.Frame().flags, 0u);
}

TEST(FinalTrackerModule, ARegionOfSixBinsLowInTheSpectrumAddsEnergyOneOfFiveDoesNot)
{
    // Region 0 below start holds 1, region 1 (start..end - 1) holds 4, region
    // 2 above it holds 1 again.
    struct Case
    {
        int start, end;
        double total;
    };
    const Case cases[] = {
        {10, 15, 2.0},                    // five bins: left out
        {10, 16, 4.0},                    // six bins: sqrt(4) counts
        {100, 101, 2.0}, {251, 256, 3.0}, // narrow but reaching bin 255: never judged (region 2 lies above 255)
        {3, 20, 3.0},                     // the first run is judged too
    };
    for (const Case& c : cases)
    {
        std::vector<float> spectrum(4096, 0.0f);
        PeakRegionMap map{};
        for (int b = 0; b < 2048; ++b)
            map[static_cast<size_t>(b)] = b < c.start ? 0 : b < c.end ? 1 : 2;
        for (int b = 0; b < 256; ++b)
            spectrum[static_cast<size_t>(b)] = map[static_cast<size_t>(b)] == 1 ? 4.0f : 1.0f;
        EXPECT_NEAR(RegionPeakEnergy(spectrum.data(), map), c.total, 1e-9) << c.start << ".." << c.end;
        EXPECT_NEAR(RegionEnergyTotal(spectrum.data(), map), c.total, 1e-9) << c.start << ".." << c.end;
    }
    // A silent spectrum still divides.
    std::vector<float> silent(4096, 0.0f);
    PeakRegionMap zero{};
    EXPECT_EQ(RegionPeakEnergy(silent.data(), zero), 0.0);
    EXPECT_EQ(RegionEnergyTotal(silent.data(), zero), 0.00001);
}

TEST(FinalTrackerModule, ChainLinksLieStrictlyInsideTheirWindowsAndMayStartAboveTheFundamental)
{
    struct Case
    {
        std::vector<double> peaks; // Hz, ascending
        int chain;                 // peaks in the best chain for f0 = 100 Hz
    };
    const Case cases[] = {
        {{100.0, 204.0 - 0.01}, 2},       // 104 Hz apart: inside (97 - 1, 103 + 1)
        {{100.0, 204.0 + 0.01}, 1},       // just outside the first window, and 204.01 from the anchor too
        {{200.0, 300.0, 400.0}, 3},       // starts at the second harmonic
        {{300.0, 400.0}, 2},              // or at the third
        {{55.0, 155.0, 255.0, 355.0}, 0}, // none is a step of 1 to 3 fundamentals from the anchor: no chain
        {{100.0, 200.0, 300.0, 400.0}, 4},
    };
    TrackerAPI api;
    DFTModule frontEnd(api);
    const Spectrum quiet;
    for (const Case& c : cases)
    {
        CandidatePeakList list;
        list.push_back(SpectralPeak{0.0f, 100.0f});
        for (double hz : c.peaks)
            list.push_back(SpectralPeak{static_cast<float>(hz), 0.1f});
        OneNoteChain chain;
        const ChainFit fit =
            FitHarmonicChain(frontEnd, ChainSource{&list, quiet.bins.data(), finaltest::kRate}, 100.0f, chain);
        EXPECT_EQ(chain.size(), c.chain) << c.peaks.back();
        // Each link adds the peak's level (0.1 is 0.75 above a -80 dB floor)
        // and the quiet valley takes nothing away.
        EXPECT_NEAR(fit.score, 0.75f * static_cast<float>(c.chain), 1e-4f) << c.peaks.back();
    }
}

TEST(FinalTrackerModule, AStrongestNoteNeedsMoreChainPeaksTheLowerItIs)
{
    struct Case
    {
        float note;
        int peaks;
        bool sounds;
    };
    const Case cases[] = {{75, 3, true}, {75, 2, false}, {74, 3, false}, {74, 4, true},
                          {69, 4, true}, {68, 4, false}, {68, 5, true},  {50, 5, true}};
    for (const Case& c : cases)
    {
        Stage s(kInstrumentBass);
        const OndrelFrame& frame = s.Hop(Harmonics(c.note, c.peaks));
        const NoteDecision& d = s.stage->LastDecision();
        ASSERT_EQ(d.strongest, static_cast<int>(c.note)) << c.note << " with " << c.peaks;
        EXPECT_EQ(s.stage->State().chainPeaks[d.strongest].size(), c.peaks) << c.note;
        EXPECT_EQ(d.sounds, c.sounds) << c.note << " with " << c.peaks;
        EXPECT_GT(s.stage->GetLevelIndicator(), 0.0f) << c.note;
        ASSERT_EQ(frame.notes.count, c.sounds ? 1 : 0) << c.note << " with " << c.peaks;
        if (c.sounds)
        {
            const FrameVoice& v = frame.notes.voices[0];
            EXPECT_EQ(v.note, static_cast<int>(c.note));
            EXPECT_EQ(v.age, 1);
            EXPECT_NEAR(v.pitch.Newest(), c.note, 0.05f);
            EXPECT_EQ(v.pitch.Back(1), c.note); // the start entries lie on the integer note
            EXPECT_EQ(v.brightness.Back(1), 0.5f);
        }
    }
}

TEST(FinalTrackerModule, ANoteExplainingLessThanAQuarterOfThePeakEnergyGivesNoNote)
{
    // Strong peaks that no chain can use (they fail the cross-check against
    // the short window) fill regions the note does not explain.
    struct Case
    {
        float noise;
        bool sounds;
    };
    const Case cases[] = {{0.0f, true}, {0.02f, true}, {2.0f, false}};
    for (const Case& c : cases)
    {
        Stage s(kInstrumentBass);
        Spectrum note = Harmonics(57, 6);
        Spectrum medium = note;
        if (c.noise > 0.0f)
            for (double hz : {300.0, 520.0, 760.0, 1000.0, 1210.0, 1430.0, 1650.0, 1870.0})
                medium.Peak(hz, c.noise);
        const OndrelFrame& frame = s.Hop(note, medium, note);
        const NoteDecision& d = s.stage->LastDecision();
        EXPECT_EQ(d.strongest, 57) << c.noise;
        EXPECT_EQ(d.sounds, c.sounds) << c.noise << " explained " << d.explained;
        EXPECT_EQ(d.explained >= 0.25, c.sounds) << c.noise;
        EXPECT_EQ(frame.notes.count, c.sounds ? 1 : 0) << c.noise;
        // The indicator shows the chain score whatever was decided.
        EXPECT_EQ(s.stage->GetLevelIndicator(), s.stage->State().chainScore[57]) << c.noise;
        EXPECT_GT(s.stage->GetLevelIndicator(), 0.0f) << c.noise;
    }
}

TEST(FinalTrackerModule, AFadingVoiceWithoutSupportGoesBelowHalfItsLevelEightHopsBack)
{
    struct Case
    {
        float now;
        bool longPeakAtPitch;
        bool survives;
    };
    const Case cases[] = {{19.0f, false, false}, {20.0f, false, true}, {40.0f, false, true}, {19.0f, true, true}};
    for (const Case& c : cases)
    {
        Stage s(kInstrumentBass);
        AddFadingVoice(s.stage->Frame().notes, 5000, 45, 40.0f, c.now);
        Spectrum quiet, longWindow;
        if (c.longPeakAtPitch)
            longWindow.Peak(NoteToFrequency(45) * 1.01, 1.0e-5f); // below the floor: no note, still a peak
        const OndrelFrame& frame = s.Hop(longWindow, quiet, quiet);
        ASSERT_EQ(frame.notes.count, c.survives ? 1 : 0) << c.now << " " << c.longPeakAtPitch;
        if (c.survives)
        {
            EXPECT_EQ(frame.notes.voices[0].id, 5000);
            EXPECT_NEAR(frame.notes.voices[0].pitch.Newest(), 45.0f, 1e-4f); // it keeps its pitch
        }
    }
}

TEST(FinalTrackerModule, TheVoiceCapIsTwoForTheBassKindAndOneOtherwise)
{
    struct Case
    {
        int kind;
        std::vector<int> ids; // survivors, in list order
    };
    const Case cases[] = {{kInstrumentBass, {7001, 7003}}, {kInstrumentCello, {7001}}, {kInstrumentGuitar, {7001}}};
    for (const Case& c : cases)
    {
        Stage s(c.kind);
        EXPECT_EQ(s.stage->VoiceCap(), c.kind == kInstrumentBass ? 2 : 1);
        NoteList& voices = s.stage->Frame().notes;
        AddFadingVoice(voices, 7001, 40, 30.0f, 30.0f);
        AddFadingVoice(voices, 7002, 50, 30.0f, 30.0f);
        AddFadingVoice(voices, 7003, 60, 30.0f, 30.0f);
        // All three hold their sound; what they measure now (tones below the
        // noise floor, so no note is found) decides who goes.
        Spectrum medium;
        medium.Tone(NoteToFrequency(40), 9.0e-5f).Tone(NoteToFrequency(50), 1.0e-5f).Tone(NoteToFrequency(60), 4.0e-5f);
        const OndrelFrame& frame = s.Hop(Spectrum(), medium, Spectrum());
        EXPECT_FALSE(s.stage->LastDecision().sounds);
        ASSERT_EQ(frame.notes.count, static_cast<int>(c.ids.size())) << c.kind;
        for (size_t i = 0; i < c.ids.size(); ++i)
            EXPECT_EQ(frame.notes.voices[i].id, c.ids[i]) << c.kind;
    }
}

TEST(FinalTrackerModule, ANoteContinuesRestartsOrLeavesTheVoicesAroundIt)
{
    struct Case
    {
        int voiceNote;
        float voicePitch;
        int idAfter;   // of the voice that follows note 45 after the hop; 0: a new id
        int noteAfter; // its note
        int count;
    };
    // The refined frequency of note 45 lies near 110 Hz.
    const Case cases[] = {
        {45, 45.0f, 6000, 45, 1},  // the same note continues
        {46, 45.3f, 6000, 46, 1},  // a neighbour within 3 %: continued, not restarted
        {46, 46.0f, 16000, 45, 1}, // a neighbour further away: restarted as 45 with id + 10000
        {47, 47.0f, 0, 45, 2},     // two semitones away: a new voice; the old one still holds
    };
    for (const Case& c : cases)
    {
        Stage s(kInstrumentBass);
        FrameVoice* v = s.stage->Frame().notes.AppendVoice();
        v->Start(6000, c.voiceNote, c.voicePitch, 30.0f, 0.5f, 0, 0);
        const int32_t nextId = NextVoiceId.load();
        const OndrelFrame& frame = s.Hop(Harmonics(45, 8));
        ASSERT_TRUE(s.stage->LastDecision().sounds);
        ASSERT_EQ(frame.notes.count, c.count) << c.voiceNote;
        const int32_t id = c.idAfter > 0 ? c.idAfter : nextId;
        const FrameVoice* follower = frame.notes.FindVoice(id);
        ASSERT_NE(follower, nullptr) << c.voiceNote;
        EXPECT_EQ(follower->note, c.noteAfter) << c.voiceNote;
        EXPECT_NEAR(follower->pitch.Newest(), 45.0f, 0.05f) << c.voiceNote;
        EXPECT_EQ(NextVoiceId.load(), c.idAfter > 0 ? nextId : nextId + 1) << c.voiceNote;
        if (c.count == 2)
        {
            EXPECT_NE(frame.notes.FindVoice(6000), nullptr);
        }
    }
}

TEST(FinalTrackerModule, TheOwnersRangeLimitsTheCandidatesButNotTheFrame)
{
    Stage s(kInstrumentBass, 48000.0, 28, 76);
    s.Hop(Harmonics(57, 6));
    EXPECT_EQ(s.stage->LastDecision().strongest, 57);
    s.lowestNote = 60;
    const OndrelFrame& frame = s.Hop(Harmonics(57, 6));
    EXPECT_NE(s.stage->LastDecision().strongest, 57);
    EXPECT_EQ(frame.lowestNote, 28);
    EXPECT_EQ(frame.highestNote, 76);
}

TEST(FinalTrackerModule, AGateAboveAChainsScoreKeepsItOutOfTheTables)
{
    Stage s(kInstrumentBass);
    s.Hop(Harmonics(57, 6));
    const float score = s.stage->State().chainScore[57];
    ASSERT_GT(score, 0.0f);
    s.stage->SetGate(score + 0.01f);
    s.Hop(Harmonics(57, 6));
    EXPECT_EQ(s.stage->State().chainScore[57], 0.0f);
    s.stage->SetGate(score - 0.01f);
    s.Hop(Harmonics(57, 6));
    EXPECT_EQ(s.stage->State().chainScore[57], score);
}

TEST(FinalTrackerModule, OnlyTheBassKindBuildsALongWindowList)
{
    for (int kind : {kInstrumentBass, kInstrumentCello})
    {
        Stage s(kind);
        s.Hop(Harmonics(57, 6));
        const CandidatePeakLists& lists = s.stage->LastLists();
        EXPECT_EQ(lists.medium.size(), 7) << kind; // six peaks and the anchor
        EXPECT_EQ(lists.shortWindow.size(), 7) << kind;
        EXPECT_EQ(lists.longWindow.size(), kind == kInstrumentBass ? 7 : 0) << kind;
        EXPECT_EQ(lists.medium[0].frequency, 0.0f);
        EXPECT_EQ(lists.medium[0].magnitude, 100.0f);
    }
}

TEST(FinalTrackerModule, ReadsStayInsideTheSpectrumAndTheCrossCheckFollowsTheRate)
{
    // Spectra of exactly 2048 bins between fences; a tone whose harmonics
    // reach the top bins, and peaks in the last bins a peak can lie in.
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0})
    {
        Stage s(kInstrumentBass, rate);
        Spectrum tone(rate);
        tone.Tone(NoteToFrequency(45), 0.2f, 11);
        for (int k = 0; k <= 60; ++k)
            tone.Peak((100.0 + 32.0 * k) * rate / 4096.0, 0.05f);
        tone.bins[2045] = 0.01f;
        tone.bins[2046] = 0.3f; // a peak in the last bin that may hold one
        tone.bins[2047] = 0.2f;
        FencedSpectra fenced;
        for (int i = 0; i < 3; ++i)
            fenced.Fill(i, tone);
        s.stage->TrackHop(fenced.bins[0], fenced.bins[1], fenced.bins[2]);

        // Every peak of the medium window found its short-window twin at the
        // same frequency: the cross-check reads at this rate's bins.
        const CandidatePeakLists& lists = s.stage->LastLists();
        EXPECT_EQ(lists.medium.size(), 51) << rate;
        EXPECT_EQ(lists.longWindow.size(), 51) << rate;
        EXPECT_EQ(lists.shortWindow.size(), 31) << rate;
        EXPECT_NEAR(lists.medium[lists.medium.size() - 1].frequency, 2046.0 * rate / 4096.0, rate / 4096.0) << rate;
    }
}

TEST(FinalTrackerModule, FollowsABowedToneBehindAFrontEndWithoutAllocating)
{
    for (int rate : {44100, 48000})
    {
        trackertest::FedFrontEnd fed(rate, finaltest::BowedTone(45.0f, 0.2, rate), 0);
        fed.api.SetInstrumentKind(kInstrumentBass);
        std::atomic<int32_t> lowest{28}, highest{76};
        FinalTrackerModule stage(fed.api, fed.dft.get(), &lowest, &highest);
        stage.Prepare(false, rate, 128);
        Sprite panel;
        MouseState mouse;
        KeyState keys;
        int hopsWithTheNote = 0;
        for (int hop = 0; hop < 120; ++hop)
        {
            fed.Feed(1);
            tonvik::test::ScopedAllocationCount count;
            const OndrelFrame* out = stage.ProcessAudioFrame(fed.block, nullptr);
            stage.PaintWithEvents(panel, mouse, keys, nullptr);
            ASSERT_EQ(count.Allocations(), 0) << rate << " hop " << hop;
            ASSERT_LE(out->notes.count, 2);
            // A voice started on a harmonic during the attack may live on
            // beside it: a long-window peak at its pitch supports it.
            for (int v = 0; v < out->notes.count; ++v)
                if (std::fabs(out->notes.voices[v].pitch.Newest() - 45.0f) < 0.6f)
                {
                    ++hopsWithTheNote;
                    break;
                }
        }
        EXPECT_GT(hopsWithTheNote, 90) << rate;
    }
}
