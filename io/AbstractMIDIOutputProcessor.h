#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelProcessor.h"
#include "framework/RenderFrameToMidi.h"
#include "io/AbstractMIDIOutputModule.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// The renderer every MIDI output module owns. Once per engine block it takes
// the module's note frame, notices a change of output format, bend range or
// legacy channel (and then starts the block's MIDI with a reset and set-up
// sequence), in legacy mode first turns the frame into a chromatic one, renders
// it with RenderFrameToMidi and keeps the rendered frame for the next block.
// The result is one MidiBuffer per block, every event at sample 0, in `out`.
//
// A new processor is in MPE mode with bend range 48, channel pressure and no
// lift-off pressure; its first block sends the reset sequence.
//
// Threads: the passes on the audio thread only. The settings (mpe,
// multiChannel, bendRange, pressureMode, liftOff, knobAssignments) and resend
// are written from other threads by single atomic exchanges; a block reads
// each once at its start, so a change during a block counts from the next.
// Nothing here allocates once constructed: the frames, maps and controller
// table are inline and `out` has its room from the start.
class AbstractMIDIOutputModule::AbstractProcessor : public OndrelProcessor
{
public:
    static constexpr int kKnobs = AbstractMIDIOutputModule::kWidgets;
    // Knob assignments: -1000 none, -127..-1 MIDI controller -value,
    // 0..999 a hosted plug-in's parameter index.
    static constexpr int32_t kNoAssignment = -1000;
    static constexpr int32_t kLegatoLimit = 12;

    // Input voice id -> id of the chromatic voice that sounds it. Fixed room
    // for a frame's voices plus those that start in the same block.
    class ChromaticIdMap
    {
    public:
        static constexpr int kCapacity = 2 * kMaxFrameVoices;

        int size() const { return count; }
        void clear() { count = 0; }
        // The chromatic id of an input id, or null.
        const int32_t* Find(int32_t inputId) const;
        // Adds or replaces; false when full.
        bool Set(int32_t inputId, int32_t chromaticId);
        // Drops the entries whose input id the list does not hold.
        void KeepInputsOf(const NoteList& input);

    private:
        int count = 0;
        int32_t inputIds[kCapacity] = {};
        int32_t chromaticIds[kCapacity] = {};
    };

    // params: the module's records as the audio thread reads them (the drawn
    // parameter block); parameters 1 to 5 and 10 to 15 are read.
    explicit AbstractProcessor(const ParameterRecord* params);
    ~AbstractProcessor() override = default;

    // Copies the whole frame into `current` and returns it.
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    // Renders `current` into `out` and returns the rendered frame (the
    // chromatic one in legacy mode). The frame argument is not read; the block
    // gives the frame count and the position the song position.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame, const TransportState& position) override;

    // Legacy conversion: output follows input in whole semitones. A single
    // note may bend up to bendRange semitones from where it started before it
    // is struck again at the new semitone; with two or more notes every
    // semitone change strikes a new note. Output voices get new ids; at most
    // eight sound at once.
    static void ConvertToChromatic(const OndrelFrame& input, OndrelFrame& output, int32_t bendRange,
                                   ChromaticIdMap& ids);

    // The sequence that starts the first block and every block after a change
    // of format, bend range or legacy channel: all sound off and reset all
    // controllers on channels 1..16, then in MPE mode the zone layout (lower
    // zone of eight members, per-note bend range, master range 2) and
    // otherwise the zones cleared and pitch-bend sensitivity on channel 1.
    // The bytes are those of juce::MPEMessages, written without allocating.
    static void AppendResetSequence(juce::MidiBuffer& out, bool mpe, int32_t bendRange);
    // Room `out` needs for a block: the renderer's worst case and the reset.
    static constexpr int kOutputBytes = kRenderFrameToMidiBufferBytes + 1024;

    // The up to four controller pairs the knob assignments give, in slot
    // order: controller -assignment and knob parameter 10 + slot.
    void CollectControllerSlots(ControllerSlot slots[4]) const;

    MidiOutputMode GetMode() const;
    // Both flags, each by its own exchange (selectors and the state loader).
    void SetMode(MidiOutputMode mode);

    const ParameterRecord* params;

    // Settings, written from other threads by atomic exchange.
    std::atomic<uint8_t> mpe{1};
    std::atomic<uint8_t> multiChannel{1};
    std::atomic<int32_t> bendRange{48};
    std::atomic<int32_t> pressureMode{kPressureChannel};
    std::atomic<uint8_t> liftOff{0};
    std::atomic<int32_t> knobAssignments[kKnobs];
    std::atomic<uint8_t> resend{1};

    int32_t sampleRate = 0; // from the module's Prepare

    juce::MidiBuffer out; // the block's MIDI; read by the module within the block

private:
    OndrelFrame current;
    OndrelFrame chromatic;
    OndrelFrame previous;
    ChromaticIdMap chromaticIdMap;
    ControllerCache controllerTable;
    uint8_t lastMultiChannel = 1;
    uint8_t lastMpe = 1;
    int32_t lastChannel = 0;
    int32_t lastBendRange = 48;
    VoiceChannelMap voiceMap;
};
