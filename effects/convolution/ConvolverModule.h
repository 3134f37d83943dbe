#pragma once

#include "effects/convolution/ConvolverProcessor.h"
#include "effects/convolution/ImpulseResponseFile.h"
#include "engine/ProcessorHandOver.h"
#include "framework/OndrelModule.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The rack's speaker-cabinet simulator (module kind 1): the signal is replaced
// by its convolution with a short cabinet impulse response, generated from a
// 64-bit seed by GenerateReverbImpulse or read from a WAV file. The panel
// shows the spectrum of the current cabinet and of a reference cabinet, with
// RANDOM (a new random cabinet), SET AS REFERENCE and SIMILAR TO REFERENCE
// (a one-second search for the seed whose spectrum is closest to the
// reference's).
//
// Threads: RANDOM and SIMILAR TO REFERENCE (render thread) and LoadResource
// (message thread) build a complete, prepared processor and publish it with
// its seed; the audio thread adopts it at the start of its next block, and
// only then does the current seed follow, so the saved seed is the cabinet
// heard. The audio thread never frees a processor (see ProcessorHandOver).
class ConvolverModule : public OndrelModule
{
public:
    static constexpr int64_t kDefaultSeed = 0x64086C6701029AE4ll;
    static constexpr int kSpectrumBins = 256;

    // The "Cabinet" entry: restores the saved state, else the default seed.
    ConvolverModule(ModuleAPI& api, const LoadData& data);
    // A cabinet read from an impulse-response file (all of it, within
    // ImpulseResponseFile's limits); named after the file. A file that gives
    // no audio leaves the response empty (silence).
    ConvolverModule(ModuleAPI& api, int mode, const juce::String& path);
    // A numbered cabinet: the seed's cabinet, its decimal text as identity.
    ConvolverModule(ModuleAPI& api, const juce::String& name, int mode, int64_t seed);
    ~ConvolverModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    std::string LoadResource(const std::string& resource) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // The seed as signed decimal text when it is not 0, else the impulse file's
    // path, else "".
    juce::String CurrentImpulseResponseName() const;

    // The panel's buttons.
    void Randomize();
    void SetAsReference();
    void SimilarToReference(double seconds = 1.0);

    // Cabinet of (kind, seed) into buffer: 44100 Hz, one channel of 485
    // samples (a larger buffer keeps its size, the rest cleared), peak 1.
    static void GenerateCabinet(int kind, int64_t seed, juce::AudioBuffer<float>& buffer);
    // Spectrum of the first 512 samples of channel 0 (zero-padded): 255
    // magnitudes of a rectangular 512-point transform, bin 255 = 0, scaled to
    // sum 1.
    static void Spectrum(const juce::AudioBuffer<float>& buffer, float* out);
    // Weighted distance of two spectra: bins 0..127 weighted 128 down to 1.
    static float SpectrumError(const float* spectrum, const float* target);
    // Random search for seeds (at least 1) for `seconds`: the cabinet whose
    // spectrum is closest to target ends up in buffer; returns its seed (0 when
    // none was tried).
    static int64_t FindSimilarSeed(int kind, const float* target, double seconds, juce::AudioBuffer<float>& buffer);

    int64_t GetSeed() const { return seed.load(); }
    int GetMode() const { return mode; }
    juce::String GetName() const { return name; }
    juce::String GetImpulsePath() const;
    juce::String GetIdentityText() const;
    int GetImpulseRate() const;
    juce::AudioBuffer<float> GetImpulseCopy() const;
    // The processor the next block runs; only while no audio runs.
    std::shared_ptr<ConvolverProcessor> InstalledProcessor() const { return processors.Installed(); }

    Texture* similarButton = nullptr;
    Texture* randomButton = nullptr;
    Texture* referenceButton = nullptr;
    Texture* currentDisplay = nullptr;
    Texture* referenceDisplay = nullptr;

private:
    void CreateWidgets();
    // A rate is known (module made inside a running engine): the processor is
    // built now, off the audio thread.
    void PrepareFromEngineRate();
    void InstallProcessor(int64_t newSeed);
    // Reads an impulse file, logging why it was refused; destination and rate
    // change only on success.
    bool ReadImpulseFile(const juce::File& file, const ImpulseResponseFile& reader,
                         juce::AudioBuffer<float>& destination, int& rate);
    std::shared_ptr<ConvolverProcessor> MakeProcessor(int rate, int frames);
    void AnalyseCurrentImpulseResponse(float* out);
    void AnalyseImpulseResponseFile(int kind, const juce::String& reference, double seconds);
    void DrawSpectrumPanel(const char* caption, Texture* texture, const float* values);

    std::atomic<double> deviceRate{0.0};
    std::atomic<int> blockSize{0};
    int mode = 1;
    std::atomic<int64_t> seed{0};
    int64_t displayedSeed = -1;
    juce::String displayedReference;
    juce::AudioBuffer<float> impulse;
    int impulseRate = 0;
    juce::String impulsePath;
    juce::String name;
    ProcessorHandOver<ConvolverProcessor> processors;
    juce::MidiBuffer midi;
    float currentSpectrum[kSpectrumBins] = {};
    float referenceSpectrum[kSpectrumBins] = {};
    juce::String identityText;
    mutable juce::CriticalSection buildLock;
};
