#pragma once

#include "core/OndrelFrame.h"
#include "core/StringTuning.h"
#include "tracks/TrackEvent.h"
#include "tracks/chords/ChordGripMap.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A live recording of what is played: note starts and ends become
// TrackEvents against a tempo grid. The player hands the track one note frame
// per block on the audio thread (ProcessFrame); events cross to the track's
// own thread through the event queue. The thread object exists with the track
// but is not started here.
//
// The message thread starts and stops the track while the audio thread may be
// in ProcessFrame. Both sides take the track's frame lock, the audio side only
// by trying it: a frame that meets a start or stop in progress is skipped, so
// the open-note slots, the second frame and the position are never written
// from two threads at once and the event queue has one producer at a time.
//
// The list lock guards the event list, the selection, the pins, groupGrips and
// chordPosition. The track thread holds it while it drains the queues, runs a
// command or annotates; the edit entry points take it to read the selection
// and the list (and grip stepping to write the pins). The audio thread only
// tries it: a playback step that finds it held still advances the position
// but leaves the sounding notes and lastPassed for the next frame.
class LiveTrack : public juce::ReferenceCountedObject, public juce::Thread
{
public:
    static constexpr int kReservedEvents = 100000;
    static constexpr int kPositions = 1000;
    static constexpr int kGroups = 1000;

    // An undoable edit, queued to the track's thread; a null command is undo.
    class Command
    {
    public:
        virtual void Undo(LiveTrack& track) = 0;
        virtual ~Command() = default;
        virtual void Do(LiveTrack& track) = 0;
    };

    LiveTrack();
    ~LiveTrack() override;

    // Message thread ----------------------------------------------------------
    // Stops the recording (flushing open notes), empties the events and the
    // per-position state, sets the tempo and the sixteenth length, position 0.
    void Start(int bpm);
    // The player's part of a start: second frame emptied, playing and
    // recording set, every open-note slot freed (without sending it), events
    // emptied.
    void ArmRecording();
    // Empties the second frame and clears playing; when the track was
    // recording, pushes every open note into the event queue (slot order),
    // frees it and seeks to 0.
    void StopRecording();
    // StopRecording (the player's stop).
    void Stop() { StopRecording(); }
    // Play position in ms; lastPassed becomes the index of the last event not
    // removed whose start is at or before it (-1 when none).
    void Seek(int positionMs);
    // The player's play: stops the track, then runs it without recording.
    void Play();
    // Playback speed in percent (100 = as recorded).
    void SetSpeedPercent(int percent) { speedPercent = percent; }
    // Queues an edit for the track's thread; false (command deleted) when the
    // queue is full.
    bool Enqueue(Command* command);

    // Audio thread ------------------------------------------------------------
    // While recording, a voice of age 1 opens the slot of its note (a note
    // struck again first sends its earlier event), the second frame of a note
    // sets its level, every frame counts; a slot whose note no voice carries
    // any more is sent to the event queue and freed. While playing the
    // position advances by the frame's duration.
    void ProcessFrame(const OndrelFrame& frame);

    // Track thread ------------------------------------------------------------
    // Drains the event queue into the event list (events of level 0 are
    // dropped), runs queued commands and annotates (DrainQueues); sleeps
    // 10 ms when idle.
    void run() override;
    // One pass of run's loop: drains the event queue (events of level 0 are
    // dropped), runs queued commands, annotates a non-empty list and, once a
    // stop asked for it, drops removed events. Returns whether anything was
    // taken or an annotation was asked for.
    bool DrainQueues();
    // Replaces the annotation pass that the track thread runs under the list
    // lock after every drain that found work (AnnotateAll from construction;
    // null runs none). Set it before the thread starts.
    void SetAnnotationPass(std::function<void(LiveTrack&)> pass) { annotationPass = std::move(pass); }

