// The live track's edit entry points (any thread), the selection helpers and
// the selection analysis (track thread, list lock held).

#include "tracks/LiveTrack.h"
#include "tracks/LiveTrackCommands.h"

#include <algorithm>
#include <cmath>

namespace
{
// Open strings, fret 0, count as played; bytes from 128 up turn negative and do not.
bool IsGripStringPlayed(uint8_t fret)
{
    return static_cast<int8_t>(fret) >= 0;
}
} // namespace

// Stores the range as given, end exclusive, with -1, -1 for none; AnalyseSelection clamps it to
// the list. The JUCE lock is re-entrant, so commands already holding it may call this.
void LiveTrack::SetSelection(int start, int end)
{
    const juce::ScopedLock held(lock);
    selectionStart = start;
    selectionEnd = end;
}

// Returns semitones above C, 0 to 11, or -1 if the name does not start with a capital A to G. Only
// the second character can alter the letter.
int LiveTrack::RootOfChordName(const juce::String& name)
{
    static constexpr int kLetters[7] = {9, 11, 0, 2, 4, 5, 7}; // A .. G
    if (name.isEmpty() || name[0] < 'A' || name[0] > 'G')
        return -1;
    int root = kLetters[name[0] - 'A'];
    // A flat adds 11 rather than subtracting 1, which keeps the sum positive for the remainder: Bb
    // is 11 + 11 = 22, giving 10, and Cb is 11.
    if (name.length() > 1 && name[1] == 'b')
        root += 11;
    else if (name.length() > 1 && name[1] == '#')
        root += 1;
    return root % 12;
}

int LiveTrack::KindOfChordName(const juce::String& name)
{
    // The first match wins, so an ending must stand before any shorter one it ends with. "Am7" has
    // to meet "m7" (6) before "7" (5), and "Cdim" has to meet "dim" (2) before "m" (1). A name
    // with none of these endings is kind 0.
    static const struct
    {
        const char* ending;
        int kind;
    } kEndings[] = {{"add2", 15}, {"sus4", 14}, {"sus2", 13}, {"maj9", 12}, {"m9", 11},
                    {"9", 10},    {"aug7", 9},  {"dim7", 8},  {"maj7", 7},  {"m7", 6},
                    {"7", 5},     {"5", 4},     {"aug", 3},   {"dim", 2},   {"m", 1}};
    for (const auto& e : kEndings)
        if (name.endsWith(e.ending))
            return e.kind;
    return 0;
}

// Builds a grip from the selected events that are not removed, finds the nearest one in gripMap
// and reads root and kind from that grip's name. An empty selection sets all three results to -1.
void LiveTrack::AnalyseSelection()
{
    const juce::ScopedLock held(lock);
    ChordGrip own;
    bool any = false;
    const int count = static_cast<int>(events.size());
    for (int i = std::max(0, selectionStart); i < std::min(count, selectionEnd); ++i)
    {
        const TrackEvent& e = events[static_cast<size_t>(i)];
        if (e.removed != 0)
            continue;
        any = true;
        // A string outside the range is counted as string 0, which keeps the index into frets
        // valid.
        const int s = e.string >= 0 && e.string < kGripStrings ? e.string : 0;
        own.frets[s] = static_cast<uint8_t>(tuning.FretOf(static_cast<uint8_t>(s), static_cast<uint8_t>(e.note)));
    }
    if (!any)
    {
        selectedGrip = selectedRoot = selectedKind = -1;
        return;
    }
    // Also the cut-off: a grip at distance 100 or more is not accepted. The strict comparison
    // below leaves ties with the grip met first. The index kept is the place within its name's
    // list, so it means nothing without that name.
    int best = 100;
    selectedGrip = -1;
    const juce::String* bestName = nullptr;
    for (const auto& [name, grips] : gripMap)
        for (size_t g = 0; g < grips.size(); ++g)
        {
            const int d = own.Distance(grips[g]);
            if (d < best)
            {
                best = d;
                selectedGrip = static_cast<int>(g);
                bestName = &name;
            }
        }
    // A single note is named by its own pitch, not by the nearest grip: note 64 gives 64 % 12 = 4,
    // which is E. The grip index found above stays.
    if (own.IsSingleNote())
    {
        const int lowest = own.LowestNote(tuning);
        selectedRoot = lowest < 0 ? -1 : lowest % 12;
        selectedKind = -1;
        return;
    }
    // Several strings and no grip near: there is no name to read.
    selectedRoot = bestName != nullptr ? RootOfChordName(*bestName) : -1;
    selectedKind = bestName != nullptr ? KindOfChordName(*bestName) : -1;
}

// Takes the event nearest to t and widens both ways while the neighbours share its group. With
// groups 3, 4, 4, 5 and a hit at index 2, the selection becomes 1 to 3, end exclusive.
void LiveTrack::SelectGroupAt(double t)
{
    const juce::ScopedLock held(lock);
    const int i = FindNearest(t, false);
    if (i < 0)
    {
        selectionStart = selectionEnd = -1;
        return;
    }
    const int group = events[static_cast<size_t>(i)].group;
    int first = i;
    int last = i;
    while (first > 0 && events[static_cast<size_t>(first - 1)].group == group)
        --first;
    while (last + 1 < static_cast<int>(events.size()) && events[static_cast<size_t>(last + 1)].group == group)
        ++last;
    selectionStart = first;
    selectionEnd = last + 1;
}

TrackEvent LiveTrack::MakeEvent(int time, int string, int fret, int level, int frames) const
{
    TrackEvent e;
    e.start = e.chordTime = time;
    e.note = tuning.NoteAt(static_cast<uint8_t>(string), fret);
    e.string = string;
    e.fixedString = -1;
    e.level = level;
    e.frames = frames;
    return e;
}

