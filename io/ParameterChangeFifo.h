#pragma once

#include "core/juce/LockFreeFifo.h"

#include <cstdint>

// One knob turn for a hosted plug-in: the parameter's position in the
// plug-in's flat parameter list and its new value, 0..1.
struct PluginParameterChange
{
    int32_t index = 0;
    float value = 0.0f;
};

// Knob turns on their way from the panel (render thread) to the next audio
// block of the hosted plug-in module, which applies them before it runs the
// plug-in. 99 can wait; a full FIFO gives up its oldest turn, so the newest
// ones always arrive.
//
// Threads: Push on the render thread only, Pop on the audio thread only.
// Neither waits nor allocates.
class ParameterChangeFifo
{
public:
    static constexpr int kCapacity = 100;

    void Push(const PluginParameterChange& change) { fifo.PushDropOldest(change); }
    // False when nothing waits.
    bool Pop(PluginParameterChange& change) { return fifo.Pop(&change, 1) == 1; }
    int GetNumReady() const { return fifo.GetNumReady(); }

private:
    LockFreeFifo<PluginParameterChange, kCapacity> fifo;
};
