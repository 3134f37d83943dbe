#pragma once

#include "core/juce/LockFreeFifo.h"
#include "framework/OndrelModule.h"
#include "instruments/samplers/RipperAnalysis.h"
#include "trackers/base/HopSignal.h"

#include <atomic>
#include <memory>
#include <thread>

namespace Ripper
{
// The rack's "Sample Recorder": records every single-voice note of the
// played instrument under its note and velocity, analyses it harmonic by
// harmonic, sings the analysed harmonics back in place of the input through
// the module API's raw voices, and writes the takes as ".stereo" files into
// "SampleBanks/RIP/Instrument" at a reset ("R") and when it is destroyed.
//
// Threads:
//   - ProcessAudioFrame (audio thread) copies the block and what the note
//     frame says into a ring of BlockMessages and sings the newest
//     VoiceSnapshot; it never allocates, locks or waits. When the ring is full
//     the block is not recorded (counted by GetDroppedBlocks).
//   - The analysis thread, made with the module, runs RipperAnalysis on every
//     queued block (the transforms allocate their scratch) and saves the old
//     take list at a reset.
//   - The destructor (the thread removing the module) stops the analysis
//     thread, analyses what is still queued and saves the take list. A take
//     list without takes leaves the folder as it is.
//   - The panel (render thread, RipperPanel.cpp) sets the flags and reads the
//     display copies without a lock: a torn copy shows for one paint.
// Parameters 0 and 1 are plain knobs without effect; 3 and 4 are the panel's
// "C" (pause: the off flag) and "R" (new take: the reset request) switches; a
// click on the panel flips the hold flag, which also shows the harmonic
// guides under the pointer. The module keeps no state text of its own.
class RipperModule : public OndrelModule
{
public:
    static constexpr int kRingBlocks = 64;
    static constexpr const char* kFolder = "SampleBanks/RIP/Instrument";

    explicit RipperModule(ModuleAPI& api);
    ~RipperModule() override;

    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    PanelAppearance GetPanelStyle() override;

    // The panel (RipperPanel.cpp): no base panel, header or connection points.
    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;

    // Writes every take of the list as "<note>_<velocity>.stereo" below
    // kFolder through a temporary file, replacing older files of the same
    // name; a failing write is skipped. An empty list writes nothing.
    static void SaveInstrument(ModuleAPI& api, const TakeList& takes);

    // The panel's flags (any thread).
    void SetHold(bool on) { hold.store(on); }
    bool IsHeld() const { return hold.load(); }
    void SetOff(bool on) { off.store(on); }
    bool IsOff() const { return off.load(); }
    void RequestReset() { resetRequest.store(true); }
    bool IsResetRequested() const { return resetRequest.load(); }

    // What the panel shows (render thread; torn reads are harmless).
    const RipperAnalysis& GetAnalysis() const { return *analysis; }
    double GetSampleRate() const { return sampleRate; }
    int GetDroppedBlocks() const { return dropped.load(); }
    // Waits until the analysis thread has taken every queued block (not for
    // the audio thread); false after timeoutMs.
    bool WaitUntilAnalysed(int timeoutMs);

    // The panel's mark: a grey box at full level, drawn into small cells in
    // the current colour.
    Texture* GetBarTexture() const { return barTexture; }

private:
    void AnalysisLoop();
    void Mark(const Sprite& panel, float x, float y, float w, float h);
    // Draws switch i at x of the panel's switch row; true when a click
    // flipped its value.
    bool SwitchFlipped(const Sprite& panel, float x, int i, char label, MouseState& mouse);
    void AnalyseQueued();

    double sampleRate = 44100.0;
    std::atomic<bool> hold{false};
    std::atomic<bool> off{false};
    std::atomic<bool> resetRequest{false};
    std::atomic<bool> running{true};
    std::atomic<int> dropped{0};
    std::atomic<int> queued{0};
    std::atomic<uint32_t> rateBits{0};

    LockFreeFifo<BlockMessage, kRingBlocks> blocks;
    LockFreeFifo<VoiceSnapshot, 4> snapshots;
    BlockMessage outgoing;   // audio thread's scratch
    VoiceSnapshot singing;   // audio thread's newest snapshot
    uint32_t sungSerial = 0; // audio thread
    BlockMessage incoming;   // analysis thread's scratch
    VoiceSnapshot produced;  // analysis thread's scratch
    std::unique_ptr<RipperAnalysis> analysis;
    HopSignal wake;
    std::thread worker;
    Texture* barTexture = nullptr;
};
} // namespace Ripper
