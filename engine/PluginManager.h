#pragma once

#include "engine/AudioHandOver.h"
#include "engine/VSTHostProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class OndrelEngine;
struct OndrelFrame;

// One rack slot: holds the slot's processor, runs it per block on the audio
// thread (preparing it on first use) and keeps the slot's editor window.
//
// The processor is swapped on the message or a loading thread while the audio
// thread may be running it: the audio side reads it through a hand-over that
// never blocks, the replaced processor goes to the engine's retired list (the
// engine deletes it on the message thread once nobody holds it) and this slot
// keeps its own reference until the audio thread has let go of it.
class PluginManager
{
public:
    PluginManager() = default;
    // Gives the processor its retire notice and lets it go.
    ~PluginManager();

    void SetEngine(OndrelEngine* e) { engine = e; }
    OndrelEngine* GetEngine() const { return engine; }

    // Installs a processor (an empty pointer clears the slot); the previous one
    // is retired to the engine. Returns the new processor.
    std::shared_ptr<VSTHostProcessor> SetProcessor(std::shared_ptr<VSTHostProcessor> next);
    // The installed processor (message side).
    std::shared_ptr<VSTHostProcessor> GetProcessor() const { return processor.Get(); }

    // Under the engine's lock: unless listed already, the processor gets its
    // retire notice and joins the engine's retired list. Nothing for null.
    static void RetireProcessor(OndrelEngine* engine, const std::shared_ptr<VSTHostProcessor>& retiring);

    // Audio thread ------------------------------------------------------------
    // Runs the slot for one block: null without a processor. The first call
    // after a processor was installed prepares it with sampleRate and the
    // block's frame count. With a frame, the note pass runs first and may
    // replace it; the audio pass's result is returned.
    OndrelFrame* Process(SignalBlock& block, int blockIndex, int sampleRate, OndrelFrame* frame);
    bool IsMidiEffect();
    bool UsesSplitInput();

    // Message thread ----------------------------------------------------------
    // Deletes the editor window (its position is kept for the next one).
    void CloseWindow();

    std::unique_ptr<juce::Component> window; // the editor window, null when none
    int windowX = 100;
    int windowY = 100;

private:
    OndrelEngine* engine = nullptr;
    AudioHandOver<VSTHostProcessor> processor;

    JUCE_DECLARE_NON_COPYABLE(PluginManager)
};
