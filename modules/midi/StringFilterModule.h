#pragma once

#include "core/SignalBlock.h"
#include "modules/midi/NoteFilterModule.h"

#include <atomic>
#include <string>

// The "String Filter" for hexaphonic input: one toggle per string
// (parameters 1 to 6, on above 0.5). A new note whose string index (the
// voice's extra field, 0 for the low E) names a string that is off goes to
// the rejected frame; voices without a string (index below 0) and voices of a
// seventh or further string (index 6 or more: hex and network trackers),
// which have no toggle, always pass.
//
// Its audio pass turns a block of four stereo buses (the hex input, strings
// 1 to 6 on the left and right channels of buses 1 to 3) into one mono block:
// the sum of the strings that are on. Other blocks pass unchanged.
//
// The panel is the module's display: six toggles, lit while their string is
// on and sounded in the last frame. Audio and note passes run on the audio
// thread and allocate nothing.
class StringFilterModule : public NoteFilterModule
{
public:
    static constexpr int kStrings = 6;

    StringFilterModule(ModuleAPI& api, const LoadData& data);
    ~StringFilterModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintDisplay(const Sprite& display, MouseState& mouse, RenderLoop* loop) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    PanelAppearance GetPanelStyle() override;

    // Whether string s (0..5) is on, as the audio thread reads it.
    bool StringOn(int s) const;
    // Bit s set: string s had a voice in the last frame.
    int SoundingStrings() const { return sounding.load(); }

    Texture* stringTextures[kStrings] = {};

protected:
    bool Rejects(const FrameVoice& voice) const override;
    void ObserveInput(const OndrelFrame& in) override;

private:
    void DrawStringTexture(int s, bool on);

    std::atomic<int> sounding{0};
    int drawnState[kStrings] = {-1, -1, -1, -1, -1, -1}; // render thread: the face each texture shows
    float mix[SignalBlock::kMaxFrames] = {};
};
