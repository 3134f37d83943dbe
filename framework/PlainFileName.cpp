#include "framework/PlainFileName.h"

bool IsPlainFileName(const juce::String& name)
{
    // Without separators ".." is the only name that climbs; JUCE counts a
    // leading "~" (a home folder) as absolute.
    return !name.containsChar('/') && !name.containsChar('\\') && name != ".." && !juce::File::isAbsolutePath(name);
}
