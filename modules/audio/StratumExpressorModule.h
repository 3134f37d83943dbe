#pragma once

#include "framework/OndrelModule.h"
#include "modules/audio/ScriptedNHXEffect.h"

#include <cstdint>
#include <string>

// "Stratum Expressor" (module kind 1): reshapes how each played note's
// harmonics evolve. The module is a scripted harmonic effect whose table is
// the compiled expressor (modules/audio/ExpressorEntryPoints.h): Sustain,
// Attack, Dynamics, Edge, Plucktone, eight harmonic weights, Subs and
// Noisegate, with 16 programs.
//
// The parameters live in the expressor's program-wide state, so every
// instance shows and changes the same values. The parameter records of the
// slot mirror them (the panel copies them in before drawing) and carry the
// cables; the audio pass follows a cabled record into the shared value.
//
// State: each parameter under its name ("Sustain" ... "8", "Subs",
// "Noisegate"), value or cable. Legacy data: the first floats are the
// parameters in index order, the bytes after them up to a NUL the free text.
//
// Threads: construction, state and ReceiveData off the audio thread; Prepare
// and ProcessAudioFrame on the audio thread (allocation-free: the renderers
// come from the effect's pool); painting on the render thread under the
// host's lock.
class StratumExpressorModule : public OndrelModule, public ScriptedNHXEffect
{
public:
    static constexpr int kParameterCount = 15;
    static constexpr int kFirstSlider = 5;
    static constexpr int kSliders = 8;

    StratumExpressorModule(ModuleAPI& api, const LoadData& data);
    ~StratumExpressorModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    bool ReceiveData(const uint8_t* bytes, int32_t size) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // Sets parameter i of the shared state (clamped to 0..1) and, unless the
    // record is cabled, its record.
    void SetParameter(int i, double value);
    double GetParameter(int i) const;

    Texture* sliderTexture = nullptr;

private:
    // The shared value of every parameter into its record (cabled records
    // keep following their cable).
    void CopyValuesToRecords();

    double followed[kParameterCount] = {};
};
