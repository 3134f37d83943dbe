#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "framework/OptionSelector.h"
#include "modules/midi/VoiceIdMap.h"

#include <atomic>
#include <string>

// A sustain pedal for played notes: the rack's "Sustainer" (also "Sustain")
// and "Freeze" modules, which differ only in their display name. Parameter 0
// ("enabled") is the pedal, down above 0.5, with a cable end for a
// controller. The kind says what the pedal does:
// - infinite: released notes ring on at a steady pitch until a new note is
//   struck, which ends all of them (notes still held sound on);
// - freeze: the notes sounding when the pedal goes down are held unchanged
//   and new playing is ignored; when it comes up, notes whose strings are
//   silent end at once;
// - piano: released notes die away by 60 dB over the release time,
//   10 x v squared seconds for parameter 3 ("release", v, 0.7 by default),
//   and end when their level reaches 1.
// With the pedal up every kind follows the input. Choosing another kind on
// the panel releases the pedal (a cabled pedal is left to its source).
//
// Threads: ProcessNoteFrame on the audio thread (allocates nothing); the
// panel on the render thread. The kind is an atomic both sides exchange; the
// pedal and the release time cross through the parameter tables; the level
// the release knob shows is an atomic the audio thread stores.
class SustainModule : public OndrelModule
{
public:
    static constexpr int kPedal = 0;
    static constexpr int kRelease = 3;
    // The pedal and the release knob: faces, defaults, keys, the pedal's port.
    static const ParameterSpec kTable[2];
    enum Kind : int
    {
        kInfinite = 0,
        kFreeze = 1,
        kPiano = 2,
    };

    SustainModule(ModuleAPI& api, const LoadData& data);
    ~SustainModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;

    // The per-frame level factor of a released note with the pedal down in
    // the piano kind: falls by 1000x over 10 x release squared seconds.
    static double DecayPerFrame(double release, float durationInMs);
    // The release time as the knob shows it: whole seconds, ".", tenths, "s".
    static std::string ReleaseTimeText(double release);

    // What the kind reel does: releases the pedal, unless a cable or a
    // controller holds it, and takes the kind.
    void ChooseKind(int newKind);

    std::atomic<int> kind{kInfinite};
    double sampleRate = 0.0;
    std::atomic<float> displayLevel{0.0f};
    OndrelFrame held;     // kinds freeze and piano: notes keep their input ids
    OndrelFrame infinite; // kind infinite: notes on semitones with new ids
    VoiceIdMap infiniteMap;
    Texture* selectorTexture = nullptr;
    OptionSelector selector{{"INFINITE SUSTAIN", "FREEZE CHORD", "PIANO-LIKE SUSTAIN"},
                            [this] { return kind.load(); },
                            [this](int i) { ChooseKind(i); }};

private:
    void RunInfiniteStage(const OndrelFrame& in, bool pedal);
    void RunHeldStage(const OndrelFrame& in, bool frozen, float decay);
};
