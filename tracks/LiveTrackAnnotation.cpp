// The live track's annotation pass and its first steps: the melody line, its
// clean-up with the regrouping, and the quantiser of chord times. Track
// thread (or a caller holding the list lock); the tables are sized to the
// list, so any length annotates.
#include "tracks/ChordAnnotator.h"
#include "tracks/GripAnnotator.h"
#include "tracks/LiveTrack.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace live_track_annotation
{
// One event of the quantiser: three grid slots (thirty-second notes), the
// cheapest way to each and the slot of the previous event it came from.
struct QuantiserEntry
{
    std::array<int32_t, 3> slot{};
    std::array<float, 3> cost{};
    std::array<int8_t, 3> back{};
};

// The first of the three cheapest (ties to the earlier).
int Cheapest(const std::array<float, 3>& cost)
{
    int best = 0;
    for (int j = 1; j < 3; ++j)
        if (cost[static_cast<size_t>(j)] < cost[static_cast<size_t>(best)])
            best = j;
    return best;
}
} // namespace live_track_annotation

void LiveTrack::AnnotateAll()
{
    if (events.empty())
        return;
    // A failed search leaves the groups or chords as they were; the later
    // steps run on them.
    GripAnnotator().Annotate(*this, false);
    MarkMelodyLine();
    CleanMelodyLine();
    QuantiseChordTimes();
    FindGroupGrips();
    ChordAnnotator().Annotate(*this, false);
    ChooseGrips();
    AssignStrings();
}

// The best line from event a scores the best line from a later event plus the
// step to it, so the scores are filled from the last event backwards: every
// score an event needs is known when it is reached, and no call nests.
void LiveTrack::MarkMelodyLine()
{
    const int n = static_cast<int>(events.size());
    std::vector<float> best(static_cast<size_t>(n), 0.0f);
    std::vector<int32_t> next(static_cast<size_t>(n), n - 1);
    for (int a = n - 1; a >= 0; --a)
    {
        const TrackEvent& from = events[static_cast<size_t>(a)];
        const int32_t end = from.start + static_cast<int32_t>(static_cast<float>(from.frames) * frameMs);
        float result = 0.0f;
        // After the first jump over a gap the line may only go on to notes
        // starting by the end of that jump's note; before it there is no end.
        bool limited = false;
        int32_t limit = 0;
        for (int i = a + 1; i < n; ++i)
        {
            const TrackEvent& to = events[static_cast<size_t>(i)];
            const int32_t h = to.start;
            if (h < from.start + 10)
                continue; // same chord
            if (limited && h > limit + 10)
                break;
            const int interval = std::abs(to.note - from.note);
            float step = 1.0f;
            if (std::abs(end - h) <= 99 && interval <= 5)
                step = 1.0f / static_cast<float>(interval + 1) + 1.0f; // legato
            else if (h <= end)
                continue;
            else
            {
                limited = true;
                limit = static_cast<int32_t>(static_cast<float>(h) + static_cast<float>(to.frames) * frameMs);
            }
            const float score = best[static_cast<size_t>(i)] + step;
            if (score > result)
            {
                next[static_cast<size_t>(a)] = i;
                result = score;
            }
        }
        best[static_cast<size_t>(a)] = result;
    }
    for (TrackEvent& e : events)
        e.lineMark = 0;
    if (n > 1)
        for (int a = 0; a != n - 1; a = next[static_cast<size_t>(a)])
            events[static_cast<size_t>(a)].lineMark = 1;
}

void LiveTrack::CleanMelodyLine()
{
    const size_t n = events.size();
    if (n == 0)
        return;
    // A group stays on the line only as a whole.
    for (size_t i = 0; i < n;)
    {
        size_t end = i;
        bool whole = true;
        for (; end < n && events[end].group == events[i].group; ++end)
            whole = whole && events[end].lineMark != 0;
        if (!whole)
            for (size_t k = i; k < end; ++k)
                events[k].lineMark = 0;
        i = end;
    }
    // No line of one event.
    for (size_t i = 0; i < n; ++i)
    {
        const bool beforeOff = i == 0 || events[i - 1].lineMark == 0;
        const bool afterOff = i + 1 >= n || events[i + 1].lineMark == 0;
        if (beforeOff && afterOff)
            events[i].lineMark = 0;
    }
    // Every line note is a group of its own; the rest keep their groups.
    int32_t previousOld = events[0].group;
    events[0].group = 1;
    for (size_t i = 1; i < n; ++i)
    {
        const int32_t old = events[i].group;
        const bool split = events[i].lineMark != 0 || events[i - 1].lineMark != 0 || old != previousOld;
        events[i].group = events[i - 1].group + (split ? 1 : 0);
        previousOld = old;
    }
    // Stretches of the line count from 1, a stretch after the first event from 2.
    int32_t stretch = 1;
    for (size_t i = 0; i < n; ++i)
    {
        if (events[i].lineMark == 0)
            continue;
        if (i > 0 && events[i - 1].lineMark == 0)
            ++stretch;
        events[i].lineMark = stretch;
    }
}

void LiveTrack::QuantiseChordTimes()
{
    using live_track_annotation::QuantiserEntry;
    const size_t n = events.size();
    if (n == 0)
        return;
    const double sixteenth = static_cast<double>(sixteenthMs);
    const double q = sixteenth / 2.0;
    std::vector<QuantiserEntry> table(n);
    auto deviation = [&](int32_t slot, const TrackEvent& e) {
        return static_cast<float>(std::abs(static_cast<double>(slot) * q - static_cast<double>(e.start)));
    };
    for (size_t i = 0; i < n; ++i)
    {
        const TrackEvent& e = events[i];
        const bool online = e.lineMark != 0;
        const auto k = online ? static_cast<int32_t>(std::floor(e.start / q + 0.5))
                              : 2 * static_cast<int32_t>(std::floor(e.start / sixteenth + 0.5));
        const int32_t spacing = online ? 1 : 2;
        QuantiserEntry& entry = table[i];
        for (size_t j = 0; j < 3; ++j)
            entry.slot[j] = k + (static_cast<int32_t>(j) - 1) * spacing;
        if (i == 0)
        {
            for (size_t j = 0; j < 3; ++j)
                entry.cost[j] = deviation(entry.slot[j], e);
            continue;
        }
        const TrackEvent& p = events[i - 1];
        const QuantiserEntry& before = table[i - 1];
        const bool sameChord = !online && p.lineMark == 0 && std::abs(e.start - p.start) < q;
        for (size_t j = 0; j < 3; ++j)
        {
            const int32_t f = entry.slot[j];
            std::array<float, 3> ways{};
            for (size_t m = 0; m < 3; ++m)
            {
                const int32_t l = before.slot[m];
                float base = sameChord && f == l ? 0.0f : deviation(f, e);
                if (f < l)
                    base *= 10.0f;
                if (online && f <= l)
                    base *= 10.0f;
                ways[m] = std::min(base + before.cost[m], FLT_MAX);
            }
            const int way = live_track_annotation::Cheapest(ways);
            entry.cost[j] = ways[static_cast<size_t>(way)];
            entry.back[j] = static_cast<int8_t>(way);
        }
    }
    int chosen = live_track_annotation::Cheapest(table[n - 1].cost);
    for (size_t i = n; i-- > 0;)
    {
        const QuantiserEntry& entry = table[i];
        events[i].chordTime =
            static_cast<int32_t>(std::floor(static_cast<double>(entry.slot[static_cast<size_t>(chosen)]) * q + 0.5));
        chosen = entry.back[static_cast<size_t>(chosen)];
    }
}
