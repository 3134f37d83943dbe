#include "engine/PluginManager.h"

#include "engine/OndrelEngine.h"

#include <algorithm>

PluginManager::~PluginManager()
{
    CloseWindow();
    if (auto held = processor.Get())
        held->TakeDirtyFlag();
    processor.Publish(nullptr);
}

std::shared_ptr<VSTHostProcessor> PluginManager::SetProcessor(std::shared_ptr<VSTHostProcessor> next)
{
    RetireProcessor(engine, processor.Get());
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
    VSTHostProcessor* p = processor.Acquire();
    OndrelFrame* result = nullptr;
    if (p != nullptr)
    {
        if (!p->prepared.load())
        {
            p->Prepare(sampleRate, block.frames);
            p->prepared.store(true);
        }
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

void PluginManager::CloseWindow()
{
    if (window != nullptr)
    {
        windowX = window->getX();
        windowY = window->getY();
        window.reset();
    }
}
