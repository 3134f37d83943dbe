// The first steps of the live track's annotation: the melody line against a
// plain recursive reference, its clean-up and regrouping, and the quantiser
// of chord times at 100 bpm against an exhaustive search.

#include "tracks/LiveTrack.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>

namespace live_track_annotation_test
{
constexpr float kFrameMs = 5.8f; // a fresh track's frame length

// start is in milliseconds, frames in track frames of 5.8 ms: 17 frames last 98 ms once truncated.
struct Played
{
    int start;
    int note;
    int frames;
};

// Builds a track from notes given in rising order of start; chordTime begins equal to start, and
// no event is marked yet.
std::unique_ptr<LiveTrack> LineTrack(const std::vector<Played>& notes)
{
    auto track = std::make_unique<LiveTrack>();
    for (const Played& p : notes)
    {
        TrackEvent e;
        e.start = e.chordTime = p.start;
        e.note = p.note;
        e.frames = p.frames;
        e.level = 40;
        track->Insert(e);
    }
    return track;
}

// The line as a memoised recursion from event 0: each event's best score is
// the best later score plus the step to it.
std::vector<int> RecursiveLine(const std::vector<TrackEvent>& ev)
{
    // Needs at least one event, since score(0) reads the first one without a check.
    const int n = static_cast<int>(ev.size());
    std::vector<float> best(static_cast<size_t>(n));
    std::vector<bool> known(static_cast<size_t>(n), false);
    // An event without a successor points at the last event, which ends the walk along the line.
    std::vector<int> next(static_cast<size_t>(n), n - 1);
    std::function<float(int)> score = [&](int a) -> float {
        if (known[static_cast<size_t>(a)])
            return best[static_cast<size_t>(a)];
        const TrackEvent& from = ev[static_cast<size_t>(a)];
        const int end = from.start + static_cast<int>(static_cast<float>(from.frames) * kFrameMs);
        float result = 0.0f;
        // The margin of 10 keeps limit + 10 below from overflowing before a jump has set a real
        // limit.
        int limit = INT32_MAX - 10; // no end before the first jump
        for (int i = a + 1; i < n; ++i)
        {
            // Scored before the tests below, so the recursion can go one level deeper per event.
            // The memo keeps the work quadratic rather than exponential.
            const float g = score(i);
            const TrackEvent& to = ev[static_cast<size_t>(i)];
            // Events less than 10 ms after this one belong to the same chord and cannot follow it
            // on the line.
            if (to.start < from.start + 10)
                continue;
            // Starts never fall, so once an event begins more than 10 ms after the end of the
            // latest jump target, no later one can qualify. A jump target at 300 ms with 10 frames
            // ends at 358, so an event at 369 stops the search.
            if (to.start > limit + 10)
                break;
            // A jump over a gap scores 1. A legato step, at most 99 ms from this event's end and
            // at most 5 semitones away, scores more the smaller the interval: 2 for the same note,
            // 1.33 for 2 semitones, 1.17 for 5. Anything else that starts before this event has
            // ended is passed over and leaves the limit alone.
            float m = 1.0f;
            const int d = std::abs(to.note - from.note);
            if (std::abs(end - to.start) <= 99 && d <= 5)
                m = 1.0f / static_cast<float>(d + 1) + 1.0f;
            else if (to.start <= end)
                continue;
            else
                limit = static_cast<int>(static_cast<float>(to.start) + static_cast<float>(to.frames) * kFrameMs);
            // The strict comparison gives a tie to the earliest candidate. Marks would differ from
            // the track's if it broke ties another way.
            if (g + m > result)
            {
                next[static_cast<size_t>(a)] = i;
                result = g + m;
            }
        }
        known[static_cast<size_t>(a)] = true;
        best[static_cast<size_t>(a)] = result;
        return result;
    };
    // Only events on the path from event 0 are marked. Each successor has a higher index, so the
    // walk must reach the last event, which stays unmarked.
    std::vector<int> marks(static_cast<size_t>(n), 0);
    score(0);
    if (n > 1)
        for (int a = 0; a != n - 1; a = next[static_cast<size_t>(a)])
            marks[static_cast<size_t>(a)] = 1;
    return marks;
}

std::vector<int> MarksOf(const LiveTrack& track)
{
    std::vector<int> marks;
    for (const TrackEvent& e : track.Events())
        marks.push_back(e.lineMark);
    return marks;
}

// One event of a quantiser case: its start and whether it is on the line.
struct Timed
{
    int start;
    bool line;
};

std::unique_ptr<LiveTrack> QuantiserTrack(const std::vector<Timed>& timed)
{
    auto track = std::make_unique<LiveTrack>();
    // Sets the tempo of 100 bpm, at which a quarter note lasts 600 ms and a thirty-second 75 ms,
    // the grid the helpers below count in.
    track->Start(100);
    for (const Timed& t : timed)
    {
        TrackEvent e;
        e.start = e.chordTime = t.start;
        e.note = 50;
        e.level = 40;
        e.frames = 10;
        e.lineMark = t.line ? 1 : 0;
        track->Insert(e);
    }
    return track;
}

// The three grid slots (thirty-seconds of 75 ms) an event may take at 100 bpm.
std::vector<int> SlotsOf(const Timed& t)
{
    // Line events may take any thirty-second: 1130 / 75 rounds to 15, which gives slots 14, 15 and
    // 16, or 1050, 1125 and 1200 ms.
    if (t.line)
    {
        const int k = static_cast<int>(std::floor(t.start / 75.0 + 0.5));
        return {k - 1, k, k + 1};
    }
    // Off the line only sixteenths count, so slots are even: 1130 / 150 rounds to 8, which gives
    // 14, 16 and 18, or 1050, 1200 and 1350 ms. floor also rounds starts before zero correctly:
    // -2290 gives slot -30, -2250 ms, where a plain cast would give -28.
    const int k = 2 * static_cast<int>(std::floor(t.start / 150.0 + 0.5));
    return {k - 2, k, k + 2};
}

// The cost of one whole assignment of slots, summed the quantiser's way.
double PathCost(const std::vector<Timed>& timed, const std::vector<int>& slots)
{
    double total = 0.0;
    for (size_t i = 0; i < timed.size(); ++i)
    {
        // The basic cost is the distance from the start in milliseconds; the first event has no
        // predecessor and pays just this.
        double base = std::abs(slots[i] * 75.0 - timed[i].start);
        if (i == 0)
        {
            total += base;
            continue;
        }
        const int f = slots[i], l = slots[i - 1];
        // Two events off the line that start less than 75 ms apart form a chord, and the second
        // one joins the first one's slot for free.
        if (!timed[i].line && !timed[i - 1].line && f == l && std::abs(timed[i].start - timed[i - 1].start) < 75)
            base = 0.0;
        // Going back behind the previous event costs tenfold. A line event also pays tenfold for
        // not moving forward, so one that goes back pays a hundredfold: 6 ms off becomes 600.
        if (f < l)
            base *= 10.0;
        if (timed[i].line && f <= l)
            base *= 10.0;
        total += base;
    }
    return total;
}

// The cheapest total over every assignment (3^n of them).
double CheapestCost(const std::vector<Timed>& timed)
{
    const size_t n = timed.size();
    std::vector<int> pick(n, 0), slots(n);
    double best = DBL_MAX;
    for (;;)
    {
        for (size_t i = 0; i < n; ++i)
            slots[i] = SlotsOf(timed[i])[static_cast<size_t>(pick[i])];
        best = std::min(best, PathCost(timed, slots));
        size_t i = 0;
        // Counts up in base 3 with pick[0] as the fastest digit: a digit that reaches 3 returns to
        // 0 and carries. When the carry runs past the last digit, each combination has been priced
        // once.
        while (i < n && ++pick[i] == 3)
            pick[i++] = 0;
        if (i == n)
            return best;
    }
}
} // namespace live_track_annotation_test