    // Annotation (track thread, or any thread holding GetListLock) -----------
    // The whole pass over a non-empty list: onset groups, melody line,
    // quantised chord times, chord groups with their grips (notes no grip
    // fits marked removed), chord segments, one grip per group and a string
    // per note. Every table is sized to the list: any length annotates.
    void AnnotateAll();
    // lineMark 1 on the events of the best line through the list, else 0.
    void MarkMelodyLine();
    // Keeps marks only on whole groups that are not isolated, renumbers the
    // groups from 1 and numbers the line stretches.
    void CleanMelodyLine();
    // chordTime of every event on the grid (thirty-seconds for line notes,
    // sixteenths for the rest) by the cheapest path through three slots each.
    void QuantiseChordTimes();
    // group = run of equal chordTime (from 0); sets notes aside (removed)
    // until each run has grips, which fill GroupGrips.
    void FindGroupGrips();
    // One grip per group (ChosenGrip) and ChordPosition per chord segment.
    void ChooseGrips();
    // string of each note from its group's chosen grip.
    void AssignStrings();
    // The events locked to a string (stringLock -1) whose fret there is the
    // grip's fret on that string.
    static int CountLockedMatches(const std::vector<TrackEvent*>& events, const Grip& grip);
    // The index in GroupGrips(group) that ChooseGrips chose; -1 none.
    int ChosenGrip(int group) const;
    int GroupCount() const { return static_cast<int>(groupGrips.size()); }
    int PositionCount() const { return static_cast<int>(chordPosition.size()); }

    // The list (track thread, or any thread holding GetListLock) ------------
    // Query keys: start, or chordTime with chordKey. Removed events are
    // skipped unless includeRemoved.
    // Inserts after the last event whose start is at or before the new one's.
    TrackEvent& Insert(const TrackEvent& event);
    void EraseAt(int index);
    // Erases the first event from FindFirstAtOrAfter(event.start, removed
    // included) onward with the same start and note; false when none.
    bool EraseMatching(const TrackEvent& event);
    // The index EraseMatching would erase; -1 when none.
    int FindMatching(const TrackEvent& event) const;
    // First event whose key is at or above t; the count when none, 0 when empty.
    int FindFirstAtOrAfter(double t, bool includeRemoved = false, bool chordKey = false) const;
    // Last event whose key is at or below t; -1 when none.
    int FindLastAtOrBefore(double t, bool includeRemoved = false, bool chordKey = false) const;
    int FindLastAtOrBefore(bool includeRemoved = false, bool chordKey = false) const
    {
        return FindLastAtOrBefore(GetPosition(), includeRemoved, chordKey);
    }
    // -1 when empty; otherwise the nearer of FindFirstAtOrAfter(t) and the
    // event before it (ties to the first), or only at-or-after.
    int FindNearest(double t, bool atOrAfterOnly, bool includeRemoved = false, bool chordKey = false) const;
    TrackEvent* FindEventAtOrAfter(double t, bool includeRemoved = false, bool chordKey = false);
    // The events from i on sharing event i's chordTime (group); returns the
    // index after the run.
    int CollectChordRun(int i, std::vector<TrackEvent*>& out, bool includeRemoved = true);
    int CollectGroupRun(int i, std::vector<TrackEvent*>& out, bool includeRemoved = true);
    // Copies of the events (removed included) whose key lies in [a, b).
    void CollectRange(double a, double b, std::vector<TrackEvent>& out, bool chordKey = false) const;
    // The open-note slot of a MIDI note while it is active, else null.
    const TrackEvent* CurrentEvent(int note) const;

    std::vector<TrackEvent>& Events() { return events; }
    const std::vector<TrackEvent>& Events() const { return events; }
    // Per group (at least kGroups, more when the list has more chord times).
    std::vector<Grip>& GroupGrips(int group) { return groupGrips[static_cast<size_t>(group)]; }
    // Per chord segment (at least kPositions, more when the list has more).
    int32_t& ChordPosition(int segment) { return chordPosition[static_cast<size_t>(segment)]; }
    std::map<int32_t, int32_t>& ChordPins() { return chordPins; }
    std::map<int32_t, int32_t>& Pins() { return pins; }
    const juce::CriticalSection& GetListLock() const { return lock; }
    const ChordGripMap& GetGripMap() const { return gripMap; }
    const StringTuning& GetTuning() const { return tuning; }

    // Selection (track thread) ------------------------------------------------
    int GetSelectionStart() const
    {
        const juce::ScopedLock held(lock);
        return selectionStart;
    }
    int GetSelectionEnd() const
    {
        const juce::ScopedLock held(lock);
        return selectionEnd;
    }
    void SetSelection(int start, int end);
    int GetSelectedRoot() const
    {
        const juce::ScopedLock held(lock);
        return selectedRoot;
    }
    int GetSelectedKind() const
    {
        const juce::ScopedLock held(lock);
        return selectedKind;
    }
    int GetSelectedGrip() const
    {
        const juce::ScopedLock held(lock);
        return selectedGrip;
    }
    // selectedGrip, selectedRoot and selectedKind from the selected events.
    void AnalyseSelection();
    // The run of equal group around the event nearest to t; (-1, -1) when none.
    void SelectGroupAt(double t);
    void InsertGrip(int time, const ChordGrip& grip);
    void PasteSelectionAt(int time, int start, int end);
    TrackEvent MakeEvent(int time, int string, int fret, int level, int frames) const;
    // Pitch class of a chord name's root (A 9 .. G 7, then "b" or "#"); -1
    // when it starts with no letter A..G.
    static int RootOfChordName(const juce::String& name);
    // ChordGripKind code read from the end of a chord name; 0 for major.
    static int KindOfChordName(const juce::String& name);

