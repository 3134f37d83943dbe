#pragma once

#include "modules/midi/NoteFilterModule.h"

#include <atomic>
#include <string>

// The "Strike Filter": new notes struck with a velocity below 128 times the
// threshold (parameter 2, default 0.5, through its modulator) go to the
// rejected frame. The panel's THRESHOLD knob shows the strongest strike of
// the last frame.
class StrikeFilterModule : public NoteFilterModule
{
public:
    static constexpr int kThreshold = 2;
    // The switch and the threshold knob: faces, defaults, keys, the knob's cell.
    static const ParameterSpec kTable[2];

    StrikeFilterModule(ModuleAPI& api, const LoadData& data);
    ~StrikeFilterModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;

    // The largest velocity / 128 of the last frame's voices, at least 0.
    float LargestStrike() const { return largestStrike.load(); }

protected:
    bool Rejects(const FrameVoice& voice) const override;
    void ObserveInput(const OndrelFrame& in) override;

private:
    std::atomic<float> largestStrike{0.0f};
};