using namespace live_track_annotation_test;

TEST(LiveTrackAnnotation, MelodyLineFromTheBackEqualsTheRecursion)
{
    // The fixed seed makes each run produce the same 300 tracks, so a reported trial number can be
    // repeated.
    std::mt19937 random(113);
    for (int trial = 0; trial < 300; ++trial)
    {
        std::vector<Played> notes;
        int t = 0;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i)
        {
            t += static_cast<int>(random() % 160); // chords, legato steps and gaps
            notes.push_back({t, 40 + static_cast<int>(random() % 30), 1 + static_cast<int>(random() % 40)});
        }
        auto track = LineTrack(notes);
        track->MarkMelodyLine();
        ASSERT_EQ(MarksOf(*track), RecursiveLine(track->Events())) << "trial " << trial;
    }
}

TEST(LiveTrackAnnotation, MelodyLineFollowsLegatoStepsAndSkipsChordNotes)
{
    // A picked line with a chord under its second note; the last event is
    // never marked.
    auto track = LineTrack({{0, 60, 17}, {100, 62, 17}, {102, 43, 17}, {200, 64, 17}, {300, 65, 17}});
    // The best path scores 1.33 + 1.33 + 1.5 = 4.17 over notes 60, 62, 64 and 65. Going through
    // note 43 gives only 1 + 1 = 2: it is a jump from 60, and it ends at 200 ms, too late for a
    // jump to 64.
    track->MarkMelodyLine();
    EXPECT_EQ(MarksOf(*track), (std::vector<int>{1, 1, 0, 1, 0}));
}

