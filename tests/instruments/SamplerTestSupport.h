#pragma once

#include "core/juce/DecodedAudioReader.h"
#include "instruments/samplers/RegionSamples.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace samplertest
{
// A temporary folder, removed with the object.
struct TempFolder
{
    juce::File folder = juce::File::createTempFile("sampler");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File operator[](const juce::String& name) const { return folder.getChildFile(name); }
};

inline std::string Quoted(const juce::File& file)
{
    return file.getFullPathName().quoted().toStdString();
}

// Runs sox with the arguments; true when it succeeded.
inline bool Sox(const std::string& arguments)
{
    return std::system(("sox " + arguments + " 2>/dev/null").c_str()) == 0;
}

// LoadRegionSamples on a fresh reader of the file.
inline bool LoadFrom(SfzRegion& region, const juce::File& file)
{
    DecodedAudioReader reader;
    reader.Open(file);
    return LoadRegionSamples(region, reader);
}
} // namespace samplertest
