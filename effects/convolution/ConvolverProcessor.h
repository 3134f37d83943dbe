#pragma once

#include "effects/convolution/Convolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <vector>

// One channel of samples passed around by reference-counted pointer.
class FloatBuffer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FloatBuffer>;

    FloatBuffer() = default;
    explicit FloatBuffer(size_t length) : samples(length, 0.0f) {}
    ~FloatBuffer() override = default;

    std::vector<float> samples;
};

// Plays a FloatBuffer from its start into channel 0, silence after its end and
// in every other channel.
class FloatBufferSource : public juce::AudioSource
{
public:
    explicit FloatBufferSource(const FloatBuffer::Ptr& buffer) : source(buffer) {}

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& request) override;

private:
    const FloatBuffer::Ptr& source;
    int64_t position = 0;
};

// The stereo convolver of the cabinet and the reverb: runs the signal through
// an impulse response held by its owner and returns it fully wet.
//
// The owner keeps the impulse buffer alive and unchanged while the processor
// is being prepared; the processor reads it only in RebuildConvolvers (from
// prepareToPlay and the setters), never while processing. Use:
//
//     auto p = std::make_shared<ConvolverProcessor> (&impulse, impulseRate);
//     p->setPlayConfigDetails (2, 2, deviceRate, blockSize);
//     p->prepareToPlay (deviceRate, blockSize);
//     ...
//     p->processBlock (buffer, midi);   // audio thread: replaces channels 0 and 1
//
// A one-channel impulse convolves left and right separately (only once when
// the two inputs are equal); a two-channel impulse convolves the mono mix with
// each impulse channel. The impulse is resampled to the device rate and
// normalised to at most unit energy (gain also x 44100 / device rate).
class ConvolverProcessor : public juce::AudioProcessor
{
public:
    ConvolverProcessor(const juce::AudioBuffer<float>* impulseResponse, int impulseRate);
    ~ConvolverProcessor() override;

    const juce::String getName() const override;

    // Head partitions of the block size (rounded up to a power of two), tail
    // partitions of 8192 samples; rebuilds the convolvers.
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    // Replaces channels 0 and 1 of the buffer by the convolved signal; the MIDI
    // buffer is ignored. Never allocates for blocks up to the prepared size and
    // never waits for the lock: a block that meets a rebuild in progress is
    // silent.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    // Prepares the impulse response for the current rate and replaces the convolvers.
    void RebuildConvolvers();

    void SetStretch(double stretch);
    double GetStretch() const;
    void SetPredelay(double milliseconds);
    double GetPredelay() const;
    void SetAttackLength(double fraction);
    double GetAttackLength() const;
    void SetAttackShape(double shape);
    double GetAttackShape() const;
    void SetDecayShape(double shape);
    double GetDecayShape() const;

    uint64_t GetHeadBlockSize() const;
    uint64_t GetTailBlockSize() const;

    // 0 no impulse, 1 one impulse channel, 2 two impulse channels.
    int GetImpulseMode() const;
    float GetOutputGain() const;
    bool GetChannelsIdentical() const;
    // Convolvers in use (0 or 2).
    int GetConvolverCount() const;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    void UpdateChannelsIdentical(const juce::AudioBuffer<float>& buffer, int n);
    // Runs convolver `index` over n samples of source and adds the result times
    // the output gain to wet channel `channel` from sample `offset` on, in
    // pieces of the scratch length.
    void Convolve(size_t index, const float* source, int channel, int offset, int n);

    const juce::AudioBuffer<float>* impulseResponse;
    int impulseRate;
    juce::AudioBuffer<float> wet{1, 0};
    std::vector<float> scratch;
    std::vector<float> mono;
    juce::CriticalSection lock;
    std::vector<std::unique_ptr<Convolver>> convolvers;
    uint64_t headBlockSize = 0;
    uint64_t tailBlockSize = 0;
    bool channelsIdentical = false;
    bool secondStale = false; // convolver 1 skipped blocks that convolver 0 ran
    int64_t matchingRun = 0;  // latest samples (up to settleLength) with equal inputs
    int64_t settleLength = 0; // response length in samples
    float outputGain = 1.0f;
    int impulseMode = 0;
    double stretch = 1.0;
    double predelay = 0.0;
    double attackLength = 0.0;
    double attackShape = 0.0;
    double decayShape = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ConvolverProcessor)
};
