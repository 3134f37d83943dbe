#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The reader of the UI archive built into the program (a zip made at build
// time; it holds the look-and-feel's ".font" typefaces). The stream and the
// zip reader live as long as this object.
//
// Threads: one thread at a time (the message thread, which builds the
// look-and-feel from it).
class UIResources
{
public:
    UIResources();

    juce::ZipFile& GetZip() { return zip; }
    // A stream over the entry of exactly that name (case-sensitive); null
    // when the archive has none.
    std::unique_ptr<juce::InputStream> OpenEntry(const juce::String& name);

    // The built-in archive's bytes.
    static juce::MemoryBlock GetArchiveData();

private:
    juce::MemoryInputStream stream;
    juce::ZipFile zip;

    JUCE_DECLARE_NON_COPYABLE(UIResources)
};
