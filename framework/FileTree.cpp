/*
 * Loads a named file and parses its bytes, taking a non-empty error text as no result.
 */
#include "framework/FileTree.h"

std::unique_ptr<StateTextNode> FileTree::ReadStateText(const juce::String& name)
{
    ByteBuffer bytes;
    if (ReadFile(name, bytes).isNotEmpty())
        return nullptr;
    return StateTextParser::Parse(reinterpret_cast<const char*>(bytes.data), bytes.size);
}
