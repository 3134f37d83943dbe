// The grip steps of the live track's annotation pass: chord groups and their
// candidate grips (setting aside notes no grip fits), the choice of one grip
// per group along the chord segments, and the strings of the notes. Track
// thread (or a caller holding the list lock). groupGrips grows to the number
// of chord times and chordPosition to the highest chord segment, so long
// lists never index past them.
#include "tracks/LiveTrack.h"

#include <algorithm>
#include <bitset>
#include <cfloat>
#include <cmath>

namespace live_track_grips
{
const StringTuning& Standard()
{
    static const StringTuning tuning = [] {
        StringTuning t;
        t.SetStandard();
        return t;
    }();
    return tuning;
}

bool Fretted(uint8_t fret)
{
    return fret >= 1 && fret != kGripNotPlayed;
}

bool OnString(const TrackEvent& e)
{
    return e.string >= 0 && e.string < kGripStrings;
}

// Whether the grip plays every string-locked note of the kept events on its string.
bool KeepsLockedStrings(const Grip& grip, const std::vector<TrackEvent>& events, const std::vector<size_t>& kept)
{
    for (size_t k : kept)
    {
        const TrackEvent& e = events[k];
        if (e.stringLock != -1 || !OnString(e))
            continue;
        const auto s = static_cast<uint8_t>(e.string);
        if (grip.fret[s] != Standard().FretOf(s, static_cast<uint8_t>(e.note)))
            return false;
    }
    return true;
}

// The place in kept of the note to set aside when no grip fits: one that
// shares a user string with another (from the last), else one sitting on
// another's user string (from the first), else the quietest and shortest,
// locked notes counting a hundred times.
size_t NoteToSetAside(const std::vector<TrackEvent>& events, const std::vector<size_t>& kept)
{
    auto fixedOfOther = [&](size_t self, int32_t string) {
        for (size_t k = 0; k < kept.size(); ++k)
            if (k != self && events[kept[k]].fixedString == string)
                return true;
        return false;
    };
    for (size_t k = kept.size(); k-- > 0;)
    {
        const int32_t fixed = events[kept[k]].fixedString;
        if (fixed >= 0 && fixedOfOther(k, fixed))
            return k;
    }
    for (size_t k = 0; k < kept.size(); ++k)
    {
        const TrackEvent& e = events[kept[k]];
        if (e.string >= 0 && e.fixedString < 0 && fixedOfOther(k, e.string))
            return k;
    }
    size_t quietest = 0;
    int64_t least = INT64_MAX;
    for (size_t k = 0; k < kept.size(); ++k)
    {
        const TrackEvent& e = events[kept[k]];
        int64_t weight = static_cast<int64_t>(e.level) * e.frames;
        if (e.stringLock == -1)
            weight *= 100;
        if (weight < least)
        {
            least = weight;
            quietest = k;
        }
    }
    return quietest;
}

// How far a grip lies from the target fret: its mean fretted fret's distance,
// plus 1,000 when its lowest fretted fret lies below the target.
float DistanceFromTarget(const Grip& grip, int32_t target)
{
    int fretted = 0, sum = 0, low = 0;
    for (uint8_t fret : grip.fret)
        if (Fretted(fret))
        {
            low = fretted == 0 ? fret : std::min(low, static_cast<int>(fret));
            sum += fret;
            ++fretted;
        }
    const float mean = fretted > 0 ? static_cast<float>(sum) / static_cast<float>(fretted) : 0.0f;
    float distance = std::abs(static_cast<float>(target) - mean);
    if (fretted > 0 && low < target)
        distance += 1000.0f;
    return distance;
}
} // namespace live_track_grips

void LiveTrack::FindGroupGrips()
{
    using namespace live_track_grips;
    const size_t n = events.size();
    size_t runs = 0;
    for (size_t i = 0; i < n; ++i)
        if (i == 0 || events[i].chordTime != events[i - 1].chordTime)
            ++runs;
    for (std::vector<Grip>& grips : groupGrips)
        grips.clear();
    groupGrips.resize(std::max(runs, static_cast<size_t>(kGroups)));

    std::vector<size_t> kept, aside;
    std::vector<uint8_t> notes;
    std::vector<Grip> candidates;
    int32_t group = 0;
    for (size_t i = 0; i < n; ++group)
    {
        size_t end = i;
        kept.clear();
        aside.clear();
        for (; end < n && events[end].chordTime == events[i].chordTime; ++end)
        {
            events[end].group = group;
            const auto twin =
                std::find_if(kept.begin(), kept.end(), [&](size_t k) { return events[k].note == events[end].note; });
            if (twin == kept.end())
                kept.push_back(end);
            else if (events[end].frames >= events[*twin].frames)
            {
                aside.push_back(*twin); // the shorter (or earlier) of a note struck twice
                kept.erase(twin);
                kept.push_back(end);
            }
            else
                aside.push_back(end);
        }
        while (!kept.empty())
        {
            notes.clear();
            for (size_t k : kept)
                notes.push_back(static_cast<uint8_t>(events[k].note));
            candidates.clear();
            FindGrips(Standard(), notes.data(), static_cast<int32_t>(notes.size()), candidates);
            candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                            [&](const Grip& g) { return !KeepsLockedStrings(g, events, kept); }),
                             candidates.end());
            if (!candidates.empty())
            {
                groupGrips[static_cast<size_t>(group)].swap(candidates);
                for (size_t k : kept)
                    events[k].removed = 0;
                break;
            }
            const size_t k = NoteToSetAside(events, kept);
            aside.push_back(kept[k]);
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
        }
        for (size_t k : aside)
            events[k].removed = 1;
        i = end;
    }
}

