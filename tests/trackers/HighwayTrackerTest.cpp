/*
 * Drives the highway tracker with synthetic tones and hand-made recogniser frames, and compares
 * its voices, counters and scores with known values. The tracker tests feed one hop of signal at a
 * time through Rig, which hands the module the block and a frame of recognised notes; the
 * resulting voices are read from the returned frame or from Output(). The scoring tests call the
 * free functions on voices they build themselves, with either an empty hop or a copy of the
 * module's last one. Signals that change midway capture a start position by reference, and a test
 * sets it from front.position once the voice is established.
 */
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/poststages/HighwayTrackerModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

using trackertest::FedFrontEnd;
using trackertest::Signal;

namespace
{
constexpr int kRate = 48000;

// A plucked-string-like tone: harmonics 1..count at amplitude / k.
Signal Tone(float note, double amplitude = 0.3, int count = 10)
{
    return trackertest::Harmonics(NoteToFrequency(note), amplitude, count, kRate);
}

Signal Chord(std::vector<float> notes, double amplitude = 0.2)
{
    std::vector<Signal> tones;
    for (float n : notes)
        tones.push_back(Tone(n, amplitude));
    // The tones are captured by value because the returned signal outlives the local vector.
    // Levels add up, so three notes at the default 0.2 have fundamentals that sum to 0.6.
    return [tones](int64_t i) {
        float sum = 0.0f;
        for (const Signal& t : tones)
            sum += t(i);
        return sum;
    };
}

// The recogniser's frame: one voice per note, of the given age.
OndrelFrame Recognised(const std::vector<float>& notes, int age)
{
    OndrelFrame frame;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        FrameVoice* v = frame.notes.AppendVoice();
        // The id depends only on the index, so the same note list gives the same ids hop after
        // hop. The note is the rounded pitch while the pitch keeps its fraction.
        v->Start(int32_t(500 + i), int32_t(std::lround(notes[i])), notes[i], 50.0f, 0.5f, 0, 0);
        v->age = age;
    }
    return frame;
}

// Declaration order matters here: the module is built from front's API and DFT, so front must be
// constructed first and destroyed last. The warm hops belong to the front end, which is built
// before the module, so the module's own hop count starts with the first call of Hop.
struct Rig
{
    explicit Rig(const Signal& signal, int warmHops = 16) : front(kRate, signal, warmHops)
    {
        highway = std::make_unique<HighwayTrackerModule>(front.api, front.dft.get(), 6);
        highway->Prepare(false, kRate, 256);
    }
    const OndrelFrame* Hop(const OndrelFrame& recognised)
    {
        front.Feed(1);
        // The frame is copied into a member because the module may return the very pointer it was
        // given, as it does without spectra. A result that pointed at the temporary argument would
        // dangle as soon as the calling statement ended.
        input = recognised;
        return highway->ProcessAudioFrame(front.block, &input);
    }

    FedFrontEnd front;
    std::unique_ptr<HighwayTrackerModule> highway;
    OndrelFrame input;
};
} // namespace

TEST(HighwayTracker, FollowsAPluckedNoteWithOneVoiceOnItsString)
{
    Rig rig(Tone(52.0f));
    const OndrelFrame* out = nullptr;
    for (int hop = 1; hop <= 3; ++hop)
        out = rig.Hop(Recognised({52.0f}, hop));
    // The result must be the module's own frame, not the input passed through; otherwise the
    // checks below would only read back the recognised voice.
    ASSERT_EQ(out, &rig.highway->Output());
    ASSERT_EQ(out->notes.count, 1);
    const FrameVoice& v = out->notes.voices[0];
    EXPECT_EQ(v.note, 52);
    // Strings count from 0 at the lowest. With open strings at 40, 45, 50, 55, 59 and 64, note 52
    // falls between 50 and 55, which gives index 2.
    EXPECT_EQ(v.extra, 2) << "E3 lies on the D string";
    EXPECT_NEAR(v.pitch.Newest(), 52.0f, 0.1f);
    EXPECT_EQ(out->flags, 2u);
    const int32_t id = v.id;
    for (int hop = 4; hop <= 30; ++hop)
        out = rig.Hop(Recognised({52.0f}, hop));
    ASSERT_EQ(out->notes.count, 1);
    // The same id after 27 more hops shows that the voice was carried on, not ended and started
    // again with an equal note.
    EXPECT_EQ(out->notes.voices[0].id, id);
    EXPECT_EQ(out->notes.voices[0].age, 30);
    EXPECT_GT(rig.highway->HypothesesEvaluated(), 0);
}

