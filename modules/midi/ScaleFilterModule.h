#pragma once

#include "core/OndrelFrame.h"
#include "framework/OptionSelector.h"
#include "modules/midi/NoteFilterModule.h"
#include "modules/midi/NoteOptionSelector.h"
#include "modules/midi/VoiceIdMap.h"

#include <atomic>
#include <string>

// The "Scale Filter": puts the notes on semitones first (ChromaticConvertFrame
// without bends, strike re-evaluated), then rejects new notes outside the
// scale of the root (0 C .. 11 B) and mode (0 chromatic: everything passes,
// 1 major, 2 minor, any other mode: nothing passes). A passed note bent onto
// a neighbouring semitone is re-triggered by the conversion and tested again
// as a new note.
class ScaleFilterModule : public NoteFilterModule
{
public:
    static constexpr int kMajorMask = 0xAB5; // degrees 0, 2, 4, 5, 7, 9, 11
    static constexpr int kMinorMask = 0x5AD; // degrees 0, 2, 3, 5, 7, 8, 10

    ScaleFilterModule(ModuleAPI& api, const LoadData& data);
    ~ScaleFilterModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;

    // Whether the note belongs to the scale of root and mode.
    static bool InScale(int note, int root, int mode);

    std::atomic<int> root{0};
    std::atomic<int> mode{1};
    OndrelFrame converted;
    VoiceIdMap voiceMap;
    Texture* rootTexture = nullptr;
    Texture* keyTexture = nullptr;
    BasicOptionSelector<NoteOptionSelector> rootSelector{
        12, [](int i) { return NoteName(i, false); }, [this] { return root.load(); }, [this](int i) { root.store(i); }};
    BasicOptionSelector<NoteOptionSelector> keySelector{
        {"CHROMATIC", "MAJOR", "MINOR"}, [this] { return mode.load(); }, [this](int i) { mode.store(i); }};

protected:
    bool Rejects(const FrameVoice& voice) const override;
    const OndrelFrame& FilterInput(const OndrelFrame& in) override;
};
