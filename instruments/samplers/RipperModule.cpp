/*
 * Connects the audio callback to the analysis through two lock-free rings. ProcessAudioFrame
 * copies its input into one ring and wakes the worker, which runs RipperAnalysis on each message
 * and returns a snapshot of voices through the other. The callback then replaces its input with
 * the newest snapshot it has, so the sound follows the analysis with a delay. Flags set elsewhere
 * reach the worker inside the messages, in block order.
 */
#include "instruments/samplers/RipperModule.h"

#include "core/OndrelFrame.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/UserDataFiles.h"

#include <algorithm>
#include <chrono>

namespace Ripper
{
namespace
{
constexpr int kIdleWaitMs = 50;
} // namespace

RipperModule::RipperModule(ModuleAPI& moduleApi)
    : OndrelModule(moduleApi, kModuleKindAudio),
      analysis(std::make_unique<RipperAnalysis>(
          44100.0, [&moduleApi](const TakeList& takes) { SaveInstrument(moduleApi, takes); }))
{
    for (int i : {0, 3, 4})
        modulations[i].SetValue(0.0);
    barTexture = api.CreateTexture(1);
    // Started last, because the loop uses the analysis and the rings at once.
    worker = std::thread([this] { AnalysisLoop(); });
}

RipperModule::~RipperModule()
{
    // The flag must be cleared before the wake-up, or the loop could go back to waiting. After the
    // join this thread is the ring's only reader and may drain it and use the analysis.
    running.store(false);
    wake.Post();
    if (worker.joinable())
        worker.join();
    AnalyseQueued();
    SaveInstrument(api, analysis->GetTakes());
}

void RipperModule::Prepare(bool, int32_t rate, int32_t)
{
    if (rate > 0)
        sampleRate = static_cast<double>(rate);
    api.PrepareVoices(1, sampleRate);
}

PanelAppearance RipperModule::GetPanelStyle()
{
    PanelAppearance style = OndrelModule::GetPanelStyle();
    style.width = 10.0f;
    return style;
}

OndrelFrame* RipperModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    // While off, no message is sent, so a pending reset request waits until the module is on
    // again.
    if (off.load(std::memory_order_relaxed))
        return frame;
    SignalBlock::StereoArea* stereo = block.AsStereo();
    if (stereo == nullptr)
        return frame;
    const int n = std::clamp(static_cast<int>(stereo->count), 0, SignalBlock::kMaxFrames);

    BlockMessage& m = outgoing;
    m.reset = resetRequest.exchange(false, std::memory_order_acq_rel);
    m.hold = hold.load(std::memory_order_relaxed);
    m.onset = false;
    m.age = 0;
    m.sampleRate = sampleRate;
    m.blockMs = frame != nullptr ? frame->durationInMs : static_cast<float>(n * 1000.0 / sampleRate);
    if (frame != nullptr && frame->notes.count == 1)
    {
        const FrameVoice& v = frame->notes.voices[0];
        m.age = v.age;
        // Later messages still carry this note and velocity in the reused scratch; Process reads
        // them only when onset is set.
        if (v.age == 1)
        {
            m.onset = true;
            m.note = v.note;
            m.velocity = v.velocity;
        }
    }
    m.frames = n;
    std::copy(stereo->left, stereo->left + n, m.left);
    std::copy(stereo->right, stereo->right + n, m.right);
    if (blocks.Push(&m, 1) == 1)
    {
        queued.fetch_add(1, std::memory_order_release);
        wake.Post();
    }
    else
        dropped.fetch_add(1, std::memory_order_relaxed);

    // A held block passes its input through unchanged, but its message is already queued, so a
    // reset still reaches the analysis.
    if (m.hold)
        return frame;

    // Empties the ring to reach the newest snapshot; if none has arrived, the previous one goes on
    // sounding.
    while (snapshots.Pop(&singing, 1) == 1)
    {
    }
    const bool restart = singing.serial != sungSerial;
    sungSerial = singing.serial;
    std::fill(stereo->left, stereo->left + SignalBlock::kMaxFrames, 0.0f);
    std::fill(stereo->right, stereo->right + SignalBlock::kMaxFrames, 0.0f);
    api.ResetVoices();
    for (int k = 0; k < kPartials; ++k)
        api.PlayVoice(k, singing.frequency[k], singing.amplitude[k], singing.amplitude[k] * 0.25f, 1.0f, restart);
    api.RenderVoices(*stereo);
    return frame;
}

void RipperModule::AnalyseQueued()
{
    while (blocks.Pop(&incoming, 1) == 1)
    {
        analysis->Process(incoming, produced);
        snapshots.PushDropOldest(produced);
        // Lowered only after the snapshot is out, so WaitUntilAnalysed also waits for the block in
        // progress.
        queued.fetch_sub(1, std::memory_order_release);
    }
}

void RipperModule::AnalysisLoop()
{
    while (running.load())
    {
        AnalyseQueued();
        wake.Wait(kIdleWaitMs);
    }
}

bool RipperModule::WaitUntilAnalysed(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The count is tested before the clock, so an empty queue gives true even with a timeout of
    // zero.
    while (queued.load(std::memory_order_acquire) > 0)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RipperModule::SaveInstrument(ModuleAPI&, const TakeList& takes)
{
    if (takes.IsEmpty())
        return;
    OpenFileTree(kFolder, false, true);
    ByteBuffer buffer; // grows to the longest take once and is reused
    for (const StereoSample& take : takes.GetTakes())
    {
        buffer.Clear();
        TakeList::Encode(take, buffer);
        WriteDataFile(juce::String(kFolder) + "/" + TakeList::FileName(take), buffer, true);
    }
}
} // namespace Ripper
