#pragma once

#include "app/TonvikInterface.h"
#include "engine/HostBlockFifos.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

// The processor every deliverable instantiates (the standalone holder, the
// VST3 factory and the VST2 entry point). It owns the application controller,
// which builds the engine, the player and the audio system, and bridges the
// host's blocks to the engine's fixed 128-frame blocks through its FIFOs. What
// differs between the deliverables is decided at run time from JUCE's wrapper
// type: the plug-ins queue the mini patch at start and keep the patch itself
// as host state; the standalone program keeps a prefixed patch path.
class Tvk2AudioProcessor : public juce::AudioProcessor
{
public:
    // The state the standalone program writes: this prefix (27 bytes, no
    // NUL), the patch path and one NUL byte.
    static constexpr const char* kStatePrefix = "com.corvane.tonvik.patch : ";
    static constexpr int kStatePrefixLength = 27;
    static constexpr const char* kVersion = TONVIK_VERSION; // the project VERSION (CMakeLists.txt)

    // inputChannels: 1 (mono guitar) or 8 (one input per string).
    explicit Tvk2AudioProcessor(int inputChannels);
    ~Tvk2AudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void memoryWarningReceived() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool supportsMPE() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    // Any thread the host chooses; closes the hosted plug-ins' editor windows
    // only when called on the message thread.
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    TonvikInterface& GetController() { return controller; }
    const HostBlockFifos& GetFifos() const { return fifos; }

    // 8 when the preferences file has a top-level "forcehex" entry (whatever
    // its value), else 1.
    static int ReadInputMode();
    // The product name of a plug-in name: "Tonvik 3" gives "Tonvik" (a
    // trailing blank and number of at least 1 are cut off).
    static juce::String ProductNameOf(const juce::String& pluginName);
    // The mini patch the plug-ins load at start for a product variant; empty
    // for variants that have none.
    static juce::String MiniPatchOf(int productVariant);
    // When the state begins with the prefix: true, with path set to the
    // text after it up to the first NUL or the end of the state.
    static bool ReadPrefixedPath(const void* data, int size, std::string& path);

private:
    static juce::AudioChannelSet InputSetOf(int inputChannels);
    void Queue(std::unique_ptr<TonvikInterface::Command> command);

    TonvikInterface controller;
    HostBlockFifos fifos;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Tvk2AudioProcessor)
};