TEST(LiveTrackAnnotation, MelodyLineOfAFullTrackNestsNoCalls)
{
    // As many events as the track reserves, each a legato step from the one
    // before (58 ms long, 80 ms apart), so the line runs through all of them,
    // 8,000 s of them.
    std::vector<Played> notes;
    // Each step scores 1.5. Leaving one event out means a jump, since 160 - 58 = 102 ms is over
    // the 99 allowed, and scores 1 instead of 3 for the two steps. The recursive reference is not
    // used here, as it would nest one call per event.
    for (int i = 0; i < LiveTrack::kReservedEvents; ++i)
        notes.push_back({i * 80, 50 + i % 2, 10});
    auto track = LineTrack(notes);
    track->MarkMelodyLine();
    const auto& events = track->Events();
    for (size_t i = 0; i + 1 < events.size(); ++i)
        ASSERT_EQ(events[i].lineMark, 1) << i;
    EXPECT_EQ(events.back().lineMark, 0);
}

TEST(LiveTrackAnnotation, CleanUpKeepsWholeGroupsRenumbersAndCountsStretches)
{
    struct Case
    {
        const char* name;
        std::vector<int> groups, marks;
        std::vector<int> wantGroups, wantMarks;
    };
    // Marks turn into stretch numbers, and number 1 is kept for a stretch that begins at the first
    // event. Groups are renumbered from 1, and line events get a group each: the fully marked
    // chord {0, 0} splits into 1 and 2, while the unmarked chord {3, 3} stays together as 1.
    const std::vector<Case> cases = {
        {"stretch at the first event carries 1, the next 2",
         {0, 1, 2, 3, 4, 5, 6},
         {1, 1, 0, 1, 1, 1, 0},
         {1, 2, 3, 4, 5, 6, 7},
         {1, 1, 0, 2, 2, 2, 0}},
        {"a line that starts later begins at 2", {0, 1, 2, 3}, {0, 1, 1, 0}, {1, 2, 3, 4}, {0, 2, 2, 0}},
        {"a group partly on the line leaves it", {0, 0, 1, 2, 3}, {1, 0, 1, 1, 1}, {1, 1, 2, 3, 4}, {0, 0, 2, 2, 2}},
        {"single marks are cleared", {0, 1, 2, 3, 4, 5}, {1, 0, 1, 0, 1, 1}, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 2, 2}},
        {"unmarked groups stay together", {3, 3, 4, 4}, {0, 0, 0, 0}, {1, 1, 2, 2}, {0, 0, 0, 0}},
        {"one event alone", {7}, {1}, {1}, {0}},
        {"a whole chord on the line", {0, 0, 1, 2}, {1, 1, 1, 0}, {1, 2, 3, 4}, {1, 1, 1, 0}},
    };
    for (const Case& c : cases)
    {
        LiveTrack track;
        for (size_t i = 0; i < c.groups.size(); ++i)
        {
            TrackEvent e;
            // Starts 100 ms apart keep the events in the order of the case's lists.
            e.start = e.chordTime = static_cast<int>(i) * 100;
            e.note = 50;
            e.level = 1;
            e.group = c.groups[i];
            e.lineMark = c.marks[i];
            track.Insert(e);
        }
        track.CleanMelodyLine();
        std::vector<int> groups;
        for (const TrackEvent& e : track.Events())
            groups.push_back(e.group);
        EXPECT_EQ(groups, c.wantGroups) << c.name;
        EXPECT_EQ(MarksOf(track), c.wantMarks) << c.name;
    }
}

