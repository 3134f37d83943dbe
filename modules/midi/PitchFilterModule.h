#pragma once

#include "framework/OptionSelector.h"
#include "modules/midi/NoteFilterModule.h"
#include "modules/midi/NoteOptionSelector.h"

#include <atomic>
#include <string>

// The "Pitch Filter" (also "Note Filter"): new notes below "from" or above
// "to" go to the rejected frame; a routed note keeps its place however far it
// bends afterwards. The panel picks both bounds on two note reels.
class PitchFilterModule : public NoteFilterModule
{
public:
    PitchFilterModule(ModuleAPI& api, const LoadData& data);
    ~PitchFilterModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;

    std::atomic<int> from{40};
    std::atomic<int> to{64};
    Texture* lowTexture = nullptr;
    Texture* highTexture = nullptr;
    // 127 options: option i shows note i with its octave ("?" outside 28..99).
    BasicOptionSelector<NoteOptionSelector> lowSelector{
        127, [](int i) { return NoteName(i, true); }, [this] { return from.load(); }, [this](int i) { from.store(i); }};
    BasicOptionSelector<NoteOptionSelector> highSelector{127, [](int i) { return NoteName(i, true); },
                                                         [this] { return to.load(); }, [this](int i) { to.store(i); }};

protected:
    bool Rejects(const FrameVoice& voice) const override;
};
