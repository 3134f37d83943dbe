#pragma once

#include "core/SignalBlock.h"
#include "core/TransportState.h"

struct OndrelFrame;

// The interface of the processors that modules keep inside themselves for
// their note and audio passes (a MIDI output module's renderer, say). The
// owning module forwards its own passes to it, so the processor sees exactly
// what the module sees, on the same thread. Keep the order of the virtual
// operations: module libraries are built against it.
//
// Threads: both passes on the audio thread only, the note pass first in each
// block. The frames returned are the processor's own and stay valid until its
// next pass.
class OndrelProcessor
{
public:
    // 0
    virtual ~OndrelProcessor() = default;
    // 1: the MIDI-domain pass; the base hands the frame on.
    virtual OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) { return frame; }
    // 2: the audio pass with the engine's transport of this block; the base
    // hands the frame on.
    virtual OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame, const TransportState& position)
    {
        return frame;
    }
};
