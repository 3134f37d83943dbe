#include "framework/PlainFileName.h"

bool IsPlainFileName(const juce::String& name)
{
    // Without separators ".." is the only name that climbs; JUCE counts a
    // leading "~" (a home folder) as absolute.
    return !name.containsChar('/') && !name.containsChar('\\') && name != ".." && !juce::File::isAbsolutePath(name);
}

bool NamesBinEntry(const std::string& text)
{
    return text.size() >= 4 && text.size() <= 99 && text.compare(text.size() - 4, 4, ".bin") == 0;
}

bool IsPlainEntryName(const std::string& text)
{
    return NamesBinEntry(text) && IsPlainFileName(juce::String::fromUTF8(text.c_str()));
}
