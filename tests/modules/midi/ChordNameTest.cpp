// Chord tables and matching, and the chord name module: the worked chords,
// the names, agreement with a brute-force scorer over every pitch-class set
// in every key, the panel text, the unchanged frame, nothing saved, and no
// allocation per frame.
#include "MidiModuleTestSupport.h"

#include "core/Texture.h"
#include "modules/midi/ChordNameModule.h"
#include "modules/midi/ChordTables.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using miditest::InputStream;
using miditest::ParsedState;

namespace
{
// MIDI notes as the module hands them over: pitch + 3, classes from A.
ChordCandidateList Find(int key, std::vector<int> notes)
{
    // Adding 3 makes the remainder modulo 12 count from A: note 57 gives 60, class 0, and note 60
    // gives 63, class 3, which is C. Keys and roots in these tests use the same numbering.
    std::vector<int64_t> values;
    for (int n : notes)
        values.push_back(n + 3);
    ChordCandidateList out;
    // The stale entry makes the tests that expect a count of 0 or 1 also prove that FindChordNames
    // clears the list it is given.
    out.Append(ChordCandidate{}); // emptied first
    FindChordNames(out, key, values.data(), static_cast<int>(values.size()));
    return out;
}

// The pointer leads into the list passed in, so the caller must keep that list in a variable for
// as long as it uses the result. Null means the root has no candidate.
const ChordCandidate* ForRoot(const ChordCandidateList& list, int root)
{
    for (int i = 0; i < list.count; ++i)
        if (list.items[i].root == root)
            return &list.items[i];
    return nullptr;
}

// A score is the share of wrong tones plus a penalty for the root's distance from the key, in
// 600ths so that it stays a whole number; the lowest wins.
TEST(ChordTables, WorkedChordsGiveTheirCandidatesAndScores)
{
    // C E G in C: the root C is the major triad, exact.
    ChordCandidateList ceg = Find(3, {60, 64, 67});
    const ChordCandidate* c = ForRoot(ceg, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->templ, 0);
    EXPECT_EQ(c->extra, 0);
    EXPECT_EQ(c->missing, 0);
    EXPECT_EQ(c->size, 2);
    EXPECT_EQ(ChordScore600(*c, 3), 0);
    EXPECT_EQ(ChordNameText(*c), "C");

    // A C E G in A: Am7 (0) beats C6 (0.4) and Gdim11 (0.7).
    ChordCandidateList am7 = Find(0, {57, 60, 64, 67});
    const ChordCandidate* a = ForRoot(am7, 0);
    const ChordCandidate* c6 = ForRoot(am7, 3);
    const ChordCandidate* g = ForRoot(am7, 10);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c6, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(ChordNameText(*a), "Am7");
    EXPECT_EQ(ChordScore600(*a, 0), 0);
    EXPECT_EQ(ChordNameText(*c6), "C6");
    // C6 fits exactly, so its 240 is all penalty: C lies 3 semitones above the key A, which costs
    // 0.4, and 0.4 * 600 = 240.
    EXPECT_EQ(ChordScore600(*c6, 0), 240);
    EXPECT_EQ(ChordNameText(*g), "Gdim11");
    // Seen from G, the notes A, C and E are the intervals 2, 5 and 9. The template 2, 3, 5, 6, 9
    // lacks two of its five, 0.4, and G in the key of A costs 0.3, so 0.7 * 600 = 420.
    EXPECT_EQ(g->missing, 2);
    EXPECT_EQ(ChordScore600(*g, 0), 420);
    EXPECT_EQ(am7.items[ChooseChordCandidate(am7, 0)].root, 0);

    // A and E: the major triad missing its third wins the tie at 0.5.
    ChordCandidateList ae = Find(0, {45, 52});
    // Several two-tone templates that contain the fifth also miss one tone and score 0.5; the
    // major triad wins because it comes first in the table. Root E gets no lower than 0.5 + 0.1.
    const ChordCandidate* fifth = ForRoot(ae, 0);
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth->templ, 0);
    EXPECT_EQ(fifth->missing, 1);
    EXPECT_EQ(ChordNameText(ae.items[ChooseChordCandidate(ae, 0)]), "A");

