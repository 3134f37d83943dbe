#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/OndrelFrame.h"
#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/NoteTracker.h"
#include "recognition/SpectrumFrame.h"

namespace
{
constexpr int kRate = 44100;
constexpr double kBinHz = 44100.0 / 8192.0;

NoteMask MaskOf(std::initializer_list<int> notes)
{
    NoteMask m = 0;
    for (int n : notes)
        m |= NoteMaskBit(n);
    return m;
}

// A hop of the recogniser, built by hand: a salience fundamental at the given
// pitch for every sounding note, a sine history for the period refinement and
// energies of harmonics 1..11.
struct Hop
{
    SpectrumFrame frame;
    std::shared_ptr<GuitarSpectrumProcessor> processor = GuitarSpectrumProcessor::Create(kRate, 2048);
    float energies[SpectrumFrame::kNotes][SpectrumFrame::kHarmonics] = {};
    uint8_t ageBlock[SpectrumFrame::kNotes] = {};
    double phase = 0.0;
    float magnitudes[1024];

    Hop()
    {
        frame.binHz = (float)kBinHz;
        Clear();
        std::memset(ageBlock, 200, sizeof(ageBlock));
    }

    void Clear()
    {
        for (int n = 0; n < SpectrumFrame::kNotes; ++n)
        {
            frame.salience[n] = -10000.0f;
            frame.fundamentalBin[n] = 0.0f;
        }
    }

    void Sound(float pitch, float salience = 10.0f)
    {
        const int slot = (int)std::floor(pitch + 0.5f);
        frame.salience[slot] = salience;
        frame.fundamentalBin[slot] = (float)(NoteToFrequency(pitch) / kBinHz);
    }

    // One hop of a sine at the pitch into the STFT history.
    void PushTone(float pitch, int samples = 256)
    {
        std::vector<float> block((size_t)samples);
        const double w = 2.0 * M_PI * NoteToFrequency(pitch) / kRate;
        for (float& x : block)
        {
            x = (float)std::sin(phase);
            phase += w;
        }
        processor->ProcessSamples(block.data(), samples, 0.33f, magnitudes);
    }

    void Track(NoteList& list, NoteMask chosen, int modeA = 0, int modeB = 0)
    {
        TrackNotes(list, chosen, ageBlock, kBinHz, modeA, modeB, frame, energies, kRate, *processor);
    }
};
} // namespace

TEST(NoteTracker, NineNewNotesGiveEightVoicesAndConsumeNineIds)
{
    Hop hop;
    NoteList list;
    NoteMask chosen = 0;
    for (int n = 40; n <= 48; ++n)
    {
        chosen |= NoteMaskBit(n);
        hop.Sound((float)n);
    }
    const int32_t before = NextVoiceId.load();
    hop.Track(list, chosen);
    EXPECT_EQ(NextVoiceId.load() - before, 9);
    ASSERT_EQ(list.count, 8);
    for (int i = 0; i < 8; ++i)
    {
        const FrameVoice& v = list.voices[i];
        EXPECT_EQ(v.note, 40 + i);
        EXPECT_EQ(v.id, before + i);
        EXPECT_EQ(v.age, 1);
        EXPECT_EQ(v.flag, 0);
        EXPECT_EQ(v.pitch.Newest(), (float)(40 + i));
        EXPECT_EQ(v.brightness.Newest(), 0.5f);
    }
    // Of eight notes the six lowest are laid one per string.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list.voices[i].extra, i);

    // Still chosen on the next hop: the ninth note gets its chance again
    // (a fresh id is taken even though the cap refuses it).
    hop.Track(list, chosen);
    EXPECT_EQ(NextVoiceId.load() - before, 10);
    ASSERT_EQ(list.count, 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(list.voices[i].id, before + i);
        EXPECT_EQ(list.voices[i].age, 2);
    }
}

