#pragma once

#include <juce_core/juce_core.h>

// The resource files the module browser offers besides the module catalogue,
// as the last discovery found them (DiscoverResourcesThread.h): six lists of
// full file paths, empty at program start. Each list is replaced as a whole
// (or, for a second file pattern, appended to) under one lock, so a reader
// never sees a list half replaced. The lists live until the program ends.
//
// Threads: any; every call takes the lock briefly and copies.
namespace DiscoveredResources
{
enum List
{
    kLuaScripts,
    kSampleBanks,
    kCabinets,
    kReverbs,
    kBackingTracks,
    kTunings,
    kListCount
};

juce::Array<juce::File> Get(List list);
void Replace(List list, const juce::Array<juce::File>& files);
void Append(List list, const juce::Array<juce::File>& files);
// Empties all six (tests).
void Clear();
} // namespace DiscoveredResources
