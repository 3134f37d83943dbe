#pragma once

// How a patch reference names a file of the patches folder. A reference is
// a file name inside the folder or an absolute path, "Recent" (the newest
// ".patch" file at any depth), a number (an index into the sorted patch
// list) or a step ("+1", "-2": from the current patch through that list,
// wrapping round). Built-in names and "" are the loader's own business.
#include <juce_core/juce_core.h>

#include <string>

namespace PatchReference
{
// Every file and folder below dir, at all depths, whose name ends with
// ".patch" in any letter case, sorted by full path in code-point order.
juce::Array<juce::File> ListPatches(const juce::File& dir);

// The plain ".patch" file below dir with the latest modification time (the
// first of equal ones); none when there is no file or every time is 0.
juce::File FindRecent(const juce::File& dir);

// The file reference names (as above), or a default-constructed File when
// it names none. currentPatch is the full path of the current patch file.
juce::File Choose(const std::string& reference, const std::string& currentPatch, const juce::File& dir);

// A decimal number of digits only; one that does not fit 32 bits counts as
// 0. False when text is empty or holds anything but digits.
bool ReadDigits(const std::string& text, int& value);
} // namespace PatchReference
