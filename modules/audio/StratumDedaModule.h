#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "instruments/DedaTables.h"

#include <string>

// "Bow MOD" (module kind 1), a preview panel of the Stratum AMP family: three
// sliders, parameters 2, 3 and 4 marked "A", "S" and "R", under a "SNEAK
// PEEK" banner. It changes neither audio nor notes; under each slider the box
// shows the value the parameter has for the loudest voice of the last frame
// (modules/audio/LoudestVoice.h). Its two instrument tables stay empty. It
// restores and saves nothing of its own (LoadState false, ReceiveData
// ignored): the patch keeps its sliders and cables in the slot's parameter
// block.
//
// Threads: ObserveFrame on the audio thread under the host's lock keeps the
// loudest voice, which the panel paints on the render thread under the same
// lock; construction and destruction (which frees the tables) off the audio
// thread.
class StratumDedaModule : public OndrelModule
{
public:
    static constexpr int kAttack = 2;
    static constexpr int kSustain = 3;
    static constexpr int kRelease = 4;
    static constexpr int kSliders = 3;
    static constexpr int kTables = 2;

    StratumDedaModule(ModuleAPI& api, const LoadData& data);
    ~StratumDedaModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void ObserveFrame(OndrelFrame* frame) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    bool ReceiveData(const uint8_t* bytes, int32_t size) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;

    DedaTables tables[kTables];
    Texture* bannerTexture = nullptr;
    Texture* sliderTexture = nullptr;
    Texture* emptyTexture = nullptr;
    FrameVoice loudest;
};
