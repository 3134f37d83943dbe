#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

// One played note of a live track: thirteen 32-bit words.
struct TrackEvent
{
    int32_t start = 0;        // onset in ms on the track's time line (sort key)
    int32_t chordTime = 0;    // quantised onset; equal to start when recorded
    int32_t note = 0;         // MIDI note; above 0 for a valid event or a used open-note slot
    int32_t string = -1;      // string 0..5 the note is played on, -1 unknown
    int32_t fixedString = -1; // string given by the user, -1 none
    int32_t reserved = 0;
    int32_t group = 0;
    int32_t chord = 0;
    uint8_t removed = 0; // first byte of its word
    uint8_t removedPad[3] = {};
    int32_t lineMark = 0;
    int32_t stringLock = 0;
    int32_t level = 0;  // loudness, at least 1 once measured
    int32_t frames = 0; // duration in note frames
};

static_assert(sizeof(TrackEvent) == 13 * 4 && std::is_trivially_copyable<TrackEvent>::value, "TrackEvent layout");

// The live track's event queue: a ring of 128 events (127 held at most) from
// one producer at a time to one consumer. When it is full the producer drops
// the oldest event, never the new one.
//
// Dropping reads from the consumer's end, so the read position is claimed by
// compare-and-swap on both sides: a consumer whose event was dropped while it
// copied it sees its claim fail and reads again, and the producer never writes
// into a slot the consumer may still be copying unless that consumer's claim
// is bound to fail. Slots are atomic words, so such a copy is never a data
// race. Lock-free on both sides; no allocation.
class TrackEventFifo
{
public:
    static constexpr int kSlots = 128;
    static constexpr int kCapacity = kSlots - 1;

    // Producer: writes the event, dropping the oldest one first when full.
    // Returns whether the event was written (always, with one producer).
    bool Push(const TrackEvent& event);
    // Consumer: the oldest event; false when empty.
    bool Pop(TrackEvent& out);

    int GetNumReady() const
    {
        // Read position first: the write position read after it is never behind it.
        const uint32_t r = readPos.load();
        const uint32_t w = writePos.load();
        const uint32_t n = w - r;
        return static_cast<int>(n < static_cast<uint32_t>(kCapacity) ? n : static_cast<uint32_t>(kCapacity));
    }

private:
    static constexpr int kWords = 13;

    std::atomic<uint32_t> readPos{0};
    std::atomic<uint32_t> writePos{0};
    std::atomic<int32_t> words[kSlots][kWords] = {};
};

// The push of the audio thread and the stop flush: see TrackEventFifo::Push.
bool PushTrackEvents(TrackEventFifo& fifo, const TrackEvent& event);