namespace
{
// Unlike Recognised, this takes a fresh id for each voice and lets ages differ within one list, so
// old and new voices can be mixed in one hypothesis.
NoteList Voices(const std::vector<std::pair<float, int>>& pitchAndAge)
{
    NoteList list;
    for (const auto& [pitch, age] : pitchAndAge)
    {
        FrameVoice* v = list.AppendVoice();
        v->Start(TakeVoiceId(), int32_t(std::lround(pitch)), pitch, 20.0f, 0.5f, 0, 0);
        v->age = age;
    }
    return list;
}

// A voice as TryAddNotes makes one, measured in the hop's medium spectrum.
FrameVoice MeasuredVoice(float pitch, int age, const HighwayHop& hop)
{
    // The voice starts on the rounded semitone and is then updated at the exact pitch, so 51.45
    // starts at 51 and is measured at 51.45. The age is written last, so it has the given value
    // whatever the update does to it.
    FrameVoice v;
    v.Start(TakeVoiceId(), int32_t(std::lround(pitch)), float(std::lround(pitch)), 20.0f, 0.5f, 0, 0);
    v.UpdateFromSpectrum(pitch, hop.resolutions[HighwayHop::kMedium].spectrum, float(hop.binsPerHz), 1.0f, hop.hopMs,
                         1.03f);
    v.age = age;
    return v;
}
} // namespace

// The expected values fit a count per string: at most one voice below the A string (45), two below
// the D string (50) and three below the G string (55). So 41 with 43 fails, 46 with 48 passes
// because the lower one can go on the lowest string, and a fourth voice between 50 and 55 fails.
// The fractional pairs all round to note 45 yet differ in outcome, so the verdict must come from
// the unrounded pitch. An empty list is playable.
TEST(HighwayScoring, LowStringsPlayability)
{
    struct Case
    {
        std::vector<float> pitches;
        bool playable;
    };
    const Case cases[] = {
        {{41, 43}, false},        {{41, 46}, true},
        {{41, 46, 48}, false},    {{46, 48}, true},
        {{50, 52, 53}, true},     {{50, 52, 53, 51}, false},
        {{40, 60, 64, 67}, true}, {{44.6f, 44.7f}, true},
        {{44.6f, 44.66f}, false}, {{}, true},
    };
    for (const Case& c : cases)
    {
        std::vector<std::pair<float, int>> voices;
        for (float p : c.pitches)
            voices.push_back({p, 0});
        EXPECT_EQ(PlayableOnLowStrings(Voices(voices)), c.playable) << ::testing::PrintToString(c.pitches);
    }
}