    // A lone D is the empty template, named by its root.
    ChordCandidateList d = Find(0, {50});
    // With no interval above the root the empty template matches exactly, while a triad would miss
    // both its tones and score 1.
    ASSERT_EQ(d.count, 1);
    EXPECT_EQ(d.items[0].templ, kChordEmptyTemplate);
    EXPECT_EQ(ChordNameText(d.items[0]), "D");

    EXPECT_EQ(Find(0, {}).count, 0);
    // All twelve classes differ from every template by 5 tones or more.
    EXPECT_EQ(Find(0, {57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68}).count, 0);
}

TEST(ChordTables, NamesAndMasks)
{
    // Classes wrap in both directions: 15 is 3, and -1 is 11. A plain C++ remainder would leave -1
    // negative.
    EXPECT_STREQ(PitchClassName(15), "C");
    EXPECT_STREQ(PitchClassName(0), "A");
    EXPECT_STREQ(PitchClassName(11), "Ab");
    EXPECT_STREQ(PitchClassName(-1), "Ab");
    // The first two values are the root and the template, the last is the template's number of
    // tones.
    EXPECT_EQ(ChordNameText(ChordCandidate{5, 12, 0, 0, 3}), "Dm7");
    EXPECT_EQ(ChordNameText(ChordCandidate{3, 0, 0, 0, 2}), "C");
    EXPECT_EQ(ChordNameText(ChordCandidate{10, 40, 0, 0, 5}), "Gdim11");

    // A repeated note sets its bit once, so shorter chords can fill the six arguments with
    // duplicates.
    EXPECT_EQ(MakeNoteMask(28, 28, 28, 28, 28, 28), NoteMask(1));
    // Notes 28 to 91 map to bits 0 to 63. 27 and 92 fall just outside and must be dropped, not
    // shifted by -1 or 64.
    EXPECT_EQ(MakeNoteMask(28, 29, 91, 92, 27, 30),
              (NoteMask(1) << 0) | (NoteMask(1) << 1) | (NoteMask(1) << 63) | (NoteMask(1) << 2));
    // Template 5 ("13": 2, 4, 5, 7, 9, 10) is notes 50 .. 58 above 48.
    EXPECT_EQ(ChordTemplate(5), MakeNoteMask(50, 52, 53, 55, 57, 58));
    EXPECT_EQ(ChordTemplate(kChordEmptyTemplate), NoteMask(0));
    // Templates are numbered 0 to 41, so 42 is one past the end and gives an empty suffix.
    EXPECT_STREQ(ChordSuffix(36), "maj9sus4");
    EXPECT_STREQ(ChordSuffix(42), "");
}

// The Part's formulas written out plainly: every root of the set, every
// template, scores in doubles, strict improvement only.
struct BruteChoice
{
    // -1 means that no root is close enough to be named; templ has no meaning then.
    int root = -1;
    int templ = 0;
};

