#pragma once

#include "engine/AudioHandOver.h"
#include "engine/VSTHostProcessor.h"
#include "framework/LoadData.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

class ModuleAPI;
class OndrelEngine;
struct OndrelFrame;

// One rack slot: holds the slot's processor, loads one through the module
// factory, restores its state, runs it per block on the audio thread
// (preparing it on first use) and keeps the slot's editor window.
//
// The processor is swapped on the message or a loading thread while the audio
// thread may be running it: the audio side reads it through a hand-over that
// never blocks, the replaced processor goes to the engine's retired list (the
// engine deletes it on the message thread once nobody holds it) and this slot
// keeps its own reference until the audio thread has let go of it.
class PluginManager
{
public:
    class VSTPluginWindow;

    PluginManager();
    // Closes the editor window, gives the processor its retire notice and
    // lets it go.
    ~PluginManager();

    void SetEngine(OndrelEngine* e) { engine = e; }
    OndrelEngine* GetEngine() const { return engine; }

    // Loading or message thread: makes the description's processor through
    // the module factory and installs it. Returns "" on success, else the
    // factory's reason or "Plugin <identifier or name> could not be loaded";
    // on failure the slot keeps its processor.
    juce::String LoadPlugin(ModuleAPI& api, OndrelEngine& engine, const juce::PluginDescription& description,
                            const LoadData& data, int host);
    // Restores the processor's saved state: "" when it took it, "Could not
    // load plugin state" when it refused, "No plugin for loading state" in an
    // empty slot.
    juce::String SetPluginState(const LoadData& data);
    // Hands a resource file to the processor and returns its answer;
    // "Loading resource to noone" in an empty slot.
    juce::String LoadResource(const std::string& resource);

    // Installs a processor (an empty pointer clears the slot); the previous one
    // is retired to the engine. A window showing the previous processor's
    // editor is closed first (at once on the message thread, else as soon as
    // the message thread gets to it). Returns the new processor.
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
    // Opens the processor's editor in a window at (windowX, windowY), or
    // brings an existing window to the front. Nothing without a processor, and
    // nothing while a window without an editor (kept hidden) exists.
    void ShowEditor();
    // Deletes the editor window (its position is kept for the next one).
    void CloseWindow();
    VSTPluginWindow* GetWindow() const { return window.get(); }

    // Where the next editor window opens; a closed window leaves its place here.
    int windowX = 100;
    int windowY = 100;

private:
    void CloseWindowShowing(const VSTHostProcessor* shown);

    OndrelEngine* engine = nullptr;
    AudioHandOver<VSTHostProcessor> processor;
    std::unique_ptr<VSTPluginWindow> window; // null when no editor window exists
    // Message-thread calls posted from other threads reach the manager through it.
    std::shared_ptr<PluginManager*> self = std::make_shared<PluginManager*>(this);

    JUCE_DECLARE_NON_COPYABLE(PluginManager)
};