// Resolutions are numbered 0 short, 1 medium and 2 long, both in previousResolution and in the
// scorings counters. The table pins down which spectra are consulted, not how good a score is.
TEST(HighwayScoring, ResolutionChoiceFollowsVoicesAgesAndThePreviousWinner)
{
    struct Case
    {
        std::vector<std::pair<float, int>> voices;
        int previous;
        int shortScored, mediumScored, longScored;
    };
    // Slightly under 112 Hz, so rounding in the conversion to a note and back can't push the voice
    // over the limit.
    const float at112 = FrequencyToNote(111.99f);
    const float at113 = FrequencyToNote(113.0f);
    const Case cases[] = {
        {{{41, 5}, {43, 0}}, 0, 0, 0, 0}, // an unplayable new note: rejected before any scoring
        {{{41, 5}, {46, 0}}, 0, 0, 1, 1}, // playable: two voices go to medium, then long
        {{{at112, 3}}, 0, 0, 1, 0},       // one voice at 112 Hz: never short
        {{{at113, 3}}, 0, 1, 0, 0},       // above 112 Hz: short alone
        {{{at113, 3}}, 2, 1, 1, 1},       // previous long: all three, long decides
        {{{at113, 12}}, 0, 0, 1, 0},      // old voices skip short
        {{{50, 3}, {55, 3}, {59, 3}}, 0, 0, 0, 1},
        {{{50, 3}, {55, 3}, {59, 3}}, 1, 0, 1, 1},
        {{}, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        HighwayHop hop; // no spectra: every scoring gives 0
        hop.previousResolution = c.previous;
        NoteList list = Voices(c.voices);
        int resolution = -1;
        EXPECT_EQ(EvaluateHypothesis(list, hop, resolution), 0.0f);
        // The evaluation is counted even when the list is empty or rejected before scoring, so
        // this counter and the scorings measure different things. A new hop for each case starts
        // them all at zero.
        EXPECT_EQ(hop.evaluations, 1);
        EXPECT_EQ(hop.scorings[0], c.shortScored) << c.voices.size() << " voices, previous " << c.previous;
        EXPECT_EQ(hop.scorings[1], c.mediumScored) << c.voices.size() << " voices, previous " << c.previous;
        EXPECT_EQ(hop.scorings[2], c.longScored) << c.voices.size() << " voices, previous " << c.previous;
    }
}

TEST(HighwayScoring, PreviousLongResolutionLetsOnlyTheLongScoreCount)
{
    Rig rig(Tone(57.0f), 20);
    rig.Hop(OndrelFrame());
    // This is a copy, so changing its fields leaves the module alone. Its spectra and peak lists
    // are still reached through pointers, so the rig has to stay alive while the copy is used.
    HighwayHop hop = rig.highway->LastHop();
    const FrameVoice voice = MeasuredVoice(57.0f, 3, hop);

    NoteList list;
    *list.AppendVoice() = voice;
    int resolution = -1;
    hop.previousResolution = 1;
    EXPECT_GT(EvaluateHypothesis(list, hop, resolution), 0.0f);
    EXPECT_LE(resolution, 1) << "short or medium";

    // The long spectrum shows nothing: a high medium score no longer helps.
    const std::vector<float> silence(4096, 0.0f);
    const std::vector<SpectralPeak> none;
    const std::vector<HarmonicSupportRecord> noSupport;
    PeakMatchCache cache;
    // All four pointers of the long resolution are swapped together. If the peaks, support or
    // cache of the real tone stayed, they would contradict the silent spectrum and could still
    // lend the voice a score. The local buffers must outlive the evaluation below.
    hop.resolutions[HighwayHop::kLong].spectrum = silence.data();
    hop.resolutions[HighwayHop::kLong].peaks = &none;
    hop.resolutions[HighwayHop::kLong].support = &noSupport;
    hop.resolutions[HighwayHop::kLong].cache = &cache;
    hop.previousResolution = 2;
    // Evaluation moves the voices in the list forward in place, so the second run starts again
    // from the unevaluated voice.
    list.count = 0;
    *list.AppendVoice() = voice;
    EXPECT_EQ(EvaluateHypothesis(list, hop, resolution), 0.0f);
    // The counter isn't reset between the two calls, so a total of 1 also shows that the first
    // call, with medium as the previous winner, never scored the long spectrum.
    EXPECT_EQ(hop.scorings[HighwayHop::kLong], 1);
}

// Each case offers one candidate to a list that already holds E3. Two side effects tell how far it
// got: no id taken means it was dropped before a voice was made, and no evaluation means no
// hypothesis was scored.
TEST(HighwayScoring, CandidatesThatAddNothing)
{
    Rig rig(Tone(52.0f), 20);
    rig.Hop(OndrelFrame());
    HighwayHop hop = rig.highway->LastHop();
    NoteList base;
    *base.AppendVoice() = MeasuredVoice(52.0f, 12, hop);
    struct Case
    {
        const char* name;
        float frequency;
        // Note 0 uses -1 because the test accepts a voice being created and then discarded; it
        // only insists that nothing is evaluated.
        int idsTaken; // -1: either
        bool evaluated;
    };
    const Case cases[] = {
        {"at 1400 Hz", 1400.0f, 0, false},
        {"above 1400 Hz", 2000.0f, 0, false},
        {"silent in the short spectrum", float(NoteToFrequency(90.0)), 0, false},
        {"half a semitone from a voice", float(NoteToFrequency(52.5)), 0, false},
        {"note 0: never a voice", float(NoteToFrequency(0.0)), -1, false},
        {"note 127", float(NoteToFrequency(127.0)), 0, false},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0, false},
        {"an octave up, on the tone's own harmonic", float(NoteToFrequency(64.0)), 1, true},
    };
    for (const Case& c : cases)
    {
        NoteList best;
        int resolution = -1;
        // Ids come from a global counter that other tests advance as well, so only the difference
        // across the call means anything. The evaluation count is compared the same way because
        // the hop is shared by the cases.
        const int32_t before = NextVoiceId.load();
        const int evaluationsBefore = hop.evaluations;
        const float score = TryAddNotes(base, &c.frequency, 1, hop, best, resolution);
        if (c.idsTaken >= 0)
        {
            EXPECT_EQ(NextVoiceId.load() - before, c.idsTaken) << c.name;
        }
        EXPECT_EQ(hop.evaluations - evaluationsBefore, c.evaluated ? 1 : 0) << c.name;
        if (!c.evaluated)
        {
            EXPECT_EQ(score, 0.0f) << c.name;
        }
    }
}

