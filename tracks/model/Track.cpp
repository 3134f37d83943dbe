/*
 * Keeps a guitar part's entries in time order and measures, compares and fills its beats.
 * Strumming and muting build new entries and pass them to InsertEntry, which places them by
 * searches that rely on that order and shifts the positions held in beatIndex. Lengths and
 * distances are read from the entries themselves, while BeatIndexAtOrBefore, and the repeat search
 * through it, read beatIndex, so that map must agree with the entries before either is called.
 */
#include "tracks/model/Track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// Below this many entries the time search scans instead of splitting.
constexpr int kTrackScanSpan = 11;
// Beats whose lengths differ by more than this are no repeat.
constexpr int kBeatLengthTolerance = 40;
constexpr uint8_t kOpenStrumVelocity = 100;

bool IsBeat(const TrackEntry& entry)
{
    return entry.kind == TrackEntry::kBeat;
}

bool KindSelected(uint32_t kind, bool beats, bool notes, bool steps)
{
    return (kind == TrackEntry::kBeat && beats) || (kind == TrackEntry::kNotes && notes) ||
           (kind == TrackEntry::kStep && steps);
}

// A fresh entry of the model: the defaults of TrackEntry with that tuning.
TrackEntry NewEntry(uint32_t kind, int32_t time, const StringTuning& tuning)
{
    return TrackEntry(kind, time, tuning);
}
} // namespace

Track::Track(int withTempo) : tempo(withTempo)
{
    tuning.SetStandard();
}

Track::~Track()
{
    gripSummaries.clear(true);
    entries.clear(true);
}

void Track::AppendEntry(const TrackEntry& entry)
{
    entries.add(new TrackEntry(entry));
}

TrackEntry* Track::InsertEntry(TrackEntry* entry)
{
    const int count = entries.size();
    // An entry later than the last one shares its time with no other, so the search is skipped.
    if (count > 0 && entry->time <= entries.getUnchecked(count - 1)->time)
    {
        // Beats are left out of the search, so a note at a beat's time does not replace the beat.
        // The hit may lie later than the entry, hence the test for equal times.
        const int found = FindEntryAtOrAfter(entry->time, 0, count - 1, false, true, true);
        if (found >= 0 && entries.getUnchecked(found)->time == entry->time)
        {
            // Deletes the old entry, so pointers to it die; the number of entries stays the same
            // and no position shifts.
            entries.set(found, entry, true);
            return entry;
        }
    }

    // After every entry of the same time.
    const auto later = std::upper_bound(entries.begin(), entries.end(), entry->time,
                                        [](int32_t time, const TrackEntry* e) { return time < e->time; });
    const int position = int(later - entries.begin());
    entries.insert(position, entry);

    // Must run before a new beat is recorded, or its own position would be raised too. Inserting
    // at 3 turns a beat position of 5 into 6.
    for (auto& beat : beatIndex)
        if (beat.second >= position)
            ++beat.second;
    if (IsBeat(*entry))
        beatIndex[entry->time] = position;
    return entry;
}

TrackEntry* Track::InsertEntryCopy(const TrackEntry& entry)
{
    return InsertEntry(new TrackEntry(entry));
}

void Track::InsertMutedCopy(const TrackEntry& source)
{
    TrackEntry muted = NewEntry(TrackEntry::kNotes, source.time, source.tuning);
    for (const TrackNote* n : source.notes)
    {
        if (n == nullptr)
            continue;
        // The flag goes on a copy, so the source's own notes stay unmuted.
        TrackNote copy(*n);
        copy.flags |= TrackNote::kMutedFlag;
        muted.notes.AddCopy(copy);
    }
    InsertEntryCopy(muted);
}

int Track::FindEntryAtOrAfter(int32_t time, int first, int last, bool beats, bool notes, bool steps) const
{
    first = std::max(first, 0);
    last = std::min(last, entries.size() - 1);
    for (;;)
    {
        // Times ascend, so when the last entry is too early the whole range is. This also ends the
        // recursion at once for a lower half that lies before time.
        if (last < first || entries.getUnchecked(last)->time < time)
            return -1;
        if (last - first + 1 < kTrackScanSpan)
            break;
        // The lower half first, so that the lowest qualifying index wins even
        // when the selection skips kinds.
        const int mid = first + (last - first) / 2;
        const int lower = FindEntryAtOrAfter(time, first, mid - 1, beats, notes, steps);
        if (lower != -1)
            return lower;
        // At least 11 entries remain here, so mid is above first and the range shrinks. For 0..10,
        // mid is 5: 0..4 is searched first, then 5..10 is scanned.
        first = mid;
    }
    for (int i = first; i <= last; ++i)
    {
        const TrackEntry& e = *entries.getUnchecked(i);
        if (e.time >= time && KindSelected(e.kind, beats, notes, steps))
            return i;
    }
    return -1;
}

