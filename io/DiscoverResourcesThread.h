#pragma once

#include "io/DiscoveredResources.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class ModuleAPI;

// Finds, off the drawing thread, the resource files the module browser
// offers (DiscoveredResources.h) on a thread named "scanforresources":
// "*.lua" in the "Lua" folder of the user data folder, "*.sfz" in the folder
// of the setting "samplebanks", then "*.wav" for "cabinets" and "reverbs",
// "*.mp3" and "*.wav" for "backingtracks", "*.scl" and "*.kbm" for "tunings".
// Walks list files only, descend into every sub-folder, follow links (never
// round a cycle) and keep hidden files. The first two stages always run; each
// later search runs only while at most kBudgetSeconds have passed since the
// start, so a huge sample folder cannot hold the browser up. A stage whose
// setting is empty keeps the list it had.
//
// A discovery runs at most once per object. The folder settings are read
// when it starts, so the thread never touches the API or its owner: when
// stopping it runs out of time (kStopTimeoutMs in the destructor) the thread
// is left to finish on its own, with its state kept alive, and a list it
// then publishes is still replaced whole.
//
// Threads: StartDiscovery, StopDiscovery, RequestStop and the destructor on one thread
// (the drawing thread for the browser); IsRunning and IsScanning from any.
class DiscoverResourcesThread
{
public:
    static constexpr double kBudgetSeconds = 2.0;
    static constexpr int kStopTimeoutMs = 10000;
    static constexpr const char* kThreadName = "scanforresources";

    explicit DiscoverResourcesThread(ModuleAPI& api);
    // Stops the discovery, waiting at most kStopTimeoutMs.
    virtual ~DiscoverResourcesThread();

    // Reads the folder settings, stamps the start time (the clock's now)
    // and starts the thread. Does nothing once started.
    void StartDiscovery();
    // Asks the thread to end after its current search and waits up to
    // milliseconds; true when it has ended (or never ran).
    bool StopDiscovery(int milliseconds);
    // Asks the thread to end after its current search and returns at once;
    // IsRunning tells when it has ended.
    void RequestStop();
    // The thread of this object runs.
    bool IsRunning() const;
    // Set from the first to the last step of the discovery.
    bool IsScanning() const;

    // Wall-clock milliseconds of the budget test; tests replace it before
    // the start.
    std::function<juce::int64()> clock;
    // The clock objects made from now on start with (null: the wall clock);
    // for tests of the browsers, which start their discovery themselves.
    static void SetClockOfNewDiscoveries(std::function<juce::int64()> newClock);

private:
    struct Job;
    class Worker;

    ModuleAPI* api = nullptr; // not owned
    std::shared_ptr<Job> job;
    std::shared_ptr<Worker> worker;
};