// The move is only 0.15 semitone, but it crosses the rounding border: 51.45 + 0.5 floors to 51 and
// 51.6 + 0.5 floors to 52. The limit is inclusive, since 0.79 scores zero and 0.8 is accepted.
TEST(HighwayScoring, LoneNoteMovesToAnotherSemitoneOnlyWhenStable)
{
    // The string sounds at 51.6; the voice was at 51.45 (on semitone 51).
    Rig rig(Tone(51.6f), 20);
    rig.Hop(OndrelFrame());
    for (float stability : {0.0f, 0.79f, 0.8f, 1.0f})
    {
        // A fresh copy for each value keeps counters and overrides of one round out of the next.
        HighwayHop hop = rig.highway->LastHop();
        hop.stability = stability;
        hop.previousResolution = 1;
        NoteList list;
        *list.AppendVoice() = MeasuredVoice(51.45f, 5, hop);
        int resolution = -1;
        const float score = EvaluateHypothesis(list, hop, resolution);
        if (stability < 0.8f)
        {
            EXPECT_EQ(score, 0.0f) << stability;
        }
        else
        {
            EXPECT_GT(score, 0.0f) << stability;
            EXPECT_NEAR(list.voices[0].pitch.Newest(), 51.6f, 0.1f);
            EXPECT_EQ(std::floor(list.voices[0].pitch.Newest() + 0.5f), 52.0f) << "moved to semitone 52";
            EXPECT_EQ(list.voices[0].age, 6) << "the voice moved one hop forward";
        }
    }
}

TEST(HighwayTracker, StabilityIsZeroForTheFirst23Hops)
{
    Rig rig(Tone(55.0f));
    for (int hop = 1; hop <= 30; ++hop)
    {
        rig.Hop(OndrelFrame());
        const float stability = rig.highway->Stability();
        if (hop <= 23)
            EXPECT_EQ(stability, 0.0f) << "hop " << hop;
        else
            EXPECT_GT(stability, 0.9f) << "hop " << hop;
        // The flag is compared with the stability just read, not with a fixed hop, because a value
        // between 0.9 and 0.95 passes the check above and still leaves retriggering enabled.
        EXPECT_EQ(rig.highway->Retrigger().retriggerEnabled, stability < 0.95f);
    }
}

