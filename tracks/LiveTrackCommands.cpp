/*
 * Applies and takes back edits to a live track's event list by erasing, inserting or overwriting
 * events through the track. Copies of the touched events link the two halves: a constructor or Do
 * takes them, and Undo works from them. Where an edit both erases and inserts, it erases first,
 * because events are looked up by start and note and a fresh copy could be taken for an old one.
 * Selections are index ranges with an exclusive end, so erasing and moving select again by time.
 */
#include "tracks/LiveTrackCommands.h"

#include <algorithm>
#include <cmath>

void EraseCommand::Do(LiveTrack& track)
{
    bool found = false;
    for (const TrackEvent& e : saved)
        found = track.EraseMatching(e);
    if (!found)
        return;
    const auto& events = track.Events();
    if (!events.empty())
    {
        // Looks from 1 ms before the first erased start, so 2000 gives 1999, or from the last
        // remaining chord time if that is earlier. With nothing to land on, the selection becomes
        // -1, -1.
        const int e = std::min(events.back().chordTime, saved.front().start - 1);
        const int l = track.FindLastAtOrBefore(e, false, true);
        if (l >= 0)
        {
            track.SelectGroupAt(events[static_cast<size_t>(l)].start);
            track.AnalyseSelection();
            return;
        }
    }
    track.SetSelection(-1, -1);
}

void EraseCommand::Undo(LiveTrack& track)
{
    for (const TrackEvent& e : saved)
        track.Insert(e);
}

void MoveBeatCommand::Do(LiveTrack& track)
{
    const auto& events = track.Events();
    const int count = static_cast<int>(events.size());
    // The selection is read here, not when the command is built, so running Do again starts from
    // the selection of that moment.
    before.clear();
    moved.clear();
    for (int i = std::max(0, track.GetSelectionStart()); i < std::min(count, track.GetSelectionEnd()); ++i)
        before.push_back(events[static_cast<size_t>(i)]);
    if (before.empty())
        return;
    // The originals all go before the first insert; otherwise a moved copy could land on the start
    // and note of an original still to be erased.
    for (const TrackEvent& e : before)
        track.EraseMatching(e);
    const double sixteenth = track.GetSixteenthMs();
    for (TrackEvent e : before)
    {
        e.start += delta;
        // Rounds the shifted chord time to the nearest sixteenth: with 125 ms, 1010 + 125 = 1135
        // gives step 9 and chord time 1125. The start keeps its unsnapped 1135 if it was 1010 too.
        const double steps = std::trunc(std::floor((e.chordTime + delta) / sixteenth + 0.5));
        e.chordTime = static_cast<int32_t>(std::floor(steps * sixteenth + 0.5));
        moved.push_back(track.Insert(e));
    }
    track.SelectGroupAt(moved.front().start);
    track.AnalyseSelection();
}

void MoveBeatCommand::Undo(LiveTrack& track)
{
    if (before.empty())
        return;
    for (const TrackEvent& e : moved)
        track.EraseMatching(e);
    for (const TrackEvent& e : before)
        track.Insert(e);
    track.SelectGroupAt(before.front().start);
    track.AnalyseSelection();
}

void ClearPinCommand::Do(LiveTrack& track)
{
    saved.clear();
    for (TrackEvent& e : track.Events())
        if (e.chordTime == chordTime)
        {
            // The copy must be taken before the lock is overwritten, as Undo restores from it.
            saved.push_back(e);
            e.stringLock = lockValue;
        }
    track.ChordPins().erase(chordTime);
    track.Pins().erase(chordTime);
    track.AnalyseSelection();
}

void ClearPinCommand::Undo(LiveTrack& track)
{
    for (TrackEvent& e : track.Events())
        if (e.chordTime == chordTime)
        {
            // Within the chord the note alone identifies an event; one whose note was not saved
            // stays as it is.
            const auto copy =
                std::find_if(saved.begin(), saved.end(), [&](const TrackEvent& s) { return s.note == e.note; });
            if (copy != saved.end())
                e = *copy;
        }
    track.AnalyseSelection();
}

