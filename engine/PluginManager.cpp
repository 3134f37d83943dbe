/*
 * Takes a processor from loading through playing to retirement. LoadPlugin builds one and passes
 * it to SetProcessor, which closes the old one's window, lists the old one with the engine,
 * publishes the new one and drains the hand-over. Process, IsMidiEffect and UsesSplitInput use the
 * processor only between Acquire and Release; the other methods hold a shared_ptr from Get, so a
 * swap cannot delete it under them. The window belongs to the message thread, and other threads
 * reach it only through a posted call.
 */
#include "engine/PluginManager.h"

#include "engine/OndrelEngine.h"
#include "engine/VSTPluginWindow.h"
#include "framework/JUCEVSTHostProcessor.h"
#include "framework/ModuleFactory.h"

#include <algorithm>

PluginManager::PluginManager() = default;

// Clearing *self comes first, so a posted CloseWindowShowing call that still gets hold of the
// token finds null and does nothing.
PluginManager::~PluginManager()
{
    *self = nullptr;
    CloseWindow();
    if (auto held = processor.Get())
        held->TakeDirtyFlag();
    processor.Publish(nullptr);
}

juce::String PluginManager::LoadPlugin(ModuleAPI& api, OndrelEngine& loadingEngine,
                                       const juce::PluginDescription& description, const LoadData& data, int host)
{
    juce::String error;
    std::unique_ptr<VSTHostProcessor> made =
        CreateProcessorForDescription(api, loadingEngine, description, data, PluginHostID(host), error);
    if (error.isNotEmpty())
        return error; // a processor made anyway goes with `made`
    if (made != nullptr)
    {
        // Reached only when the factory gave a processor and no error, so a failed load leaves the
        // slot as it was.
        SetProcessor(std::shared_ptr<VSTHostProcessor>(std::move(made)));
        return {};
    }
    if (description.fileOrIdentifier.isNotEmpty())
        return "Plugin " + description.fileOrIdentifier + " could not be loaded";
    if (description.name.isNotEmpty())
        return "Plugin " + description.name + " could not be loaded";
    return "Plugin could not be loaded";
}

juce::String PluginManager::SetPluginState(const LoadData& data)
{
    const std::shared_ptr<VSTHostProcessor> held = processor.Get();
    if (held == nullptr)
        return "No plugin for loading state";
    return held->LoadState(data) ? juce::String() : juce::String("Could not load plugin state");
}

juce::String PluginManager::LoadResource(const std::string& resource)
{
    const std::shared_ptr<VSTHostProcessor> held = processor.Get();
    if (held == nullptr)
        return "Loading resource to noone";
    return juce::String::fromUTF8(held->LoadResource(resource).c_str());
}

std::shared_ptr<VSTHostProcessor> PluginManager::SetProcessor(std::shared_ptr<VSTHostProcessor> next)
{
    const std::shared_ptr<VSTHostProcessor> previous = processor.Get();
    // The window has to go before the swap because it shows an editor that belongs to the old
    // processor.
    if (previous != nullptr && previous != next)
        CloseWindowShowing(previous.get());
    // Listing comes before Publish, so the engine's list already holds a reference when the slot
    // gives up its own.
    RetireProcessor(engine, previous);
    processor.Publish(next);
    // The audio thread lets go of the old processor within one block; after
    // that only the engine's retired list holds it.
    processor.Drain(100);
    return next;
}

void PluginManager::RetireProcessor(OndrelEngine* engine, const std::shared_ptr<VSTHostProcessor>& retiring)
{
    if (retiring == nullptr || engine == nullptr)
        return;
    // One lock spans the search and the insertion; otherwise two threads retiring the same
    // processor could both miss it and list it twice.
    const juce::ScopedLock hold(engine->lock);
    const bool listed = std::any_of(engine->retired.begin(), engine->retired.end(),
                                    [&](const std::shared_ptr<Processor2>& p) { return p.get() == retiring.get(); });
    if (listed)
        return;
    retiring->TakeDirtyFlag();
    engine->retired.push_back(retiring);
}

OndrelFrame* PluginManager::Process(SignalBlock& block, int blockIndex, int sampleRate, OndrelFrame* frame)
{
    // Each Acquire needs its Release, so an early return added in between would leave the
    // hand-over marked as in use.
    VSTHostProcessor* p = processor.Acquire();
    OndrelFrame* result = nullptr;
    if (p != nullptr)
    {
        // The flag lives on the processor, not on the slot: a later change of sampleRate or
        // block.frames does not prepare it again while the flag stays set.
        if (!p->prepared.load())
        {
            p->Prepare(sampleRate, block.frames);
            p->prepared.store(true);
        }
        // A null answer from the note pass means no replacement, and the audio pass then gets the
        // caller's frame.
        if (frame != nullptr)
            if (OndrelFrame* replaced = p->ProcessNoteFrame(frame); replaced != nullptr)
                frame = replaced;
        result = p->ProcessAudioFrame(block, frame);
    }
    processor.Release();
    return result;
}

bool PluginManager::IsMidiEffect()
{
    VSTHostProcessor* p = processor.Acquire();
    const bool answer = p != nullptr && p->isMidiEffect();
    processor.Release();
    return answer;
}

bool PluginManager::UsesSplitInput()
{
    VSTHostProcessor* p = processor.Acquire();
    const bool answer = p != nullptr && p->UsesSplitInput();
    processor.Release();
    return answer;
}

void PluginManager::ShowEditor()
{
    const std::shared_ptr<VSTHostProcessor> held = processor.Get();
    if (held == nullptr)
        return;
    if (window != nullptr)
    {
        if (window->isShowing())
            window->toFront(true);
        return;
    }
    // The window is created before the editor is known to exist. If there is none, the hidden
    // window stays and makes later calls return early instead of asking for an editor again.
    window = std::make_unique<VSTPluginWindow>(*this, held);
    auto* pluginHost = dynamic_cast<JUCEVSTHostProcessor*>(held.get());
    juce::AudioProcessorEditor* editor = pluginHost != nullptr ? pluginHost->CreateEditor() : nullptr;
    if (editor == nullptr)
        return; // kept hidden and empty until the player deletes it
    window->setResizable(true, true);
    window->setUsingNativeTitleBar(true);
    // The window takes ownership of the editor and sizes itself to fit it, so the editor is
    // deleted together with the window.
    window->setContentOwned(editor, true);
    window->setTopLeftPosition(windowX, windowY);
    window->setVisible(true);
}

void PluginManager::CloseWindow()
{
    // The window's destructor writes its place back; the pointer is cleared
    // before, so nothing reaches a half-deleted window meanwhile.
    std::unique_ptr<VSTPluginWindow> closing = std::move(window);
    closing.reset();
}

void PluginManager::CloseWindowShowing(const VSTHostProcessor* shown)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr)
        return;
    if (messages->isThisTheMessageThread())
    {
        // By the time a posted call runs, the window may show another processor, which must stay
        // open. The pointer shown is only compared, never dereferenced.
        if (window != nullptr && window->GetShownProcessor() == shown)
            CloseWindow();
        return;
    }
    // Off the message thread the window is not touched here: it keeps its
    // processor alive until the message thread closes it. The token tells a
    // late call that this manager is gone.
    juce::MessageManager::callAsync([token = std::weak_ptr<PluginManager*>(self), shown] {
        if (const auto alive = token.lock(); alive != nullptr && *alive != nullptr)
            (*alive)->CloseWindowShowing(shown);
    });
}
