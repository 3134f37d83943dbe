/*
 * Turns the text of a patch reference into a file on disk. Choose tries the word "Recent" first,
 * then a step or a plain number, and last a path, so text made only of digits is never looked up
 * as a file name. Numbers and steps both count through ListPatches, which reads the folder again
 * on each call, so an index means the same file only while the folder's contents stay as they are.
 */
#include "app/PatchReference.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{
bool IsPatchName(const juce::File& file)
{
    return file.getFileName().endsWithIgnoreCase(".patch");
}

juce::Array<juce::File> FindBelow(const juce::File& dir, int whatToFind)
{
    juce::Array<juce::File> found;
    if (!dir.isDirectory())
        return found;
    // The wildcard lets everything through and IsPatchName filters by ending, so letter case is
    // ignored on every file system.
    for (const juce::File& candidate : dir.findChildFiles(whatToFind | juce::File::ignoreHiddenFiles, true, "*"))
        if (IsPatchName(candidate))
            found.add(candidate);
    return found;
}
} // namespace

namespace PatchReference
{
bool ReadDigits(const std::string& text, int& value)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    int64_t number = 0;
    for (const char c : text)
    {
        // Checking after each digit keeps number far below the 64-bit limit however long the text
        // is: "2147483648" is one above INT_MAX and yields 0.
        number = number * 10 + (c - '0');
        if (number > INT_MAX)
        {
            value = 0;
            return true;
        }
    }
    value = static_cast<int>(number);
    return true;
}

juce::Array<juce::File> ListPatches(const juce::File& dir)
{
    juce::Array<juce::File> list = FindBelow(dir, juce::File::findFilesAndDirectories);
    std::sort(list.begin(), list.end(), [](const juce::File& a, const juce::File& b) {
        // UTF-8 bytes compare in code-point order.
        return std::string(a.getFullPathName().toRawUTF8()) < std::string(b.getFullPathName().toRawUTF8());
    });
    return list;
}

juce::File FindRecent(const juce::File& dir)
{
    juce::File newest;
    juce::int64 newestTime = 0;
    for (const juce::File& file : FindBelow(dir, juce::File::findFiles))
    {
        const juce::int64 time = file.getLastModificationTime().toMilliseconds();
        if (time > newestTime)
        {
            newest = file;
            newestTime = time;
        }
    }
    return newest;
}

juce::File Choose(const std::string& reference, const std::string& currentPatch, const juce::File& dir)
{
    if (reference == "Recent")
        return FindRecent(dir);

    int number = 0;
    const bool isStep = reference.size() >= 2 && (reference[0] == '+' || reference[0] == '-') &&
                        ReadDigits(reference.substr(1), number);
    if (isStep || ReadDigits(reference, number))
    {
        const juce::Array<juce::File> list = ListPatches(dir);
        const int64_t count = list.size();
        if (count == 0)
            return {};
        int64_t index = number;
        if (isStep)
        {
            const juce::String current = juce::String::fromUTF8(currentPatch.c_str());
            int64_t at = -1;
            for (int i = 0; i < list.size() && at < 0; ++i)
                if (list[i].getFullPathName() == current)
                    at = i;
            const int64_t step = reference[0] == '-' ? -int64_t(number) : int64_t(number);
            // Adding a multiple of count keeps % from seeing a negative value on a step back past
            // the start: with 5 patches and the first one current, "-1" gives (0 - 1 + 5000) % 5 =
            // 4, the last.
            index = (at + step + 1000 * count) % count;
        }
        return index >= 0 && index < count ? list[static_cast<int>(index)] : juce::File();
    }

    const juce::File named = dir.getChildFile(juce::String::fromUTF8(reference.c_str()));
    return named.exists() ? named : juce::File();
}
} // namespace PatchReference