int Track::BeatLength(int index) const
{
    // The nearest beat at or before index. It stays null ahead of the first beat, and the length
    // is then that beat's time, counted from 0.
    const TrackEntry* reference = nullptr;
    if (index >= 0 && index < entries.size())
        for (int i = index; i >= 0 && reference == nullptr; --i)
            if (IsBeat(*entries.getUnchecked(i)))
                reference = entries.getUnchecked(i);

    for (int i = std::max(index + 1, 0); i < entries.size(); ++i)
    {
        const TrackEntry& next = *entries.getUnchecked(i);
        if (IsBeat(next))
            return reference != nullptr ? next.time - reference->time : next.time;
    }
    if (reference == nullptr)
        return 0;
    // The last beat has no successor and runs to the last entry; if it is itself the last entry,
    // its length is 0.
    return entries.getLast()->time - reference->time;
}

float Track::BeatDistance(int start, int end) const
{
    if (start < 0 || end < 0 || start >= entries.size() || end >= entries.size())
        return 0.f;
    // Beats after start up to and including end are counted, so start must not lie behind end.
    // From fraction 0.75 in one beat to 0.25 in the next gives 1 + 0.25 - 0.75 = 0.5.
    int beats = 0;
    for (int i = start + 1; i <= end; ++i)
        if (IsBeat(*entries.getUnchecked(i)))
            ++beats;
    return float(beats) + entries.getUnchecked(end)->fraction - entries.getUnchecked(start)->fraction;
}

float Track::BeatDistanceBetween(const TrackEntry& a, const TrackEntry& b) const
{
    // Searches for the entry's own kind only, so a beat and a note at one time are told apart. An
    // entry that is not in the track stands for the next of its kind.
    const auto positionOf = [this](const TrackEntry& e) {
        return FindEntryAtOrAfter(e.time, 0, entries.size() - 1, e.kind == TrackEntry::kBeat,
                                  e.kind == TrackEntry::kNotes, e.kind == TrackEntry::kStep);
    };
    const int start = positionOf(a);
    const int end = positionOf(b);
    if (start < 0 || end < 0)
        return 0.f;
    return BeatDistance(start, end);
}

int Track::BeatIndexAtOrBefore(int32_t time) const
{
    // The first beat strictly after time; the one before it is the answer. With beats at 0, 500
    // and 1000, time 500 finds 1000 and steps back to 500.
    auto above = beatIndex.upper_bound(time);
    if (above == beatIndex.begin())
        return -1;
    return std::prev(above)->second;
}

bool Track::BeatsMatch(int a, int b) const
{
    const int count = entries.size();
    if (a < 0 || b < 0 || a >= count || b >= count)
        return false;
    int i = IsBeat(*entries.getUnchecked(a)) ? a + 1 : a;
    int j = IsBeat(*entries.getUnchecked(b)) ? b + 1 : b;
    const auto stops = [this, count](int k) { return k >= count || IsBeat(*entries.getUnchecked(k)); };
    // Entries are paired by their order after the beat, not by their times. At least one side has
    // reached its end afterwards, so at most one of the two loops below runs.
    for (; !stops(i) && !stops(j); ++i, ++j)
        if (!TrackNoteList::SameNotes(*entries.getUnchecked(i), *entries.getUnchecked(j)))
            return false;
    for (; !stops(i); ++i)
        if (!entries.getUnchecked(i)->notes.isEmpty())
            return false;
    for (; !stops(j); ++j)
        if (!entries.getUnchecked(j)->notes.isEmpty())
            return false;
    return true;
}

void Track::RetimeFromFractions()
{
    if (entries.isEmpty())
        return;
    int32_t beatTime = entries.getUnchecked(0)->time;
    int length = BeatLength(0);
    for (int i = 0; i < entries.size(); ++i)
    {
        TrackEntry& e = *entries.getUnchecked(i);
        if (IsBeat(e))
        {
            beatTime = e.time;
            // Read before the entries of this beat move: the last beat's length depends on the
            // last entry's time, which this loop may rewrite later.
            length = BeatLength(i);
        }
        else
            e.time = int32_t(std::floor(double(length) * double(e.fraction) + double(beatTime) + 0.5));
    }
}

