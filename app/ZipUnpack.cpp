#include "app/ZipUnpack.h"

namespace
{
// An entry name that stays inside the folder it is unpacked into.
bool IsContainedName(const juce::String& name)
{
    const juce::String path = name.replaceCharacter('\\', '/');
    if (path.isEmpty() || path.startsWithChar('/') || path.containsChar(':'))
        return false;
    juce::StringArray parts;
    parts.addTokens(path, "/", "");
    for (const juce::String& part : parts)
        if (part == "..")
            return false;
    return true;
}
} // namespace

juce::String UnpackZip(const juce::File& zip, const juce::File& folder, juce::int64 maxBytes)
{
    juce::ZipFile archive(zip);
    if (archive.getNumEntries() == 0)
        return "Not a zip archive or empty: " + zip.getFileName();

    juce::int64 total = 0;
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const juce::ZipFile::ZipEntry* entry = archive.getEntry(i);
        if (!IsContainedName(entry->filename))
            return "Zip entry outside the folder: " + entry->filename;
        if (entry->isSymbolicLink)
            return "Zip entry is a symbolic link: " + entry->filename;
        if (entry->uncompressedSize < 0 || entry->uncompressedSize > maxBytes - total)
            return "Zip archive unpacks to more than " + juce::String(maxBytes) + " bytes";
        total += entry->uncompressedSize;
    }

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const juce::Result unpacked =
            archive.uncompressEntry(i, folder, juce::ZipFile::OverwriteFiles::yes, juce::ZipFile::FollowSymlinks::no);
        if (unpacked.failed())
            return unpacked.getErrorMessage();
    }
    return {};
}
