#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "modules/audio/ScriptedNHXEffect.h"

#include <cstdint>
#include <string>

// The harmonic equaliser (module kind 1): a scripted harmonic effect named
// "Stratum Harmonic EQ" whose table is the compiled equaliser
// (modules/audio/HarmonicEQEntryPoints.h): ten harmonic gains in dB, a
// fade-in for new voices ("Attack") and four programs; its per-note
// frequency and gain tables are handed out by the table's ProcessEq. No
// factory name makes it. The audio pass gives the signal back as the
// harmonic engine leaves it.
//
// The parameters live in the equaliser's program-wide state, shared by every
// instance; the slot's records mirror them and carry the cables. The panel
// has eight sliders (harmonics 1 to 8), each box at the value its parameter
// has for the loudest voice of the last frame.
//
// State: the 13 parameters by name (names with a space in double quotes, so
// that each reads back as one key), value or cable.
//
// Threads: construction, state and destruction off the audio thread;
// Prepare and ProcessAudioFrame on the audio thread (allocation-free);
// ObserveFrame on the audio thread under the host's lock; painting on the
// render thread under that lock.
class StratumHarmonicEQModule : public OndrelModule, public ScriptedNHXEffect
{
public:
    static constexpr int kParameterCount = 13;
    static constexpr int kFirstSlider = 1;
    static constexpr int kSliders = 8;

    StratumHarmonicEQModule(ModuleAPI& api, const LoadData& data);
    ~StratumHarmonicEQModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    void ObserveFrame(OndrelFrame* frame) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // Sets parameter i of the shared state and, unless cabled, its record.
    void SetParameter(int i, double value);
    double GetParameter(int i) const;
    // The state key of parameter i.
    std::string StateKey(int i) const;

    Texture* sliderTexture = nullptr;
    // The audio pass's copy of the loudest voice, and the one the panel shows.
    FrameVoice loudest;
    FrameVoice shown;

private:
    void CopyValuesToRecords();

    double followed[kParameterCount] = {};
};
