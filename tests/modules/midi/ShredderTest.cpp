// The shredder at 120 BPM on a running transport: the scale that fits a held
// note in the key and where a move takes it, the default grid passing held
// notes on semitones, the eight held notes, released strings, a stopped
// transport, a chord moved on every step rendered to MIDI and read back by
// python3-mido, the minor key, the main switch and no allocation per frame.
#include "SequencerTestSupport.h"

#include "modules/midi/ShredderModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using seqtest::RunBlock;

namespace
{
const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
const int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};

class Shredder : public seqtest::PlayedGrid<ShredderModule>
{
protected:
    // Pattern 0 moves the notes by moves[s] scale steps on step s (one cell
    // per step), published to the audio copy.
    void SetMoves(const std::vector<int>& moves)
    {
        ClearPattern();
        for (size_t s = 0; s < moves.size(); ++s)
            m.grid[0][ShredderModule::kStayRow + moves[s]][s] = 1;
        m.ObserveFrame(nullptr);
    }
    static std::vector<int32_t> SortedNotes(const OndrelFrame& f)
    {
        std::vector<int32_t> notes = miditest::Notes(f);
        std::sort(notes.begin(), notes.end());
        return notes;
    }
};

TEST(ScaleFit, TheBestFittingScaleInTheKeyAndWhereMovesTakeTheNote)
{
    struct Case
    {
        int note, root;
        const int* key;
        int scores[3]; // major, minor, third scale
        int index;
        std::vector<std::pair<int, int>> moves; // scale steps, note
    };
    const Case cases[] = {
        {64, 0, kMajor, {48, 99, 52}, 1, {{0, 64}, {2, 67}, {-1, 62}, {7, 76}, {-7, 52}}},
        {62, 0, kMajor, {85, 105, 89}, 1, {{2, 65}}},
        {60, 0, kMajor, {118, 70, 81}, 0, {{1, 62}, {2, 64}, {4, 67}, {-1, 59}}},
        {67, 0, kMajor, {105, 84, 68}, 0, {{2, 71}, {-1, 66}}},
        {60, 0, kMinor, {70, 121, 74}, 1, {{2, 63}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.note);
        const ShredderModule::ScaleFit fit = ShredderModule::ScoreScaleFit(c.note, c.root, c.key);
        EXPECT_EQ(std::vector<int>(fit.scores, fit.scores + 3), std::vector<int>(c.scores, c.scores + 3));
        EXPECT_EQ(fit.index, c.index);
        EXPECT_EQ(fit.offsets, ShredderModule::Scale(c.index));
        for (const auto& [move, note] : c.moves)
            EXPECT_EQ(ShredderModule::MovedNote(c.note, move, c.root, c.key), note) << "move " << move;
    }
}

TEST_F(Shredder, TheDefaultGridPassesHeldNotesOnSemitones)
{
    Hold({64.3f, 59.8f});
    rig.parent.Play();
    std::set<int32_t> ids;
    RunUntil(16.0, [&](double at, const OndrelFrame& out) {
        ASSERT_EQ(&out, &m.shredded);
        ASSERT_EQ(SortedNotes(out), (std::vector<int32_t>{60, 64})) << at;
        for (float pitch : miditest::Pitches(out))
            EXPECT_EQ(pitch, std::round(pitch)) << at;
        for (int32_t id : miditest::Ids(out))
            ids.insert(id);
    });
    EXPECT_EQ(ids.size(), 2u); // never struck again
}

TEST_F(Shredder, ANinthOnsetIsIgnoredAndAReleasedStringEndsAtOnce)
{
    Hold({40.0f, 42.0f, 44.0f, 46.0f, 48.0f, 50.0f, 52.0f, 54.0f});
    rig.parent.Play();
    RunBlock(rig, m, played.frame);
    played.Next();
    Hold({70.0f});
    const OndrelFrame* out = RunBlock(rig, m, played.frame);
    EXPECT_EQ(SortedNotes(*out), (std::vector<int32_t>{40, 42, 44, 46, 48, 50, 52, 54}));
    EXPECT_EQ(m.output.notes.count, 8);

    // A released string leaves in the same frame, and makes room for the
    // next onset.
    played.Next();
    played.End(1);
    out = RunBlock(rig, m, played.frame);
    EXPECT_EQ(SortedNotes(*out), (std::vector<int32_t>{42, 44, 46, 48, 50, 52, 54}));
    played.Next();
    Hold({72.0f});
    out = RunBlock(rig, m, played.frame);
    EXPECT_EQ(SortedNotes(*out), (std::vector<int32_t>{42, 44, 46, 48, 50, 52, 54, 72}));
}

TEST_F(Shredder, AStoppedTransportKeepsTheMoveAndStrikesNothing)
{
    std::vector<int> moves;
    for (int s = 0; s < 16; ++s)
        moves.push_back(s % 2 == 0 ? 0 : 2);
    SetMoves(moves);
    Hold({60.0f});
    rig.parent.Play();
    RunUntil(1.5, [](double, const OndrelFrame&) {});
    ASSERT_EQ(miditest::Notes(m.shredded), std::vector<int32_t>{64}); // step 1: two steps up
    const int32_t sounding = m.shredded.notes.voices[0].id;

    rig.parent.Stop();
    for (int b = 0; b < 300; ++b)
    {
        played.Next();
        const OndrelFrame* out = RunBlock(rig, m, played.frame);
        ASSERT_EQ(miditest::Notes(*out), std::vector<int32_t>{64}) << b;
        ASSERT_EQ(out->notes.voices[0].id, sounding) << b;
    }
}

// A C major chord moved by 0, +2, +2 and -1 scale steps in turn through one
// bar: struck again on every step whose move differs from the previous
// one's, held on the others.
TEST_F(Shredder, AChordIsStruckAgainOnEveryChangedStep)
{
    const std::vector<int> moves{0, 2, 2, -1, 0, 2, 2, -1, 0, 2, 2, -1, 0, 2, 2, -1};
    SetMoves(moves);
    Hold({60.0f, 64.0f, 67.0f});
    rig.parent.Play();
    bool first = true;
    const std::vector<seqtest::MidoNote> ons =
        seqtest::NoteOns(seqtest::RenderStepsWithMido(rig, m, 16.0, [&](double) -> OndrelFrame& {
            if (!first)
                played.Next();
            first = false;
            return played.frame;
        }));

    const auto chordOf = [](int move) {
        return move == 0   ? std::vector<int>{60, 64, 67}
               : move == 2 ? std::vector<int>{64, 67, 71}
                           : std::vector<int>{59, 62, 66};
    };
    constexpr int kSixteenth = 6000; // 125 ms of samples
    size_t next = 0;
    for (int s = 0; s < 16; ++s)
    {
        SCOPED_TRACE(s);
        if (s > 0 && moves[size_t(s)] == moves[size_t(s - 1)])
            continue; // held: no note-on in this step
        ASSERT_LE(next + 3, ons.size());
        std::vector<int> notes;
        for (size_t k = next; k < next + 3; ++k)
        {
            EXPECT_GE(ons[k].tick, s * kSixteenth);
            EXPECT_LT(ons[k].tick, s * kSixteenth + seqtest::kBlock);
            notes.push_back(ons[k].note);
        }
        std::sort(notes.begin(), notes.end());
        EXPECT_EQ(notes, chordOf(moves[size_t(s)]));
        next += 3;
    }
    EXPECT_EQ(next, ons.size()); // 12 changed steps, nothing else struck
    EXPECT_EQ(ons.size(), 36u);
}

// In C minor the note C moved two steps up is E flat, not E; changing the
// mode while notes sound ends them.
TEST_F(Shredder, TheMinorModeMovesInTheMinorKey)
{
    SetMoves(std::vector<int>(16, 2));
    m.modeSelector.DoAction(1);
    Hold({60.0f});
    rig.parent.Play();
    RunUntil(2.0, [](double at, const OndrelFrame& out) {
        ASSERT_EQ(miditest::Notes(out), std::vector<int32_t>{63}) << at;
    });
    m.modeSelector.DoAction(0);
    played.Next();
    const OndrelFrame* out = RunBlock(rig, m, played.frame);
    EXPECT_EQ(out->notes.count, 0);
}

// Switched off, the played notes pass unchanged while the held notes still
// follow the strings and their moves. Switched on again, strings held since
// before make no sound (the conversion starts only notes struck in the
// current frame) until they are struck again.
TEST_F(Shredder, SwitchedOffTheInputPasses)
{
    SetMoves(std::vector<int>(16, 1));
    m.modulations[ShredderModule::kSwitch].SetValue(0.0);
    rig.parent.Publish();
    EXPECT_TRUE(m.IsBypassed());
    Hold({60.3f});
    rig.parent.Play();
    RunUntil(2.0, [&](double at, const OndrelFrame& out) {
        ASSERT_EQ(&out, &played.frame) << at;
        EXPECT_EQ(miditest::Pitches(out), std::vector<float>{60.3f});
    });
    EXPECT_EQ(miditest::Pitches(m.output), std::vector<float>{62.0f});

    m.modulations[ShredderModule::kSwitch].SetValue(1.0);
    rig.parent.Publish();
    EXPECT_FALSE(m.IsBypassed());
    RunUntil(4.0, [&](double at, const OndrelFrame& out) {
        ASSERT_EQ(&out, &m.shredded) << at;
        EXPECT_EQ(out.notes.count, 0) << at;
        EXPECT_EQ(miditest::Pitches(m.output), std::vector<float>{62.0f}) << at;
    });

    // Struck again: moved at once.
    played.End(1);
    Hold({60.3f});
    const OndrelFrame* out = RunBlock(rig, m, played.frame);
    ASSERT_EQ(out, &m.shredded);
    EXPECT_EQ(miditest::Notes(*out), std::vector<int32_t>{62});
    EXPECT_EQ(out->notes.voices[0].age, 1);
}

// The panel shows the root and mode selectors and frames the cell of the
// move that plays.
TEST_F(Shredder, ThePanelFramesThePlayingMove)
{
    SetMoves({0, 2, -3});
    rig.parent.Play();
    const Sprite panel(400, 600);
    RunUntil(1.5, [](double, const OndrelFrame&) {});
    const std::vector<Sprite> framed = seqtest::PaintedWith(m, api, panel, m.hoverTexture);
    ASSERT_EQ(framed.size(), 1u);
    seqtest::ExpectSameRect(framed[0], seqtest::GridCell(panel, 0.66f, 15, 1, 9));
    EXPECT_EQ(seqtest::PaintedWith(m, api, panel, m.pitchTexture).size(), 1u);
    EXPECT_EQ(seqtest::PaintedWith(m, api, panel, m.modeTexture).size(), 1u);

    RunUntil(2.5, [](double, const OndrelFrame&) {});
    const std::vector<Sprite> down = seqtest::PaintedWith(m, api, panel, m.hoverTexture);
    ASSERT_EQ(down.size(), 1u);
    seqtest::ExpectSameRect(down[0], seqtest::GridCell(panel, 0.66f, 15, 2, 4));
}

TEST_F(Shredder, SixHeldNotesMovedOnEveryStepAllocateNothingPerFrame)
{
    SetMoves({0, 1, 2, 3, 4, 5, 6, 7, 0, -1, -2, -3, -4, -5, -6, -7});
    Hold({40.0f, 45.0f, 50.0f, 55.0f, 59.0f, 64.0f});
    rig.parent.Play();
    RunBlock(rig, m, played.frame);
    ASSERT_EQ(m.shredded.notes.count, 6);
    tonvik::test::ScopedAllocationCount count;
    int struck = 0, fewest = 6;
    for (int b = 0; b < 2000; ++b)
    {
        played.Next();
        const OndrelFrame* out = RunBlock(rig, m, played.frame);
        fewest = std::min(fewest, static_cast<int>(out->notes.count));
        for (int i = 0; i < out->notes.count; ++i)
            struck += out->notes.voices[i].age == 1;
    }
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(fewest, 6);      // the whole chord moves on every step
    EXPECT_GE(struck, 6 * 40); // 42 sixteenths, each a new move
}
} // namespace
