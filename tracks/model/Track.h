#pragma once

#include "core/StringTuning.h"
#include "tracks/model/TrackEntry.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <set>

class TrackDocument;

// One guitar part as a time-ordered list of entries (notes, beats, quantiser
// steps, grip summaries) with its tuning, tempo and the positions of its
// beats by time. The track owns its entries: InsertEntry takes the entry it
// is given, every other operation inserts copies. Used by one thread at a
// time (no lock); every change may allocate, so never on the audio thread.
// Lookups give -1 or 0 when there is nothing to find.
class Track : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Track>;

    explicit Track(int tempo);
    ~Track() override;

    juce::OwnedArray<TrackEntry> entries; // ascending time
    TrackDocument* document = nullptr;    // owner, for beat pinning
    int16_t trackCode = 0;                // 9: no finger annotation
    juce::OwnedArray<TrackEntry> gripSummaries;
    std::map<int32_t, int32_t> beatIndex; // beat time -> entry position
    int32_t tempo = 0;                    // beats per minute
    StringTuning tuning;                  // standard; copied into new entries

    // A copy at the end; the caller keeps the time order, beatIndex is left.
    void AppendEntry(const TrackEntry& entry);
    // Takes ownership and inserts by time: a note or step entry at the time of
    // another note or step entry replaces it; otherwise the entry goes after
    // every entry of its time and later beat positions move up by one.
    TrackEntry* InsertEntry(TrackEntry* entry);
    TrackEntry* InsertEntryCopy(const TrackEntry& entry);
    // A note entry at the source's time holding muted copies of its notes.
    void InsertMutedCopy(const TrackEntry& source);

    // The first index in first..last whose entry is at or after time and of a
    // selected kind (beats 1, notes 0, steps 2); -1 when none.
    int FindEntryAtOrAfter(int32_t time, int first, int last, bool beats, bool notes, bool steps) const;
    // Length in ms of the beat holding entry index (to the last entry after
    // the last beat); 0 without beats.
    int BeatLength(int index) const;
    // Beats from entry start to entry end, with their fractions.
    float BeatDistance(int start, int end) const;
    // BeatDistance of the two entries' own positions, found by time and kind;
    // 0 when either is not found.
    float BeatDistanceBetween(const TrackEntry& a, const TrackEntry& b) const;
    // Position of the last beat at or before time; -1 when none.
    int BeatIndexAtOrBefore(int32_t time) const;
    // Whether the entries after the beats at positions a and b carry the
    // same notes (entries without notes at the end of the longer side).
    bool BeatsMatch(int a, int b) const;
    // Times of the entries that are not beats from their fractions.
    void RetimeFromFractions();
    // Weighted beats per minute over the track; 0 when the track is empty or
    // its first and last entries share one time.
    void ComputeTempo();

    // One message per note of every entry, at the entry's time.
    void RenderMidi(juce::MidiBuffer& buffer) const;
    // Entries along a pattern ("D"/"U" strums, "X"/"Y" muted, "O" three open
    // strings), one per quarter of duration from the source's time.
    void ApplyStrumPattern(const TrackEntry& source, const char* pattern, int duration);
    // Adds groups (first beat position -> beat positions) of three or more
    // beats of equal notes and lengths within 40 ms; the given groups take
    // part and lose their members of two or fewer too.
    void FindRepeatedBeats(std::map<int, std::set<int>>& groups) const;

    // Quantising onto sixteen steps per beat: the notes of every note entry
    // go to the step nearest to the entry's place in its beat (a beat of
    // length 0 puts them in step 0), and each beat after the first entry is
    // preceded by its sixteen step entries (kind 0 with notes, else kind 2).
    // A note entry in the last thirty-second of a beat goes to step 0 of the
    // next beat; note entries after the last beat, step entries and grip
    // summaries are dropped.
    // A new track with this track's tuning and tempo; this track is unchanged.
    Ptr QuantisedCopy() const;
    // Rewrites the entries in place (every pointer to an old entry dies);
    // gripSummaries and beatIndex stay as they are.
    void Quantise();

    // Beat pinning (TrackPinCommand.h): moves the beat at entry index to time
    // and fixes it there; the beats up to the nearest pinned ones move with
    // it in every track of the document and the other entries follow through
    // their fractions. False, with every time as it was, when the track has
    // no document, index is no beat, or beats end up closer than 250 ms; on
    // success the command joins the document's history.
    class PinCommand;
    bool PinBeat(int index, int time);
    // Old times by track, then by entry position.
    using SavedTimes = std::map<Track*, std::map<int32_t, int32_t>>;
    // Gives the beat of the same beat number (the root of the beat at index)
    // the time in every track of the document, in order, recording each old
    // time in saved; false when index is no beat or a track lacks that beat
    // (the tracks after it keep their times).
    bool SetBeatTime(int index, int time, SavedTimes& saved);
    // SetBeatTime with the time rounded half up.
    bool SetBeatTimeRounded(int index, float time, SavedTimes& saved);
    // Position of the beat of that order (0 the first beat); -1 when none.
    int BeatPositionOfOrder(int order) const;
    // Number of beats before the entry at index.
    int BeatOrderOf(int index) const;
};
