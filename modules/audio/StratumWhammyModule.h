#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "framework/OptionSelector.h"
#include "framework/ParameterSpec.h"

#include <atomic>
#include <string>

// "Whammy", the pitch pedal of the Stratum AMP family: one knob moves a shift
// between the FROM setting (0 to -12 semitones, knob at 0) and the TO setting
// (0 to +12, knob at 1), s = from + (to - from) k. Every voice of the frame
// leaves with its newest pitch raised by s, and on the split block that the
// output stage hands to split-input modules the partial frequencies of
// entries 0 to 127 are multiplied by 1.0594631^s.
//
// State: "from : ", "to : " (whole semitones) and the knob under "whammy"
// (its value or its cable).
//
// Threads: ProcessAudioFrame on the audio thread (allocates nothing: the
// outgoing frame is a member copied by value); the panel and its reels on
// the render thread, which change from and to as atomic stores.
class StratumWhammyModule : public OndrelModule
{
public:
    static constexpr int kWhammy = 1;
    static constexpr int kBins = 128;
    static constexpr int kOptions = 13;
    static constexpr float kSemitoneRatio = 1.0594631f;
    static const ParameterSpec kTable[1];

    // A reel of the 13 settings; names outside them read "?".
    class IntervalSelector : public OptionSelector
    {
    public:
        using OptionSelector::OptionSelector;
        std::string GetItemName(int i) override;
    };

    StratumWhammyModule(ModuleAPI& api, const LoadData& data);
    ~StratumWhammyModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    bool UsesSplitInput() override { return true; }
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // The shift in semitones at knob value k.
    double ShiftAt(double k) const;

    std::atomic<int32_t> from{-12};
    std::atomic<int32_t> to{12};
    OndrelFrame output;
    Texture* fromTexture = nullptr;
    Texture* toTexture = nullptr;
    IntervalSelector fromSelector{kOptions,
                                  [](int i) { return std::string("FROM ") + (i == 0 ? "0" : "-" + std::to_string(i)); },
                                  [this] { return -from.load(); }, [this](int i) { from.store(-i); }};
    IntervalSelector toSelector{kOptions,
                                [](int i) { return std::string("TO ") + (i == 0 ? "0" : "+" + std::to_string(i)); },
                                [this] { return to.load(); }, [this](int i) { to.store(i); }};
};
