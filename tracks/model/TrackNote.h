#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <map>
#include <memory>

struct StringTuning;

// One played string of a guitar track: string and fret, velocity and marks.
// The note owns its optional map: a copy gets a map of its own, assigning a
// note without one frees the target's. Plain data otherwise; used by one
// thread at a time, never on the audio thread (copies allocate).
struct TrackNote
{
    static constexpr uint32_t kMutedFlag = 1u << 7;
    static constexpr uint8_t kStrumMark = 16;

    using ExtraMap = std::map<int32_t, int32_t>;

    int32_t value = 0;  // copied and compared only; 1 marks the note (TrackNoteList::AnyMarked)
    uint8_t string = 0; // 0 = lowest string
    uint8_t fret = 0;   // 0 = open string
    uint8_t velocity = 0;
    uint8_t mark = 0; // 4 from the fingering searches, 16 from strum patterns
    uint8_t spare = 0;
    uint8_t finger = 0; // 0 none, 1-4
    uint32_t flags = 0; // kMutedFlag
    std::unique_ptr<ExtraMap> extra;

    TrackNote() = default;
    TrackNote(uint8_t string, uint8_t fret, uint8_t velocity = 0, uint8_t mark = 0);
    TrackNote(const TrackNote& other);
    TrackNote& operator=(const TrackNote& other);
    TrackNote(TrackNote&&) noexcept = default;
    TrackNote& operator=(TrackNote&&) noexcept = default;
    ~TrackNote() = default;

    // Note-on on channel 1 (velocity limited to 127), or a note-off with
    // velocity 0 for velocity 0. The note number is the position's note in
    // the tuning plus the tuning's last byte, modulo 128.
    juce::MidiMessage ToMidiMessage(const StringTuning& tuning) const;
};
