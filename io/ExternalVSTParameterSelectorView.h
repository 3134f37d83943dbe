#pragma once

#include "framework/ListView.h"
#include "io/ExternalVSTModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <string>

class RenderLoop;

// Notes which of the hosted plug-in's parameters the user last started to
// touch in the plug-in's editor.
//
// Threads: the gesture notice arrives on whatever thread the plug-in reports
// it from; touchedParameter is read on the render thread.
class ExternalVSTModule::PluginUIKnobListener : public juce::AudioProcessorParameter::Listener
{
public:
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    std::atomic<int32_t> touchedParameter{-1}; // -1 while none
};

// What a parameter view and its module share: the module while it (and its
// plug-in) are there, and the open view. Whoever holds the lock may use both.
struct ExternalVSTModule::ViewLink
{
    juce::CriticalSection lock;
    ExternalVSTModule* owner = nullptr; // null once the module let go: the view closes
    ParameterSelectorView* view = nullptr;
};

// The list that binds one knob of a hosted plug-in module: column 0 offers
// learning from the plug-in's editor and the parameter groups, column 1 the
// chosen group's parameters with their current values, column 2 "-" and the
// controllers "CC 1" to "CC 127". Picking a parameter or a controller binds it
// and closes the list. While the list is open, touching a control in the
// plug-in's editor binds that parameter within 100 frames; the values shown
// refresh every 100 frames.
//
// The view listens to every parameter of the plug-in until it closes or its
// module lets go of the plug-in (ExternalVSTModule::PluginReleasing), which
// detaches it first; it then closes at its next frame.
//
// Threads: the render thread, as View; the gesture notices as the listener.
class ExternalVSTModule::ParameterSelectorView : public ListView, public ExternalVSTModule::PluginUIKnobListener
{
public:
    static constexpr int kNameLength = 32;
    static constexpr int kBindingNameLength = 10;
    static constexpr int kControllerRows = 128;
    static constexpr int kRefreshFrames = 100;

    // The owner's plug-in is alive; link->lock is held by the caller.
    ParameterSelectorView(ModuleAPI& parent, ExternalVSTModule& owner, int knob, RenderLoop& loop,
                          std::shared_ptr<ViewLink> link);
    ~ParameterSelectorView() override;

    bool _Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys) override;
    bool DrawItem(Texture& texture, int item, int column) override;
    bool SelectItem(int item, int column, float x) override;
    bool DrawColumn(const Sprite& column, MouseState& mouse, ColumnState& state, int c) override;
    int GetItemCount(int column) override;

    // Removes the listener from every parameter it was added to; once only.
    // The caller holds the link's lock and the plug-in is alive.
    void DetachListeners();

    int GetKnob() const { return knob; }

private:
    // The module under the link's lock; null once it let go.
    ExternalVSTModule* Owner() const { return link->owner; }

    const int knob;
    const juce::AudioProcessorParameterGroup* root = nullptr;
    juce::Array<const juce::AudioProcessorParameterGroup*> groups;
    juce::Array<juce::AudioProcessorParameter*> shown;
    juce::Array<juce::AudioProcessorParameter*> all;
    RenderLoop& loop;
    std::shared_ptr<ViewLink> link;
    bool attached = false;
    juce::AudioProcessorParameterGroup emptyGroup;
};
