#pragma once

#include "core/OndrelFrame.h"
#include "framework/OptionSelector.h"
#include "modules/midi/NoteOptionSelector.h"
#include "modules/midi/SwitchedNoteModule.h"

#include <atomic>
#include <string>

// The "Auto Bassist" (also "Bass Filter"): reduces played chords to one bass
// note on whole semitones. While nothing is held, the first input voice at or
// below the highest bass pitch "to" becomes the bass; while a bass is held,
// only a newly struck lower note at or below "to" replaces it (in the same
// frame). The held note follows the played voice nearest to it (an older
// voice within 3.5 semitones), rounded to the semitone, without a new strike,
// and ends when no such voice continues it. Held voices take new ids from
// NextVoiceId.
//
// Threads: ProcessNoteFrame on the audio thread (allocates nothing); the panel
// changes "to" from the render thread as an atomic store.
class BassFilterModule : public SwitchedNoteModule
{
public:
    static constexpr int kLowestOption = 28;
    static constexpr int kOptions = 64;

    BassFilterModule(ModuleAPI& api, const LoadData& data);
    ~BassFilterModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;

    int HeldCount() const { return heldCount.load(); }

    std::atomic<int> to{57}; // highest bass pitch, MIDI note
    double sampleRate = 0.0;
    OndrelFrame held;
    Texture* selectorTexture = nullptr;
    // Option i shows note 28 + i with its octave.
    BasicOptionSelector<NoteOptionSelector> selector{kOptions, [](int i) { return NoteName(kLowestOption + i, true); },
                                                     [this] { return to.load() - kLowestOption; },
                                                     [this](int i) { to.store(kLowestOption + i); }};

private:
    void FollowHeldVoices(OndrelFrame& in);
    void PickBass(const OndrelFrame& in);

    std::atomic<int> heldCount{0};
};