void Track::ComputeTempo()
{
    if (entries.isEmpty())
    {
        tempo = 0;
        return;
    }
    int weight = 0;
    int sum = 0;
    for (const TrackEntry* e : entries)
    {
        if (!IsBeat(*e))
            continue;
        // The low four bits of a beat's chordType are its weight. A beat with 0 there takes the
        // weight of the beat before it, and beats ahead of the first weight add nothing.
        if ((e->chordType & 0x0f) != 0)
            weight = e->chordType & 0x0f;
        sum += weight;
    }
    const int32_t span = entries.getLast()->time - entries.getFirst()->time;
    // One time for the whole track gives no rate (and no division by zero).
    if (span <= 0)
    {
        tempo = 0;
        return;
    }
    // Span is in ms, hence the factor 1000: a weight sum of 8 over 4000 ms gives 8 * 60 / 4000 *
    // 1000 = 120.
    tempo = int32_t(std::floor(float(sum) * 60.f / float(span) * 1000.f + 0.5f));
}

void Track::ApplyStrumPattern(const TrackEntry& given, const char* pattern, int duration)
{
    // The source is often an entry of this track, which the first strum
    // replaces (and deletes): work from a copy.
    const TrackEntry source(given);
    if (IsBeat(source))
    {
        InsertEntryCopy(source);
        return;
    }
    // Whole ms only: a duration of 502 gives steps of 125. Below 4 the step is 0, and the strums
    // land on one time and replace each other.
    const int step = duration / 4;
    int32_t t = source.time;
    for (const char* c = pattern; *c != '\0'; ++c, t += step)
    {
        TrackEntry working(source);
        working.time = t;
        working.strumCode = TrackNote::kStrumMark;
        switch (*c)
        {
            case 'D':
            case 'U': InsertEntryCopy(working); break;
            case 'X':
            case 'Y': InsertMutedCopy(working); break;
            case 'O':
            {
                TrackEntry open = NewEntry(TrackEntry::kNotes, t, source.tuning);
                open.strumCode = TrackNote::kStrumMark;
                for (uint8_t string = 0; string < 3; ++string)
                    open.notes.AddIfStringFree(TrackNote(string, 0, kOpenStrumVelocity, TrackNote::kStrumMark));
                InsertEntryCopy(open);
                break;
            }
            // Any other character inserts nothing but still takes up a step: "D-U" at 1000 with
            // duration 400 strums at 1000 and 1200.
            default: break;
        }
    }
}

void Track::RenderMidi(juce::MidiBuffer& buffer) const
{
    // The entry's time in ms is used as the buffer's sample position, so whoever reads the buffer
    // must take positions as ms.
    for (const TrackEntry* e : entries)
        for (const TrackNote* n : e->notes)
            if (n != nullptr)
                buffer.addEvent(n->ToMidiMessage(e->tuning), e->time);
}

void Track::FindRepeatedBeats(std::map<int, std::set<int>>& groups) const
{
    // Beat times by the sum of the notes up to the next beat.
    std::map<int, std::vector<int32_t>> beatsByContent;
    const int count = entries.size();
    for (int i = 0; i < count; ++i)
    {
        if (!IsBeat(*entries.getUnchecked(i)))
            continue;
        // The sum only narrows the candidates: 60 + 64 equals 62 + 62, so BeatsMatch still has to
        // compare the notes. Beats without notes share the sum 0.
        int content = 0;
        for (int k = i + 1; k < count && !IsBeat(*entries.getUnchecked(k)); ++k)
        {
            const TrackEntry& e = *entries.getUnchecked(k);
            for (const TrackNote* n : e.notes)
                if (n != nullptr)
                    content += e.tuning.NoteAt(n->string, n->fret);
        }
        beatsByContent[content].push_back(entries.getUnchecked(i)->time);
    }

    const auto firstGroupWith = [&groups](int position) {
        for (auto& group : groups)
            if (group.second.count(position) != 0)
                return &group.second;
        return static_cast<std::set<int>*>(nullptr);
    };
    for (const auto& candidates : beatsByContent)
    {
        const std::vector<int32_t>& times = candidates.second;
        // A group needs three members to survive the pruning below.
        if (times.size() < 3)
            continue;
        for (const int32_t r : times)
            for (const int32_t q : times)
            {
                if (r == q)
                    continue;
                const int a = BeatIndexAtOrBefore(r);
                const int b = BeatIndexAtOrBefore(q);
                // Lengths of 500 and 540 still match, 541 does not. The cheap length test comes
                // before the note comparison.
                if (std::abs(BeatLength(a) - BeatLength(b)) > kBeatLengthTolerance || !BeatsMatch(a, b))
                    continue;
                // Membership chains: with equal notes, lengths 480, 520 and 560 end in one group
                // through 520, although the outer two differ by 80.
                if (std::set<int>* withA = firstGroupWith(a))
                    withA->insert(b);
                else if (std::set<int>* withB = firstGroupWith(b))
                    withB->insert(a);
                else
                    groups[a] = {a, b};
            }
    }
    // erase returns the following group, so the loop never steps from an erased one.
    for (auto group = groups.begin(); group != groups.end();)
        group = group->second.size() <= 2 ? groups.erase(group) : std::next(group);
}
