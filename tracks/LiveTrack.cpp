/*
 * Turns note frames into a list of events sorted by start, and plays that list back by thinning a
 * frame of voices. While recording, ProcessFrame keeps one open slot per note and queues the note
 * when it ends; DrainQueues inserts the queued events, applies edits and then annotates. During
 * playback, PlaybackStep looks up the list and drops voices whose event no longer sounds. An edit
 * command belongs to the queue once enqueued and to the undo history once applied, and the
 * destructor deletes what is left in both.
 */
#include "tracks/LiveTrack.h"

#include <algorithm>
#include <cmath>

LiveTrack::LiveTrack() : juce::Thread("LiveTrack")
{
    tuning.SetStandard();
    events.reserve(kReservedEvents);
    groupGrips.resize(kGroups);
    chosenGrip.assign(kGroups, -1);
    chordPosition.assign(kPositions, 0);
    annotationPass = [](LiveTrack& track) { track.AnnotateAll(); };
    frameA.notes.count = 0;
    frameB.notes.count = 0;
    BuildChordGripMap(gripMap);
}

LiveTrack::~LiveTrack()
{
    // The thread uses the history and the queue, so it is stopped before either is emptied.
    stopThread(1000);
    for (Command* c : commands)
        delete c;
    commands.clear();
    // Commands still queued were never run: they are deleted too.
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    commandFifo.prepareToRead(commandFifo.getNumReady(), start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        delete commandSlots[start1 + i];
    for (int i = 0; i < size2; ++i)
        delete commandSlots[start2 + i];
    commandFifo.finishedRead(size1 + size2);
}

void LiveTrack::ResetPerPositionState()
{
    std::fill(std::begin(chordPosition), std::end(chordPosition), 0);
    chordPins.clear();
    pins.clear();
}

void LiveTrack::SendOpenNote(int note)
{
    // Note 0 marks a free slot, so freeing needs no other field reset. Runs with the frame lock
    // held, which keeps the event queue to one producer at a time.
    TrackEvent& slot = openNotes[note];
    if (slot.note > 0)
        PushTrackEvents(eventQueue, slot);
    slot.note = 0;
}

int LiveTrack::CountOpenNotes() const
{
    return static_cast<int>(
        std::count_if(std::begin(openNotes), std::end(openNotes), [](const TrackEvent& e) { return e.note > 0; }));
}

void LiveTrack::StopRecording()
{
    bool seekToStart = false;
    {
        // This scope must close before Seek, which takes the same spin lock; a spin lock is not
        // re-entrant, so nesting would hang.
        const juce::SpinLock::ScopedLockType held(frameLock);
        frameB.notes.count = 0;
        playing = false;
        const bool wasRecording = recording.load();
        if (wasRecording)
        {
            for (int note = 0; note < 128; ++note)
                if (openNotes[note].note > 0)
                    SendOpenNote(note);
            // Asks for a pass even when no note was open and the event queue stays empty.
            annotateRequest = true;
            purgeRequest = true;
        }
        recording = false;
        seekToStart = wasRecording;
    }
    if (seekToStart)
        Seek(0);
}

void LiveTrack::Start(int bpm)
{
    StopRecording();
    {
        const juce::ScopedLock held(lock);
        events.clear();
        longestFrames = 0;
        ResetPerPositionState();
    }
    const juce::SpinLock::ScopedLockType held(frameLock);
    tempo = bpm;
    // A quarter of one beat in ms: at 100 bpm a beat lasts 600 ms, which gives 150.
    sixteenthMs = 1.0f / (static_cast<float>(bpm) / 60.0f / 1000.0f) * 0.25f;
    position = 0.0;
}

void LiveTrack::ArmRecording()
{
    {
        const juce::SpinLock::ScopedLockType held(frameLock);
        frameB.notes.count = 0;
        for (TrackEvent& slot : openNotes)
            slot.note = 0;
        playing = true;
        recording = true;
    }
    const juce::ScopedLock held(lock);
    events.clear();
    longestFrames = 0;
}

void LiveTrack::Play()
{
    // Only a stopped recording seeks to 0; after plain playback the position stays, and playing
    // goes on from there.
    StopRecording();
    playing = true;
}

void LiveTrack::Seek(int positionMs)
{
    // The index is found under the list lock and stored under the frame lock, one after the other,
    // so neither lock is held while waiting for the other.
    int last = -1;
    {
        const juce::ScopedLock held(lock);
        last = FindLastAtOrBefore(static_cast<double>(positionMs));
    }
    const juce::SpinLock::ScopedLockType held(frameLock);
    position = static_cast<double>(positionMs);
    lastPassed = last;
}

bool LiveTrack::Enqueue(Command* command)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    commandFifo.prepareToWrite(1, start1, size1, start2, size2);
    // The fifo keeps one slot free, so at most 127 commands wait. When it is full the command is
    // deleted, and the caller must not use the pointer again.
    if (size1 + size2 == 0)
    {
        delete command;
        return false;
    }
    // The single free slot may lie in either of the two blocks the fifo reports. It is filled
    // before finishedWrite makes it visible to the reader.
    commandSlots[size1 > 0 ? start1 : start2] = command;
    commandFifo.finishedWrite(1);
    return true;
}

