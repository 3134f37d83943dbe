/*
 * Hands out the zip bytes linked into the program and unpacks them straight from memory, without a
 * temporary archive file.
 */
#include "ui/FactoryPatches.h"

// Made by the build from ui/resources/FactoryPatches.zip.
extern const unsigned char TonvikFactoryPatches[];
extern const size_t TonvikFactoryPatchesSize;

const unsigned char* GetFactoryPatchArchive(size_t& size)
{
    size = TonvikFactoryPatchesSize;
    return TonvikFactoryPatches;
}

bool ExtractFactoryPatches(const juce::File& patchesFolder)
{
    size_t size = 0;
    const unsigned char* bytes = GetFactoryPatchArchive(size);
    juce::MemoryInputStream stream(bytes, size, false);
    juce::ZipFile archive(stream);
    // juce::ZipFile's constructor reports no error, so unreadable bytes show up here as an archive
    // without entries.
    if (archive.getNumEntries() == 0)
        return false;
    return archive.uncompressTo(patchesFolder, true).wasOk();
}
