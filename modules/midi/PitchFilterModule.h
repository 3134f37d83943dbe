#pragma once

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

    // 127 options: option i shows note i with its octave ("?" outside 28..99).
    class LowPitchSelector : public NoteOptionSelector
    {
    public:
        explicit LowPitchSelector(PitchFilterModule& owner) : module(owner) {}
        int GetNumItems() override { return 127; }
        std::string GetItemName(int i) override;
        void DoAction(int i) override { module.from.store(i); }
        int SelectedIndex() override { return module.from.load(); }

    private:
        PitchFilterModule& module;
    };

    class HighPitchSelector : public LowPitchSelector
    {
    public:
        explicit HighPitchSelector(PitchFilterModule& owner) : LowPitchSelector(owner), module(owner) {}
        void DoAction(int i) override { module.to.store(i); }
        int SelectedIndex() override { return module.to.load(); }

    private:
        PitchFilterModule& module;
    };

    std::atomic<int> from{40};
    std::atomic<int> to{64};
    Texture* lowTexture = nullptr;
    Texture* highTexture = nullptr;
    LowPitchSelector lowSelector{*this};
    HighPitchSelector highSelector{*this};

protected:
    bool Rejects(const FrameVoice& voice) const override;
};