// Bit p of the set stands for class p counted from A. The reference calls none of the chord table
// functions, so a mistake in them can't cancel itself out in the comparison.
BruteChoice BruteForce(int set, int key)
{
    // The position in this list is the template number that the test compares, and it also settles
    // ties, so the order must match the module's table. Each row lists semitones above the root,
    // with the root itself left out.
    static const std::vector<std::vector<int>> templates = {{4, 7},
                                                            {4, 7, 9},
                                                            {4, 7, 10},
                                                            {2, 4, 7, 10},
                                                            {2, 4, 5, 7, 10},
                                                            {2, 4, 5, 7, 9, 10},
                                                            {4, 7, 11},
                                                            {2, 4, 7, 11},
                                                            {2, 4, 5, 7, 11},
                                                            {2, 4, 5, 7, 9, 11},
                                                            {3, 7},
                                                            {3, 7, 9},
                                                            {3, 7, 10},
                                                            {2, 3, 7, 10},
                                                            {2, 3, 5, 7, 10},
                                                            {2, 3, 5, 7, 9, 10},
                                                            {3, 7, 11},
                                                            {2, 3, 7, 11},
                                                            {2, 3, 5, 7, 11},
                                                            {2, 3, 5, 7, 9, 11},
                                                            {4, 8},
                                                            {4, 8, 10},
                                                            {2, 4, 8, 10},
                                                            {2, 4, 5, 8, 10},
                                                            {2, 4, 5, 8, 9, 10},
                                                            {4, 8, 11},
                                                            {2, 4, 8, 11},
                                                            {2, 4, 5, 8, 11},
                                                            {2, 4, 5, 8, 9, 11},
                                                            {2, 7},
                                                            {2, 7, 10},
                                                            {2, 7, 11},
                                                            {5, 7},
                                                            {5, 7, 10},
                                                            {2, 5, 7, 10},
                                                            {5, 7, 11},
                                                            {2, 5, 7, 11},
                                                            {3, 6},
                                                            {3, 6, 9},
                                                            {2, 3, 6, 9},
                                                            {2, 3, 5, 6, 9},
                                                            {}};
    // The distance is taken upward from the key and made non-negative: A in the key of C is -3, so
    // 9, and costs 0.4. G in the key of A is 10 and costs 0.3.
    auto penalty = [key](int root) {
        const int d = ((root - key) % 12 + 12) % 12;
        return d == 0 ? 0.0 : d == 7 ? 0.1 : d == 4 ? 0.2 : (d == 2 || d == 10) ? 0.3 : 0.4;
    };
    // Equal scores reached through different fractions may differ in their last bits, and without
    // this margin a later candidate could win a tie. Real differences are at least 1/60, far above
    // it.
    const double eps = 1e-9;
    BruteChoice choice;
    double best = 0.0;
    for (int r = 0; r < 12; ++r)
    {
        // Only a class that is actually played can be the root.
        if ((set >> r & 1) == 0)
            continue;
        std::vector<bool> chord(12, false);
        for (int p = 0; p < 12; ++p)
            if (p != r && (set >> p & 1))
                chord[static_cast<size_t>((p - r + 12) % 12)] = true;
        // -1 marks that no template has been scored yet, so the first is taken whatever its score.
        int bestK = -1, bestDiff = 0;
        double bestScore = 0.0;
        for (int k = 0; k < 42; ++k)
        {
            std::vector<bool> t(12, false);
            for (int i : templates[static_cast<size_t>(k)])
                t[static_cast<size_t>(i)] = true;
            int extra = 0, missing = 0;
            for (int i = 0; i < 12; ++i)
            {
                extra += chord[static_cast<size_t>(i)] && !t[static_cast<size_t>(i)];
                missing += t[static_cast<size_t>(i)] && !chord[static_cast<size_t>(i)];
            }
            const int size = static_cast<int>(templates[static_cast<size_t>(k)].size());
            // Dividing by the template's size makes one wrong tone weigh less in a larger chord.
            // The empty template can't be divided by: it scores 0 for a lone note and 1 otherwise.
            // For A with Bb in the key of A that 1 still wins, as the other templates add a tone
            // and miss all of theirs.
            const double mismatch = size > 0 ? double(extra + missing) / size : (extra + missing > 0 ? 1.0 : 0.0);
            const double score = mismatch + penalty(r);
            // Among equal scores the lower template number stays. The penalty is the same for all
            // templates of one root, so it decides between roots, not here.
            if (bestK < 0 || score < bestScore - eps)
            {
                bestK = k;
                bestScore = score;
                bestDiff = extra + missing;
            }
        }
        // The limit of two wrong tones applies only to the best-scoring template. Intervals 2, 9
        // and 10 score 3/6 on template 5 and 2/3 on template 30; template 5 wins with three
        // missing tones, so the root is dropped although template 30 is off by only two.
        if (bestDiff > 2)
            continue;
        // Roots are tried upward from A, not from the key, so a tie between roots goes to the
        // lower class.
        if (choice.root < 0 || bestScore < best - eps)
        {
            choice = {r, bestK};
            best = bestScore;
        }
    }
    return choice;
}

