#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "modules/midi/VoiceIdMap.h"

#include <cstdint>
#include <string>

// The rack's "Transposer" (also "Transpose"): shifts played notes by whole
// octaves, semitones and cents. Every output note is a new voice (a new id
// from NextVoiceId); its pitch follows the input pitch plus the shift. While
// the shift is steady a note keeps its MIDI note; when a shift change moves
// its target note, the note ends and is struck again on the new note with its
// current level as velocity. A target outside 11..127 ends the note without
// a replacement.
//
// Parameters (kTable, through their modulators): 1 semitones -12..12,
// 2 cents -50..50, 3 octaves -2..2 (default -1), 7 the switch (on above 0.5). With the switch off notes pass on their own notes (with new ids);
// with it on they are shifted, and the split block's first 128 values are
// scaled by the shift's frequency ratio.
//
// Threads: ProcessNoteFrame and ProcessAudioFrame on the audio thread
// (allocate nothing: the id map is a fixed table); the panel on the render
// thread reads the parameter tables only.
class TransposeModule : public OndrelModule
{
public:
    static constexpr int kSemitones = 1;
    static constexpr int kCents = 2;
    static constexpr int kOctaves = 3;
    static constexpr int kSwitch = 7;
    static constexpr int kScaledValues = 128;
    // Captions, steps, value texts, defaults, the saved keys, the switch's
    // port and the knobs' cells.
    static const ParameterSpec kTable[4];

    TransposeModule(ModuleAPI& api, const LoadData& data);
    ~TransposeModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // The whole-number settings of the knob values v in 0..1.
    static int SemitonesOf(double v);
    static int CentsOf(double v);
    static int OctavesOf(double v);
    // A knob's value text: the number, with a "+" only above 0.
    static std::string ValueText(int value);
    static std::string SemitonesText(double v) { return ValueText(SemitonesOf(v)); }
    static std::string CentsText(double v) { return ValueText(CentsOf(v)); }
    static std::string OctavesText(double v) { return ValueText(OctavesOf(v)); }

    double sampleRate = 0.0;
    OndrelFrame output;
    // Output voice id -> the input voice id it renders.
    VoiceIdMap sources;
    int octaves = 0;
    int semitones = 0;
    int cents = 0;

private:
    void ReadShift();
    // Starts an output voice for the input voice; the id is taken even when
    // the start is refused.
    void Start(const FrameVoice& from, float velocity, bool on, double shift, float durationInMs);
};
