#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <set>

// Registered with the platform (the engine and the controller); the platform
// keeps the registrations but sends no notification.
class PlatformObserver
{
public:
    virtual ~PlatformObserver() = default;
};

// The services of the operating system the engine needs: timing, the message
// thread check, native windows and loading objects from shared libraries.
class Platform
{
public:
    virtual ~Platform() = default;

    // Inserts into the observer set (an observer is held once).
    virtual void AddObserver(PlatformObserver* observer);
    // Erases from the set; returns the number removed (0 or 1).
    virtual int RemoveObserver(PlatformObserver* observer);

    virtual juce::String GetName() = 0;
    virtual bool IsMessageThread() = 0;
    // High-resolution tick counter and its frequency; 0 when unavailable.
    virtual int64_t GetTicks() = 0;
    virtual int64_t GetTicksPerSecond() = 0;
    // Text that identifies this platform object for its whole life.
    virtual juce::String GetInstanceId() = 0;
    // Makes the native window child a child of parent; false when the
    // platform cannot.
    virtual bool SetParentWindow(void* parent, void* child) = 0;
    // Loads the shared library at path and returns what its export "New"
    // makes; null when the path is empty, the library does not load, has no
    // "New" or throws.
    virtual void* CreateFromLibrary(const juce::String& path) = 0;

    void ClearObservers() { observers.clear(); }
    const std::set<PlatformObserver*>& GetObservers() const { return observers; }

private:
    std::set<PlatformObserver*> observers;
};