class ChordNameModuleTest : public ::testing::Test
{
protected:
    // Plays the notes as one frame (a fresh voice each) and names them.
    OndrelFrame* Play(ChordNameModule& m, const std::vector<float>& pitches)
    {
        // A new stream drops the voices of the previous call. The returned frame belongs to this
        // member, so it is valid only until the next Play.
        stream = InputStream();
        int32_t id = 1;
        for (float p : pitches)
            stream.Strike(id++, p);
        return m.ProcessAudioFrame(block, &stream.frame);
    }

    miditest::Apis apis;
    ModuleAPI& api = apis.proxy;
    SignalBlock block;
    InputStream stream;
};

TEST_F(ChordNameModuleTest, AgreesWithBruteForceOverEveryPitchClassSetAndKey)
{
    ChordNameModule m(api, LoadData{});
    int named = 0;
    for (int key = 0; key < 12; ++key)
    {
        m.keySelector.DoAction(key);
        // Starting at 1 leaves out the empty set; each key is compared on 4095 sets.
        for (int set = 1; set < 4096; ++set)
        {
            std::vector<float> pitches;
            // The pitches lie off the semitone in both directions, so the module must round to the
            // nearest note: 56.8 is A, and cutting off the fraction would make it Ab.
            for (int p = 0; p < 12; ++p)
                if (set >> p & 1)
                    pitches.push_back(static_cast<float>(57 + p) + (p % 3 == 0 ? 0.3f : -0.2f)); // rounded to 57 + p
            // Voices beyond eight still count: the frame holds up to 16.
            Play(m, pitches);
            const BruteChoice expected = BruteForce(set, key);
            ASSERT_EQ(m.chordRoot.load(), expected.root) << "set " << set << " key " << key;
            // Without a root the reference's template is only a default, so it is not compared.
            if (expected.root >= 0)
            {
                ASSERT_EQ(m.chordTemplate.load(), expected.templ) << "set " << set << " key " << key;
                ++named;
            }
        }
    }
    // If module and reference both named nothing, each comparison above would pass; this demands
    // more than 2400 named sets.
    EXPECT_GT(named, 12 * 200); // the comparison is not vacuous
}

