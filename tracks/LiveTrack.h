#pragma once

#include "core/OndrelFrame.h"
#include "core/StringTuning.h"
#include "tracks/TrackEvent.h"

#include <juce_core/juce_core.h>

#include <atomic>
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
class LiveTrack : public juce::ReferenceCountedObject, public juce::Thread
{
public:
    static constexpr int kReservedEvents = 100000;
    static constexpr int kPositions = 1000;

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
    // Play position in ms; the seek indexes become the index of the last event
    // at or before it (-1 when none).
    void Seek(int positionMs);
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
    // dropped) and runs queued commands; sleeps 10 ms when idle.
    void run() override;
    // One pass of run's loop; returns whether anything was taken.
    bool DrainQueues();

    // State -------------------------------------------------------------------
    bool IsPlaying() const { return playing.load(); }
    bool IsRecording() const { return recording.load(); }
    int GetTempo() const { return tempo; }
    float GetSixteenthMs() const { return sixteenthMs; }
    double GetPosition() const { return position; }
    int GetSeekIndex() const { return seekIndex; }
    int GetLeadIn() const { return leadIn; }
    void SetLeadIn(int percent) { leadIn = percent; }
    bool GetFlushFlag() const { return annotateRequest; }
    const TrackEvent& OpenNote(int note) const { return openNotes[note & 127]; }
    int CountOpenNotes() const;
    const OndrelFrame& GetPlayFrame() const { return frameB; }
    TrackEventFifo& GetEventQueue() { return eventQueue; }
    // A copy of the event list, taken under the track's lock.
    std::vector<TrackEvent> CopyEvents() const;
    size_t GetEventCapacity() const;

private:
    void ResetPerPositionState();
    void SendOpenNote(int note);
    int LastEventAtOrBefore(double t) const; // caller holds lock

    std::vector<Command*> commands; // undo history, owned
    int32_t currentCommand = -1;
    juce::CriticalSection lock; // guards events
    juce::SpinLock frameLock;   // start/stop against ProcessFrame
    StringTuning tuning;
    std::map<std::string, std::vector<Grip>> gripMap;
    std::vector<TrackEvent> events;
    TrackEvent openNotes[128];
    TrackEventFifo eventQueue;
    juce::AbstractFifo commandFifo{128};
    Command* commandSlots[128] = {};
    OndrelFrame frameA;
    OndrelFrame frameB;
    double position = 0.0;
    int32_t seekIndex = -1;
    int32_t seekIndex2 = -1;
    int32_t threadIndex = -1;
    int32_t positionIndex = 0;
    int32_t tempo = 100;
    float sixteenthMs = 150.0f;
    float frameMs = 5.8f;
    std::atomic<bool> playing{false};
    std::atomic<bool> recording{false};
    int32_t leadIn = 100;
    bool annotateRequest = false;
    bool purgeRequest = false;
    int32_t positionValues[kPositions] = {};
    std::map<int32_t, int32_t> chordPins;
    std::map<int32_t, int32_t> pins;
    std::vector<std::vector<Grip>> positionLists;

    JUCE_DECLARE_NON_COPYABLE(LiveTrack)
};