TEST(HighwayTracker, DecayRatioComparesWithElevenHopsEarlier)
{
    const double binsPerHz = 4096.0 / kRate;
    const float f = 200.0f;
    // Spectra that hold NaN beyond bin 2047: a read there would show.
    std::vector<float> oldest(4096, std::numeric_limits<float>::quiet_NaN());
    std::vector<float> newest(4096, std::numeric_limits<float>::quiet_NaN());
    std::fill(oldest.begin(), oldest.begin() + 2048, 0.0f);
    std::fill(newest.begin(), newest.begin() + 2048, 0.0f);
    // Harmonic k goes to the nearest bin: at 4096 / 48000 bins per Hz, 200 Hz is 17.07 and lands
    // in bin 17, and the eleventh harmonic is 187.7 and lands in bin 188. Scaling all of them by
    // one factor makes the ratio of the sums equal that factor.
    for (int k = 1; k <= 11; ++k)
        oldest[size_t(std::floor(k * f * binsPerHz + 0.5))] = 1.0f / k;
    struct Case
    {
        float factor;
        bool ends;
    };
    // 0.3 and 0.33 lie on either side of the 0.324 limit below which a note counts as decayed.
    for (const Case c : {Case{0.3f, true}, Case{0.33f, false}, Case{1.0f, false}})
    {
        for (int k = 1; k <= 11; ++k)
            newest[size_t(std::floor(k * f * binsPerHz + 0.5))] = c.factor / k;
        const float ratio = HighwayTrackerModule::DecayRatio(newest.data(), oldest.data(), f, binsPerHz);
        EXPECT_NEAR(ratio, c.factor, 1e-5);
        EXPECT_EQ(ratio < 0.324f, c.ends);
    }
    // Nothing 11 hops ago: ratio 1.
    std::vector<float> silence(4096, 0.0f);
    // An empty history must not divide by zero, and a result of 1 stays well above the ending
    // limit, so a note without a past isn't cut off.
    EXPECT_EQ(HighwayTrackerModule::DecayRatio(newest.data(), silence.data(), f, binsPerHz), 1.0f);
    // A high note: the harmonics past bin 2047 are left out, the rest count.
    for (float high : {2000.0f, 3000.0f, 12000.0f, 23000.0f})
    {
        std::vector<float> a(4096, std::numeric_limits<float>::quiet_NaN());
        std::vector<float> b(4096, std::numeric_limits<float>::quiet_NaN());
        std::fill(a.begin(), a.begin() + 2048, 2.0f);
        std::fill(b.begin(), b.begin() + 2048, 1.0f);
        const float ratio = HighwayTrackerModule::DecayRatio(a.data(), b.data(), high, binsPerHz);
        if (high * binsPerHz + 0.5 < 2048.0)
            EXPECT_FLOAT_EQ(ratio, 2.0f) << high;
        else
            EXPECT_EQ(ratio, 1.0f) << high << ": no harmonic inside the spectrum";
    }
}

TEST(HighwayTracker, ASustainedNoteEndsWhenItsHarmonicsDecay)
{
    // Exponential decay: every hop the harmonic sum is the given share of
    // its value 11 hops earlier.
    struct Case
    {
        float shareAfter11Hops;
        bool ends;
    };
    for (const Case c : {Case{0.3f, true}, Case{0.33f, false}})
    {
        SCOPED_TRACE(c.shareAfter11Hops);
        // Eleven hops of 256 samples are 2816 samples, so the per-sample factor is the 2816th root
        // of the share: about 0.99957 for 0.3.
        const double perSample = std::pow(double(c.shareAfter11Hops), 1.0 / (11.0 * 256.0));
        // The largest position means no decay yet. The signal reads this variable by reference, so
        // setting it later starts the decay without rebuilding the rig.
        int64_t decayFrom = std::numeric_limits<int64_t>::max();
        const Signal tone = Tone(50.0f, 0.3);
        const Signal signal = [&](int64_t i) {
            return float(i < decayFrom ? 1.0 : std::pow(perSample, double(i - decayFrom))) * tone(i);
        };
        Rig rig(signal);
        for (int hop = 1; hop <= 40; ++hop)
            rig.Hop(Recognised({50.0f}, hop));
        ASSERT_EQ(rig.highway->Output().notes.count, 1);
        const int32_t id = rig.highway->Output().notes.voices[0].id;
        decayFrom = rig.front.position;
        int endedAt = 0;
        // The recogniser keeps reporting the note with a growing age, so an ending can only come
        // from the tracker itself. endedAt stays 0 if the voice survives all 40 hops.
        for (int hop = 1; hop <= 40 && endedAt == 0; ++hop)
            if (rig.Hop(Recognised({50.0f}, 40 + hop))->notes.count == 0)
                endedAt = hop;
        if (c.ends)
        {
            // While the comparison still reaches back into the steady part, the ratio after h hops
            // is 0.3^(h/11). After ten hops that is about 0.335, still above 0.324, and after
            // eleven it is 0.3. The upper bound leaves room for spectra whose windows span several
            // hops.
            EXPECT_GE(endedAt, 11) << "not before the history holds 11 hops of decay";
            EXPECT_LE(endedAt, 24);
        }
        else
        {
            EXPECT_EQ(endedAt, 0);
            EXPECT_EQ(rig.highway->Output().notes.voices[0].id, id);
        }
    }
}

