/*
 * Copies notes together with their optional map, and turns a string and fret into a MIDI message
 * through the tuning.
 */
#include "tracks/model/TrackNote.h"

#include "core/StringTuning.h"

#include <algorithm>

TrackNote::TrackNote(uint8_t s, uint8_t f, uint8_t v, uint8_t m) : string(s), fret(f), velocity(v), mark(m)
{
}

// Written by hand because the map's unique_ptr cannot be copied; a new field must be added here
// and in the assignment below.
TrackNote::TrackNote(const TrackNote& other)
    : value(other.value), string(other.string), fret(other.fret), velocity(other.velocity), mark(other.mark),
      spare(other.spare), finger(other.finger), flags(other.flags),
      extra(other.extra != nullptr ? std::make_unique<ExtraMap>(*other.extra) : nullptr)
{
}

TrackNote& TrackNote::operator=(const TrackNote& other)
{
    if (this == &other)
        return *this;
    value = other.value;
    string = other.string;
    fret = other.fret;
    velocity = other.velocity;
    mark = other.mark;
    spare = other.spare;
    finger = other.finger;
    flags = other.flags;
    // A map the target already has is refilled in place, so a new one is allocated only when it
    // had none.
    if (other.extra == nullptr)
        extra.reset();
    else if (extra != nullptr)
        *extra = *other.extra;
    else
        extra = std::make_unique<ExtraMap>(*other.extra);
    return *this;
}

juce::MidiMessage TrackNote::ToMidiMessage(const StringTuning& tuning) const
{
    // The sum is taken as int before wrapping: 100 + 40 gives 140, which becomes 12.
    const int note = (int(tuning.NoteAtPosition(*this)) + int(tuning.spare)) % 128;
    if (velocity == 0)
        return juce::MidiMessage::noteOff(1, note, uint8_t(0));
    return juce::MidiMessage::noteOn(1, note, uint8_t(std::min<int>(velocity, 127)));
}
