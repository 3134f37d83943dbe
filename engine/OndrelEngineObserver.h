#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

class OndrelEngine;
struct OndrelFrame;

// The level of an engine message (OndrelEngineObserver::OnMessage); the
// controller puts the level's word before the text in the log.
enum MessageLevel : int32_t
{
    kMessageInfo = 0, // the engine's own texts
    kMessageWarning = 1,
    kMessageError = 2,
    kMessageNotification = 3,
    kMessageComment = 4
};

// Something that reacts to the engine: the controller turns engine messages
// into log lines and notices, the player registers so the engine knows it.
// Every notification has an empty default. Notifications run on the thread
// that produced them (the audio thread for transport requests taken in a block).
class OndrelEngineObserver
{
public:
    // Unregistered until OndrelEngine::AddObserver.
    OndrelEngineObserver() = default;
    // Registers with the engine.
    explicit OndrelEngineObserver(OndrelEngine* engine);
    // Unregisters from the engine it is registered with.
    virtual ~OndrelEngineObserver();

    virtual void OnEngineStop() {}
    virtual void OnEngineStopped() {}
    virtual void OnEngineStart() {}
    virtual void OnEngineStarted() {}
    virtual void OnNotice(const juce::String& /*text*/) {}
    virtual void OnMessage(int /*level*/, const juce::String& /*text*/) {}
    virtual void OnFrame(const OndrelFrame& /*frame*/) {}

    // The engine this observer is registered with, or null.
    OndrelEngine* GetEngine() const { return engine; }

private:
    friend class OndrelEngine;
    OndrelEngine* engine = nullptr;

    JUCE_DECLARE_NON_COPYABLE(OndrelEngineObserver)
};
