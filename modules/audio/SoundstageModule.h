#pragma once

#include "core/Modulator.h"
#include "framework/OndrelModule.h"
#include "modules/midi/XYPadControl.h"

class OndrelEngine;

namespace Soundstage
{
// The rack's "Soundstage", a preview panel marked "INCOMPLETE/PREVIEW": a
// stage with three sources whose recorded trails replay back and forth with
// the engine's block index. It does no audio or note work (the base passes
// block and frame through), keeps no state text (its knobs go with the
// patch's parameter block) and what it records drives nothing else.
//
// Source 0 is picked by a double click on its handle (only while some rack
// slot from 1 to 99 holds a module) and then dragged through an XYPadControl
// into private records 0 and 1 that nothing reads. Sources and trails show
// only while rack slot 0 holds a module.
//
// Threads: the render thread (panel, under the host's lock); it reads the
// engine's block index and asks player 0 whether its slots hold processors.
class SoundstageModule : public OndrelModule
{
public:
    static constexpr int kSources = 3;
    static constexpr float kTrailThickness = 0.03f;
    static constexpr uint32_t kCaptionColour = 0xFFB0B000;
    static constexpr const char* kCaption = "INCOMPLETE/PREVIEW";

    SoundstageModule(ModuleAPI& api, OndrelEngine& engine);

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // The stage within the panel's layout.
    static Sprite StageRect(const Sprite& layout);
    // The trail point a source shows at block index b: a ping-pong walk over
    // its n points (the last shown twice); (0.5, 0.5) without points.
    static Sprite::Point ShownPoint(const XYPadControl& source, int64_t blockIndex);
    // Index of the point ShownPoint shows (0 for an empty trail).
    static int ShownIndex(int count, int64_t blockIndex);
    // The handle square around a shown point, in the stage.
    static Sprite HandleRect(const Sprite& stage, Sprite::Point at);

    XYPadControl sources[kSources]{XYPadControl(*this), XYPadControl(*this), XYPadControl(*this)};
    int selected = -1;
    ParameterRecord privateRecords[kBlockRecords];
    double sampleRate = 0.0;

private:
    bool SlotHoldsModule(int slot) const;
    bool AnySlotFromOneHoldsModule() const;

    OndrelEngine& engine;
    Texture* captionTexture = nullptr;
};
} // namespace Soundstage
