#pragma once

#include "core/Modulator.h"
#include "core/Sprite.h"
#include "framework/View.h"

#include <array>
#include <cstdint>
#include <memory>

class VSTHostProcessor;

// The view that draws one rack panel: the panel of the processor at one host
// index of the player. It shares ownership of the processor, so a processor
// stays alive while a view still draws it, and remembers the panel of the
// current frame. VelmarPluginView lets a module paint itself; GenericPluginView
// draws any other processor as a header and a grid of knobs.
//
// Plug-in views are made by RenderLoop::CreateView (kind 3) for the layouts
// and pages that draw them inside themselves with View::Draw every frame; they
// never stand on the view stack. They draw on texture layer 1.
//
// Threads: made, drawn and destroyed on the render thread.
class PluginView : public View
{
public:
    static constexpr int kCachedRecords = 256;

    PluginView(ModuleAPI& parent, std::shared_ptr<VSTHostProcessor> processor, int hostIndex);
    ~PluginView() override = default;

    // The processor.
    void* GetEditedObject() override { return processor.get(); }
    void OnClose() override {}
    // Remembers the panel and ends the first frame; always true.
    bool _Draw(const Sprite& panel, MouseState& mouse, const KeyState& keys) override;

    VSTHostProcessor* GetProcessor() const { return processor.get(); }
    int GetHostIndex() const { return hostIndex; }
    // The panel of the last drawn frame (an empty rectangle before the first).
    const Sprite& GetPanel() const { return panel; }
    // True until the end of the first drawn frame.
    bool IsFirstFrame() const { return firstFrame; }

protected:
    // The state each knob texture was last drawn for, by parameter: default
    // records with their seven values cleared, so the first frame draws
    // every knob.
    std::array<ParameterRecord, kCachedRecords> cachedRecords;
    Sprite panel;
    bool firstFrame = true;
    int32_t hostIndex = 0;
    std::shared_ptr<VSTHostProcessor> processor;
};
