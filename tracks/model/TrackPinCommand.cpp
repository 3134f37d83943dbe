/*
 * Moves one beat to a new time as a command that can be undone, and carries the beats around it
 * along. Do takes back an earlier pin of the same beat, moves the beats, has the tracks retime
 * from their fractions, stores the pin and then checks the result, undoing itself when the order
 * of times is broken. MoveBeats passes saved to the track's setters, and Undo puts back the times
 * found there before retiming again.
 */
#include "tracks/model/TrackPinCommand.h"

#include "tracks/model/TrackDocument.h"

#include <algorithm>
#include <vector>

namespace
{
// Closer than this (ms) a beat may not follow the previous beat, nor may an
// entry lie before the one ahead of it.
constexpr int32_t kPinnedBeatGap = 250;
// Low enough that the first entry and the first beat pass both distance tests.
constexpr int32_t kNoTimeYet = -99999;

bool IsBeatAt(const Track& track, int index)
{
    return index >= 0 && index < track.entries.size() && track.entries.getUnchecked(index)->kind == TrackEntry::kBeat;
}
} // namespace

Track::PinCommand::PinCommand(juce::OwnedArray<Command>& commands, Track& pinned, int position, int newTime)
    : history(&commands), track(&pinned), index(position), time(newTime)
{
}

bool Track::PinCommand::Do()
{
    if (track->document == nullptr || !IsBeatAt(*track, index))
        return false;
    // Must come first: taking the earlier pin back restores the beat times, so MoveBeats measures
    // its shift from them and not from an already moved beat.
    ReplaceEarlierPinOfThisBeat();
    MoveBeats();
    RetimeDocument();

    std::map<int32_t, int32_t>& pins = track->document->pins;
    const int order = track->BeatOrderOf(index);
    // Asked before the write below, which creates the key and would make the answer always true.
    pinExisted = pins.count(order) != 0;
    pins[order] = time;

    if (PinnedTrackIsValid())
        return true;
    Undo();
    return false;
}

bool Track::PinCommand::Undo()
{
    TrackDocument* document = track->document;
    if (!pinExisted && document != nullptr)
        document->pins.erase(track->BeatOrderOf(index));
    // The saved times are keyed by track and entry index; an index past the end is passed over.
    for (const auto& byTrack : saved)
        for (const auto& old : byTrack.second)
            if (old.first < byTrack.first->entries.size())
                byTrack.first->entries.getUnchecked(old.first)->time = old.second;
    RetimeDocument();
    return true;
}

// A pin of the same beat right after another first takes the other back, so
// that the history holds one command per run of pins of a beat.
void Track::PinCommand::ReplaceEarlierPinOfThisBeat()
{
    if (history->isEmpty())
        return;
    // The history can hold other kinds of command, for which the cast gives null.
    auto* last = dynamic_cast<PinCommand*>(history->getLast());
    if (last != nullptr && last->track == track && last->index == index && last->Undo())
        history->removeLast(1, true);
}

void Track::PinCommand::MoveBeats()
{
    const juce::OwnedArray<TrackEntry>& entries = track->entries;
    std::vector<int> pinned;
    for (const auto& pin : track->document->pins)
    {
        const int position = track->BeatPositionOfOrder(pin.first);
        // A pin whose beat has no position in this track is left out.
        if (position >= 0)
            pinned.push_back(position);
    }
    std::sort(pinned.begin(), pinned.end());

    // Read before anything moves, since the shift and both stretches are measured from the old
    // time.
    const int32_t m = entries.getUnchecked(index)->time;
    const int32_t end = entries.getLast()->time;
    int prev = -1;
    int next = -1;
    for (const int position : pinned)
    {
        const int32_t t = entries.getUnchecked(position)->time;
        // The strict comparisons leave out the beat itself if it is already pinned, and keep the
        // distances used as divisors below from being zero.
        if (t < m && (prev < 0 || t > entries.getUnchecked(prev)->time))
            prev = position;
        // A pin at the last entry's time does not count as next, so the beats after this one are
        // then shifted, not stretched.
        if (t > m && t < end && (next < 0 || t < entries.getUnchecked(next)->time))
            next = position;
    }

    const int32_t shift = time - m;
    const auto shiftBeats = [&](int first, int last) {
        for (int p = first; p <= last; ++p)
            if (IsBeatAt(*track, p))
                track->SetBeatTime(p, entries.getUnchecked(p)->time + shift, saved);
    };
    const auto stretchBeats = [&](int first, int last, const auto& moved) {
        for (int p = first; p <= last; ++p)
            if (IsBeatAt(*track, p))
                track->SetBeatTimeRounded(p, moved(float(entries.getUnchecked(p)->time)), saved);
    };
    const float beatTime = float(m);
    const float newTime = float(time);
    // With no pin to hold either side, the whole track moves by the same amount.
    if (prev < 0 && next < 0)
    {
        shiftBeats(0, entries.size() - 1);
        return;
    }
    if (next >= 0)
    {
        // From the beat up to the next pin: next stays, the beat goes to time.
        const float nextTime = float(entries.getUnchecked(next)->time);
        // Starts after the beat, while the part before it ends on the beat, so the beat moves only
        // once. With the beat going from 1000 to 1500 and next at 3000, a beat at 2000 lands on
        // 1500 * 1000 / 2000 + 1500 = 2250.
        stretchBeats(index + 1, next,
                     [&](float t) { return (nextTime - newTime) * (t - beatTime) / (nextTime - beatTime) + newTime; });
    }
    else
        shiftBeats(index + 1, entries.size() - 1);
    if (prev >= 0)
    {
        const float prevTime = float(entries.getUnchecked(prev)->time);
        // Here prev stays in place. With prev at 0 and the beat going from 1000 to 1500, a beat at
        // 500 lands on 1500 * 500 / 1000 = 750.
        stretchBeats(prev, index,
                     [&](float t) { return (newTime - prevTime) * (t - prevTime) / (beatTime - prevTime) + prevTime; });
    }
    else
        shiftBeats(0, index);
}

bool Track::PinCommand::PinnedTrackIsValid() const
{
    int32_t previousEntry = kNoTimeYet;
    int32_t previousBeat = kNoTimeYet;
    for (const TrackEntry* e : track->entries)
    {
        // An entry may lie up to 250 ms before the one ahead of it: after 1000, 750 passes and 749
        // fails.
        if (e->time + kPinnedBeatGap < previousEntry)
            return false;
        if (e->kind == TrackEntry::kBeat)
        {
            // Beats are held to a stricter rule: after a beat at 1000, one at 1250 passes and 1249
            // fails.
            if (e->time - kPinnedBeatGap < previousBeat)
                return false;
            previousBeat = e->time;
        }
        previousEntry = e->time;
    }
    return true;
}

void Track::PinCommand::RetimeDocument()
{
    // All tracks of the document are retimed, not just the pinned one.
    if (track->document != nullptr)
        for (const Track::Ptr& t : track->document->tracks)
            t->RetimeFromFractions();
}
