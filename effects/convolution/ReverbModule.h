#pragma once

#include "effects/convolution/ConvolverProcessor.h"
#include "engine/ProcessorHandOver.h"
#include "framework/OndrelModule.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The rack's convolution reverb (module kind 6). Its impulse response is
// synthesised from a 64-bit seed (ReverbImpulseFromSeed), whose top three
// bytes come from the ROOM SIZE, DAMPING and REFLECTION knobs when GENERATE is
// pressed, or read from an audio file given as a resource. A ConvolverProcessor
// makes the wet signal; DRY / WET (parameter 0, the only one with a cable
// socket) mixes it with the input. The panel shows the response's first
// channel as bars.
//
// Threads: the constructor, GENERATE (render thread) and LoadResource (message
// thread) build a complete, prepared processor and publish it; the audio
// thread adopts it at the start of its next block and never frees one (see
// ProcessorHandOver). Builders serialise on one lock of their own.
class ReverbModule : public OndrelModule
{
public:
    static constexpr uint64_t kDefaultSeed = 0x26303F8FA0DEAAB4ull;
    static constexpr int kMaxFrames = 256;

    ReverbModule(ModuleAPI& api, const LoadData& data);
    ~ReverbModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    bool ReceiveData(const uint8_t* bytes, int32_t size) override;
    std::string LoadResource(const std::string& resource) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;

    // Stores the seed and sets the knobs 2-4 from its bytes 7, 6, 5 (byte / 100,
    // at most 1); synthesises nothing.
    void SetSeed(uint64_t newSeed);
    // Synthesises the response of the seed, stores the seed and installs a new
    // processor prepared for the device rate and frame size.
    void BuildImpulseResponseFromSeed(uint64_t newSeed);
    // Reads the response from the file; on success the seed becomes 0 and a new
    // processor is installed. False (nothing changed, the reason logged) when
    // the file cannot be read or passes ImpulseResponseFile's limits.
    bool LoadImpulseResponseFile(const juce::File& file);
    // What GENERATE does: a new random seed whose top bytes are the knobs
    // (x 100, rounded), the file forgotten, the response synthesised.
    void Generate();
    // Redraws the impulse display (render thread).
    void RefreshImpulseDisplay();

    uint64_t GetSeed() const { return seed.load(); }
    juce::String GetImpulsePath() const;
    int GetImpulseRate() const { return impulseRate; }
    int GetSampleRate() const { return sampleRate.load(); }
    int GetFrameSize() const { return frameSize.load(); }
    // A copy of the current impulse response.
    juce::AudioBuffer<float> GetImpulseCopy() const;
    // The processor the next block runs (null when none); only while no audio runs.
    std::shared_ptr<ConvolverProcessor> InstalledProcessor() const { return processors.Installed(); }

    Texture* generateButton = nullptr;
    Texture* displayTexture = nullptr;

private:
    bool ReadImpulseResponseFile(const juce::File& file);
    void InstallProcessor();
    void SetKnobsFromSeed(uint64_t value);

    std::atomic<uint64_t> seed{0};
    juce::AudioBuffer<float> impulse;
    int impulseRate = 44100;
    juce::String impulsePath;
    juce::String name{"Reverb"};
    std::atomic<int> sampleRate{0};
    std::atomic<int> frameSize{0};
    ProcessorHandOver<ConvolverProcessor> processors;
    juce::MidiBuffer midi;
    float wet[2][kMaxFrames] = {};
    std::atomic<bool> displayStale{false};
    mutable juce::CriticalSection buildLock;
};
