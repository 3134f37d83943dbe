// The live track's list operations: insert, erase and the searches by start
// or chord time. Callers are the track thread or hold the list lock; the
// audio thread's playback step reaches the searches only through a try-lock.
// None of them allocates except Insert and the Collect calls.

#include "tracks/LiveTrack.h"

#include <algorithm>

// Keeps the list sorted by start, which the searches below rely on. upper_bound puts a newcomer
// after events with the same start, so equal starts stay in order of insertion: with starts 10,
// 20, 20, 30, a new 20 lands at index 3. The returned reference points into the vector and lasts
// only until the next insert or erase.
TrackEvent& LiveTrack::Insert(const TrackEvent& event)
{
    const auto at = std::upper_bound(events.begin(), events.end(), event.start,
                                     [](int32_t value, const TrackEvent& e) { return value < e.start; });
    // Only raised here. EraseAt does not lower it, so it can exceed the longest event still in the
    // list.
    longestFrames = std::max(longestFrames, event.frames);
    return *events.insert(at, event);
}

// An index outside the list, -1 included, is ignored, which lets EraseMatching pass on
// FindMatching's result unchecked.
void LiveTrack::EraseAt(int index)
{
    if (index >= 0 && index < static_cast<int>(events.size()))
        events.erase(events.begin() + index);
}

// Matches on start and note alone and counts removed events too. Of several equal events the first
// in the list wins.
int LiveTrack::FindMatching(const TrackEvent& event) const
{
    const int count = static_cast<int>(events.size());
    for (int i = FindFirstAtOrAfter(event.start, true); i < count; ++i)
    {
        const TrackEvent& e = events[static_cast<size_t>(i)];
        if (e.start != event.start)
            break; // sorted by start: no later event can match
        if (e.note == event.note)
            return i;
    }
    return -1;
}

bool LiveTrack::EraseMatching(const TrackEvent& event)
{
    const int i = FindMatching(event);
    EraseAt(i);
    return i >= 0;
}

// Returns the list's size, not -1, when nothing qualifies, so callers compare against the count
// before indexing.
int LiveTrack::FindFirstAtOrAfter(double t, bool includeRemoved, bool chordKey) const
{
    const auto at =
        std::partition_point(events.begin(), events.end(), [&](const TrackEvent& e) { return KeyOf(e, chordKey) < t; });
    int i = static_cast<int>(at - events.begin());
    const int count = static_cast<int>(events.size());
    while (!includeRemoved && i < count && events[static_cast<size_t>(i)].removed != 0)
        ++i;
    return i;
}

// Mirror of FindFirstAtOrAfter, with -1 for no result. With keys 10, 20, 20, 30 and t = 20 this
// gives index 2, the last of the equals, where the other search gives index 1.
int LiveTrack::FindLastAtOrBefore(double t, bool includeRemoved, bool chordKey) const
{
    const auto at = std::partition_point(events.begin(), events.end(),
                                         [&](const TrackEvent& e) { return KeyOf(e, chordKey) <= t; });
    int i = static_cast<int>(at - events.begin()) - 1;
    while (!includeRemoved && i >= 0 && events[static_cast<size_t>(i)].removed != 0)
        --i;
    return i;
}

int LiveTrack::FindNearest(double t, bool atOrAfterOnly, bool includeRemoved, bool chordKey) const
{
    if (events.empty())
        return -1;
    const int count = static_cast<int>(events.size());
    const int n = FindFirstAtOrAfter(t, includeRemoved, chordKey);
    if (atOrAfterOnly)
        return n == count ? -1 : n;
    // n may already have stepped over removed events, so the walk back has to skip them again.
    // With keys 10, 14 (removed), 20 and t = 12, n is 2 and previous goes from 1 to 0.
    int previous = (n == count ? count : n) - 1;
    while (!includeRemoved && previous >= 0 && events[static_cast<size_t>(previous)].removed != 0)
        --previous;
    // With one side missing the other wins; with both missing, previous is -1 and becomes the
    // result.
    if (n == count || previous < 0)
        return n == count ? previous : n;
    const double before = t - KeyOf(events[static_cast<size_t>(previous)], chordKey);
    const double after = KeyOf(events[static_cast<size_t>(n)], chordKey) - t;
    // A tie goes to the later event: t = 15 between 10 and 20 returns the one at 20.
    return before < after ? previous : n;
}

TrackEvent* LiveTrack::FindEventAtOrAfter(double t, bool includeRemoved, bool chordKey)
{
    const int i = FindFirstAtOrAfter(t, includeRemoved, chordKey);
    return i < static_cast<int>(events.size()) ? &events[static_cast<size_t>(i)] : nullptr;
}

namespace
{
// Appends to out without clearing it and returns the index just past the run, so a caller can feed
// the result back in to walk run by run. A removed event is left out but does not end the run,
// even when it is the first. The collected pointers go stale once the list grows or shrinks.
template <typename SameRun>
int CollectLiveTrackRun(std::vector<TrackEvent>& events, int i, std::vector<TrackEvent*>& out, bool includeRemoved,
                        SameRun same)
{
    const int count = static_cast<int>(events.size());
    if (i < 0 || i >= count)
        return i;
    const TrackEvent first = events[static_cast<size_t>(i)];
    for (; i < count && same(events[static_cast<size_t>(i)], first); ++i)
        if (includeRemoved || events[static_cast<size_t>(i)].removed == 0)
            out.push_back(&events[static_cast<size_t>(i)]);
    return i;
}
} // namespace

int LiveTrack::CollectChordRun(int i, std::vector<TrackEvent*>& out, bool includeRemoved)
{
    return CollectLiveTrackRun(events, i, out, includeRemoved,
                               [](const TrackEvent& e, const TrackEvent& f) { return e.chordTime == f.chordTime; });
}

// FindGroupGrips gives neighbours with equal chord times one group number.
int LiveTrack::CollectGroupRun(int i, std::vector<TrackEvent*>& out, bool includeRemoved)
{
    return CollectLiveTrackRun(events, i, out, includeRemoved,
                               [](const TrackEvent& e, const TrackEvent& f) { return e.group == f.group; });
}

// Copies the events of the half-open range from a up to but not including b, removed ones too.
void LiveTrack::CollectRange(double a, double b, std::vector<TrackEvent>& out, bool chordKey) const
{
    if (chordKey)
    {
        // Chord times follow the starts only roughly: look at every event.
        for (const TrackEvent& e : events)
            if (e.chordTime >= a && e.chordTime < b)
                out.push_back(e);
        return;
    }
    const int count = static_cast<int>(events.size());
    for (int i = FindFirstAtOrAfter(a, true); i < count && events[static_cast<size_t>(i)].start < b; ++i)
        out.push_back(events[static_cast<size_t>(i)]);
}

// An entry of openNotes counts as sounding only while its stored note is above 0.
const TrackEvent* LiveTrack::CurrentEvent(int note) const
{
    if (note < 0 || note > 127 || openNotes[note].note <= 0)
        return nullptr;
    return &openNotes[note];
}
