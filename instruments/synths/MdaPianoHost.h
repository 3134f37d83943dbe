#pragma once

#include "core/OndrelFrame.h"
#include "framework/RenderFrameToMidi.h"
#include "instruments/synths/Synth.h"
#include "modules/midi/VoiceIdMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>
#include <vector>

// The chain processor around one sampled piano engine (mdaPiano or
// mdaEPiano): every block the note frame is put on whole semitones, rendered
// to MIDI (one channel per voice, no bends) and played by the engine, whose
// sound replaces the block. The engine's programs and parameters are the
// processor's own, for the generic editor and for patches.
//
// Saved state: the 76-byte record (little-endian int32 program index, then
// that program's 72-byte record) kept as an entry of the patch's file tree
// named by a state line "state : "<entry>"", or inline in JUCE's base64 form
// when the writer has no file tree. A record of any other size, or whose index
// is not a program, is ignored.
//
// Threads: construction, state and parameter calls on the message or render
// thread; ProcessAudioFrame on the audio thread, where nothing allocates (the
// MIDI buffer gets its room at construction) and nothing locks.
template <typename Engine>
class MdaPianoHost : public Synth
{
public:
    static constexpr int kStateSize = 76;

    int GetNumPrograms() override { return Engine::kProgramCount; }
    // The program's name; "Default" for an index that is not a program.
    std::string GetProgramName(int program) override;
    std::string GetCurrentProgramName() override;
    void SetCurrentProgram(int program) override { engine.SetProgram(program); }
    int GetNumParameters() override { return Engine::kParameterCount; }
    std::string GetParameterName(int parameter) override;
    double GetParameterValue(int parameter) override { return engine.GetParameter(parameter); }
    void SetParameterValue(int parameter, double value) override;
    // The engine's value text, a blank and its unit ("50 %", "4.19 Hz").
    std::string GetParameterText(int parameter) override;
    std::string GetParameterLabel(int parameter) override;
    void GetParameterValues(juce::MemoryBlock& out) override;

    // Takes a 76-byte record; anything else is refused (false).
    bool ReceiveData(const uint8_t* bytes, int32_t size) override;
    // The state line and the record (see above); always true.
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    // Restores the record a "state" line names; false without one.
    bool LoadState(const LoadData& data) override;
    void Prepare(int sampleRate, int blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // The record ReceiveData takes.
    void GetStateRecord(uint8_t (&out)[kStateSize]) const;

    Engine engine;

protected:
    // The engine with its programs; then the state text of data, then its
    // bytes, are restored.
    MdaPianoHost(const juce::String& synthName, const juce::String& categoryText, const LoadData& data);

private:
    VoiceChannelMap noteState;
    OndrelFrame previousFrame;
    OndrelFrame currentFrame;
    VoiceIdMap chromaticState;
    juce::MidiBuffer midi;
};
