#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

// A fixed ring of MIDI messages on juce::AbstractFifo: of N places at most
// N - 1 messages wait. Pushing into a full ring drops the oldest waiting
// message, so the newest messages survive.
//
// Threads: any number of threads may push, and one or more may pop, at the
// same time. Writers take turns through a writer spin lock; the reader side
// (a pop, or a writer discarding the oldest message to make room) is guarded
// by a reader spin lock. Both are only ever try-locked, a bounded number of
// times, so no call blocks indefinitely and the audio thread never waits on a
// thread that was descheduled while holding a lock: a push that cannot get its
// turn in time gives up (false, counted in GetRejectedCount), a pop that cannot
// returns 0 and leaves the messages for the next drain.
//
// Why not LockFreeFifo, which also drops the oldest: that ring has exactly one
// producer thread and one consumer thread, and its size is fixed when
// compiled. Here several threads push into one ring at once (the MIDI input
// threads of every open device feed the MIDI device and control modules, which
// the audio thread drains), the ring is sized at run time by its owner, and
// the writer lock is what keeps concurrent pushers from taking one place twice.
class MidiOutFifo
{
public:
    explicit MidiOutFifo(int places);

    int GetNumReady() const { return fifo.getNumReady(); }
    // Most messages that can wait at once (places - 1).
    int GetCapacity() const { return fifo.getTotalSize() - 1; }
    // Oldest messages dropped to make room for newer ones.
    int GetDroppedCount() const { return dropped.load(std::memory_order_relaxed); }
    // Pushes given up because another thread held the ring for too long.
    int GetRejectedCount() const { return rejected.load(std::memory_order_relaxed); }

private:
    friend bool PushMidiMessage(MidiOutFifo&, const juce::MidiMessage&);
    friend int PopMidiMessage(MidiOutFifo&, juce::MidiMessage*, int);

    juce::AbstractFifo fifo;
    std::vector<juce::MidiMessage> messages;
    juce::SpinLock writerLock;
    juce::SpinLock readerLock;
    std::atomic<int> dropped{0};
    std::atomic<int> rejected{0};

    JUCE_DECLARE_NON_COPYABLE(MidiOutFifo)
};

// Writes the message; when the ring is full the oldest waiting message is
// discarded first. True when the message was written.
bool PushMidiMessage(MidiOutFifo& fifo, const juce::MidiMessage& message);

// Moves up to count messages into out in queue order; returns how many.
int PopMidiMessage(MidiOutFifo& fifo, juce::MidiMessage* out, int count);
