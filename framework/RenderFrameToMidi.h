#pragma once

#include "core/Modulator.h"
#include "core/OndrelFrame.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// Turning successive note frames into MIDI.
//
// RenderFrameToMidi compares the frame to render with the frame the same
// caller rendered one block earlier and appends the messages that take a MIDI
// receiver from the old state to the new one: note-offs, note-ons, legato
// hand-overs, per-voice pitch bends, pressure, controller 74 and up to four
// modulator-driven controllers. It keeps no state of its own: the caller owns
// the previous frame, the VoiceChannelMap and (optionally) the
// ControllerCache, passes them on every call and, after each call, copies the
// frame it rendered into its previous frame.
//
// Real-time use: nothing here allocates except juce::MidiBuffer growth. Give
// the buffer its room once (PrepareMidiBufferForRendering) and clear it with
// MidiBuffer::clear(), which keeps the room.

// The MIDI channel and note of one sounding voice.
struct VoiceChannelEntry
{
    int32_t channel = 0; // 1..16
    int32_t note = 0;    // the note its note-on carried
};

// Voice id -> sounding channel and note, ordered by ascending id. Fixed
// capacity: an insert into a full map is refused (the voice stays silent).
class VoiceChannelMap
{
public:
    static constexpr int kCapacity = 64;

    int size() const { return count; }
    bool empty() const { return count == 0; }
    void clear() { count = 0; }

    const VoiceChannelEntry* Find(int32_t id) const;
    // False when the map is full; an existing id is overwritten.
    bool Insert(int32_t id, VoiceChannelEntry entry);
    void Erase(int32_t id);
    // Whether any entry holds this channel.
    bool HoldsChannel(int32_t channel) const;

    int32_t IdAt(int i) const { return ids[i]; }
    const VoiceChannelEntry& EntryAt(int i) const { return entries[i]; }

private:
    int LowerBound(int32_t id) const;

    int count = 0;
    int32_t ids[kCapacity] = {};
    VoiceChannelEntry entries[kCapacity] = {};
};

// Last controller values sent per controller number 0..127 and MIDI channel
// 1..16, with a per-call touched flag. Allocate zeroed once and keep it.
struct ControllerCache
{
    int32_t values[128][16] = {};
    uint8_t touched[128][16] = {};

    int32_t& Value(int number, int channel) { return values[number][channel - 1]; }
    uint8_t& Touched(int number, int channel) { return touched[number][channel - 1]; }
    void Reset() { *this = ControllerCache(); }
};

// A controller driven by a modulator; active with a number in 1..127 and a
// modulator.
struct ControllerSlot
{
    int32_t number = 0;
    const Modulator* modulator = nullptr;

    bool IsActive() const { return number >= 1 && number <= 127 && modulator != nullptr; }
};

enum PressureMode : int32_t
{
    kPressureNone = 0,
    kPressureChannel = 1,
    kPressurePolyphonic = 2,
};

// How to render: the output mode, ranges and value sources of one stream.
struct MidiRenderSettings
{
    int32_t bendRange = 48; // semitones; 0 = no bends
    int32_t pairLimit = 12; // largest legato pairing distance in semitones
    int32_t pressureMode = kPressureChannel;
    bool liftOffPressure = false; // false: MPE channel pressure goes to 0 before each note-off
    bool mpe = false;
    bool multiChannel = false; // per-voice channels 2..9 when this or mpe is set
    int32_t channel = 1;       // legacy channel 1..16 (below 1: nothing sounds)
    double sampleRate = 44100.0;
    int32_t blockLength = 256;           // samples per frame
    float songPosition = 0.0f;           // quarter notes
    const Modulator* strike = nullptr;   // velocity source; null: the voice's own velocity
    const Modulator* pressure = nullptr; // null: no pressure messages
    const Modulator* timbre = nullptr;   // controller 74 in MPE mode
    const Modulator* glide = nullptr;    // pitch offset of up to one semitone either way
    ControllerSlot slots[4];
};

// A small fixed list of voice ids.
template <int N>
struct FrameIdList
{
    int32_t ids[N] = {};
    int count = 0;

    void clear() { count = 0; }
    bool push_back(int32_t id)
    {
        if (count >= N)
            return false;
        ids[count++] = id;
        return true;
    }
    bool Contains(int32_t id) const
    {
        for (int i = 0; i < count; ++i)
            if (ids[i] == id)
                return true;
        return false;
    }
    int size() const { return count; }
    int32_t operator[](int i) const { return ids[i]; }
};

struct FramePair
{
    int32_t newId = 0;
    int32_t endedId = 0;
};

struct FramePairList
{
    FramePair pairs[kMaxFrameVoices];
    int count = 0;

    void clear() { count = 0; }
    void push_back(FramePair pair)
    {
        if (count < kMaxFrameVoices)
            pairs[count++] = pair;
    }
    int size() const { return count; }
    const FramePair& operator[](int i) const { return pairs[i]; }
};

using FrameIds = FrameIdList<kMaxFrameVoices>;

// Sorts the voices of two successive frames: ended ids (in previous, not in
// current), legato pairs (new id, ended id) and the remaining new ids (age 1).
// Ids come out in ascending order; pairs in the order found.
void MatchFrameNotes(const OndrelFrame& current, const OndrelFrame& previous, FrameIds& endedIds, FramePairList& pairs,
                     FrameIds& newIds, int32_t pairLimit);

// Appends the messages for one block to out, all at sample position 0.
void RenderFrameToMidi(const OndrelFrame& current, const OndrelFrame& previous, VoiceChannelMap& map,
                       const MidiRenderSettings& settings, juce::MidiBuffer& out, ControllerCache* cache);

// Bytes of MidiBuffer room that one call can need in the worst case (every
// controller of every channel reset in one sweep); reserve it once.
constexpr int kRenderFrameToMidiBufferBytes = 48 * 1024;
inline void PrepareMidiBufferForRendering(juce::MidiBuffer& out)
{
    out.ensureSize(kRenderFrameToMidiBufferBytes);
}
