#pragma once

#include "core/OndrelFrame.h"
#include "core/juce/LockFreeFifo.h"
#include "framework/OndrelModule.h"
#include "framework/SlotMachineSelector.h"

#include <atomic>
#include <string>

// The rack's "Keyboard" (MIDI note module): an on-screen piano that lights
// the notes passing through it and lets the user play one extra note with the
// pointer; the pointer's height on the key sets that note's level (quiet at
// the top, up to 128 at the bottom) and brightness (bright at the top). Two
// looks: "KEYS" lights the sounding keys; "4D MPE" draws every voice as a dot
// that follows its bends, brightness and level over an octave picture. Notes
// pass through unchanged; the pointer note is added while the frame holds at
// most 7 voices. It saves its look ("type").
//
// Threads: the panel (render thread, under the host's lock) is the only
// producer of the pointer-event queue and ProcessAudioFrame (audio thread) its
// only consumer; a full queue drops its oldest event (LockFreeFifo's
// PushDropOldest, safe against the consumer popping at the same moment).
// ObserveFrame copies the output frame for the panel under the host's
// try-lock. The look and the lowest key are atomics.
class KeyboardModule : public OndrelModule
{
public:
    static constexpr int kQueueEvents = 100;

    // What the panel sends: a press (velocity above 0) or a release.
    struct PointerEvent
    {
        int note = 0;
        float pitch = 0.0f;
        float velocity = 0.0f; // 0: release
        float brightness = 0.0f;
    };

    KeyboardModule(ModuleAPI& api, const LoadData& data);
    ~KeyboardModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void ObserveFrame(OndrelFrame* frame) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    PanelAppearance GetPanelStyle() override;

    // Queues a pointer event for the next block (render thread); the oldest
    // queued event gives way when the queue is full. Returns how many were
    // dropped (0 or 1).
    int PushPointerEvent(const PointerEvent& event);

    // Whether a patch of that name starts the module in the "KEYS" look: the
    // name, or its file name without extension, is "piano" or "organ".
    static bool IsKeysPatch(const std::string& patchName);

    class TypeSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit TypeSelector(KeyboardModule& owner) : module(owner) {}
        int GetNumItems() override { return 2; }
        std::string GetItemName(int i) override;
        void DoAction(int i) override { module.type.store(i); }
        int SelectedIndex() override { return module.type.load(); }

    private:
        KeyboardModule& module;
    };

    std::atomic<int> type{1};       // 0 "KEYS", 1 "4D MPE"
    std::atomic<int> lowestKey{36}; // a C, from the input frame
    int heldKey = 0;                // the pointer's key on the panel, 0 none
    bool firstPaint = false;        // set by BuildPanel, cleared after a paint
    OndrelFrame output;
    OndrelFrame display; // the panel's copy of the output
    TypeSelector typeSelector{*this};

    // Panel textures.
    Texture* whiteKey = nullptr;
    Texture* litWhiteKey = nullptr;
    Texture* blackKey = nullptr;
    Texture* litBlackKey = nullptr;
    Texture* octavePicture = nullptr;
    Texture* marker = nullptr;
    Texture* dot = nullptr;
    Texture* typeTexture = nullptr;

private:
    void ApplyEvent(const PointerEvent& event);
    void HandlePointer(const Sprite& panel, const Sprite& keyboard, MouseState& mouse, int whiteKeys, int lowest);
    void DrawKeys(const Sprite& keyboard, int octaves, int lowest, const bool* sounding);
    void DrawVoices(const Sprite& keyboard, int octaves, int lowest);

    LockFreeFifo<PointerEvent, kQueueEvents + 1> events;
    // Audio thread: the pointer voice and the values of the last press.
    FrameVoice pointerVoice;
    bool pointerSounding = false;
    int pointerNote = 0;
    float pointerPitch = 0.0f;
    float pointerVelocity = 0.0f;
    float pointerBrightness = 0.0f;
};
