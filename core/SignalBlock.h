#pragma once

#include <cstdint>

// The audio block that travels through the engine, the player, the output
// stage and the audio modules: a kind, a nominal frame count (at most 256) and
// a data area whose layout depends on the kind. Consumers ask for the layout
// they need and the block converts itself in place.
//
// Memory: every area lives in one of two fixed slabs that the block owns. A
// conversion fills the spare slab from the current one and swaps them, so the
// old area is gone as soon as the new one is filled and, once the slabs exist,
// no conversion allocates or frees. The slabs are made on first use (or by
// Reserve, off the audio thread) and freed with the block.
//
// Module libraries process audio through it and take its code from the
// program, so the class is exported whatever the build's default symbol
// visibility.
class __attribute__((visibility("default"))) SignalBlock
{
public:
    static constexpr int kMaxFrames = 256;

    enum Kind : int32_t
    {
        kNone = 0,
        kMono = 1,
        kStereo = 2,
        kEightChannels = 3,
        kStereoBuses = 4,
        kControl = 5,
        kSplit = 6,
    };

    struct MonoArea
    {
        int32_t count;
        float samples[kMaxFrames];
    };

    // Also the layout of the engine's stereo output record.
    struct StereoArea
    {
        int32_t count;
        float left[kMaxFrames];
        float right[kMaxFrames];
    };

    // Channels 0..3 of each frame in one 16-byte vector, then channels 4..7.
    struct EightChannelArea
    {
        int32_t count;
        alignas(16) float low[kMaxFrames][4];
        alignas(16) float high[kMaxFrames][4];
    };

    struct StereoBusArea
    {
        int32_t count;
        StereoArea bus[4];
    };

    struct ControlArea
    {
        uint8_t bytes[128];
    };

    // The transient/tonal split of the output stage: a sample rate and four
    // parts of 256 values.
    struct SplitArea
    {
        double sampleRate;
        float part[4][kMaxFrames];
    };

    int32_t kind = kNone;
    int32_t frames = 0;
    void* data = nullptr; // the kind's area; null for kind 0

    SignalBlock() = default;
    explicit SignalBlock(int32_t frameCount) : frames(frameCount) {}
    ~SignalBlock();
    SignalBlock(SignalBlock&& other) noexcept;
    SignalBlock& operator=(SignalBlock&& other) noexcept;
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

    // Makes both slabs now, so that later conversions never allocate.
    void Reserve();

    // Drops the area: kind 0.
    void Clear();

    MonoArea* AsMono();
    StereoArea* AsStereo();
    StereoBusArea* AsStereoBuses();
    SplitArea* AsSplit(double sampleRate);

    // Drops the area and makes a zeroed one of the given kind (1 to 6) whose
    // counts are min(frames, 256); kind 0 clears. Producers of the eight-channel
    // and control layouts start from here.
    void* MakeCleared(int32_t newKind);

    // Typed views of the current area (null when the block is of another kind).
    MonoArea* Mono() const { return kind == kMono ? static_cast<MonoArea*>(data) : nullptr; }
    StereoArea* Stereo() const { return kind == kStereo ? static_cast<StereoArea*>(data) : nullptr; }
    EightChannelArea* EightChannels() const
    {
        return kind == kEightChannels ? static_cast<EightChannelArea*>(data) : nullptr;
    }
    StereoBusArea* StereoBuses() const { return kind == kStereoBuses ? static_cast<StereoBusArea*>(data) : nullptr; }
    ControlArea* Control() const { return kind == kControl ? static_cast<ControlArea*>(data) : nullptr; }
    SplitArea* Split() const { return kind == kSplit ? static_cast<SplitArea*>(data) : nullptr; }

    // Kind 1 / kind 2 holding frames samples copied from the arrays.
    void SetMono(const float* samples);
    void SetStereo(const float* left, const float* right);

    // The mono mix (plain sum of all channels) of frames frames into out.
    void MixToMono(float* out) const;

    void CopyTo(SignalBlock& destination) const;
    void ApplyGain(float gain);
    // Exponential rise from 0.0001 towards 1 over the valid samples.
    void FadeIn();
    // Sample i multiplied by 0.96^(i + 1).
    void FadeOut();

    // min(frames, 256), never negative: the count a new area gets.
    int32_t FrameLimit() const;

private:
    struct alignas(16) Slab;

    // Zeroed area of the kind in the spare slab (not yet installed).
    void* PrepareSpare(int32_t newKind);
    // Makes the spare slab the current area of the kind.
    void Install(int32_t newKind);

    Slab* slabs[2] = {nullptr, nullptr};
    int current = 0; // which slab data points into while data is set
};