TEST(LiveTrackAnnotation, QuantiserSnapsSixteenthsAndLineThirtySeconds)
{
    struct Case
    {
        const char* name;
        std::vector<Timed> timed;
        std::vector<int> want;
    };
    // In the first pair below, 1050 and 1125 cost 80 + 6 = 86. With the first note on its nearest
    // slot, 1200, the line note would pay 690 for sharing it or 600 for going back to 1125.
    const std::vector<Case> cases = {
        {"a note off the line takes the sixteenth", {{1130, false}}, {1200}},
        {"a line note takes the thirty-second", {{1130, true}}, {1125}},
        // A line note just after must not fall back behind it.
        {"a note off the line moves down for a line note after it", {{1130, false}, {1131, true}}, {1050, 1125}},
        {"a line note moves down for a line note after it", {{1100, true}, {1101, true}}, {1050, 1125}},
        // Sharing the slot costs ten times the deviation, less than 1,200's.
        {"two line notes share a thirty-second at a price", {{1130, true}, {1131, true}}, {1125, 1125}},
        // Alone the second note would take 1,200 ms; sharing 1,050 costs nothing.
        {"two chord notes 20 ms apart share a slot", {{1120, false}, {1140, false}}, {1050, 1050}},
        {"before the count-in's end", {{-2400, false}, {-2290, false}}, {-2400, -2250}},
    };
    for (const Case& c : cases)
    {
        auto track = QuantiserTrack(c.timed);
        track->QuantiseChordTimes();
        std::vector<int> times;
        for (const TrackEvent& e : track->Events())
            times.push_back(e.chordTime);
        EXPECT_EQ(times, c.want) << c.name;
    }
}

TEST(LiveTrackAnnotation, QuantiserFindsTheCheapestPathAndKeepsToItsThreeSlots)
{
    std::mt19937 random(7);
    for (int trial = 0; trial < 400; ++trial)
    {
        std::vector<Timed> timed;
        int t = 1130 - static_cast<int>(random() % 300);
        // At most 7 events, so the exhaustive search tries no more than 3^7 = 2187 assignments.
        const int count = 1 + static_cast<int>(random() % 7);
        for (int i = 0; i < count; ++i)
        {
            timed.push_back({t, random() % 2 == 0});
            t += static_cast<int>(random() % 120);
        }
        const size_t probe = static_cast<size_t>(random()) % timed.size();
        // Puts one event at 1130 ms, where the two kinds of event have different slots. This can
        // break the order of starts, so the list is sorted before the track is built; the checks
        // below pair timed[i] with the track's event i.
        timed[probe].start = 1130;
        std::sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.start < b.start; });
        auto track = QuantiserTrack(timed);
        track->QuantiseChordTimes();
        std::vector<int> slots;
        for (size_t i = 0; i < timed.size(); ++i)
        {
            const int chordTime = track->Events()[i].chordTime;
            ASSERT_EQ(chordTime % 75, 0);
            const auto allowed = SlotsOf(timed[i]);
            ASSERT_NE(std::find(allowed.begin(), allowed.end(), chordTime / 75), allowed.end()) << trial;
            // Sorting may have moved the event and others may share its start, so it is found by
            // its time and not by probe.
            if (timed[i].start == 1130)
            {
                const auto sixteenths = std::vector<int>{1050, 1200, 1350};
                const auto thirtySeconds = std::vector<int>{1050, 1125, 1200};
                const auto& options = timed[i].line ? thirtySeconds : sixteenths;
                EXPECT_NE(std::find(options.begin(), options.end(), chordTime), options.end()) << trial;
            }
            slots.push_back(chordTime / 75);
        }
        // Costs are compared, not slots, because different paths can tie for the cheapest.
        EXPECT_NEAR(PathCost(timed, slots), CheapestCost(timed), 1e-3) << "trial " << trial;
    }
}
