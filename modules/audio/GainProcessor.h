#pragma once

#include "modules/audio/ToneStageFilters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The guitar tone stage "Rerozizev" on one mono path: a fixed 800 Hz scoop,
// a low cut, a noise gate, a mid band boost or cut, an input gain into a 1 ms
// look-ahead limiter, an optional soft-clip overdrive, a high cut and a
// master level; the processed left channel is copied to the right.
//
// Parameters (index = juce parameter index): 0 "limiter" (0..30 dB input
// gain), 1 "noisegate" (-120..0 dB), 2 "bassCut" (note 14..70), 3 "midGain"
// (-20..20 dB), 4 "midFreq" (note 40..128), 5 "driveTone" (note 69..136),
// 6 "gain" (0..40 dB drive), 7 "level" (-30..0 dB). A 0..1 value maps
// linearly onto each range (notes rounded), so setValue drives any of them.
//
// Threads: parameter values may be written from any thread (each is one
// atomic float); ProcessStereoBlock runs on the audio thread, reads them at
// the block start and recomputes derived gains only when their parameter
// changed and filter coefficients only when a rounded note changed. It
// allocates nothing. A construction rate above 192,000 Hz leaves the
// processor unprepared: blocks then pass unchanged.
namespace RerozIzev
{
class GainProcessor : public juce::AudioProcessor
{
public:
    static constexpr int kParameterCount = 8;
    static constexpr int kPresetCount = 8;
    static constexpr int kDelayCapacity = 9600;

    explicit GainProcessor(int sampleRate);
    ~GainProcessor() override;

    const juce::String getName() const override { return "Rerozizev"; }
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The block process of the tone stage: frames of left are processed,
    // right is overwritten with the result. Audio thread.
    void ProcessStereoBlock(int frames, float* left, float* right);

    // Recomputes the cut filters from the rounded notes, then the band filters.
    void UpdateFilters();
    void UpdateMidFilters();

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return currentProgram; }
    // 0..7 load that preset into all eight parameters; any index is stored.
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}

    // Binary XML: element "Rerozizev" with the eight parameter attributes.
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int size) override;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    bool IsPrepared() const { return prepared; }
    int DelayLength() const { return delayLength; }
    // Derived values as the last block start left them (audio thread or tests).
    float InputGain() const { return inputGain; }
    float DriveGain() const { return driveGain; }
    float DriveMakeUp() const { return driveMakeUp; }
    float GateThreshold() const { return gateThreshold; }
    float GateEnvelope() const { return gateEnvelope; }
    float GateCoefficient() const { return gateCoefficient; }
    float FastEnvelope() const { return fastEnvelope; }
    // How often UpdateFilters ran.
    int FilterUpdates() const { return filterUpdates; }

    juce::AudioParameterFloat* limiter;
    juce::AudioParameterFloat* noisegate;
    juce::AudioParameterInt* bassCut;
    juce::AudioParameterFloat* midGain;
    juce::AudioParameterInt* midFreq;
    juce::AudioParameterInt* driveTone;
    juce::AudioParameterFloat* gain;
    juce::AudioParameterFloat* level;

private:
    void FollowParameters();

    const int rate;
    bool prepared = false;
    int currentProgram = 0;

    float inputGain = 0.0f, gateThreshold = 0.0f, midAmount = 0.0f;
    float driveGain = 0.0f, driveMakeUp = 0.0f, master = 0.0f;

    // Nothing is applied before the first block, which computes everything.
    bool applied = false;
    int appliedBass = 0, appliedHigh = 0, appliedMid = 0;
    double appliedMidGain = 0.0, appliedNoisegate = 0.0, appliedLevel = 0.0;
    double appliedGain = 0.0, appliedLimiter = 0.0;
    int filterUpdates = 0;

    float gateEnvelope = 0.0f;
    float gateCoefficient = 0.0f;
    float fastEnvelope = 1.5f;
    float attack = 0.0f, release = 0.0f;
    std::array<float, kDelayCapacity> delay{};
    int delayLength = 1;
    int writeIndex = 0;

    ToneStageFilters filters;
    juce::IIRFilter slowDetector;
};
} // namespace RerozIzev
