/*
 * Checks the bytes as UTF-8 before JUCE converts them, and otherwise builds the string one byte at
 * a time.
 */
#include "core/juce/UntrustedText.h"

#include <climits>
#include <cstring>

juce::String StringFromUntrustedText(const char* text)
{
    if (text == nullptr)
        return {};
    const size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(INT_MAX))
        return {};
    if (juce::CharPointer_UTF8::isValidString(text, static_cast<int>(length)))
        return juce::String::fromUTF8(text, static_cast<int>(length));
    juce::String latin1;
    // A Latin-1 character takes at most two bytes in UTF-8.
    latin1.preallocateBytes(length * 2);
    for (size_t i = 0; i < length; ++i)
        latin1 += juce::String::charToString(static_cast<juce::juce_wchar>(static_cast<uint8_t>(text[i])));
    return latin1;
}
