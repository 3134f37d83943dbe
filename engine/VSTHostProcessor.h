#pragma once

#include "engine/Processor2.h"

#include <atomic>

struct OndrelFrame;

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
    virtual bool isMidiEffect() { return false; }
    virtual bool UsesSplitInput() { return false; }
    // Note pass; null keeps the incoming frame.
    virtual OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) { return frame; }
    // Audio pass on the block and the frame of the note pass.
    virtual OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) { return nullptr; }
    // Runs once, on the first block after the processor entered a slot.
    using Processor2::Prepare;
    virtual void Prepare(int sampleRate, int blockSize) { prepared.store(true); }

    std::atomic<bool> prepared{false};
};
