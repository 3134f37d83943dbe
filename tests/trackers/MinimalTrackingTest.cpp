/*
 * Tests the hop logic of the tracker on line spectra, without audio or a transform. LineCore keeps
 * one list of lines that serves both as the spectrum the module samples and as the peaks handed to
 * TrackPeaks, so the two agree. Choosing notes depends on scores carried over from the hop before,
 * and voices follow the chosen notes, which is why many tests run one hop before they expect a
 * voice. Others call the scoring steps directly with values set by hand.
 */
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/hex/MinimalTrackingModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using trackertest::TrackerAPI;

namespace
{
// A core over a spectrum of triangular lines (5 Hz half-width) at the given
// peaks; the peak list handed to the hop is the same lines, strongest first.
class LineCore : public MinimalTrackingModule
{
public:
    explicit LineCore(ModuleAPI& api, int open = 40) : MinimalTrackingModule(api, open, 2) {}

    // Lines that overlap add up. A line of magnitude 1 gives 1 at its centre, 0.5 at 2.5 Hz away
    // and 0 from 5 Hz on.
    float SpectrumAt(float hz) override
    {
        float sum = 0.0f;
        for (const SpectralPeak& p : lines)
            sum += p.magnitude * std::max(0.0f, 1.0f - std::fabs(hz - p.frequency) / 5.0f);
        return sum;
    }

    OndrelFrame* Hop()
    {
        std::vector<SpectralPeak> sorted = lines;
        // Sorts a copy, so lines keeps the order the test gave it. The sort is stable: the equal
        // lines of Tone stay in harmonic order, and each hop gets the same list.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const SpectralPeak& a, const SpectralPeak& b) { return a.magnitude > b.magnitude; });
        OndrelFrame period;
        period.durationInMs = 5.8f;
        return TrackPeaks(sorted.data(), static_cast<int>(sorted.size()), period);
    }

    // Harmonics 1..count of the note, all at magnitude.
    void Tone(double note, int count, float magnitude)
    {
        lines.clear();
        for (int k = 1; k <= count; ++k)
            lines.push_back({static_cast<float>(k * NoteToFrequency(note)), magnitude});
    }

    std::vector<SpectralPeak> lines;
};

// Keeps the notes in the order given; an empty list makes the set without notes.
MinimalTrackingModule::NoteSet Set(std::initializer_list<float> notes, float score)
{
    MinimalTrackingModule::NoteSet set;
    for (float n : notes)
        set.notes[set.count++] = n;
    set.score = score;
    return set;
}
} // namespace

TEST(MinimalTracking, ATuneAtTheOpenStringSoundsFromTheSecondHopOn)
{
    TrackerAPI api;
    LineCore core(api, 40);
    core.Tone(40.0, 8, 1.0f);

    EXPECT_EQ(core.Hop()->notes.count, 0); // nothing carried over yet
    EXPECT_EQ(core.CarriedScores().Size(), 1);
    EXPECT_EQ(core.SupportCount(0, 40), 8); // the chain runs through all eight harmonics

    const OndrelFrame* frame = core.Hop();
    ASSERT_EQ(frame->notes.count, 1);
    const FrameVoice& v = frame->notes.voices[0];
    EXPECT_EQ(v.note, 40);
    EXPECT_EQ(v.age, 1);
    EXPECT_NEAR(v.pitch.Newest(), 40.0f, 0.01f);
    EXPECT_NEAR(core.ChosenNote(0), 40.0f, 0.01f);
    EXPECT_GT(v.amplitude.Newest(), 0.0f);
    // partials counts from 0, so entry 1 is the second harmonic.
    EXPECT_NEAR(v.partials[1].frequency, 2.0 * NoteToFrequency(40.0), 0.5);

    const int32_t id = v.id;
    frame = core.Hop();
    ASSERT_EQ(frame->notes.count, 1);
    // The same voice goes on: its id stays and its age grows by one with the hop.
    EXPECT_EQ(frame->notes.voices[0].id, id);
    EXPECT_EQ(frame->notes.voices[0].age, 2);
}

TEST(MinimalTracking, OctaveCheckRemovesTheLowerNoteWhoseUpperHarmonicsDominate)
{
    struct Case
    {
        bool check;
        bool lowerKept;
    };
    for (const Case c : {Case{true, false}, Case{false, true}})
    {
        TrackerAPI api;
        LineCore core(api, 40);
        core.SetTrackingParameters(1, c.check, 0.03f, 1.0f, -78.0);
        // An octave doubles the frequency, so these five lines are also harmonics 2, 4, 6, 8 and
        // 10 of note 40, with nothing at its odd ones. Without the check that is enough support to
        // keep note 40.
        core.Tone(52.0, 5, 1.0f); // one octave above the open string
        core.Hop();
        EXPECT_GT(core.BestFrequency(52), 0.0f) << c.check;
        EXPECT_EQ(core.BestFrequency(40) > 0.0f, c.lowerKept) << c.check;
        EXPECT_EQ(core.SupportCount(0, 40) > 0, c.lowerKept) << c.check;
    }
}