    // Edits (any thread) ------------------------------------------------------
    // Each builds one undoable command and queues it; Undo queues an undo.
    void EraseChordAtPosition();
    void EraseSelection();
    void MoveSelectionEarlier();
    void MoveSelectionLater();
    void ClearPin(int chordTime, int lockValue);
    void PasteChord(const ChordGrip& grip, int time);
    void PasteSelection(int time);
    void Transpose(const ChordGrip& grip);
    void Undo() { Enqueue(nullptr); }
    // Steps the pinned grip of the selected chord through its group's grips
    // (no undo); false when the chord's grip is not among them.
    bool NextGrip();
    bool PreviousGrip();
    // State -------------------------------------------------------------------
    bool IsPlaying() const { return playing.load(); }
    bool IsRecording() const { return recording.load(); }
    int GetTempo() const { return tempo; }
    float GetSixteenthMs() const { return sixteenthMs; }
    double GetPosition() const { return position.load(std::memory_order_relaxed); }
    int GetSeekIndex() const { return lastPassed; }
    int GetLastPassed() const { return lastPassed; }
    int GetSpeedPercent() const { return speedPercent.load(); }
    int GetEditCount() const { return editCount.load(); }
    int GetLeadIn() const { return leadIn; }
    void SetLeadIn(int percent) { leadIn = percent; }
    bool GetFlushFlag() const { return annotateRequest; }
    bool GetPurgeFlag() const { return purgeRequest; }
    const TrackEvent& OpenNote(int note) const { return openNotes[note & 127]; }
    int CountOpenNotes() const;
    const OndrelFrame& GetPlayFrame() const { return frameB; }
    // The voices played back; the audio thread thins and ages them while it
    // plays, so others change them only while the track is not running.
    OndrelFrame& PlayFrame() { return frameB; }
    TrackEventFifo& GetEventQueue() { return eventQueue; }
    // A copy of the event list, taken under the track's lock.
    std::vector<TrackEvent> CopyEvents() const;
    size_t GetEventCapacity() const;

private:
    void ResetPerPositionState();
    void SendOpenNote(int note);
    void PlaybackStep(); // audio thread, frame lock held
    bool StepGrip(int step);
    void ApplyCommand(Command* command); // track thread, list lock held
    double KeyOf(const TrackEvent& e, bool chordKey) const { return chordKey ? e.chordTime : e.start; }

    std::vector<Command*> commands; // undo history, owned
    int32_t currentCommand = -1;
    juce::CriticalSection lock; // guards events
    juce::SpinLock frameLock;   // start/stop against ProcessFrame
    StringTuning tuning;
    ChordGripMap gripMap;
    std::vector<TrackEvent> events;
    TrackEvent openNotes[128];
    TrackEventFifo eventQueue;
    juce::AbstractFifo commandFifo{128};
    Command* commandSlots[128] = {};
    OndrelFrame frameA;
    OndrelFrame frameB;
    std::atomic<double> position{0.0};
    int32_t selectedRoot = -1;
    int32_t selectedKind = -1;
    int32_t selectedGrip = -1;
    int32_t lastPassed = -1;
    int32_t longestFrames = 0; // most frames of any event inserted since the list was emptied
    std::atomic<int32_t> speedPercent{100};
    std::atomic<int32_t> editCount{0};
    int32_t selectionStart = 0;
    int32_t selectionEnd = 0;
    std::function<void(LiveTrack&)> annotationPass;
    int32_t tempo = 100;
    float sixteenthMs = 150.0f;
    float frameMs = 5.8f;
    std::atomic<bool> playing{false};
    std::atomic<bool> recording{false};
    int32_t leadIn = 100;
    std::atomic<bool> annotateRequest{false};
    std::atomic<bool> purgeRequest{false};
    std::vector<int32_t> chordPosition;
    std::map<int32_t, int32_t> chordPins;
    std::map<int32_t, int32_t> pins;
    std::vector<std::vector<Grip>> groupGrips;
    std::vector<int32_t> chosenGrip; // per group, written by ChooseGrips

    JUCE_DECLARE_NON_COPYABLE(LiveTrack)
};
