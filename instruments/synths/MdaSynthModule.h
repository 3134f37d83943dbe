#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "framework/RenderFrameToMidi.h"
#include "framework/SlotMachineSelector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>

// What the JX10 and DX10 synth modules share: the engine behind the module's
// parameter records (parameter i of the module is engine parameter i of the
// current program), the program reel, the raw program block, the state text
// and the block pass (note frame -> MIDI -> engine, whose sound replaces the
// block; no frame is handed on).
//
// Raw program block (ReceiveData), little-endian: int32 program index, the
// program's parameters as float32, its 24-byte NUL-terminated name; 124 bytes
// for JX10, 92 for DX10. Any other size, or an index that is not a program,
// is refused.
//
// State text: "program : <name>", then one "<parameter name> : <value>" line
// per parameter with two decimals. Loading compares keys lower-cased; a key
// that names no parameter is skipped, a value that is no number loads as 0.
//
// Threads: construction and state calls on the loading thread; the panel,
// reel and DrawParameter on the render thread under the host's lock; Prepare
// and ProcessAudioFrame on the audio thread, which allocates nothing (the MIDI
// buffer gets its room at construction) and takes no lock.
template <typename Engine>
class MdaSynthModule : public OndrelModule
{
public:
    static constexpr int kProgramBlockSize = 4 + 4 * Engine::kNumParameters + Engine::kNameLength;

    // The program reel: one option per program; choosing one loads it into
    // the parameter records.
    class ProgramSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        ProgramSelector(MdaSynthModule& owner, const char* beyondText) : module(owner), beyond(beyondText) {}
        int GetNumItems() override { return Engine::kNumPrograms; }
        std::string GetItemName(int i) override;
        void DoAction(int i) override;
        int SelectedIndex() override { return module.engine.currentProgram; }

    private:
        MdaSynthModule& module;
        const char* beyond;
    };

    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    bool ReceiveData(const uint8_t* bytes, int32_t size) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // Program i becomes current and every parameter record takes its values;
    // false, nothing changed, when i is not a program.
    bool SelectProgram(int i);
    // The value of parameter i's record, clamped to 0..1.
    float RecordValue(int i) const;

    Engine engine;

protected:
    // beyondText: the reel's text for an option past the programs.
    MdaSynthModule(ModuleAPI& api, const char* beyondText);
    // Constructor steps after the derived parts are built: the state text of
    // data, else its raw block, else program 0; then the records become the
    // current program.
    void Restore(const LoadData& data);
    // The render settings this module adds to the shared ones (bend range,
    // pairing limit, one channel per voice).
    virtual void AddRenderSettings(MidiRenderSettings& settings, const SignalBlock& block) = 0;

    ProgramSelector programSelector;

private:
    void RecordsFromProgram();
    void ProgramFromRecords(const ParameterRecord* records);

    VoiceChannelMap noteState;
    OndrelFrame previousFrame;
    juce::MidiBuffer midi;
};