TEST(MinimalTracking, ARefusedStartChangesNoVoiceButTakesAnId)
{
    TrackerAPI api;
    LineCore core(api, 40);
    core.Tone(45.0, 6, 1.0f);
    // A harmonic gain that lifts the loudness above 10000 refuses every start.
    core.SetTrackingParameters(1, true, 0.03f, 1.0e5f, -78.0);
    core.Hop();
    // Read after the first hop, which starts no voice. The counter is shared by the whole process,
    // so ids are compared with this value and not with fixed numbers.
    const int32_t before = NextVoiceId.load();
    EXPECT_EQ(core.Hop()->notes.count, 0);
    EXPECT_EQ(NextVoiceId.load(), before + 1);
    // The note is chosen all the same; only the start of its voice is refused.
    EXPECT_GT(core.ChosenNote(0), 0.0f);

    core.SetTrackingParameters(1, true, 0.03f, 1.0f, -78.0);
    const OndrelFrame* frame = core.Hop();
    ASSERT_EQ(frame->notes.count, 1);
    // The refused start used up the id in before, so the first voice that sounds gets the next
    // one.
    EXPECT_EQ(frame->notes.voices[0].id, before + 1);
}

TEST(MinimalTracking, NoChosenNoteEndsEveryVoice)
{
    TrackerAPI api;
    LineCore core(api, 40);
    core.Tone(47.0, 6, 1.0f);
    core.Hop();
    ASSERT_EQ(core.Hop()->notes.count, 1);
    // With no lines the next hop gets an empty peak list. The voice ends in that same hop, and
    // every slot falls back to magnitude 0.
    core.lines.clear();
    EXPECT_EQ(core.Hop()->notes.count, 0);
    EXPECT_EQ(core.ChosenNote(0), 0.0f);
    for (int s = 0; s < MinimalTrackingModule::kSlots; ++s)
        EXPECT_EQ(core.Slot(s).magnitude, 0.0f);
}

TEST(MinimalTracking, AVoiceNearTheChosenNoteFollowsItOrKeepsItsPitchWithJitterRemoval)
{
    struct Case
    {
        int jitter;
        float expected; // offset of the voice's pitch from 50 after the move
    };
    for (const Case c : {Case{0, 0.15f}, Case{1, 0.0f}})
    {
        TrackerAPI api;
        LineCore core(api, 40);
        core.Tone(50.0, 6, 1.0f);
        core.Hop();
        ASSERT_EQ(core.Hop()->notes.count, 1);
        // A single line 0.15 semitone up: its chain holds one peak only.
        core.lines = {{static_cast<float>(NoteToFrequency(50.15)), 1.0f}};
        // Set only once the voice sounds at 50, so the two cases differ in the move alone. With 0
        // the voice goes to 50.15, with 1 it stays at 50; the tolerance of 0.02 tells them apart.
        core.jitterRemoval = c.jitter;
        const OndrelFrame* frame = core.Hop();
        ASSERT_EQ(frame->notes.count, 1) << c.jitter;
        EXPECT_LE(core.SupportCount(0, 50), 1);
        EXPECT_NEAR(frame->notes.voices[0].pitch.Newest(), 50.0f + c.expected, 0.02f) << c.jitter;
    }
}

TEST(MinimalTracking, IdenticalPeaksKeepTheirSlotsAndAtMostFiftyPeaksAreUsed)
{
    TrackerAPI api;
    LineCore core(api, 40);
    // Sixty lines from 100 to 5410 Hz, 90 Hz apart so that their triangles never overlap.
    // Magnitudes fall from 1 to 0.941 without ties, which makes the ranking by strength unique.
    for (int i = 0; i < 60; ++i)
        core.lines.push_back({100.0f + 90.0f * static_cast<float>(i), 1.0f - 0.001f * static_cast<float>(i)});
    core.Hop();
    std::vector<SpectralPeak> slots;
    int active = 0;
    for (int s = 0; s < MinimalTrackingModule::kSlots; ++s)
    {
        slots.push_back(core.Slot(s));
        active += core.Slot(s).magnitude > 0.0f ? 1 : 0;
    }
    EXPECT_EQ(active, MinimalTrackingModule::kMaxPeaks);
    core.Hop();
    for (int s = 0; s < MinimalTrackingModule::kSlots; ++s)
    {
        // Compared exactly and slot by slot: the same peaks in another order of slots would fail
        // here.
        EXPECT_EQ(core.Slot(s).frequency, slots[size_t(s)].frequency) << s;
        EXPECT_EQ(core.Slot(s).magnitude, slots[size_t(s)].magnitude) << s;
    }
}

TEST(MinimalTracking, NoteSetsWithEqualSumsAreOneKey)
{
    MinimalTrackingModule::NoteSetMap map;
    map.Insert(Set({92.0f}, 1.0f));
    // 40 + 52 = 92, the sum of the set before, so this adds no entry. The first set keeps its
    // notes and takes over the score of 2.
    map.Insert(Set({40.0f, 52.0f}, 2.0f));
    map.Insert(Set({}, 0.0f));
    ASSERT_EQ(map.Size(), 2);
    // The empty set went in last but has the sum 0, and entries are ordered by their sum.
    EXPECT_EQ(map[0].count, 0);
    EXPECT_EQ(map[1].count, 1);
    EXPECT_EQ(map[1].notes[0], 92.0f);
    EXPECT_EQ(map[1].score, 2.0f);
}

