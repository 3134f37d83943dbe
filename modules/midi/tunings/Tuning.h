#pragma once

#include "modules/midi/tunings/KeyboardMapping.h"
#include "modules/midi/tunings/Scale.h"

#include <array>
#include <cstdint>

namespace Tunings
{

// A scale and a keyboard mapping turned into a frequency for every MIDI note
// from -256 to 255. Building allocates and runs 512 exponentials: do it off
// the audio thread, into a temporary, and assign it when it succeeded (a
// failed build throws TuningError and leaves nothing behind). Once built a
// tuning is only read; FrequencyForNote is a clamp and an index, safe on the
// audio thread. Equal inputs give bit-identical tables.
class Tuning
{
public:
    static constexpr int32_t kLowestNote = -256;
    static constexpr int32_t kNoteCount = 512;
    static constexpr double kMidiNoteZeroFrequency = 8.17579891564371; // Hz of MIDI note 0

    // The state before the first build: "empty scale", the default mapping
    // and a table of zeros. Modules build a real tuning at once.
    Tuning();
    // Throws TuningError when the pair cannot make a table: a scale without
    // steps, an octave degree beyond the scale, a reference key the pattern
    // leaves unmapped, a reference frequency that is not a positive finite
    // number, key entries that would extend the scale beyond kMaxScaleSteps,
    // or steps so large that a note's frequency is not a finite number.
    Tuning(const Scale& scale, const KeyboardMapping& mapping);

    // Hz of the note; notes below -256 read -256's entry, notes above 255
    // read 255's. Callers with a fractional note round it first.
    double FrequencyForNote(int32_t note) const
    {
        const int32_t clamped = note < kLowestNote
                                    ? kLowestNote
                                    : (note > kLowestNote + kNoteCount - 1 ? kLowestNote + kNoteCount - 1 : note);
        return frequencyFactors[static_cast<size_t>(clamped - kLowestNote)] * kMidiNoteZeroFrequency;
    }

    // The records it was built from, unchanged.
    const Scale& GetScale() const { return scale; }
    const KeyboardMapping& GetMapping() const { return mapping; }
    // Entry i: frequency of note i - 256 divided by that of MIDI note 0.
    const std::array<double, kNoteCount>& FrequencyFactors() const { return frequencyFactors; }

private:
    Scale scale;
    KeyboardMapping mapping;
    std::array<double, kNoteCount> frequencyFactors{};
};

} // namespace Tunings