void LiveTrack::ChooseGrips()
{
    using namespace live_track_grips;
    chosenGrip.assign(groupGrips.size(), -1);
    const size_t n = events.size();
    struct Choice
    {
        size_t group;
        int32_t grip;
    };
    std::vector<Choice> choices;
    int32_t target = 0;
    for (size_t i = 0; i < n;)
    {
        const int32_t chord = events[i].chord;
        const auto pinned = chordPins.find(events[i].chordTime);
        if (pinned != chordPins.end())
            target = pinned->second;
        choices.clear();
        float total = 0.0f;
        size_t end = i;
        for (; end < n && events[end].chord == chord; ++end)
        {
            const int32_t group = events[end].group;
            if (group < 0 || static_cast<size_t>(group) >= groupGrips.size())
                continue;
            if (end > i && events[end - 1].group == group)
                continue; // one choice per group
            const std::vector<Grip>& grips = groupGrips[static_cast<size_t>(group)];
            // A pin that no longer names a grip of the group is ignored.
            const auto pin = pins.find(events[end].chordTime);
            const bool usePin =
                pin != pins.end() && pin->second >= 0 && static_cast<size_t>(pin->second) < grips.size();
            int32_t best = -1;
            float nearest = 0.0f;
            for (size_t g = 0; g < grips.size(); ++g)
            {
                if (usePin && static_cast<int32_t>(g) != pin->second)
                    continue;
                const float distance = DistanceFromTarget(grips[g], target);
                if (best < 0 || distance < nearest)
                {
                    best = static_cast<int32_t>(g);
                    nearest = distance;
                }
            }
            total += best < 0 ? FLT_MAX : nearest;
            if (best >= 0)
                choices.push_back({static_cast<size_t>(group), best});
        }
        int low = 0, high = 0;
        std::bitset<kGripStrings * 256> played;
        for (const Choice& c : choices)
            for (size_t s = 0; s < kGripStrings; ++s)
            {
                const uint8_t fret = groupGrips[c.group][static_cast<size_t>(c.grip)].fret[s];
                if (fret == kGripNotPlayed)
                    continue;
                played.set(s * 256 + fret);
                if (!Fretted(fret))
                    continue;
                low = low == 0 ? fret : std::min(low, static_cast<int>(fret));
                high = std::max(high, static_cast<int>(fret));
            }
        const float score =
            (static_cast<float>(std::abs(low - high)) / 10.0f + static_cast<float>(played.count())) * total;
        const int32_t position = score < FLT_MAX ? low : 0;
        if (score < FLT_MAX)
            for (const Choice& c : choices)
                chosenGrip[c.group] = c.grip;
        if (chord >= 0)
        {
            if (static_cast<size_t>(chord) >= chordPosition.size())
                chordPosition.resize(static_cast<size_t>(chord) + 1, 0);
            chordPosition[static_cast<size_t>(chord)] = position;
        }
        target = position;
        i = end;
    }
}

void LiveTrack::AssignStrings()
{
    using namespace live_track_grips;
    for (TrackEvent& e : events)
    {
        const int choice = ChosenGrip(e.group);
        if (choice < 0)
            continue;
        const Grip& grip = groupGrips[static_cast<size_t>(e.group)][static_cast<size_t>(choice)];
        for (uint8_t s = 0; s < kGripStrings; ++s)
            if (grip.fret[s] != kGripNotPlayed && Standard().NoteAt(s, grip.fret[s]) == e.note)
            {
                e.string = s;
                break;
            }
    }
}

int LiveTrack::ChosenGrip(int group) const
{
    if (group < 0 || static_cast<size_t>(group) >= chosenGrip.size())
        return -1;
    return chosenGrip[static_cast<size_t>(group)];
}

int LiveTrack::CountLockedMatches(const std::vector<TrackEvent*>& events, const Grip& grip)
{
    using namespace live_track_grips;
    int matches = 0;
    for (const TrackEvent* e : events)
        if (OnString(*e) && e->stringLock == -1 &&
            grip.fret[e->string] == Standard().FretOf(static_cast<uint8_t>(e->string), static_cast<uint8_t>(e->note)))
            ++matches;
    return matches;
}
