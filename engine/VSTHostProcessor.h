#pragma once

#include "engine/Processor2.h"
#include "framework/PanelAppearance.h"

#include <atomic>
#include <cstdint>
#include <string>

class ByteBuffer;
class FileTree;
class RenderLoop;
struct KeyState;
struct LoadData;
struct MouseState;
struct OndrelFrame;
struct Sprite;

// Base of every processor a rack slot hosts (module hosts and outside
// plug-ins). The rack runs it per block through two passes on the note frame:
// the note pass may hand back a replacement frame, the audio pass works on the
// block and returns the frame that goes on down the chain. The defaults pass
// the frame through the note pass and return nothing from the audio pass.
class VSTHostProcessor : public Processor2
{
public:
    ~VSTHostProcessor() override = default;

    // Retire notice: the processor is leaving the rack.
    virtual bool TakeDirtyFlag() { return false; }
    // The text the processor is identified by in the catalogue.
    virtual std::string GetPluginIdentifier() { return "??"; }
    virtual bool ReceiveData(const uint8_t* /*bytes*/, int32_t /*size*/) { return false; }
    // Writes the processor's state as state text; false when there is none to keep.
    virtual bool SaveState(ByteBuffer& /*writer*/, FileTree* /*files*/) { return false; }
    virtual bool LoadState(const LoadData& /*data*/) { return false; }
    virtual bool IsBypassed() { return false; }
    virtual bool isMidiEffect() { return false; }
    virtual bool UsesSplitInput() { return false; }
    // Note pass; null keeps the incoming frame.
    virtual OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) { return frame; }
    // Audio pass on the block and the frame of the note pass.
    virtual OndrelFrame* ProcessAudioFrame(SignalBlock& /*block*/, OndrelFrame* /*frame*/) { return nullptr; }
    virtual int Notify() { return 0; }
    // Rebuilds the panel's name plate (render thread).
    virtual void SetDisplayName() {}
    // Paints the panel (render thread, while the prepared flag is set).
    virtual void Paint(const Sprite& /*panel*/, const Sprite& /*display*/, MouseState& /*mouse*/,
                       const KeyState& /*keys*/, RenderLoop* /*loop*/)
    {
    }
    // Width: parameters per column (columns), rounded up; 2.0 without parameters.
    virtual void GetPanelStyle(PanelAppearance& out, int /*second*/, int columns)
    {
        out = PanelAppearance();
        out.second = 0;
        const int count = GetNumParameters();
        if (count > 0 && columns > 0)
            out.width = static_cast<float>(count / columns + (count % columns != 0 ? 1 : 0));
    }
    // Runs once, on the first block after the processor entered a slot.
    using Processor2::Prepare;
    virtual void Prepare(int /*sampleRate*/, int /*blockSize*/) { prepared.store(true); }

    std::atomic<bool> prepared{false};
};