TEST(NoteTracker, ContinuedVoicesKeepIdAndNoteAndEndWhenTheirNoteGoes)
{
    Hop hop;
    hop.Sound(60.2f);
    hop.Sound(64.0f);
    NoteList list;
    hop.Track(list, MaskOf({60, 64}));
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.voices[0].extra, 4);
    EXPECT_EQ(list.voices[1].extra, 5);
    const int32_t id60 = list.voices[0].id, id64 = list.voices[1].id;
    for (int k = 2; k <= 6; ++k)
    {
        hop.Track(list, MaskOf({60, 64}));
        ASSERT_EQ(list.count, 2);
        EXPECT_EQ(list.voices[0].id, id60);
        EXPECT_EQ(list.voices[0].note, 60);
        EXPECT_EQ(list.voices[0].age, k);
        EXPECT_NEAR(list.voices[0].pitch.Newest(), 60.2f, 1e-3);
        EXPECT_EQ(list.voices[0].spare.Newest(), -5.0f);
        EXPECT_NEAR(list.voices[1].partials[2].frequency, 3.0 * NoteToFrequency(64.0), 1e-3);
    }
    // The lower note goes: its voice ends, the other keeps its place and id.
    hop.Track(list, MaskOf({64}));
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.voices[0].id, id64);
    // An empty set ends every voice.
    hop.Track(list, 0);
    EXPECT_EQ(list.count, 0);
}

// A chosen note whose hypothesis age falls below the voice's age (capped at
// 10) has been struck again: the voice restarts with a new id in the same hop.
TEST(NoteTracker, AgeBlockBelowTheVoiceAgeRestartsTheNote)
{
    struct Case
    {
        int hopsBefore;
        int ageBlock;
        bool restarts;
    };
    const Case cases[] = {
        {3, 2, true}, {3, 3, false}, {14, 9, true}, {14, 10, false}, {14, 200, false},
    };
    for (const Case& c : cases)
    {
        Hop hop;
        hop.Sound(55.0f);
        hop.Sound(59.0f);
        NoteList list;
        for (int i = 0; i < c.hopsBefore; ++i)
            hop.Track(list, MaskOf({55, 59}));
        ASSERT_EQ(list.voices[0].age, c.hopsBefore);
        const int32_t oldId = list.voices[0].id;
        const int32_t otherId = list.voices[1].id;
        const int32_t counter = NextVoiceId.load();
        hop.ageBlock[55] = (uint8_t)c.ageBlock;
        hop.Track(list, MaskOf({55, 59}));
        ASSERT_EQ(list.count, 2);
        const FrameVoice* v55 = list.voices[0].note == 55 ? &list.voices[0] : &list.voices[1];
        const FrameVoice* v59 = list.voices[0].note == 59 ? &list.voices[0] : &list.voices[1];
        EXPECT_EQ(v59->id, otherId);
        if (c.restarts)
        {
            EXPECT_EQ(v55->id, counter) << c.hopsBefore << " " << c.ageBlock;
            EXPECT_EQ(v55->age, 1);
            EXPECT_EQ(NextVoiceId.load(), counter + 1);
            EXPECT_EQ(v55->extra, 3); // strings assigned again
        }
        else
        {
            EXPECT_EQ(v55->id, oldId) << c.hopsBefore << " " << c.ageBlock;
            EXPECT_EQ(v55->age, c.hopsBefore + 1);
            EXPECT_EQ(NextVoiceId.load(), counter);
        }
    }
}

TEST(NoteTracker, PartialAmplitudesFollowTheAttackThenOnlyDecay)
{
    Hop hop;
    hop.Sound(52.0f);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> level(0.0f, 2.0f);
    NoteList list;
    float previous[11] = {};
    for (int hopIndex = 1; hopIndex <= 30; ++hopIndex)
    {
        for (int h = 1; h <= 11; ++h)
            hop.energies[52][h] = level(random);
        hop.Track(list, MaskOf({52}));
        ASSERT_EQ(list.count, 1);
        const FrameVoice& v = list.voices[0];
        ASSERT_EQ(v.age, hopIndex);
        float sum = 0.0f;
        for (int h = 1; h <= 11; ++h)
        {
            const float a = v.partials[h - 1].amplitude;
            const float t = hop.energies[52][h];
            if (hopIndex == 1)
                EXPECT_EQ(a, t);
            else if (hopIndex <= 5)
                EXPECT_EQ(a, std::max(previous[h - 1], t));
            else
            {
                EXPECT_LE(a, previous[h - 1]);
                EXPECT_GE(a, 0.9f * previous[h - 1] * (1.0f - 1e-6f));
            }
            previous[h - 1] = a;
            sum += a;
        }
        EXPECT_FLOAT_EQ(v.amplitude.Newest(), 10.0f * sum);
        if (hopIndex == 1)
        {
            EXPECT_FLOAT_EQ(v.velocity, 10.0f * sum);
        }
    }
}

