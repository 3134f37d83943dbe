#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "framework/OptionSelector.h"
#include "modules/audio/NodeTreeEditor.h"

#include <atomic>

// The rack's "Code": a wide panel (5 units) with the node-tree editor
// (NodeTreeEditor) and the controls of a chord hold (RunChordHold): the
// standard switch (parameter 7, "switch", port type 4, hold on above 0.5), a
// kind reel ("HOLD CHORD": released notes decay over the release time;
// "PIANO-TYPE": they hold their level and, while the switch is on, no new
// notes enter) and, in the "HOLD CHORD" kind, the release knob (parameter 3,
// "release", 10 x v squared seconds, 0.7 = 4.9 s). The module catalogue does
// not list it; the factory makes it by name, as a patch names it.
//
// State: "kind : 0|1" (any number above 0 loads as 1), then the release and
// the switch as values or cables.
//
// Threads: ProcessNoteFrame on the audio thread (allocates nothing; the only
// writer of the output frame). The panel, with the editor and the reel, on
// the render thread under the host's lock. The kind (reel and state to the
// note pass) and the hold level (note pass to the release knob) cross as
// atomics; the switch and the release through the parameter tables.
class CodeModule : public OndrelModule
{
public:
    static constexpr int kRelease = 3;
    static constexpr int kSwitch = 7;
    enum Kind : int
    {
        kHoldChord = 0,
        kPianoType = 1,
    };
    // The release knob and the switch: defaults, keys, the switch's port.
    static const ParameterSpec kTable[2];

    CodeModule(ModuleAPI& api, const LoadData& data);
    ~CodeModule() override;

    void PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState& keys, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    std::atomic<int> kind{kHoldChord};
    std::atomic<float> holdLevel{0.0f};
    OndrelFrame held; // the output frame: its voices are the held notes
    NodeTreeEditor editor;
    Texture* selectorTexture = nullptr;
    OptionSelector selector{
        {"HOLD CHORD", "PIANO-TYPE"}, [this] { return kind.load(); }, [this](int i) { kind.store(i); }};
};