void PasteChordCommand::Do(LiveTrack& track)
{
    for (const TrackEvent& e : saved)
        track.EraseMatching(e);
    track.InsertGrip(time, grip);
    track.SelectGroupAt(time);
    track.AnalyseSelection();
}

void PasteChordCommand::Undo(LiveTrack& track)
{
    // A fret byte read as signed is negative for an unplayed string, so 255 is skipped. Start and
    // note are enough to find what InsertGrip added.
    for (int s = 0; s < kGripStrings; ++s)
        if (static_cast<int8_t>(grip.frets[s]) >= 0)
        {
            TrackEvent e;
            e.start = time;
            e.note = track.GetTuning().NoteAt(static_cast<uint8_t>(s), grip.frets[s]);
            track.EraseMatching(e);
        }
    for (const TrackEvent& e : saved)
        track.Insert(e);
}

PasteSelectionCommand::PasteSelectionCommand(const LiveTrack& track, int32_t timeMs)
    : time(timeMs), selectionStart(track.GetSelectionStart()), selectionEnd(track.GetSelectionEnd())
{
    // The window is half open: time 1000 takes chord times 900 to 1099.
    for (const TrackEvent& e : track.Events())
        if (e.chordTime >= time - 100 && e.chordTime < time + 100)
            saved.push_back(e);
}

void PasteSelectionCommand::Do(LiveTrack& track)
{
    // The selection is copied before the events it replaces go, which may
    // stand before it in the list.
    const auto& events = track.Events();
    const int count = static_cast<int>(events.size());
    pasted.clear();
    for (int i = std::max(0, selectionStart); i < std::min(count, selectionEnd); ++i)
        pasted.push_back(events[static_cast<size_t>(i)]);
    for (const TrackEvent& e : saved)
        track.EraseMatching(e);
    for (TrackEvent& e : pasted)
    {
        // Written into the stored copies, so that Undo finds them at their new time. A selection
        // of several chords collapses into one.
        e.start = e.chordTime = time;
        track.Insert(e);
    }
    track.AnalyseSelection();
}

void PasteSelectionCommand::Undo(LiveTrack& track)
{
    for (const TrackEvent& e : pasted)
        track.EraseMatching(e);
    for (const TrackEvent& e : saved)
        track.Insert(e);
    track.AnalyseSelection();
}

TransposeCommand::TransposeCommand(const LiveTrack& track, const ChordGrip& g) : grip(g)
{
    const auto& events = track.Events();
    const int count = static_cast<int>(events.size());
    for (int i = std::max(0, track.GetSelectionStart()); i < std::min(count, track.GetSelectionEnd()); ++i)
        if (events[static_cast<size_t>(i)].removed == 0)
            targets.push_back(events[static_cast<size_t>(i)]);
}

void TransposeCommand::Do(LiveTrack& track)
{
    saved.clear();
    auto& events = track.Events();
    for (const TrackEvent& target : targets)
    {
        const int i = track.FindMatching(target);
        if (i < 0)
            continue;
        TrackEvent& e = events[static_cast<size_t>(i)];
        saved.push_back(e);
        // The lowest string index that plays the note wins; an event whose note is not in the grip
        // keeps its string. Start and note do not change, so Undo can still find the event.
        for (int s = 0; s < kGripStrings; ++s)
            if (static_cast<int8_t>(grip.frets[s]) >= 0 &&
                track.GetTuning().NoteAt(static_cast<uint8_t>(s), grip.frets[s]) == e.note)
            {
                e.string = s;
                e.stringLock = -1;
                break;
            }
    }
}

void TransposeCommand::Undo(LiveTrack& track)
{
    auto& events = track.Events();
    for (const TrackEvent& copy : saved)
    {
        const int i = track.FindMatching(copy);
        if (i >= 0)
            events[static_cast<size_t>(i)] = copy;
    }
    track.AnalyseSelection();
}
