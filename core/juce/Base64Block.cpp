/*
 * Checks the count before the dot against the characters after it, then lets JUCE decode.
 */
#include "core/juce/Base64Block.h"

bool DecodeBase64Block(const juce::String& text, juce::MemoryBlock& out)
{
    out.reset();
    const int dot = text.indexOfChar('.');
    if (dot <= 0 || dot > 9 || !text.substring(0, dot).containsOnly("0123456789"))
        return false;
    const int64_t declared = text.substring(0, dot).getLargeIntValue();
    const int64_t characters = text.length() - dot - 1;
    // Six bits each, rounded up: 3 characters give (18 + 7) / 8 = 3 bytes.
    if (declared > (characters * 6 + 7) / 8)
        return false;
    if (!out.fromBase64Encoding(text))
    {
        out.reset();
        return false;
    }
    return true;
}
