#pragma once

#include "modules/audio/GainProcessor.h"
#include "modules/audio/ToneStageCurve.h"
#include "engine/ProcessorHandOver.h"
#include "framework/OndrelModule.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>

namespace RerozIzev
{
// The rack's tone stage "RerozIzev" (module kind 1): the chain's guitar
// signal runs through a GainProcessor. Seven knobs (state keys "gain",
// "noisegate", "low", "midamount", "mid", "high", "drive") drive the stage's
// parameters 0 to 6 with their 0..1 values; a display shows the EQ's
// response curve with bass, mid and high markers.
//
// Threads: Prepare and the constructor build a complete, prepared processor
// (never the audio pass) and publish it through a ProcessorHandOver; the
// audio pass adopts it at the start of its next block and never frees one.
// The paint pass (render thread, under the host lock) writes parameters of
// the newest processor through a reference of its own, so a processor is
// freed only once neither the paint nor the audio pass holds it.
class RerozIzevModule : public OndrelModule
{
public:
    static constexpr int kKnobs = 7;

    RerozIzevModule(ModuleAPI& api, const LoadData& data);
    ~RerozIzevModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    // The legacy blob: 32-bit floats, version 1 then the seven knob values.
    bool ReceiveData(const uint8_t* bytes, int32_t size) override;
    // Builds a new processor for the rate and hands it to the audio pass.
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // The stage parameter i's value text: "-60dB", "21096Hz" ("" before the
    // first processor).
    juce::String FormatParameterValue(int i) const;
    // Recomputes the display curve from the newest processor (render thread).
    void ComputeResponseCurve();

    // The processor the paint pass drives: the newest one built (null before).
    std::shared_ptr<GainProcessor> NewestProcessor() const;
    const ToneStageCurve& Curve() const { return curve; }
    int GetSampleRate() const { return sampleRate.load(); }
    bool HasRetiredProcessor() const { return processors.HasRetired(); }

    Texture* markerTexture = nullptr;

private:
    void Install(int rate, int blockSize);

    ProcessorHandOver<GainProcessor> processors;
    std::shared_ptr<GainProcessor> newest;
    mutable juce::CriticalSection newestLock;
    std::atomic<int> sampleRate{0};
    ToneStageCurve curve;
    bool curveWanted = true;
};
} // namespace RerozIzev