TEST(NoteTracker, RefineNotePitchPrefersTheRoundedSlot)
{
    Hop hop;
    hop.Sound(60.1f, 2.0f);
    hop.frame.salience[61] = 5.0f; // stronger, but 0.9 semitones away: outside 4 %
    hop.frame.fundamentalBin[61] = (float)(NoteToFrequency(61.0) / kBinHz);
    RefinedPitch p = RefineNotePitch(hop.frame, 60.0f, 0.04f);
    EXPECT_NEAR(p.pitch, 60.1f, 1e-3);
    EXPECT_EQ(p.salience, 2.0f);
    // Near 60.5 both slots pass; 61 (tried first) is taken whatever its salience.
    p = RefineNotePitch(hop.frame, 60.5f, 0.04f);
    EXPECT_NEAR(p.pitch, 61.0f, 1e-3);
    // With every candidate accepted, a neighbour replaces the slot only when stronger.
    p = RefineNotePitch(hop.frame, 60.0f, 5000.0f);
    EXPECT_NEAR(p.pitch, 61.0f, 1e-3);
    EXPECT_EQ(p.salience, 5.0f);
    // Nothing within tolerance: 0.
    p = RefineNotePitch(hop.frame, 70.0f, 0.04f);
    EXPECT_EQ(p.pitch, 0.0f);
    EXPECT_EQ(p.salience, 0.0f);
}

TEST(NoteTracker, RefinePeriodFindsTheTruePeriodOfATone)
{
    for (double hz : {82.41, 110.0, 196.0, 261.63, 440.0, 987.77})
    {
        std::vector<float> x(2048);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float)(std::sin(2.0 * M_PI * hz * (double)i / kRate) +
                           0.3 * std::sin(4.0 * M_PI * hz * (double)i / kRate));
        const float truth = (float)(kRate / hz);
        // Start 1 % off: the search lands within a fraction of a sample.
        const float refined = RefinePeriod(x.data(), 2048, truth * 1.01f);
        EXPECT_NEAR(refined, truth, std::max(0.25f, truth * 0.003f)) << hz;
    }
    // A period too long for half the history comes back unchanged.
    std::vector<float> x(2048, 0.0f);
    EXPECT_EQ(RefinePeriod(x.data(), 2048, 1100.0f), 1100.0f);
}

// The single-note path follows one voice through a bend: the chosen note
// moves from 60 to 61 while the pitch glides; the voice keeps note 60.
TEST(NoteTracker, SingleNoteBendKeepsTheVoice)
{
    Hop hop;
    NoteList list;
    for (int i = 0; i < 12; ++i)
        hop.PushTone(60.0f);
    hop.Sound(60.0f);
    hop.Track(list, MaskOf({60}), 2, 2);
    ASSERT_EQ(list.count, 1);
    const int32_t id = list.voices[0].id;
    for (int step = 1; step <= 30; ++step)
    {
        const float pitch = 60.0f + std::min(1.0f, 0.05f * (float)step);
        hop.PushTone(pitch);
        hop.Clear();
        hop.Sound(pitch);
        const int chosen = (int)std::floor(pitch + 0.5f);
        hop.Track(list, MaskOf({chosen}), 2, 2);
        ASSERT_EQ(list.count, 1) << step;
        EXPECT_EQ(list.voices[0].id, id) << step;
        EXPECT_EQ(list.voices[0].note, 60);
    }
    EXPECT_NEAR(list.voices[0].pitch.Newest(), 61.0f, 0.1f);
}

// On the single-note path a clean semitone step ends the voice and starts
// the new note.
TEST(NoteTracker, SingleNoteStepStartsTheNewNote)
{
    Hop hop;
    NoteList list;
    for (int i = 0; i < 12; ++i)
        hop.PushTone(60.0f);
    hop.Sound(60.0f);
    for (int i = 0; i < 10; ++i)
        hop.Track(list, MaskOf({60}), 2, 2);
    const int32_t id = list.voices[0].id;
    hop.Clear();
    hop.Sound(62.0f);
    for (int i = 0; i < 12; ++i)
        hop.PushTone(62.0f);
    hop.Track(list, MaskOf({62}), 2, 2);
    ASSERT_EQ(list.count, 1);
    EXPECT_NE(list.voices[0].id, id);
    EXPECT_EQ(list.voices[0].note, 62);
    EXPECT_EQ(list.voices[0].extra, 4);
    // An empty set in tracking mode 1 or above ends the voice.
    hop.Track(list, 0, 2, 2);
    EXPECT_EQ(list.count, 0);
}
