/*
 * Reads entries from a zip linked into the program.
 */
#include "ui/UIResources.h"

#include <cstddef>

extern const unsigned char TonvikUIArchive[];
extern const size_t TonvikUIArchiveSize;

// False leaves the bytes uncopied; zip reads through stream, so stream must be declared, and thus
// built, first.
UIResources::UIResources() : stream(TonvikUIArchive, TonvikUIArchiveSize, false), zip(stream)
{
}

std::unique_ptr<juce::InputStream> UIResources::OpenEntry(const juce::String& name)
{
    const int index = zip.getIndexOfFileName(name, false);
    if (index < 0)
        return nullptr;
    return std::unique_ptr<juce::InputStream>(zip.createStreamForEntry(index));
}

juce::MemoryBlock UIResources::GetArchiveData()
{
    return juce::MemoryBlock(TonvikUIArchive, TonvikUIArchiveSize);
}
