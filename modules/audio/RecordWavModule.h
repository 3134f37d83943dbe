#pragma once

#include "framework/OndrelModule.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>

// The rack's "Record Wav": while its switch is on it appends the rack audio
// at its place to two channel buffers (a mono block to both), and when the
// module is destroyed it writes what it recorded, if more than one second at
// 44.1 kHz, as a 2-channel 32-bit float WAV into the data folder's "Temp"
// folder, named "rec " + yymmdd + " " + hour + " " + minute + ".wav". The
// audio and the frame pass unchanged. A name that is taken gets " (2)",
// " (3)" ... before ".wav": an earlier recording is never written over.
//
// The buffers hold 26,460,000 frames a channel (ten minutes at 44.1 kHz,
// about 212 MB together). They are reserved on the constructing thread as
// zero pages that the system commits only when a block first writes them, so
// the audio thread never allocates and an idle recorder costs no memory.
// A block that would fill them is dropped whole and the switch turns off.
//
// Parameters: 0 the record switch (on from 0.5; the panel snaps it to 0 or
// 1), 1 a "GAIN" knob that only its face shows (dB = 70 v - 60). No state text.
//
// Threads: Prepare and ProcessAudioFrame on the audio thread (allocate
// nothing, take no lock); the panel on the render thread; the destructor,
// and with it the write, on the thread that destroys the module, which the
// host does only after it stopped calling it (the message thread in the
// running program). A failed write is logged with the file's path.
class RecordWavModule : public OndrelModule
{
public:
    static constexpr int kRecord = 0;
    static constexpr int kGain = 1;
    static constexpr int32_t kCapacity = 26460000;
    static constexpr int32_t kShortest = 44100; // recordings of this length or shorter are not written
    static const ParameterSpec kTable[2];

    explicit RecordWavModule(ModuleAPI& api);
    ~RecordWavModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // Writes the recorded frames (see the class comment); the file written,
    // or a non-existent file when nothing could be written.
    juce::File WriteWavFile();

    // The file name of a recording ended at the given local time.
    static std::string RecordingName(const juce::Time& time);
    // The file for a recording named name in the folder: that name while it
    // is free, else the first free "<name without .wav> (n).wav", n from 2.
    static juce::File FreeRecordingFile(const juce::File& folder, const std::string& name);
    // The knob's value text: round(70 v - 60) followed by "dB".
    static std::string GainText(double v);

    int32_t GetRecordedFrames() const { return recorded; }
    double GetSampleRate() const { return sampleRate; }
    const float* GetChannel(int channel) const { return channel == 0 ? left.get() : right.get(); }

    // The clock that names the recording (local time); tests set their own.
    juce::Time (*clock)() = &juce::Time::getCurrentTime;

private:
    struct FreeBuffer
    {
        void operator()(float* samples) const;
    };
    using Buffer = std::unique_ptr<float, FreeBuffer>;
    static Buffer MakeBuffer();

    double sampleRate = 0.0;
    Buffer left, right;
    int32_t recorded = 0;
};
