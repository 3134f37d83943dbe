// The downloads' zip unpacking fed whole archives: each input is written as a
// ".zip" beside an empty folder and unpacked into it with a 1 MiB cap, as a
// finished download is. Afterwards nothing may lie outside that folder, and
// the folder may hold no more than the cap.
#include "FuzzSupport.h"

#include "app/ZipUnpack.h"

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr juce::int64 kCap = 1 << 20;

juce::int64 BytesBelow(const juce::File& folder)
{
    juce::int64 total = 0;
    for (const juce::DirectoryEntry& entry :
         juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFilesAndDirectories))
        total += entry.getFile().isSymbolicLink() ? 0 : entry.getFile().getSize();
    return total;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return -1;
    const juce::File work = fuzz::Home().getChildFile("zip");
    work.deleteRecursively();
    const int homeBefore = fuzz::Home().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
    const juce::File into = work.getChildFile("into");
    if (!into.createDirectory())
        std::abort();
    const juce::File zip = work.getChildFile("download.zip");
    if (!zip.replaceWithData(data, size))
        return -1;
    UnpackZip(zip, into, kCap);
    bool outside = fuzz::Home().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*") != homeBefore + 1;
    for (const juce::DirectoryEntry& entry :
         juce::RangedDirectoryIterator(work, false, "*", juce::File::findFilesAndDirectories))
        outside = outside || (entry.getFile() != into && entry.getFile() != zip);
    if (outside)
    {
        std::fprintf(stderr, "the unpacking wrote outside its folder\n");
        std::abort();
    }
    if (BytesBelow(into) > kCap)
    {
        std::fprintf(stderr, "the unpacking wrote more than its cap\n");
        std::abort();
    }
    work.deleteRecursively();
    return 0;
}
