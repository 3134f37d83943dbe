#pragma once

// The three forms of MIDI the output modules send. A processor keeps the mode
// as two flags: MPE (only in Mpe) and multi-channel (in MultiChannel and Mpe).
enum class MidiOutputMode
{
    Legacy,       // every note on the one legacy channel, notes re-struck at each semitone
    MultiChannel, // one channel of 2..9 per note, bends per note
    Mpe,          // the multi-channel form inside an MPE lower zone of eight member channels
};

inline MidiOutputMode MidiOutputModeFromFlags(bool mpe, bool multiChannel)
{
    return mpe ? MidiOutputMode::Mpe : (multiChannel ? MidiOutputMode::MultiChannel : MidiOutputMode::Legacy);
}
