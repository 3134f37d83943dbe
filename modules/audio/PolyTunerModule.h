#pragma once

#include "framework/OndrelModule.h"

#include <atomic>
#include <cstdint>

// The rack's "Poly Tuner": one vertical line for each of the first six notes
// of the frame. A line's place is the note's mean pitch over its newest
// frames (up to 18), 40 semitones over 80 % of the width from the tracking
// range's lowest note at 0.1; its colour is the pitch's and its thickness
// grows with the distance from the nearest semitone (a hairline in tune,
// 2.55 a quarter tone off, before the module API scales it to the panel).
// The module leaves the frame and the audio alone and keeps no state.
//
// Threads: ProcessAudioFrame on the audio thread writes the mean pitches and
// then publishes their count atomically (allocates nothing); PaintDisplay on
// the render thread reads the count and then the pitches without a lock (a
// pitch torn by a concurrent write is drawn for one frame).
class PolyTunerModule : public OndrelModule
{
public:
    static constexpr int kMaxLines = 6;
    static constexpr int kMaxMeanFrames = 18;

    explicit PolyTunerModule(ModuleAPI& api);
    ~PolyTunerModule() override;

    void PaintDisplay(const Sprite& display, MouseState& mouse, RenderLoop* loop) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // The mean of a voice's n newest pitches, n = min(age, 18) (at least 1).
    static float MeanPitch(const FrameVoice& voice);
    // A line's place for pitch p with the range starting at low: 0.1 at low,
    // 0.9 forty semitones above; drawn only strictly between 0 and 1.
    static float LineX(float pitch, int lowestNote);
    // A line's thickness: |distance from the nearest semitone| x 5 + 0.05.
    static float LineThickness(float pitch);

    int GetLineCount() const { return count.load(std::memory_order_acquire); }
    float GetMeanPitch(int i) const { return meanPitch[i]; }

private:
    std::atomic<int32_t> count{0};
    float meanPitch[kMaxLines] = {};
    // Two (x, y) points a line; the module API keeps pointers to them until
    // the next paint pass.
    float lines[kMaxLines][4] = {};
    Texture* tunerTexture = nullptr;
};