TEST_F(ChordNameModuleTest, PanelShowsTheChordAndClearsItWhenStringsAreReleased)
{
    ChordNameModule m(api, LoadData{});
    EXPECT_EQ(m.keySelector.GetItemName(0), "KEY: A MAJOR");
    EXPECT_EQ(m.keySelector.GetItemName(3), "KEY: C MAJOR");
    EXPECT_EQ(m.keySelector.GetItemName(11), "KEY: Ab MAJOR");
    EXPECT_EQ(m.keySelector.GetNumItems(), 12);
    m.BuildPanel("Chord Name");
    const Sprite display(400, 100);
    MouseState mouse;

    struct Case
    {
        int key;
        std::vector<float> pitches;
        const char* text;
    };
    // 52.4 rounds to 52, so the fourth case is the bare fifth A and E. The silent case comes last,
    // so it has a chord name to clear.
    const Case cases[] = {
        {3, {48.0f, 52.0f, 55.0f}, "C"},
        {0, {57.0f, 60.0f, 64.0f, 67.0f}, "Am7"},
        {0, {50.0f}, "D"},
        {0, {45.0f, 52.4f}, "A"},
        {0, {}, ""},
    };
    for (const Case& c : cases)
    {
        // The key is set before the notes are played, because the root is chosen while the frame
        // is processed and the painting only shows the result.
        m.keySelector.DoAction(c.key);
        OndrelFrame* out = Play(m, c.pitches);
        EXPECT_EQ(out, &stream.frame); // passed on unchanged
        EXPECT_EQ(out->notes.count, static_cast<int>(c.pitches.size()));
        // Sprites of the previous case would otherwise add to the count of two expected below.
        api.ClearSprites();
        m.PaintDisplay(display, mouse, nullptr);
        EXPECT_EQ(m.DrawnText(), c.text);
        if (*c.text != 0)
        {
            EXPECT_TRUE(m.chordTexture->HasLabel(c.text)) << c.text;
        }
        // The chord texture sits in the right half of the 0.9-wide area.
        const std::vector<Sprite>& sprites = api.GetSprites();
        ASSERT_EQ(sprites.size(), 2u);
        EXPECT_EQ(sprites[1].texture, m.chordTexture);
        // The area is 0.9 * 400 = 360 wide with 20 left on either side, so its right half starts
        // at 20 + 180 = 200 and is 180 wide.
        EXPECT_FLOAT_EQ(sprites[1].xx, 200.0f);
        EXPECT_FLOAT_EQ(sprites[1].ww, 180.0f);
    }
    // Releasing every string clears the text in the same frame.
    Play(m, {48.0f, 52.0f, 55.0f});
    m.keySelector.DoAction(3);
    Play(m, {48.0f, 52.0f, 55.0f});
    m.PaintDisplay(display, mouse, nullptr);
    EXPECT_EQ(m.DrawnText(), "C");
    Play(m, {});
    m.PaintDisplay(display, mouse, nullptr);
    EXPECT_EQ(m.DrawnText(), "");
    // The texture's own label must be gone too, not just the text the module reports.
    EXPECT_FALSE(m.chordTexture->HasLabel("C"));
}

TEST_F(ChordNameModuleTest, SavesNothingAndStartsInKeyAAfterAReload)
{
    ChordNameModule m(api, LoadData{});
    m.keySelector.DoAction(3);
    EXPECT_EQ(miditest::SavedText(m), "");
    // A state that does name a key must be ignored, so the reloaded module starts in key 0 and not
    // in 3.
    ParsedState saved("key : 3\n");
    ChordNameModule reloaded(api, saved.data);
    EXPECT_EQ(reloaded.key.load(), 0);
    EXPECT_EQ(reloaded.keySelector.GetItemName(reloaded.keySelector.SelectedIndex()), "KEY: A MAJOR");
    EXPECT_EQ(reloaded.kind, 3);
    EXPECT_EQ(reloaded.GetPanelStyle().width, 0.0f);
    EXPECT_EQ(reloaded.modulations[5].Value(), 0.5);
    EXPECT_EQ(reloaded.modulations[7].Value(), 0.0);
}

TEST_F(ChordNameModuleTest, NamingSixVoicesAllocatesNothing)
{
    ChordNameModule m(api, LoadData{});
    InputStream s;
    for (int i = 0; i < 6; ++i)
        s.Strike(i + 1, 40.0f + 5.0f * static_cast<float>(i));
    // One frame is processed before counting, so anything set up on first use stays out of the
    // count.
    m.ProcessAudioFrame(block, &s.frame);
    tonvik::test::ScopedAllocationCount count;
    for (int n = 0; n < 100; ++n)
    {
        s.Next();
        m.ProcessAudioFrame(block, &s.frame);
    }
    EXPECT_EQ(count.Allocations(), 0);
    // This shows that the counted frames really named a chord: the notes E A D G C F fit template
    // 14 on the root D exactly.
    EXPECT_GE(m.chordRoot.load(), 0);
}
} // namespace
