#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "modules/midi/XYPadControl.h"

#include <memory>
#include <vector>

// The rack's "XY Pad": a square pad whose position drives two source
// parameters, X (0) and Y (1), port type 5. While the user drags, both follow
// the pointer as plain values; a path of two or more points drawn before the
// release (or before the pointer leaves the pad) is replayed per voice, one
// point per frame of the voice's age, looping (records of kinds 100 and 101).
// Note frames pass through unchanged; nothing is saved.
//
// Threads: the render thread writes the control and the two records (the
// next values, copied whole into parameters 0 and 1 of the edit table at the
// end of each paint, so the player's table publish carries whole records);
// ObserveFrame keeps the display voice on the audio thread under the host's
// try-lock. A path record reads a copy of the trail in a path buffer of its
// own. When a new path replaces it, the old buffer is written again only
// after the audio thread has taken a table published after the new path
// (the view publishes the edit table at the end of every paint; the module
// watches ModuleAPI::GetTableTakeBlock), so the audio thread never reads a
// path being rewritten. The buffers outlive the module (kept until the
// process ends), so a cable to X or Y left in any table after the module is
// removed still reads valid points.
class XYPadModule : public OndrelModule
{
public:
    XYPadModule(ModuleAPI& api, const LoadData& data);
    ~XYPadModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void ObserveFrame(OndrelFrame* frame) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // The pad inside the panel: the largest square at the top of the region
    // x 0.05 .. 0.95, y 0.1 .. 1.0, centred across.
    static Sprite PadRect(const Sprite& panel);

    struct PathBuffer
    {
        float points[XYPadControl::kTrailPoints][2] = {};
    };
    // A buffer an earlier path used, which tables taken by the audio thread
    // may still point into.
    struct RetiredPath
    {
        std::unique_ptr<PathBuffer> buffer;
        bool watching = false; // takeSeen read after the new path's publish
        int32_t takeSeen = 0;
    };
    struct PathStore
    {
        std::unique_ptr<PathBuffer> current;
        std::vector<RetiredPath> retired;
        std::vector<std::unique_ptr<PathBuffer>> spare; // no table holds these
    };

    int32_t sampleRate = 44100;
    int32_t gesture = -1; // -1 idle, 0 a press started on the pad
    XYPadControl control{*this};
    ParameterRecord nextX;
    ParameterRecord nextY;
    FrameVoice displayVoice{};
    std::shared_ptr<PathStore> paths = std::make_shared<PathStore>();

private:
    void TakePath();
    // Render thread, at the start of each paint: retired buffers that no
    // table taken by the audio thread can hold any more become spare.
    void ReleaseTakenPaths();
};