void LiveTrack::ProcessFrame(const OndrelFrame& frame)
{
    const juce::SpinLock::ScopedTryLockType held(frameLock);
    if (!held.isLocked())
        return; // a start or stop is running on the message thread

    frameMs = frame.durationInMs;
    if (recording.load())
    {
        bool sounding[128] = {};
        const int count = frame.notes.LiveCount();
        for (int i = 0; i < count; ++i)
        {
            const FrameVoice& voice = frame.notes.voices[i];
            if (voice.note <= 0 || voice.note > 127)
                continue;
            sounding[voice.note] = true;
            TrackEvent& slot = openNotes[voice.note];
            if (voice.age == 1)
            {
                SendOpenNote(voice.note); // struck again: the earlier note ends here
                slot = TrackEvent();
                slot.start = slot.chordTime = static_cast<int32_t>(std::floor(position + 0.5));
                slot.note = voice.note;
            }
            // A voice that was already sounding when recording was armed has no open slot and is
            // not recorded until it is struck again.
            if (slot.note <= 0)
                continue;
            if (slot.frames == 1)
            {
                const float a = voice.amplitude.Newest();
                // DrainQueues drops events whose level is 0 or below, so a quiet note still gets
                // 1: amplitude 0.3 gives 1, 2.6 gives 3.
                slot.level = a > 1.0f ? static_cast<int32_t>(std::floor(a + 0.5f)) : 1;
            }
            slot.frames += 1;
        }
        // Notes that no voice carries any more have ended.
        for (int note = 1; note < 128; ++note)
            if (!sounding[note] && openNotes[note].note > 0)
                SendOpenNote(note);
    }
    if (!playing.load())
        return;
    // Advances after the slots are handled, so a note struck in this frame starts at the position
    // before the step. At 50 percent a 5.8 ms frame moves it by 2.9 ms.
    position = position.load(std::memory_order_relaxed) + speedPercent.load() / 100.0 * frameMs;
    if (!recording.load())
        PlaybackStep();
    frameB.notes.AgeAll();
}

void LiveTrack::PlaybackStep()
{
    const juce::ScopedTryLock held(lock);
    if (!held.isLocked())
        return; // the track thread is changing the list: next frame catches up

    const double at = position.load(std::memory_order_relaxed);
    const int a = FindLastAtOrBefore(at);
    // Events are sorted by start; none that started more than the longest
    // duration ago can still sound.
    const double longest = static_cast<double>(longestFrames) * frameMs;
    bool sounding[128] = {};
    for (int i = a; i >= 0 && events[static_cast<size_t>(i)].start + longest > at; --i)
    {
        const TrackEvent& e = events[static_cast<size_t>(i)];
        // The end is exclusive: an event at 1000 ms with 10 frames of 5.8 ms sounds up to, but not
        // at, 1058 ms.
        if (e.removed == 0 && e.start <= at && at < e.start + e.frames * static_cast<double>(frameMs))
            sounding[e.note & 127] = true;
    }
    NoteList& voices = frameB.notes;
    int kept = 0;
    for (int i = 0; i < voices.count; ++i)
    {
        const int note = voices.voices[i].note;
        // Kept voices move down in place and in order; kept never passes i, so no unread voice is
        // overwritten.
        if (note >= 0 && note < 128 && sounding[note])
            voices.voices[kept++] = voices.voices[i];
    }
    voices.count = kept;
    // Playback only moves this index forward; Seek is what sets it back.
    if (a > lastPassed)
        lastPassed = a; // event a is never removed
}

bool LiveTrack::DrainQueues()
{
    bool took = annotateRequest.exchange(false);
    const bool purge = purgeRequest.load();
    const juce::ScopedLock held(lock);
    TrackEvent event;
    while (eventQueue.Pop(event))
    {
        took = true;
        if (event.level <= 0)
            continue;
        event.stringLock = 0;
        Insert(event);
    }
    while (commandFifo.getNumReady() > 0)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        commandFifo.prepareToRead(1, start1, size1, start2, size2);
        Command* command = commandSlots[size1 > 0 ? start1 : start2];
        // The pointer is already copied out, so the slot can be refilled while the command runs.
        commandFifo.finishedRead(1);
        took = true;
        ApplyCommand(command);
        ++editCount;
    }
    // Annotation needs a non-empty list, so an empty one ends the pass here.
    if (!took || events.empty())
        return took;
    if (annotationPass)
        annotationPass(*this);
    // Done after annotating, because the pass itself can mark notes removed; those go in the same
    // round.
    if (purge)
        events.erase(std::remove_if(events.begin(), events.end(), [](const TrackEvent& e) { return e.removed != 0; }),
                     events.end());
    return took;
}

void LiveTrack::ApplyCommand(Command* command)
{
    if (command == nullptr)
    {
        // Undo steps back but keeps the command in the history; at -1 there is nothing left to
        // undo.
        if (currentCommand >= 0)
            commands[static_cast<size_t>(currentCommand--)]->Undo(*this);
        return;
    }
    // A new edit discards the undone ones. After three edits and two undos currentCommand is 0, so
    // two commands are deleted and the new one lands at index 1.
    while (static_cast<int>(commands.size()) > currentCommand + 1)
    {
        delete commands.back();
        commands.pop_back();
    }
    command->Do(*this);
    commands.push_back(command);
    ++currentCommand;
}

void LiveTrack::run()
{
    // Sleeps only after a pass that found nothing, so a backlog is worked off without pauses.
    while (!threadShouldExit())
        if (!DrainQueues())
            wait(10);
}

std::vector<TrackEvent> LiveTrack::CopyEvents() const
{
    const juce::ScopedLock held(lock);
    return events;
}

size_t LiveTrack::GetEventCapacity() const
{
    const juce::ScopedLock held(lock);
    return events.capacity();
}