// The recognised frame is empty, so the DFT module's hint is the only source for a new voice. Age
// 4 is the last one that starts it. Each age gets its own rig, so a voice from an earlier round
// can't be counted.
TEST(HighwayTracker, MonoHintStartsANoteOnlyWhileYoung)
{
    for (int age : {1, 4, 5, 9})
    {
        Rig rig(Tone(57.0f));
        rig.front.dft->monoHintPitch = 57.0f;
        rig.front.dft->monoHintAge = age;
        const OndrelFrame* out = rig.Hop(OndrelFrame());
        EXPECT_EQ(out->notes.count, age <= 4 ? 1 : 0) << "hint age " << age;
        if (out->notes.count == 1)
        {
            EXPECT_EQ(out->notes.voices[0].note, 57);
        }
    }
}

TEST(HighwayTracker, WithSixVoicesNoStartsButReplacementsAreTried)
{
    for (int voices : {5, 6})
    {
        Rig rig(Tone(52.0f));
        // Output() gives access to the module's live list, so voices appended here are what the
        // next hop starts from.
        NoteList& current = rig.highway->Output().notes;
        const float notes[6] = {40, 45, 50, 55, 59, 64};
        rig.Hop(OndrelFrame()); // the first hop empties the list
        for (int i = 0; i < voices; ++i)
        {
            FrameVoice* v = current.AppendVoice();
            v->Start(TakeVoiceId(), int32_t(notes[i]), notes[i], 30.0f, 0.5f, 0, 0);
            v->age = 20;
        }
        rig.Hop(Recognised({52.0f}, 1));
        EXPECT_EQ(rig.highway->StartCandidatesTried(), voices < 6 ? 1 : 0) << voices << " voices";
        // Of the sounding notes, 50 and 55 are two and three semitones from 52, while 45 and 59
        // are seven away. Both near notes are among the first five, so the count is the same for
        // five and six voices; only the start of an extra voice depends on a free place.
        EXPECT_EQ(rig.highway->ReplacementCandidatesTried(), 2) << "52 may replace 50 or 55";
    }
}

// Equal notes get the same string and don't push the next note up: after two voices on 45, note 52
// still goes to string 2.
TEST(HighwayTracker, VoicesOnOneNoteShareAString)
{
    struct Case
    {
        std::vector<int32_t> notes;
        std::vector<int32_t> strings;
    };
    const Case cases[] = {
        {{45, 45, 52}, {1, 1, 2}},
        {{40, 45, 50, 55, 59, 64}, {0, 1, 2, 3, 4, 5}},
        {{52}, {2}},
        {{64, 64}, {5, 5}},
    };
    for (const Case& c : cases)
    {
        NoteList list;
        for (int32_t note : c.notes)
            list.AddVoice(TakeVoiceId(), note, 10.0f, 0);
        HighwayTrackerModule::AssignStrings(list);
        std::vector<int32_t> strings;
        for (int i = 0; i < list.count; ++i)
            strings.push_back(list.voices[i].extra);
        EXPECT_EQ(strings, c.strings) << ::testing::PrintToString(c.notes);
    }
}

