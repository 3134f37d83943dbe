#pragma once

// The tone stage's EQ drawn as a response curve over notes 20 to 135, and
// the marker positions of its bass, mid and high notes. Built from
// juce::dsp IIR coefficients (which allocate): render thread only.
namespace RerozIzev
{
struct ToneStageMarkers
{
    float bass = 0.0f; // (note - 20) / 120; 0 or below draws no line
    float high = 1.0f;
    float mid = 0.5f;
    float midHeight = 0.0f; // curve height at the mid note, 0.5 outside 20..135
};

struct ToneStageCurve
{
    static constexpr int kPoints = 128;   // values kept
    static constexpr int kComputed = 116; // notes 20..135
    static constexpr int kDrawn = 120;

    // All values 1.0 (the bottom edge) until Compute.
    ToneStageCurve();

    // Notes as the stage shows them (bass, mid, high), the mid gain as its
    // 0..1 value (-20..20 dB). Each value is 1 - 0.5 x sqrt(|H|) clamped to
    // 0..1: 0 dB sits at 0.5, +12 dB and more at the top (0).
    void Compute(double sampleRate, double bassNote, double midNote, double highNote, double midGainValue);

    float values[kPoints];
    ToneStageMarkers markers;
    int computations = 0;
};
} // namespace RerozIzev