// Gives every note the same start and chord time, which PasteChordCommand::Undo relies on to find
// them. Unlike MakeEvent's default of -1, fixedString holds the grip's string.
void LiveTrack::InsertGrip(int time, const ChordGrip& grip)
{
    const juce::ScopedLock held(lock);
    for (int s = 0; s < kGripStrings; ++s)
        if (IsGripStringPlayed(grip.frets[s]))
        {
            TrackEvent e = MakeEvent(time, s, grip.frets[s], 64, 50);
            e.fixedString = s;
            e.stringLock = -1;
            Insert(e);
        }
}

void LiveTrack::PasteSelectionAt(int time, int start, int end)
{
    const juce::ScopedLock held(lock);
    // Copied first, because inserting changes the list that start and end index. Nothing is erased
    // here, unlike in PasteSelectionCommand.
    std::vector<TrackEvent> copies;
    const int count = static_cast<int>(events.size());
    for (int i = std::max(0, start); i < std::min(count, end); ++i)
        copies.push_back(events[static_cast<size_t>(i)]);
    for (TrackEvent& e : copies)
    {
        e.start = e.chordTime = time;
        Insert(e);
    }
}

// Entry points -------------------------------------------------------------

void LiveTrack::EraseChordAtPosition()
{
    // The position is rounded to a whole millisecond and must equal a chord time exactly;
    // otherwise nothing is queued.
    const int at = static_cast<int>(std::floor(GetPosition() + 0.5));
    std::vector<TrackEvent> erased;
    {
        const juce::ScopedLock held(lock);
        for (const TrackEvent& e : events)
            if (e.chordTime == at)
                erased.push_back(e);
    }
    if (!erased.empty())
        Enqueue(new EraseCommand(std::move(erased)));
}

void LiveTrack::EraseSelection()
{
    std::vector<TrackEvent> erased;
    {
        const juce::ScopedLock held(lock);
        const int count = static_cast<int>(events.size());
        // A selection of -1, -1 makes this loop empty, so no command is queued.
        for (int i = std::max(0, selectionStart); i < std::min(count, selectionEnd); ++i)
            erased.push_back(events[static_cast<size_t>(i)]);
    }
    if (!erased.empty())
        Enqueue(new EraseCommand(std::move(erased)));
}

void LiveTrack::MoveSelectionEarlier()
{
    // The step is cut to whole milliseconds, the same size in both directions: a sixteenth of
    // 125.7 ms moves by 125. The command reads the selection only when it runs.
    Enqueue(new MoveBeatCommand(-static_cast<int32_t>(sixteenthMs)));
}

void LiveTrack::MoveSelectionLater()
{
    Enqueue(new MoveBeatCommand(static_cast<int32_t>(sixteenthMs)));
}

void LiveTrack::ClearPin(int chordTime, int lockValue)
{
    Enqueue(new ClearPinCommand(chordTime, lockValue));
}

void LiveTrack::PasteChord(const ChordGrip& grip, int time)
{
    Enqueue(new PasteChordCommand(time, grip));
}

void LiveTrack::PasteSelection(int time)
{
    PasteSelectionCommand* command = nullptr;
    {
        // The constructor reads the events and the selection, so it needs the lock; queueing waits
        // until the lock is released.
        const juce::ScopedLock held(lock);
        command = new PasteSelectionCommand(*this, time);
    }
    Enqueue(command);
}

void LiveTrack::Transpose(const ChordGrip& grip)
{
    TransposeCommand* command = nullptr;
    {
        const juce::ScopedLock held(lock);
        command = new TransposeCommand(*this, grip);
    }
    Enqueue(command);
}

bool LiveTrack::NextGrip()
{
    return StepGrip(1);
}

bool LiveTrack::PreviousGrip()
{
    return StepGrip(-1);
}

// Works at once under the lock instead of queueing a command. A pin maps a chord time to an index
// in its group's grip list; stepping moves that index and asks for a new annotation. Returns false
// if there is no valid selection, no grip list for the group or no starting grip.
bool LiveTrack::StepGrip(int step)
{
    const juce::ScopedLock held(lock);
    const int count = static_cast<int>(events.size());
    if (selectionStart < 0 || selectionStart >= count)
        return false;
    const TrackEvent& first = events[static_cast<size_t>(selectionStart)];
    const int32_t t = first.chordTime;
    const int group = first.group;
    if (group < 0 || group >= static_cast<int>(groupGrips.size()))
        return false;
    const std::vector<Grip>& grips = groupGrips[static_cast<size_t>(group)];
    auto pin = pins.find(t);
    if (pin == pins.end())
    {
        // Without a pin, the step starts from the grip the selected events form now.
        Grip own;
        for (int i = selectionStart; i < std::min(count, selectionEnd); ++i)
        {
            const TrackEvent& e = events[static_cast<size_t>(i)];
            if (e.removed == 0 && e.string >= 0 && e.string < kGripStrings)
                own.fret[e.string] =
                    static_cast<uint8_t>(tuning.FretOf(static_cast<uint8_t>(e.string), static_cast<uint8_t>(e.note)));
        }
        // Searches from the back, so the last of equal grips is taken. For index 3 of 5, rend -
        // found is 4, and subtracting 1 gives 3.
        const auto found = std::find(grips.rbegin(), grips.rend(), own);
        if (found == grips.rend())
            return false;
        pin = pins.emplace(t, static_cast<int32_t>(grips.rend() - found) - 1).first;
    }
    // The index stops at either end instead of wrapping; the call still returns true and requests
    // the annotation.
    if (step > 0 && pin->second + 1 < static_cast<int>(grips.size()))
        ++pin->second;
    else if (step < 0 && pin->second > 0)
        --pin->second;
    annotateRequest = true;
    return true;
}
