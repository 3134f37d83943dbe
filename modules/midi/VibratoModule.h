#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"

#include <cstdint>

// The vibrato of one voice in semitones, from the parameter block's ONSET (1,
// v seconds after the start), SPEED (2, 1 + 5v Hz) and AMOUNT (3, v semitones
// peak), each evaluated for the voice, so modulators can set them per note.
// The voice is taken as it stands before its next frame is pushed: at age a
// it has run a - 1 frames of frameMs, so without onset the phase is 0 in the
// first frame after the start. 0 before the onset, and 0 while the sample
// rate or the frame length is unknown (0).
float VibratoOffset(const ParameterRecord* block, const FrameVoice& voice, float songPosition, double frameMs,
                    double sampleRate);

// The rack's "Vibrato": adds a sine vibrato to the pitch of every played
// note, starting a set time after the note's onset. Output notes keep their
// input ids; a re-struck semitone replaces its sounding voice; a new note
// finding 8 sounding is dropped. The module saves no state of its own.
//
// The vibrato is timed by the real length of the rack's frames (their
// durationInMs), so the knobs mean seconds and hertz at every sample rate.
//
// Threads: ProcessNoteFrame and ObserveFrame on the audio thread (allocate
// nothing); ObserveFrame keeps the loudest voice, the song position and the
// frame length for the panel, which reads them on the render thread under the
// host's lock. The song position used for the vibrato is the one the last
// ObserveFrame recorded.
class VibratoModule : public OndrelModule
{
public:
    static constexpr int kOnset = 1;
    static constexpr int kSpeed = 2;
    static constexpr int kAmount = 3;
    // Captions, defaults, ports and the knobs' cells; nothing is saved.
    static const ParameterSpec kTable[4];

    VibratoModule(ModuleAPI& api, const LoadData& data);
    ~VibratoModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void ObserveFrame(OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;

    // The knob values the panel shows for the display voice: ONSET and SPEED
    // as evaluated for it, AMOUNT as 0.5 + 0.5 x its vibrato (a swinging
    // meter).
    float DisplayValue(int i) const;

    int32_t sampleRate = 0;
    OndrelFrame output;
    FrameVoice displayVoice{};
    float displayPosition = 4.0f;
    float displayFrameMs = 0.0f;

private:
    void Follow(const OndrelFrame& in);
    void StartNew(const OndrelFrame& in);
};