// Note tables have 128 entries, so 128, 300 and -20 must be refused before they are used as an
// index.
TEST(HighwayTracker, ExtremeNotesNeverLeaveTheTables)
{
    Rig rig(Tone(100.0f, 0.3, 11)); // upper partials far past bin 2047
    rig.Hop(OndrelFrame());
    for (float note : {128.0f, 300.0f, -20.0f})
        EXPECT_FALSE(rig.highway->IsNewAttack(float(NoteToFrequency(note)))) << note;
    // The answers for the two edge notes are not checked; the calls only exercise the first and
    // last table entries and their neighbours.
    rig.highway->IsNewAttack(float(NoteToFrequency(0.0)));
    rig.highway->IsNewAttack(float(NoteToFrequency(127.0)));
    // Voices at the edges and beyond run through a whole hop.
    NoteList& current = rig.highway->Output().notes;
    // These voices go in after the first hop, which empties the list; added earlier, they would
    // never reach the tracking code.
    for (float pitch : {100.0f, 127.0f, 0.0f, 11.0f})
    {
        FrameVoice* v = current.AppendVoice();
        v->Start(TakeVoiceId(), int32_t(pitch), pitch, 30.0f, 0.5f, 0, 0);
        v->age = 20;
    }
    for (int hop = 0; hop < 20; ++hop)
        rig.Hop(Recognised({100.0f, 127.0f, 0.0f}, 1 + hop));
    for (int n = 0; n < 128; ++n)
        ASSERT_TRUE(std::isfinite(rig.highway->noteLoudnessHold[n])) << n;
    // The end entries stay at zero although voices and recognised notes sit on exactly these two
    // numbers.
    EXPECT_EQ(rig.highway->noteLoudnessHold[0], 0.0f);
    EXPECT_EQ(rig.highway->noteLoudnessHold[127], 0.0f);
}

// The DFT module here has never been fed, so there is nothing to measure. The caller gets its own
// frame back with the voice intact, yet the module's output frame still carries its flags.
TEST(HighwayTracker, NoSpectraPassesTheRecognisedFrameThrough)
{
    trackertest::TrackerAPI api;
    DFTModule dft(api);
    HighwayTrackerModule highway(api, &dft, 6);
    highway.Prepare(false, kRate, 256);
    OndrelFrame input = Recognised({52.0f}, 1);
    SignalBlock block(256);
    EXPECT_EQ(highway.ProcessAudioFrame(block, &input), &input);
    EXPECT_EQ(input.notes.count, 1);
    EXPECT_EQ(highway.Output().flags, 2u);
}