TEST(MinimalTracking, CarryOverVisitsTheHopBeforeInNoteSumOrder)
{
    TrackerAPI api;
    LineCore core(api, 40);
    MinimalTrackingModule::NoteSetMap first;
    core.ChooseNotes(first); // the carried scores become the empty set alone
    MinimalTrackingModule::NoteSetMap second;
    second.Insert(Set({45.0f}, 6.0f));
    second.Insert(Set({50.0f}, 10.0f));
    core.ChooseNotes(second);
    EXPECT_EQ(core.ChosenNote(0), 50.0f);
    ASSERT_EQ(core.CarriedScores().Size(), 3);
    // Nothing was added from the hop before, and the scores are carried at half: 6 becomes 3 and
    // 10 becomes 5. Entry 0 comes before them, as the sum of 0 is the lowest.
    EXPECT_EQ(core.CarriedScores()[1].score, 3.0f);
    EXPECT_EQ(core.CarriedScores()[2].score, 5.0f);

    // 45 matches the entry of 3, then the non-matching 5 resets it; 50
    // matches the last entry and keeps its 5.
    MinimalTrackingModule::NoteSetMap third;
    third.Insert(Set({45.2f}, 1.0f));
    third.Insert(Set({50.3f}, 1.0f));
    core.ChooseNotes(third);
    EXPECT_EQ(core.ChosenNote(0), 50.3f);
    ASSERT_EQ(core.CarriedScores().Size(), 3);
    // The new score plus what was carried over, halved: (1 + 0) / 2 = 0.5 for 45.2 and (1 + 5) / 2
    // = 3 for 50.3. The sums of 1 and 6 also explain why 50.3 is chosen.
    EXPECT_FLOAT_EQ(core.CarriedScores()[1].score, 0.5f);
    EXPECT_FLOAT_EQ(core.CarriedScores()[2].score, 3.0f);
}

TEST(MinimalTracking, StrictnessSetsTheHarmonicWindows)
{
    struct Case
    {
        int strictness;
        int tolerance;
        float ratio;
    };
    TrackerAPI api;
    LineCore core(api, 40);
    // A higher strictness widens the window: the tolerance grows and the ratio falls by 0.01 a
    // step. The value 7 gives the same window as 2.
    for (const Case c : {Case{0, 3, 0.97f}, Case{1, 4, 0.96f}, Case{2, 5, 0.95f}, Case{7, 5, 0.95f}})
    {
        core.SetTrackingParameters(c.strictness, false, 0.2f, 2.0f, -70.0);
        EXPECT_EQ(core.WindowTolerance(), c.tolerance) << c.strictness;
        EXPECT_EQ(core.WindowRatio(), c.ratio) << c.strictness;
    }
    EXPECT_FALSE(core.OctaveCheck());
    EXPECT_EQ(core.NoiseFloorDb(), -70.0f);
    EXPECT_EQ(core.Level(1.0f), 1.0f);
    // The level runs linearly in decibels from 0 at the noise floor to 1 at full scale. 0.01 is
    // -40 dB, 30 dB above the floor of -70, hence 30 / 70. A magnitude of 0 has no logarithm and
    // gives 0.
    EXPECT_NEAR(core.Level(0.01f), 30.0f / 70.0f, 1e-5f);
    EXPECT_EQ(core.Level(0.0f), 0.0f);
}

TEST(MinimalTracking, PairScoresSkipCoincidingIntervalsWithTheOctaveCheck)
{
    TrackerAPI api;
    LineCore core(api, 40);
    core.Tone(40.0, 8, 1.0f);
    const auto e = static_cast<float>(NoteToFrequency(40.0));
    const auto b = static_cast<float>(NoteToFrequency(47.0)); // a fifth: harmonics coincide
    const auto f = static_cast<float>(NoteToFrequency(45.0));
    // The check is on without being set here. Three times the lower frequency almost meets twice
    // the upper one, and the pair scores 0.
    EXPECT_EQ(core.PairSalience(e, b, 11, 1.0f), 0.0f);
    // Only a difference from 0 is asked for, which leaves the sign of the score open.
    EXPECT_NE(core.PairSalience(e, f, 11, 1.0f), 0.0f);
    EXPECT_EQ(core.PairSalience(e, 0.0f, 11, 1.0f), 0.0f);
    core.SetTrackingParameters(1, false, 0.03f, 1.0f, -78.0);
    EXPECT_NE(core.PairSalience(e, b, 11, 1.0f), 0.0f);
    // The limit on close notes holds with the octave check off too.
    EXPECT_EQ(core.PairSalience(e, e * 1.04f, 11, 1.0f), 0.0f); // closer than 1.05
}
