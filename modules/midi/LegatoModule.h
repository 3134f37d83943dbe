#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "framework/OptionSelector.h"
#include "modules/midi/VoiceIdMap.h"

#include <atomic>
#include <cstdint>
#include <string>

// The rack's "Legato" module (MIDI note module): played notes connect.
//
// Two stages run on every frame. The legato stage follows the input; a new
// note ends (steals) the quietest sounding note within the stealing range of
// semitones of it (range 0: only a note on the same semitone), and when the
// stealing note is released while the stolen one's string still sounds, the
// stolen note comes back (same id, a new start). The hold stage then keeps a
// released note sounding for the extension in milliseconds, unless a new note
// starts first. Every note leaving the module carries flag 1, by which a MIDI
// renderer turns a note that ends together with a new one into a legato
// hand-over. Output notes keep their input ids.
//
// Parameter 0 ("enable") switches the module: from 0.5 up the held-on output
// leaves the module, below it the input passes unchanged; both stages follow
// the input either way, so switching on mid-phrase is seamless.
//
// Threads: ProcessNoteFrame on the audio thread (allocates nothing: the
// stages are fixed frames and the maps fixed tables); the panel on the render
// thread sets the range and extension as atomics read by the next frame and
// reads the two activity flags that the audio thread stores.
class LegatoModule : public OndrelModule
{
public:
    static constexpr int kEnable = 0;
    static constexpr int kRangeOptions = 13;      // 0..12 semitones
    static constexpr int kExtensionOptions = 101; // 0..100 ms
    static const ParameterSpec kTable[1];         // the switch's saved key

    LegatoModule(ModuleAPI& api, const LoadData& data);
    ~LegatoModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    PanelAppearance GetPanelStyle() override;

    // Ends the legato-stage voice with that id. Whatever it had stolen is
    // started again when restart is set and the input still carries it;
    // nothing can bring back a voice that it was holding down itself.
    void DropNote(int32_t id, const OndrelFrame& input, bool restart);

    // The frames a released note is held for an extension at a frame length.
    static int HeldFrames(int extensionMs, float durationInMs);

    bool IsStealing() const { return stealing.load() != 0; }
    bool IsHolding() const { return holding.load() != 0; }

    std::atomic<int> stealingRange{0}; // semitones
    std::atomic<int> extensionMs{0};
    std::atomic<uint8_t> stealing{0}; // the legato stage carries fewer notes than the input
    std::atomic<uint8_t> holding{0};  // the output carries more notes than the legato stage
    OndrelFrame legato;               // after stealing
    OndrelFrame output;               // after holding on
    VoiceIdMap stealMap;              // id of a note that stole -> id of the note it stole
    VoiceIdMap holdMap;               // output id -> frames it may still be held after release
    Texture* captionTextures[2] = {};
    Texture* rangeTexture = nullptr;
    Texture* extensionTexture = nullptr;
    OptionSelector rangeSelector;     // lit while notes are being stolen
    OptionSelector extensionSelector; // lit while released notes are held on

private:
    void StealAndStart(const OndrelFrame& in);
    void Follow(const OndrelFrame& in);
};