TEST(HighwayTracker, HopsAllocateNothing)
{
    Rig rig(Chord({45.0f, 52.0f, 57.0f}));
    for (int hop = 1; hop <= 4; ++hop)
        rig.Hop(Recognised({45.0f, 52.0f, 57.0f}, hop));
    std::vector<OndrelFrame> frames;
    // The frames are built before counting starts, so their own allocations stay out of the total.
    // Taking the age modulo 12 makes the notes young again at hops 12 and 24, and 60, which the
    // signal doesn't contain, is offered alongside the sounding notes.
    for (int hop = 5; hop <= 30; ++hop)
        frames.push_back(Recognised({45.0f, 52.0f, 57.0f, 60.0f}, hop % 12));
    int64_t allocations = 0;
    {
        tonvik::test::ScopedAllocationCount count;
        for (const OndrelFrame& frame : frames)
            rig.Hop(frame);
        // The total is copied out before the scope closes, so the assertions, which may allocate,
        // run uncounted.
        allocations = count.Allocations();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(rig.highway->Output().notes.count, 0);
}

TEST(HighwayTracker, ABendKeepsItsVoiceWhileThePitchMoves)
{
    // A steady E3, then a bend up a semitone over 40 hops, then held.
    const double f0 = NoteToFrequency(52.0);
    int64_t bendFrom = std::numeric_limits<int64_t>::max();
    constexpr double bendSamples = 40.0 * 256.0;
    double phase = 0.0;
    int64_t next = 0;
    const Signal signal = [&](int64_t i) {
        // Samples come in order: integrate the gliding frequency.
        const double t = i < bendFrom ? 0.0 : std::min(1.0, double(i - bendFrom) / bendSamples);
        const double f = f0 * std::pow(2.0, t / 12.0);
        // The phase carries over from sample to sample, because computing it from the current
        // frequency times the position would make it jump during the glide. On a break in the
        // order it is recomputed from the steady frequency, which is right only before the bend
        // starts.
        if (i != next)
            phase = 2.0 * M_PI * f0 * double(i) / kRate;
        float sum = 0.0f;
        for (int k = 1; k <= 10; ++k)
            sum += float(0.3 / k * std::sin(k * phase));
        phase += 2.0 * M_PI * f / kRate;
        next = i + 1;
        return sum;
    };
    Rig rig(signal);
    for (int hop = 1; hop <= 30; ++hop)
        rig.Hop(Recognised({52.0f}, hop));
    ASSERT_EQ(rig.highway->Output().notes.count, 1);
    const int32_t id = rig.highway->Output().notes.voices[0].id;
    bendFrom = rig.front.position;
    // Sixty hops cover the 40 of the bend and 20 of holding. The recogniser insists on 52
    // throughout, so the rise in pitch has to come from the tracker's own measurement.
    for (int hop = 31; hop <= 90; ++hop)
    {
        const OndrelFrame* out = rig.Hop(Recognised({52.0f}, hop));
        ASSERT_EQ(out->notes.count, 1) << "hop " << hop;
        ASSERT_EQ(out->notes.voices[0].id, id) << "hop " << hop;
    }
    const FrameVoice& v = rig.highway->Output().notes.voices[0];
    // The note number stays where the voice began; only the pitch follows the bend, so the two end
    // a semitone apart.
    EXPECT_EQ(v.note, 52);
    EXPECT_NEAR(v.pitch.Newest(), 53.0f, 0.1f);
}

TEST(HighwayTracker, AStrummedChordGivesOneVoicePerStringInOrder)
{
    const std::vector<float> chord{40.0f, 47.0f, 52.0f, 56.0f, 59.0f, 64.0f};
    Rig rig(Chord(chord, 0.15));
    const OndrelFrame* out = nullptr;
    for (int hop = 1; hop <= 12; ++hop)
        out = rig.Hop(Recognised(chord, hop));
    std::set<int> notes;
    // Strings are looked up by note, so the order of voices in the list doesn't matter. A note
    // without a voice keeps -1 and fails the comparison below.
    std::vector<int> strings(128, -1);
    for (int i = 0; i < out->notes.count; ++i)
    {
        notes.insert(out->notes.voices[i].note);
        strings[size_t(out->notes.voices[i].note)] = out->notes.voices[i].extra;
    }
    EXPECT_EQ(notes, (std::set<int>{40, 47, 52, 56, 59, 64}));
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(strings[size_t(chord[size_t(s)])], s) << "note " << chord[size_t(s)];
}

TEST(HighwayTracker, ANewNoteNearASoundingOneReplacesIt)
{
    // E3 rings; then the string is stopped a minor third higher (G3).
    int64_t changeAt = std::numeric_limits<int64_t>::max();
    const Signal before = Tone(52.0f), after = Tone(55.0f);
    const Signal signal = [&](int64_t i) { return i < changeAt ? before(i) : after(i); };
    Rig rig(signal);
    for (int hop = 1; hop <= 30; ++hop)
        rig.Hop(Recognised({52.0f}, hop));
    ASSERT_EQ(rig.highway->Output().notes.count, 1);
    const int32_t firstId = rig.highway->Output().notes.voices[0].id;
    // The next sample to be fed is the first of the new note. Before this, the comparison with the
    // largest position kept the old tone sounding.
    changeAt = rig.front.position;
    const OndrelFrame* out = nullptr;
    for (int hop = 1; hop <= 12; ++hop)
        out = rig.Hop(Recognised({55.0f}, hop));
    ASSERT_EQ(out->notes.count, 1);
    EXPECT_EQ(out->notes.voices[0].note, 55);
    // A new id separates a replacement from a bend: a voice that had merely slid up to 55 would
    // have kept the old one. The count of 1 shows that E3 didn't linger beside it.
    EXPECT_NE(out->notes.voices[0].id, firstId);
    EXPECT_NEAR(out->notes.voices[0].pitch.Newest(), 55.0f, 0.1f);
}
