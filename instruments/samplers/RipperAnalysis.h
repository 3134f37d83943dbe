#pragma once

#include "core/SignalBlock.h"
#include "instruments/samplers/RipperSpectrum.h"
#include "instruments/samplers/RipperTakeList.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Ripper
{
// One engine block as the audio thread hands it to the analysis: what the
// note frame said and the stereo samples.
struct BlockMessage
{
    bool reset = false; // the panel's "R": save the takes and begin a new list
    bool hold = false;  // neither analyse nor record this block
    bool onset = false; // exactly one voice, of age 1: a new recording starts
    int32_t note = 0;   // the onset's note
    float velocity = 0; // the onset's velocity
    int32_t age = 0;    // the single voice's age, else 0
    float blockMs = 0;  // the frame's block duration in ms
    double sampleRate = 44100.0;
    int32_t frames = 0; // 0..256
    float left[SignalBlock::kMaxFrames] = {};
    float right[SignalBlock::kMaxFrames] = {};
};

// The partials the output sings: frequency as a fraction of the sample rate
// and linear amplitude per raw voice; serial changes with every new note, so
// the renderer restarts its voices once per note.
struct VoiceSnapshot
{
    float frequency[kPartials] = {};
    float amplitude[kPartials] = {};
    uint32_t serial = 0;
};

// Everything the recorder does per block except singing: the onset's windows,
// the left-channel history, the four spectra, the peak list, the 128 partial
// tracks, the measured fundamental, the frame counts per note and velocity
// layer, the display copies and the take list.
//
// Threads: Process on one thread at a time (the recorder's analysis thread,
// or a test); it allocates (new analyzers at an onset, the transforms'
// scratch, growing takes, saving). The display getters may be read from the
// render thread: they are plain copies, and a torn read only shows a mixed
// picture for one frame.
class RipperAnalysis
{
public:
    // Writes a finished take list away; called at a reset with the old list.
    using Saver = std::function<void(const TakeList&)>;

    RipperAnalysis(double sampleRate, Saver saver);
    ~RipperAnalysis();

    void SetSampleRate(double rate) { sampleRate = rate; }
    // One block; fills voices with what the output should sing.
    void Process(const BlockMessage& block, VoiceSnapshot& voices);

    // The windows of the four analyzers (periods 4, 2, 3 and 8 of the
    // nominal fundamental, halved until at most 8192 samples).
    static std::array<int, 4> WindowLengths(double fundamental, double sampleRate);
    // 0 below velocity 64, 1 for 64..110, 2 from 111.
    static int VelocityLayer(int velocity);

    int GetNote() const { return note; }
    int GetVelocity() const { return velocity; }
    float GetNominalFundamental() const { return nominal; }
    double GetMeasuredFundamental() const { return measured; }
    int GetFrameCount(int noteNumber, int layer) const { return frameCounts[noteNumber * 3 + layer]; }
    const PartialTrack* GetDisplayPartials() const { return displayPartials.data(); }
    const float* GetCurve(int i) const { return curves[i].data(); }
    int GetWindowLength(int j) const { return analyzers[j] ? analyzers[j]->GetLength() : 0; }
    const TakeList& GetTakes() const { return *takes; }
    // The current list, handed over (an empty one takes its place).
    std::unique_ptr<TakeList> ReleaseTakes();

private:
    void StartNote(int noteNumber, float velocityValue);
    void Analyse(const BlockMessage& block);
    void BuildPeakList(int age, float blockMs);
    void TrackPartials();

    double sampleRate;
    Saver saver;
    int note = 0;
    int velocity = 0;
    float nominal = 0.0f;
    double measured = 0.0;
    uint32_t serial = 0;
    std::array<std::unique_ptr<BandAnalyzer>, 4> analyzers;
    std::vector<float> history;  // 8192, oldest first
    std::vector<float> analysis; // 8192
    std::array<std::vector<float>, 4> spectra;
    std::vector<float> mask;         // 4096
    std::vector<float> maskScratch;  // 4096
    std::vector<SpectrumPeak> peaks; // the block's list
    std::vector<SpectrumPeak> found; // scratch of the peak searches
    std::array<bool, kPartials> flags{};
    std::array<PartialTrack, kPartials> tracks{};
    std::array<PartialTrack, kPartials> displayPartials{};
    std::array<std::array<float, 256>, 3> curves{};
    std::array<int, 128 * 3> frameCounts{};
    std::unique_ptr<TakeList> takes;
};
} // namespace Ripper
